#include "engine/Rewrite.h"
#include "engine/undo/ContentHash.h"
#include "engine/undo/JournalException.h"
#include "engine/undo/NewFileLedger.h"
#include "engine/ReplaceEngine.h"
#include "engine/StopException.h"
#include "engine/undo/UndoJournal.h"
#include "FileException.h"
#include "FileSwap.h"
#include <cstdio>
#include <cstring>

namespace {
// Told where the journal holds the old content of a file the run broke.
const wchar_t UNDO_HINT[] = L"撤销上次替换可放回原文件。";
// A stretch of zero bytes at least this long is passed over in the new file instead of written.
const size_t HOLE_SIZE = 0x10000;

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
}

CRewrite::CRewrite(LPCWSTR lpszPath, CFile& file, const CFile::Status& status, bool bWritable,
                   CUndoJournal* pJournal, CNewFileLedger* pNewFiles)
    : m_lpszPath(lpszPath), m_file(file), m_status(status), m_bWritable(bWritable), m_pJournal(pJournal),
      m_pNewFiles(pNewFiles ? pNewFiles : pJournal ? &pJournal->NewFiles() : nullptr)
{
}

CRewrite::~CRewrite()
{
    delete m_pHash;
    if (m_hMem) {
        GlobalUnlock(m_hMem);
        GlobalFree(m_hMem);
    }
    if (m_out.IsOpen()) {
        m_out.Abort();
        DeleteFileW(m_strTemp);
    }
}

bool CRewrite::Begin(uint64_t nHint)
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
    if (m_pJournal)
        m_pHash = new CContentHash;
    m_bCannotWrite = !CreateNewFile();
    return true;
}

void CRewrite::Append(const char* p, size_t n)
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

uint64_t CRewrite::AppendFromFile(CFile& from, uint64_t n)
{
    if (m_bCannotWrite)
        return n;
    uint64_t nDone = 0;
    while (nDone < n) {
        CStopException::Check(m_pStop);
        if (m_nLength == m_nCapacity) {
            WriteOut(m_pData, m_nLength);
            m_nLength = 0;
        }
        const uint64_t nRoom = m_nCapacity - m_nLength;
        const UINT nWant = static_cast<UINT>(n - nDone < nRoom ? n - nDone : nRoom);
        const UINT nRead = from.Read(m_pData + m_nLength, nWant);
        if (nRead == 0)
            break;
        m_nLength += nRead;
        nDone += nRead;
    }
    return nDone;
}

bool CRewrite::Commit()
{
    if (m_bCannotWrite)
        return false;
    WriteOut(m_pData, m_nLength);
    m_nLength = 0;
    try {
        if (m_bEndsInHole)
            m_out.SetLength(m_out.Seek(0, CFile::current));
        if (m_status.nLinks > 1) {
            CFileSwap::GoesWithHandle(m_out, false);
            m_out.Close();
        }
    } catch (CFileException& e) {
        Discard(e);
        throw;
    }
    // The way back is kept before the old content can leave; without it the file is not rewritten.
    if (m_pJournal && !m_pJournal->Keep(m_strTarget, m_file, m_status, m_nNewSize, m_pHash->Value())) {
        const DWORD dwError = GetLastError();
        m_out.Abort();
        DeleteFileW(m_strTemp);
        throw CJournalException(dwError, m_pJournal->Folder(), m_lpszPath);
    }
    // Written in place, the file is neither old nor new till the copy is over: the journal is told first.
    if (m_pJournal && m_status.nLinks > 1 && !m_pJournal->Breaking()) {
        const DWORD dwError = GetLastError();
        DeleteFileW(m_strTemp);
        m_pJournal->Drop();
        throw CJournalException(dwError, m_pJournal->Folder(), m_lpszPath);
    }
    // Here, and nowhere else, the file's old content leaves: with a journal, into it.
    const bool bDone = m_status.nLinks > 1 ? CopyInPlace() : SwapIn();
    if (m_pJournal) {
        if (bDone)
            m_pJournal->Done();
        else
            m_pJournal->Drop();
    }
    return bDone;
}

// A file the run left part-written or lost: where the journal holds its old content, the user is told
// that the undo puts it back.
void CRewrite::Broken(CFileException& e)
{
    if (m_pJournal && m_pJournal->Breaking())
        e.m_strOutcome += UNDO_HINT;
}

