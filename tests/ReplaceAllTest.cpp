// Replace all on files of some megabytes: every occurrence wherever it lies, the new content written out
// block by block, and a file left whole when that write fails or cannot start.
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "File.h"
#include "FileException.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {
const size_t SLICE = CReplaceEngine::READ_CHUNK_SIZE;
const size_t BLOCK = CReplaceEngine::WRITE_BLOCK_SIZE;

struct Result {
    int found = 0;
    std::string after;
};

// The rules, the slow and obvious way: an occurrence begins where a character begins (counted from the
// first byte), has no byte at or behind the first zero of its 65,525-byte slice, and the leftmost ones win.
Result Model(const std::string& text, const std::string& find, const std::string& replace)
{
    const size_t n = text.size(), m = find.size();
    std::vector<bool> start(n + 2, false);
    for (size_t c = 0; c < n; c += IsDBCSLeadByte(static_cast<BYTE>(text[c])) ? 2 : 1)
        start[c] = true;
    std::vector<size_t> deadBefore(n + 1, 0);  // dead bytes in [0, i)
    for (size_t s = 0; s < n; s += SLICE) {
        bool dead = false;
        for (size_t i = s; i < n && i < s + SLICE; ++i) {
            dead = dead || text[i] == '\0';
            deadBefore[i + 1] = deadBefore[i] + (dead ? 1 : 0);
        }
    }
    Result r;
    size_t copied = 0;
    for (size_t i = 0; i + m <= n;) {
        if (start[i] && deadBefore[i + m] == deadBefore[i] && memcmp(text.data() + i, find.data(), m) == 0) {
            ++r.found;
            r.after += text.substr(copied, i - copied) + replace;
            copied = i + m;
            i += m;
        } else {
            ++i;
        }
    }
    r.after += text.substr(copied);
    return r;
}

std::string Put(std::string text, size_t at, const std::string& piece)
{
    text.replace(at, piece.size(), piece);
    return text;
}

// Runs one file the way a run goes on after 替换全部 was answered for its first occurrence, or, given
// an earlier file, for the occurrence in that one.
Result ReplaceAll(const std::string& path, const std::string& find, const std::string& replace, std::string& remark,
                  bool& result, const std::string& earlier = std::string())
{
    CDialogDriver driver;
    driver.Then(CDialogDriver::Click(1022));
    CReplaceEngine engine;
    Result r;
    if (!earlier.empty()) {
        // Large, so that its read buffer is the one the file after it reads into.
        const std::string rest(3 << 20, '~');
        WriteBytes(earlier, find + rest);
        int found = 0, replaced = 0;
        CString strRemark;
        engine.ProcessFile(earlier.c_str(), find.c_str(), replace.c_str(), found, replaced, strRemark);
        EXPECT_TRUE(ReadBytes(earlier) == replace + rest);
        EXPECT_EQ(driver.Seen().size(), 1u);
    }
    int replaced = 0;
    CString strRemark;
    result = engine.ProcessFile(path.c_str(), find.c_str(), replace.c_str(), r.found, replaced, strRemark);
    EXPECT_EQ(replaced, r.found);
    remark = strRemark.GetString();
    r.after = ReadBytes(path);
    return r;
}

// A disk that fills up once the new file has reached a given size.
class DiskFull : public CFileFaults {
public:
    explicit DiskFull(uint64_t nRoom) : m_nRoom(nRoom) {}
    DWORD OnWrite(const CFile&, uint64_t nPosition, UINT& nCount) override
    {
        if (nPosition + nCount <= m_nRoom)
            return 0;
        nCount = m_nRoom > nPosition ? static_cast<UINT>(m_nRoom - nPosition) : 0;
        return ERROR_DISK_FULL;
    }

private:
    uint64_t m_nRoom;
};
}

