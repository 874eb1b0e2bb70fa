#include "engine/ReplaceEngine.h"
#include "engine/ConfirmDlg.h"
#include "engine/TextSearch.h"
#include "File.h"
#include "FileException.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
const char REMARK_DONE[] = "替换成功";
const char REMARK_CANNOT_WRITE[] = "不能写入文件";
const char REMARK_NOTHING[] = "没有替换";
const char REMARK_CANNOT_OPEN[] = "不能打开文件";
const char REMARK_BAD_ARGUMENTS[] = "参数错误";
const char REMARK_NO_MEMORY[] = "内存不足";

// Lead bytes of the ANSI code page, looked up once: the code page does not change while we run.
struct LeadBytes {
    bool lead[256];
    LeadBytes()
    {
        for (int i = 0; i < 256; ++i)
            lead[i] = IsDBCSLeadByte(static_cast<BYTE>(i)) != FALSE;
    }
};

const LeadBytes& Leads()
{
    static const LeadBytes s_leads;
    return s_leads;
}

// The new content of one file, built in one movable global block. Once nothing more will be asked in
// the file, a full block goes out to a new file beside the old one, so a large file needs no second
// copy of itself in memory; while the user is still being asked, no new file exists yet.
class NewContent {
public:
    NewContent(LPCWSTR lpszPath, DWORD dwAttributes) : m_lpszPath(lpszPath), m_dwAttributes(dwAttributes) {}

    ~NewContent()
    {
        if (m_hMem) {
            GlobalUnlock(m_hMem);
            GlobalFree(m_hMem);
        }
        if (m_out.IsOpen()) {
            m_out.Abort();
            DeleteFileW(m_strTemp);
        }
    }

    bool Reserve(size_t nSize)
    {
        if (nSize <= m_nCapacity)
            return true;
        HGLOBAL hNew;
        if (!m_hMem) {
            hNew = GlobalAlloc(GMEM_MOVEABLE, nSize);
        } else {
            GlobalUnlock(m_hMem);
            hNew = GlobalReAlloc(m_hMem, nSize, GMEM_MOVEABLE);
            if (!hNew) {
                m_pData = static_cast<char*>(GlobalLock(m_hMem));
                return false;
            }
        }
        if (!hNew)
            return false;
        m_hMem = hNew;
        m_pData = static_cast<char*>(GlobalLock(m_hMem));
        m_nCapacity = nSize;
        return m_pData != nullptr;
    }

    // False when memory cannot be had. bWriteOut: nothing more will be asked, so a full block may go to
    // the new file, and a long stretch goes there straight from p.
    bool Append(const char* p, size_t n, bool bWriteOut)
    {
        if (m_bCannotWrite)
            return true;
        if (m_nLength + n > m_nCapacity) {
            if (bWriteOut && m_nCapacity > 0) {
                if (!m_out.IsOpen() && !CreateNewFile()) {
                    m_bCannotWrite = true;
                    return true;
                }
                WriteOut(m_pData, m_nLength);
                m_nLength = 0;
                if (n >= m_nCapacity) {
                    WriteOut(p, n);
                    return true;
                }
            } else {
                size_t nWant = m_nCapacity + m_nCapacity / 2;
                if (nWant < m_nLength + n)
                    nWant = m_nLength + n;
                if (!Reserve(nWant))
                    return false;
            }
        }
        memcpy(m_pData + m_nLength, p, n);
        m_nLength += n;
        return true;
    }

