// What the shell asks a pair and what it makes a pair do: the overlay of a path from the
// view's trees, the filters' answer, the archive's answer and the team-folder links; the
// smart-delete archive's restore and delete, and the shell's delete commands.
#include "SessionTestSupport.h"

#include "NasFolderRecord.h"
#include "ScriptedShareManager.h"
#include "UserTestHooks.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace {

using sessiontest::SessionTest;
namespace fs = std::filesystem;

constexpr LONGLONG kT = 1700000000; // a modification time, seconds since 1970

// FILETIME counts 100 ns ticks from 1601, so the 11644473600 seconds between 1601 and 1970 are
// added first: kT becomes 13344473600 s, or 133444736000000000 ticks. The first cast keeps the low
// 32 bits and the shift supplies the high ones.
FILETIME At(LONGLONG seconds) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fixture for the shell's questions. A test builds the state by hand, with real files under local
// and records written into the view and cache trees, then asks the session and checks the answer.
class ShellQueries : public SessionTest {
protected:
    // Validity and readiness are set by hand, so that the pair counts as being at work without a
    // sync pass having to run first.
    CTelvaSession& Live() {
        CTelvaSession& s = Open();
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        GiveLocalNas(s);
        return s;
    }
    // The time is set after the bytes, because writing the file would move its modification time
    // to now and the comparisons with kT would no longer hold.
    void LocalFile(const std::string& rel, const std::string& bytes, LONGLONG seconds = kT) {
        telvatest::WriteFileBytes(P("local/" + rel), bytes);
        const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
        ::utime(P("local/" + rel).c_str(), &times);
    }
    // An entry of a view or cache tree with its record's size and time; a folder entry
    // with a negative size.
    void Entry(const SyncPathInfo& tree, const CString& path, LONGLONG size = -1, LONGLONG seconds = kT) {
        std::string posix;
        // An ASSERT in this void helper leaves the helper, not the test. A path that cannot be
        // mapped is reported as a failure here, and the test then runs on without the entry.
        ASSERT_EQ(win32::MapWindowsPath(path.GetString(), posix), 0u);
        // Zero is a valid file size, used for marks that count by their presence, so a folder
        // needs a negative one. The default of -1 makes a call without a size create a folder.
        if (size < 0) {
            fs::create_directories(posix);
            return;
        }
        // Parents are made first, so that a nested entry such as d/sub/z.txt.file takes a single
        // call.
        fs::create_directories(fs::path(posix).parent_path());
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(path, 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, tree.hConnection, FALSE, FALSE,
                                L"", nullptr, &file),
                  0);
        NorbViewFileInfo info{};
        info.llFileSize = size;
        info.ftLastWriteTime = At(seconds);
        // The mask names just the two fields filled in above; the rest of info is zero and is not
        // offered as a value.
        NorbSetViewFileInfo(&info, file, NORB_VIEW_TIME | NORB_VIEW_SIZE);
        NorbCloseFile(&file);
    }
    // Starts at -1, so a call that reports success without writing a state cannot pass for a real
    // one. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    int State(CTelvaSession& s, const CString& path) {
        int state = -1;
        EXPECT_TRUE(s.GetPathSyncState(path, &state)) << path.GetString();
        return state;
    }
    // Tests write relative paths with forward slashes; d/sub/z.txt.file under a root becomes
    // root\d\sub\z.txt.file. The caller adds the .file suffix that a file's entry carries and a
    // folder's does not.
    CString ViewOf(CTelvaSession& s, const CString& root, const std::string& rel) const {
        CString path = root + L"\\" + CString(rel.c_str());
        path.Replace(L'/', L'\\');
        return path;
    }
};

