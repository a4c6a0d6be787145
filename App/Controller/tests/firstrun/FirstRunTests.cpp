// The first run as a new user lives it: the program's own start-up in a fresh home, the
// region question, the quick-start guide closed, the setup wizard signed in to the NAS
// emulator at 127.0.0.2 over HTTPS (its port given through the connection options), the
// password page, the folder-pair page's default pair and Finish. Then the connection and
// its pair are stored (the password never in clear), a file written on the PC reaches the
// NAS's home folder and one put there reaches the PC, and no log holds a secret.
#include "TelvaApp.h"

#include <vector>

#include "FolderPairResource.h"
#include "InitConfig1.h"
#include "PageFactoryService.h"
#include "GuideResource.h"
#include "InitConfig1_2.h"
#include "SetupResource.h"
#include "SignInResource.h"
#include "TelvaDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"

#include "NasEmulator.h"
#include "PathMap.h"
#include "TestEnv.h"
#include "UserTestDriver.h"

#include "Registry.h"
#include "User.h"
#include "Win32.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char kPassword[] = "Ann-Secret-1";
// How long the sessions take at most to see a change: the NAS log's polling period and the
// change monitor's settling, each at the program's defaults.
constexpr int kPollingMs = 5000;
constexpr int kMonitorMs = 3000;
constexpr int kSyncBoundMs = kPollingMs + kMonitorMs + 10000;

template <class Done> bool Within(int ms, Done done) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < stop) {
        if (done())
            return true;
        Sleep(50);
    }
    return done();
}

// The page the program shows, found by its window: the pages are the program's thread's to
// change, and their own flags are read there only.
CTelvaPage* ShownPage(HWND main) {
    std::vector<HWND> below{main};
    while (!below.empty()) {
        HWND w = below.back();
        below.pop_back();
        for (HWND child = GetWindow(w, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child))
                continue;
            if (auto* page = dynamic_cast<CTelvaPage*>(CWnd::FromHandlePermanent(child)))
                return page;
            below.push_back(child);
        }
    }
    return nullptr;
}

HWND FindRunningInstance() {
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w && IsWindow(w); w = GetWindow(w, GW_HWNDNEXT))
        if (GetPropW(w, TELVA_INSTANCE_NAME))
            return w;
    return nullptr;
}

// The top-level window that holds a visible control with the text, or null.
HWND WindowWithText(const std::wstring& text) {
    HWND control = win32test::UiDriver().FindText(text);
    return control ? GetAncestor(control, GA_ROOT) : nullptr;
}

// Milliseconds since the epoch: both processes read the one clock.
long long EpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The stamps the two processes leave each other in the test's home: when the PC's file was
// written, when the NAS's was put.
std::string StampFile(const char* name) {
    const char* home = getenv("TELVA_HOME");
    return std::string(home ? home : "/tmp") + "/" + name;
}
void WriteStamp(const char* name) {
    std::ofstream(StampFile(name) + ".part") << EpochMs();
    fs::rename(StampFile(name) + ".part", StampFile(name));
}
long long ReadStamp(const char* name) {
    std::ifstream in(StampFile(name));
    long long value = 0;
    return in >> value ? value : 0;
}

std::string Narrow(const std::wstring& text) {
    return win32::WideToUtf8(text);
}

// A page for a setup page type the program's factory does not make yet (a sign-in method
// this run never uses): an empty child page, so that the wizard can be built around it.
class StandInPage : public CTelvaPage {
public:
    explicit StandInPage(CTelvaPageDlg* container) : CTelvaPage(0, container) {}
    BOOL Create(UINT, CWnd* parent) override {
        return CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template), parent);
    }

private:
    alignas(4) const WORD m_template[12] = {0x0400, 0x4000, 0, 0, 0, 0, 0, 200, 150, 0, 0, 0};
};

class StandInPages : public ITelvaPageFactory {
public:
    CTelvaPage* NewPage(int pageType, CTelvaPageDlg* container) override {
        return pageType >= TELVA_PAGE_SETUP_FIRST && pageType <= TELVA_PAGE_SETUP_FOLDER_PAIRS
                   ? new StandInPage(container)
                   : nullptr;
    }
    void SetPageConnection(CTelvaPage*, IConnectionService*) override {}
};

