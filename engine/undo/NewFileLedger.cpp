#include "engine/undo/NewFileLedger.h"
#include "engine/undo/ContentHash.h"
#include <shlobj.h>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {
// A note: this head, the new file's path, the target's path, then the hash of all of it, so that a note
// torn by a power cut reads as none.
const char MAGIC[4] = {'M', 'Q', 'N', '1'};
const DWORD KEPT = 1;
struct NoteHead {
    char magic[4];
    DWORD dwFlags;
    FILETIME ftNoted;
    DWORD nNewChars;
    DWORD nTargetChars;
};
static_assert(sizeof(NoteHead) == 24, "the ledger's layout");
// Paths longer than the system takes are no notes.
const DWORD MAX_CHARS = 32767;
const DWORD MAX_NOTE = sizeof(NoteHead) + 2 * MAX_CHARS * sizeof(WCHAR) + sizeof(uint64_t);

const WCHAR LEDGER_PATTERN[] = L"\\*.newfiles";

// A write time may lie this far before the moment it was made: FAT keeps it in steps of two seconds.
const uint64_t WRITE_TIME_STEP = 2 * 10000000ULL;

struct NoteRead {
    DWORD dwFlags = 0;
    uint64_t nNoted = 0;
    CStringW strNew;
    CStringW strTarget;
};

