/*
 * Keeps the old content of files a run rewrites and puts it back on request. While writing, Keep
 * stores the old content and a record of it, then Done confirms the swap or Drop discards what was
 * kept, and EndRun closes the run. Reading back, Load picks the newest run with something left to
 * undo, Undo restores one entry if its file still holds what the run wrote, and Settle crosses it
 * off. Both uses share m_strRun, m_journal and m_nLive: m_nLive above zero means a loaded run,
 * which the next Keep closes before it opens a new one.
 */
#include "engine/UndoJournal.h"
#include "engine/ContentHash.h"
#include "engine/Rewrite.h"
#include "FileException.h"
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {
// The journal of a run is one file of records, each written whole by one write and followed by the hash
// of its bytes: a run that ends at any moment leaves whole records and at most one torn one, which the
// hash shows for what it is. Records: K keeps a file (its old content is in a file named by the entry's
// index), D marks its swap done, S marks it settled by an undo.
const char MAGIC[4] = {'M', 'Q', 'U', '1'};
const char KIND_KEEP = 'K';
const char KIND_DONE = 'D';
const char KIND_SETTLED = 'S';
const WCHAR JOURNAL_NAME[] = L"journal";

// Goes to disk as raw memory, so the order and width of the fields are the file format. The
// padding is spelled out so that the hash covers no undefined bytes.
struct RecordHead {
    char magic[4];
    char chKind;
    char pad[3];
    DWORD nIndex;
    DWORD nPayload;
};
struct KeepHead {
    uint64_t nNewSize;
    uint64_t nNewHash;
    uint64_t nOldSize;
    DWORD nHow;   // HOW_LINK or HOW_COPY
    DWORD nChars; // the path's length, which follows
};
const DWORD HOW_LINK = 1;
const DWORD HOW_COPY = 2;
static_assert(sizeof(RecordHead) == 16 && sizeof(KeepHead) == 32, "the journal's layout");

uint64_t HashOf(const void* p, size_t n)
{
    CContentHash hash;
    hash.Update(p, n);
    return hash.Value();
}

// The index is padded to eight digits: entry 1 of a run lies in its folder as 00000001.
CStringW OldName(const CStringW& strRun, DWORD nIndex)
{
    WCHAR szName[16];
    swprintf(szName, 16, L"\\%08lu", static_cast<unsigned long>(nIndex));
    return strRun + szName;
}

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

// Removes a run's folder and its files. An old content file may be a second name of a user's file whose
// swap never came (a run that ended part way): only that name goes. The journal goes first: one still
// open is another program's run going on, and its folder stays.
void RemoveRun(const CStringW& strRun)
{
    const CStringW strJournal = strRun + L"\\" + JOURNAL_NAME;
    // A journal already gone is no obstacle: an earlier removal may have stopped half way, and
    // this one finishes it.
    if (!DeleteFileW(strJournal) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return;
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(strRun + L"\\*", &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(strRun + L"\\" + data.cFileName);
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    // This succeeds only on an empty folder, so a file that could not be deleted keeps the folder
    // too.
    RemoveDirectoryW(strRun);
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

// UINT64_MAX stands for a file that cannot be looked up. It matches no recorded size, so Load
// passes over an entry whose old content is gone.
uint64_t SizeOf(const CStringW& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(strPath, GetFileExInfoStandard, &data))
        return UINT64_MAX;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Copies the rest of from into to.
uint64_t CopyContent(CFile& from, CFile& to)
{
    const UINT BLOCK = 0x100000;
    std::unique_ptr<char[]> buffer(new char[BLOCK]);
    uint64_t nCopied = 0;
    while (const UINT nRead = from.Read(buffer.get(), BLOCK)) {
        to.Write(buffer.get(), nRead);
        nCopied += nRead;
    }
    // The count is of bytes really copied, which Keep records as the old size instead of the size
    // it was told.
    return nCopied;
}
}

// The default covers CANNOT_WRITE as well as any value not listed.
LPCSTR CUndoJournal::RemarkOf(Outcome outcome)
{
    switch (outcome) {
    case UNDONE: return "已撤销";
    case CHANGED: return "文件已改变，未撤销";
    case MISSING: return "找不到文件，未撤销";
    case CANNOT_OPEN: return "不能打开文件";
    default: return "不能写入文件";
    }
}

// A null folder asks for the default one. That may come back empty, in which case OpenRun refuses
// to start a run.
CUndoJournal::CUndoJournal(LPCWSTR lpszFolder) : m_strFolder(lpszFolder ? CStringW(lpszFolder) : DefaultFolder())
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
    // The call gives 0 for an unset variable and the size needed for one that does not fit, so
    // both fall through to the user's local application data.
    if (n > 0 && n < MAX_PATH)
        return szPath;
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szPath)))
        return CStringW();
    return CStringW(szPath) + L"\\Marrowquill\\undo";
}