// The new file takes the file's place through CFileSwap. Where the file is left as it was, the new file
// goes; where the old file is gone and the new one could not take its name, the new one is kept and named.
bool CRewrite::SwapIn()
{
    // What the file is goes to the new file while both are open, before the swap, so there is no
    // moment in which the file is without it; the file is closed for the swap, an open one cannot be
    // replaced.
    CFileSwap::TakeOn(m_out, m_file, m_status);
    m_file.Close();
    const DWORD dwAttributes = m_status.dwAttributes;
    CFileSwap::Result result = CFileSwap::Into(m_out, m_strTarget);
    if (result == CFileSwap::Result::UNCHANGED && GetLastError() == ERROR_ACCESS_DENIED &&
        (dwAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
        // A system that will not replace a hidden or system file while it is one: the attributes go
        // for the swap, and come back after it whichever way it went.
        if (SetFileAttributesW(m_strTarget, FILE_ATTRIBUTE_NORMAL)) {
            result = CFileSwap::Into(m_out, m_strTarget);
            const DWORD dwError = GetLastError();
            SetAttributesChecked(dwAttributes);
            SetLastError(dwError);
        }
    }
    switch (result) {
    case CFileSwap::Result::SWAPPED:
        return true;
    case CFileSwap::Result::UNCHANGED:
        m_out.Abort();
        DeleteFileW(m_strTemp);
        return false;
    case CFileSwap::Result::OLD_GONE:
        break;
    }
    const DWORD dwError = GetLastError();
    if (m_pNewFiles)
        m_pNewFiles->Keep();
    CFileException e(dwError, m_lpszPath);
    e.m_strOutcome = CStringW(L"原文件已不在，完整的新内容在 ") + m_strTemp + L" 中。";
    Broken(e);
    throw e;
}

// A file with more than one name keeps all of them only if its content is replaced in place. That
// starts once the whole new content is in the new file, and the new file goes once it is done; a
// failure on the way leaves the file part-written, and the new file with the whole new content. Every
// error names the user's file and says what became of it.
bool CRewrite::CopyInPlace()
{
    CFile in;
    if (!in.Open(m_strTemp, CFile::modeRead)) {
        DeleteFileW(m_strTemp);
        return false;
    }
    // From the first write on, the new file may be all there is of the new content.
    if (m_pNewFiles)
        m_pNewFiles->Keep();
    bool bChanged = false;
    try {
        m_file.Seek(0, CFile::begin);
        uint64_t nLength = 0;
        while (const UINT nRead = in.Read(m_pData, static_cast<UINT>(m_nCapacity))) {
            // Before the write: one that fails may still have changed some of the file.
            bChanged = true;
            m_file.Write(m_pData, nRead);
            nLength += nRead;
        }
        bChanged = true;
        m_file.SetLength(nLength);
        m_file.Close();
    } catch (CFileException& e) {
        in.Abort();
        e.m_strFileName = m_lpszPath;
        if (bChanged) {
            e.m_strOutcome = CStringW(L"文件只写入了一部分，完整的新内容在 ") + m_strTemp + L" 中。";
            // Marked broken in the journal before the copy began.
            if (m_pJournal)
                e.m_strOutcome += UNDO_HINT;
        } else {
            DeleteFileW(m_strTemp);
            e.m_strOutcome = L"文件没有改动。";
            if (m_pJournal)
                m_pJournal->Drop();
        }
        throw;
    }
    in.Abort();
    if (!DeleteFileW(m_strTemp)) {
        if (m_pJournal)
            m_pJournal->Done();
        CFileException e(GetLastError(), m_lpszPath);
        e.m_strOutcome = CStringW(L"文件已改写，但旁边的新文件 ") + m_strTemp + L" 不能删除。";
        throw e;
    }
    return true;
}

void CRewrite::SetAttributesChecked(DWORD dwAttributes)
{
    for (int nTry = 0; nTry < 5 && !SetFileAttributesW(m_strTarget, dwAttributes); ++nTry)
        Sleep(10 * (nTry + 1));
}

// A larger block, up to the write size, while the content is small enough to go out in one write.
bool CRewrite::Grow(size_t nNeed)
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
bool CRewrite::CreateNewFile()
{
    // Honoured here, as Windows would; Wine running as root would otherwise write a read-only file.
    if (!m_bWritable || (m_status.dwAttributes & FILE_ATTRIBUTE_READONLY))
        return false;
    // Where a link leads on, the file it leads to is rewritten in its own folder. Only the open file can
    // tell: a link's path may differ from its file's in the drive alone, or in case alone.
    m_strTarget = m_file.GetFinalPath();
    if (m_strTarget.IsEmpty())
        m_strTarget = m_lpszPath;
    CStringW strFolder(m_strTarget);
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
        // Before the file exists: a process ended at any moment from here on leaves it noted.
        if (m_pNewFiles)
            m_pNewFiles->Note(m_strTemp, m_strTarget);
        if (m_out.Open(m_strTemp, CFile::modeCreateNew | CFile::modeWrite | CFile::modeSwapIn))
            return true;
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

void CRewrite::WriteOut(const char* p, size_t n)
{
    try {
        // Long runs of zero bytes, as a sparse file has, are passed over: the file system keeps the gap
        // without storing it where it can, and fills it with zero bytes where it cannot.
        if (m_pHash) {
            m_pHash->Update(p, n);
            m_nNewSize += n;
        }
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

void CRewrite::Discard(CFileException& e)
{
    m_out.Abort();
    DeleteFileW(m_strTemp);
    // The user knows the file, not the copy being written beside it.
    e.m_strFileName = m_lpszPath;
}
