// A long run as a user makes one: ten thousand files in the main dialog's job list, "替换全部" on the
// first question, then every row and every file checked, and the program's memory back where it was.
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <psapi.h>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

// As in the program: the application object, whose main window the running dialog is.
CWinApp g_app;

const int FILES = 10000;
// Room for what a heap keeps after a run without holding it for anything; a leak of some two hundred
// bytes per file would already fill it.
const SIZE_T MEMORY_SLACK = 2u << 20;

struct Job {
    std::string path;
    std::string before;
    std::string after;
    int found;
    bool bReadOnly;
};

// File i: a few lines of mixed text with i % 6 occurrences of the find text; a few are read-only.
Job MakeJob(const std::string& root, int i)
{
    Job job;
    char name[80];
    snprintf(name, sizeof name, "\\%d\\%d\\文件 %05d.txt", i / 1000, i / 100 % 10, i);
    job.path = root + name;
    job.found = i % 6;
    job.bReadOnly = i % 997 == 0 && job.found > 0;
    char line[80];
    for (int k = 0; k < 6; ++k) {
        snprintf(line, sizeof line, "第%d行 %s 数据 %d\r\n", k, k < job.found ? "旧名字" : "别的字", i * 7 + k);
        job.before += line;
        snprintf(line, sizeof line, "第%d行 %s 数据 %d\r\n", k, k < job.found ? "新的名字" : "别的字", i * 7 + k);
        job.after += line;
    }
    if (job.bReadOnly || job.found == 0)
        job.after = job.before;
    return job;
}

// A row as "添加目录..." appends it, its number and the file's path, showing what an earlier run left
// in it: the list's cells exist before the run, so that what the run keeps is all the memory check sees.
void AddRow(HWND hList, int nItem, const std::string& path)
{
    const std::string number = std::to_string(nItem + 1);
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<char*>(number.c_str());
    SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = const_cast<char*>(path.c_str());
    SendMessageA(hList, LVM_SETITEMTEXTA, nItem, reinterpret_cast<LPARAM>(&item));
    const char* earlier[] = {"0", "0", "没有替换"};
    for (int c = 0; c < 3; ++c) {
        item.iSubItem = 2 + c;
        item.pszText = const_cast<char*>(earlier[c]);
        SendMessageA(hList, LVM_SETITEMTEXTA, nItem, reinterpret_cast<LPARAM>(&item));
    }
}
}

TEST(LongRun, TenThousandFilesWithReplaceAllThroughTheMainDialog)
{
    CTempDir dir;
    std::vector<Job> jobs;
    jobs.reserve(FILES);
    for (int i = 0; i < FILES; ++i) {
        jobs.push_back(MakeJob(dir.Path(), i));
        if (i % 100 == 0) {
            MakeDir(dir / std::to_string(i / 1000));
            MakeDir(dir / (std::to_string(i / 1000) + "\\" + std::to_string(i / 100 % 10)));
        }
        WriteBytes(jobs.back().path, jobs.back().before);
        if (jobs.back().bReadOnly)
            SetFileAttributesA(jobs.back().path.c_str(), FILE_ATTRIBUTE_READONLY);
    }

    std::vector<std::array<std::string, 5>> rows(FILES);
    SIZE_T nBefore = 0, nAfter = 0;
    int nRowsBefore = 0;
    Driver driver;
    driver.Then([&](HWND h) {
        HWND hList = GetDlgItem(h, IDC_JOBLIST);
        // Wine's list lays itself out again at every row added while it draws: minutes for these rows.
        SendMessageA(hList, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < FILES; ++i)
            AddRow(hList, i, jobs[i].path);
        SendMessageA(hList, WM_SETREDRAW, TRUE, 0);
        nRowsBefore = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
        SetDlgItemTextA(h, IDC_FIND, "旧名字");
        SetDlgItemTextA(h, IDC_REPLACE, "新的名字");
        PostMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
    });
    driver.Then([&](HWND h) {
        // The first question of the run, in file 2: no more after it. What the run's start and its
        // question dialog take is in the figure from here on; what the run then keeps is not.
        nBefore = PrivateBytes();
        Driver::Click(IDC_REPLACE_ALL)(h);
    });
    driver.Then([&](HWND h) {
        // Back in the main dialog, while the run goes on without questions: wait for its end, as the user does.
        WaitForRunEnd(h, 600000);
        nAfter = PrivateBytes();
        HWND hList = GetDlgItem(h, IDC_JOBLIST);
        for (int i = 0; i < FILES; ++i)
            for (int c = 0; c < 5; ++c)
                rows[i][c] = CellText(hList, i, c);
        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    {
        CMainDlg dlg;
        g_app.m_pMainWnd = &dlg;
        dlg.DoModal();
        g_app.m_pMainWnd = nullptr;
    }
    ASSERT_EQ(driver.Pending(), 0u) << "the run did not go as a Replace all run goes";
    ASSERT_EQ(nRowsBefore, FILES);
    ASSERT_EQ(driver.Seen().size(), 3u) << "one question in the whole run";

    int nBad = 0, nReplaced = 0, nReadOnly = 0;
    for (int i = 0; i < FILES && nBad < 10; ++i) {
        const Job& job = jobs[i];
        const std::string remark = job.found == 0 ? "没有替换" : job.bReadOnly ? "不能写入文件" : "替换成功";
        const std::string found = std::to_string(job.found);
        const std::vector<std::string> want = {std::to_string(i + 1), job.path, found, found, remark};
        bool bRowOk = true;
        for (int c = 0; c < 5; ++c)
            bRowOk = bRowOk && rows[i][c] == want[c];
        EXPECT_TRUE(bRowOk) << "row " << i + 1 << ": " << rows[i][2] << " / " << rows[i][3];
        const std::string now = ReadBytes(job.path);
        EXPECT_TRUE(now == job.after) << job.path;
        nBad += !bRowOk || now != job.after;
        nReplaced += job.bReadOnly ? 0 : job.found;
        nReadOnly += job.bReadOnly;
    }
    EXPECT_EQ(nBad, 0);
    // Nothing but the files in the tree: no temporary file left anywhere.
    size_t nFiles = 0;
    for (int a = 0; a <= (FILES - 1) / 1000; ++a)
        for (int b = 0; b < 10; ++b)
            nFiles += ListDir(dir / (std::to_string(a) + "\\" + std::to_string(b))).size();
    EXPECT_EQ(nFiles, static_cast<size_t>(FILES));

    printf("%d files, %d occurrences replaced, %d read-only files left alone; private bytes %lu KiB before the "
           "run, %lu KiB after\n",
           FILES, nReplaced, nReadOnly, static_cast<unsigned long>(nBefore >> 10),
           static_cast<unsigned long>(nAfter >> 10));
    EXPECT_LE(nAfter, nBefore + MEMORY_SLACK) << "memory kept after the run";
}
