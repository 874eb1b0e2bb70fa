// Many small files, engine against floor file by file: two identical trees, the engine rewriting a file
// in one while the floor rewrites the same file in the other, the two taking turns at going first, in one
// process. Both then meet the same caches and the same moments of a busy machine, which whole runs in
// separate rounds do not; the median of the per-file ratios is the figure.
#include "collect/FileUtil.h"
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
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
    std::string find, replace;
    if (argc != 5 || !FromHex(argv[3], find) || !FromHex(argv[4], replace) || find.empty()) {
        fprintf(stderr, "usage: SmallBench engine-folder floor-folder find-hex replace-hex\n"
                        "       SmallBench --swap-trial by-path-folder by-handle-folder\n");
        return 2;
    }
    CReplaceEngine engine;
    CStringListW engineFiles, floorFiles;
    engine.EnumFiles(CStringW(argv[1]), &engineFiles, TRUE);
    engine.EnumFiles(CStringW(argv[2]), &floorFiles, TRUE);
    if (engineFiles.GetCount() != floorFiles.GetCount() || engineFiles.GetCount() == 0) {
        fprintf(stderr, "SmallBench: the two trees differ\n");
        return 2;
    }
    engine.Reset();
    engine.m_nDecision = DECISION_REPLACE_ALL;

    std::vector<double> ratios;
    ratios.reserve(engineFiles.GetCount());
    double engineMs = 0, floorMs = 0;
    long long nFound = 0;
    int nFailed = 0, i = 0;
    POSITION posFloor = floorFiles.GetHeadPosition();
    for (POSITION pos = engineFiles.GetHeadPosition(); pos; ++i) {
        const CStringW& strEngine = engineFiles.GetNext(pos);
        const CStringW& strFloor = floorFiles.GetNext(posFloor);
        double tEngine = 0, tFloor = 0;
        bool bEngine = false, bFloor = false;
        for (int nTurn = 0; nTurn < 2; ++nTurn) {
            if ((nTurn == 0) == (i % 2 == 0)) {
                int found = 0, replaced = 0;
                CString strRemark;
                const double t = NowMs();
                try {
                    bEngine = engine.ProcessFile(strEngine, find.c_str(), replace.c_str(), found, replaced, strRemark) &&
                              (strRemark == "替换成功" || strRemark == "没有替换");
                } catch (CFileException&) {
                    bEngine = false;
                }
                tEngine = NowMs() - t;
                nFound += found;
            } else {
                const double t = NowMs();
                bFloor = FloorRewrite(strFloor, CReplaceEngine::READ_WINDOW_SIZE, CReplaceEngine::WRITE_BLOCK_SIZE);
                tFloor = NowMs() - t;
            }
        }
        if (!bEngine || !bFloor) {
            if (nFailed++ == 0)
                fprintf(stderr, "failed: %s\n", CString(bEngine ? strFloor : strEngine).GetString());
            continue;
        }
        engineMs += tEngine;
        floorMs += tFloor;
        if (tFloor > 0)
            ratios.push_back(tEngine / tFloor);
    }
    const double median = Median(ratios);
    const int n = engineFiles.GetCount();
    printf("files=%d found=%lld failed=%d median_ratio=%.3f engine_us=%.1f floor_us=%.1f\n", n, nFound, nFailed, median,
           engineMs * 1000.0 / n, floorMs * 1000.0 / n);
    return nFailed ? 1 : 0;
}
