#include "engine/undo/JournalRun.h"
#include "engine/undo/ContentHash.h"
#include "engine/undo/JournalSweeper.h"
#include "FileException.h"
#include <shlobj.h>
#include <winternl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Records, each followed by the hash of its bytes and written whole, alone or with the one before it, by
// one write: a run that ends at any moment leaves whole records and at most one torn one, which the hash
// shows for what it is. K keeps a file, D marks its swap done, S marks it settled by an undo, B marks a
// file the run began to change otherwise than by a swap (written in place) or lost in one. A D waits for
// the next K, to go with it in the same write; an entry that ends without one is still undone where the
// file holds what the run wrote. Each write ends with a T, the time it was made: the journal a process
// wrote last is the run that ended last, whatever order the runs began in.
const char MAGIC[4] = {'M', 'Q', 'U', '2'};
const char KIND_KEEP = 'K';
const char KIND_DONE = 'D';
const char KIND_SETTLED = 'S';
const char KIND_BROKEN = 'B';
const char KIND_TIME = 'T';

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

// The old content of entry n is run\(n / 256)\(n / 16 % 16)\(n % 16), in hex: under Wine each new name
// costs a look through every name of its folder, which one folder for a run's thousands of files would
// make quadratic; sixteen to a folder keep both that and the folders made few.
const DWORD LEAF_SIZE = 16;

void AppendRecord(std::string& records, char chKind, DWORD nIndex, const void* pPayload, size_t nPayload)
{
    RecordHead head = {};
    memcpy(head.magic, MAGIC, sizeof MAGIC);
    head.chKind = chKind;
    head.nIndex = nIndex;
    head.nPayload = static_cast<DWORD>(nPayload);
    const size_t nStart = records.size();
    records.append(reinterpret_cast<const char*>(&head), sizeof head);
    records.append(static_cast<const char*>(pPayload), nPayload);
    const uint64_t nCheck = CContentHash::Of(records.data() + nStart, records.size() - nStart);
    records.append(reinterpret_cast<const char*>(&nCheck), sizeof nCheck);
}

// The system's time, as finely as it tells it: two runs that end close together must still compare. A
// system before Windows 8 has only the coarse one.
uint64_t Now()
{
    typedef VOID(WINAPI * PreciseTime)(LPFILETIME);
    static const PreciseTime s_pPrecise = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME ft;
    if (s_pPrecise)
        s_pPrecise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

CStringW Hex(DWORD n)
{
    WCHAR szName[16];
    swprintf(szName, 16, L"%lx", static_cast<unsigned long>(n));
    return szName;
}

CStringW BranchName(const CStringW& strRun, DWORD nIndex)
{
    return strRun + L"\\" + Hex(nIndex / (LEAF_SIZE * LEAF_SIZE));
}

CStringW LeafName(const CStringW& strRun, DWORD nIndex)
{
    return BranchName(strRun, nIndex) + L"\\" + Hex(nIndex / LEAF_SIZE % LEAF_SIZE);
}
}

const WCHAR CJournalRun::RECORD_FILE[] = L"journal";

CJournalRun::~CJournalRun()
{
    Close();
}

