#include "engine/found/OccurrenceStore.h"
#include "FileException.h"

const wchar_t COccurrenceStore::CHANGED_TEXT[] = L"（查找之后文件已改动，不再显示这一行）";

namespace {
// Read at a time for the lines shown: the lines near one are mostly those shown with it.
const uint64_t READ_SIZE = 64 * 1024;
// Read at a time while lines are counted.
const size_t COUNT_SIZE = 256 * 1024;
// How far before a line's shown text its bytes are read, for where its first character begins. A line's
// start is such a place, and the read goes no further back than that.
const uint64_t READ_BACK = 4096;

bool IsLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// How many of s's first n characters to keep so that no surrogate pair is cut in two.
size_t KeepFront(const std::wstring& s, size_t n)
{
    if (n >= s.size())
        return s.size();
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

uint32_t Clamp32(uint64_t n)
{
    return n < UINT32_MAX ? static_cast<uint32_t>(n) : UINT32_MAX;
}
}

COccurrenceStore::COccurrenceStore() = default;
COccurrenceStore::~COccurrenceStore() = default;

void COccurrenceStore::BeginFile(int nRow, const std::wstring& strPath)
{
    m_files.push_back({nRow, strPath, CTextEncoding::ANSI, 0, 0, {}, m_records.size(), m_nTotal, m_blocks.size(),
                       m_blocks.empty() ? 0 : m_blocks.back().size(), CLineCounter(CTextEncoding::ANSI),
                       m_records.size(), false});
}

void COccurrenceStore::DropFile()
{
    if (m_files.empty())
        return;
    // The entry stays, holding no records: its index is never another file's.
    const CFileEntry& f = m_files.back();
    m_records.resize(f.nFirstRecord);
    m_nTotal = f.nTotalBefore;
    m_blocks.resize(f.nBlocksBefore);
    if (!m_blocks.empty())
        m_blocks.back().resize(f.nBlockCharsBefore);
}

void COccurrenceStore::SetFileState(CTextEncoding::Kind kind, size_t nMark, uint64_t nSize, const FILETIME& ftLastWrite)
{
    if (m_files.empty())
        return;
    CFileEntry& f = m_files.back();
    f.kind = kind;
    f.nMark = nMark;
    f.nSize = nSize;
    f.ftLastWrite = ftLastWrite;
    f.lines = CLineCounter(kind);
}

void COccurrenceStore::Add(uint64_t nFrom, uint64_t nPos, uint64_t nEnd, const wchar_t* lpszReplacement)
{
    ++m_nTotal;
    if (!IsKeeping())
        return;
    // Room for all there can be at once: the records are never copied as they grow, and pages are only
    // touched as they fill.
    if (m_records.empty())
        m_records.reserve(MAX_KEPT);
    CRecord r = {};
    r.nPos = nPos;
    r.nFile = static_cast<uint32_t>(m_files.size() - 1);
    r.nLength = Clamp32(nEnd - nPos);
    r.nFromBack = Clamp32(nPos - nFrom);
    if (lpszReplacement) {
        const std::wstring strReplacement(lpszReplacement);
        const size_t nReplacement = KeepFront(strReplacement, TEXT_CHARS);
        if (m_blocks.empty() || m_blocks.back().size() + nReplacement > BLOCK_CHARS) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(BLOCK_CHARS);
        }
        std::wstring& block = m_blocks.back();
        r.nBlock = static_cast<uint32_t>(m_blocks.size() - 1);
        r.nReplacement = static_cast<uint32_t>(block.size());
        r.nReplacementLength = static_cast<uint32_t>(nReplacement);
        block.append(strReplacement, 0, nReplacement);
        m_bReplacements = true;
    }
    m_records.push_back(r);
}

void COccurrenceStore::ReadAgain() const
{
    m_cache.nFile = SIZE_MAX;
    for (CFileEntry& f : m_files)
        f.bLinesFailed = false;
}

bool COccurrenceStore::OpenAsSearched(const CFileEntry& f, CFile& file)
{
    CFile::Status status;
    return file.Open(f.strPath.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::shareDelete) &&
           file.GetStatus(status) && status.nSize == f.nSize && CompareFileTime(&status.ftLastWrite, &f.ftLastWrite) == 0;
}

