// What the shell asks a pair and what it makes a pair do: the overlay of a path from the
// view's trees, the filters' answer, the archive's answer and the team-folder links; the
// smart-delete archive's restore and delete, and the shell's delete commands.
#include "SessionTestSupport.h"

#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace {

using sessiontest::SessionTest;
namespace fs = std::filesystem;

constexpr LONGLONG kT = 1700000000; // a modification time, seconds since 1970

FILETIME At(LONGLONG seconds) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

class ShellQueries : public SessionTest {
protected:
    CTelvaSession& Live() {
        CTelvaSession& s = Open();
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        GiveLocalNas(s);
        return s;
    }
    void LocalFile(const std::string& rel, const std::string& bytes, LONGLONG seconds = kT) {
        telvatest::WriteFileBytes(P("local/" + rel), bytes);
        const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
        ::utime(P("local/" + rel).c_str(), &times);
    }
    // An entry of a view or cache tree with its record's size and time; a folder entry
    // with a negative size.
    void Entry(const SyncPathInfo& tree, const CString& path, LONGLONG size = -1, LONGLONG seconds = kT) {
        std::string posix;
        ASSERT_EQ(win32::MapWindowsPath(path.GetString(), posix), 0u);
        if (size < 0) {
            fs::create_directories(posix);
            return;
        }
        fs::create_directories(fs::path(posix).parent_path());
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(path, 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, tree.hConnection, FALSE, FALSE,
                                L"", nullptr, &file),
                  0);
        NorbViewFileInfo info{};
        info.llFileSize = size;
        info.ftLastWriteTime = At(seconds);
        NorbSetViewFileInfo(&info, file, NORB_VIEW_TIME | NORB_VIEW_SIZE);
        NorbCloseFile(&file);
    }
    int State(CTelvaSession& s, const CString& path) {
        int state = -1;
        EXPECT_TRUE(s.GetPathSyncState(path, &state)) << path.GetString();
        return state;
    }
    CString ViewOf(CTelvaSession& s, const CString& root, const std::string& rel) const {
        CString path = root + L"\\" + CString(rel.c_str());
        path.Replace(L'/', L'\\');
        return path;
    }
};

TEST_F(ShellQueries, TheOverlayOfAFileFollowsItsMarksAndItsRecords) {
    CTelvaSession& s = Live();
    const CString view(s.m_ViewPathInfo.szConnectPath);
    const CString cache(s.m_DestCachePathInfo.szPath);
    const CString file = W("local\\f.txt");
    LocalFile("f.txt", "abc");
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
        {"the view within 2 s and the same size", false, false, true, false, kT + 2, 3},
        {"the view 3 s apart", false, false, true, false, kT + 3, 2},
    };
    for (const auto& c : cases) {
        fs::remove_all(P("info/.view"));
        fs::remove_all(P("info/.destcache"));
        fs::create_directories(P("info/.view/.telva"));
        LocalFile("f.txt", c.localDiffers ? "abcd" : "abc");
        Entry(s.m_ViewPathInfo, view + L"\\f.txt.file", 3, c.viewTime);
        Entry(s.m_DestCachePathInfo, cache + L"\\f.txt", c.mirrorAgrees ? 3 : 5, kT);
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
    Entry(s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath + L"\\d");
    EXPECT_EQ(State(s, W("local\\d")), 1) << "a folder with an ignored error";

    s.m_bFirstSyncPass = 1;
    EXPECT_EQ(State(s, W("local")), 2) << "the root during the first pass";
    EXPECT_EQ(State(s, W("local\\")), 2);
    s.m_bFirstSyncPass = 0;
    Entry(s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath);
    EXPECT_EQ(State(s, W("local")), 3) << "the root is never looked up among the ignored errors";

    ::mkdir(P("local/Team").c_str(), 0755);
    LocalFile("Team/t.txt", "t");
    Entry(s.m_ViewPathInfo, view + L"\\Team");
    s.m_TeamFolderFlagMap[L"/home/.Telva/Team/"] = 0;
    EXPECT_EQ(State(s, W("local\\Team")), 0);
    EXPECT_EQ(State(s, W("local\\Team\\t.txt")), 0);
    s.m_TeamFolderFlagMap[L"/home/.Telva/Team/"] = 1;
    EXPECT_EQ(State(s, W("local\\Team")), 3);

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

    s.m_TeamFolderLinkList = {L"vtf://abc/", L"P\tvtf://pre/"};
    s.m_TeamFolderPathList = {L"/home/.Telva/Team/", L"/home/Other/"};
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://abc/def/g.txt", L""), CString(L"/home/.Telva/Team/def/g.txt"));
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://abc/", L""), CString(L"/home/.Telva/Team"));
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://xyz/a", L""), CString());
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://pre/x", L"P"), CString(L"/home/Other/x"));
    EXPECT_EQ(s.GetShareLinkInfo(L"http://abc/", L""), CString());
}

} // namespace
