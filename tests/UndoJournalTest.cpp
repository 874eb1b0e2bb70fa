// The undo journal on real files: what a run keeps before each swap, what is read back after a restart
// or a run that ended part way, and the undo of each file, refused where the file changed or is gone.
#include "engine/JournalException.h"
#include "engine/Rewrite.h"
#include "engine/UndoJournal.h"
#include "File.h"
#include "FileException.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace {
BY_HANDLE_FILE_INFORMATION InfoOf(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
    }
    return info;
}

// Ends the process's work at the swap, as a process ended from outside would: the journal then holds the
// file's entry and the file is as it was.
struct ProcessEnded {};
struct EndAtSwap : CFileFaults {
    DWORD OnReplace(LPCWSTR, LPCWSTR) override { throw ProcessEnded(); }
};

// A file rewritten as a run rewrites it, through the engine's rewrite with the journal. bSwap false: the
// run goes no further than the keep, the file closed.
bool Rewrite(CUndoJournal& journal, const std::string& path, const std::string& content, bool bSwap = true)
{
    const CStringW strPath(path.c_str());
    CFile file;
    if (!file.Open(strPath, CFile::modeReadWrite))
        return false;
    CFile::Status status;
    file.GetStatus(status);
    CRewrite rewrite(strPath, file, status, true, &journal);
    rewrite.Begin(content.size());
    rewrite.Append(content.data(), content.size());
    EndAtSwap end;
    CFile::s_pFaults = bSwap ? CFile::s_pFaults : &end;
    try {
        const bool bDone = rewrite.Commit();
        CFile::s_pFaults = nullptr;
        return bDone;
    } catch (CJournalException& e) {
        SetLastError(e.m_dwOsError);
    } catch (ProcessEnded&) {
        CFile::s_pFaults = nullptr;
        return !bSwap;
    }
    CFile::s_pFaults = nullptr;
    return false;
}

std::vector<std::string> PathsOf(const std::vector<CUndoJournal::Entry>& entries)
{
    std::vector<std::string> paths;
    for (const CUndoJournal::Entry& e : entries)
        paths.push_back(Narrow(std::wstring(e.strPath.GetString())));
    return paths;
}

// Every file under a folder, sub-folders' files by their path from it.
size_t CountFiles(const std::string& folder)
{
    size_t n = 0;
    for (const std::string& name : ListDir(folder)) {
        const std::string path = folder + "\\" + name;
        n += (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ? CountFiles(path) : 1;
    }
    return n;
}
}

