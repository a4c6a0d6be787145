// NAS trees of the engine against the NAS emulator: the sign-in and what the connection
// reports of it, the endpoint record's copies, and the path, file and listing calls on NAS
// paths.
#include "NorbNasSupport.h"

#include "PathMap.h"

#include <filesystem>

#include <chrono>
#include <set>

using norbtest::NasTreeTest;

namespace {

template <size_t N> void CopyName(WCHAR (&to)[N], const std::wstring& from) {
    ASSERT_EQ(SetSyncPathText(to, from.c_str()), 0u);
}

class NorbNasTrees : public NasTreeTest {
protected:
    // The NAS answers on a second loopback address too, as on its LAN and Internet ones.
    telvatest::NasOptions Options() const override {
        telvatest::NasOptions o = NasTreeTest::Options();
        o.hosts = {"127.0.0.1", "127.0.0.2"};
        return o;
    }
};
class NorbNasPaths : public NasTreeTest {};

} // namespace

TEST_F(NorbNasTrees, ASignInGivesASlashTreeThatReportsItsStateAndTheSyncCgi) {
    const HANDLE tree = NasTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(NorbGetConnectionPathSymbol(tree, 2, nullptr), L"/");

    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_STATE, L"", nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2) << "signed in";
    *info = {};
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_SYNC_CGI, L"", nullptr, info.get()), 0);
    EXPECT_EQ(info->bSyncCGI, 1);
    *info = {};
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_ROOT | NORB_CI_PACKAGE, L"", nullptr, info.get()),
              0);
    EXPECT_STREQ(info->szPathName, L"/Public/Sync") << "a NAS tree's root is its NAS path";
    EXPECT_STREQ(info->szAppPackageVersion, L"4.3.1.0");
    *info = {};
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_TYPE | NORB_CI_SCHEME, L"", nullptr, info.get()), 0);
    EXPECT_EQ(info->nConnectionType, 4) << "a NAS tree";
    EXPECT_EQ(info->nConnectionScheme, 5) << "over HTTP";

    int32_t status = -1;
    EXPECT_TRUE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, nullptr));
    EXPECT_EQ(status, 0);

    HANDLE refused = nullptr;
    EXPECT_NE(OpenNas(Url(), L"Wrong-Password", refused), 0);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(OpenNas(L"Z:\\not\\a\\url", L"Ann-Secret-1", refused), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(NorbNasTrees, AClonesSidIsTheLiveSessionAndAnExpiredSessionFailsValidation) {
    const HANDLE tree = NasTree();
    ASSERT_NE(tree, nullptr);
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(tree, &clone), 0);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->lpSid, nullptr);
    const std::string sid = win32::WideToUtf8(clone->lpSid);
    EXPECT_EQ(clone->bSyncCGI, 1);
    EXPECT_EQ(clone->bSSL, 0);

    // A request made with the session the clone names is served.
    nas.ClearJournal();
    BOOL present = FALSE;
    ASSERT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Sync", TRUE, FALSE, L"", nullptr, &present), 0);
    EXPECT_TRUE(present);
    bool served = false;
    for (const auto& e : nas.Journal())
        served |= e.Query("sid") == sid && e.outcome == "served";
    EXPECT_TRUE(served) << "the clone's sid is the one the NAS accepts";

    // The copy is the caller's: it outlives a change of the tree's session.
    ASSERT_TRUE(nas.ExpireSession(sid));
    int32_t status = 0;
    EXPECT_FALSE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, nullptr));
    EXPECT_NE(status, 0);
    EXPECT_EQ(win32::WideToUtf8(clone->lpSid), sid);
    EXPECT_EQ(NorbDestroyConnectionInstance(tree, clone), 0);
}