    // Puts the new content in the old file's place, keeping the file's attributes. False when the file
    // cannot be written; it is then as it was. Raises CFileException on a write error, after removing the
    // new file.
    bool Commit()
    {
        if (m_bCannotWrite || (!m_out.IsOpen() && !CreateNewFile()))
            return false;
        WriteOut(m_pData, m_nLength);
        try {
            m_out.Close();
        } catch (CFileException& e) {
            Discard(e);
            throw;
        }

        // A hidden or system file may refuse to be replaced while it keeps those attributes; a plain one
        // needs no attribute calls, which cost as much as an open under Wine.
        const bool bPlain = (m_dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) == 0;
        if (!bPlain)
            SetFileAttributesW(m_lpszPath, FILE_ATTRIBUTE_NORMAL);
        const BOOL bSwapped = CFile::ReplaceFile(m_strTemp, m_lpszPath);
        if (!bSwapped)
            DeleteFileW(m_strTemp);
        if (!bPlain)
            SetFileAttributesW(m_lpszPath, m_dwAttributes);
        return bSwapped != FALSE;
    }

private:
    // The new file, under a name of our own made with an exclusive create: one open, where asking the
    // system for a temporary name creates, closes and reopens the file.
    bool CreateNewFile()
    {
        // Honoured here, as Windows would; Wine running as root would otherwise write a read-only file.
        if (m_dwAttributes & FILE_ATTRIBUTE_READONLY)
            return false;
        CStringW strFolder(m_lpszPath);
        const int nSlash = strFolder.ReverseFind(L'\\');
        strFolder = nSlash >= 0 ? strFolder.Left(nSlash + 1) : CStringW(L".\\");
        // Ten characters at most: a folder as deep as Windows lets one be made (248) leaves just that much
        // room within MAX_PATH. Processes start at different names, and an exclusive create settles the rest.
        static LONG s_nSerial = static_cast<LONG>(GetTickCount() ^ (GetCurrentProcessId() << 8));
        for (int nTry = 0; nTry < 100; ++nTry) {
            char szName[16];
            snprintf(szName, sizeof szName, "mq%04lx.tmp",
                     static_cast<unsigned long>(InterlockedIncrement(&s_nSerial)) & 0xFFFF);
            m_strTemp = strFolder + CStringW(szName);
            if (m_out.Open(m_strTemp, CFile::modeCreateNew | CFile::modeWrite))
                return true;
            const DWORD dwError = GetLastError();
            if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS)
                return false;
        }
        return false;
    }

    void WriteOut(const char* p, size_t n)
    {
        try {
            while (n > 0) {
                const size_t nPart = n < 0x40000000 ? n : 0x40000000;
                m_out.Write(p, static_cast<UINT>(nPart));
                p += nPart;
                n -= nPart;
            }
        } catch (CFileException& e) {
            Discard(e);
            throw;
        }
    }

    void Discard(CFileException& e)
    {
        m_out.Abort();
        DeleteFileW(m_strTemp);
        // The user knows the file, not the copy being written beside it.
        e.m_strFileName = m_lpszPath;
    }

    LPCWSTR m_lpszPath;
    DWORD m_dwAttributes;
    HGLOBAL m_hMem = nullptr;
    char* m_pData = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nLength = 0;
    CFile m_out;
    CStringW m_strTemp;
    bool m_bCannotWrite = false;
};

// The file's bytes in one buffer, read as far as they are needed. In a Replace-all run the reads go one
// window ahead of the search, so the zero-byte scan, the search and the copy find the bytes still in the
// cache, and the system copies into a little fresh memory at a time; where the user may be asked, the
// whole file is read before anything is asked.
class FileBytes {
public:
    explicit FileBytes(CFile& file) : m_file(file) {}

    // False when the memory cannot be had.
    bool Allocate(uint64_t nLength)
    {
        // A 32-bit process cannot hold more than this in one block anyway.
        if (nLength >= 0x7FFFFFFF)
            return false;
        m_nSize = static_cast<size_t>(nLength);
        m_buffer.reset(new (std::nothrow) char[m_nSize + 1]);
        return m_buffer != nullptr;
    }

    // Reads on to nPos at least, up to a window boundary. A file that ends early ends there.
    void ReadTo(size_t nPos)
    {
        if (nPos <= m_nRead)
            return;
        const size_t nWindow = CReplaceEngine::READ_WINDOW_SIZE;
        size_t nTarget = (nPos + nWindow - 1) / nWindow * nWindow;
        if (nTarget > m_nSize)
            nTarget = m_nSize;
        while (m_nRead < nTarget) {
            const UINT nRead = m_file.Read(m_buffer.get() + m_nRead, static_cast<UINT>(nTarget - m_nRead));
            if (nRead == 0) {
                m_nSize = m_nRead;
                return;
            }
            m_nRead += nRead;
        }
    }

