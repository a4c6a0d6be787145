// The marks TelvaUtils leaves on folders: share-id markers in the session's trees, folder
// icons, the sync-root id, and the sync folder's entries in Explorer.
#include "TelvaUtils.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "FileBytes.h"
#include "ScriptedShareManager.h"
#include "TestEnv.h"

#include "Environment.h"
#include "Files.h"
#include "Ini.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Registry.h"
#include "ShellLink.h"
#include "ShellPaths.h"
#include "ShellProperties.h"

#include <sys/stat.h>

namespace {

using telvatest::FakeSession;

class ShareMarkerTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_EQ(win32::MapWindowsPath(L"C:\\", m_c), 0u);
        // mkdir makes one level at a time, so Info has to come before the folders in it.
        for (const char* dir : {"Sync", "Info", "Info/view", "Info/cache", "data"})
            ASSERT_EQ(::mkdir(C(dir).c_str(), 0755), 0) << dir;
        m_app.m_programFolder = L"C:\\Program\\";
        m_app.m_dataFolder = L"C:\\data\\";
        // With this pair C:\Sync\Team corresponds to C:\Info\view\Team and C:\Info\cache\Team.
        m_session.SetPair(L"C:\\Sync", L"/home/.Telva", L"C:\\Info\\view", L"C:\\Info\\cache");
        m_session.m_strSessionName = L"TelvaSession7";
        m_session.Connection().m_pShareManager = &m_shares;
        // The cached Windows version outlives a single test, so it is dropped before and after
        // each one; otherwise a build number set by one test would leak into the next.
        telvatest::ResetTelvaUtilsVersionCache();
    }
    void TearDown() override {
        telvatest::ResetTelvaUtilsVersionCache();
        TelvaTest::TearDown();
    }

    std::string C(const std::string& rel) const { return m_c + "/" + rel; }
    bool Exists(const std::string& rel) const {
        struct stat st;
        // lstat does not follow links, so a link whose target is gone still counts as present.
        return ::lstat(C(rel).c_str(), &st) == 0;
    }
    static std::wstring Ini(const wchar_t* file, const wchar_t* key) {
        WCHAR value[512] = {};
        GetPrivateProfileStringW(L".ShellClassInfo", key, L"<none>", value, 512, file);
        return value;
    }
    static DWORD Attributes(const wchar_t* path) { return GetFileAttributesW(path); }

    std::string m_c;
    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
    FakeSession m_session;
    telvatest::ScriptedShareManager m_shares;
    fakenorb::Script m_engine;
};

// Tests compare the masked attributes with this whole value or with 0, so a file with just one of
// the two bits passes neither check.
constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