BOOL CJournalRun::Create(const CStringW& strFolder)
{
    Close();
    if (strFolder.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const int nMade = SHCreateDirectoryExW(nullptr, strFolder, nullptr);
    if (nMade != ERROR_SUCCESS && nMade != ERROR_ALREADY_EXISTS && nMade != ERROR_FILE_EXISTS) {
        SetLastError(static_cast<DWORD>(nMade));
        return FALSE;
    }
    // Names that sort as the runs came: the time, then the process.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    for (int nTry = 0; nTry < 100; ++nTry) {
        WCHAR szName[40];
        swprintf(szName, 40, L"\\%08lx%08lx-%08lx", static_cast<unsigned long>(ft.dwHighDateTime),
                 static_cast<unsigned long>(ft.dwLowDateTime + nTry), static_cast<unsigned long>(GetCurrentProcessId()));
        const CStringW strRun = strFolder + szName;
        if (!CreateDirectoryW(strRun, nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return FALSE;
        }
        if (!m_records.Open(strRun + L"\\" + RECORD_FILE, CFile::modeCreateNew | CFile::modeWrite)) {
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

BOOL CJournalRun::Reopen(const CStringW& strRun)
{
    Close();
    try {
        if (!m_records.Open(strRun + L"\\" + RECORD_FILE, CFile::modeWrite | CFile::shareDenyWrite))
            return FALSE;
        m_records.Seek(0, CFile::end);
    } catch (CFileException&) {
        m_records.Abort();
        return FALSE;
    }
    m_strRun = strRun;
    return TRUE;
}

BOOL CJournalRun::Prepare(DWORD nIndex)
{
    const DWORD nLeaf = nIndex / LEAF_SIZE + 1;
    if (nLeaf == m_nLeaf)
        return TRUE;
    if (m_hLeaf != INVALID_HANDLE_VALUE)
        CloseHandle(m_hLeaf);
    m_hLeaf = INVALID_HANDLE_VALUE;
    m_nLeaf = 0;
    const DWORD nBranch = nIndex / (LEAF_SIZE * LEAF_SIZE) + 1;
    if (nBranch != m_nBranch) {
        if (!CreateDirectoryW(BranchName(m_strRun, nIndex), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return FALSE;
        m_nBranch = nBranch;
    }
    const CStringW strLeaf = LeafName(m_strRun, nIndex);
    if (!CreateDirectoryW(strLeaf, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return FALSE;
    // Kept open for the links made into it: a name given from the folder's handle is looked up in that
    // folder alone, not along the whole path.
    m_hLeaf = CreateFileW(strLeaf, FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    m_nLeaf = nLeaf;
    return TRUE;
}

BOOL CJournalRun::Link(CFile& file, LPCWSTR lpszTarget, DWORD nIndex)
{
    // Through the open file, from the folder's handle: a link made by names looks both paths up again.
    if (m_bLinkByHandle && m_hLeaf != INVALID_HANDLE_VALUE) {
        const CStringW strName = Hex(nIndex % LEAF_SIZE);
        alignas(FILE_LINK_INFORMATION) char room[sizeof(FILE_LINK_INFORMATION) + 16 * sizeof(WCHAR)] = {};
        FILE_LINK_INFORMATION* pInfo = reinterpret_cast<FILE_LINK_INFORMATION*>(room);
        pInfo->ReplaceIfExists = FALSE;
        pInfo->RootDirectory = m_hLeaf;
        pInfo->FileNameLength = static_cast<ULONG>(strName.GetLength()) * sizeof(WCHAR);
        memcpy(pInfo->FileName, static_cast<LPCWSTR>(strName), pInfo->FileNameLength);
        IO_STATUS_BLOCK io = {};
        const NTSTATUS status = NtSetInformationFile(file, &io, pInfo, sizeof room, FileLinkInformation);
        if (status == 0)
            return TRUE;
        const NTSTATUS NOT_SAME_DEVICE = static_cast<NTSTATUS>(0xC00000D4L);
        if (status == NOT_SAME_DEVICE)
            return FALSE;
        // A system that makes no link through a handle: by names, for the rest of the run.
        m_bLinkByHandle = false;
    }
    return CreateHardLinkW(OldName(m_strRun, nIndex), lpszTarget, nullptr);
}

void CJournalRun::Write(std::string& records)
{
    // Later than any stamp this run wrote before, even where the clock is coarse.
    m_nStamp = std::max(Now(), m_nStamp + 1);
    AppendRecord(records, KIND_TIME, 0, &m_nStamp, sizeof m_nStamp);
    m_records.Write(records.data(), static_cast<UINT>(records.size()));
    m_nUnmarked = 0;
}

void CJournalRun::WriteKeep(DWORD nIndex, LPCWSTR lpszTarget, uint64_t nNewSize, uint64_t nNewHash,
                            uint64_t nOldSize, bool bLinked)
{
    const DWORD nChars = static_cast<DWORD>(wcslen(lpszTarget));
    const KeepHead keep = {nNewSize, nNewHash, nOldSize, bLinked ? HOW_LINK : HOW_COPY, nChars};
    std::string payload(reinterpret_cast<const char*>(&keep), sizeof keep);
    payload.append(reinterpret_cast<const char*>(lpszTarget), nChars * sizeof(WCHAR));
    std::string records;
    if (m_nUnmarked)
        AppendRecord(records, KIND_DONE, m_nUnmarked, nullptr, 0);
    AppendRecord(records, KIND_KEEP, nIndex, payload.data(), payload.size());
    Write(records);
}

void CJournalRun::WriteSettled(DWORD nIndex)
{
    std::string record;
    AppendRecord(record, KIND_SETTLED, nIndex, nullptr, 0);
    Write(record);
}

void CJournalRun::WriteBroken(DWORD nIndex)
{
    std::string records;
    if (m_nUnmarked)
        AppendRecord(records, KIND_DONE, m_nUnmarked, nullptr, 0);
    AppendRecord(records, KIND_BROKEN, nIndex, nullptr, 0);
    Write(records);
}

void CJournalRun::Close()
{
    if (m_records.IsOpen() && m_nUnmarked) {
        std::string record;
        AppendRecord(record, KIND_DONE, m_nUnmarked, nullptr, 0);
        try {
            Write(record);
        } catch (CFileException&) {
            // The entry counts all the same where the file holds what the run wrote.
        }
    }
    m_records.Abort();
    if (m_hLeaf != INVALID_HANDLE_VALUE)
        CloseHandle(m_hLeaf);
    m_hLeaf = INVALID_HANDLE_VALUE;
    m_nLeaf = m_nBranch = 0;
    m_nUnmarked = 0;
    m_bLinkByHandle = true;
    m_nStamp = 0;
    m_strRun.Empty();
}

CStringW CJournalRun::OldName(const CStringW& strRun, DWORD nIndex)
{
    return LeafName(strRun, nIndex) + L"\\" + Hex(nIndex % LEAF_SIZE);
}

bool CJournalRun::Read(const CStringW& strRun, std::vector<Kept>& kept, DWORD& nLast, uint64_t& nStamp)
{
    kept.clear();
    nLast = 0;
    nStamp = 0;
    CFile file;
    if (!file.Open(strRun + L"\\" + RECORD_FILE, CFile::modeRead | CFile::shareDenyNone))
        return false;
    std::string bytes;
    try {
        char buffer[0x10000];
        while (const UINT nRead = file.Read(buffer, sizeof buffer))
            bytes.append(buffer, nRead);
    } catch (CFileException&) {
        return false;
    }
    // Entries come in the order of their indexes.
    auto Find = [&](DWORD nIndex) {
        auto it = std::lower_bound(kept.begin(), kept.end(), nIndex,
                                   [](const Kept& k, DWORD n) { return k.nIndex < n; });
        return it != kept.end() && it->nIndex == nIndex ? it : kept.end();
    };
    for (size_t at = 0; at + sizeof(RecordHead) + sizeof(uint64_t) <= bytes.size();) {
        RecordHead head;
        memcpy(&head, bytes.data() + at, sizeof head);
        if (memcmp(head.magic, MAGIC, sizeof MAGIC) != 0 ||
            head.nPayload > bytes.size() - at - sizeof head - sizeof(uint64_t))
            break;
        const size_t nRecord = sizeof head + head.nPayload;
        uint64_t nCheck;
        memcpy(&nCheck, bytes.data() + at + nRecord, sizeof nCheck);
        if (nCheck != CContentHash::Of(bytes.data() + at, nRecord))
            break;
        const char* pPayload = bytes.data() + at + sizeof head;
        at += nRecord + sizeof nCheck;
        nLast = std::max(nLast, head.nIndex);
        auto it = Find(head.nIndex);
        if (head.chKind == KIND_KEEP && head.nPayload >= sizeof(KeepHead) && it == kept.end() &&
            (kept.empty() || kept.back().nIndex < head.nIndex)) {
            KeepHead keep;
            memcpy(&keep, pPayload, sizeof keep);
            if (sizeof keep + static_cast<size_t>(keep.nChars) * sizeof(WCHAR) != head.nPayload)
                continue;
            Kept entry;
            entry.nIndex = head.nIndex;
            entry.strPath = CStringW(reinterpret_cast<const WCHAR*>(pPayload + sizeof keep), static_cast<int>(keep.nChars));
            entry.nOldSize = keep.nOldSize;
            entry.nNewSize = keep.nNewSize;
            entry.nNewHash = keep.nNewHash;
            kept.push_back(entry);
        } else if (head.chKind == KIND_DONE && it != kept.end()) {
            it->bDone = true;
        } else if (head.chKind == KIND_SETTLED && it != kept.end()) {
            kept.erase(it);
        } else if (head.chKind == KIND_BROKEN && it != kept.end()) {
            it->bBroken = true;
        } else if (head.chKind == KIND_TIME && head.nPayload == sizeof(uint64_t)) {
            uint64_t nTime;
            memcpy(&nTime, pPayload, sizeof nTime);
            nStamp = std::max(nStamp, nTime);
        }
    }
    return true;
}

void CJournalRun::Remove(const CStringW& strRun)
{
    if (!DeleteFileW(strRun + L"\\" + RECORD_FILE) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return;
    CJournalSweeper::RemoveTree(strRun);
}