TEST(UndoJournalTest, UndoPutsBackEveryFileOfTheRunAndKeepsWhatAFileIs)
{
    CTempDir dir, store;
    MakeDir(dir / "sub");
    struct Case {
        std::string name, before, after;
    } cases[] = {
        {"ansi.txt", "\xC4\xE3\xBA\xC3 old text", "\xC4\xE3\xBA\xC3 new text, longer"},
        {"utf8.txt", "\xEF\xBB\xBFold \xE4\xB8\xAD", "\xEF\xBB\xBFnew"},
        {"utf16.txt", std::string("\xFF\xFEo\0l\0d\0", 8), std::string("\xFF\xFEn\0e\0w\0!\0", 10)},
        {"sub\\empty-after.txt", "something", ""},
        {"linked.txt", "old in both names", "new in both names"},
    };
    for (const Case& c : cases)
        WriteBytes(dir / c.name, c.before);
    ASSERT_TRUE(CreateHardLinkA((dir / "other-name.txt").c_str(), (dir / "linked.txt").c_str(), nullptr));
    const std::vector<std::string> names = ListDir(dir.Path());
    SetFileAttributesA((dir / "ansi.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const BY_HANDLE_FILE_INFORMATION before = InfoOf(dir / "ansi.txt");

    {
        CUndoJournal journal(Widen(store.Path()).c_str());
        for (const Case& c : cases)
            ASSERT_TRUE(Rewrite(journal, dir / c.name, c.after)) << c.name;
        journal.EndRun();
    }
    for (const Case& c : cases)
        ASSERT_EQ(ReadBytes(dir / c.name), c.after) << c.name;
    EXPECT_EQ(ReadBytes(dir / "other-name.txt"), "new in both names");

    CUndoJournal journal(Widen(store.Path()).c_str());
    const std::vector<CUndoJournal::Entry> entries = journal.Load();
    ASSERT_EQ(entries.size(), std::size(cases));
    // The old file itself went into the journal, not a copy of it.
    bool bMoved = false;
    for (const CUndoJournal::Entry& e : entries) {
        EXPECT_EQ(e.nOldSize, ReadBytes(std::wstring(e.strOld.GetString())).size());
        if (Narrow(std::wstring(e.strPath.GetString())) == dir / "ansi.txt") {
            const BY_HANDLE_FILE_INFORMATION kept = InfoOf(Narrow(std::wstring(e.strOld.GetString())));
            bMoved = kept.nFileIndexLow == before.nFileIndexLow && kept.nFileIndexHigh == before.nFileIndexHigh;
        }
    }
    EXPECT_TRUE(bMoved);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        EXPECT_EQ(journal.Undo(*it), CUndoJournal::UNDONE) << Narrow(std::wstring(it->strPath.GetString()));

    for (const Case& c : cases)
        EXPECT_EQ(ReadBytes(dir / c.name), c.before) << c.name;
    EXPECT_EQ(ReadBytes(dir / "other-name.txt"), "old in both names");
    EXPECT_EQ(InfoOf(dir / "linked.txt").nNumberOfLinks, 2u);
    EXPECT_EQ(GetFileAttributesA((dir / "ansi.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, DWORD(FILE_ATTRIBUTE_HIDDEN));
    // Nothing is left to undo, and the journal is gone; nothing was ever left beside the files.
    EXPECT_TRUE(CUndoJournal(Widen(store.Path()).c_str()).Load().empty());
    EXPECT_EQ(CountFiles(store.Path()), 0u);
    EXPECT_EQ(ListDir(dir.Path()), names);
}

TEST(UndoJournalTest, AFileChangedOrGoneSinceTheRunIsLeftAsItIs)
{
    CTempDir dir, store;
    for (const char* name : {"a.txt", "edited.txt", "deleted.txt", "same-size.txt"})
        WriteBytes(dir / name, std::string("old ") + name);
    {
        CUndoJournal journal(Widen(store.Path()).c_str());
        for (const char* name : {"a.txt", "edited.txt", "deleted.txt", "same-size.txt"})
            ASSERT_TRUE(Rewrite(journal, dir / name, std::string("new ") + name));
        journal.EndRun();
    }
    WriteBytes(dir / "edited.txt", "the user's edit");
    // The same size, one byte other: the hash tells.
    WriteBytes(dir / "same-size.txt", "new same-size.tx!");
    DeleteFileA((dir / "deleted.txt").c_str());

    CUndoJournal journal(Widen(store.Path()).c_str());
    const std::vector<CUndoJournal::Entry> entries = journal.Load();
    ASSERT_EQ(entries.size(), 4u);
    const CUndoJournal::Outcome expected[] = {CUndoJournal::UNDONE, CUndoJournal::CHANGED, CUndoJournal::MISSING,
                                              CUndoJournal::CHANGED};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(journal.Undo(entries[i]), expected[i]) << PathsOf(entries)[i];
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "old a.txt");
    EXPECT_EQ(ReadBytes(dir / "edited.txt"), "the user's edit");
    EXPECT_EQ(ReadBytes(dir / "same-size.txt"), "new same-size.tx!");
    EXPECT_FALSE(FileExists(dir / "deleted.txt"));
    EXPECT_TRUE(CUndoJournal(Widen(store.Path()).c_str()).Load().empty());
}

TEST(UndoJournalTest, OnlyTheLastRunThatRewroteAFileIsKept)
{
    CTempDir dir, store;
    for (const char* name : {"first.txt", "second.txt", "third.txt"})
        WriteBytes(dir / name, "old");
    const CStringW strStore(store.Path().c_str());
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, dir / "first.txt", "run 1"));
        journal.EndRun();
        ASSERT_TRUE(Rewrite(journal, dir / "second.txt", "run 2"));
        journal.EndRun();
        // A run whose only file could not be swapped rewrote nothing: the journal before stays.
        ASSERT_TRUE(Rewrite(journal, dir / "third.txt", "run 3", false));
        journal.Drop();
        journal.EndRun();
    }
    CUndoJournal journal(strStore);
    EXPECT_EQ(PathsOf(journal.Load()), std::vector<std::string>{dir / "second.txt"});
    EXPECT_EQ(ListDir(store.Path()).size(), 1u);
    EXPECT_EQ(ReadBytes(dir / "third.txt"), "old");
}

// A run of more files than one of the journal's folders holds, or a folder of those: every file comes back,
// and the next run that rewrites a file takes the whole journal before it off the disk.
TEST(UndoJournalTest, AManyFileRunIsUndoneWholeAndTheNextRunTakesItsJournalAway)
{
    CTempDir dir, store;
    const CStringW strStore(store.Path().c_str());
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
        WriteBytes(paths.back(), "old " + std::to_string(i));
    }
    for (int nPass = 0; nPass < 2; ++nPass) {
        {
            CUndoJournal journal(strStore);
            for (size_t i = 0; i < paths.size(); ++i)
                ASSERT_TRUE(Rewrite(journal, paths[i], "new " + std::to_string(i))) << paths[i];
            journal.EndRun();
        }
        CUndoJournal journal(strStore);
        std::vector<CUndoJournal::Entry> entries = journal.Load();
        ASSERT_EQ(PathsOf(entries), paths);
        if (nPass == 0) {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                EXPECT_EQ(journal.Undo(*it), CUndoJournal::UNDONE);
            for (size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(ReadBytes(paths[i]), "old " + std::to_string(i));
            EXPECT_EQ(CountFiles(store.Path()), 0u);
        }
    }
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, paths[0], "newer"));
        journal.EndRun();
    }
    CUndoJournal journal(strStore);
    EXPECT_EQ(PathsOf(journal.Load()), std::vector<std::string>{paths[0]});
    // The last run's record file and the one file's old content, and nothing of the run before.
    EXPECT_EQ(ListDir(store.Path()).size(), 1u);
    EXPECT_EQ(CountFiles(store.Path()), 2u);
}

