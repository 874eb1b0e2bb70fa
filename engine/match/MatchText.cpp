#include "engine/match/MatchText.h"
#include <algorithm>
#include <windows.h>

namespace {
bool IsHigh(unsigned u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLow(unsigned u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

const wchar_t NONE = 0xFFFF;  // in the tables below: bytes that decode to no character

// The ANSI code page's characters, looked up once: the code page does not change while we run. Pairs are
// asked one at a time, since a pair that is no character would fail a call for a whole row.
struct AnsiTable {
    bool lead[256];
    wchar_t single[256];
    std::vector<wchar_t> pairs;  // [lead][trail]
    AnsiTable() : pairs(256 * 256, NONE)
    {
        for (int i = 0; i < 256; ++i) {
            const char b = static_cast<char>(i);
            lead[i] = IsDBCSLeadByte(static_cast<BYTE>(i)) != FALSE;
            wchar_t w = 0;
            single[i] = !lead[i] && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &b, 1, &w, 1) == 1 ? w : NONE;
            if (!lead[i])
                continue;
            for (int t = 1; t < 256; ++t) {
                const char pair[2] = {b, static_cast<char>(t)};
                wchar_t two[2];
                if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pair, 2, two, 2) == 1 && !IsHigh(two[0]) && !IsLow(two[0]))
                    pairs[i * 256 + t] = two[0];
            }
        }
    }
};

const AnsiTable& Ansi()
{
    static const AnsiTable s_table;
    return s_table;
}

// The length of the well-formed UTF-8 sequence at p[0, n) and its code point; 0 when the bytes there
// begin none, or, with bCut set, when the end cuts what could still become one.
size_t Utf8Sequence(const unsigned char* p, size_t n, unsigned& cp, bool& bCut)
{
    bCut = false;
    const unsigned b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    const size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0)
        return 0;
    cp = b & (0x7Fu >> len);
    // The second byte's range rules out overlong forms, surrogates and code points beyond 10FFFF.
    const unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    for (size_t k = 1; k < len; ++k) {
        if (k >= n) {
            bCut = true;
            return 0;
        }
        const unsigned c = p[k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}
}

CMatchText::CMatchText(CTextEncoding::Kind kind, uint64_t nPos) : m_kind(kind), m_nBase(nPos)
{
    if (kind == CTextEncoding::ANSI)
        Ansi();
}

void CMatchText::Push(wchar_t u, uint64_t nPos)
{
    *m_pUnitOut++ = u;
    *m_pPosOut++ = static_cast<uint32_t>(nPos - m_nBase);
}

void CMatchText::BeginPush(size_t n)
{
    const size_t nOld = m_units.size();
    m_units.resize(nOld + n);
    m_pos.resize(nOld + n);
    m_pUnitOut = m_units.data() + nOld;
    m_pPosOut = m_pos.data() + nOld;
}

void CMatchText::EndPush()
{
    const size_t nSize = static_cast<size_t>(m_pUnitOut - m_units.data());
    m_units.resize(nSize);
    m_pos.resize(nSize);
    m_pUnitOut = nullptr;
    m_pPosOut = nullptr;
}

void CMatchText::PushBarrier(unsigned char b, uint64_t nPos)
{
    Push(static_cast<wchar_t>(BARRIER | b), nPos);
}

size_t CMatchText::DecodeAnsi(const unsigned char* p, size_t n, uint64_t nPos, bool bLast)
{
    // Every byte of the file goes through here: the table and the output in locals, which the stores to
    // the output cannot be taken to change.
    const AnsiTable& t = Ansi();
    const bool* lead = t.lead;
    const wchar_t* single = t.single;
    const wchar_t* pairs = t.pairs.data();
    wchar_t* pUnit = m_pUnitOut;
    uint32_t* pPos = m_pPosOut;
    const uint32_t nOffset = static_cast<uint32_t>(nPos - m_nBase);  // p[0]'s, counted from m_nBase
    auto push = [&](wchar_t u, size_t i) {
        *pUnit++ = u;
        *pPos++ = nOffset + static_cast<uint32_t>(i);
    };
    auto barrier = [&](unsigned char b, size_t i) { push(static_cast<wchar_t>(BARRIER | b), i); };
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (!lead[b]) {
            if (single[b] != NONE)
                push(single[b], i);
            else
                barrier(b, i);
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (!bLast)
                break;
            barrier(b, i);
            ++i;
            continue;
        }
        // A lead byte takes the next byte whatever it is, as the code page's string functions do.
        const wchar_t w = pairs[b * 256 + p[i + 1]];
        if (w != NONE) {
            push(w, i);
        } else {
            barrier(b, i);
            barrier(p[i + 1], i + 1);
        }
        i += 2;
    }
    m_pUnitOut = pUnit;
    m_pPosOut = pPos;
    return i;
}