TEST_F(NorbNasPaths, PresenceFolderTestAndAnOpenDescribeTheNasItem) {
    PutNas("Public/Sync/docs/a.txt", "twelve bytes");
    const HANDLE tree = NasTree();
    BOOL flag = FALSE;
    ASSERT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Sync/docs/a.txt", FALSE, FALSE, L"", nullptr, &flag), 0);
    EXPECT_TRUE(flag);
    ASSERT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Sync/docs/none.txt", FALSE, FALSE, L"", nullptr, &flag),
              0);
    EXPECT_FALSE(flag);
    ASSERT_EQ(NorbIsPhyPathPresent(tree, 2, L"/Public/Sync/docs", TRUE, FALSE, L"", nullptr, &flag), 0);
    EXPECT_TRUE(flag);
    ASSERT_EQ(NorbIsPathDirectory(tree, 2, L"/Public/Sync/docs", FALSE, L"", nullptr, &flag), 0);
    EXPECT_TRUE(flag);
    ASSERT_EQ(NorbIsPathDirectory(tree, 2, L"/Public/Sync/docs/a.txt", FALSE, L"", nullptr, &flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Other/x", FALSE, FALSE, L"", nullptr, &flag),
              ERROR_PATH_NOT_FOUND)
        << "a path outside the tree";
    EXPECT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Sync/../Other", FALSE, FALSE, L"", nullptr, &flag),
              ERROR_INVALID_NAME);

    auto info = norbtest::NewFileInfo();
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile3(L"/Public/Sync/docs/a.txt", 2, 0, 7, OPEN_EXISTING, 0, tree, FALSE,
                            NORB_INFO_TIMES | NORB_INFO_SIZE, TRUE, L"", 1, 0, nullptr, info.get(), &file),
              0);
    EXPECT_EQ(info->llFileSize, 12);
    EXPECT_EQ(norbtest::UnixSeconds(info->ftLastWriteTime), NasMtime("Public/Sync/docs/a.txt"))
        << "the NAS's own time";
    LONGLONG size = 0;
    EXPECT_EQ(NorbGetFileSize(file, nullptr, &size), 0);
    EXPECT_EQ(size, 12);

    // The entry's view record is kept by its NAS path.
    auto view = std::make_unique<NorbViewFileInfo>();
    view->llFileSize = 12;
    CopyName(view->szNasName, L"a.txt");
    ASSERT_EQ(NorbSetViewFileInfo(view.get(), file, NORB_VIEW_SIZE | NORB_VIEW_NAS_NAME), 0);
    NorbCloseFile(&file);
    auto back = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(
        NorbGetViewFileInfoByPath(tree, 2, L"/Public/Sync/docs/a.txt", NORB_VIEW_ALL, TRUE, back.get()));
    EXPECT_EQ(back->llFileSize, 12);
    EXPECT_STREQ(back->szNasName, L"a.txt");
    EXPECT_FALSE(NorbGetViewFileInfoByPath(tree, 2, L"/Public/Sync/docs", NORB_VIEW_ALL, TRUE, back.get()));

    // The other open forms on NAS paths: a folder described with the user's own right on
    // it, and a file the file manager may act on; a read-only item gives right 1.
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public/Sync/docs/a.txt"]})"));
    auto folder = norbtest::NewFileInfo();
    BOOL found = FALSE;
    HANDLE docs = nullptr;
    ASSERT_EQ(NorbOpenFile5(L"/Public/Sync/docs", 2, 0, 7, OPEN_EXISTING, 0, tree, TRUE,
                            NORB_INFO_PATH | NORB_INFO_ATTRIBUTES | NORB_INFO_TIMES | NORB_INFO_PRIVILEGE,
                            TRUE, L"", nullptr, folder.get(), &found, &docs),
              0);
    EXPECT_TRUE(found);
    EXPECT_STREQ(folder->szPathName, L"/Public/Sync/docs/") << "a folder ends with the separator";
    EXPECT_EQ(folder->dwAttributes & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(norbtest::UnixSeconds(folder->ftLastWriteTime), NasMtime("Public/Sync/docs"));
    EXPECT_EQ(folder->nPrivilege, 2) << "the user's own right on it";
    // Its right asked alone (as a pair of a sub-folder asks it): a read-only folder gives 1.
    PutNas("Public/Sync/kept/x.txt", "x");
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public/Sync/docs/a.txt", "/Public/Sync/kept"]})"));
    for (const auto& [path, right] :
         {std::pair<const wchar_t*, int>{L"/Public/Sync/docs", 2}, {L"/Public/Sync/kept", 1}}) {
        auto alone = norbtest::NewFileInfo();
        HANDLE opened = nullptr;
        BOOL there = FALSE;
        EXPECT_EQ(NorbOpenFile5(path, 2, 0, 7, OPEN_EXISTING, 0, tree, TRUE, NORB_INFO_PRIVILEGE, TRUE, L"",
                                nullptr, alone.get(), &there, &opened),
                  0)
            << path;
        EXPECT_EQ(alone->nPrivilege, right) << path;
        NorbCloseFile(&opened);
    }
    auto word = norbtest::NewFileInfo();
    HANDLE item = nullptr;
    ASSERT_EQ(NorbOpenFile3(L"/Public/Sync/docs/a.txt", 2, 0, 7, OPEN_EXISTING, 0, tree, FALSE,
                            NORB_INFO_SHELL_REQUEST | NORB_INFO_PRIVILEGE, TRUE, L"", 1, 0, nullptr,
                            word.get(), &item),
              0);
    EXPECT_EQ(word->nPrivilege, 1) << "read only";
    EXPECT_NE(word->bShellRequest, 0);
    NorbCloseFile(&item);
    NorbCloseFile(&docs);
    HANDLE made = nullptr;
    ASSERT_EQ(NorbOpenFile6(L"/Public/Sync/made", 2, 0, 7, OPEN_ALWAYS, 0, tree, TRUE, TRUE, L"", nullptr, 0,
                            &made),
              0);
    NorbCloseFile(&made);
    struct stat st {};
    EXPECT_TRUE(::stat(NasDisk("Public/Sync/made").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

TEST_F(NorbNasPaths, AListingDeletionAndRenameWorkOnNasPaths) {
    PutNas("Public/Sync/list/one.txt", "1");
    PutNas("Public/Sync/list/two.txt", "22");
    PutNas("Public/Sync/list/sub/three.txt", "333");
    const HANDLE tree = NasTree();

    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile(L"/Public/Sync/list", 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, TRUE, FALSE, L"",
                           nullptr, &folder),
              0);
    auto entry = norbtest::NewFileInfo();
    std::set<std::wstring> names;
    int code =
        NorbFindFirstFile(folder, NORB_INFO_NAME | NORB_INFO_ATTRIBUTES, L"*", 0, 0, nullptr, entry.get());
    for (int i = 0; code == 0 && i < 10; ++i) {
        names.insert(entry->szName);
        code = NorbFindNextFile(folder, NORB_INFO_NAME | NORB_INFO_ATTRIBUTES, 0, 0, nullptr, entry.get());
    }
    EXPECT_EQ(code, ERROR_NO_MORE_FILES);
    EXPECT_EQ(names, (std::set<std::wstring>{L"one.txt", L"two.txt", L"sub"}));
    NorbFindClose(folder);
    NorbCloseFile(&folder);

    EXPECT_EQ(NorbRenamePath(L"/Public/Sync/list/one.txt", L"/Public/Sync/list/two.txt", tree, 2, TRUE, L"",
                             nullptr, 0),
              ERROR_FILE_EXISTS)
        << "onto a taken name";
    ASSERT_EQ(NorbRenamePath(L"/Public/Sync/list/one.txt", L"/Public/Sync/list/uno.txt", tree, 2, TRUE, L"",
                             nullptr, 0),
              0);
    EXPECT_EQ(NasBytes("Public/Sync/list/uno.txt"), "1");
    EXPECT_FALSE(NasExists("Public/Sync/list/one.txt"));

    ASSERT_EQ(NorbDeleteFileByPath(tree, L"/Public/Sync/list/sub", TRUE, L"", nullptr), 0);
    EXPECT_FALSE(NasExists("Public/Sync/list/sub"));
    const int gone = NorbDeleteFileByPath(tree, L"/Public/Sync/list/sub", TRUE, L"", nullptr);
    EXPECT_TRUE(gone == ERROR_FILE_NOT_FOUND || gone == ERROR_PATH_NOT_FOUND) << gone;
}

// A pair of a whole share roots its tree at the share itself: the share is a folder of the
// NAS's share list (a folder test of its own path has no folder part to ask), and what it
// holds is looked at as anywhere else; a share the NAS does not list is missing.
TEST_F(NorbNasPaths, AShareItselfIsAFolderOfItsTree) {
    PutNas("Public/top.txt", "top");
    const HANDLE tree = NasTree("/Public");
    ASSERT_NE(tree, nullptr);
    const std::wstring web = Url("");
    const std::wstring root = web.back() == L'/' ? web.substr(0, web.size() - 1) : web;
    for (const std::wstring& share : {std::wstring(L"/Public"), root + L"/Public", root + L"/Public/"}) {
        BOOL directory = FALSE;
        EXPECT_EQ(NorbIsPathDirectory(tree, 2, share.c_str(), FALSE, L"", nullptr, &directory), 0)
            << win32::WideToUtf8(share);
        EXPECT_TRUE(directory) << win32::WideToUtf8(share);
    }
    BOOL directory = TRUE;
    EXPECT_EQ(NorbIsPathDirectory(tree, 2, L"/Public/top.txt", FALSE, L"", nullptr, &directory), 0);
    EXPECT_FALSE(directory);

    const HANDLE all = NasTree("/");
    ASSERT_NE(all, nullptr);
    directory = TRUE;
    const int missing = NorbIsPathDirectory(all, 2, L"/NoSuchShare", FALSE, L"", nullptr, &directory);
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
    EXPECT_FALSE(directory);
}

// The program roots its NAS trees at the NAS's web address ("http://host:port/Public/...").
TEST_F(NorbNasPaths, PathsWithTheNasWebAddressInFrontNameTheSameItems) {
    PutNas("Public/Sync/web/one.txt", "1");
    const HANDLE tree = NasTree();
    const std::wstring web = Url("");
    ASSERT_EQ(web.find(L"http://"), 0u) << win32::WideToUtf8(web);
    const std::wstring root = web.back() == L'/' ? web.substr(0, web.size() - 1) : web;

    BOOL directory = FALSE;
    EXPECT_EQ(
        NorbIsPathDirectory(tree, 2, (root + L"/Public/Sync/web").c_str(), TRUE, L"", nullptr, &directory),
        0);
    EXPECT_TRUE(directory);
    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile((root + L"/Public/Sync/web").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree,
                           TRUE, FALSE, L"", nullptr, &folder),
              0);
    auto entry = norbtest::NewFileInfo();
    EXPECT_EQ(NorbFindFirstFile(folder, NORB_INFO_NAME, L"*", 0, 0, nullptr, entry.get()), 0);
    EXPECT_STREQ(entry->szName, L"one.txt");
    NorbFindClose(folder);
    NorbCloseFile(&folder);

    ASSERT_EQ(NorbRenamePath((root + L"/Public/Sync/web/one.txt").c_str(), L"/Public/Sync/web/uno.txt", tree,
                             2, TRUE, L"", nullptr, 0),
              0)
        << "the two forms mix";
    EXPECT_EQ(NasBytes("Public/Sync/web/uno.txt"), "1");
    ASSERT_EQ(NorbDeleteFileByPath(tree, (root + L"/Public/Sync/web").c_str(), TRUE, L"", nullptr), 0);
    EXPECT_FALSE(NasExists("Public/Sync/web"));
    EXPECT_EQ(NorbDeleteFileByPath(tree, L"ftp://elsewhere/Public", TRUE, L"", nullptr), ERROR_INVALID_NAME)
        << "another scheme is no NAS path";
}