// Each row sets up one combination of marks and records and expects one state. In the first row
// the view matches the file, which alone would give 3, so the 1 shows that an error entry wins
// over agreeing records.
TEST_F(ShellQueries, TheOverlayOfAFileFollowsItsMarksAndItsRecords) {
    CTelvaSession& s = Live();
    const CString view(s.m_ViewPathInfo.szConnectPath);
    const CString cache(s.m_DestCachePathInfo.szPath);
    const CString file = W("local\\f.txt");
    LocalFile("f.txt", "abc");
    // mirrorAgrees compares the cache record with the view record, localDiffers compares the file
    // on disk with both, and viewTime moves just the view's time.
    const struct {
        const char* what;
        bool error, ignored, mirrorAgrees, localDiffers;
        LONGLONG viewTime;
        int state;
    } cases[] = {
        {"an error entry, even with a matching view", true, false, true, false, kT, 1},
        {"an ignored error, NAS and view agreeing, the local file too", false, true, true, false, kT, 3},
        {"an ignored error, the local file changed", false, true, true, true, kT, 4},
        {"an ignored error, NAS and view disagreeing", false, true, false, false, kT, 1},
        {"the view at the file's own time", false, false, true, false, kT, 3},
        {"the view 2 s off the file's time: an edit here", false, false, true, false, kT + 2, 2},
        {"the view 3 s apart", false, false, true, false, kT + 3, 2},
    };
    for (const auto& c : cases) {
        // Both trees are wiped for each row; a mark left by an earlier row would otherwise decide
        // the state of the next one.
        fs::remove_all(P("info/.view"));
        fs::remove_all(P("info/.destcache"));
        fs::create_directories(P("info/.view/.telva"));
        // A changed file is 4 bytes against the view's 3, while its time stays kT, so the size
        // alone gives the change away.
        LocalFile("f.txt", c.localDiffers ? "abcd" : "abc");
        Entry(s.m_ViewPathInfo, view + L"\\f.txt.file", 3, c.viewTime);
        // Agreement is 3 bytes on both sides. For disagreement the cache record says 5 with an
        // unchanged time.
        Entry(s.m_DestCachePathInfo, cache + L"\\f.txt", c.mirrorAgrees ? 3 : 5, kT);
        // A mark is an empty file at the same relative path as the view entry, under the error
        // tree instead of the view's root.
        if (c.error)
            Entry(s.m_ViewPathInfo, s.m_strErrorMarkerPath + L"\\f.txt.file", 0);
        if (c.ignored)
            Entry(s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath + L"\\f.txt.file", 0);
        EXPECT_EQ(State(s, file), c.state) << c.what;
    }
}

TEST_F(ShellQueries, FoldersTheRootTeamFoldersAndSpaceSaving) {
    CTelvaSession& s = Live();
    const CString view(s.m_ViewPathInfo.szConnectPath);
    ::mkdir(P("local/d").c_str(), 0755);
    Entry(s.m_ViewPathInfo, view + L"\\d");
    EXPECT_EQ(State(s, W("local\\d")), 3);
    // The view entry for d is still there, so the state drops from 3 to 1 through the ignored mark
    // alone.
    Entry(s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath + L"\\d");
    EXPECT_EQ(State(s, W("local\\d")), 1) << "a folder with an ignored error";

    // The root is asked for with and without its trailing backslash, since both spellings must be
    // recognised as the root.
    s.m_bFirstSyncPass = 1;
    EXPECT_EQ(State(s, W("local")), 2) << "the root during the first pass";
    EXPECT_EQ(State(s, W("local\\")), 2);
    // Cleared before the next check, as the first pass would answer 2 for the root whatever else
    // is set.
    s.m_bFirstSyncPass = 0;
    // Creates the top folder of the ignored errors. A lookup with the root's empty relative path
    // would find exactly this folder and wrongly give 1, as it did for d.
    Entry(s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath);
    EXPECT_EQ(State(s, W("local")), 3) << "the root is never looked up among the ignored errors";

    ::mkdir(P("local/Team").c_str(), 0755);
    LocalFile("Team/t.txt", "t");
    Entry(s.m_ViewPathInfo, view + L"\\Team");
    // The key is the team folder's NAS path with a closing slash. A flag of 0 gives state 0 to the
    // folder and to the file inside it, although the call still succeeds; with 1 the view entry
    // counts again and the folder shows 3.
    s.m_TeamFolderFlagMap[L"/home/.Telva/Team/"] = 0;
    EXPECT_EQ(State(s, W("local\\Team")), 0);
    EXPECT_EQ(State(s, W("local\\Team\\t.txt")), 0);
    s.m_TeamFolderFlagMap[L"/home/.Telva/Team/"] = 1;
    EXPECT_EQ(State(s, W("local\\Team")), 3);

    // The odd start value tells two refusals apart: for another pair's path the call overwrites it
    // with 0, while in space-saving mode it returns before touching it and 7 remains.
    int state = 7;
    EXPECT_FALSE(s.GetPathSyncState(W("elsewhere\\x"), &state));
    EXPECT_EQ(state, 0) << "another pair's path: FALSE and 0";
    s.m_bUseSpaceSaving = 1;
    m_window.m_bCloudFilesSupported = TRUE;
    state = 7;
    EXPECT_FALSE(s.GetPathSyncState(W("local\\d"), &state)) << "the cloud-files states are the overlays";
    EXPECT_EQ(state, 7);
}