TEST_F(ShareMarkerTest, AMarkerIsA260ByteRecordThatReadsBackWithoutPadding) {
    SyncPathInfo* local = m_session.GetMonitoredPathInfo();
    // SetUp makes no Docs folder, so WriteShareID has to create it. The trailing separator is
    // deliberate: the loop over the engine's calls below checks that it is not doubled.
    EXPECT_EQ(TelvaUtils::WriteShareID(&m_session, L"C:\\Sync\\Docs\\", local, L"share-42", nullptr), 0);
    const std::string bytes = telvatest::ReadFileBytes(C("Sync/Docs/.telva_sn"));
    EXPECT_EQ(bytes.size(), 260u);
    // On disk the id takes one byte per character: 8 for "share-42", then 252 zeros up to 260.
    EXPECT_EQ(bytes, std::string("share-42") + std::string(252, '\0'));
    EXPECT_EQ(Attributes(L"C:\\Sync\\Docs\\.telva_sn") & kHiddenSystem, kHiddenSystem)
        << "hidden below the pair";
    for (const auto& call : m_engine.Calls())
        EXPECT_EQ(call.path.find(L"\\\\.telva_sn"), std::wstring::npos) << "no doubled separator";

    WCHAR id[260] = {};
    EXPECT_EQ(TelvaUtils::ReadShareID(L"C:\\Sync\\Docs", local, L"", 260, id, nullptr, nullptr), 0);
    EXPECT_STREQ(id, L"share-42");
    // The room is measured against the whole 260-byte record, not against the id, so 100
    // characters are refused although the 8 of "share-42" would fit. The x at both ends shows that
    // the refused call wrote to neither.
    WCHAR small[100];
    wmemset(small, L'x', 100);
    EXPECT_EQ(TelvaUtils::ReadShareID(L"C:\\Sync\\Docs", local, L"", 100, small, nullptr, nullptr),
              ERROR_INSUFFICIENT_BUFFER)
        << "260 bytes read do not fit 100 characters";
    EXPECT_EQ(small[0], L'x');
    EXPECT_EQ(small[99], L'x');
    // With a place for the handle the marker stays open after the read, and the caller owns it. It
    // is closed here before the same marker is deleted below.
    HANDLE kept = nullptr;
    EXPECT_EQ(TelvaUtils::ReadShareID(L"C:\\Sync\\Docs", local, L"", 260, id, nullptr, &kept), 0);
    EXPECT_NE(kept, nullptr) << "handed to the caller";
    NorbCloseFile(&kept);

    EXPECT_TRUE(TelvaUtils::IsShareIDFilePresent(L"C:\\Sync\\Docs", local, L"", L""));
    EXPECT_EQ(TelvaUtils::DeleteShareIDFile(L"C:\\Sync\\Docs", local, L""), 0);
    EXPECT_FALSE(TelvaUtils::IsShareIDFilePresent(L"C:\\Sync\\Docs", local, L"", L""));

    // An empty id, a missing path record and an empty folder are each refused with the same code.
    EXPECT_EQ(TelvaUtils::WriteShareID(&m_session, L"C:\\Sync\\Docs", local, L"", nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::ReadShareID(L"C:\\Sync\\Docs", nullptr, L"", 260, id, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::DeleteShareIDFile(L"", local, L""), ERROR_INVALID_PARAMETER);
}

TEST_F(ShareMarkerTest, ASharedFolderIsMarkedInBothTreesAndUnmarkedAgain) {
    EXPECT_EQ(TelvaUtils::WriteLocalShareInfo(&m_session, L"C:\\Sync\\Team", L"abc", nullptr), 0);
    // Four bytes are compared so that the zero byte behind "abc" is checked too.
    EXPECT_EQ(telvatest::ReadFileBytes(C("Sync/Team/.telva_sn")).substr(0, 4), std::string("abc\0", 4));
    EXPECT_TRUE(Exists("Info/view/Team/.telva_sn"));
    // The same marker is left visible in this tree; hiding applies to the user's own folder.
    EXPECT_EQ(Attributes(L"C:\\Info\\view\\Team\\.telva_sn") & kHiddenSystem, 0u)
        << "the view tree is the program's";

    const wchar_t* ini = L"C:\\Sync\\Team\\desktop.ini";
    EXPECT_EQ(Ini(ini, L"IconFile"), L"C:\\Program\\Res\\TelvaShare.ico");
    EXPECT_EQ(Ini(ini, L"iconindex"), L"0");
    EXPECT_EQ(Ini(ini, L"InfoTip"), L"A secure place to store your important files.");
    EXPECT_EQ(Attributes(ini) & kHiddenSystem, kHiddenSystem);
    // Explorer reads desktop.ini only in a folder that carries the read-only or system attribute,
    // so without this mark the icon and the tip would not show.
    EXPECT_TRUE(PathIsSystemFolderW(L"C:\\Sync\\Team", 0));

    const auto records = m_window.FileUpdates();
    ASSERT_EQ(records.size(), 1u) << "a new folder goes into the change history";
    EXPECT_EQ(records[0].localPath, L"C:\\Sync\\Team");
    // The record names the local side alone.
    EXPECT_FALSE(records[0].nasPath.has_value());
    EXPECT_EQ(records[0].operation, 5);
    EXPECT_EQ(records[0].secondCode, 2);
    EXPECT_EQ(records[0].errorCategory, 0);
    // Marking again with the same id succeeds. What decides about the history is whether the
    // folder was there before the call, not whether a marker was written.
    EXPECT_EQ(TelvaUtils::WriteLocalShareInfo(&m_session, L"C:\\Sync\\Team", L"abc", nullptr), 0);
    EXPECT_EQ(m_window.FileUpdates().size(), 1u) << "an existing folder does not";

    // The deletion has to undo each trace of the marking: both markers, desktop.ini and the
    // folder's attribute.
    EXPECT_EQ(TelvaUtils::DeleteLocalShareInfo(&m_session, L"C:\\Sync\\Team"), 0);
    EXPECT_FALSE(Exists("Sync/Team/.telva_sn"));
    EXPECT_FALSE(Exists("Sync/Team/desktop.ini"));
    EXPECT_FALSE(Exists("Info/view/Team/.telva_sn"));
    EXPECT_FALSE(PathIsSystemFolderW(L"C:\\Sync\\Team", 0));
    // Explorer keeps showing the old icon until it is told of the change. The whole list is
    // searched, since other notices may stand before or after this one.
    bool told = false;
    for (const auto& n : win32test::ShellNotifications())
        told |= n.event == SHCNE_UPDATEITEM && n.item1 == L"C:\\Sync\\Team";
    EXPECT_TRUE(told);
    // A local marker that is gone counts as deleted; the view tree's answer is the result.
    const int again = TelvaUtils::DeleteLocalShareInfo(&m_session, L"C:\\Sync\\Team");
    // Which of the two codes comes back depends on whether only the marker is missing in the view
    // tree or its folder as well.
    EXPECT_TRUE(again == ERROR_FILE_NOT_FOUND || again == ERROR_PATH_NOT_FOUND) << again;
}

TEST_F(ShareMarkerTest, AViewTreeThatCannotBeMarkedTakesTheLocalMarkerBack) {
    // Only the marker of the view tree is made to fail; the local one can be written. The call
    // must then return the error of the failed step and leave no half-marked folder: no local
    // marker, no icon and no entry in the history.
    m_engine.FailCall(fakenorb::Call::Open, L"C:\\Info\\view\\Team\\.telva_sn", ERROR_ACCESS_DENIED);
    EXPECT_EQ(TelvaUtils::WriteLocalShareInfo(&m_session, L"C:\\Sync\\Team", L"abc", nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Exists("Sync/Team/.telva_sn"));
    EXPECT_FALSE(Exists("Sync/Team/desktop.ini"));
    EXPECT_TRUE(m_window.FileUpdates().empty());
}

TEST_F(ShareMarkerTest, ANewShareIsMarkedInTheLocalCacheAndViewTrees) {
    EXPECT_EQ(TelvaUtils::AddTelvaShareFile(&m_session, L"xyz9", L"C:\\Sync\\Shared\\", nullptr), 0);
    // The same file name is used for two sizes: AddTelvaShareFile stores "xyz9" in 5 bytes, while
    // WriteShareID pads its record to 260.
    const std::string bytes("xyz9\0", 5);
    EXPECT_EQ(telvatest::ReadFileBytes(C("Sync/Shared/.telva_sn")), bytes) << "the text and one zero byte";
    EXPECT_EQ(telvatest::ReadFileBytes(C("Info/cache/Shared/.telva_sn")), bytes);
    EXPECT_EQ(telvatest::ReadFileBytes(C("Info/view/Shared/.telva_sn")), bytes);
    EXPECT_EQ(Attributes(L"C:\\Sync\\Shared\\.telva_sn") & kHiddenSystem, kHiddenSystem);
    EXPECT_EQ(Ini(L"C:\\Sync\\Shared\\desktop.ini", L"IconFile"), L"C:\\Program\\Res\\TelvaShare.ico");

    // The setting lives in the main window and is looked up on each call, so changing it takes
    // effect for the next share at once.
    m_window.m_bUseDestCache = FALSE;
    EXPECT_EQ(TelvaUtils::AddTelvaShareFile(&m_session, L"q1", L"C:\\Sync\\Other", nullptr), 0);
    EXPECT_FALSE(Exists("Info/cache/Other")) << "no cache tree in use";
    EXPECT_TRUE(Exists("Info/view/Other/.telva_sn"));

    m_engine.FailCall(fakenorb::Call::Open, L"C:\\Sync\\Denied\\.telva_sn", ERROR_ACCESS_DENIED);
    // Here a failure on the local marker comes back as -1, whereas WriteLocalShareInfo passes on
    // the system's error code. Callers cannot treat the two results alike.
    EXPECT_EQ(TelvaUtils::AddTelvaShareFile(&m_session, L"q2", L"C:\\Sync\\Denied", nullptr), -1);
    EXPECT_FALSE(Exists("Sync/Denied/desktop.ini"));
}

TEST_F(ShareMarkerTest, TheSyncRootIdIsItsTextAlone) {
    EXPECT_EQ(TelvaUtils::WriteSyncRootID(&m_session, L"C:\\Sync", L"TelvaSession7"), 0);
    // The file holds 13 bytes for "TelvaSession7", with neither a closing zero nor padding, unlike
    // the share markers. SetUp makes no .telvaclient folder, so the call creates it.
    EXPECT_EQ(telvatest::ReadFileBytes(C("Sync/.telvaclient/.syncrootid")), "TelvaSession7");
    EXPECT_EQ(TelvaUtils::WriteSyncRootID(&m_session, L"C:\\Sync", L"TelvaSession8"), 0);
    EXPECT_EQ(telvatest::ReadFileBytes(C("Sync/.telvaclient/.syncrootid")), "TelvaSession8") << "replaced";
    EXPECT_EQ(TelvaUtils::WriteSyncRootID(&m_session, L"C:\\Sync", L""), ERROR_INVALID_PARAMETER);
}

TEST_F(ShareMarkerTest, ShareInformationComesOnlyForNasFolders) {
    ShareFolderRecord out{L"old"};
    // The path looks like one on the NAS, but the path record is that of the local side, and the
    // record decides.
    EXPECT_EQ(TelvaUtils::GetShareFolderInfo(&m_session, L"/home/.Telva/Team", L"",
                                             m_session.GetMonitoredPathInfo(), &out, nullptr),
              TELVA_ERROR_NOT_A_NAS_FOLDER);
    EXPECT_TRUE(m_shares.m_shareFolderQueries.empty()) << "the NAS is not asked";

    const SyncPathInfo* nas = m_session.GetDestPathInfo();
    // The id is copied for answers 0 and 2, and only when it is not empty. Answer 0 without an id
    // turns into -1, since success would promise an id; other answers pass through unchanged. So
    // path C returns 2 and still delivers "id-c", while E returns 50 and leaves "old" in place.
    struct Case {
        const wchar_t* path;
        int answer;
        const wchar_t* id;
        int result;
        const wchar_t* copied;
    } cases[] = {
        {L"/home/.Telva/A", 0, L"id-a", 0, L"id-a"},  {L"/home/.Telva/B", 0, L"", -1, L"old"},
        {L"/home/.Telva/C", 2, L"id-c", 2, L"id-c"},  {L"/home/.Telva/D", 2, L"", 2, L"old"},
        {L"/home/.Telva/E", 50, L"id-e", 50, L"old"},
    };
    for (const Case& c : cases) {
        m_shares.SetShareFolder(c.path, c.answer, c.id);
        // A new record in each round, so that "old" can only mean that this call copied nothing.
        ShareFolderRecord record{L"old"};
        EXPECT_EQ(TelvaUtils::GetShareFolderInfo(&m_session, c.path, L"", nas, &record, nullptr), c.result)
            << c.path;
        EXPECT_EQ(record.strShareID, c.copied) << c.path;
    }
    EXPECT_EQ(TelvaUtils::GetShareFolderInfo(&m_session, L"", L"", nas, &out, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(ShareMarkerTest, TheNavigationPaneEntryLandsInTheRegistry) {
    // Everything is written below HKEY_CURRENT_USER, which needs no administrator rights and
    // affects this user alone.
    TelvaUtils::CreateNavigationPane(L"C:\\Sync");
    const std::wstring key = L"SOFTWARE\\classes\\CLSID\\{57D0E8CF-2552-4B76-A5C4-B1E9D413FD14}";
    // A missing value is reported by name and then read as 0, so one gap does not end the test.
    auto number = [](const std::wstring& subkey, const wchar_t* name) {
        DWORD value = 0, size = sizeof(value);
        EXPECT_EQ(
            RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size),
            ERROR_SUCCESS)
            << name;
        return value;
    };
    // RRF_NOEXPAND returns the text as stored; without it RegGetValueW would replace %SYSTEMROOT%
    // and the comparison below could not see it.
    auto text = [](const std::wstring& subkey, const wchar_t* name, DWORD flags = RRF_RT_REG_SZ) {
        WCHAR value[512] = {};
        DWORD size = sizeof(value), type = 0;
        EXPECT_EQ(
            RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), name, flags | RRF_NOEXPAND, &type, value, &size),
            ERROR_SUCCESS)
            << (name ? name : L"(default)");
        return std::make_pair(std::wstring(value), type);
    };
    EXPECT_EQ(text(key, nullptr).first, L"Telva");
    EXPECT_EQ(number(key, L"SortOrderIndex"), 0x42u);
    EXPECT_EQ(number(key, L"System.IsPinnedToNamespaceTree"), 1u);
    EXPECT_EQ(text(key + L"\\DefaultIcon", nullptr).first, L"C:\\Program\\Telva.exe,0");
    const auto server = text(key + L"\\InProcServer32", nullptr, RRF_RT_REG_EXPAND_SZ);
    EXPECT_EQ(server.first, L"%SYSTEMROOT%\\system32\\shell32.dll");
    // The type matters as much as the text: stored as REG_SZ, the variable would stay unexpanded
    // when the library is loaded.
    EXPECT_EQ(server.second, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(text(key + L"\\Instance", L"CLSID").first, L"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}");
    // The folder given to CreateNavigationPane appears here as the target that the entry opens.
    EXPECT_EQ(text(key + L"\\Instance\\InitPropertyBag", L"TargetFolderPath").first, L"C:\\Sync");
    EXPECT_EQ(number(key + L"\\Instance\\InitPropertyBag", L"Attributes"), 0x11u);
    EXPECT_EQ(number(key + L"\\ShellFolder", L"FolderValueFlags"), 0x28u);
    EXPECT_EQ(number(key + L"\\ShellFolder", L"Attributes"), 0xF080004Du);
    // Explorer lists the entry because its class id is registered in this name space, which would
    // also put an icon on the desktop. The value checked next, set to 1, hides that icon and
    // leaves the entry in the navigation pane.
    EXPECT_EQ(text(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace\\"
                   L"{57D0E8CF-2552-4B76-A5C4-B1E9D413FD14}",
                   nullptr)
                  .first,
              L"Telva");
    EXPECT_EQ(
        number(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel",
               L"{57D0E8CF-2552-4B76-A5C4-B1E9D413FD14}"),
        1u);
}

TEST_F(ShareMarkerTest, FolderShortcutsTakeTheIconOfTheRunningWindowsAndTheMode) {
    // The shortcuts are written to this folder below the data folder, so it has to exist before
    // the first call.
    ASSERT_EQ(::mkdir(C("data/Quick Access").c_str(), 0755), 0);
    auto iconOf = [&](const wchar_t* file) {
        // S_OK, and not S_FALSE, means that COM was not initialised on this thread, so the update
        // before it left nothing open.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        IShellLinkW* link = nullptr;
        IPersistFile* persist = nullptr;
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<void**>(&link));
        link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
        WCHAR icon[MAX_PATH] = {};
        // If the file cannot be loaded, icon stays empty and the comparison with the expected name
        // fails.
        int index = -1;
        if (persist->Load(file, STGM_READ) == S_OK)
            link->GetIconLocation(icon, MAX_PATH, &index);
        // Both interfaces are released before CoUninitialize, after which they could no longer be
        // called.
        persist->Release();
        link->Release();
        CoUninitialize();
        return std::wstring(icon);
    };
    // Windows 11 begins at build 22000, so 22000 and 21999 stand on either side of the limit. The
    // mode is chosen independently of the build, which gives four icons.
    struct Case {
        DWORD build;
        BOOL spaceSaving;
        const wchar_t* icon;
    } cases[] = {
        {22000, TRUE, L"TelvaFolder_space_saving_mode_win11.ico"},
        {21999, TRUE, L"TelvaFolder_space_saving_mode.ico"},
        {22631, FALSE, L"TelvaFolder_win11.ico"},
        {19045, FALSE, L"TelvaFolder.ico"},
    };
    for (const Case& c : cases) {
        win32test::MachineRecordForTest().buildNumber = c.build;
        // The build number is cached, so this must follow the change above; otherwise the later
        // rounds would still get the icon of the first build.
        telvatest::ResetTelvaUtilsVersionCache();
        EXPECT_TRUE(TelvaUtils::UpdateFolderShortcutIcon(L"Sync", L"C:\\Sync", c.spaceSaving)) << c.build;
        EXPECT_EQ(iconOf(L"C:\\data\\Quick Access\\Sync.lnk"), std::wstring(L"C:\\Program\\res\\") + c.icon)
            << c.build;
    }
    EXPECT_FALSE(TelvaUtils::UpdateFolderShortcutIcon(L"", L"C:\\Sync", FALSE));
    // Quick Access is looked for below the data folder, so an empty data folder leaves no place
    // for the shortcut.
    m_app.m_dataFolder = L"";
    EXPECT_FALSE(TelvaUtils::UpdateFolderShortcutIcon(L"Sync", L"C:\\Sync", FALSE))
        << "no Quick Access folder";
}

TEST_F(ShareMarkerTest, TheLinksShortcutAndShellNotices) {
    WCHAR profile[2048] = {};
    ExpandEnvironmentStringsW(L"%USERPROFILE%", profile, 2048);
    std::string posix;
    // The profile comes from the environment and not from the fixture, so its Links folder is
    // mapped separately. The result of the mkdir that follows is ignored because the folder may
    // already exist.
    ASSERT_EQ(win32::MapWindowsPath(std::wstring(profile) + L"\\Links", posix), 0u);
    ::mkdir(posix.c_str(), 0755);
    TelvaUtils::CreateLinksShortcut(L"C:\\Sync");
    // The link file written here holds its target as plain text, so a search in the raw bytes is
    // enough.
    EXPECT_NE(telvatest::ReadFileBytes(posix + "/Telva.lnk").find("Target=C:\\Sync"), std::string::npos);

    // An empty path asks the shell to refresh in general, without waiting; a real path announces
    // just that item.
    TelvaUtils::NotifyShellChange(L"");
    TelvaUtils::NotifyShellChange(L"C:\\Sync");
    const auto notices = win32test::ShellNotifications();
    ASSERT_GE(notices.size(), 2u);
    // The notices are counted from the end, since the shortcut made above may have added some of
    // its own.
    EXPECT_EQ(notices[notices.size() - 2].event, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(notices[notices.size() - 2].flags, static_cast<UINT>(SHCNF_FLUSHNOWAIT));
    EXPECT_EQ(notices.back().event, SHCNE_UPDATEITEM);
    EXPECT_EQ(notices.back().flags, static_cast<UINT>(SHCNF_FLUSH | SHCNF_PATHW));
    EXPECT_EQ(notices.back().item1, L"C:\\Sync");
}

} // namespace
