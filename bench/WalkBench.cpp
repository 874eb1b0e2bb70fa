// The program's folder walk against a plain FindFirstFile/FindNextFile walk of the same tree, taking
// turns in one process so both meet the same caches; prints the median of each.
#include "collect/FileUtil.h"
#include "BenchSupport.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {
// Appends the full path of each file below strFolder to files, depth first. strFolder must end in
// a backslash, because the pattern and the names are joined straight onto it.
void PlainWalk(const std::wstring& strFolder, std::vector<std::wstring>& files)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((strFolder + L"*.*").c_str(), &fd);
    // A folder that cannot be listed adds nothing and the walk goes on.
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Following these two entries would walk the same folders over and over.
            if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
                PlainWalk(strFolder + fd.cFileName + L"\\", files);
        } else {
            files.push_back(strFolder + fd.cFileName);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: of 4 times, index 2, the
    // third smallest.
    return v[v.size() / 2];
}
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: WalkBench folder [rounds]\n");
        return 2;
    }
    const int nRounds = argc == 3 ? atoi(argv[2]) : 5;
    const CStringW strFolder(argv[1]);
    std::wstring strRoot = strFolder.GetString();
    if (strRoot.empty() || strRoot.back() != L'\\')
        strRoot += L'\\';
    std::vector<double> plain, walk;
    size_t nPlain = 0;
    int nEnum = 0;
    CFileUtil util;
    for (int r = 0; r < nRounds; ++r) {
        double t0 = NowMs();
        // A fresh list each round, made inside the timed span as the other walk's is, so counts do
        // not add up across rounds.
        std::vector<std::wstring> files;
        PlainWalk(strRoot, files);
        plain.push_back(NowMs() - t0);
        nPlain = files.size();

        t0 = NowMs();
        CStringListW list;
        util.EnumFiles(strFolder, &list, TRUE);
        walk.push_back(NowMs() - t0);
        nEnum = list.GetCount();
    }
    printf("files=%d plain_files=%u plain_ms=%.1f walk_ms=%.1f\n", nEnum, static_cast<unsigned>(nPlain), Median(plain),
           Median(walk));
    // Only the last round's counts are compared, not the paths.
    return static_cast<size_t>(nEnum) == nPlain ? 0 : 1;
}