void COccurrenceStore::CountLines(size_t nIndex) const
{
    CFileEntry& f = m_files[m_records[nIndex].nFile];
    CFile file;
    if (f.bLinesFailed || !OpenAsSearched(f, file)) {
        f.bLinesFailed = true;
        return;
    }
    CLineCounter& lines = f.lines;
    std::string buffer(COUNT_SIZE, '\0');
    try {
        file.Seek(static_cast<int64_t>(lines.Position()), CFile::begin);
        size_t nHeld = 0, nUsed = 0;
        // Up to the record asked for, and on through the records whose places are among the bytes read.
        const uint32_t nFile = m_records[nIndex].nFile;
        for (; f.nNextRecord < m_records.size() && m_records[f.nNextRecord].nFile == nFile; ++f.nNextRecord) {
            CRecord& r = m_records[f.nNextRecord];
            if (f.nNextRecord > nIndex && r.nPos > lines.Position() + (nHeld - nUsed))
                break;
            while (lines.Position() < r.nPos) {
                if (nUsed == nHeld) {
                    nHeld = file.Read(&buffer[0], static_cast<UINT>(buffer.size()));
                    nUsed = 0;
                    if (nHeld == 0) {
                        f.bLinesFailed = true;
                        return;
                    }
                }
                const size_t n = static_cast<size_t>(r.nPos - lines.Position() < nHeld - nUsed ? r.nPos - lines.Position() : nHeld - nUsed);
                lines.Count(&buffer[nUsed], n);
                nUsed += n;
            }
            // Its first unit tells whether it begins with the LF of a CR LF, on the line that CR LF ends.
            if (nUsed == nHeld && r.nPos < f.nSize) {
                nHeld = file.Read(&buffer[0], static_cast<UINT>(buffer.size()));
                nUsed = 0;
            }
            r.nLine = lines.LineOfNext(&buffer[nUsed], nHeld - nUsed);
        }
    } catch (CFileException&) {
        f.bLinesFailed = true;
    }
}

const char* COccurrenceStore::Bytes(size_t nFile, uint64_t nFrom, uint64_t nTo) const
{
    CReadCache& c = m_cache;
    const CFileEntry& f = m_files[nFile];
    if (c.nFile != nFile) {
        c.nFile = nFile;
        c.bChanged = false;
        c.nBase = 0;
        c.bytes.clear();
        c.encoding = CTextEncoding::Make(f.kind, f.nMark);
    }
    if (c.bChanged)
        return nullptr;
    if (nFrom >= c.nBase && nTo <= c.nBase + c.bytes.size())
        return c.bytes.data() + (nFrom - c.nBase);

    CFile file;
    c.bChanged = nTo > f.nSize || !OpenAsSearched(f, file);
    if (c.bChanged)
        return nullptr;
    const uint64_t nReadTo = nFrom + READ_SIZE > nTo ? (nFrom + READ_SIZE < f.nSize ? nFrom + READ_SIZE : f.nSize) : nTo;
    try {
        c.nBase = nFrom;
        c.bytes.resize(static_cast<size_t>(nReadTo - nFrom));
        file.Seek(static_cast<int64_t>(nFrom), CFile::begin);
        size_t nDone = 0;
        while (nDone < c.bytes.size()) {
            const UINT nRead = file.Read(&c.bytes[nDone], static_cast<UINT>(c.bytes.size() - nDone));
            if (nRead == 0)
                break;
            nDone += nRead;
        }
        c.bChanged = nDone < c.bytes.size();
    } catch (CFileException&) {
        c.bChanged = true;
    }
    if (c.bChanged) {
        c.bytes.clear();
        return nullptr;
    }
    return c.bytes.data();
}

