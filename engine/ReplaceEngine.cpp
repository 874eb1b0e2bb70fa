#include "engine/ReplaceEngine.h"
#include "engine/ConfirmDlg.h"
#include "engine/LineCounter.h"
#include "engine/OccurrenceStore.h"
#include "engine/TextEncoding.h"
#include "engine/TextSearch.h"
#include "engine/Utf8Check.h"
#include "File.h"
#include "FileException.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

namespace {
const char REMARK_DONE[] = "替换成功";
const char REMARK_CANNOT_WRITE[] = "不能写入文件";
const char REMARK_NOTHING[] = "没有替换";
const char REMARK_CANNOT_OPEN[] = "不能打开文件";
const char REMARK_BAD_ARGUMENTS[] = "参数错误";
const char REMARK_NO_MEMORY[] = "内存不足";
const char REMARK_SEARCHED[] = "仅查找";

const uint64_t WINDOW = CReplaceEngine::READ_WINDOW_SIZE;
// The search reads this far ahead of itself; a file no longer than this is in memory once the first
// window is searched, and its encoding is decided without a read of its own.
const uint64_t READ_AHEAD = 2 * WINDOW;
// Bytes kept behind the search when it moves to the next window: room for the before-text of any
// occurrence still to come.
const uint64_t HISTORY = 2 * CReplaceEngine::CONTEXT_LENGTH;
// A search-only run that lists its occurrences keeps more: the line's text before an occurrence, up to
// its limit in characters of four bytes at most.
const uint64_t LINE_HISTORY = 4 * COccurrenceStore::BEFORE_CHARS;
// And looks this far past an occurrence for the rest of its line.
const uint64_t LINE_AFTER = 4 * COccurrenceStore::TEXT_CHARS;
// The read buffer of a large file holds this many windows, so the bytes kept are moved to its front
// only now and then.
const uint64_t BUFFER_WINDOWS = 8;

// A stretch of zero bytes at least this long is passed over in the new file instead of written.
const size_t HOLE_SIZE = 0x10000;

// Counts wrap past the largest value instead of overflowing.
int Increment(int n)
{
    return static_cast<int>(static_cast<unsigned>(n) + 1u);
}

bool AllZero(const char* p, size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        memcpy(&w, p, sizeof w);
        if (w)
            return false;
    }
    for (; n > 0; ++p, --n)
        if (*p)
            return false;
    return true;
}

// The new content of one file, on its way to a new file beside the old one. Pieces gather in one
// movable global block that goes out whenever it is full, and a long stretch goes out straight from
// where it is, so memory does not grow with the file. The new file is made at the first replacement,
// in the folder of the file itself: where the row names a link, the file it leads to.
class NewContent {
public:
    // lpszPath: the file as the user named it; lpszTarget: the file itself.
    NewContent(LPCWSTR lpszPath, LPCWSTR lpszTarget, const CFile::Status& status, bool bWritable)
        : m_lpszPath(lpszPath), m_lpszTarget(lpszTarget), m_status(status), m_bWritable(bWritable)
    {
    }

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

    // Gets the block and the new file; false when the memory cannot be had. nHint: how much new content
    // to expect. When the file cannot be written, what follows is counted but goes nowhere.
    bool Begin(uint64_t nHint)
    {
        const size_t nBlock = CReplaceEngine::WRITE_BLOCK_SIZE;
        size_t nSize = nHint < nBlock ? static_cast<size_t>(nHint) : nBlock;
        if (nSize == 0)
            nSize = 1;
        m_hMem = GlobalAlloc(GMEM_MOVEABLE, nSize);
        if (!m_hMem)
            return false;
        m_pData = static_cast<char*>(GlobalLock(m_hMem));
        if (!m_pData)
            return false;
        m_nCapacity = nSize;
        m_bCannotWrite = !CreateNewFile();
        return true;
    }

    void Append(const char* p, size_t n)
    {
        if (m_bCannotWrite)
            return;
        if (m_nLength + n > m_nCapacity && !Grow(m_nLength + n)) {
            WriteOut(m_pData, m_nLength);
            m_nLength = 0;
            if (n >= m_nCapacity) {
                WriteOut(p, n);
                return;
            }
        }
        memcpy(m_pData + m_nLength, p, n);
        m_nLength += n;
    }