    const char* Data() const { return m_buffer.get(); }
    size_t Size() const { return m_nSize; }
    void Release() { m_buffer.reset(); }

private:
    CFile& m_file;
    std::unique_ptr<char[]> m_buffer;
    size_t m_nSize = 0;
    size_t m_nRead = 0;
};

// The file's bytes with what the search may see: in every slice of READ_CHUNK_SIZE bytes counted from
// the file's start, the bytes from the slice's first zero byte to its end are not searched. A slice is
// read and scanned for its zero byte only when the search comes near.
class FileText {
public:
    explicit FileText(FileBytes& bytes)
        : m_bytes(bytes), m_zero(bytes.Size() / CReplaceEngine::READ_CHUNK_SIZE + 1, NOT_SCANNED)
    {
    }

    // The end of the searchable run that holds live position pos when it ends before nAtLeast; otherwise
    // a position at or past nAtLeast (or the end of the file) up to which the run goes on.
    size_t LiveTo(size_t pos, size_t nAtLeast)
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        size_t k = pos / nSlice;
        while (Zero(k) == (k + 1) * nSlice && (k + 1) * nSlice < nAtLeast && (k + 1) * nSlice < m_bytes.Size())
            ++k;
        return Zero(k) < m_bytes.Size() ? Zero(k) : m_bytes.Size();
    }

    // Start of the searchable run that holds live position pos, looking back no further than nFloor.
    size_t LiveStart(size_t pos, size_t nFloor)
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        size_t k = pos / nSlice;
        while (k > 0 && k * nSlice > nFloor && Zero(k - 1) == k * nSlice)
            --k;
        size_t nStart = k * nSlice;
        return nStart > nFloor ? nStart : nFloor;
    }

    // The next live position at or after pos, or the end of the file.
    size_t NextLive(size_t pos)
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        while (pos < m_bytes.Size()) {
            const size_t k = pos / nSlice;
            if (pos < Zero(k))
                return pos;
            pos = (k + 1) * nSlice;
        }
        return m_bytes.Size();
    }

private:
    static const size_t NOT_SCANNED = static_cast<size_t>(-1);

    // Absolute position of slice k's first zero byte, or of its end.
    size_t Zero(size_t k)
    {
        if (m_zero[k] == NOT_SCANNED) {
            const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
            const size_t s = k * nSlice;
            m_bytes.ReadTo(s + nSlice);
            const size_t n = m_bytes.Size();
            const size_t nLen = s < n ? (n - s < nSlice ? n - s : nSlice) : 0;
            m_zero[k] = s + CTextSearch::FindByte(m_bytes.Data() + s, nLen, '\0');
        }
        return m_zero[k];
    }

    FileBytes& m_bytes;
    std::vector<size_t> m_zero;
};

// Tells character starts, counted from the file's first byte, a lead byte and its trail byte together.
// A byte that is no lead byte always ends a character, so only the run of lead bytes just before a
// position matters: an even number of them, back to such a byte or to a start already known, means the
// position begins a character. Nothing before that run is walked.
class CharCursor {
public:
    explicit CharCursor(const char* p) : m_p(reinterpret_cast<const unsigned char*>(p)) {}

    // True when a character begins at pos. Positions must be asked in rising order.
    bool IsStart(size_t pos)
    {
        const bool* lead = Leads().lead;
        size_t k = pos;
        while (k > m_nKnown && lead[m_p[k - 1]])
            --k;
        const bool bStart = ((pos - k) & 1) == 0;
        // When pos is inside a character, that character began one byte earlier.
        m_nKnown = bStart ? pos : pos - 1;
        return bStart;
    }

private:
    const unsigned char* m_p;
    size_t m_nKnown = 0;  // a character start at or before every position still to be asked
};

