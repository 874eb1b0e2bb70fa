#include "engine/ReplaceEngine.h"
#include "engine/ConfirmDlg.h"
#include "File.h"
#include "FileException.h"
#include <cstdint>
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

// The new content, built in one movable global block that grows when the content outgrows it.
class OutputBlock {
public:
    ~OutputBlock()
    {
        if (m_hMem) {
            GlobalUnlock(m_hMem);
            GlobalFree(m_hMem);
        }
    }

    bool Reserve(size_t nSize)
    {
        if (nSize <= m_nCapacity)
            return true;
        HGLOBAL hNew;
        if (!m_hMem) {
            hNew = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, nSize);
        } else {
            GlobalUnlock(m_hMem);
            hNew = GlobalReAlloc(m_hMem, nSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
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

    bool Append(const char* p, size_t n)
    {
        if (m_nLength + n > m_nCapacity) {
            size_t nWant = m_nCapacity + m_nCapacity / 2;
            if (nWant < m_nLength + n)
                nWant = m_nLength + n;
            if (!Reserve(nWant))
                return false;
        }
        memcpy(m_pData + m_nLength, p, n);
        m_nLength += n;
        return true;
    }

    const char* Data() const { return m_pData; }
    size_t Length() const { return m_nLength; }

private:
    HGLOBAL m_hMem = nullptr;
    char* m_pData = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nLength = 0;
};

// The file's bytes with what the search may see: in every slice of READ_CHUNK_SIZE bytes counted from
// the file's start, the bytes from the slice's first zero byte to its end are not searched.
class FileText {
public:
    FileText(const char* p, size_t n) : m_p(p), m_n(n)
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        for (size_t s = 0; s < n; s += nSlice) {
            const size_t nLen = n - s < nSlice ? n - s : nSlice;
            const void* z = memchr(p + s, 0, nLen);
            m_zero.push_back(z ? static_cast<const char*>(z) - p : s + nLen);
        }
    }

    // End of the searchable run that holds live position pos: its slice's first zero byte, or, when the
    // slice has none, further on through the following slices.
    size_t LiveEnd(size_t pos) const
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        size_t k = pos / nSlice;
        while (m_zero[k] == (k + 1) * nSlice && k + 1 < m_zero.size())
            ++k;
        return m_zero[k] < m_n ? m_zero[k] : m_n;
    }

    // Start of the searchable run that holds live position pos, looking back no further than nFloor.
    size_t LiveStart(size_t pos, size_t nFloor) const
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        size_t k = pos / nSlice;
        while (k > 0 && k * nSlice > nFloor && m_zero[k - 1] == k * nSlice)
            --k;
        size_t nStart = k * nSlice;
        return nStart > nFloor ? nStart : nFloor;
    }

    // The next live position at or after pos, or the end of the file.
    size_t NextLive(size_t pos) const
    {
        const size_t nSlice = CReplaceEngine::READ_CHUNK_SIZE;
        while (pos < m_n) {
            const size_t k = pos / nSlice;
            if (pos < m_zero[k])
                return pos;
            pos = (k + 1) * nSlice;
        }
        return m_n;
    }

    const char* m_p;
    size_t m_n;

private:
    std::vector<size_t> m_zero;  // absolute position of each slice's first zero byte, or its end
};

// Walks character starts from the file's first byte, a lead byte and its trail byte together.
class CharCursor {
public:
    CharCursor(const char* p, size_t n) : m_p(reinterpret_cast<const unsigned char*>(p)), m_n(n) {}

    // True when a character begins at pos. Positions must be asked in rising order.
    bool IsStart(size_t pos)
    {
        const bool* lead = Leads().lead;
        size_t c = m_pos;
        while (c < pos)
            c += lead[m_p[c]] ? 2 : 1;
        m_pos = c;
        return c == pos;
    }

    size_t Position() const { return m_pos; }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

// First match of find (nFind bytes) inside [nFrom, nEnd), or nEnd.
size_t Search(const char* p, size_t nFrom, size_t nEnd, const char* find, size_t nFind)
{
    if (nEnd < nFrom + nFind)
        return nEnd;
    const size_t nLast = nEnd - nFind;
    const char c0 = find[0];
    size_t i = nFrom;
    while (i <= nLast) {
        const void* q = memchr(p + i, c0, nLast - i + 1);
        if (!q)
            return nEnd;
        i = static_cast<const char*>(q) - p;
        if (memcmp(p + i + 1, find + 1, nFind - 1) == 0)
            return i;
        ++i;
    }
    return nEnd;
}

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

// Reads the whole file into memory; null when the memory cannot be had.
std::unique_ptr<char[]> ReadAll(CFile& file, size_t& nSize)
{
    const uint64_t nLength = file.GetLength();
    // A 32-bit process cannot hold more than this in one block anyway.
    if (nLength >= 0x7FFFFFFF)
        return nullptr;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(nLength) + 1]);
    if (!buffer)
        return nullptr;
    size_t nGot = 0;
    while (nGot < nLength) {
        const UINT nRead = file.Read(buffer.get() + nGot, static_cast<UINT>(nLength - nGot));
        if (nRead == 0)
            break;
        nGot += nRead;
    }
    nSize = nGot;
    return buffer;
}