TEST_F(ShellQueries, FiltersArchiveAndShareLinks) {
    CTelvaSession& s = Live();
    // The same pattern is tried on a path that does not exist and on an existing folder. The type
    // on disk therefore decides: gone.tmp matches, the folder x.tmp does not.
    m_connection.m_ignoredNamePatterns = {L"*.tmp"};
    ::mkdir(P("local/x.tmp").c_str(), 0755);
    int result = -1;
    EXPECT_TRUE(s.QueryPathForShell(W("local\\gone.tmp"), &result));
    EXPECT_EQ(result, 1) << "a missing path is judged as a file";
    EXPECT_TRUE(s.QueryPathForShell(W("local\\x.tmp"), &result));
    EXPECT_EQ(result, 0) << "a folder is not a file name";
    EXPECT_FALSE(s.QueryPathForShell(W("elsewhere\\a.tmp"), &result));
    EXPECT_EQ(result, 0);

    ::mkdir(P("local/kept").c_str(), 0755);
    EXPECT_TRUE(s.GetArchivedFolderState(W("local\\kept"), &result));
    EXPECT_EQ(result, 0);
    Entry(s.m_ViewPathInfo, s.m_strArchivePath + L"\\kept");
    EXPECT_TRUE(s.GetArchivedFolderState(W("local\\kept"), &result));
    EXPECT_EQ(result, 3) << "an archived folder";

    // The two lists run in parallel: the entry at an index is the link prefix, the path at that
    // index its replacement. A text before a tab, here P, must be given as the second argument for
    // that entry to match.
    s.m_TeamFolderList = {TeamFolderEntry(L"vtf://abc/"), TeamFolderEntry(L"P\tvtf://pre/")};
    s.m_TeamFolderLinkPaths = {L"/home/.Telva/Team/", L"/home/Other/"};
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://abc/def/g.txt", L""), CString(L"/home/.Telva/Team/def/g.txt"));
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://abc/", L""), CString(L"/home/.Telva/Team"));
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://xyz/a", L""), CString());
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://pre/x", L"P"), CString(L"/home/Other/x"));
    EXPECT_EQ(s.GetShareLinkInfo(L"http://abc/", L""), CString());
}

TEST_F(ShellQueries, TheVersioningPageNamesTheFilesNasFolderAndName) {
    CTelvaSession& s = Live();
    const std::wstring address = L"http://127.0.0.1:5000";
    m_engine.AddNas(address, win32::PosixToWindowsPath(ScratchFolder("web")), L"sid-1");
    HANDLE tree = telvatest::OpenNasTree(address.c_str());
    ASSERT_NE(tree, nullptr);
    telvatest::UseNasFolder(s, L"/Public/Sync", tree);
    s.m_strShareFolderPath = L"/Public/Sync";
    telvatest::ScriptedShareManager shares;
    // The connection merely borrows this local object, so the pointer is taken away again at the
    // end of the test, before shares is destroyed.
    m_connection.m_pShareManager = &shares;
    m_connection.m_strNasAddress = address.c_str();
    // The list of calls may already hold earlier ones, so the test counts from its present size
    // and looks at the last call.
    const size_t before = win32test::ShellExecuteCalls().size();
    EXPECT_TRUE(s.OpenVersioningPage(W("local\\d\\g v.txt")));
    const auto calls = win32test::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), before + 1);
    // The share folder and the file's relative folder form path, with each slash encoded as %2F;
    // the name goes separately into file, with its space as %20.
    EXPECT_EQ(calls.back().file,
              address + L"/cgi-bin/filemanager.html?path=%2FPublic%2FSync%2Fd&file=g%20v.txt&act=versioning");
    EXPECT_FALSE(s.OpenVersioningPage(W("elsewhere\\x.txt"))) << "another pair's path";
    m_connection.m_pShareManager = nullptr;
    NorbCloseConnection(&tree, 0);
    // The test opened the tree and has just closed it. The session's field is cleared so that it
    // does not keep a handle that is no longer open.
    s.m_DestPathInfo.hConnection = nullptr;
}

class SmartDeleteActions : public ShellQueries {
protected:
    CString Archive(CTelvaSession& s, const std::string& rel) const {
        return ViewOf(s, s.m_strArchivePath, rel);
    }
    // A path that cannot be mapped to the disk counts as absent.
    bool Exists(const CString& path) const {
        std::string posix;
        return win32::MapWindowsPath(path.GetString(), posix) == 0 && fs::exists(posix);
    }
    // The tests below never empty the queue, so the expected numbers are running totals: a step
    // that queues one scan after two earlier ones is checked as 3.
    static UINT Scans(CTelvaSession& s) { return s.m_ScanFileActQue.GetCount(); }
};