size_t CMatchText::DecodeUtf8(const unsigned char* p, size_t n, uint64_t nPos, bool bLast)
{
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            Push(p[i], nPos + i);
            ++i;
            continue;
        }
        unsigned cp = 0;
        bool bCut = false;
        const size_t len = Utf8Sequence(p + i, n - i, cp, bCut);
        if (bCut && !bLast)
            break;
        if (len == 0) {
            // Each byte of an ill-formed sequence is a barrier of its own.
            PushBarrier(p[i], nPos + i);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            Push(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)), nPos + i);
            Push(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), nPos + i);
        } else {
            Push(static_cast<wchar_t>(cp), nPos + i);
        }
        i += len;
    }
    return i;
}

size_t CMatchText::DecodeUtf16(const unsigned char* p, size_t n, uint64_t nPos, bool bLast)
{
    const bool bBig = m_kind == CTextEncoding::UTF16BE;
    auto unit = [&](size_t i) { return bBig ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8); };
    size_t i = 0;
    while (i + 2 <= n) {
        const unsigned u = unit(i);
        if (IsHigh(u)) {
            if (i + 4 > n && !bLast)
                break;
            if (i + 4 <= n && IsLow(unit(i + 2))) {
                Push(static_cast<wchar_t>(u), nPos + i);
                Push(static_cast<wchar_t>(unit(i + 2)), nPos + i + 2);
                i += 4;
                continue;
            }
            // A lone high surrogate becomes a low one, so it cannot pair with what follows.
            PushBarrier(static_cast<unsigned char>(u), nPos + i);
        } else {
            Push(static_cast<wchar_t>(u), nPos + i);
        }
        i += 2;
    }
    if (i < n && bLast) {
        PushBarrier(p[i], nPos + i);
        ++i;
    }
    return i;
}

size_t CMatchText::Decode(const unsigned char* p, size_t n, uint64_t nPos, bool bLast)
{
    // No encoding makes more units than it takes bytes: room for all of them at once, and none grown
    // unit by unit.
    BeginPush(n);
    size_t nTaken = 0;
    switch (m_kind) {
    case CTextEncoding::UTF8: nTaken = DecodeUtf8(p, n, nPos, bLast); break;
    case CTextEncoding::UTF16LE:
    case CTextEncoding::UTF16BE: nTaken = DecodeUtf16(p, n, nPos, bLast); break;
    default: nTaken = DecodeAnsi(p, n, nPos, bLast); break;
    }
    EndPush();
    return nTaken;
}

void CMatchText::Append(const char* pChars, size_t n)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    uint64_t nPos = m_nBase + m_nEndOffset;
    if (!m_waiting.empty()) {
        // The cut character with enough of what follows to finish it: at most four bytes in all.
        const size_t nOld = m_waiting.size();
        const size_t nMore = std::min(n, 4 - nOld);
        m_waiting.append(pChars, nMore);
        const size_t nTaken = Decode(reinterpret_cast<const unsigned char*>(m_waiting.data()), m_waiting.size(),
                                     nPos - nOld, false);
        if (nTaken < nOld) {
            m_waiting.resize(nOld + nMore);
            m_waiting.erase(0, nTaken);
            m_nEndOffset += static_cast<uint32_t>(nMore);
            return;
        }
        p += nTaken - nOld;
        n -= nTaken - nOld;
        nPos += nTaken - nOld;
        m_waiting.clear();
    }
    const size_t nTaken = Decode(p, n, nPos, false);
    m_waiting.assign(reinterpret_cast<const char*>(p) + nTaken, n - nTaken);
    m_nEndOffset = static_cast<uint32_t>(nPos + n - m_nBase);
}

void CMatchText::Finish()
{
    if (m_waiting.empty())
        return;
    const size_t nOld = m_waiting.size();
    Decode(reinterpret_cast<const unsigned char*>(m_waiting.data()), nOld, m_nBase + m_nEndOffset - nOld, true);
    m_waiting.clear();
}

void CMatchText::AppendBarrier(size_t n)
{
    const uint64_t nPos = m_nBase + m_nEndOffset;
    BeginPush(n);
    for (size_t i = 0; i < n; ++i)
        PushBarrier(0, nPos + i);
    EndPush();
    m_nEndOffset += static_cast<uint32_t>(n);
}

size_t CMatchText::UnitAt(uint64_t nPos) const
{
    if (nPos <= m_nBase)
        return 0;
    const uint64_t nOffset = nPos - m_nBase;
    return static_cast<size_t>(std::lower_bound(m_pos.begin(), m_pos.end(), nOffset) - m_pos.begin());
}

void CMatchText::DropFront(size_t i)
{
    if (i == 0)
        return;
    const uint32_t nShift = i < m_pos.size() ? m_pos[i] : DecodedEnd();
    m_units.erase(m_units.begin(), m_units.begin() + static_cast<ptrdiff_t>(i));
    m_pos.erase(m_pos.begin(), m_pos.begin() + static_cast<ptrdiff_t>(i));
    for (uint32_t& pos : m_pos)
        pos -= nShift;
    m_nBase += nShift;
    m_nEndOffset -= nShift;
}

void CMatchText::Restart(uint64_t nPos)
{
    m_units.clear();
    m_pos.clear();
    m_waiting.clear();
    m_nBase = nPos;
    m_nEndOffset = 0;
}