uint64_t Ticks(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void SetCheck(std::vector<BYTE>& record)
{
    const size_t nBody = record.size() - sizeof(uint64_t);
    const uint64_t nCheck = CContentHash::Of(record.data(), nBody);
    memcpy(record.data() + nBody, &nCheck, sizeof nCheck);
}

// The note at the start of an open ledger; false for none, or a torn one.
bool ReadNote(HANDLE h, NoteRead& note)
{
    std::vector<BYTE> bytes(MAX_NOTE);
    OVERLAPPED at = {};
    DWORD nRead = 0;
    if (!ReadFile(h, bytes.data(), MAX_NOTE, &nRead, &at) || nRead < sizeof(NoteHead) + sizeof(uint64_t))
        return false;
    NoteHead head;
    memcpy(&head, bytes.data(), sizeof head);
    if (memcmp(head.magic, MAGIC, sizeof MAGIC) != 0 || head.nNewChars > MAX_CHARS || head.nTargetChars > MAX_CHARS)
        return false;
    const size_t nBody = sizeof head + (head.nNewChars + head.nTargetChars) * sizeof(WCHAR);
    uint64_t nCheck = 0;
    if (nRead < nBody + sizeof nCheck)
        return false;
    memcpy(&nCheck, bytes.data() + nBody, sizeof nCheck);
    if (nCheck != CContentHash::Of(bytes.data(), nBody))
        return false;
    const WCHAR* pNames = reinterpret_cast<const WCHAR*>(bytes.data() + sizeof head);
    note.dwFlags = head.dwFlags;
    note.nNoted = Ticks(head.ftNoted);
    note.strNew = CStringW(pNames, static_cast<int>(head.nNewChars));
    note.strTarget = CStringW(pNames + head.nNewChars, static_cast<int>(head.nTargetChars));
    return true;
}

// The ledgers' names in a folder.
std::vector<CStringW> LedgerNames(const CStringW& strFolder)
{
    std::vector<CStringW> names;
    WIN32_FIND_DATAW data;
    CFindHandle hFind(FindFirstFileW(strFolder + LEDGER_PATTERN, &data));
    if (!hFind.IsValid())
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (FindNextFileW(hFind, &data));
    return names;
}

// The file goes once its last handle closes.
void GoesWithHandle(HANDLE h)
{
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

// A name of the form CRewrite gives its new files, mq and four hex digits .tmp: no note, however it was
// made, removes anything else.
bool IsNewFileName(const CStringW& strPath)
{
    const LPCWSTR pName = static_cast<LPCWSTR>(strPath) + strPath.ReverseFind(L'\\') + 1;
    if (wcslen(pName) != 10 || wcsncmp(pName, L"mq", 2) != 0 || wcscmp(pName + 6, L".tmp") != 0)
        return false;
    for (int i = 2; i < 6; ++i)
        if (!iswxdigit(pName[i]))
            return false;
    return true;
}

// Whether a ledger other than strOwn names strNew: a live process's (the ledger held, and readable), or
// a dead one's that another start is not clearing right now.
bool NamedElsewhere(const CStringW& strFolder, const CStringW& strOwn, const CStringW& strNew)
{
    for (const CStringW& strName : LedgerNames(strFolder)) {
        if (strName == strOwn)
            continue;
        CFileHandle h(CreateFileW(strFolder + L"\\" + strName, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
        NoteRead note;
        if (h.IsValid() && ReadNote(h, note) && _wcsicmp(note.strNew, strNew) == 0)
            return true;
    }
    return false;
}

// Removes the new file a dead process's ledger strOwn names, where it is that process's leftover.
void RemoveLeftover(const CStringW& strFolder, const CStringW& strOwn, const NoteRead& note)
{
    if ((note.dwFlags & KEPT) || !IsNewFileName(note.strNew))
        return;
    // Where the target is missing the swap may have removed it already: the new file is the content.
    if (GetFileAttributesW(note.strTarget) == INVALID_FILE_ATTRIBUTES)
        return;
    // Held alone, so that no process can open it meanwhile; one that holds it now is a live run's. A link
    // under that name is not followed.
    CFileHandle h(CreateFileW(note.strNew, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.IsValid() || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return;
    // Not written since the note: the name was taken when the run tried it, by a file not the run's.
    if (Ticks(info.ftLastWriteTime) + WRITE_TIME_STEP < note.nNoted)
        return;
    // Another run that made a file of the same name noted it before making it, so before it was held here.
    if (NamedElsewhere(strFolder, strOwn, note.strNew))
        return;
    GoesWithHandle(h);
}
}

CNewFileLedger::CNewFileLedger(const CStringW& strFolder) : m_strFolder(strFolder)
{
}

CNewFileLedger::~CNewFileLedger()
{
    Close();
}

bool CNewFileLedger::Open()
{
    m_bFailed = true;
    const int nMade = SHCreateDirectoryExW(nullptr, m_strFolder, nullptr);
    if (nMade != ERROR_SUCCESS && nMade != ERROR_ALREADY_EXISTS && nMade != ERROR_FILE_EXISTS)
        return false;
    // Written by this process alone, read by any; and not deleted on close, which would take it away with
    // a process ended from outside as well.
    for (int nTry = 0; nTry < 100; ++nTry) {
        WCHAR szName[40];
        swprintf(szName, 40, L"\\%lx-%x.newfiles", static_cast<unsigned long>(GetCurrentProcessId()), nTry);
        HANDLE h = CreateFileW(m_strFolder + szName, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_hLedger = CFileHandle(h);
            m_bFailed = false;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

void CNewFileLedger::Note(LPCWSTR lpszNew, LPCWSTR lpszTarget)
{
    if (m_strFolder.IsEmpty() || (!m_hLedger.IsValid() && (m_bFailed || !Open())))
        return;
    const size_t nNew = wcslen(lpszNew), nTarget = wcslen(lpszTarget);
    if (nNew > MAX_CHARS || nTarget > MAX_CHARS) {
        m_record.clear();
        return;
    }
    NoteHead head = {};
    memcpy(head.magic, MAGIC, sizeof MAGIC);
    GetSystemTimeAsFileTime(&head.ftNoted);
    head.nNewChars = static_cast<DWORD>(nNew);
    head.nTargetChars = static_cast<DWORD>(nTarget);
    m_record.resize(sizeof head + (nNew + nTarget) * sizeof(WCHAR) + sizeof(uint64_t));
    BYTE* p = m_record.data();
    memcpy(p, &head, sizeof head);
    memcpy(p + sizeof head, lpszNew, nNew * sizeof(WCHAR));
    memcpy(p + sizeof head + nNew * sizeof(WCHAR), lpszTarget, nTarget * sizeof(WCHAR));
    SetCheck(m_record);
    Write();
}

void CNewFileLedger::Keep()
{
    if (m_record.empty())
        return;
    NoteHead head;
    memcpy(&head, m_record.data(), sizeof head);
    head.dwFlags |= KEPT;
    memcpy(m_record.data(), &head, sizeof head);
    SetCheck(m_record);
    Write();
}

void CNewFileLedger::Write()
{
    // Over the note before, from the ledger's start; what is left of a longer one after it is not read.
    // Not by a write at a given place (OVERLAPPED), which took Wine ten times as long: 110 us against 11.
    LARGE_INTEGER start = {};
    DWORD nWritten = 0;
    if (SetFilePointerEx(m_hLedger, start, nullptr, FILE_BEGIN))
        WriteFile(m_hLedger, m_record.data(), static_cast<DWORD>(m_record.size()), &nWritten, nullptr);
}

void CNewFileLedger::Close()
{
    if (m_hLedger.IsValid()) {
        GoesWithHandle(m_hLedger);
        m_hLedger.Close();
    }
    m_record.clear();
    m_bFailed = false;
}

void CNewFileLedger::RemoveLeftovers(const CStringW& strFolder)
{
    if (strFolder.IsEmpty())
        return;
    for (const CStringW& strName : LedgerNames(strFolder)) {
        // Held alone: a ledger its process holds cannot be, nor one that another start is clearing.
        CFileHandle h(CreateFileW(strFolder + L"\\" + strName, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
        if (!h.IsValid())
            continue;
        NoteRead note;
        if (ReadNote(h, note))
            RemoveLeftover(strFolder, strName, note);
        GoesWithHandle(h);
    }
}
