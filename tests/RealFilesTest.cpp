// The engine on files as users have them: odd names, long paths, attributes, files that another
// program holds, that vanish, that loop back through a link, or that do not fit in memory.
#include "collect/FileUtil.h"
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

namespace {
using Driver = CDialogDriver;

struct Outcome {
    bool result;
    int found;
    int replaced;
    std::string remark;
};

const int UNSET = -7000;

Outcome Process(CReplaceEngine& engine, const std::string& path, const char* find = "foo",
                const char* replace = "foo-bar")
{
    Outcome o{false, UNSET, UNSET, ""};
    CString remark("(unset)");
    o.result = engine.ProcessFile(path.c_str(), find, replace, o.found, o.replaced, remark);
    o.remark = remark.GetString();
    return o;
}

std::vector<std::string> Enum(const std::string& folder)
{
    CFileUtil util;
    CStringList list;
    util.EnumFiles(folder.c_str(), &list, TRUE);
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos).GetString());
    return out;
}

std::wstring Wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size())) - 1);
    return w;
}

// Length in characters, which is what the system's path limit counts.
size_t Characters(const std::string& s)
{
    return Wide(s).size();
}

const FILETIME OLD_TIME = {0x12345678, 0x01C00000};

void SetOldTime(const std::string& path)
{
    HANDLE h = CreateFileW((L"\\\\?\\" + Wide(path)).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, nullptr, nullptr, &OLD_TIME);
    CloseHandle(h);
}

bool HasOldTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW((L"\\\\?\\" + Wide(path)).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime.dwLowDateTime == OLD_TIME.dwLowDateTime &&
           data.ftLastWriteTime.dwHighDateTime == OLD_TIME.dwHighDateTime;
}

const std::string CONTENT = "a foo 中文 foo\r\nfoo";
const std::string REWRITTEN = "a foo-bar 中文 foo-bar\r\nfoo-bar";
}

TEST(RealFiles, OddNamesInOddFoldersAreAddedAndRewritten)
{
    CTempDir dir;
    const char* folders[] = {"子目录", "sub folder", ".dot folder", "a.b.c", "子目录\\更 深.的 目录"};
    for (const char* f : folders)
        MakeDir(dir / f);
    const char* names[] = {
        "中文名字.txt", "name with spaces.txt", "  leading spaces.txt", "several.dots.in.one.name.txt",
        ".leading-dot", "..two-leading-dots.txt", "no-extension", "全角　空格.txt", "子目录\\文件 一.log",
        "sub folder\\x.y.z", ".dot folder\\.also-dotted", "a.b.c\\名.字.txt", "子目录\\更 深.的 目录\\深 处.txt",
    };
    for (const char* n : names)
        WriteBytes(dir / n, CONTENT);

    // Added as "添加目录..." adds them: every file below the folder, each once.
    std::vector<std::string> files = Enum(dir.Path());
    std::vector<std::string> expected;
    for (const char* n : names)
        expected.push_back(dir / n);
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const std::string& path : files) {
        const Outcome o = Process(engine, path);
        EXPECT_TRUE(o.result) << path;
        EXPECT_EQ(o.found, 3) << path;
        EXPECT_EQ(o.replaced, 3) << path;
        EXPECT_EQ(o.remark, "替换成功") << path;
        EXPECT_EQ(ReadBytes(path), REWRITTEN) << path;
    }
    ASSERT_FALSE(driver.Seen().empty());
    EXPECT_EQ(driver.Seen()[0].file, files[0]) << "the dialog shows the path as it is";
    EXPECT_EQ(Enum(dir.Path()).size(), files.size()) << "no file more or less in the tree";
}

TEST(RealFiles, PathsAtTheSystemsLengthLimit)
{
    // MAX_PATH (260) holds the terminating zero: 259 characters is the longest path that Windows' ordinary
    // calls take, and a folder of at most 248 (room for an 8.3 name). Windows refuses a 260-character path
    // unless it is given in the "\\?\" form, which this program never uses; Wine takes it as it is. Either
    // way the file is processed whole or refused whole.
    CTempDir dir;
    struct Case {
        const char* name;
        size_t nPath;     // characters in the whole path
        size_t nFolder;   // characters in the folder holding the file
        bool bChinese;    // the folder and name of double-byte characters
        bool bLimit;      // past what Windows takes
    } cases[] = {
        {"259 characters, a long name", 259, 200, false, false},
        {"259 characters, the longest folder", 259, 248, false, false},
        {"255 characters, the longest folder, a short name", 255, 248, false, false},
        {"259 characters of Chinese", 259, 200, true, false},
        {"259 characters of Chinese, the longest folder", 259, 248, true, false},
        {"260 characters", 260, 200, false, true},
        {"260 characters of Chinese", 260, 230, true, true},
    };
    int k = 0;
    for (const Case& c : cases) {
        // Folders of at most 80 characters each (Linux counts a name's limit in UTF-8 bytes, three for
        // each of these characters), down to the wanted length.
        std::string folder = dir / std::to_string(k++);
        MakeDir(folder);
        const std::string unit = c.bChinese ? "深" : "d";
        size_t nLeft = c.nFolder - Characters(folder);
        for (size_t m = (nLeft + 80) / 81; m > 0; --m) {
            const size_t nShare = nLeft / m;  // this folder's name and its backslash
            nLeft -= nShare;
            folder += "\\";
            for (size_t i = 1; i < nShare; ++i)
                folder += unit;
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Wide(folder)).c_str(), nullptr)) << c.name;
        }
        ASSERT_EQ(Characters(folder), c.nFolder) << c.name;
        std::string name;
        while (Characters(folder) + 1 + Characters(name) < c.nPath)
            name = (c.bChinese ? "名" : "n") + name;
        const std::string path = folder + "\\" + name;
        ASSERT_EQ(Characters(path), c.nPath) << c.name;
        // Made with the "\\?\" form so the longest one can be made at all.
        HANDLE h = CreateFileW((L"\\\\?\\" + Wide(path)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
        DWORD n = 0;
        WriteFile(h, CONTENT.data(), static_cast<DWORD>(CONTENT.size()), &n, nullptr);
        CloseHandle(h);
        SetOldTime(path);

        // Added through the folder walk, as the user adds them.
        const std::vector<std::string> files = Enum(folder);
        ASSERT_EQ(files.size(), 1u) << c.name;
        EXPECT_EQ(files[0], path) << c.name;

        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, path);
        if (c.bLimit && o.remark == "不能打开文件") {
            EXPECT_FALSE(o.result) << c.name;
            EXPECT_TRUE(HasOldTime(path)) << c.name;
            EXPECT_EQ(driver.Seen().size(), 0u) << c.name;
        } else {
            if (c.bLimit)
                printf("%s: taken by this system as it is\n", c.name);
            EXPECT_TRUE(o.result) << c.name;
            EXPECT_EQ(o.replaced, 3) << c.name;
            EXPECT_EQ(o.remark, "替换成功") << c.name;
            EXPECT_EQ(ReadBytes(path), REWRITTEN) << c.name;
            ASSERT_EQ(driver.Seen().size(), 1u) << c.name;
            EXPECT_EQ(driver.Seen()[0].file, path) << c.name;
        }
        EXPECT_EQ(ListDir(folder).size(), 1u) << c.name << ": a temporary file was left behind";
        DeleteFileW((L"\\\\?\\" + Wide(path)).c_str());
    }
}
