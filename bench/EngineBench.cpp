// Runs the real replace engine over every file below a folder, found with the program's own folder walk,
// exactly as a run goes on after the answer "替换全部": no dialog, every occurrence replaced. With
// --find-only, the run behind "仅查找" instead: every file searched, its occurrences listed, nothing written.
// With --journal the run keeps its undo journal in that folder, as the worker's runs do; --undo then puts
// the last run back from there, as the program's undo does. --leave-binary: files that look binary are left
// alone, as the main dialog's runs leave them unless told otherwise.
//   EngineBench [--ignore-case] [--whole-word] [--regex] [--find-only] [--journal folder] [--leave-binary]
//               folder find-hex replace-hex
//   EngineBench --journal folder --undo
// With --find-only it also reads every kept line back, as the results window shows it, after the run.
#include "engine/ConfirmDlg.h"
#include "engine/found/OccurrenceStore.h"
#include "engine/ReplaceEngine.h"
#include "engine/undo/UndoJournal.h"
#include "FileException.h"
#include "BenchSupport.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Every file of the last run in the reverse of its order, as the main dialog's undo hands them to the
// worker; the journal's reading back counts as the walk.
int Undo(CUndoJournal& journal)
{
    const double t0 = NowMs();
    std::vector<CUndoJournal::Entry> entries = journal.Load();
    std::reverse(entries.begin(), entries.end());
    const double t1 = NowMs();
    const double cpu1 = ThreadCpuMs(GetCurrentThread()), server1 = ServerCpuMs();
    int nFailed = 0;
    for (const CUndoJournal::Entry& entry : entries) {
        CUndoJournal::Outcome outcome = CUndoJournal::CANNOT_WRITE;
        try {
            outcome = journal.Undo(entry);
        } catch (CFileException& e) {
            fprintf(stderr, "file error %lu on %s\n", e.m_dwOsError, CString(e.m_strFileName).GetString());
        }
        if (outcome != CUndoJournal::UNDONE && nFailed++ == 0)
            fprintf(stderr, "failed: %s (%s)\n", CString(entry.strPath).GetString(), CUndoJournal::RemarkOf(outcome));
    }
    journal.EndRun();
    const double t2 = NowMs();
    const double cpu2 = ThreadCpuMs(GetCurrentThread()), server2 = ServerCpuMs();
    printf("files=%d walk_ms=%.1f run_ms=%.1f cpu_ms=%.0f cpu_ms_server=%.0f failed=%d peak_mb=%.1f\n",
           static_cast<int>(entries.size()), t1 - t0, t2 - t1, cpu2 - cpu1, server1 < 0 ? -1 : server2 - server1, nFailed,
           PeakWorkingSetMb());
    return nFailed || entries.empty() ? 1 : 0;
}
}