// Writes the new content beside the file and puts it in the file's place, keeping its attributes.
// False when the file cannot be written; the file is then as it was. Raises CFileException on a
// write error, after removing the half-written copy.
bool WriteInPlace(LPCSTR lpszPath, const char* p, size_t n)
{
    const DWORD dwAttributes = GetFileAttributesA(lpszPath);
    // Honoured here, as Windows would; Wine running as root would otherwise write a read-only file.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_READONLY))
        return false;
    {
        // Access denied, or held open by another program without sharing.
        CFile probe;
        if (!probe.Open(lpszPath, CFile::modeWrite))
            return false;
        probe.Abort();
    }

    CString strFolder(lpszPath);
    const int nSlash = strFolder.ReverseFind('\\');
    strFolder = nSlash >= 0 ? strFolder.Left(nSlash + 1) : CString(".\\");
    char szTemp[MAX_PATH];
    if (!GetTempFileNameA(strFolder, "mq", 0, szTemp))
        return false;

    try {
        CFile out;
        if (!out.Open(szTemp, CFile::modeCreate | CFile::modeWrite)) {
            DeleteFileA(szTemp);
            return false;
        }
        size_t nDone = 0;
        do {
            const size_t nPart = n - nDone < 0x40000000 ? n - nDone : 0x40000000;
            out.Write(p + nDone, static_cast<UINT>(nPart));
            nDone += nPart;
        } while (nDone < n);
        out.Close();
    } catch (CFileException& e) {
        DeleteFileA(szTemp);
        // The user knows the file, not the copy being written beside it.
        e.m_strFileName = lpszPath;
        throw;
    } catch (...) {
        DeleteFileA(szTemp);
        throw;
    }

    // A hidden or system file may refuse to be replaced while it keeps those attributes.
    SetFileAttributesA(lpszPath, FILE_ATTRIBUTE_NORMAL);
    const BOOL bSwapped = CFile::ReplaceFile(szTemp, lpszPath);
    if (!bSwapped)
        DeleteFileA(szTemp);
    SetFileAttributesA(lpszPath, dwAttributes);
    return bSwapped != FALSE;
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

int CReplaceEngine::FindNext(const CString& strText, LPCSTR lpszFind, int nStart)
{
    if (nStart > strText.GetLength())
        return -1;
    return strText.Find(lpszFind, nStart);
}

bool CReplaceEngine::ProcessFile(LPCSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound,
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

    size_t nSize = 0;
    std::unique_ptr<char[]> buffer = ReadAll(file, nSize);
    if (!buffer) {
        strRemark = REMARK_NO_MEMORY;
        return false;
    }
    const char* p = buffer.get();
    const size_t nFind = strlen(lpszFind);
    const size_t nReplace = strlen(lpszReplace);

    FileText text(p, nSize);
    CharCursor cursor(p, nSize);
    OutputBlock out;
    bool bReplaced = false;
    size_t nCopied = 0;   // bytes before this have gone into the new content
    size_t nContext = 0;  // a character start at or before the next context window

    size_t pos = text.NextLive(0);
    while (pos < nSize) {
        const size_t nRunEnd = text.LiveEnd(pos);
        const size_t q = Search(p, pos, nRunEnd, lpszFind, nFind);
        if (q == nRunEnd) {
            pos = text.NextLive(nRunEnd);
            continue;
        }
        if (!cursor.IsStart(q)) {
            pos = q + 1;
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

            size_t nAfterEnd = nEnd + CONTEXT_LENGTH < nRunEnd ? nEnd + CONTEXT_LENGTH : nRunEnd;
            size_t nAfter = nEnd;
            TrimToCharacters(p, nEnd, nAfter, nAfterEnd);
            CString strAfter = Slice(p, nAfter, nAfterEnd);
            const int nCrLf = strAfter.Find("\r\n");
            if (nCrLf >= 0)
                strAfter = strAfter.Left(nCrLf);

            CConfirmDlg dlg;
            dlg.m_strFile = lpszPath;
            dlg.m_strFindContext = strBefore + lpszFind + strAfter;
            dlg.m_strReplaceContext = strBefore + lpszReplace + strAfter;
            dlg.DoModal();
            m_nDecision = dlg.m_nResult;
        }

        if (m_nDecision == DECISION_REPLACE || m_nDecision == DECISION_REPLACE_ALL) {
            const size_t nFirstBlock = nSize + nSize / 8 > static_cast<size_t>(OUTPUT_BLOCK_SIZE)
                                           ? nSize + nSize / 8
                                           : static_cast<size_t>(OUTPUT_BLOCK_SIZE);
            if (!bReplaced && !out.Reserve(nFirstBlock)) {
                nFound = nReplaced = 0;
                strRemark = REMARK_NO_MEMORY;
                return false;
            }
            if (!out.Append(p + nCopied, q - nCopied) || !out.Append(lpszReplace, nReplace)) {
                nFound = nReplaced = 0;
                strRemark = REMARK_NO_MEMORY;
                return false;
            }
            nCopied = nEnd;
            bReplaced = true;
            ++nReplaced;
        }
        if (m_nDecision == DECISION_CANCEL_ALL)
            break;
        pos = nEnd;
    }
    file.Close();

    if (!bReplaced) {
        strRemark = REMARK_NOTHING;
        return true;
    }
    // Whatever follows the last replacement, to the end of the file, goes in unchanged.
    if (!out.Append(p + nCopied, nSize - nCopied)) {
        nFound = nReplaced = 0;
        strRemark = REMARK_NO_MEMORY;
        return false;
    }
    buffer.reset();
    strRemark = WriteInPlace(lpszPath, out.Data(), out.Length()) ? REMARK_DONE : REMARK_CANNOT_WRITE;
    return true;
}