TEST_F(NorbNasPaths, ADeniedPathAnswers5) {
    PutNas("Public/Sync/secret/s.txt", "s");
    ASSERT_TRUE(nas.SetConfig(R"({"denied": ["/Public/Sync/secret"]})"));
    const HANDLE tree = NasTree();
    HANDLE file = nullptr;
    EXPECT_EQ(NorbOpenFile(L"/Public/Sync/secret/s.txt", 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, FALSE,
                           FALSE, L"", nullptr, &file),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(file, nullptr);
}

TEST_F(NorbNasTrees, TheLocalDiskStateIsKindEight) {
    MakeDir("local");
    const HANDLE local = Tree("local");
    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(local, NORB_CI_ACCESS, L"", nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2);
    win32test::SetDiskFull(true);
    EXPECT_EQ(NorbGetConnectionInformation(local, NORB_CI_ACCESS, L"", nullptr, info.get()), ERROR_DISK_FULL);
    win32test::SetDiskFull(false);
}

TEST_F(NorbNasTrees, AddressesSettingsAndTeamFoldersAreKeptByTheNasTreeAlone) {
    const HANDLE tree = NasTree();
    NorbAccessInfo access{};
    ASSERT_EQ(NorbAccessNASInfo(tree, NORB_ADDRESS_COUNT, 1, &access), 0);
    const int count = access.nEntryCount;
    ASSERT_GE(count, 0);
    ASSERT_LE(count, NORB_MAX_ADDRESS_ENTRIES);
    std::vector<NorbAddressEntry> entries(static_cast<size_t>(std::max(count, 1)));
    NorbAccessInfo read{};
    read.nEntryCount = count;
    for (int i = 0; i < count; ++i)
        read.pEntries[i] = &entries[static_cast<size_t>(i)];
    EXPECT_EQ(NorbAccessNASInfo(tree, NORB_ADDRESS_ENTRIES, 1, &read), 0);
    EXPECT_LE(read.nEntryCount, count) << "no more entries than the caller gave room for";

    // The team folders reach the endpoint records the tree hands out.
    LPCWSTR listed[] = {L"/home/.Telva/Team/"};
    LPCWSTR real[] = {L"/Team/"};
    ASSERT_EQ(NorbSetTeamFolderInfo(tree, 1, listed, real, nullptr), 0);
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(tree, &clone), 0);
    ASSERT_EQ(clone->nTeamFolderCount, 1);
    EXPECT_STREQ(clone->lppOriPathList[0], L"/home/.Telva/Team/");
    EXPECT_STREQ(clone->lppTeamFolderPathList[0], L"/Team/");
    NorbDestroyConnectionInstance(tree, clone);

    EXPECT_EQ(NorbUpdateComputerName(tree, L"PC-2"), 0);
    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_COMPUTER, L"", nullptr, info.get()), 0);
    EXPECT_STREQ(info->szComputerName, L"PC-2");
    MakeDir("local");
    const HANDLE local = Tree("local");
    EXPECT_EQ(NorbUpdatePort(local, 5001), ERROR_INVALID_HANDLE) << "a local tree keeps no NAS settings";
    EXPECT_EQ(NorbSetTeamFolderInfo(local, 0, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(NorbNasTrees, AReopenSignsAnExpiredSessionInAgainAtAnotherAddress) {
    PutNas("Public/Sync/r.txt", "r");
    const HANDLE tree = NasTree();
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(tree, &clone), 0);
    ASSERT_TRUE(nas.ExpireSession(win32::WideToUtf8(clone->lpSid)));
    NorbDestroyConnectionInstance(tree, clone);
    EXPECT_FALSE(NorbValidateConnection(tree, 0, 0, L"", nullptr, nullptr, nullptr));
    DWORD timeout = 10000;
    int32_t newNas = -1, error = -1;
    EXPECT_TRUE(
        NorbReopenConnection(tree, L"", L"", L"127.0.0.2", &timeout, nullptr, 7, &newNas, &error, nullptr))
        << error;
    EXPECT_EQ(newNas, 0);
    EXPECT_TRUE(NorbValidateConnection(tree, 0, 0, L"", nullptr, nullptr, nullptr));
    // The tree's paths still name its items through the new address.
    BOOL present = FALSE;
    EXPECT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Sync/r.txt", FALSE, FALSE, L"", nullptr, &present), 0);
    EXPECT_TRUE(present);
    auto info = norbtest::NewFileInfo();
    HANDLE file = nullptr;
    EXPECT_EQ(NorbOpenFile3(L"/Public/Sync/r.txt", 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, FALSE,
                            NORB_INFO_SIZE, TRUE, L"", 1, 0, nullptr, info.get(), &file),
              0);
    EXPECT_EQ(info->llFileSize, 1);
    NorbCloseFile(&file);
    EXPECT_FALSE(
        NorbReopenConnection(nullptr, L"", L"", L"", &timeout, nullptr, 0, &newNas, &error, nullptr));
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
}

namespace {
// The addresses a sign-in told its status callback, with the context it was given.
std::vector<std::pair<UINT, std::wstring>> g_tried;
void TellTried(UINT context, LPCWSTR address) {
    g_tried.emplace_back(context, address ? address : L"");
}
} // namespace

TEST_F(NorbNasTrees, ASignInTellsItsStatusCallbackAndTheSettersReachTheConnection) {
    g_tried.clear();
    DWORD timeout = 10000;
    NorbLoginState login{};
    HANDLE tree = nullptr;
    ASSERT_EQ(NorbOpenConnection(4, 0, Url().c_str(), L"ann", L"Ann-Secret-1", 0, L"", L"", L"", L"PC-1",
                                 L"UUID-1", L"client-7", 1, 4, L"", L"NASUID-0001", L"NASCUID-0001",
                                 L"USERCUID-ANN", nullptr, nullptr, L"5.0.0", L"3.1.0", L"TelvaTest/1.0", L"",
                                 L"", L"", &timeout, FALSE, &login, 1, TellTried, 7, &tree, nullptr, nullptr),
              0);
    ASSERT_FALSE(g_tried.empty()) << "the callback hears of the address tried";
    EXPECT_EQ(g_tried.front().first, 7u);
    EXPECT_NE(g_tried.front().second.find(L"127.0.0.1"), std::wstring::npos)
        << win32::WideToUtf8(g_tried.front().second);
    // A later sign-in of the same tree (a reopen after the session expired) tells the same
    // callback again, long after the open returned.
    g_tried.clear();
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(tree, &clone), 0);
    ASSERT_TRUE(nas.ExpireSession(win32::WideToUtf8(clone->lpSid)));
    NorbDestroyConnectionInstance(tree, clone);
    int32_t newNas = -1, error = -1;
    EXPECT_TRUE(
        NorbReopenConnection(tree, L"", L"", L"127.0.0.2", &timeout, nullptr, 0, &newNas, &error, nullptr))
        << error;
    ASSERT_FALSE(g_tried.empty()) << "the reopen tells the open's callback";
    EXPECT_EQ(g_tried.front().first, 7u);

    // What the setters store is what the connection then reports.
    EXPECT_EQ(NorbIsAdmin(tree, TRUE), 0);
    EXPECT_EQ(NorbUpdateUserPassword(tree, L"Ann-Secret-2"), 0);
    EXPECT_EQ(NorbSetProxyInfo(tree, 2, L"127.0.0.1:3128", L"proxy-user", L"proxy-pass"), 0);
    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_ADMIN | NORB_CI_PASSWORD, L"", nullptr, info.get()),
              0);
    EXPECT_EQ(info->bIsAdmin, 1);
    EXPECT_STREQ(info->szPassword, L"Ann-Secret-2");
    NorbProxyInfo proxy{};
    ASSERT_NE(NorbGetProxyInfo(tree, &proxy), 0) << "a NAS tree fills the record";
    EXPECT_EQ(proxy.nProxyMode, 2);
    EXPECT_STREQ(proxy.szProxyServer, L"127.0.0.1:3128");
    EXPECT_STREQ(proxy.szProxyUser, L"proxy-user");
    EXPECT_EQ(NorbSetProxyInfo(tree, 0, L"", L"", L""), 0);
    NorbCloseConnection(&tree, 1);
    EXPECT_EQ(tree, nullptr);
}

