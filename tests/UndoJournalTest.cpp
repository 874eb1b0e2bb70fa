// The undo journal on real files: what a run keeps before each swap, what is read back after a restart
// or a run that ended part way, and the undo of each file, refused where the file changed or is gone.
#include "engine/undo/JournalException.h"
#include "engine/Rewrite.h"
#include "engine/undo/UndoJournal.h"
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

bool Contains(const std::wstring& text, const std::string& part)
{
    return text.find(Widen(part)) != std::wstring::npos;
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
    journal.EndRun();

    // A file not there is not there yet: its old content waits for it, and the undo of it works once the
    // file is back as the run left it.
    CUndoJournal later(Widen(store.Path()).c_str());
    const std::vector<CUndoJournal::Entry> left = later.Load();
    ASSERT_EQ(PathsOf(left), std::vector<std::string>{dir / "deleted.txt"});
    EXPECT_EQ(ReadBytes(std::wstring(left[0].strOld.GetString())), "old deleted.txt");
    WriteBytes(dir / "deleted.txt", "new deleted.txt");
    EXPECT_EQ(later.Undo(left[0]), CUndoJournal::UNDONE);
    EXPECT_EQ(ReadBytes(dir / "deleted.txt"), "old deleted.txt");
    later.EndRun();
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

namespace {
// The copy of the new file into a file with two names fails once this much of it is read.
struct CopyFailsPartWay : CFileFaults {
    uint64_t nFailsAt = 0;
    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        const CStringW strName = file.GetFilePath();
        if (strName.Right(4) != L".tmp" || nPosition + nCount <= nFailsAt)
            return 0;
        nCount = nFailsAt > nPosition ? static_cast<UINT>(nFailsAt - nPosition) : 0;
        return ERROR_CRC;
    }
};

// The swap removes the old file and the new one never takes its name, as the system's replace can leave
// it: the new content stays under the new file's own name.
struct SwapLosesTheFile : CFileFaults {
    DWORD OnSwapped(LPCWSTR lpszSource, LPCWSTR lpszTarget, DWORD dwResult) override
    {
        if (dwResult)
            return dwResult;
        MoveFileW(lpszTarget, lpszSource);
        return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    }
};
}

// A rewrite that fails after the file began to change (written in place part way, or lost in the swap)
// leaves the only whole old content in the journal: it is offered back, and put back whatever the file
// then holds.
TEST(UndoJournalTest, AFileTheRunBrokeIsPutBackWhateverItHolds)
{
    const std::string before = Repeat("old line 旧\r\n", 300000), after = Repeat("new line 新的\r\n", 300000);
    const struct Case {
        const char* what;
        bool bTwoNames;
        const char* told;
    } cases[] = {
        {"written in place part way", true, "只写入了一部分"},
        {"lost in the swap", false, "原文件已不在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir, store;
        const std::string path = dir / "文件.txt", other = dir / "other name.txt";
        WriteBytes(path, before);
        if (c.bTwoNames) {
            ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), nullptr));
        }
        CopyFailsPartWay copyFails;
        copyFails.nFailsAt = 3000000;
        SwapLosesTheFile swapLoses;
        std::wstring error;
        {
            CUndoJournal journal(Widen(store.Path()).c_str());
            const CStringW strPath(path.c_str());
            CFile file;
            ASSERT_TRUE(file.Open(strPath, CFile::modeReadWrite));
            CFile::Status status;
            file.GetStatus(status);
            CRewrite rewrite(strPath, file, status, true, &journal);
            rewrite.Begin(after.size());
            rewrite.Append(after.data(), after.size());
            CFile::s_pFaults = c.bTwoNames ? static_cast<CFileFaults*>(&copyFails) : &swapLoses;
            try {
                rewrite.Commit();
            } catch (CFileException& e) {
                error = e.GetErrorMessage().GetString();
            }
            CFile::s_pFaults = nullptr;
            journal.EndRun();
        }
        EXPECT_TRUE(Contains(error, c.told)) << Narrow(error);
        EXPECT_TRUE(Contains(error, "撤销上次替换可放回原文件")) << Narrow(error);
        if (c.bTwoNames) {
            const std::string now = ReadBytes(path);
            ASSERT_TRUE(now != before && now != after) << "the file is part-written";
        } else {
            ASSERT_FALSE(FileExists(path));
        }

        CUndoJournal journal(Widen(store.Path()).c_str());
        const std::vector<CUndoJournal::Entry> entries = journal.Load();
        ASSERT_EQ(PathsOf(entries), std::vector<std::string>{path});
        EXPECT_EQ(journal.StateOf(entries[0]), CUndoJournal::WILL_RESTORE);
        EXPECT_EQ(journal.Undo(entries[0]), CUndoJournal::REPAIRED);
        journal.EndRun();
        EXPECT_TRUE(ReadBytes(path) == before);
        if (c.bTwoNames) {
            EXPECT_TRUE(ReadBytes(other) == before) << "both names hold the old content";
        }
        EXPECT_TRUE(CUndoJournal(Widen(store.Path()).c_str()).Load().empty());
        EXPECT_EQ(CountFiles(store.Path()), 0u);
    }
}

