// What each system call of a small file's rewrite costs here: file after file of a folder of 4 KiB files,
// the calls made in their order and each timed alone, in microseconds per call. The rewrite as the engine
// makes it (through the open files), then, on the same files, the calls of the swap by name it made before.
// The folder holds as many files as one of the bench's small tree (20): under Wine a new file costs more
// the more files its folder has. With a journal folder, the rewrite keeps each old file in the undo
// journal before its swap, as a run does (CJournalRun), and the swap then frees no old file; and the new
// file's name is noted in a ledger in that folder before the file is made (CNewFileLedger).
#include "engine/undo/JournalRun.h"
#include "engine/undo/NewFileLedger.h"
#include "FileSwap.h"
#include "BenchSupport.h"
#include <aclapi.h>
#include <winternl.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// One printed line. The sum in ms is in microseconds per call: Time scales each measurement and
// divides it by the number of passes before adding it.
struct Timing {
    const char* pszName;
    double ms;
};

// One entry per step, in the order the first pass makes them. g_nStep is the step's place in the
// current pass and g_nFile the file that pass works on.
std::vector<Timing> g_timings;
size_t g_nStep = 0;
int g_nFile = 0;

// Times call(i) for the file being worked on, as the next step of its rewrite.
template <class F>
void Time(const char* pszName, int nCalls, F call)
{
    // Only the first pass adds entries; later ones find theirs by position, not by name. So every
    // pass must make the same steps in the same order, or times land under the wrong name.
    if (g_nStep == g_timings.size())
        g_timings.push_back({pszName, 0});
    const double t = NowMs();
    call(g_nFile);
    // With 20 files and 5 rounds nCalls is 100: a call of 0.05 ms adds 0.5, and a hundred of them
    // add up to 50 us. What the lambda does around the call, such as building a name, is timed
    // too.
    g_timings[g_nStep++].ms += (NowMs() - t) * 1000.0 / nCalls;
}

// Folder, kind and a number of at least five digits: "old" and 7 give \old00007.txt below the
// folder.
CStringW Name(const CStringW& strFolder, const char* pszKind, int i)
{
    wchar_t sz[40];
    swprintf(sz, 40, L"\\%hs%05d.txt", pszKind, i);
    return strFolder + sz;
}