TEST_F(NorbNasTrees, ATwoStepSignInAsksForItsCodeThroughTheLoginStateAndOpensWithIt) {
    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"two_step": true, "lost_phone": "2",
                                  "emergency_try_count": 2, "emergency_try_limit": 2}}})"));
    const auto open = [&](NorbLoginState& login, HANDLE& tree) {
        DWORD timeout = 10000;
        return NorbOpenConnection(
            4, 0, Url().c_str(), L"ann", L"Ann-Secret-1", 0, L"", L"", L"", L"PC-1", L"UUID-1", L"client-7",
            1, 4, L"", L"NASUID-0001", L"NASCUID-0001", L"USERCUID-ANN", nullptr, nullptr, L"5.0.0", L"3.1.0",
            L"TelvaTest/1.0", L"", L"", L"", &timeout, FALSE, &login, 1, nullptr, 0, &tree, nullptr, nullptr);
    };
    NorbLoginState login{};
    HANDLE tree = nullptr;
    EXPECT_EQ(open(login, tree), -36) << "the code is needed";
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(login.dwFlags, 0x06u) << "what the NAS said of the account's second step";
    EXPECT_EQ(login.nLimitReached, 1) << "the emergency codes are used up";

    NorbLoginState withCode{};
    withCode.nLoginKind = 4;
    withCode.lpCode = L"271828";
    ASSERT_EQ(open(withCode, tree), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(NorbValidateConnection(tree, 0, 0, L"", nullptr, nullptr, nullptr));
    NorbCloseConnection(&tree, 1);
}