    // Reads up to n bytes from where the file stands straight into the new content; gives how many there
    // were, fewer when the file ends sooner.
    uint64_t AppendFromFile(CFile& file, uint64_t n)
    {
        if (m_bCannotWrite)
            return n;
        uint64_t nDone = 0;
        while (nDone < n) {
            if (m_nLength == m_nCapacity) {
                WriteOut(m_pData, m_nLength);
                m_nLength = 0;
            }
            const uint64_t nRoom = m_nCapacity - m_nLength;
            const UINT nWant = static_cast<UINT>(n - nDone < nRoom ? n - nDone : nRoom);
            const UINT nRead = file.Read(m_pData + m_nLength, nWant);
            if (nRead == 0)
                break;
            m_nLength += nRead;
            nDone += nRead;
        }
        return nDone;
    }

    // Puts the new content in the file's place; file is the file itself, open, and is closed. False
    // when the file cannot be written; it is then as it was. Raises CFileException on a write error,
    // after removing the new file.
    bool Commit(CFile& file)
    {
        if (m_bCannotWrite)
            return false;
        WriteOut(m_pData, m_nLength);
        m_nLength = 0;
        try {
            if (m_bEndsInHole)
                m_out.SetLength(m_out.Seek(0, CFile::current));
            if (m_status.nLinks > 1)
                m_out.Close();
        } catch (CFileException& e) {
            Discard(e);
            throw;
        }
        if (m_status.nLinks > 1)
            return CopyInPlace(file);

        // What the file is goes to the new file while both are open, before the swap, so there is no
        // moment in which the file is without it; the file is closed for the swap, an open one cannot be
        // replaced.
        m_out.TakeOn(file, m_status);
        file.Close();
        const DWORD dwAttributes = m_status.dwAttributes;
        BOOL bSwapped = m_out.SwapInto(m_lpszTarget);
        if (!bSwapped && GetLastError() == ERROR_ACCESS_DENIED &&
            (dwAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
            // A system that will not replace a hidden or system file while it is one: the attributes go
            // for the swap, and come back after it whichever way it went.
            if (SetFileAttributesW(m_lpszTarget, FILE_ATTRIBUTE_NORMAL)) {
                bSwapped = m_out.SwapInto(m_lpszTarget);
                SetAttributesChecked(dwAttributes);
            }
        }
        if (!bSwapped) {
            m_out.Abort();
            DeleteFileW(m_strTemp);
        }
        return bSwapped != FALSE;
    }

private:
    // A file with more than one name keeps all of them only if its content is replaced in place. That
    // starts once the whole new content is in the new file, and the new file goes once it is done; a
    // failure on the way leaves the file part-written, and the new file with the whole new content.
    bool CopyInPlace(CFile& file)
    {
        CFile in;
        if (!in.Open(m_strTemp, CFile::modeRead)) {
            DeleteFileW(m_strTemp);
            return false;
        }
        file.Seek(0, CFile::begin);
        uint64_t nLength = 0;
        while (const UINT nRead = in.Read(m_pData, static_cast<UINT>(m_nCapacity))) {
            file.Write(m_pData, nRead);
            nLength += nRead;
        }
        file.SetLength(nLength);
        file.Close();
        in.Close();
        DeleteFileW(m_strTemp);
        return true;
    }

    void SetAttributesChecked(DWORD dwAttributes)
    {
        for (int nTry = 0; nTry < 5 && !SetFileAttributesW(m_lpszTarget, dwAttributes); ++nTry)
            Sleep(10 * (nTry + 1));
    }

    // A larger block, up to the write size, while the content is small enough to go out in one write.
    bool Grow(size_t nNeed)
    {
        if (nNeed > CReplaceEngine::WRITE_BLOCK_SIZE)
            return false;
        size_t nWant = 2 * m_nCapacity;
        if (nWant < nNeed)
            nWant = nNeed;
        if (nWant > CReplaceEngine::WRITE_BLOCK_SIZE)
            nWant = CReplaceEngine::WRITE_BLOCK_SIZE;
        GlobalUnlock(m_hMem);
        if (HGLOBAL hNew = GlobalReAlloc(m_hMem, nWant, GMEM_MOVEABLE)) {
            m_hMem = hNew;
            m_nCapacity = nWant;
        }
        m_pData = static_cast<char*>(GlobalLock(m_hMem));
        return m_nCapacity >= nNeed;
    }

    // The new file, under a name of our own made with an exclusive create: one open, where asking the
    // system for a temporary name creates, closes and reopens the file.
    bool CreateNewFile()
    {
        // Honoured here, as Windows would; Wine running as root would otherwise write a read-only file.
        if (!m_bWritable || (m_status.dwAttributes & FILE_ATTRIBUTE_READONLY))
            return false;
        CStringW strFolder(m_lpszTarget);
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
            if (m_out.Open(m_strTemp, CFile::modeCreateNew | CFile::modeWrite | CFile::modeSwapIn))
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
            // Long runs of zero bytes, as a sparse file has, are passed over: the file system keeps the gap
            // without storing it where it can, and fills it with zero bytes where it cannot.
            if (n >= HOLE_SIZE && AllZero(p, n)) {
                m_out.Seek(static_cast<int64_t>(n), CFile::current);
                m_bEndsInHole = true;
                return;
            }
            m_bEndsInHole = m_bEndsInHole && n == 0;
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
    LPCWSTR m_lpszTarget;
    CFile::Status m_status;
    bool m_bWritable;
    HGLOBAL m_hMem = nullptr;
    char* m_pData = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nLength = 0;
    CFile m_out;
    CStringW m_strTemp;
    bool m_bCannotWrite = false;
    bool m_bEndsInHole = false;  // the file's end is still to be set
};

// The file's bytes, read in windows of READ_WINDOW_SIZE into one buffer that holds only what the search
// and the context texts still need. Once the file's encoding is known, each of its slices is scanned for
// the zero that ends its searchable part as soon as it is in, while it is still in the cache. Positions
// are offsets in the file: 64 bits, whatever the process.
class FileWindow {
public:
    FileWindow(CFile& file, uint64_t nSize) : m_file(file), m_nSize(nSize) {}

    // False when the memory cannot be had. Room for a window and the next one, for the bytes kept behind
    // the search, and for a find text and an after-text reaching past the window.
    bool Allocate(size_t nFind)
    {
        const uint64_t nReach = (nFind + CReplaceEngine::CONTEXT_LENGTH + WINDOW - 1) / WINDOW * WINDOW;
        uint64_t nCapacity = HISTORY + WINDOW + (nReach > WINDOW ? nReach : WINDOW);
        if (nCapacity < BUFFER_WINDOWS * WINDOW)
            nCapacity = BUFFER_WINDOWS * WINDOW;
        // A small file needs no room beyond its size.
        if (nCapacity > m_nSize)
            nCapacity = m_nSize;
        if (nCapacity >= SIZE_MAX / 2)
            return false;
        m_nCapacity = static_cast<size_t>(nCapacity);
        m_buffer.reset(new (std::nothrow) char[m_nCapacity + 1]);
        return m_buffer != nullptr;
    }

    // Reads on to nPos at least, up to a window boundary or the end of the file. A file that ends sooner
    // than its size said ends there.
    void ReadTo(uint64_t nPos)
    {
        uint64_t nTarget = nPos < m_nSize ? (nPos + WINDOW - 1) / WINDOW * WINDOW : m_nSize;
        if (nTarget > m_nSize)
            nTarget = m_nSize;
        if (nTarget <= m_nRead)
            return;
        MakeRoom(nTarget);
        while (m_nRead < nTarget) {
            // One window at a time, each scanned while it is fresh.
            const uint64_t nWindowEnd = (m_nRead / WINDOW + 1) * WINDOW;
            const uint64_t nEnd = nWindowEnd < nTarget ? nWindowEnd : nTarget;
            const UINT nRead = m_file.Read(Local(m_nRead), static_cast<UINT>(nEnd - m_nRead));
            if (nRead == 0)
                m_nSize = nTarget = m_nRead;
            m_nRead += nRead;
            Scan();
        }
    }

    // Whether the whole file is well-formed UTF-8 holding a byte of 0x80 or above. The bytes held are
    // checked where they are; the rest of the file, if any, is read through the room behind them in a
    // pass of its own that stops as soon as the answer is no, after which the reads go on from where
    // they were.
    bool IsUtf8()
    {
        CUtf8Check check;
        check.Feed(At(m_nBase), static_cast<size_t>(m_nRead - m_nBase));
        if (m_nRead < m_nSize && !check.IsBroken()) {
            char* pRoom = Local(m_nRead);
            const size_t nRoom = m_nCapacity - static_cast<size_t>(m_nRead - m_nBase);
            uint64_t nPos = m_nRead;
            while (nPos < m_nSize && !check.IsBroken()) {
                // Window by window, so the pass ends at the window that decides.
                uint64_t nWant = (nPos / WINDOW + 1) * WINDOW - nPos;
                if (nWant > nRoom)
                    nWant = nRoom;
                const UINT nRead = m_file.Read(pRoom, static_cast<UINT>(nWant));
                if (nRead == 0)
                    break;
                check.Feed(pRoom, nRead);
                nPos += nRead;
            }
            m_file.Seek(static_cast<int64_t>(m_nRead), CFile::begin);
        }
        return check.IsUtf8();
    }

    // From here on, slices are the encoding's and its zero ends their searchable part.
    void SetEncoding(const CTextEncoding* pEncoding)
    {
        m_pEncoding = pEncoding;
        m_nSlice = pEncoding->SliceSize();
        Scan();
    }

    uint64_t Slice() const { return m_nSlice; }

    // The bytes before nKeep are no longer needed. Called with rising positions, each already read.
    void Release(uint64_t nKeep)
    {
        if (nKeep > m_nKeep)
            m_nKeep = nKeep;
        // No before-text reaches back past nKeep.
        while (m_zero.size() > 1 && m_nFirstSlice < m_nKeep / m_nSlice) {
            m_zero.pop_front();
            ++m_nFirstSlice;
        }
    }

    // Position of the first byte of slice k that ends its searchable part, or of the slice's end.
    uint64_t Zero(uint64_t k)
    {
        if (k >= m_nFirstSlice + m_zero.size())
            ReadTo((k + 1) * m_nSlice);
        if (k >= m_nFirstSlice + m_zero.size())
            return k * m_nSlice;
        return m_zero[static_cast<size_t>(k - m_nFirstSlice)];
    }

    // Puts the bytes [nFrom, nTo) into out unchanged. Those no longer held are read again from the file
    // (the stretch before the first replacement); those not read yet go from the file straight into out
    // (the tail), after which nothing more is held.
    void CopyTo(NewContent& out, uint64_t nFrom, uint64_t nTo)
    {
        if (nFrom < m_nBase && nFrom < nTo) {
            const uint64_t nEnd = nTo < m_nBase ? nTo : m_nBase;
            m_file.Seek(static_cast<int64_t>(nFrom), CFile::begin);
            out.AppendFromFile(m_file, nEnd - nFrom);
            m_file.Seek(static_cast<int64_t>(m_nRead), CFile::begin);
            nFrom = nEnd;
        }
        if (nFrom < m_nRead && nFrom < nTo) {
            const uint64_t nEnd = nTo < m_nRead ? nTo : m_nRead;
            out.Append(At(nFrom), static_cast<size_t>(nEnd - nFrom));
            nFrom = nEnd;
        }
        if (nFrom < nTo) {
            const uint64_t nCopied = out.AppendFromFile(m_file, nTo - nFrom);
            m_nRead += nCopied;
            if (nCopied < nTo - nFrom)
                m_nSize = m_nRead;
            m_nBase = m_nKeep = m_nRead;
        }
    }

    // The byte at file position nPos, which must be held: at or after Base(), before the read end.
    const char* At(uint64_t nPos) const { return m_buffer.get() + static_cast<size_t>(nPos - m_nBase); }
    uint64_t Base() const { return m_nBase; }
    uint64_t Size() const { return m_nSize; }

private:
    char* Local(uint64_t nPos) { return m_buffer.get() + static_cast<size_t>(nPos - m_nBase); }

    // Moves the bytes still needed to the front when a read up to nTarget would not fit behind them.
    void MakeRoom(uint64_t nTarget)
    {
        if (nTarget - m_nBase <= m_nCapacity)
            return;
        const uint64_t nKeep = m_nKeep < m_nRead ? m_nKeep : m_nRead;
        const size_t nHeld = static_cast<size_t>(m_nRead - nKeep);
        if (nTarget - nKeep > m_nCapacity) {
            // The buffer is sized so that this cannot happen; should it, a larger one is the answer.
            const size_t nCapacity = static_cast<size_t>(nTarget - nKeep);
            std::unique_ptr<char[]> bigger(new char[nCapacity + 1]);
            memcpy(bigger.get(), At(nKeep), nHeld);
            m_buffer = std::move(bigger);
            m_nCapacity = nCapacity;
        } else {
            memmove(m_buffer.get(), At(nKeep), nHeld);
        }
        m_nBase = nKeep;
    }

    // Records the first zero of every slice read whole, and of the last one once the file is read.
    void Scan()
    {
        while (m_pEncoding) {
            const uint64_t nStart = (m_nFirstSlice + m_zero.size()) * m_nSlice;
            uint64_t nEnd = nStart + m_nSlice;
            if (nEnd > m_nRead) {
                if (m_nRead < m_nSize || nStart >= m_nRead)
                    return;
                nEnd = m_nRead;
            }
            m_zero.push_back(nStart + m_pEncoding->FindZero(At(nStart), static_cast<size_t>(nEnd - nStart), nStart));
        }
    }

    CFile& m_file;
    std::unique_ptr<char[]> m_buffer;
    size_t m_nCapacity = 0;
    uint64_t m_nSize;
    uint64_t m_nBase = 0;   // file position of the buffer's first byte
    uint64_t m_nRead = 0;   // the file is read up to here
    uint64_t m_nKeep = 0;   // bytes before this may go
    const CTextEncoding* m_pEncoding = nullptr;
    uint64_t m_nSlice = 1;
    uint64_t m_nFirstSlice = 0;
    std::deque<uint64_t> m_zero;  // Zero() of the slices from m_nFirstSlice on that have been scanned
};

// What the search may see of the file's bytes: in every slice counted from the file's start, the bytes
// from the slice's first zero to its end are not searched.
class FileText {
public:
    explicit FileText(FileWindow& bytes) : m_bytes(bytes) {}

    // The end of the searchable run that holds live position pos when it ends before nAtLeast; otherwise
    // a position at or past nAtLeast (or the end of the file) up to which the run goes on.
    uint64_t LiveTo(uint64_t pos, uint64_t nAtLeast)
    {
        const uint64_t nSlice = m_bytes.Slice();
        uint64_t k = pos / nSlice;
        while (m_bytes.Zero(k) == (k + 1) * nSlice && (k + 1) * nSlice < nAtLeast && (k + 1) * nSlice < m_bytes.Size())
            ++k;
        const uint64_t nZero = m_bytes.Zero(k);
        return nZero < m_bytes.Size() ? nZero : m_bytes.Size();
    }

    // Start of the searchable run that holds live position pos, looking back no further than nFloor.
    uint64_t LiveStart(uint64_t pos, uint64_t nFloor)
    {
        const uint64_t nSlice = m_bytes.Slice();
        uint64_t k = pos / nSlice;
        while (k > 0 && k * nSlice > nFloor && m_bytes.Zero(k - 1) == k * nSlice)
            --k;
        const uint64_t nStart = k * nSlice;
        return nStart > nFloor ? nStart : nFloor;
    }

private:
    FileWindow& m_bytes;
};

// The file's encoding, from its mark or, without one, from all of its bytes; decided before anything is
// asked. The bytes the search reads first are read here for it.
std::unique_ptr<CTextEncoding> ChooseEncoding(FileWindow& bytes)
{
    bytes.ReadTo(READ_AHEAD);
    const uint64_t nHeld = bytes.Size() < READ_AHEAD ? bytes.Size() : READ_AHEAD;
    size_t nMark = 0;
    CTextEncoding::Kind kind = CTextEncoding::FromMark(bytes.At(0), static_cast<size_t>(nHeld), nMark);
    if (kind == CTextEncoding::ANSI && bytes.IsUtf8())
        kind = CTextEncoding::UTF8;
    return CTextEncoding::Make(kind, nMark);
}

CStringW Wide(const std::wstring& s)
{
    return CStringW(s.data(), static_cast<int>(s.size()));
}

// True when the system's name for the open file is the path the user gave: no link on the way. The
// name comes without the drive.
bool NamesTheFile(LPCWSTR lpszPath, const CStringW& strName)
{
    if (wcsncmp(lpszPath, L"\\\\?\\", 4) == 0)
        lpszPath += 4;
    if (strName.IsEmpty() || !lpszPath[0] || lpszPath[1] != L':')
        return false;
    return CompareStringOrdinal(lpszPath + 2, -1, strName, strName.GetLength(), TRUE) == CSTR_EQUAL;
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

int CReplaceEngine::Ask(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext)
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
    return DoFile(lpszPath, lpszFind, lpszReplace, nFound, nReplaced, strRemark, false, nullptr);
}

bool CReplaceEngine::SearchFile(LPCWSTR lpszPath, LPCSTR lpszFind, int& nFound, CString& strRemark,
                                COccurrenceStore* pOccurrences)
{
    int nReplaced = 0;
    return DoFile(lpszPath, lpszFind, "", nFound, nReplaced, strRemark, true, pOccurrences);
}

bool CReplaceEngine::DoFile(LPCWSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound, int& nReplaced,
                            CString& strRemark, bool bSearchOnly, COccurrenceStore* pOccurrences)
{
    if (m_nDecision == DECISION_CANCEL_ALL && !bSearchOnly)
        return false;
    nFound = 0;
    nReplaced = 0;
    strRemark.Empty();
    if (!lpszPath || !lpszFind || !lpszReplace || !*lpszFind) {
        strRemark = REMARK_BAD_ARGUMENTS;
        return false;
    }

    // One open that will also do for writing; a file that its access list keeps from being written
    // is read all the same, and counted.
    CFile file;
    bool bWritable = true;
    if (bSearchOnly) {
        // Read only, beside whatever else has the file open: a read-only file, or one another program
        // holds, is searched all the same.
        if (!file.Open(lpszPath, CFile::modeRead | CFile::shareDenyNone | CFile::shareDelete)) {
            strRemark = REMARK_CANNOT_OPEN;
            return false;
        }
        bWritable = false;
    } else if (!file.Open(lpszPath, CFile::modeReadWrite)) {
        if (!file.Open(lpszPath, CFile::modeRead)) {
            strRemark = REMARK_CANNOT_OPEN;
            return false;
        }
        bWritable = false;
    }

    // The file stays as it was and its counts are not to be shown.
    auto OutOfMemory = [&] {
        nFound = nReplaced = 0;
        strRemark = REMARK_NO_MEMORY;
        return false;
    };

    try {
        // What the file is, from the open handle: asking by path costs another lookup of the file.
        CFile::Status status;
        const bool bStatus = file.GetStatus(status) != FALSE;
        if (!bStatus)
            status.dwAttributes = FILE_ATTRIBUTE_READONLY;
        // Where a link leads on, the file it leads to is rewritten in its own folder.
        CStringW strTarget(lpszPath);
        if (!NamesTheFile(lpszPath, status.strName)) {
            const CStringW strFinal = file.GetFinalPath();
            if (!strFinal.IsEmpty())
                strTarget = strFinal;
        }
        FileWindow bytes(file, bStatus ? status.nSize : file.GetLength());
        // Room for the find text in any encoding: a typed byte is at most two bytes of the file.
        if (!bytes.Allocate(2 * strlen(lpszFind)))
            return OutOfMemory();
        const std::unique_ptr<CTextEncoding> encoding = ChooseEncoding(bytes);
        CTextEncoding& enc = *encoding;
        std::string strFind, strReplace;
        if (!enc.FromTyped(lpszFind, strFind) || !enc.FromTyped(lpszReplace, strReplace)) {
            strRemark = REMARK_BAD_ARGUMENTS;
            return false;
        }
        bytes.SetEncoding(encoding.get());
        const size_t nFind = strFind.size();
        const uint64_t nMark = enc.MarkLength();
        FileText text(bytes);
        CTextSearch search(strFind.data(), nFind);
        NewContent out(lpszPath, strTarget, status, bWritable);
        bool bReplaced = false;
        uint64_t nCopied = 0;   // bytes before this are decided: in the new content, or, before the first
                                // replacement, unchanged
        uint64_t nWindowStart = UINT64_MAX;

        // The first occurrence in [nFrom, nTo), or nTo.
        uint64_t nSearchBase = 0;
        auto Find = [&](uint64_t nFrom, uint64_t nTo) {
            if (nTo < nFrom + nFind)
                return nTo;
            const uint64_t nBase = bytes.Base();
            // The bytes held were moved: the same pointer holds another text.
            if (nBase != nSearchBase) {
                search.Forget();
                nSearchBase = nBase;
            }
            return nBase + search.Find(bytes.At(nBase), static_cast<size_t>(nFrom - nBase),
                                       static_cast<size_t>(nTo - nBase));
        };
        auto Back = [&](uint64_t nPos) { return static_cast<size_t>(nPos - bytes.Base()); };

        // Lines are counted only where occurrences are listed, up to each one and up to what is let go.
        CLineCounter lines(enc.GetKind());
        auto CountLinesTo = [&](uint64_t nPos) {
            if (pOccurrences && nPos > lines.Position())
                lines.Count(bytes.At(lines.Position()), static_cast<size_t>(nPos - lines.Position()));
        };
        const uint64_t nHistory = pOccurrences ? LINE_HISTORY : HISTORY;
        // The occurrence at [q, nEnd) with the text of its line around it.
        auto List = [&](uint64_t q, uint64_t nEnd) {
            CountLinesTo(q);
            const uint64_t nLineStart = lines.LineStart() > nMark ? lines.LineStart() : nMark;
            const uint64_t nFloor = q >= nLineStart + LINE_HISTORY ? q - LINE_HISTORY : nLineStart;
            uint64_t nBefore = text.LiveStart(q, nFloor);
            nBefore += enc.TrimBefore(bytes.At(nBefore), static_cast<size_t>(q - nBefore), Back(nBefore), nBefore);
            std::wstring strBefore, strFound, strAfter;
            enc.AppendShown(bytes.At(nBefore), static_cast<size_t>(q - nBefore), strBefore);
            enc.AppendShown(bytes.At(q), static_cast<size_t>(nEnd - q), strFound);
            // Reading on for the after-text may move the bytes held.
            const uint64_t nRunEnd = text.LiveTo(q, nEnd + LINE_AFTER);
            const uint64_t nAfterEnd = nEnd + LINE_AFTER < nRunEnd ? nEnd + LINE_AFTER : nRunEnd;
            const size_t nLineRest = lines.FindLineEnd(bytes.At(nEnd), static_cast<size_t>(nAfterEnd - nEnd));
            enc.AppendShown(bytes.At(nEnd), enc.TrimAfter(bytes.At(nEnd), nLineRest, nEnd), strAfter);
            pOccurrences->Add(lines.Line(), strBefore, strFound, strAfter);
        };

        // The mark is never searched and never shown: the search begins behind it.
        uint64_t pos = nMark;
        while (pos < bytes.Size()) {
            if (pos / WINDOW * WINDOW != nWindowStart) {
                // On to the next window: what lies well behind the search is decided, and goes; the window
                // after this one is read ahead.
                nWindowStart = pos / WINDOW * WINDOW;
                const uint64_t nKeep = pos > nHistory ? pos - nHistory : 0;
                CountLinesTo(nKeep);
                if (bReplaced && nKeep > nCopied) {
                    bytes.CopyTo(out, nCopied, nKeep);
                    nCopied = nKeep;
                }
                enc.Keep(bytes.At(nKeep), Back(nKeep), nKeep);
                bytes.Release(nKeep);
                bytes.ReadTo(nWindowStart + READ_AHEAD);
            }
            // The window's bounds are fixed whatever pos is inside it, so the search can go on from where
            // it was; an occurrence may still reach past the window's end.
            const uint64_t nWindowEnd = nWindowStart + WINDOW;
            const uint64_t nReach = nWindowEnd + nFind - 1;
            const uint64_t nLive = text.LiveTo(pos, nReach);
            const uint64_t nSearchEnd = nLive < nReach ? nLive : nReach;
            uint64_t q = Find(pos, nSearchEnd);
            // A match that does not begin a character is passed over here, where it costs least: in a
            // file of one double-byte character repeated, every other byte can begin one.
            while (q != nSearchEnd && !enc.IsStart(bytes.At(q), Back(q), q))
                q = Find(q + 1, nSearchEnd);
            if (q == nSearchEnd) {
                pos = nLive < nReach ? (nLive / bytes.Slice() + 1) * bytes.Slice() : nWindowEnd;
                continue;
            }

            nFound = Increment(nFound);
            const uint64_t nEnd = q + nFind;
            if (bSearchOnly) {
                if (pOccurrences)
                    List(q, nEnd);
                pos = nEnd;
                continue;
            }
            if (m_nDecision != DECISION_REPLACE_ALL) {
                const uint64_t nBackFloor = q >= nMark + CONTEXT_LENGTH ? q - CONTEXT_LENGTH : nMark;
                uint64_t nBefore = text.LiveStart(q, nBackFloor);
                nBefore += enc.TrimBefore(bytes.At(nBefore), static_cast<size_t>(q - nBefore), Back(nBefore), nBefore);
                std::wstring strBefore, strFound, strReplacement, strAfter;
                enc.AppendShown(bytes.At(nBefore), static_cast<size_t>(q - nBefore), strBefore);
                enc.AppendShown(strFind.data(), nFind, strFound);
                enc.AppendShown(strReplace.data(), strReplace.size(), strReplacement);

                // Reading on for the after-text may move the bytes held.
                const uint64_t nRunEnd = text.LiveTo(q, nEnd + CONTEXT_LENGTH);
                const uint64_t nAfterEnd = nEnd + CONTEXT_LENGTH < nRunEnd ? nEnd + CONTEXT_LENGTH : nRunEnd;
                const size_t nAfter = enc.TrimAfter(bytes.At(nEnd), static_cast<size_t>(nAfterEnd - nEnd), nEnd);
                enc.AppendShown(bytes.At(nEnd), nAfter, strAfter);

                m_nDecision = Ask(lpszPath, Wide(strBefore + strFound + strAfter),
                                  Wide(strBefore + strReplacement + strAfter));
            }

            if (m_nDecision == DECISION_REPLACE || m_nDecision == DECISION_REPLACE_ALL) {
                // The new file comes into being at the first replacement, and the bytes before it with it.
                if (!bReplaced && !out.Begin(bytes.Size() + bytes.Size() / 8 + strReplace.size()))
                    return OutOfMemory();
                bytes.CopyTo(out, nCopied, q);
                out.Append(strReplace.data(), strReplace.size());
                nCopied = nEnd;
                bReplaced = true;
                nReplaced = Increment(nReplaced);
            }
            if (m_nDecision == DECISION_CANCEL_ALL)
                break;
            pos = nEnd;
        }

        if (!bReplaced) {
            file.Close();
            strRemark = bSearchOnly ? REMARK_SEARCHED : REMARK_NOTHING;
            return true;
        }
        // Whatever follows the last replacement, to the end of the file, goes in unchanged.
        bytes.CopyTo(out, nCopied, bytes.Size());
        strRemark = out.Commit(file) ? REMARK_DONE : REMARK_CANNOT_WRITE;
        return true;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}