// Drops a trail byte at the start and a lone lead byte at the end of [nFrom, nTo), given a known
// character start nSync <= nFrom, so the window never shows half a character.
void TrimToCharacters(const char* p, size_t nSync, size_t& nFrom, size_t& nTo)
{
    const bool* lead = Leads().lead;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    size_t c = nSync;
    while (c < nFrom)
        c += lead[u[c]] ? 2 : 1;
    nFrom = c;
    size_t nLastStart = c;
    while (c < nTo) {
        nLastStart = c;
        c += lead[u[c]] ? 2 : 1;
    }
    if (c > nTo)
        nTo = nLastStart;
    if (nTo < nFrom)
        nTo = nFrom;
}

CString Slice(const char* p, size_t nFrom, size_t nTo)
{
    return CString(p + nFrom, static_cast<int>(nTo - nFrom));
}

// The file's attributes, from the open handle: asking by path costs another lookup of the file.
DWORD AttributesOf(CFile& file)
{
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info))
        return FILE_ATTRIBUTE_READONLY;
    return info.FileAttributes;
}
}

CReplaceEngine::CReplaceEngine()
{
    Reset();
}

CReplaceEngine::~CReplaceEngine()
{
}

void CReplaceEngine::Reset()
{
    m_nDecision = DECISION_NEXT;
}

int CReplaceEngine::Ask(LPCWSTR lpszPath, const CString& strFindContext, const CString& strReplaceContext)
{
    CConfirmDlg dlg;
    dlg.m_strFile = lpszPath;
    dlg.m_strFindContext = strFindContext;
    dlg.m_strReplaceContext = strReplaceContext;
    dlg.DoModal();
    return dlg.m_nResult;
}

int CReplaceEngine::FindNext(const CString& strText, LPCSTR lpszFind, int nStart)
{
    if (nStart > strText.GetLength())
        return -1;
    return strText.Find(lpszFind, nStart);
}

bool CReplaceEngine::ProcessFile(LPCSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound,
                                 int& nReplaced, CString& strRemark)
{
    return ProcessFile(lpszPath ? CStringW(lpszPath).GetString() : nullptr, lpszFind, lpszReplace, nFound,
                       nReplaced, strRemark);
}