TEST(ReplaceAll, LargeFilesAgreeWithTheRules)
{
    const size_t W = 4 * SLICE;  // a few slices, and some megabytes, so every kind of edge is crossed
    const std::string zhong = "\xD6\xD0";
    std::string edges(9 * W, '.');
    for (size_t k = 1; k <= 8; ++k)
        for (size_t d : {k * W - 3, k * W + 7, k * SLICE - 1, k * SLICE + 700})
            edges = Put(edges, d, "abcd");
    std::string zeros = edges;
    for (size_t k = 1; k <= 8; ++k)
        zeros[k * SLICE - 2 - (k % 3)] = '\0';  // cuts some of the occurrences around slice ends
    std::string gbk = Repeat(".", W - 1) + "\x81" + "ab" + Repeat(zhong + "ab", 600000);
    std::string longFind(3 * W, 'a');
    for (size_t k = 1; k <= 2; ++k)
        longFind = Put(longFind, k * W - 50, std::string(99, 'a') + "b");

    struct Case {
        const char* name;
        std::string text;
        std::string find;
        std::string replace;
    } cases[] = {
        {"occurrences across slice and window ends", edges, "abcd", "0123456789x"},
        {"zero bytes before slice ends", zeros, "abcd", "Z"},
        {"double-byte characters, a lead byte before a window end", gbk, "ab", "AB!"},
        {"a 100-byte find text across window ends", longFind, std::string(99, 'a') + "b", "#"},
        {"one occurrence at each end of a long file", "foo" + std::string(3 * BLOCK, '-') + "foo", "foo", "barbaz"},
        {"an occurrence every eleven bytes", Repeat("0123456789\n", 300000), "\n", "\r\n"},
        // Three megabytes: more than the engine holds at once.
        {"every other byte an occurrence that begins no character", Repeat(zhong, 1500000),
         "\xD0" + Repeat(zhong, 49) + "\xD6", "x"},
        {"a double-byte find text in step", Repeat(zhong, 1500000), Repeat(zhong, 50), "y"},
        // No byte of the find text for megabytes, then one that begins no character, and one that does.
        {"a match on a trail byte far past the last one", Put(Put(Repeat(zhong, 1500000), 2600000, "X"), 2900001, "X"),
         "\xD0X", "!"},
    };
    for (const Case& c : cases) {
        const Result want = Model(c.text, c.find, c.replace);
        // 替换全部 answered in this file, and carried over from an earlier file of the run.
        for (bool bCarried : {false, true}) {
            const std::string name = std::string(c.name) + (bCarried ? ", carried over" : ", in this file");
            CTempDir dir;
            const std::string path = dir / "big.txt";
            WriteBytes(path, c.text);
            std::string remark;
            bool result = false;
            const Result got = ReplaceAll(path, c.find, c.replace, remark, result, bCarried ? dir / "first.txt" : "");
            EXPECT_TRUE(result) << name;
            EXPECT_EQ(got.found, want.found) << name;
            EXPECT_EQ(remark, want.found ? "替换成功" : "没有替换") << name;
            EXPECT_EQ(got.after.size(), want.after.size()) << name;
            EXPECT_TRUE(got.after == want.after) << name << ": the new content differs";
            EXPECT_EQ(ListDir(dir.Path()).size(), bCarried ? 2u : 1u) << name << ": something else is left in the folder";
        }
    }
}

