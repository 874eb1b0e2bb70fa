// Many small files, engine against floor file by file: two identical trees, the engine rewriting a file
// in one while the floor rewrites the same file in the other, the two taking turns at going first, in one
// process. Both then meet the same caches and the same moments of a busy machine, which whole runs in
// separate rounds do not; the median of the per-file ratios is the figure. --journal-trial sets the
// engine with the undo journal against the engine without it in the same way.
#include "collect/FileUtil.h"
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "engine/undo/UndoJournal.h"
#include "FileException.h"
#include "BenchSupport.h"
#include "FloorRewrite.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Two ways of rewriting a file, a and b, each on its own copy of a tree, file by file, taking turns at
// going first. Each returns whether the file was rewritten as it should be.
struct Turns {
    std::vector<double> ratios;  // b's time / a's, per file
    double aMs = 0, bMs = 0;
    int nFiles = 0, nFailed = 0;
};

template <class A, class B>
Turns TakeTurns(LPCSTR lpszA, LPCSTR lpszB, A a, B b)
{
    Turns turns;
    CFileUtil util;
    CStringListW aFiles, bFiles;
    util.EnumFiles(CStringW(lpszA), &aFiles, TRUE);
    util.EnumFiles(CStringW(lpszB), &bFiles, TRUE);
    turns.nFiles = aFiles.GetCount();
    if (aFiles.GetCount() != bFiles.GetCount() || aFiles.GetCount() == 0) {
        fprintf(stderr, "SmallBench: the two trees differ\n");
        turns.nFailed = 1;
        return turns;
    }
    turns.ratios.reserve(aFiles.GetCount());
    int i = 0;
    POSITION posB = bFiles.GetHeadPosition();
    for (POSITION pos = aFiles.GetHeadPosition(); pos; ++i) {
        const CStringW& strA = aFiles.GetNext(pos);
        const CStringW& strB = bFiles.GetNext(posB);
        double tA = 0, tB = 0;
        bool bA = false, bB = false;
        for (int nTurn = 0; nTurn < 2; ++nTurn) {
            const double t = NowMs();
            if ((nTurn == 0) == (i % 2 == 0)) {
                bA = a(strA);
                tA = NowMs() - t;
            } else {
                bB = b(strB);
                tB = NowMs() - t;
            }
        }
        if (!bA || !bB) {
            if (turns.nFailed++ == 0)
                fprintf(stderr, "failed: %s\n", CString(bA ? strB : strA).GetString());
            continue;
        }
        turns.aMs += tA;
        turns.bMs += tB;
        if (tA > 0)
            turns.ratios.push_back(tB / tA);
    }
    return turns;
}

// One file through the engine after "替换全部".
bool Replace(CReplaceEngine& engine, const CStringW& strPath, const std::string& find, const std::string& replace,
             long long& nFound)
{
    int found = 0, replaced = 0;
    CString strRemark;
    try {
        const bool bOk = engine.ProcessFile(strPath, find.c_str(), replace.c_str(), found, replaced, strRemark) &&
                         (strRemark == "替换成功" || strRemark == "没有替换");
        nFound += found;
        return bOk;
    } catch (CFileException&) {
        return false;
    }
}