// Three files take the three outcomes of a restore: a.txt is on the device, b.txt is missing on
// the NAS as well, and for c.txt the NAS query itself fails.
TEST_F(SmartDeleteActions, ARestoreOfAFileOnTheDeviceOnlyDropsItsMarkAndAGoneNasCopyIsRecorded) {
    CTelvaSession& s = Live();
    LocalFile("a.txt", "abc");
    telvatest::WriteFileBytes(P("nas/a.txt"), "abc");
    Entry(s.m_ViewPathInfo, Archive(s, "a.txt.file"), 3);
    s.RestoreArchivedPath(W("local"), W("local\\a.txt"), FALSE);
    EXPECT_FALSE(Exists(Archive(s, "a.txt.file")));
    EXPECT_TRUE(fs::exists(P("local/a.txt")));
    EXPECT_EQ(Scans(s), 0u) << "nothing to bring back";
    EXPECT_TRUE(m_window.FileUpdates().empty());

    // The NAS copy is gone: the entry goes and the history says why.
    Entry(s.m_ViewPathInfo, Archive(s, "b.txt.file"), 3);
    s.RestoreArchivedPath(W("local"), W("local\\b.txt"), FALSE);
    EXPECT_FALSE(Exists(Archive(s, "b.txt.file")));
    ASSERT_EQ(m_window.FileUpdates().size(), 1u);
    EXPECT_EQ(m_window.FileUpdates()[0].errorCategory, 3);
    EXPECT_EQ(m_window.FileUpdates()[0].localPath, W("local\\b.txt"));

    // A NAS that cannot answer keeps the entry: nothing is dropped on a failed query.
    Entry(s.m_ViewPathInfo, Archive(s, "c.txt.file"), 3);
    // c.txt does not exist on the NAS either, so only the error code separates it from b.txt.
    // Treating each failure as "gone" would drop the entry here and add a second history row.
    m_engine.SetFailure(W("nas\\c.txt").GetString(), ERROR_NETWORK_UNREACHABLE);
    s.RestoreArchivedPath(W("local"), W("local\\c.txt"), FALSE);
    EXPECT_TRUE(Exists(Archive(s, "c.txt.file")));
    EXPECT_EQ(m_window.FileUpdates().size(), 1u);
}

TEST_F(SmartDeleteActions, AFolderRestoreBringsBackWhatIsMissingAndDropsTheFolder) {
    CTelvaSession& s = Live();
    fs::create_directories(P("nas/d/sub"));
    fs::create_directories(P("local/d"));
    LocalFile("d/y.txt", "y");
    Entry(s.m_ViewPathInfo, Archive(s, "d/x.txt.file"), 1);
    Entry(s.m_ViewPathInfo, Archive(s, "d/sub/z.txt.file"), 1);
    // With an empty second path the whole folder given first is restored, subfolders included. The
    // NAS has d and sub but neither file, and a scan is still queued for each archived entry.
    s.RestoreArchivedPath(W("local\\d"), L"", FALSE);
    EXPECT_EQ(Scans(s), 2u) << "x and z come back from the NAS";
    EXPECT_FALSE(Exists(Archive(s, "d")));

    // With an item still on the device, that item keeps its entry and is not fetched.
    Entry(s.m_ViewPathInfo, Archive(s, "d/y.txt.file"), 1);
    Entry(s.m_ViewPathInfo, Archive(s, "d/w.txt.file"), 1);
    s.RestoreArchivedPath(W("local\\d"), L"", FALSE);
    // Only w.txt adds a scan, 2 + 1 = 3. The folder d itself must survive this time, because y.txt
    // still has its entry in it.
    EXPECT_EQ(Scans(s), 3u);
    EXPECT_FALSE(Exists(Archive(s, "d/w.txt.file")));
    EXPECT_TRUE(Exists(Archive(s, "d/y.txt.file")));

    // A folder archived whole comes back with one folder scan; its entry goes.
    fs::create_directories(P("nas/e"));
    // The marker inside .telva stands for the complete folder, so one scan is queued for e instead
    // of one for each file, and the total goes from 3 to 4.
    Entry(s.m_ViewPathInfo, Archive(s, "e/.telva/.archivefolder"), 0);
    s.RestoreArchivedPath(W("local\\e"), L"", FALSE);
    EXPECT_EQ(Scans(s), 4u);
    EXPECT_FALSE(Exists(Archive(s, "e")));
}

