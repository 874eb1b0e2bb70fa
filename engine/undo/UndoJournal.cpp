#include "engine/undo/UndoJournal.h"
#include "engine/undo/ContentHash.h"
#include "engine/Rewrite.h"
#include "engine/StopException.h"
#include "FileException.h"
#include "FileSwap.h"
#include <shlobj.h>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// The names of the sub-folders of a folder.
std::vector<CStringW> SubFolders(const CStringW& strFolder)
{
    std::vector<CStringW> names;
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(strFolder + L"\\*", &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(data.cFileName, L".") != 0 &&
            wcscmp(data.cFileName, L"..") != 0)
            names.push_back(data.cFileName);
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
    return names;
}

// Size and hash of a file's whole content, read without keeping anyone else from it; false when it
// cannot be opened or read.
bool SizeAndHash(const CStringW& strPath, uint64_t& nSize, uint64_t& nHash)
{
    CFile file;
    if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone))
        return false;
    try {
        nHash = CContentHash::OfFile(file, nSize);
    } catch (CFileException&) {
        return false;
    }
    return true;
}

uint64_t SizeOf(const CStringW& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(strPath, GetFileExInfoStandard, &data))
        return UINT64_MAX;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Copies the rest of from, about nSize bytes, into to; a small file gets a buffer of its size.
uint64_t CopyContent(CFile& from, CFile& to, uint64_t nSize)
{
    const UINT nBlock = static_cast<UINT>(std::min<uint64_t>(nSize + 1, 0x100000));
    std::unique_ptr<char[]> buffer(new char[nBlock]);
    uint64_t nCopied = 0;
    while (const UINT nRead = from.Read(buffer.get(), nBlock)) {
        to.Write(buffer.get(), nRead);
        nCopied += nRead;
    }
    return nCopied;
}
}

LPCSTR CUndoJournal::RemarkOf(Outcome outcome)
{
    switch (outcome) {
    case UNDONE: return "已撤销";
    case REPAIRED: return "已撤销，原文件已放回（替换曾中断）";
    case CHANGED: return "文件已改变，未撤销";
    case MISSING: return "找不到文件，未撤销";
    case CANNOT_OPEN: return "不能打开文件";
    case STOPPED: return "已停止，文件未动";
    default: return "不能写入文件";
    }
}

CUndoJournal::CUndoJournal(LPCWSTR lpszFolder)
    : m_strFolder(lpszFolder ? CStringW(lpszFolder) : DefaultFolder()), m_sweeper(m_strFolder), m_newFiles(m_strFolder)
{
}

CUndoJournal::~CUndoJournal()
{
    CloseRun();
}

CStringW CUndoJournal::DefaultFolder()
{
    WCHAR szPath[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"MQ_UNDO_DIR", szPath, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return szPath;
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szPath)))
        return CStringW();
    return CStringW(szPath) + L"\\Marrowquill\\undo";
}

BOOL CUndoJournal::OpenRun()
{
    // The sweep of the journals before waits: it would take the run's turns at the disk.
    m_sweeper.Pause();
    if (!m_run.Create(m_strFolder))
        return FALSE;
    m_strRun = m_run.Path();
    return TRUE;
}

BOOL CUndoJournal::Keep(LPCWSTR lpszTarget, CFile& file, const CFile::Status& status, uint64_t nNewSize,
                        uint64_t nNewHash)
{
    // A run that starts writing ends any reading back.
    if (m_strRun.IsEmpty() || !m_run.IsOpen() || m_nLive > 0) {
        CloseRun();
        if (!OpenRun())
            return FALSE;
    }
    const DWORD nIndex = m_nKept + 1;
    if (!m_run.Prepare(nIndex))
        return FALSE;
    const CStringW strOld = CJournalRun::OldName(m_strRun, nIndex);
    bool bLinked = false;
    uint64_t nOldSize = status.nSize;
    try {
        bLinked = status.nLinks <= 1 && m_run.Link(file, lpszTarget, nIndex);
        if (!bLinked) {
            CFile copy;
            if (!copy.Open(strOld, CFile::modeCreate | CFile::modeWrite))
                return FALSE;
            try {
                file.Seek(0, CFile::begin);
                nOldSize = CopyContent(file, copy, status.nSize);
                copy.Close();
            } catch (CFileException&) {
                copy.Abort();
                DeleteFileW(strOld);
                throw;
            }
        }
        try {
            m_run.WriteKeep(nIndex, lpszTarget, nNewSize, nNewHash, nOldSize, bLinked);
        } catch (CFileException&) {
            DeleteFileW(strOld);
            throw;
        }
    } catch (CFileException& e) {
        SetLastError(e.m_dwOsError ? e.m_dwOsError : ERROR_WRITE_FAULT);
        return FALSE;
    }
    m_nKept = nIndex;
    m_strPending = strOld;
    return TRUE;
}