TEST(ReplaceAll, AWriteErrorInAnyBlockLeavesTheFileWhole)
{
    const std::string content = Repeat("foo and more text\r\n", 200000);  // 3.8 MB, growing by 3 bytes a line
    const uint64_t nNew = content.size() + 3 * 200000;
    const uint64_t rooms[] = {0, 1, BLOCK - 1, BLOCK, BLOCK + 5, 3 * BLOCK + 17, nNew - 1};
    for (uint64_t room : rooms) {
        CTempDir dir;
        const std::string path = dir / "w.txt";
        WriteBytes(path, content);
        DiskFull fault(room);
        CFile::s_pFaults = &fault;
        bool raised = false;
        try {
            std::string remark;
            bool result = false;
            ReplaceAll(path, "foo", "foobar", remark, result);
        } catch (const CFileException& e) {
            raised = true;
            EXPECT_EQ(e.m_dwOsError, static_cast<DWORD>(ERROR_DISK_FULL)) << "room " << room;
            EXPECT_EQ(std::string(CString(e.m_strFileName)), path) << "room " << room << ": the error names another file";
        }
        CFile::s_pFaults = nullptr;
        EXPECT_TRUE(raised) << "room " << room;
        EXPECT_TRUE(ReadBytes(path) == content) << "room " << room << ": the file changed";
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << "room " << room << ": a temporary file was left behind";
    }
}

TEST(ReplaceAll, AReadOnlyLargeFileIsCountedAndLeftAlone)
{
    CTempDir dir;
    const std::string path = dir / "ro.txt";
    const std::string content = Repeat("foo and more text\r\n", 200000);
    WriteBytes(path, content);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string remark;
    bool result = false;
    const Result got = ReplaceAll(path, "foo", "foobar", remark, result);
    EXPECT_TRUE(result);
    EXPECT_EQ(got.found, 200000);
    EXPECT_EQ(remark, "不能写入文件");
    EXPECT_TRUE(got.after == content);
    EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << "a temporary file was left behind";
}

namespace {
// A disk that fails to read one file from a given byte on.
class BadSector : public CFileFaults {
public:
    BadSector(const std::string& path, uint64_t nAt) : m_path(path), m_nAt(nAt) {}
    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        if (m_path != CString(file.GetFilePath()).GetString() || nPosition + nCount <= m_nAt)
            return 0;
        nCount = m_nAt > nPosition ? static_cast<UINT>(m_nAt - nPosition) : 0;
        return ERROR_CRC;
    }

private:
    std::string m_path;
    uint64_t m_nAt;
};
}

TEST(ReplaceAll, AReadErrorInALaterFileOfTheRunLeavesItWhole)
{
    // After 替换全部 in the first file, the second is read as the search goes; a read error anywhere in it
    // must leave it as it was, with no new file beside it.
    const std::string content = Repeat("foo and more text\r\n", 200000);
    const size_t WINDOW = CReplaceEngine::READ_WINDOW_SIZE;
    const uint64_t positions[] = {0, 1, WINDOW - 1, WINDOW, 5 * WINDOW + 17, content.size() - 1};
    for (uint64_t at : positions) {
        CTempDir dir;
        const std::string first = dir / "first.txt", big = dir / "big.txt";
        WriteBytes(first, "foo");
        WriteBytes(big, content);
        CReplaceEngine engine;
        CDialogDriver driver;
        driver.Then(CDialogDriver::Click(1022));
        int found = 0, replaced = 0;
        CString remark;
        EXPECT_TRUE(engine.ProcessFile(first.c_str(), "foo", "foobar", found, replaced, remark)) << "at " << at;
        BadSector fault(big, at);
        CFile::s_pFaults = &fault;
        bool raised = false;
        try {
            engine.ProcessFile(big.c_str(), "foo", "foobar", found, replaced, remark);
        } catch (const CFileException& e) {
            raised = true;
            EXPECT_EQ(e.m_dwOsError, static_cast<DWORD>(ERROR_CRC)) << "at " << at;
            EXPECT_EQ(std::string(CString(e.m_strFileName)), big) << "at " << at;
        }
        CFile::s_pFaults = nullptr;
        EXPECT_TRUE(raised) << "at " << at;
        EXPECT_TRUE(ReadBytes(big) == content) << "at " << at << ": the file changed";
        EXPECT_EQ(ReadBytes(first), "foobar") << "at " << at;
        EXPECT_EQ(ListDir(dir.Path()).size(), 2u) << "at " << at << ": a temporary file was left behind";
    }
}