// The floor's two ways of swapping, both keeping what the file is, file by file: by name into one tree (the
// swap before it went through the open files), through the handles into the other.
int SwapTrial(LPCSTR lpszByPath, LPCSTR lpszByHandle)
{
    CFileUtil util;
    CStringListW pathFiles, handleFiles;
    util.EnumFiles(CStringW(lpszByPath), &pathFiles, TRUE);
    util.EnumFiles(CStringW(lpszByHandle), &handleFiles, TRUE);
    if (pathFiles.GetCount() != handleFiles.GetCount() || pathFiles.GetCount() == 0)
        return 2;
    std::vector<double> ratios;
    double steps[2][FLOOR_STEP_COUNT] = {};
    int nFailed = 0, i = 0;
    POSITION posHandle = handleFiles.GetHeadPosition();
    for (POSITION pos = pathFiles.GetHeadPosition(); pos; ++i) {
        const CStringW& strPath = pathFiles.GetNext(pos);
        const CStringW& strHandle = handleFiles.GetNext(posHandle);
        double t[2] = {};
        bool bOk[2] = {};
        for (int nTurn = 0; nTurn < 2; ++nTurn) {
            const int k = (nTurn + i) % 2;
            const double t0 = NowMs();
            bOk[k] = FloorRewrite(k ? strHandle : strPath, CReplaceEngine::READ_WINDOW_SIZE,
                                  CReplaceEngine::WRITE_BLOCK_SIZE, steps[k], k == 0);
            t[k] = NowMs() - t0;
        }
        if (!bOk[0] || !bOk[1]) {
            if (nFailed++ == 0)
                fprintf(stderr, "failed: %s (error %lu)\n", CString(bOk[0] ? strHandle : strPath).GetString(), GetLastError());
            continue;
        }
        ratios.push_back(t[1] / t[0]);
    }
    const int n = pathFiles.GetCount();
    printf("files=%d failed=%d median_ratio_handle_path=%.3f swap_us_path=%.1f swap_us_handle=%.1f\n", n, nFailed,
           Median(ratios), steps[0][FLOOR_STEP_SWAP] * 1000.0 / n, steps[1][FLOOR_STEP_SWAP] * 1000.0 / n);
    return nFailed ? 1 : 0;
}
}

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--swap-trial") == 0)
        return SwapTrial(argv[2], argv[3]);
    const bool bJournal = argc == 7 && strcmp(argv[1], "--journal-trial") == 0;
    const int nArg = bJournal ? 3 : 1;
    std::string find, replace;
    if ((argc != 5 && !bJournal) || !FromHex(argv[nArg + 2], find) || !FromHex(argv[nArg + 3], replace) || find.empty()) {
        fprintf(stderr, "usage: SmallBench engine-folder floor-folder find-hex replace-hex\n"
                        "       SmallBench --swap-trial by-path-folder by-handle-folder\n"
                        "       SmallBench --journal-trial journal-folder without-folder with-folder find-hex replace-hex\n");
        return 2;
    }
    CReplaceEngine engine, journaled;
    CUndoJournal journal(bJournal ? CStringW(argv[2]).GetString() : L"");
    journaled.m_pJournal = &journal;
    for (CReplaceEngine* p : {&engine, &journaled}) {
        p->Reset();
        p->m_nDecision = DECISION_REPLACE_ALL;
    }
    long long nFound = 0;
    auto withEngine = [&](const CStringW& strPath) { return Replace(engine, strPath, find, replace, nFound); };
    if (bJournal) {
        const Turns turns = TakeTurns(argv[nArg], argv[nArg + 1], withEngine, [&](const CStringW& strPath) {
            return Replace(journaled, strPath, find, replace, nFound);
        });
        journal.EndRun();
        printf("files=%d found=%lld failed=%d median_ratio=%.3f without_us=%.1f with_us=%.1f\n", turns.nFiles, nFound,
               turns.nFailed, Median(turns.ratios), turns.aMs * 1000.0 / turns.nFiles, turns.bMs * 1000.0 / turns.nFiles);
        return turns.nFailed ? 1 : 0;
    }
    const Turns turns = TakeTurns(argv[1], argv[2], withEngine, [](const CStringW& strPath) {
        return FloorRewrite(strPath, CReplaceEngine::READ_WINDOW_SIZE, CReplaceEngine::WRITE_BLOCK_SIZE);
    });
    // The figure is the engine's time against the floor's.
    std::vector<double> ratios;
    for (double r : turns.ratios)
        ratios.push_back(1.0 / r);
    printf("files=%d found=%lld failed=%d median_ratio=%.3f engine_us=%.1f floor_us=%.1f\n", turns.nFiles, nFound,
           turns.nFailed, Median(ratios), turns.aMs * 1000.0 / turns.nFiles, turns.bMs * 1000.0 / turns.nFiles);
    return turns.nFailed ? 1 : 0;
}