BOOL CUndoJournal::OpenRun()
{
    if (m_strFolder.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const int nMade = SHCreateDirectoryExW(nullptr, m_strFolder, nullptr);
    if (nMade != ERROR_SUCCESS && nMade != ERROR_ALREADY_EXISTS && nMade != ERROR_FILE_EXISTS) {
        // This function returns its error instead of setting it, while callers of OpenRun look at
        // the last error.
        SetLastError(static_cast<DWORD>(nMade));
        return FALSE;
    }
    // Names that sort as the runs came: the time, then the process.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // Each try adds one to the low half of the time, so a name already taken leads to the next
    // one; any other failure ends the search at once.
    for (int nTry = 0; nTry < 100; ++nTry) {
        WCHAR szName[40];
        swprintf(szName, 40, L"\\%08lx%08lx-%08lx", static_cast<unsigned long>(ft.dwHighDateTime),
                 static_cast<unsigned long>(ft.dwLowDateTime + nTry), static_cast<unsigned long>(GetCurrentProcessId()));
        const CStringW strRun = m_strFolder + szName;
        if (!CreateDirectoryW(strRun, nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return FALSE;
        }
        if (!m_journal.Open(strRun + L"\\" + JOURNAL_NAME, CFile::modeCreateNew | CFile::modeWrite)) {
            // Saved first, since removing the folder may overwrite the last error.
            const DWORD dwError = GetLastError();
            RemoveDirectoryW(strRun);
            SetLastError(dwError);
            return FALSE;
        }
        m_strRun = strRun;
        return TRUE;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
}

// Head, payload and hash are joined in memory so that one write carries them all. For a path of 10
// characters a K record takes 16 + 32 + 20 + 8 = 76 bytes; D and S records have no payload and
// take 24. A failed write raises CFileException, which each caller handles in its own way.
void CUndoJournal::WriteRecord(char chKind, DWORD nIndex, const void* pPayload, size_t nPayload)
{
    RecordHead head = {};
    memcpy(head.magic, MAGIC, sizeof MAGIC);
    head.chKind = chKind;
    head.nIndex = nIndex;
    head.nPayload = static_cast<DWORD>(nPayload);
    std::string record(reinterpret_cast<const char*>(&head), sizeof head);
    record.append(static_cast<const char*>(pPayload), nPayload);
    const uint64_t nCheck = HashOf(record.data(), record.size());
    record.append(reinterpret_cast<const char*>(&nCheck), sizeof nCheck);
    m_journal.Write(record.data(), static_cast<UINT>(record.size()));
}

// Must come before the target is changed, and be followed by Done or Drop before the next Keep,
// which takes over m_strPending. On FALSE nothing is kept for this file and m_nKept has not moved,
// so the index is used again.
BOOL CUndoJournal::Keep(LPCWSTR lpszTarget, CFile& file, const CFile::Status& status, uint64_t nNewSize,
                        uint64_t nNewHash)
{
    // A run that starts writing ends any reading back.
    if (m_strRun.IsEmpty() || !m_journal.IsOpen() || m_nLive > 0) {
        CloseRun();
        if (!OpenRun())
            return FALSE;
    }
    const DWORD nIndex = m_nKept + 1;
    const CStringW strOld = OldName(m_strRun, nIndex);
    DWORD nHow = HOW_LINK;
    uint64_t nOldSize = status.nSize;
    try {
        // A hard link costs no copying but names the same data, so it holds the old content only
        // if the target is replaced and not written over. A file that already has other names is
        // copied, as is one that cannot be linked, for example because the journal is on another
        // volume.
        if (status.nLinks > 1 || !CreateHardLinkW(strOld, lpszTarget, nullptr)) {
            nHow = HOW_COPY;
            CFile copy;
            if (!copy.Open(strOld, CFile::modeCreate | CFile::modeWrite))
                return FALSE;
            try {
                // The caller may have read the file already, so the copy starts again from its
                // beginning.
                file.Seek(0, CFile::begin);
                nOldSize = CopyContent(file, copy);
                copy.Close();
            } catch (CFileException&) {
                copy.Abort();
                DeleteFileW(strOld);
                throw;
            }
        }
        // The path is stored without a terminating zero; nChars gives its length.
        std::vector<char> payload(sizeof(KeepHead) + static_cast<size_t>(wcslen(lpszTarget)) * sizeof(WCHAR));
        KeepHead keep = {nNewSize, nNewHash, nOldSize, nHow, static_cast<DWORD>(wcslen(lpszTarget))};
        memcpy(payload.data(), &keep, sizeof keep);
        memcpy(payload.data() + sizeof keep, lpszTarget, payload.size() - sizeof keep);
        try {
            WriteRecord(KIND_KEEP, nIndex, payload.data(), payload.size());
        } catch (CFileException&) {
            DeleteFileW(strOld);
            throw;
        }
    } catch (CFileException& e) {
        // An exception without a system error still gets a code, so a FALSE never comes with a
        // last error of success.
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
    // Cleared before the write, so the entry counts as finished even if the record fails, and a
    // second Done or a late Drop does nothing.
    m_strPending.Empty();
    try {
        WriteRecord(KIND_DONE, m_nKept, nullptr, 0);
    } catch (CFileException&) {
        // The entry counts all the same where the file holds what the run wrote.
    }
    // The clearing of older runs below happens once, at the run's first finished swap.
    if (m_bAnyDone)
        return;
    m_bAnyDone = true;
    // Only the last run's journal is kept, and a run that rewrote nothing leaves the one before alone.
    const int nSlash = m_strRun.ReverseFind(L'\\');
    const CStringW strOwn = m_strRun.Mid(nSlash + 1);
    for (const CStringW& strName : SubFolders(m_strFolder))
        if (strName != strOwn)
            RemoveRun(m_strFolder + L"\\" + strName);
}

void CUndoJournal::Drop()
{
    if (m_strPending.IsEmpty())
        return;
    // The K record stays in the journal, but without its old content Load ignores it.
    DeleteFileW(m_strPending);
    m_strPending.Empty();
}

void CUndoJournal::EndRun()
{
    // Forces the records out to the disk before the handle is closed.
    if (m_journal.IsOpen())
        FlushFileBuffers(m_journal);
    CloseRun();
}

void CUndoJournal::CloseRun()
{
    // Closed before anything else, because RemoveRun gives up when the journal cannot be deleted.
    m_journal.Abort();
    // A run whose every file was dropped leaves nothing behind.
    if (!m_strRun.IsEmpty() && m_nLive == 0 && !m_bAnyDone && m_strPending.IsEmpty()) {
        bool bEmpty = true;
        // An old content file still present may belong to a swap that was never confirmed, so one
        // such file is enough to keep the folder.
        for (DWORD n = 1; n <= m_nKept && bEmpty; ++n)
            bEmpty = GetFileAttributesW(OldName(m_strRun, n)) == INVALID_FILE_ATTRIBUTES;
        if (bEmpty)
            RemoveRun(m_strRun);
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
    std::vector<CStringW> runs = SubFolders(m_strFolder);
    // The hexadecimal names have a fixed width, so descending text order puts the newest run
    // first.
    std::sort(runs.begin(), runs.end(), [](const CStringW& a, const CStringW& b) { return wcscmp(a, b) > 0; });
    for (const CStringW& strName : runs) {
        const CStringW strRun = m_strFolder + L"\\" + strName;
        CFile journal;
        if (!journal.Open(strRun + L"\\" + JOURNAL_NAME, CFile::modeRead | CFile::shareDenyNone))
            continue;
        std::string bytes;
        try {
            char buffer[0x10000];
            while (const UINT nRead = journal.Read(buffer, sizeof buffer))
                bytes.append(buffer, nRead);
        } catch (CFileException&) {
            continue;
        }
        journal.Close();

        std::vector<Entry> entries;
        std::vector<bool> done;
        DWORD nLast = 0;
        // The condition leaves room for a head and a hash, so the subtraction in the payload check
        // below cannot wrap around. Reading stops at the first record that is cut short or fails
        // its hash, since nothing after it can be located reliably.
        for (size_t at = 0; at + sizeof(RecordHead) + sizeof(uint64_t) <= bytes.size();) {
            RecordHead head;
            memcpy(&head, bytes.data() + at, sizeof head);
            if (memcmp(head.magic, MAGIC, sizeof MAGIC) != 0 ||
                head.nPayload > bytes.size() - at - sizeof head - sizeof(uint64_t))
                break;
            const size_t nRecord = sizeof head + head.nPayload;
            uint64_t nCheck;
            memcpy(&nCheck, bytes.data() + at + nRecord, sizeof nCheck);
            if (nCheck != HashOf(bytes.data() + at, nRecord))
                break;
            const char* pPayload = bytes.data() + at + sizeof head;
            // Moved on before the record is interpreted, so the continue below skips a whole but
            // inconsistent record and does not loop on it.
            at += nRecord + sizeof nCheck;
            nLast = std::max(nLast, head.nIndex);
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.nIndex == head.nIndex; });
            // The first K record for an index counts; a repeated one changes nothing.
            if (head.chKind == KIND_KEEP && head.nPayload >= sizeof(KeepHead) && it == entries.end()) {
                KeepHead keep;
                memcpy(&keep, pPayload, sizeof keep);
                if (sizeof keep + static_cast<size_t>(keep.nChars) * sizeof(WCHAR) != head.nPayload)
                    continue;
                Entry entry;
                entry.strPath = CStringW(reinterpret_cast<const WCHAR*>(pPayload + sizeof keep),
                                         static_cast<int>(keep.nChars));
                entry.strOld = OldName(strRun, head.nIndex);
                entry.nOldSize = keep.nOldSize;
                entry.nNewSize = keep.nNewSize;
                entry.nNewHash = keep.nNewHash;
                entry.nIndex = head.nIndex;
                entries.push_back(entry);
                done.push_back(false);
            } else if (head.chKind == KIND_DONE && it != entries.end()) {
                done[static_cast<size_t>(it - entries.begin())] = true;
            } else if (head.chKind == KIND_SETTLED && it != entries.end()) {
                // The flags run parallel to the entries. This one goes first because erasing the
                // entry makes the iterator invalid.
                done.erase(done.begin() + (it - entries.begin()));
                entries.erase(it);
            }
        }

        // Only old content held whole may go back; a swap not marked done counts where it happened.
        std::vector<Entry> live;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            if (SizeOf(entry.strOld) != entry.nOldSize)
                continue;
            if (!done[i]) {
                uint64_t nSize = 0, nHash = 0;
                if (!SizeAndHash(entry.strPath, nSize, nHash) || nSize != entry.nNewSize || nHash != entry.nNewHash)
                    continue;
            }
            live.push_back(entry);
        }
        if (live.empty())
            continue;
        // The run becomes the current one with its journal closed; Settle opens it when there is
        // something to write.
        m_strRun = strRun;
        m_nKept = nLast;
        m_nLive = live.size();
        return live;
    }
    return std::vector<Entry>();
}

// Marks an entry as dealt with, whether restored or given up. The S record goes in before the old
// content is deleted, so a failed write leaves that content in place.
void CUndoJournal::Settle(const Entry& entry)
{
    if (m_strRun.IsEmpty())
        return;
    try {
        if (!m_journal.IsOpen()) {
            if (!m_journal.Open(m_strRun + L"\\" + JOURNAL_NAME, CFile::modeWrite | CFile::shareDenyWrite))
                return;
            // New records go after those already there; writing from the start would destroy them.
            m_journal.Seek(0, CFile::end);
        }
        WriteRecord(KIND_SETTLED, entry.nIndex, nullptr, 0);
    } catch (CFileException&) {
        return;
    }
    DeleteFileW(entry.strOld);
    // With two live entries the first call leaves 1, and the second reaches 0 and removes the
    // whole run.
    if (m_nLive > 0 && --m_nLive == 0) {
        m_journal.Abort();
        RemoveRun(m_strRun);
        m_strRun.Empty();
    }
}

// UNDONE, CHANGED and MISSING are final: they settle the entry and its old content goes.
// CANNOT_OPEN and CANNOT_WRITE leave the entry as it was, so the caller can try again.
CUndoJournal::Outcome CUndoJournal::Undo(const Entry& entry)
{
    CFile file;
    if (!file.Open(entry.strPath, CFile::modeReadWrite)) {
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) {
            Settle(entry);
            return MISSING;
        }
        SetLastError(dwError);
        return CANNOT_OPEN;
    }
    CFile::Status status;
    if (!file.GetStatus(status))
        return CANNOT_OPEN;
    // The size first: a file of another size needs no reading to tell that it changed.
    uint64_t nSize = status.nSize;
    // OfFile sets nSize to what it read, so the size is compared again after hashing, in case the
    // file changed length since its status was taken.
    const bool bSame = nSize == entry.nNewSize && CContentHash::OfFile(file, nSize) == entry.nNewHash &&
                       nSize == entry.nNewSize;
    if (!bSame) {
        file.Close();
        Settle(entry);
        return CHANGED;
    }
    CFile old;
    if (!old.Open(entry.strOld, CFile::modeRead | CFile::shareDenyWrite))
        return CANNOT_OPEN;
    CRewrite rewrite(entry.strPath, file, status, true);
    if (!rewrite.Begin(entry.nOldSize))
        return CANNOT_WRITE;
    rewrite.AppendFromFile(old, entry.nOldSize);
    if (!rewrite.Commit())
        return CANNOT_WRITE;
    // Closed first, since Settle deletes this file and an open handle can prevent that.
    old.Close();
    Settle(entry);
    return UNDONE;
}