COccurrenceStore::COccurrence COccurrenceStore::Get(size_t nIndex) const
{
    if (m_records[nIndex].nLine == 0)
        CountLines(nIndex);
    const CRecord& r = m_records[nIndex];
    const CFileEntry& f = m_files[r.nFile];
    COccurrence o;
    o.nRow = f.nRow;
    o.nLine = r.nLine;
    o.nMarkStart = o.nMarkLength = 0;
    if (r.nReplacementLength)
        o.strReplacement = m_blocks[r.nBlock].substr(r.nReplacement, r.nReplacementLength);

    const uint64_t nPos = r.nPos, nEnd = nPos + r.nLength;
    if (nEnd > f.nSize || r.nFromBack > nPos) {
        o.strText = CHANGED_TEXT;
        return o;
    }
    // Read from far enough back to find the line's start, or where a character begins; never the mark.
    uint64_t nFrom = nPos - r.nFromBack;
    const uint64_t nBackFrom = nFrom > f.nMark + READ_BACK ? nFrom - READ_BACK : (nFrom > f.nMark ? f.nMark : nFrom);
    // An occurrence too long to show whole leaves no room for what follows it.
    const uint64_t nShown = nPos + LINE_AFTER;
    const uint64_t nTo = nEnd > nShown ? nShown : (nEnd + LINE_AFTER < f.nSize ? nEnd + LINE_AFTER : f.nSize);
    const char* p = Bytes(r.nFile, nBackFrom, nTo);
    if (!p) {
        o.strText = CHANGED_TEXT;
        return o;
    }
    const CLineCounter lines(f.kind);
    // An occurrence that begins with the LF of a CR LF lies on the line that CR LF ends: that line is shown
    // before it, without the CR.
    uint64_t nBeforeEnd = nPos;
    const uint64_t nUnit = lines.UnitBytes();
    if (nPos >= nFrom + nUnit &&
        lines.IsCrLf(p + (nPos - nUnit - nBackFrom), static_cast<size_t>(nTo - (nPos - nUnit))))
        nBeforeEnd = nPos - nUnit;
    // The line's start is a character's; before it nothing is shown.
    uint64_t nKnown = nBackFrom;
    const size_t nAfterEnd = lines.AfterLastLineEnd(p, static_cast<size_t>(nBeforeEnd - nBackFrom));
    if (nAfterEnd != SIZE_MAX) {
        nKnown = nBackFrom + nAfterEnd;
        if (nFrom < nKnown)
            nFrom = nKnown;
    }
    CTextEncoding& enc = *m_cache.encoding;
    std::wstring strBefore, strFound, strAfter;
    const char* pFrom = p + (nFrom - nBackFrom);
    const size_t nBefore = static_cast<size_t>(nBeforeEnd - nFrom);
    const size_t nTrim = enc.TrimBefore(pFrom, nBefore, static_cast<size_t>(nFrom - nKnown), nFrom);
    enc.AppendShown(pFrom + nTrim, nBefore - nTrim, strBefore);
    const char* pFound = p + (nPos - nBackFrom);
    enc.AppendShown(pFound, static_cast<size_t>((nEnd < nTo ? nEnd : nTo) - nPos), strFound);
    if (nEnd < nTo) {
        // The live text after it runs to the first zero; it is shown to the line's end.
        const char* pAfter = pFound + r.nLength;
        size_t nAfter = enc.FindZero(pAfter, static_cast<size_t>(nTo - nEnd), nEnd);
        nAfter = lines.FindLineEnd(pAfter, nAfter);
        enc.AppendShown(pAfter, enc.TrimAfter(pAfter, nAfter, nEnd), strAfter);
    }

    // Cut to the record's size: the occurrence first, then up to BEFORE_CHARS before it, then what follows.
    const size_t nFound = KeepFront(strFound, TEXT_CHARS);
    size_t nRoom = TEXT_CHARS - nFound;
    const size_t nBeforeFrom = KeepBack(strBefore, nRoom < size_t(BEFORE_CHARS) ? nRoom : size_t(BEFORE_CHARS));
    nRoom -= strBefore.size() - nBeforeFrom;
    o.strText.assign(strBefore, nBeforeFrom, std::wstring::npos);
    o.nMarkStart = o.strText.size();
    o.strText.append(strFound, 0, nFound);
    o.nMarkLength = nFound;
    o.strText.append(strAfter, 0, KeepFront(strAfter, nRoom));
    // A tab or any other control character would not show as itself in a list's line.
    for (wchar_t& ch : o.strText)
        if (ch < L' ')
            ch = L' ';
    return o;
}

const std::wstring& COccurrenceStore::GetPath(size_t nIndex) const
{
    return m_files[m_records[nIndex].nFile].strPath;
}