// The program started as its entry starts it, on a thread of this child, while the child's
// main thread plays the user: args[0] the emulator's HTTPS port. Ends with 0 when the
// wizard finished with the pair it showed, else with the step that failed.
TELVA_CHILD(telva_first_run) {
    const std::wstring port(args.at(0).begin(), args.at(0).end());
    // The program's own pages; only a type it cannot make yet gets a stand-in.
    StandInPages standIns;
    CTelvaPageFactory pages(&standIns);
    TelvaSetPageFactory(&pages);
    CTelvaApp app;
    std::wstring line;
    app.m_lpCmdLine = line.data();
    std::atomic<bool> ended{false};
    std::thread program([&] {
        app.InitInstance();
        app.ExitInstance();
        ended = true;
    });
    const auto fail = [&](int step, const char* what) {
        fprintf(stderr, "step %d: %s\n", step, what);
        if (HWND main = FindRunningInstance())
            PostMessageW(main, WM_TELVA_EXIT_PROGRAM, 0, 0);
        if (Within(60000, [&] { return ended.load(); }))
            program.join();
        else
            program.detach();
        return step;
    };
    win32test::UiDriver ui;
    HWND main = nullptr;
    if (!Within(60000, [&] { return (main = FindRunningInstance()) != nullptr; }))
        return fail(1, "no main window");
    auto* controller = dynamic_cast<CTelvaDlg*>(CWnd::FromHandlePermanent(main));
    if (!controller)
        return fail(1, "the main window is not the program's");

    // The region: "Global".
    HWND region = nullptr;
    if (!Within(60000, [&] { return (region = WindowWithText(L"Select your region.")) != nullptr; }))
        return fail(2, "no region question");
    if (!ui.Select(GetDlgItem(region, IDC_REGION_BOX), L"Global") || !ui.Click(GetDlgItem(region, IDOK)))
        return fail(2, "the region could not be chosen");
    if (!Within(30000, [&] { return !IsWindow(region); }))
        return fail(2, "the region question stayed");

    // The quick-start guide, closed whenever it shows (the start-up shows it once the region
    // is known).
    bool guideClosed = false;
    const auto closeGuide = [&] {
        if (HWND guide = WindowWithText(L"Quick Start")) {
            ui.Click(GetDlgItem(guide, IDC_GUIDE_CLOSE));
            if (Within(30000, [&] { return !IsWindow(guide); }))
                guideClosed = true;
        }
        return guideClosed;
    };
    Within(15000, closeGuide);

    // Page one: the address, the user, secure login and the port of the connection options.
    CTelvaPage* first = nullptr;
    if (!Within(60000, [&] {
            closeGuide();
            first = controller->GetSetupConfigPage();
            return first && first->GetSafeHwnd() && IsWindowVisible(first->GetSafeHwnd());
        }))
    {
        CTelvaPage* active = ShownPage(main);
        fprintf(stderr, "setup page %p window %p visible %d; active page %p (%u); main visible %d\n",
                static_cast<void*>(first), first ? static_cast<void*>(first->GetSafeHwnd()) : nullptr,
                first && first->GetSafeHwnd() ? IsWindowVisible(first->GetSafeHwnd()) : -1,
                static_cast<void*>(active), active ? active->m_nDialogId : 0, IsWindowVisible(main));
        return fail(4, "no setup page");
    }
    HWND page = first->GetSafeHwnd();
    const auto type = [&](HWND parent, int id, const std::wstring& text) {
        HWND box = GetDlgItem(parent, id);
        ui.Click(box);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        return ui.Type(box, text);
    };
    if (!type(page, IDC_INIT1_ADDRESS, L"127.0.0.2") || !type(page, IDC_INIT1_USER, L"ann"))
        return fail(4, "page one took no text");
    if (win32test::UiDriver::Checked(GetDlgItem(page, IDC_INIT1_SECURE)) != BST_CHECKED)
        ui.Click(GetDlgItem(page, IDC_INIT1_SECURE));
    ui.Click(GetDlgItem(page, IDC_INIT1_OPTIONS));
    HWND options = nullptr;
    if (!Within(30000, [&] { return (options = WindowWithText(L"Specify port number")) != nullptr; }))
        return fail(5, "no connection options");
    ui.Click(GetDlgItem(options, IDC_CONNOPT_SPECIFY));
    if (!type(options, IDC_CONNOPT_LAN_PORT, port) || !type(options, IDC_CONNOPT_WAN_PORT, port))
        return fail(5, "the ports took no text");
    ui.Click(GetDlgItem(options, IDOK));
    if (!Within(30000, [&] { return !IsWindow(options); }))
        return fail(5, "the options stayed");
    ui.Click(GetDlgItem(page, IDC_INIT1_NEXT));

    // The password page: the password, Apply.
    CTelvaPage* password = nullptr;
    if (!Within(90000, [&] {
            CTelvaPage* active = ShownPage(main);
            password = active && active->m_nDialogId == IDD_INIT_PASSWORD ? active : nullptr;
            return password != nullptr;
        }))
        return fail(6, "no password page");
    HWND box = GetDlgItem(password->GetSafeHwnd(), IDC_SIGNIN_PASSWORD);
    ui.Click(box);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    ui.Type(box, std::wstring(kPassword, kPassword + sizeof(kPassword) - 1));
    ui.Click(GetDlgItem(password->GetSafeHwnd(), IDC_SIGNIN_NEXT));

    // Page two: the home folder beside "<profile>\Telva".
    CInitConfig1_2* pairs = nullptr;
    if (!Within(90000, [&] {
            pairs = dynamic_cast<CInitConfig1_2*>(ShownPage(main));
            return pairs && pairs->m_lstPairs.GetSafeHwnd() && pairs->m_lstPairs.GetItemCount() == 1;
        }))
    {
        CTelvaPage* active = ShownPage(main);
        if (active && active->GetSafeHwnd())
            fprintf(stderr, "status \"%s\" box \"%s\"\n",
                    Narrow(win32test::UiDriver::Text(GetDlgItem(active->GetSafeHwnd(), IDC_SIGNIN_STATUS))).c_str(),
                    Narrow(win32test::UiDriver::Text(GetDlgItem(active->GetSafeHwnd(), IDC_SIGNIN_PASSWORD))).c_str());
        fprintf(stderr, "active page %u, items %d, rows %d\n", active ? active->m_nDialogId : 0,
                pairs ? static_cast<int>(pairs->m_Items.size()) : -1,
                pairs && pairs->m_lstPairs.GetSafeHwnd() ? pairs->m_lstPairs.GetItemCount() : -1);
        if (pairs)
            for (const FolderPairItem* item : pairs->m_Items)
                fprintf(stderr, "item %s real %s alias %s privilege %d rd %d locked %d\n",
                        Narrow(item->m_strShareFolderPath.GetString()).c_str(),
                        Narrow(item->m_strShareFolderFullPath.GetString()).c_str(),
                        Narrow(item->m_strShareFolderAlias.GetString()).c_str(), item->m_nPrivilege,
                        item->m_bReadDeletable, item->m_bLocked);
        return fail(7, "no folder-pair page with one pair");
    }
    WCHAR profile[MAX_PATH] = {};
    ExpandEnvironmentStringsW(L"%userprofile%", profile, MAX_PATH);
    const std::wstring local = std::wstring(profile) + L"\\Telva";
    const std::vector<std::wstring> cells = win32test::UiDriver::Cells(pairs->m_lstPairs.GetSafeHwnd(), 0);
    if (cells.size() < 4 || cells[0] != L"/home/.Telva" || cells[3] != local) {
        for (const std::wstring& cell : cells)
            fprintf(stderr, "cell: %s\n", Narrow(cell).c_str());
        return fail(7, "the pair is not the home folder with <profile>\\Telva");
    }

    // Finish, and OK on the note about the excluded files.
    ui.Click(GetDlgItem(pairs->GetSafeHwnd(), IDC_INIT2_FINISH));
    HWND note = nullptr;
    if (!Within(30000, [&] {
            return (note = WindowWithText(L"Some file types are excluded by default from synchronization, such as "
                                          L"*.pst files, temporary files, or thumbnail files.\n\nTo view and edit "
                                          L"the list of excluded files, go to NAS settings > Policy > Filter "
                                          L"Settings > Filter settings.")) != nullptr;
        }))
        return fail(8, "no note on the excluded files");
    ui.Click(GetDlgItem(note, IDOK));
    if (!Within(60000, [&] { return ShownPage(main) == controller->GetMainPage(); }))
        return fail(8, "the main page did not come back");
    if (!Within(30000, closeGuide))
        return fail(3, "the quick-start guide never showed");

    // Both directions of the pair.
    if (!Within(60000, [&] { return GetFileAttributesW(local.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        return fail(9, "the local folder was not made");
    const std::string mine = "written on the PC\n";
    {
        HANDLE file = CreateFileW((local + L"\\from-pc.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (file == INVALID_HANDLE_VALUE ||
            !WriteFile(file, mine.data(), static_cast<DWORD>(mine.size()), &written, nullptr))
            return fail(9, "the local file could not be written");
        CloseHandle(file);
    }
    WriteStamp("pc-written");
    // The parent puts the NAS's file once the PC's has reached the NAS, and says when.
    const std::wstring fromNas = local + L"\\from-nas.txt";
    const std::string theirs = "put on the NAS\n";
    if (!Within(5 * 60000, [] { return ReadStamp("nas-written") != 0; }))
        return fail(10, "the NAS's file was never put");
    const long long put = ReadStamp("nas-written");
    if (!Within(static_cast<int>(std::max(0LL, put + kSyncBoundMs - EpochMs())),
                [&] { return GetFileAttributesW(fromNas.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        return fail(10, "the NAS's file did not come within the polling and monitor delays and 10 s");
    std::string got;
    Within(10000, [&] {
        HANDLE file = CreateFileW(fromNas.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        char buffer[256] = {};
        DWORD read = 0;
        ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
        CloseHandle(file);
        got.assign(buffer, read);
        return got == theirs;
    });
    if (got != theirs)
        return fail(10, "the NAS's file came with other bytes");

    PostMessageW(main, WM_TELVA_EXIT_PROGRAM, 0, 0);
    if (!Within(60000, [&] { return ended.load(); })) {
        program.detach();
        return 11;
    }
    program.join();
    return 0;
}

class FirstRunTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::SelfSignedA;
        options.hosts = {"127.0.0.2"};
        options.watchSeconds = 1;
        m_nasState = ScratchFolder("nas");
        ASSERT_TRUE(m_nas.Start(m_nasState, options)) << m_nas.Error();
        fs::create_directories(HomeFolder());
    }
    void TearDown() override {
        m_nas.Stop();
        TelvaTest::TearDown();
    }
    std::string HomeFolder() const { return m_nas.SharesFolder() + "/home/.Telva"; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool KeyExists(const std::wstring& path) {
        HKEY key = nullptr;
        const bool there = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key)
            RegCloseKey(key);
        return there;
    }

    telvatest::NasEmulator m_nas;
    std::string m_nasState;
};

TEST_F(FirstRunTest, TheWizardLinksTheNasAndItsHomeFolderSyncsBothWays) {
    // The guide not seen yet, as a new installation has it.
    const DWORD notSeen = 0;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"NotShowQuickStart", REG_DWORD, &notSeen,
                              sizeof(notSeen)),
              ERROR_SUCCESS);
    auto child = telvatest::StartChild("telva_first_run", {std::to_string(m_nas.HttpsPort())});

    // The PC's file reaches the NAS's home folder; then the NAS gets a file of its own.
    const std::string fromPc = HomeFolder() + "/from-pc.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < deadline && child.Wait(200) == -1)
        arrived = ReadStamp("pc-written") != 0 && Read(fromPc) == "written on the PC\n";
    ASSERT_TRUE(arrived) << "the PC's file did not reach the NAS (the child's step: " << child.Wait(0) << ")";
    const long long written = ReadStamp("pc-written");
    ASSERT_NE(written, 0);
    EXPECT_LE(EpochMs() - written, kSyncBoundMs) << "within the polling and monitor delays and 10 s";
    {
        std::ofstream out(HomeFolder() + "/from-nas.txt.part", std::ios::binary);
        out << "put on the NAS\n";
    }
    fs::rename(HomeFolder() + "/from-nas.txt.part", HomeFolder() + "/from-nas.txt");
    WriteStamp("nas-written");
    EXPECT_EQ(child.Wait(4 * 60000), 0) << "the step that failed (see its output)";

    const std::wstring root = L"SOFTWARE\\Vorn\\Telva";
    EXPECT_TRUE(KeyExists(root + L"\\ConnectionInfo\\1"));
    EXPECT_TRUE(KeyExists(root + L"\\FolderPairInfo\\1"));

    // No secret in clear in anything the program wrote: the password nowhere, the NAS's
    // session ids in no log.
    const std::string password = kPassword;
    std::string wide;
    for (char c : password) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    const std::vector<std::string> secrets = m_nas.IssuedSecrets();
    for (const auto& entry : fs::recursive_directory_iterator(Home())) {
        if (!entry.is_regular_file() || entry.path().string().rfind(m_nasState, 0) == 0)
            continue;
        const std::string text = Read(entry.path().string());
        EXPECT_EQ(text.find(password), std::string::npos) << entry.path();
        EXPECT_EQ(text.find(wide), std::string::npos) << entry.path();
        if (entry.path().extension() == ".log")
            for (const std::string& secret : secrets)
                EXPECT_TRUE(secret.empty() || text.find(secret) == std::string::npos) << entry.path();
    }
}

} // namespace