int main(int argc, char** argv)
{
    // The options as the main dialog's check boxes give them to the worker, which sets them on its engine.
    CPatternMatcher::Options options;
    bool bFindOnly = false, bUndo = false, bLeaveBinary = false;
    LPCSTR lpszJournal = nullptr;
    int nArg = 1;
    for (; nArg < argc && strncmp(argv[nArg], "--", 2) == 0; ++nArg) {
        if (strcmp(argv[nArg], "--ignore-case") == 0)
            options.bMatchCase = false;
        else if (strcmp(argv[nArg], "--whole-word") == 0)
            options.bWholeWord = true;
        else if (strcmp(argv[nArg], "--regex") == 0)
            options.bRegex = true;
        else if (strcmp(argv[nArg], "--find-only") == 0)
            bFindOnly = true;
        else if (strcmp(argv[nArg], "--journal") == 0 && nArg + 1 < argc)
            lpszJournal = argv[++nArg];
        else if (strcmp(argv[nArg], "--undo") == 0)
            bUndo = true;
        else if (strcmp(argv[nArg], "--leave-binary") == 0)
            bLeaveBinary = true;
        else
            break;
    }
    std::unique_ptr<CUndoJournal> pJournal;
    if (lpszJournal)
        pJournal.reset(new CUndoJournal(CStringW(lpszJournal)));
    if (bUndo && pJournal && nArg == argc)
        return Undo(*pJournal);
    std::string find, replace;
    if (bUndo || argc - nArg != 3 || !FromHex(argv[nArg + 1], find) || !FromHex(argv[nArg + 2], replace) || find.empty()) {
        fprintf(stderr, "usage: EngineBench [--ignore-case] [--whole-word] [--regex] [--find-only] [--journal folder]"
                        " [--leave-binary] folder find-hex replace-hex\n"
                        "       EngineBench --journal folder --undo\n");
        return 2;
    }
    CReplaceEngine engine;
    engine.m_pJournal = pJournal.get();
    // As the main dialog's runs do by default.
    engine.m_bIncludeBinary = !bLeaveBinary;
    const double t0 = NowMs();
    CStringListW files;
    engine.EnumFiles(CStringW(argv[nArg]), &files, TRUE);
    const double t1 = NowMs();
    const double cpu1 = ThreadCpuMs(GetCurrentThread()), server1 = ServerCpuMs();

    engine.Reset();
    engine.SetOptions(options);
    engine.m_nDecision = DECISION_REPLACE_ALL;
    // A search-only run from the dialog always lists what it finds, each file begun under its row.
    COccurrenceStore occurrences;
    long long nFound = 0, nReplaced = 0;
    int nFailed = 0, nRow = 0;
    for (POSITION pos = files.GetHeadPosition(); pos; ++nRow) {
        const CStringW& strPath = files.GetNext(pos);
        int found = 0, replaced = 0;
        CString strRemark;
        bool bOk = false;
        try {
            if (bFindOnly) {
                occurrences.BeginFile(nRow, strPath.GetString());
                bOk = engine.SearchFile(strPath, find.c_str(), found, strRemark, &occurrences);
            } else {
                bOk = engine.ProcessFile(strPath, find.c_str(), replace.c_str(), found, replaced, strRemark);
            }
        } catch (CFileException& e) {
            fprintf(stderr, "file error %lu on %s\n", e.m_dwOsError, CString(e.m_strFileName).GetString());
        }
        const bool bRemarkOk = bFindOnly ? strRemark == "仅查找" : strRemark == "替换成功" || strRemark == "没有替换";
        if (!bOk || !bRemarkOk) {
            if (nFailed++ == 0)
                fprintf(stderr, "failed: %s (%s)\n", CString(strPath).GetString(), strRemark.GetString());
            continue;
        }
        nFound += found;
        nReplaced += replaced;
    }
    // As the worker ends a run.
    if (pJournal)
        pJournal->EndRun();
    const double t2 = NowMs();
    const double cpu2 = ThreadCpuMs(GetCurrentThread()), server2 = ServerCpuMs();
    // What the journal does once the run is over, the records' flush and the sweep of the journal before,
    // is waited for here, outside the run.
    pJournal.reset();
    const double t3 = NowMs();
    printf("files=%d walk_ms=%.1f run_ms=%.1f cpu_ms=%.0f cpu_ms_server=%.0f found=%lld replaced=%lld failed=%d peak_mb=%.1f after_ms=%.1f",
           files.GetCount(), t1 - t0, t2 - t1, cpu2 - cpu1, server1 < 0 ? -1 : server2 - server1, nFound, nReplaced, nFailed,
           PeakWorkingSetMb(), t3 - t2);
    if (bFindOnly) {
        // Every kept line's number and text read once, in order, as the results window's Ctrl+C of all
        // of them reads them: the list's cost moved from the search to the showing.
        size_t nChars = 0;
        for (size_t i = 0; i < occurrences.GetCount(); ++i)
            nChars += occurrences.Get(i).strText.size();
        printf(" listed=%llu kept=%llu list_ms=%.1f list_chars=%llu", static_cast<unsigned long long>(occurrences.GetTotal()),
               static_cast<unsigned long long>(occurrences.GetCount()), NowMs() - t3,
               static_cast<unsigned long long>(nChars));
    }
    printf("\n");
    return nFailed ? 1 : 0;
}