bool Check(bool bOk, const char* pszWhat, int& nFailed)
{
    // Every failure is counted but only the first is printed, since later ones often follow from
    // it. The run goes on, and the count decides the exit code.
    if (!bOk && nFailed++ == 0)
        fprintf(stderr, "failed: %s (error %lu)\n", pszWhat, GetLastError());
    return bOk;
}
}

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, so that is refused here along with zero and
    // negative counts.
    if ((argc != 4 && argc != 5) || atoi(argv[2]) <= 0 || atoi(argv[3]) <= 0) {
        fprintf(stderr, "usage: CallBench empty-folder files rounds [journal-folder]\n");
        return 2;
    }
    CJournalRun journal;
    if (argc == 5 && !journal.Create(CStringW(argv[4]))) {
        fprintf(stderr, "CallBench: no journal in %s (error %lu)\n", argv[4], GetLastError());
        return 1;
    }
    CNewFileLedger ledger(argc == 5 ? CStringW(argv[4]) : CStringW());
    const CStringW strFolder(argv[1]);
    // Each step runs once per pass, so the number of passes is also the divisor that turns a
    // step's sum into an average.
    const int n = atoi(argv[2]), nRounds = atoi(argv[3]), nCalls = n * nRounds;
    std::vector<char> content(4096, 'x');
    int nFailed = 0;
    for (int i = 0; i < n; ++i) {
        // CREATE_NEW refuses a name that exists, which is why the folder has to be empty. Making
        // the files is not timed.
        HANDLE h = CreateFileW(Name(strFolder, "old", i), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD nDone = 0;
        Check(h != INVALID_HANDLE_VALUE && WriteFile(h, content.data(), 4096, &nDone, nullptr), "making the files",
              nFailed);
        CloseHandle(h);
    }
    if (nFailed)
        return 1;

    // One slot per file in each of these, made before the loop so that their allocation is not
    // timed. They carry what one step reads to the later step that writes it to the new file.
    std::vector<CFile> olds(n), news(n);
    std::vector<CFile::Status> status(n);
    // One byte more than a file holds: a read asking for 4097 bytes that returns 4096 shows that
    // the file ended there.
    std::vector<char> buffer(4097);
    // 256 DWORDs are the 1024 bytes GetKernelObjectSecurity is told it has, aligned as a security
    // descriptor needs. A larger descriptor makes that call fail and be counted.
    std::vector<std::vector<DWORD>> sds(n, std::vector<DWORD>(256));
    std::vector<WIN32_FILE_ATTRIBUTE_DATA> data(n);
    std::vector<PSECURITY_DESCRIPTOR> named(n);
    std::vector<PSID> owners(n);
    std::vector<PACL> dacls(n);
    const SECURITY_INFORMATION WHAT = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    size_t nByHandle = 0;
    for (int nCall = 0; nCall < nCalls; ++nCall) {
        // Each round goes through all the files before any comes up again: with 20 files, pass 20
        // is back at file 0.
        g_nFile = nCall % n;
        g_nStep = 0;
        // The rewrite through the open files.
        Time("CreateFileW, the file, read and write", nCalls,
             [&](int i) { Check(olds[i].Open(Name(strFolder, "old", i), CFile::modeReadWrite), "open", nFailed); });
        Time("GetFileSizeEx, the first use of the handle", nCalls, [&](int i) {
            LARGE_INTEGER size;
            Check(GetFileSizeEx(olds[i], &size), "size", nFailed);
        });
        Time("GetFileInformationByHandleEx, basic", nCalls, [&](int i) {
            FILE_BASIC_INFO basic;
            Check(GetFileInformationByHandleEx(olds[i], FileBasicInfo, &basic, sizeof basic), "basic", nFailed);
        });
        Time("NtQueryInformationFile, all, the name with it (CFile::GetStatus)", nCalls,
             [&](int i) { Check(olds[i].GetStatus(status[i]), "status", nFailed); });
        Time("ReadFile, 4 KiB", nCalls, [&](int i) {
            DWORD nRead = 0;
            Check(ReadFile(olds[i], buffer.data(), 4097, &nRead, nullptr) && nRead == 4096, "read", nFailed);
        });
        if (journal.IsOpen()) {
            Time("ledger: WriteFile, the new file's name noted (CNewFileLedger::Note)", nCalls,
                 [&](int i) { ledger.Note(Name(strFolder, "new", i), Name(strFolder, "old", i)); });
        }
        // The name is free again in each pass because both swaps rename the new file over the old
        // one.
        Time("CreateFileW, the new file (CREATE_NEW)", nCalls, [&](int i) {
            Check(news[i].Open(Name(strFolder, "new", i), CFile::modeCreateNew | CFile::modeWrite | CFile::modeSwapIn),
                  "create", nFailed);
        });
        Time("WriteFile, 4 KiB", nCalls, [&](int i) {
            DWORD nWritten = 0;
            Check(WriteFile(news[i], content.data(), 4096, &nWritten, nullptr), "write", nFailed);
        });
        Time("SetFileInformationByHandle, basic", nCalls, [&](int i) {
            // Times left at zero are kept as they are on the file, so only the creation time and
            // the attributes change.
            FILE_BASIC_INFO info = {};
            info.CreationTime.LowPart = status[i].ftCreation.dwLowDateTime;
            info.CreationTime.HighPart = static_cast<LONG>(status[i].ftCreation.dwHighDateTime);
            info.FileAttributes = status[i].dwAttributes;
            Check(SetFileInformationByHandle(news[i], FileBasicInfo, &info, sizeof info), "set basic", nFailed);
        });
        Time("GetKernelObjectSecurity", nCalls, [&](int i) {
            DWORD nNeed = 0;
            Check(GetKernelObjectSecurity(olds[i], WHAT, sds[i].data(), 1024, &nNeed), "get security", nFailed);
        });
        Time("SetKernelObjectSecurity", nCalls,
             [&](int i) { Check(SetKernelObjectSecurity(news[i], WHAT, sds[i].data()), "set security", nFailed); });
        // The result is not checked: only the cost of asking counts here.
        Time("GetFileInformationByHandleEx, streams", nCalls, [&](int i) {
            DWORD room[512];
            GetFileInformationByHandleEx(olds[i], FileStreamInfo, room, sizeof room);
        });
        if (journal.IsOpen()) {
            // Counts from 1 and on through the rounds, so a file gets a fresh index each time:
            // with 20 files, file 0 has 1, then 21.
            const DWORD nIndex = static_cast<DWORD>(nCall) + 1;
            Time("journal: a folder for 16 old files, made and opened (CJournalRun::Prepare)", nCalls,
                 [&](int) { Check(journal.Prepare(nIndex), "journal folder", nFailed); });
            // Needs the old file still open, and must come before the swap puts the new file in
            // its place.
            Time("journal: NtSetInformationFile, link (CJournalRun::Link)", nCalls, [&](int i) {
                Check(journal.Link(olds[i], Name(strFolder, "old", i), nIndex), "link", nFailed);
            });
            // MarkDone is timed within this step too.
            Time("journal: WriteFile, the keep record (CJournalRun::WriteKeep)", nCalls, [&](int i) {
                journal.WriteKeep(nIndex, Name(strFolder, "old", i), 4096, 0, 4096, true);
                journal.MarkDone(nIndex);
            });
        }
        // The old file is closed only now, as the security, streams and link steps work through
        // its handle.
        Time("CloseHandle, the file", nCalls, [&](int i) { olds[i].Abort(); });
        Time("SetFileInformationByHandle, rename, and CloseHandle (CFileSwap::Into)", nCalls,
             [&](int i) {
                 Check(CFileSwap::Into(news[i], Name(strFolder, "old", i)) == CFileSwap::Result::SWAPPED, "swap", nFailed);
             });
        // The first step of the swap by name, the same in each pass: 13 without a journal, 17 with
        // its four extra steps.
        nByHandle = g_nStep;

        // The calls of the swap by name, on the same files.
        Time("CreateFileW, the new file (CREATE_NEW)", nCalls, [&](int i) {
            Check(news[i].Open(Name(strFolder, "new", i), CFile::modeCreateNew | CFile::modeWrite), "create", nFailed);
        });
        Time("WriteFile, 4 KiB", nCalls, [&](int i) {
            DWORD nWritten = 0;
            Check(WriteFile(news[i], content.data(), 4096, &nWritten, nullptr), "write", nFailed);
        });
        // Must come before the attributes step, which opens the same file by name with no sharing
        // and would be refused while this handle is open.
        Time("CloseHandle, the new file", nCalls, [&](int i) { news[i].Abort(); });
        Time("GetFileAttributesExW", nCalls, [&](int i) {
            Check(GetFileAttributesExW(Name(strFolder, "old", i), GetFileExInfoStandard, &data[i]), "attributes",
                  nFailed);
        });
        // Three calls timed as one step, since setting attributes by name takes all of them.
        Time("CreateFileW, FILE_WRITE_ATTRIBUTES; SetFileInformationByHandle; CloseHandle", nCalls, [&](int i) {
            HANDLE h =
                CreateFileW(Name(strFolder, "new", i), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            FILE_BASIC_INFO info = {};
            info.CreationTime.LowPart = data[i].ftCreationTime.dwLowDateTime;
            info.CreationTime.HighPart = static_cast<LONG>(data[i].ftCreationTime.dwHighDateTime);
            info.FileAttributes = data[i].dwFileAttributes;
            Check(h != INVALID_HANDLE_VALUE && SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info),
                  "attributes by name", nFailed);
            CloseHandle(h);
        });
        // The owner and DACL pointers point into the descriptor this call allocates, so it has to
        // live until SetNamedSecurityInfoW has used them.
        Time("GetNamedSecurityInfoW", nCalls, [&](int i) {
            Check(GetNamedSecurityInfoW(Name(strFolder, "old", i), SE_FILE_OBJECT, WHAT, &owners[i], nullptr, &dacls[i],
                                        nullptr, &named[i]) == ERROR_SUCCESS,
                  "get named security", nFailed);
        });
        Time("SetNamedSecurityInfoW", nCalls, [&](int i) {
            CStringW strName = Name(strFolder, "new", i);
            // The function takes a writable string, hence the named copy and GetBuffer. The
            // UNPROTECTED flag lets the new file go on inheriting entries from its folder.
            Check(SetNamedSecurityInfoW(strName.GetBuffer(0), SE_FILE_OBJECT,
                                        WHAT | UNPROTECTED_DACL_SECURITY_INFORMATION, owners[i], nullptr, dacls[i],
                                        nullptr) == ERROR_SUCCESS,
                  "set named security", nFailed);
            LocalFree(named[i]);
        });
        Time("FindFirstStreamW", nCalls, [&](int i) {
            WIN32_FIND_STREAM_DATA stream;
            HANDLE hFind = FindFirstStreamW(Name(strFolder, "old", i), FindStreamInfoStandard, &stream, 0);
            // Finding no stream is no failure here; only a valid search handle is closed.
            if (hFind != INVALID_HANDLE_VALUE)
                FindClose(hFind);
        });
        Time("MoveFileExW, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH", nCalls, [&](int i) {
            Check(MoveFileExW(Name(strFolder, "new", i), Name(strFolder, "old", i),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
                  "move", nFailed);
        });
    }

    // failed counts failed checks, not files: one file can add several in a single pass.
    printf("files=%d rounds=%d failed=%d\nthrough the open files (us per call):\n", n, nRounds, nFailed);
    for (size_t k = 0; k < g_timings.size(); ++k) {
        if (k == nByHandle)
            printf("by name (us per call):\n");
        printf("  %8.1f  %s\n", g_timings[k].ms, g_timings[k].pszName);
    }
    // Only the old names are left after successful swaps, the new ones having been renamed onto
    // them.
    for (int i = 0; i < n; ++i)
        DeleteFileW(Name(strFolder, "old", i));
    return nFailed ? 1 : 0;
}