void CUndoJournal::Done()
{
    if (m_strPending.IsEmpty())
        return;
    m_strPending.Empty();
    m_run.MarkDone(m_nKept);
    if (m_bAnyDone)
        return;
    m_bAnyDone = true;
    // Only the last run's journal is kept, and a run that rewrote nothing leaves the one before alone.
    const int nSlash = m_strRun.ReverseFind(L'\\');
    const CStringW strOwn = m_strRun.Mid(nSlash + 1);
    for (const CStringW& strName : SubFolders(m_strFolder))
        if (strName != strOwn)
            CJournalSweeper::Discard(m_strFolder + L"\\" + strName, CJournalRun::RECORD_FILE);
}

BOOL CUndoJournal::Breaking()
{
    if (m_strPending.IsEmpty() || !m_run.IsOpen())
        return TRUE;
    try {
        m_run.WriteBroken(m_nKept);
    } catch (CFileException& e) {
        SetLastError(e.m_dwOsError ? e.m_dwOsError : ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

void CUndoJournal::Drop()
{
    if (m_strPending.IsEmpty())
        return;
    DeleteFileW(m_strPending);
    m_strPending.Empty();
}

void CUndoJournal::EndRun()
{
    // What the run kept goes to the disk right after the run, not in its time; a run that kept nothing in
    // the end has no records left.
    CStringW strRecords;
    if (m_run.IsOpen() && m_nKept)
        strRecords = m_strRun + L"\\" + CJournalRun::RECORD_FILE;
    CloseRun();
    m_newFiles.Close();
    if (!strRecords.IsEmpty() && GetFileAttributesW(strRecords) == INVALID_FILE_ATTRIBUTES)
        strRecords.Empty();
    m_sweeper.Resume(strRecords);
}

void CUndoJournal::CloseRun()
{
    m_run.Close();
    // A run whose every file was dropped leaves nothing behind.
    if (!m_strRun.IsEmpty() && m_nLive == 0 && !m_bAnyDone && m_strPending.IsEmpty()) {
        bool bEmpty = true;
        for (DWORD n = 1; n <= m_nKept && bEmpty; ++n)
            bEmpty = GetFileAttributesW(CJournalRun::OldName(m_strRun, n)) == INVALID_FILE_ATTRIBUTES;
        if (bEmpty)
            CJournalRun::Remove(m_strRun);
    }
    m_strRun.Empty();
    m_strPending.Empty();
    m_nKept = 0;
    m_bAnyDone = false;
    m_nLive = 0;
}

std::vector<CUndoJournal::Entry> CUndoJournal::Load()
{
    CloseRun();
    struct Run {
        CStringW strName;
        uint64_t nStamp;
    };
    std::vector<Run> runs;
    for (const CStringW& strName : SubFolders(m_strFolder)) {
        if (CJournalSweeper::IsDiscarded(strName))
            continue;
        std::vector<CJournalRun::Kept> kept;
        DWORD nLast = 0;
        uint64_t nStamp = 0;
        if (CJournalRun::Read(m_strFolder + L"\\" + strName, kept, nLast, nStamp))
            runs.push_back({strName, nStamp});
        else if (GetLastError() == ERROR_SHARING_VIOLATION)
            return std::vector<Entry>();  // a run going on, which will be the last one
    }
    // The run that ended last first; names, as the runs began, where the stamps tell nothing.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.nStamp != b.nStamp ? a.nStamp > b.nStamp : wcscmp(a.strName, b.strName) > 0;
    });
    for (const Run& run : runs) {
        const CStringW strRun = m_strFolder + L"\\" + run.strName;
        // Held before it is read again: what is read then stays so till the undo is over. The sweep's flush
        // of a run just ended has it open for a moment too, and is waited for; another process's undo holds
        // it for longer.
        bool bHeld = false;
        for (int nTry = 0; nTry < 50; ++nTry) {
            if ((bHeld = m_run.Reopen(strRun) != FALSE) || GetLastError() != ERROR_SHARING_VIOLATION)
                break;
            Sleep(20);
        }
        if (!bHeld) {
            if (GetLastError() == ERROR_SHARING_VIOLATION)
                return std::vector<Entry>();
            continue;
        }
        std::vector<CJournalRun::Kept> kept;
        DWORD nLast = 0;
        uint64_t nStamp = 0;
        if (!CJournalRun::Read(strRun, kept, nLast, nStamp)) {
            m_run.Close();
            continue;
        }
        // Only old content held whole may go back; a swap not marked done counts where it happened, or
        // where the run broke the file.
        std::vector<Entry> live;
        for (const CJournalRun::Kept& k : kept) {
            Entry entry;
            entry.strPath = k.strPath;
            entry.strOld = CJournalRun::OldName(strRun, k.nIndex);
            entry.nOldSize = k.nOldSize;
            entry.nNewSize = k.nNewSize;
            entry.nNewHash = k.nNewHash;
            entry.nIndex = k.nIndex;
            entry.bBroken = k.bBroken && !k.bDone;
            if (SizeOf(entry.strOld) != entry.nOldSize)
                continue;
            if (!k.bDone && !entry.bBroken) {
                uint64_t nSize = 0, nHash = 0;
                if (!SizeAndHash(entry.strPath, nSize, nHash) || nSize != entry.nNewSize || nHash != entry.nNewHash)
                    continue;
            }
            live.push_back(entry);
        }
        if (live.empty()) {
            m_run.Close();
            continue;
        }
        m_strRun = strRun;
        m_nKept = nLast;
        m_nLive = live.size();
        return live;
    }
    return std::vector<Entry>();
}

bool CUndoJournal::CanUndo()
{
    const bool bAny = !Load().empty();
    Release();
    return bAny;
}

void CUndoJournal::Release()
{
    CloseRun();
}

void CUndoJournal::Settle(const Entry& entry)
{
    if (m_strRun.IsEmpty())
        return;
    try {
        if (!m_run.IsOpen() && !m_run.Reopen(m_strRun))
            return;
        m_run.WriteSettled(entry.nIndex);
    } catch (CFileException&) {
        return;
    }
    DeleteFileW(entry.strOld);
    if (m_nLive > 0 && --m_nLive == 0) {
        m_run.Close();
        CJournalRun::Remove(m_strRun);
        m_strRun.Empty();
        m_newFiles.Close();
    }
}

bool CUndoJournal::HoldsNew(CFile& file, const Entry& entry, const std::atomic<bool>* pStop)
{
    // The size first: a file of another size needs no reading to tell that it changed.
    uint64_t nSize = 0;
    file.Seek(0, CFile::begin);
    return file.GetLength() == entry.nNewSize && CContentHash::OfFile(file, nSize, pStop) == entry.nNewHash &&
           nSize == entry.nNewSize;
}

// A file an undo put back, whose record the process did not live to write, already holds the old content.
bool CUndoJournal::HoldsOld(CFile& file, const Entry& entry)
{
    if (file.GetLength() != entry.nOldSize)
        return false;
    CFile old;
    if (!old.Open(entry.strOld, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    uint64_t nSize = 0, nOldSize = 0;
    file.Seek(0, CFile::begin);
    return CContentHash::OfFile(file, nSize) == CContentHash::OfFile(old, nOldSize) && nSize == nOldSize;
}

CUndoJournal::State CUndoJournal::StateOf(const Entry& entry)
{
    CFile file;
    if (!file.Open(entry.strPath, CFile::modeRead | CFile::shareDenyNone)) {
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return entry.bBroken ? WILL_RESTORE : NOT_THERE;
        // The undo will try it, and say what keeps it if anything still does.
        return WILL_RESTORE;
    }
    if (entry.bBroken || HoldsNew(file, entry))
        return WILL_RESTORE;
    return HoldsOld(file, entry) ? HOLDS_OLD : EDITED;
}

// A file the run lost in its swap comes back under its name, whole or not at all: written beside it under
// a name of its own, which goes with its handle till it is let off just before the rename.
CUndoJournal::Outcome CUndoJournal::PutBackMissing(const Entry& entry)
{
    CStringW strFolder(entry.strPath);
    const int nSlash = strFolder.ReverseFind(L'\\');
    if (nSlash < 0 || GetFileAttributesW(strFolder.Left(nSlash)) == INVALID_FILE_ATTRIBUTES)
        return MISSING;
    const CStringW strNew = entry.strPath + L".mqundo";
    CFile old, out;
    if (!old.Open(entry.strOld, CFile::modeRead | CFile::shareDenyWrite))
        return CANNOT_OPEN;
    if (!out.Open(strNew, CFile::modeCreateNew | CFile::modeWrite | CFile::modeSwapIn))
        return CANNOT_WRITE;
    try {
        CopyContent(old, out, entry.nOldSize);
        old.Close();
        CFileSwap::GoesWithHandle(out, false);
        out.Close();
    } catch (CFileException&) {
        out.Abort();
        DeleteFileW(strNew);
        throw;
    }
    if (!MoveFileExW(strNew, entry.strPath, MOVEFILE_WRITE_THROUGH)) {
        const DWORD dwError = GetLastError();
        DeleteFileW(strNew);
        SetLastError(dwError);
        return CANNOT_WRITE;
    }
    Settle(entry);
    return REPAIRED;
}

CUndoJournal::Outcome CUndoJournal::Undo(const Entry& entry, const std::atomic<bool>* pStop)
{
    // Stopped before the old content was back whole: the rewrite's new file is gone, the entry not settled.
    try {
        return PutBack(entry, pStop);
    } catch (const CStopException&) {
        return STOPPED;
    }
}

CUndoJournal::Outcome CUndoJournal::PutBack(const Entry& entry, const std::atomic<bool>* pStop)
{
    m_sweeper.Pause();
    CFile file;
    if (!file.Open(entry.strPath, CFile::modeReadWrite)) {
        const DWORD dwError = GetLastError();
        // A file not there now may be back later, a folder renamed back or a drive put in again: its old
        // content stays.
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return entry.bBroken ? PutBackMissing(entry) : MISSING;
        SetLastError(dwError);
        return CANNOT_OPEN;
    }
    CFile::Status status;
    if (!file.GetStatus(status))
        return CANNOT_OPEN;
    if (!entry.bBroken && !HoldsNew(file, entry, pStop)) {
        const bool bOld = HoldsOld(file, entry);
        file.Close();
        Settle(entry);
        return bOld ? UNDONE : CHANGED;
    }
    file.Seek(0, CFile::begin);
    CFile old;
    if (!old.Open(entry.strOld, CFile::modeRead | CFile::shareDenyWrite))
        return CANNOT_OPEN;
    CRewrite rewrite(entry.strPath, file, status, true, nullptr, &m_newFiles);
    rewrite.SetStop(pStop);
    if (!rewrite.Begin(entry.nOldSize))
        return CANNOT_WRITE;
    rewrite.AppendFromFile(old, entry.nOldSize);
    if (!rewrite.Commit())
        return CANNOT_WRITE;
    old.Close();
    Settle(entry);
    return entry.bBroken ? REPAIRED : UNDONE;
}