// The run ends at any moment, the process gone: each entry the journal holds whole and whose swap happened
// can be undone, whether or not the swap was marked done; a torn record at the end is passed over.
TEST(UndoJournalTest, ARunThatEndedPartWayIsUndoneWhereItSwapped)
{
    CTempDir dir, store;
    for (const char* name : {"done.txt", "unmarked.txt", "not-swapped.txt"})
        WriteBytes(dir / name, std::string("old ") + name);
    const CStringW strStore(store.Path().c_str());
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, dir / "done.txt", "new 1"));
        // Swapped, but the process ended before the swap was marked done.
        ASSERT_TRUE(Rewrite(journal, dir / "unmarked.txt", "new 2", false));
        WriteBytes(dir / "unmarked.txt.new", "new 2");
        ASSERT_TRUE(MoveFileExA((dir / "unmarked.txt.new").c_str(), (dir / "unmarked.txt").c_str(),
                                MOVEFILE_REPLACE_EXISTING));
        ASSERT_TRUE(Rewrite(journal, dir / "not-swapped.txt", "new 3", false));
    }
    // A torn record after the last whole one: the start of a record like the first.
    const std::vector<std::string> runs = ListDir(store.Path());
    ASSERT_EQ(runs.size(), 1u);
    const std::string journalFile = store / (runs[0] + "\\journal");
    const std::string records = ReadBytes(journalFile);
    WriteBytes(journalFile, records + records.substr(0, 40));

    CUndoJournal journal(strStore);
    const std::vector<CUndoJournal::Entry> entries = journal.Load();
    EXPECT_EQ(PathsOf(entries), (std::vector<std::string>{dir / "done.txt", dir / "unmarked.txt"}));
    for (const CUndoJournal::Entry& e : entries)
        EXPECT_EQ(journal.Undo(e), CUndoJournal::UNDONE);
    EXPECT_EQ(ReadBytes(dir / "done.txt"), "old done.txt");
    EXPECT_EQ(ReadBytes(dir / "unmarked.txt"), "old unmarked.txt");
    EXPECT_EQ(ReadBytes(dir / "not-swapped.txt"), "old not-swapped.txt");
}

// A journal that cannot be written says so before the file is touched, and leaves nothing behind.
TEST(UndoJournalTest, AJournalThatCannotBeWrittenRefusesTheFile)
{
    struct FullDisk : CFileFaults {
        DWORD OnWrite(const CFile& file, uint64_t, UINT& nCount) override
        {
            if (wcsstr(file.GetFilePath(), m_strStore) != file.GetFilePath().GetString())
                return 0;
            nCount /= 2;
            return ERROR_DISK_FULL;
        }
        CStringW m_strStore;
    };
    CTempDir dir, store;
    WriteBytes(dir / "a.txt", "old a");
    ASSERT_TRUE(CreateHardLinkA((dir / "b.txt").c_str(), (dir / "a.txt").c_str(), nullptr));
    WriteBytes(dir / "not-a-folder", "");
    const struct {
        const char* what;
        std::string folder;
        bool bFull;
        const char* file;
    } cases[] = {
        {"folder under a file", dir / "not-a-folder\\undo", false, "a.txt"},
        {"disk full, record", store.Path(), true, "a.txt"},
        {"disk full, copy", store.Path(), true, "b.txt"},
    };
    for (const auto& c : cases) {
        FullDisk faults;
        faults.m_strStore = CStringW(store.Path().c_str());
        if (c.bFull)
            CFile::s_pFaults = &faults;
        {
            CUndoJournal journal(CStringW(c.folder.c_str()));
            EXPECT_FALSE(Rewrite(journal, dir / c.file, "new")) << c.what;
            journal.EndRun();
        }
        CFile::s_pFaults = nullptr;
        EXPECT_EQ(ReadBytes(dir / c.file), "old a") << c.what;
        EXPECT_EQ(CountFiles(store.Path()), 0u) << c.what;
        EXPECT_TRUE(CUndoJournal(CStringW(c.folder.c_str())).Load().empty()) << c.what;
    }
}
