/*
 * Cuts each occurrence's texts to a fixed size and packs them end to end into large string blocks,
 * with a small record of offsets to find them again. BeginFile has to come before the Adds of its
 * file, since a record takes the last file begun as its own. Get and GetPath follow a record back
 * to its block and its file.
 */
#include "engine/OccurrenceStore.h"

namespace {
bool IsLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// How many of s's first n characters to keep so that no surrogate pair is cut in two.
size_t KeepFront(const std::wstring& s, size_t n)
{
    if (n >= s.size())
        return s.size();
    // s[n] is the first character dropped; if it is a low surrogate, its high half goes too: with
    // n 200 and a pair at 199 and 200, 199 are kept.
    return n > 0 && IsLowSurrogate(s[n]) ? n - 1 : n;
}

// Where to begin so that at most n of s's last characters are kept, no pair cut.
size_t KeepBack(const std::wstring& s, size_t n)
{
    if (n >= s.size())
        return 0;
    size_t nFrom = s.size() - n;
    return IsLowSurrogate(s[nFrom]) ? nFrom + 1 : nFrom;
}
}

void COccurrenceStore::BeginFile(int nRow, const std::wstring& strPath)
{
    m_files.push_back({nRow, strPath});
}

void COccurrenceStore::Add(uint64_t nLine, const std::wstring& strBefore, const std::wstring& strFound,
                           const std::wstring& strAfter, const wchar_t* lpszReplacement)
{
    ++m_nTotal;
    if (!IsKeeping())
        return;
    const size_t nFound = KeepFront(strFound, TEXT_CHARS);
    size_t nRoom = TEXT_CHARS - nFound;
    const size_t nBeforeFrom = KeepBack(strBefore, nRoom < size_t(BEFORE_CHARS) ? nRoom : size_t(BEFORE_CHARS));
    // What the before-text leaves unused goes to the after-text: a find of 10 leaves 190, and 20
    // before it leave 170.
    nRoom -= strBefore.size() - nBeforeFrom;
    const size_t nAfter = KeepFront(strAfter, nRoom);

    const std::wstring strReplacement(lpszReplacement ? lpszReplacement : L"");
    const size_t nReplacement = KeepFront(strReplacement, TEXT_CHARS);
    const size_t nNeed = TEXT_CHARS + nReplacement;
    // Reckoned with the full TEXT_CHARS, so the appends below cannot pass the reserved size and
    // move the block.
    if (m_blocks.empty() || m_blocks.back().size() + nNeed > BLOCK_CHARS) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(BLOCK_CHARS);
    }
    std::wstring& block = m_blocks.back();

    CRecord r = {};
    r.nFile = static_cast<uint32_t>(m_files.size() - 1);
    r.nLine = nLine;
    r.nBlock = static_cast<uint32_t>(m_blocks.size() - 1);
    r.nText = static_cast<uint32_t>(block.size());
    block.append(strBefore, nBeforeFrom, std::wstring::npos);
    r.nMarkStart = static_cast<uint16_t>(block.size() - r.nText);
    block.append(strFound, 0, nFound);
    r.nMarkLength = static_cast<uint16_t>(nFound);
    block.append(strAfter, 0, nAfter);
    r.nLength = static_cast<uint16_t>(block.size() - r.nText);
    // A tab or any other control character would not show as itself in a list's line.
    for (size_t i = r.nText; i < block.size(); ++i)
        if (block[i] < L' ')
            block[i] = L' ';
    // Appended after the blanking, so the replacement keeps its control characters and starts at
    // nText + nLength, where Get looks for it.
    block.append(strReplacement, 0, nReplacement);
    r.nReplacementLength = static_cast<uint16_t>(nReplacement);
    m_bReplacements = m_bReplacements || lpszReplacement;
    m_records.push_back(r);
}

COccurrenceStore::COccurrence COccurrenceStore::Get(size_t nIndex) const
{
    const CRecord& r = m_records[nIndex];
    COccurrence o;
    o.nRow = m_files[r.nFile].nRow;
    o.nLine = r.nLine;
    const std::wstring& block = m_blocks[r.nBlock];
    o.strText = block.substr(r.nText, r.nLength);
    o.nMarkStart = r.nMarkStart;
    o.nMarkLength = r.nMarkLength;
    o.strReplacement = block.substr(r.nText + r.nLength, r.nReplacementLength);
    return o;
}

const std::wstring& COccurrenceStore::GetPath(size_t nIndex) const
{
    // The reference is into m_files, so it holds only until the next BeginFile, which may move the
    // elements.
    return m_files[m_records[nIndex].nFile].strPath;
}
