// CMatchText: a file's bytes as the UTF-16 the pattern matcher reads, with the byte position of each unit.
#pragma once
#include "engine/encoding/TextEncoding.h"
#include <cstdint>
#include <string>
#include <vector>

// Bytes that are no character of the encoding (a lone lead byte, an ill-formed sequence, a lone surrogate)
// each become one unit from BARRIER on: a lone low surrogate, which a pattern compiled to skip invalid
// UTF-16 never matches, so no match takes them in or begins inside a character. No high surrogate is ever
// held without its low one after it, so two of them never pair up.
class CMatchText {
public:
    enum : wchar_t { BARRIER = 0xDC00 };

    // nPos: where in the file the first byte given to Append lies.
    CMatchText(CTextEncoding::Kind kind, uint64_t nPos);

    // Decodes p[0, n), which follows the bytes given before. A character that the end cuts waits for the
    // next call, or for Finish.
    void Append(const char* p, size_t n);
    // No more bytes follow: a character still waiting is bytes that do not decode.
    void Finish();
    // n bytes that no match may take in (those the zero rule leaves unsearched), after a Finish.
    void AppendBarrier(size_t n);

    // Never null, even when empty: the matcher takes no null text.
    const wchar_t* Units() const { return m_units.empty() ? L"" : m_units.data(); }
    size_t Size() const { return m_units.size(); }
    // Position in the file of unit i's first byte; Size() gives the end of the bytes decoded so far.
    uint64_t PosOf(size_t i) const { return m_nBase + (i < m_pos.size() ? m_pos[i] : DecodedEnd()); }
    // The first unit whose bytes begin at or after nPos (Size() when none does yet).
    size_t UnitAt(uint64_t nPos) const;
    // Lets go of the units before unit i.
    void DropFront(size_t i);
    // Lets go of every unit and of a character the last Append cut; the next Append's bytes lie at nPos,
    // where a character begins.
    void Restart(uint64_t nPos);

private:
    // The end of the bytes decoded, counted from m_nBase: a cut character's bytes are taken but not decoded.
    uint32_t DecodedEnd() const { return m_nEndOffset - static_cast<uint32_t>(m_waiting.size()); }
    // Units are pushed between BeginPush, which makes room for n of them, and EndPush.
    void BeginPush(size_t n);
    void EndPush();
    void Push(wchar_t u, uint64_t nPos);
    void PushBarrier(unsigned char b, uint64_t nPos);
    size_t DecodeAnsi(const unsigned char* p, size_t n, uint64_t nPos, bool bLast);
    size_t DecodeUtf8(const unsigned char* p, size_t n, uint64_t nPos, bool bLast);
    size_t DecodeUtf16(const unsigned char* p, size_t n, uint64_t nPos, bool bLast);
    size_t Decode(const unsigned char* p, size_t n, uint64_t nPos, bool bLast);

    CTextEncoding::Kind m_kind;
    std::vector<wchar_t> m_units;
    std::vector<uint32_t> m_pos;  // each unit's byte position, counted from m_nBase
    uint64_t m_nBase;
    uint32_t m_nEndOffset = 0;    // the end of the bytes taken, counted from m_nBase
    std::string m_waiting;        // the start of a character the last Append cut
    wchar_t* m_pUnitOut = nullptr;  // where the next unit pushed goes
    uint32_t* m_pPosOut = nullptr;
};