// A NAS folder that holds more entries than the NAS lists answers 50, with the NAS's
// limit in the entry, and the next listing of a folder within the limit lists it.
TEST_F(NorbNasPaths, AListingPastTheNasLimitAnswersFiftyWithTheLimit) {
    PutNas("Public/Sync/many/a.txt", "a");
    PutNas("Public/Sync/many/b.txt", "b");
    PutNas("Public/Sync/many/c.txt", "c");
    const HANDLE tree = NasTree();
    ASSERT_TRUE(nas.SetConfig(R"({"max_file_list": 2})"));
    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile(L"/Public/Sync/many", 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, TRUE, FALSE, L"",
                           nullptr, &folder),
              0);
    auto entry = norbtest::NewFileInfo();
    EXPECT_EQ(NorbFindFirstFile(folder, NORB_INFO_NAME, L"*", -1, 0, nullptr, entry.get()),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(entry->nMaxFileList, 2);
    NorbFindClose(folder);
    ASSERT_TRUE(nas.SetConfig(R"({"max_file_list": 0})"));
    *entry = {};
    EXPECT_EQ(NorbFindFirstFile(folder, NORB_INFO_NAME, L"*", -1, 0, nullptr, entry.get()), 0);
    EXPECT_EQ(entry->nMaxFileList, 0);
    NorbFindClose(folder);
    NorbCloseFile(&folder);
}