bool CReplaceEngine::ProcessFile(LPCWSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound,
                                 int& nReplaced, CString& strRemark)
{
    if (m_nDecision == DECISION_CANCEL_ALL)
        return false;
    nFound = 0;
    nReplaced = 0;
    strRemark.Empty();
    if (!lpszPath || !lpszFind || !lpszReplace || !*lpszFind) {
        strRemark = REMARK_BAD_ARGUMENTS;
        return false;
    }

    CFile file;
    if (!file.Open(lpszPath, CFile::modeRead)) {
        strRemark = REMARK_CANNOT_OPEN;
        return false;
    }

    // The file stays as it was and its counts are not to be shown.
    auto OutOfMemory = [&] {
        nFound = nReplaced = 0;
        strRemark = REMARK_NO_MEMORY;
        return false;
    };

    const DWORD dwAttributes = AttributesOf(file);
    FileBytes bytes(file);
    if (!bytes.Allocate(file.GetLength()))
        return OutOfMemory();
    if (m_nDecision != DECISION_REPLACE_ALL)
        bytes.ReadTo(bytes.Size());
    const char* p = bytes.Data();
    const size_t nFind = strlen(lpszFind);
    const size_t nReplace = strlen(lpszReplace);

    FileText text(bytes);
    CharCursor cursor(p);
    CTextSearch search(lpszFind, nFind);
    NewContent out(lpszPath, dwAttributes);
    bool bReplaced = false;
    size_t nCopied = 0;   // bytes before this have gone into the new content
    size_t nContext = 0;  // a character start at or before the next context window

    size_t pos = text.NextLive(0);
    while (pos < bytes.Size()) {
        // One window at a time, its bounds fixed whatever pos is inside it, so the search can go on from
        // where it was; an occurrence may still reach past the window's end.
        const size_t nWindowEnd = (pos / READ_WINDOW_SIZE + 1) * READ_WINDOW_SIZE;
        const size_t nReach = nWindowEnd + nFind - 1;
        const size_t nLive = text.LiveTo(pos, nReach);
        const size_t nSearchEnd = nLive < nReach ? nLive : nReach;
        size_t q = search.Find(p, pos, nSearchEnd);
        // A match that begins on a trail byte is passed over here, where it costs least: in a file of
        // one double-byte character repeated, every other byte can begin one.
        while (q != nSearchEnd && !cursor.IsStart(q))
            q = search.Find(p, q + 1, nSearchEnd);
        if (q == nSearchEnd) {
            pos = nLive < nReach ? text.NextLive(nLive) : nWindowEnd;
            continue;
        }

        ++nFound;
        const size_t nEnd = q + nFind;
        if (m_nDecision != DECISION_REPLACE_ALL) {
            const size_t nBackFloor = q >= CONTEXT_LENGTH ? q - CONTEXT_LENGTH : 0;
            size_t nBefore = text.LiveStart(q, nBackFloor), nBeforeEnd = q;
            TrimToCharacters(p, nContext, nBefore, nBeforeEnd);
            nContext = nBefore;
            CString strBefore = Slice(p, nBefore, q);
            const int nLineFeed = strBefore.ReverseFind('\n');
            if (nLineFeed > 0)
                strBefore = strBefore.Mid(nLineFeed);

            const size_t nRunEnd = text.LiveTo(q, nEnd + CONTEXT_LENGTH);
            size_t nAfterEnd = nEnd + CONTEXT_LENGTH < nRunEnd ? nEnd + CONTEXT_LENGTH : nRunEnd;
            size_t nAfter = nEnd;
            TrimToCharacters(p, nEnd, nAfter, nAfterEnd);
            CString strAfter = Slice(p, nAfter, nAfterEnd);
            const int nCrLf = strAfter.Find("\r\n");
            if (nCrLf >= 0)
                strAfter = strAfter.Left(nCrLf);

            m_nDecision = Ask(lpszPath, strBefore + lpszFind + strAfter, strBefore + lpszReplace + strAfter);
        }

        if (m_nDecision == DECISION_REPLACE || m_nDecision == DECISION_REPLACE_ALL) {
            const bool bWriteOut = m_nDecision == DECISION_REPLACE_ALL;
            if (!bReplaced) {
                // While the user is asked, the block holds the whole new content; after Replace all it
                // only gathers the pieces for the next write.
                size_t nFirstBlock = bytes.Size() + bytes.Size() / 8 + nReplace;
                if (bWriteOut && nFirstBlock > static_cast<size_t>(WRITE_BLOCK_SIZE))
                    nFirstBlock = WRITE_BLOCK_SIZE;
                if (!out.Reserve(nFirstBlock))
                    return OutOfMemory();
            }
            if (!out.Append(p + nCopied, q - nCopied, bWriteOut) || !out.Append(lpszReplace, nReplace, bWriteOut))
                return OutOfMemory();
            nCopied = nEnd;
            bReplaced = true;
            ++nReplaced;
        }
        if (m_nDecision == DECISION_CANCEL_ALL)
            break;
        pos = nEnd;
    }
    // Whatever follows the last replacement goes into the new content, so all of it must have been read.
    if (bReplaced)
        bytes.ReadTo(bytes.Size());
    file.Close();

    if (!bReplaced) {
        strRemark = REMARK_NOTHING;
        return true;
    }
    // Whatever follows the last replacement, to the end of the file, goes in unchanged.
    if (!out.Append(p + nCopied, bytes.Size() - nCopied, true))
        return OutOfMemory();
    bytes.Release();
    strRemark = out.Commit() ? REMARK_DONE : REMARK_CANNOT_WRITE;
    return true;
}