// Two windows, two runs at once: the undo takes the run that ended last, whichever began first, and holds
// its journal while it works, so that a run of the other window in the meantime takes none of it away.
TEST(UndoJournalTest, TheRunThatEndedLastIsUndoneAndHeldWhileItIs)
{
    CTempDir dir, store;
    const CStringW strStore(store.Path().c_str());
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"})
        WriteBytes(dir / name, std::string("old ") + name);
    {
        CUndoJournal first(strStore), second(strStore);
        ASSERT_TRUE(Rewrite(first, dir / "1.txt", "first run"));
        ASSERT_TRUE(Rewrite(second, dir / "2.txt", "second run"));
        second.EndRun();
        ASSERT_TRUE(Rewrite(first, dir / "3.txt", "first run"));
        first.EndRun();
    }
    CUndoJournal undo(strStore);
    const std::vector<CUndoJournal::Entry> entries = undo.Load();
    ASSERT_EQ(PathsOf(entries), (std::vector<std::string>{dir / "1.txt", dir / "3.txt"}));
    // Another window's run while this one's undo holds the journal.
    {
        CUndoJournal other(strStore);
        ASSERT_TRUE(Rewrite(other, dir / "4.txt", "third run"));
        other.EndRun();
    }
    for (const CUndoJournal::Entry& e : entries) {
        EXPECT_EQ(undo.Undo(e), CUndoJournal::UNDONE) << PathsOf({e})[0];
    }
    undo.EndRun();
    EXPECT_EQ(ReadBytes(dir / "1.txt"), "old 1.txt");
    EXPECT_EQ(ReadBytes(dir / "3.txt"), "old 3.txt");
    EXPECT_EQ(ReadBytes(dir / "2.txt"), "second run");
    EXPECT_EQ(ReadBytes(dir / "4.txt"), "third run");
    EXPECT_EQ(PathsOf(CUndoJournal(strStore).Load()), std::vector<std::string>{dir / "4.txt"});
}

// A run ended from outside just after its first swap, before it took the journal of the run before away:
// the undo offers the later run's file.
TEST(UndoJournalTest, ARunEndedAfterItsFirstSwapIsTheOneUndone)
{
    CTempDir dir, store;
    const CStringW strStore(store.Path().c_str());
    for (const char* name : {"earlier.txt", "later.txt"})
        WriteBytes(dir / name, std::string("old ") + name);
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, dir / "earlier.txt", "earlier run"));
        journal.EndRun();
    }
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, dir / "later.txt", "later run", false));
        WriteBytes(dir / "later.txt.new", "later run");
        ASSERT_TRUE(MoveFileExA((dir / "later.txt.new").c_str(), (dir / "later.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    }
    CUndoJournal journal(strStore);
    EXPECT_EQ(PathsOf(journal.Load()), std::vector<std::string>{dir / "later.txt"});
}

// An undo that put a file back and ended before it could say so: the file holds its old content, which
// is all the undo must see to call it undone, without writing it again.
TEST(UndoJournalTest, AFileHoldingItsOldContentAlreadyIsUndoneWithoutAWrite)
{
    CTempDir dir, store;
    const CStringW strStore(store.Path().c_str());
    WriteBytes(dir / "a.txt", "old content");
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, dir / "a.txt", "new content, longer"));
        journal.EndRun();
    }
    WriteBytes(dir / "a.txt.back", "old content");
    ASSERT_TRUE(MoveFileExA((dir / "a.txt.back").c_str(), (dir / "a.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    const BY_HANDLE_FILE_INFORMATION before = InfoOf(dir / "a.txt");

    CUndoJournal journal(strStore);
    const std::vector<CUndoJournal::Entry> entries = journal.Load();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(journal.StateOf(entries[0]), CUndoJournal::HOLDS_OLD);
    EXPECT_EQ(journal.Undo(entries[0]), CUndoJournal::UNDONE);
    journal.EndRun();
    const BY_HANDLE_FILE_INFORMATION after = InfoOf(dir / "a.txt");
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "old content");
    EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow) << "the same file, not written anew";
    EXPECT_EQ(CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime), 0);
    EXPECT_TRUE(CUndoJournal(strStore).Load().empty());
}

namespace {
DWORD WINAPI CloseLater(LPVOID p)
{
    Sleep(200);
    CloseHandle(static_cast<HANDLE>(p));
    return 0;
}
}

// Right after a run, the sweep flushes its record file through a handle of its own: an undo asked for
// meanwhile waits for that moment to pass rather than finding nothing to undo.
TEST(UndoJournalTest, AnUndoRightAfterTheRunWaitsForTheFlushOfItsRecords)
{
    CTempDir dir, store;
    const CStringW strStore(store.Path().c_str());
    WriteBytes(dir / "a.txt", "old a");
    {
        CUndoJournal journal(strStore);
        ASSERT_TRUE(Rewrite(journal, dir / "a.txt", "new a"));
        journal.EndRun();
    }
    const std::vector<std::string> runs = ListDir(store.Path());
    ASSERT_EQ(runs.size(), 1u);
    // As the sweep opens it to flush it.
    HANDLE h = CreateFileA((store / (runs[0] + "\\journal")).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE hThread = CreateThread(nullptr, 0, CloseLater, h, 0, nullptr);
    CUndoJournal journal(strStore);
    EXPECT_EQ(PathsOf(journal.Load()), std::vector<std::string>{dir / "a.txt"});
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}