// A local file copied to a NAS path and the NAS file handed back copied home again: the
// bytes travel both ways, each copy reports its start once and its bytes rising, and a
// copy stopped by its routine leaves no file on the NAS.
TEST_F(NorbNasPaths, AFileCopiedToTheNasAndBackTravelsWholeAndAStoppedUploadLeavesNothing) {
    std::string bytes(2 * 1048576 + 333, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 4096);
    Put("up.bin", bytes);
    MakeNasFolders("Public/Sync/test");
    // Rooted at the NAS's top, as the program's connections are.
    const HANDLE tree = NasTree("");
    HANDLE local = OpenFile(nullptr, W("up.bin"));

    struct Log {
        std::vector<std::pair<DWORD, LONGLONG>> steps;
        int stopAt = 0;
        static DWORD CALLBACK Routine(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                      DWORD reason, HANDLE, HANDLE, LPVOID data) {
            auto& log = *static_cast<Log*>(data);
            log.steps.emplace_back(reason, done.QuadPart);
            return log.stopAt && static_cast<int>(log.steps.size()) >= log.stopAt ? PROGRESS_CANCEL
                                                                                  : PROGRESS_CONTINUE;
        }
        void ExpectStartOnceThenRising(LONGLONG size) const {
            ASSERT_GE(steps.size(), 2u);
            EXPECT_EQ(steps[0].first, static_cast<DWORD>(CALLBACK_STREAM_SWITCH));
            LONGLONG last = 0;
            for (size_t i = 1; i < steps.size(); ++i) {
                EXPECT_EQ(steps[i].first, static_cast<DWORD>(CALLBACK_CHUNK_FINISHED)) << i;
                EXPECT_GE(steps[i].second, last) << i;
                last = steps[i].second;
            }
            EXPECT_EQ(last, size);
        }
    };
    Log up;
    HANDLE remote = nullptr;
    ASSERT_EQ(NorbFileCopyToPath(local, tree, L"/Public/Sync/test/up.bin", &Log::Routine, &up, nullptr, 0, 1,
                                 L"", &remote),
              0);
    EXPECT_EQ(NasBytes("Public/Sync/test/up.bin"), bytes);
    up.ExpectStartOnceThenRising(static_cast<LONGLONG>(bytes.size()));
    ASSERT_NE(remote, nullptr);
    LONGLONG size = 0;
    EXPECT_EQ(NorbGetFileSize(remote, nullptr, &size), 0);
    EXPECT_EQ(size, static_cast<LONGLONG>(bytes.size()));

    Log down;
    ASSERT_EQ(NorbFileCopyToPath(remote, nullptr, W("down.bin").c_str(), &Log::Routine, &down, nullptr, 0, 1,
                                 L"", nullptr),
              0);
    EXPECT_TRUE(Get("down.bin") == bytes);
    down.ExpectStartOnceThenRising(static_cast<LONGLONG>(bytes.size()));
    NorbCloseFile(&remote);

    Log stopped;
    stopped.stopAt = 2;
    HANDLE none = nullptr;
    EXPECT_EQ(NorbFileCopyToPath(local, tree, L"/Public/Sync/test/stopped.bin", &Log::Routine, &stopped,
                                 nullptr, 0, 1, L"", &none),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(NasExists("Public/Sync/test/stopped.bin"));
    NorbCloseFile(&local);
}

// A zeroed session record drops the tree's sign-in: the next check signs in again with a new
// session. Dropped while the NAS takes no sign-in, the next calls fail at once and nothing
// claims success. Only the session is written.
TEST_F(NorbNasTrees, ADroppedSignInIsMadeAgainByTheNextCheckOrFailsCleanly) {
    const HANDLE tree = NasTree();
    ASSERT_NE(tree, nullptr);
    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_SESSION, L"", nullptr, info.get()), 0);
    const std::wstring first = info->szSessionID;
    ASSERT_FALSE(first.empty());

    *info = {};
    ASSERT_EQ(NorbSetConnectionInformation(tree, NORB_CI_SESSION, L"", nullptr, info.get()), 0);
    int32_t status = -1;
    EXPECT_TRUE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, nullptr));
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_SESSION, L"", nullptr, info.get()), 0);
    EXPECT_FALSE(std::wstring(info->szSessionID).empty()) << "signed in again";
    EXPECT_NE(std::wstring(info->szSessionID), first);
    BOOL present = FALSE;
    EXPECT_EQ(NorbIsPathPresent(tree, 2, L"/Public/Sync", TRUE, FALSE, L"", nullptr, &present), 0);
    EXPECT_TRUE(present);

    for (const char* login : {"/cgi-bin/authLogin.cgi", "/cgi-bin/telva/telvasrv_login.cgi",
                              "/cgi-bin/filemanager/nrx2Login.cgi"}) {
        telvatest::NasFault refused;
        refused.path = login;
        refused.count = 0;
        refused.status = 503;
        ASSERT_GE(nas.AddFault(refused), 0);
    }
    *info = {};
    ASSERT_EQ(NorbSetConnectionInformation(tree, NORB_CI_SESSION, L"", nullptr, info.get()), 0);
    const auto started = std::chrono::steady_clock::now();
    status = 0;
    EXPECT_FALSE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, nullptr));
    present = TRUE;
    EXPECT_NE(NorbIsPathPresent(tree, 2, L"/Public/Sync", TRUE, FALSE, L"", nullptr, &present), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_TRUE(nas.ClearFaults());
    EXPECT_TRUE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, nullptr))
        << "and again once it may";

    *info = {};
    for (DWORD mask : {static_cast<DWORD>(0), static_cast<DWORD>(NORB_CI_ROOT),
                       static_cast<DWORD>(NORB_CI_SESSION | NORB_CI_ROOT)})
        EXPECT_EQ(NorbSetConnectionInformation(tree, mask, L"", nullptr, info.get()), ERROR_NOT_SUPPORTED)
            << mask;
}

