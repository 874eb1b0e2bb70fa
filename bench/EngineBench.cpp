// Runs the real replace engine over every file below a folder, found with the program's own folder walk,
// exactly as a run goes on after the answer "替换全部": no dialog, every occurrence replaced.
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "FileException.h"
#include "BenchSupport.h"
#include <cstdio>

int main(int argc, char** argv)
{
    std::string find, replace;
    if (argc != 4 || !FromHex(argv[2], find) || !FromHex(argv[3], replace) || find.empty()) {
        fprintf(stderr, "usage: EngineBench folder find-hex replace-hex\n");
        return 2;
    }
    CReplaceEngine engine;
    const double t0 = NowMs();
    CStringListW files;
    engine.EnumFiles(CStringW(argv[1]), &files, TRUE);
    const double t1 = NowMs();
    const double cpu1 = ThreadCpuMs(GetCurrentThread()), server1 = ServerCpuMs();

    engine.Reset();
    engine.m_nDecision = DECISION_REPLACE_ALL;
    long long nFound = 0, nReplaced = 0;
    int nFailed = 0;
    for (POSITION pos = files.GetHeadPosition(); pos;) {
        const CStringW& strPath = files.GetNext(pos);
        int found = 0, replaced = 0;
        CString strRemark;
        bool bOk = false;
        try {
            bOk = engine.ProcessFile(strPath, find.c_str(), replace.c_str(), found, replaced, strRemark);
        } catch (CFileException& e) {
            fprintf(stderr, "file error %lu on %s\n", e.m_dwOsError, CString(e.m_strFileName).GetString());
        }
        if (!bOk || (strRemark != "替换成功" && strRemark != "没有替换")) {
            if (nFailed++ == 0)
                fprintf(stderr, "failed: %s\n", CString(strPath).GetString());
            continue;
        }
        nFound += found;
        nReplaced += replaced;
    }
    const double t2 = NowMs();
    const double cpu2 = ThreadCpuMs(GetCurrentThread()), server2 = ServerCpuMs();
    printf("files=%d walk_ms=%.1f run_ms=%.1f cpu_ms=%.0f cpu_ms_server=%.0f found=%lld replaced=%lld failed=%d peak_mb=%.1f\n",
           files.GetCount(), t1 - t0, t2 - t1, cpu2 - cpu1, server1 < 0 ? -1 : server2 - server1, nFound, nReplaced, nFailed, PeakWorkingSetMb());
    return nFailed ? 1 : 0;
}