TEST_F(SmartDeleteActions, ADeleteFromTheArchiveWithoutNasCopyIsRecordedAndAShellDeleteFollowsTheMode) {
    CTelvaSession& s = Live();
    Entry(s.m_ViewPathInfo, Archive(s, "gone.txt.file"), 1);
    // No gone.txt exists on the NAS, so there is nothing to delete there: the entry goes, no scan
    // is queued, and the history gets a row of category 4 where a restore gave 3.
    s.DeleteArchivedPath(W("local"), W("local\\gone.txt"), FALSE);
    EXPECT_FALSE(Exists(Archive(s, "gone.txt.file")));
    ASSERT_EQ(m_window.FileUpdates().size(), 1u);
    EXPECT_EQ(m_window.FileUpdates()[0].errorCategory, 4);

    telvatest::WriteFileBytes(P("nas/kept.txt"), "k");
    Entry(s.m_ViewPathInfo, Archive(s, "kept.txt.file"), 1);
    s.DeleteArchivedPath(W("local"), W("local\\kept.txt"), FALSE);
    EXPECT_EQ(Scans(s), 1u) << "the NAS copy goes by a scan without the smart-delete check";
    EXPECT_EQ(m_window.FileUpdates().size(), 1u);

    LocalFile("f.txt", "f");
    const struct {
        int command, mode;
        bool deleted;
    } cases[] = {
        {19, 2, false}, // keep the NAS copy, while smart delete keeps it anyway
        {18, 1, false}, // remove the NAS copy, while the pair keeps NAS copies
        {19, 1, true},
    };
    // The rows share one file and their order matters: the first two must leave it in place, so
    // that the third, whose command fits the mode, still has something to delete.
    for (const auto& c : cases) {
        m_connection.m_nSyncModeType = c.mode;
        s.HandleShellPathCommand(c.command, W("local\\f.txt"));
        EXPECT_EQ(!fs::exists(P("local/f.txt")), c.deleted) << c.command << " in mode " << c.mode;
    }
    // Three commands leave a single path in the list, and none in the exclude list.
    EXPECT_EQ(s.m_SmartDeleteFolderList, (std::vector<CString>{W("local\\f.txt")}));
    EXPECT_TRUE(s.m_SmartDeleteExcludeList.empty());
}

TEST_F(SmartDeleteActions, TheCentresEntriesAreTheArchivedFilesNotOnTheDeviceAndWholeFolders) {
    CTelvaSession& s = Live();
    // Six entries go in and three are expected: back.txt is on the device, inner.txt is covered by
    // its folder's marker, and what lies under the archive's own .telva is skipped.
    Entry(s.m_ViewPathInfo, Archive(s, "a.txt.file"), 7, kT);
    LocalFile("back.txt", "b");
    Entry(s.m_ViewPathInfo, Archive(s, "back.txt.file"), 1);
    Entry(s.m_ViewPathInfo, Archive(s, "d/x.txt.file"), 9, kT + 10);
    Entry(s.m_ViewPathInfo, Archive(s, "whole/.telva/.archivefolder"), 0, kT + 20);
    Entry(s.m_ViewPathInfo, Archive(s, "whole/inner.txt.file"), 5);
    Entry(s.m_ViewPathInfo, Archive(s, ".telva/skip.txt.file"), 5);
    std::vector<SmartDeleteFileInfo> entries;
    EXPECT_TRUE(s.GetSmartDeleteInfo(&entries));
    // Sorted, because the test does not rely on the order in which the tree is walked. By path
    // that gives a.txt, d\x.txt, whole.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.strLocalPath < b.strLocalPath; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].strLocalPath, W("local\\a.txt"));
    EXPECT_EQ(entries[0].strFileName, L"a.txt");
    EXPECT_EQ(entries[0].n64FileSize, 7);
    EXPECT_EQ(entries[0].bIsFolder, FALSE);
    const FILETIME t0 = At(kT), t20 = At(kT + 20);
    EXPECT_EQ(CompareFileTime(&entries[0].ftModifiedTime, &t0), 0);
    EXPECT_EQ(entries[1].strLocalPath, W("local\\d\\x.txt"));
    EXPECT_EQ(entries[1].n64FileSize, 9);
    EXPECT_EQ(entries[2].strLocalPath, W("local\\whole"));
    EXPECT_EQ(entries[2].bIsFolder, TRUE);
    // The 5 bytes of inner.txt are not added up for the folder.
    EXPECT_EQ(entries[2].n64FileSize, 0);
    EXPECT_EQ(CompareFileTime(&entries[2].ftModifiedTime, &t20), 0) << "the marker's time";
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.unFolderPairID, s.m_unFolderPairID);
        EXPECT_EQ(entry.strLocalRootPath, s.GetLocalSyncPath());
    }
}

} // namespace