// A NAS serves no reads in place: its file is compared with a local one all the same, byte
// for byte, and nothing of the comparison is left behind.
TEST_F(NorbNasPaths, ALocalFileAndANasFileCompareByTheirBytes) {
    const HANDLE tree = NasTree("");
    PutNas("Public/Sync/same.bin", "twelve bytes");
    PutNas("Public/Sync/other.bin", "twelve BYTES");
    Put("local.bin", "twelve bytes");
    const std::wstring local = W("local.bin");
    WCHAR temp[MAX_PATH] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    std::string tempFolder;
    ASSERT_EQ(win32::MapWindowsPath(temp, tempFolder), 0u);
    const auto count = [&] {
        std::error_code e;
        return std::distance(std::filesystem::directory_iterator(tempFolder, e),
                             std::filesystem::directory_iterator());
    };
    const auto before = count();
    EXPECT_TRUE(NorbCompareTwoFileEqual(nullptr, tree, 2, 2, local.c_str(), L"/Public/Sync/same.bin", 0, 0, 0,
                                        0, 0, L"", nullptr));
    EXPECT_TRUE(NorbCompareTwoFileEqual(tree, nullptr, 2, 2, L"/Public/Sync/same.bin", local.c_str(), 0, 0, 0,
                                        0, 0, L"", nullptr));
    EXPECT_FALSE(NorbCompareTwoFileEqual(nullptr, tree, 2, 2, local.c_str(), L"/Public/Sync/other.bin", 0, 0,
                                         0, 0, 0, L"", nullptr));
    EXPECT_EQ(::GetLastError(), 0u) << "told apart, not failed";
    EXPECT_EQ(count(), before) << "no fetched copy is left";
}
