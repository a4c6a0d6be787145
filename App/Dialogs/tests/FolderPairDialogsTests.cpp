// The windows that choose folder pairs, on the scripted engine: the local-folder checks A to
// I with their messages, the add-sync-pair dialog's local-folder choice, space-saving
// choices, file limit, notice, modes and storing, and the setup wizard's folder-pair page
// (its default pair, the pair limit, removing and finishing).
#include "AddNASSyncFolderDlg.h"
#include "AddSyncPairDlg.h"
#include "FolderPairResource.h"
#include "InitConfig1.h"
#include "InitConfig1_2.h"
#include "LocalFolderChecks.h"
#include "SignInResource.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakePageFactory.h"
#include "FakePromptDialogs.h"
#include "MessageBoxAnswer.h"
#include "MessagePump.h"
#include "NasFolderRecord.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "TelvaDebugLog.h"

#include "Debug.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Registry.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using telvatest::FakeConnection;
using win32test::UiDriver;
namespace fs = std::filesystem;

const wchar_t kNasUrl[] = L"http://nas.test:5000";

SyncingFolderEntry Entry(const wchar_t* path, int privilege, const wchar_t* name = nullptr) {
    SyncingFolderEntry entry;
    entry.nValid = 1;
    entry.nPrivilege = privilege;
    entry.strFolderPath = path;
    entry.strFolderName = name ? name : path;
    entry.strRealPath = CString(L"/share/CACHEDEV1_DATA") + path;
    return entry;
}

// Answers the notice before a pair is stored as it opens (its box ticked first when asked),
// counting the notices seen; bounded, and it lets go of itself when done.
std::shared_ptr<std::function<void()>> AnswerNotice(telvatest::FakeMainWindow& window, bool tick, int button,
                                                    int* shown) {
    auto tries = std::make_shared<int>(0);
    auto look = std::make_shared<std::function<void()>>();
    *look = [&window, tick, button, shown, tries, look] {
        const std::vector<HWND> open = window.OpenDialogs();
        if (!open.empty() && ::GetDlgItem(open.back(), IDC_NOTIFY_DONT_SHOW) &&
            ::GetDlgItem(open.back(), IDC_NOTIFY_TEXT)) {
            ++*shown;
            if (tick)
                UiDriver().Click(::GetDlgItem(open.back(), IDC_NOTIFY_DONT_SHOW));
            UiDriver().Click(::GetDlgItem(open.back(), button));
            *look = nullptr;
            return;
        }
        if (++*tries < 3000) {
            ::Sleep(1);
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                if (*look)
                    (*look)();
            });
        } else {
            *look = nullptr;
        }
    };
    win32test::WhenIdle(GetCurrentThreadId(), [look] {
        if (*look)
            (*look)();
    });
    return look;
}

class FolderPairTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO | TELVA_LOG_SYSINFO);
        m_nasFolder = ScratchFolder("nas");
        for (const char* folder : {"/home/.Telva", "/Public/a/b", "/Public/ab", "/Media"})
            fs::create_directories(m_nasFolder + folder);
        m_engine.AddNas(kNasUrl, win32::PosixToWindowsPath(m_nasFolder), L"sid-1");
        m_tree = telvatest::OpenNasTree(kNasUrl);
        ASSERT_NE(m_tree, nullptr);
        SyncPathInfo& record = *m_connection.GetNasPathInfo();
        record.hConnection = m_tree;
        record.wPathSymbol = L'/';
        record.nConnectionType = 4;
        record.nPathType = 4;
        m_connection.m_strServerName = L"NAS-A";
        m_connection.SetReady(true);
        m_connection.m_syncingFolderEntries = {Entry(L"/home/.Telva", 2), Entry(L"/Public", 2, L"Public"),
                                               Entry(L"/Media", 1, L"Media")};
        m_window.m_connections.push_back(&m_connection);
        m_window.m_pathFilters.strDataFolderParent = L"C:\\AppData\\Vorn";
        m_app.m_pMainWnd = &m_host;
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        ControlTest::TearDown();
    }
    // A local folder made under the per-user C: drive.
    static CString Folder(const wchar_t* path) {
        ::CreateDirectoryW(L"C:\\Pairs", nullptr);
        const CString folder = CString(L"C:\\Pairs\\") + path;
        ::CreateDirectoryW(folder, nullptr);
        return folder;
    }
    static HWND Item(CDialog& d, int id) { return ::GetDlgItem(d.m_hWnd, id); }
    // Apply as the user reaches it: enabled by a change made before (a test that opens the
    // dialog with its values set makes none), then clicked.
    static void Apply(CDialog& d) {
        ::EnableWindow(Item(d, IDOK), TRUE);
        UiDriver().Click(Item(d, IDOK));
    }
    FolderPairCloudFiles Unbound() {
        FolderPairCloudFiles cloud;
        cloud.isBound = [] { return false; };
        cloud.isPlaceholder = [](const CString&) { return false; };
        cloud.isRegisteredSyncRoot = [](const CString&, LONG*) { return FALSE; };
        return cloud;
    }
    // The cloud-files library bound, its answers the test's.
    FolderPairCloudFiles Bound() {
        FolderPairCloudFiles cloud = Unbound();
        cloud.isBound = [] { return true; };
        cloud.registerSyncRoot = [this](const CString& path, const CString& id, const CString&) {
            m_registered.push_back(path + L"|" + id);
            return 0;
        };
        cloud.unregisterSyncRoot = [this](const CString& path, const CString&) {
            m_unregistered.push_back(path);
            return 0;
        };
        cloud.revertPlaceholders = [this](const CString& path) {
            m_reverted.push_back(path);
            return S_OK;
        };
        return cloud;
    }
    // An add-mode dialog on the NAS folder /Public with nothing local chosen yet.
    void AddMode(CAddSyncPairDlg& dlg) {
        dlg.m_pConnection = &m_connection;
        dlg.m_bMayChangeLocal = dlg.m_bMayChangeNas = 1;
        dlg.m_strShareFolderPath = L"/Public";
        dlg.m_strShareFolderFullPath = L"/share/CACHEDEV1_DATA/Public";
        dlg.m_strShareFolderAlias = L"Public";
        dlg.m_nPrivilege = 2;
        dlg.m_pDialogs = &m_prompts;
    }
    DWORD NotShowNotify() {
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"NotShowAddSessionNotifyMsg", RRF_RT_REG_DWORD,
                         nullptr, &value, &size) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        return value;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeApplication m_services;
    telvatest::FakeMainWindow m_window;
    fakenorb::Script m_engine;
    FakeConnection m_connection;
    telvatest::FakePromptDialogs m_prompts;
    std::string m_nasFolder;
    HANDLE m_tree = nullptr;
    std::vector<CString> m_registered, m_unregistered, m_reverted;
};

// ---- the local-folder checks

TEST_F(FolderPairTest, EachCheckRefusesWithItsMessageInOrderAndLogsWhy) {
    const CString pending = Folder(L"Pending");
    const CString paired = Folder(L"Paired");
    m_window.m_localFolders = {paired};
    const CString plain = Folder(L"Plain");
    ::CreateDirectoryW(L"C:\\AppData", nullptr);
    ::CreateDirectoryW(L"C:\\AppData\\Vorn", nullptr);
    ::CreateDirectoryW(L"C:\\AppData\\Vorn\\Inside", nullptr);
    ::CreateDirectoryW(L"C:\\AppData\\Vorn2", nullptr);
    const CString hidden = Folder(L"Hidden");
    ::SetFileAttributesW(hidden, FILE_ATTRIBUTE_HIDDEN);
    const CString denied = Folder(L"Denied");
    const CString readOnly = Folder(L"ReadOnly");
    m_engine.SetAccessRight(std::wstring(readOnly.GetString()), 1);
    const CString system = Folder(L"System");
    ::CreateDirectoryW(system + L"\\Temp", nullptr);
    const std::vector<CString> refused = {system + L"\\"};
    win32test::MachineRecordForTest().drives[L'E'] = win32::DriveRecord{DRIVE_CDROM, L"CDFS"};
    const std::string disc = ScratchFolder("disc");
    win32test::MapDrive(L'E', disc);
    fs::create_directories(disc + "/Photos");

    struct Case {
        CString folder;
        bool placeholder;
        BOOL inRoot;
        LONG state;
        int openFailure;
        UINT message;
        char check;
        const wchar_t* log;
    } cases[] = {
        {pending + L"\\Sub", false, FALSE, 0, 0, IDS_FOLDER_ALREADY_SELECTED, 'A', L"Folder is sleceted to sync"},
        {plain, true, FALSE, 0, 0, IDS_FOLDER_NOT_SUPPORTED, 'B', L"IsCloudFile"},
        {plain, true, TRUE, -1, 0, IDS_FOLDER_NOT_SUPPORTED, 'B', L"IsCloudFile"},
        {plain, true, TRUE, 0, 0, 0, 0, nullptr}, // what this program's root left behind
        {denied, false, FALSE, 0, ERROR_ACCESS_DENIED, IDS_FOLDER_NO_RIGHTS, 'C', L"NorbOpenFile ERROR_ACCESS_DENIED"},
        {denied, false, FALSE, 0, ERROR_SHARING_VIOLATION, 0, 0, nullptr},
        {hidden, false, FALSE, 0, 0, IDS_FOLDER_NOT_SUPPORTED, 'D', L"NorbOpenFile FILE_ATTRIBUTE_HIDDEN"},
        {L"C:\\AppData\\Vorn\\Inside", false, FALSE, 0, 0, IDS_FOLDER_NOT_SUPPORTED, 'E', L"Path not supported"},
        {L"C:\\AppData\\vorn", false, FALSE, 0, 0, IDS_FOLDER_NOT_SUPPORTED, 'E', L"Path not supported"},
        {L"C:\\AppData\\Vorn2", false, FALSE, 0, 0, 0, 0, nullptr},
        {readOnly, false, FALSE, 0, 0, IDS_FOLDER_NO_RIGHTS, 'F', L"NorbGetFileAccessRight"},
        {paired + L"\\Deeper", false, FALSE, 0, 0, IDS_FOLDER_ALREADY_SELECTED, 'G', L"IsLocalFolderSelected"},
        {L"C:\\Pairs", false, FALSE, 0, 0, IDS_FOLDER_ALREADY_SELECTED, 'A', L"Folder is sleceted to sync"},
        {system + L"\\Temp", false, FALSE, 0, 0, IDS_FOLDER_NOT_SUPPORTED, 'H', L"Filtered"},
        {L"E:\\Photos", false, FALSE, 0, 0, IDS_FOLDER_NOT_SUPPORTED, 'I', L"DRIVE_CDROM"},
        {plain, false, FALSE, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.folder.GetString()) + " " + std::string(1, c.check ? c.check : '-'));
        FolderPairCloudFiles cloud = Unbound();
        cloud.isPlaceholder = [&](const CString&) { return c.placeholder; };
        cloud.isRegisteredSyncRoot = [&](const CString&, LONG* state) {
            *state = c.state;
            return c.inRoot;
        };
        if (c.openFailure)
            m_engine.FailNext(fakenorb::Call::Open, std::wstring(c.folder.GetString()), {c.openFailure});
        win32test::ClearDebugOutput();
        const LocalFolderVerdict verdict = CheckLocalFolder(c.folder, {pending}, refused, cloud, L"Checks");
        EXPECT_EQ(verdict.unMessageId, c.message);
        EXPECT_EQ(verdict.chCheck, c.check);
        if (c.log)
            EXPECT_TRUE(telvatest::DebugOutputHas(std::wstring(L"Checks ") + c.log)) << win32::WideToUtf8(telvatest::DebugOutputText());
    }
    // The system locations come from the machine record, each with its separator.
    const std::vector<CString> locations = RefusedLocalLocations();
    ASSERT_FALSE(locations.empty());
    for (const CString& location : locations)
        EXPECT_EQ(location.Right(1), L"\\");
}

TEST_F(FolderPairTest, ARefusedLocalFolderSaysWhyUnderItsCaptionAndTheBrowserOpensAgain) {
    const CString paired = Folder(L"Paired");
    const CString chosen = Folder(L"Chosen");
    m_window.m_localFolders = {paired};
    CAddSyncPairDlg dlg(&m_host);
    AddMode(dlg);
    dlg.m_cloud = Unbound();
    std::pair<std::wstring, std::wstring> box;
    telvatest::RunModal(dlg, [&] {
        win32test::ScriptPicker(std::wstring(paired.GetString()));
        win32test::ScriptPicker(std::wstring(chosen.GetString()));
        box = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { dlg.OnBnClickedAddLocalFolder(); });
        EXPECT_EQ(UiDriver::Text(Item(dlg, IDC_ADDPAIR_LOCAL_TEXT)), L"  " + std::wstring(chosen.GetString()) + L"  ");
        EXPECT_TRUE(UiDriver::Enabled(Item(dlg, IDOK))) << "both folders chosen";
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(box.first, TelvaLoadString(IDS_FOLDER_ALREADY_SELECTED).GetString());
    EXPECT_EQ(box.second, L"Error with the selected folder");
    const auto calls = win32test::PickerCalls();
    ASSERT_EQ(calls.size(), 2u) << "the browser opened again after the refusal";
    EXPECT_EQ(calls[1].initial, std::wstring(paired.GetString())) << "from the folder chosen before";
    EXPECT_EQ(dlg.m_strLocalFolder, chosen);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CAddSyncPairDlg::OnBnClickedAddLocalFolder IsLocalFolderSelected"));
}

// ---- the add-sync-pair dialog

TEST_F(FolderPairTest, ANonNtfsFolderWarnsOnceAndTurnsSpaceSavingOffUntilAnNtfsOneIsChosen) {
    const std::string stick = ScratchFolder("stick");
    fs::create_directories(stick + "/One");
    fs::create_directories(stick + "/Two");
    win32test::MachineRecordForTest().drives[L'F'] = win32::DriveRecord{DRIVE_REMOVABLE, L"FAT32"};
    win32test::MapDrive(L'F', stick);
    const CString ntfs = Folder(L"Ntfs");
    CAddSyncPairDlg dlg(&m_host);
    AddMode(dlg);
    dlg.m_cloud = Bound();
    std::vector<std::wstring> texts;
    telvatest::RunModal(dlg, [&] {
        EXPECT_EQ(UiDriver::Checked(Item(dlg, IDC_ADDPAIR_ENABLE)), BST_CHECKED);
        auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
        win32test::ScriptPicker(std::wstring(L"F:\\One"));
        dlg.OnBnClickedAddLocalFolder();
        EXPECT_EQ(UiDriver::Checked(Item(dlg, IDC_ADDPAIR_DISABLE)), BST_CHECKED);
        EXPECT_FALSE(UiDriver::Enabled(Item(dlg, IDC_ADDPAIR_ENABLE)));
        win32test::ScriptPicker(std::wstring(L"F:\\Two"));
        dlg.OnBnClickedAddLocalFolder();
        EXPECT_EQ(UiDriver::Checked(Item(dlg, IDC_ADDPAIR_DISABLE)), BST_CHECKED);
        win32test::ScriptPicker(std::wstring(ntfs.GetString()));
        dlg.OnBnClickedAddLocalFolder();
        EXPECT_EQ(UiDriver::Checked(Item(dlg, IDC_ADDPAIR_ENABLE)), BST_CHECKED);
        EXPECT_TRUE(UiDriver::Enabled(Item(dlg, IDC_ADDPAIR_ENABLE)));
        look.reset();
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(texts.size(), 1u) << "warned the first time only";
    EXPECT_EQ(texts[0], TelvaLoadString(IDS_ADDPAIR_NOT_NTFS).GetString());
}

TEST_F(FolderPairTest, TheProfileFolderWithSpaceSavingIsRefusedAndALeftOverRootAsksFirst) {
    WCHAR profile[MAX_PATH] = {};
    ExpandEnvironmentStringsW(L"%userprofile%", profile, MAX_PATH);
    ::CreateDirectoryW(profile, nullptr);
    // The profile's drive is NTFS, as the other folders' (C:) are.
    win32test::MachineRecordForTest().drives[profile[0]] = win32::DriveRecord{DRIVE_FIXED, L"NTFS"};
    const CString leftOver = Folder(L"LeftOver");
    struct Case {
        CString folder;
        BOOL inRoot;
        int answer;      // of the question 877, when it comes
        UINT box;        // the first box's text
        bool stays;      // the dialog stays open
        bool registered; // the trial registration ran
    } cases[] = {
        {profile, FALSE, 0, IDS_ADDPAIR_SYNC_ROOT_FAILED, true, false},
        {leftOver, TRUE, IDNO, IDS_ADDPAIR_LEFT_OVER_ROOT, true, false},
        {leftOver, TRUE, IDYES, IDS_ADDPAIR_LEFT_OVER_ROOT, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.folder.GetString()));
        m_registered.clear();
        m_reverted.clear();
        CAddSyncPairDlg dlg(&m_host);
        AddMode(dlg);
        dlg.m_bWizard = 1;
        dlg.m_strLocalFolder = c.folder;
        dlg.m_cloud = Bound();
        dlg.m_cloud.isRegisteredSyncRoot = [&](const CString&, LONG* state) {
            *state = 0;
            return c.inRoot;
        };
        std::vector<std::wstring> texts;
        bool open = false;
        const INT_PTR result = telvatest::RunModal(dlg, [&] {
            auto look = telvatest::AnswerBoxesAsShown(m_window, 1, c.answer ? c.answer : IDOK, &texts);
            Apply(dlg);
            open = dlg.m_hWnd && (dlg.m_nFlags & WF_CONTINUEMODAL);
            if (open)
                EXPECT_EQ(UiDriver::Checked(Item(dlg, IDC_ADDPAIR_ENABLE)), BST_CHECKED) << "the choice it opened with";
            look.reset();
            if (open)
                dlg.EndDialog(IDCANCEL);
        });
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], TelvaLoadString(c.box).GetString());
        EXPECT_EQ(open, c.stays);
        EXPECT_EQ(!m_registered.empty(), c.registered);
        if (c.registered) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(m_reverted, std::vector<CString>{leftOver}) << "its placeholders turned back first";
            EXPECT_EQ(m_unregistered, std::vector<CString>{leftOver}) << "the trial registration taken back";
            EXPECT_EQ(m_registered[0], leftOver + L"|TelvaSession1");
        }
    }
}

TEST_F(FolderPairTest, AFolderWithMoreFilesThanTheEngineListsIsRefusedWithTheLimitTwice) {
    m_engine.SetListingLimit(L"/Public", 300000);
    CAddSyncPairDlg dlg(&m_host);
    AddMode(dlg);
    dlg.m_bWizard = 1;
    dlg.m_strLocalFolder = Folder(L"Many");
    dlg.m_cloud = Unbound();
    std::vector<std::wstring> texts;
    telvatest::RunModal(dlg, [&] {
        auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
        Apply(dlg);
        EXPECT_TRUE(dlg.m_nFlags & WF_CONTINUEMODAL) << "the dialog stays";
        look.reset();
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"This folder cannot be synced because it contains too many files. Telva can sync folders "
                        L"containing a maximum of 300000 files. Limit each folder to less than 300000 files to allow "
                        L"syncing.");
}

TEST_F(FolderPairTest, TheNoticeIsSkippedWhenSwitchedOffItsBoxSwitchesItOffAndCancelReturns) {
    // Cancel in the notice: back to the dialog, nothing stored.
    {
        CAddSyncPairDlg dlg(&m_host);
        AddMode(dlg);
        dlg.m_strLocalFolder = Folder(L"First");
        dlg.m_cloud = Unbound();
        int shown = 0;
        telvatest::RunModal(dlg, [&] {
            auto look = AnswerNotice(m_window, false, IDCANCEL, &shown);
            Apply(dlg);
            EXPECT_TRUE(dlg.m_nFlags & WF_CONTINUEMODAL);
            *look = nullptr; // a look still queued finds it empty
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(m_window.m_writtenPairs.empty());
        EXPECT_EQ(NotShowNotify(), 0xFFFFFFFFu);
    }
    // Its box ticked and OK: stored as 1, the pair made.
    {
        CAddSyncPairDlg dlg(&m_host);
        AddMode(dlg);
        dlg.m_strLocalFolder = Folder(L"Second");
        dlg.m_cloud = Unbound();
        int shown = 0;
        const INT_PTR result = telvatest::RunModal(dlg, [&] {
            auto look = AnswerNotice(m_window, true, IDOK, &shown);
            Apply(dlg);
            *look = nullptr; // a look still queued finds it empty
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(NotShowNotify(), 1u);
        EXPECT_EQ(m_window.m_writtenPairs.size(), 1u);
    }
    // Switched off: no notice.
    {
        CAddSyncPairDlg dlg(&m_host);
        AddMode(dlg);
        dlg.m_strShareFolderPath = L"/Media";
        dlg.m_strLocalFolder = Folder(L"Third");
        dlg.m_cloud = Unbound();
        int shown = 0;
        const INT_PTR result = telvatest::RunModal(dlg, [&] {
            auto look = AnswerNotice(m_window, false, IDCANCEL, &shown);
            Apply(dlg);
            *look = nullptr; // a look still queued finds it empty
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(shown, 0);
    }
}

TEST_F(FolderPairTest, AChangedSpaceSavingChoiceAsksItsQuestionAndNoAnswerButYesKeepsTheDialog) {
    struct Case {
        int openedWith;
        int click;
        const wchar_t* first;
        UINT second;
    } cases[] = {{0, IDC_ADDPAIR_ENABLE, L"Enable Space-Saving Mode?", IDS_ADDPAIR_ENABLE_SPACE_SAVING_TEXT},
                 {1, IDC_ADDPAIR_DISABLE, L"Disable Space-Saving Mode and Download Synced Files to Device?",
                  IDS_ADDPAIR_DISABLE_SPACE_SAVING_TEXT}};
    for (const Case& c : cases) {
        for (int answer : {IDNO, IDYES}) {
            CAddSyncPairDlg dlg(&m_host);
            AddMode(dlg);
            dlg.m_bMayChangeLocal = dlg.m_bMayChangeNas = 0; // edit mode
            dlg.m_strLocalFolder = Folder(L"Edited");
            dlg.m_bUseSpaceSaving = c.openedWith;
            dlg.m_cloud = Bound();
            std::vector<std::wstring> texts;
            bool open = false;
            telvatest::RunModal(dlg, [&] {
                UiDriver().Click(Item(dlg, c.click));
                auto look = telvatest::AnswerBoxesAsShown(m_window, 1, answer, &texts);
                Apply(dlg);
                open = dlg.m_hWnd && (dlg.m_nFlags & WF_CONTINUEMODAL);
                look.reset();
                if (open)
                    dlg.EndDialog(IDCANCEL);
            });
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], std::wstring(c.first) + L"\n\n" + TelvaLoadString(c.second).GetString());
            EXPECT_EQ(open, answer != IDYES);
            EXPECT_EQ(dlg.m_nWorkersStarted, answer == IDYES ? 1 : 0) << "the change applied on a worker";
        }
    }
}

TEST_F(FolderPairTest, EditWithoutAChangeStartsNoThreadAndTheWizardWritesNothing) {
    CAddSyncPairDlg edit(&m_host);
    AddMode(edit);
    edit.m_bMayChangeLocal = edit.m_bMayChangeNas = 0;
    edit.m_strLocalFolder = Folder(L"Kept");
    edit.m_cloud = Unbound();
    EXPECT_EQ(telvatest::RunModal(edit, [&] { Apply(edit); }), IDOK);
    EXPECT_EQ(edit.m_nWorkersStarted, 0);

    CAddSyncPairDlg wizard(&m_host);
    AddMode(wizard);
    wizard.m_bWizard = 1;
    wizard.m_strLocalFolder = Folder(L"Wizard");
    wizard.m_cloud = Unbound();
    int noticed = 0;
    const INT_PTR result = telvatest::RunModal(wizard, [&] {
        auto look = AnswerNotice(m_window, false, IDCANCEL, &noticed);
        Apply(wizard);
        *look = nullptr; // a look still queued finds it empty
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(noticed, 0) << "the wizard shows no notice";
    EXPECT_TRUE(m_window.m_writtenPairs.empty());
    EXPECT_TRUE(m_window.m_pairKeyRequests.empty());
    EXPECT_TRUE(m_connection.m_startedPairs.empty());
}

TEST_F(FolderPairTest, AddModeStoresThePairStartsItAndSetsTheTriggerOrSaysItWasNotMade) {
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_services.m_hTriggerEvent = trigger;
    m_window.m_nNextPairKey = 4;
    m_window.m_unNextInfoFolder = 9;
    m_connection.m_unConnectionID = 2;
    DWORD one = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"NotShowAddSessionNotifyMsg", REG_DWORD, &one,
                    sizeof(one));
    const CString local = Folder(L"Added");
    CAddSyncPairDlg dlg(&m_host);
    AddMode(dlg);
    dlg.m_strShareSubFolderPath = L"/a";
    dlg.m_strLocalFolder = local;
    dlg.m_NotSyncFolders = {L"/b"};
    dlg.m_cloud = Unbound();
    EXPECT_EQ(telvatest::RunModal(dlg, [&] { Apply(dlg); }), IDOK);
    ASSERT_EQ(m_window.m_writtenPairs.size(), 1u);
    const FolderPairInfo& pair = m_window.m_writtenPairs[0].first;
    EXPECT_EQ(m_window.m_writtenPairs[0].second, 2u);
    EXPECT_EQ(pair.strRegPath, L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\4");
    EXPECT_EQ(pair.unSessionID, 4u);
    EXPECT_EQ(pair.strSyncInfoPath, L"C:\\Data\\FolderPairs\\9");
    EXPECT_EQ(pair.strMonitoredPath, local);
    EXPECT_EQ(pair.strShareFolderPath, L"/Public");
    EXPECT_EQ(pair.strShareSubFolderPath, L"/a");
    EXPECT_EQ(pair.nUseSpaceSaving, 0) << "no cloud-files library";
    EXPECT_EQ(pair.NotSyncFolders, std::vector<CString>{L"/b"});
    EXPECT_NE(m_connection.GetSessionByID(4), nullptr) << "the session made";
    EXPECT_EQ(m_window.m_startedPairs, (std::vector<std::pair<UINT32, CString>>{{2, L"/Public/a"}}));
    EXPECT_EQ(WaitForSingleObject(trigger, 0), WAIT_OBJECT_0);
    EXPECT_GE(m_window.m_nMonitoredPathSaves, 1);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"[NAS-A] Add Sync Pair(NAS Path=/Public/a)(Local Path=" +
                                          std::wstring(local.GetString()) + L")(SpaceSaving=0)(SelectiveSync=1)"));

    // A pair that could not be written is no pair: said so, and the opener hears IDCANCEL.
    m_window.m_bUpdateSessionRegAnswer = FALSE;
    CAddSyncPairDlg failed(&m_host);
    AddMode(failed);
    failed.m_strLocalFolder = Folder(L"Failed");
    failed.m_cloud = Unbound();
    std::vector<std::wstring> texts;
    const INT_PTR result = telvatest::RunModal(failed, [&] {
        auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
        Apply(failed);
        look.reset();
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], TelvaLoadString(IDS_ADDPAIR_NOT_ADDED).GetString());
    CloseHandle(trigger);
}

} // namespace

// ---- the setup wizard's folder-pair page

namespace {

class FolderPairPageTest : public FolderPairTest {
protected:
    void SetUp() override {
        FolderPairTest::SetUp();
        m_setupEntries = {Entry(L"/home/.Telva", 2), Entry(L"/Public", 2, L"Public")};
        WCHAR profile[MAX_PATH] = {};
        ExpandEnvironmentStringsW(L"%userprofile%", profile, MAX_PATH);
        m_profile = profile;
        m_mainPage.m_nDialogId = 575;
        m_container.m_MainPages.Add(TELVA_PAGE_MAIN, &m_mainPage);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        delete m_window.ExchangeSetupConnection(nullptr);
        telvatest::DropQuitMessages();
        FolderPairTest::TearDown();
    }
    CInitConfig1_2* Page() {
        return dynamic_cast<CInitConfig1_2*>(m_container.GetPageByResourceID(IDD_INIT_FOLDER_PAIRS));
    }
    // The wizard's pages made and the folder-pair page shown, its posted steps served.
    CInitConfig1_2* Show() {
        m_container.ShowWindow(SW_SHOW);
        m_container.CreateSetupPages();
        // The connection page one linked, as its sign-in leaves it with the main window.
        m_setup = new FakeConnection;
        *m_setup->GetNasPathInfo() = *m_connection.GetNasPathInfo();
        m_setup->m_strServerName = L"NAS-B";
        m_setup->SetReady(true);
        m_setup->m_syncingFolderEntries = m_setupEntries;
        delete m_window.ExchangeSetupConnection(m_setup);
        CInitConfig1_2* page = Page();
        if (!page)
            return nullptr;
        EXPECT_TRUE(m_container.ActivatePage(page));
        // Its first show posts the limit check, which posts the refill.
        telvatest::PumpMessagesUntil(
            [&] { return page->m_nListRefills > 0 || m_container.GetActivePage() != page; }, 10);
        telvatest::PumpMessages();
        return page;
    }
    int Rows() { return Page()->m_lstPairs.GetItemCount(); }
    bool FinishEnabled() { return UiDriver::Enabled(::GetDlgItem(Page()->m_hWnd, IDC_INIT2_FINISH)); }

    FakeConnection* m_setup = nullptr;
    std::vector<SyncingFolderEntry> m_setupEntries;
    std::wstring m_profile;
    telvatest::FakePageFactory m_fakePages;
    CTelvaPageFactory m_factory{&m_fakePages};
    struct Register {
        explicit Register(ITelvaPageFactory* f) { TelvaSetPageFactory(f); }
        ~Register() { TelvaSetPageFactory(nullptr); }
    } m_register{&m_factory};
    telvatest::FakePage m_mainPage{TELVA_PAGE_MAIN, nullptr, m_fakePages};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
};

TEST_F(FolderPairPageTest, TheFirstShowPairsTheHomeFolderAloneWithTheFirstFreeProfileFolder) {
    const struct {
        std::vector<std::wstring> taken;
        std::wstring local;
    } cases[] = {{{}, L"\\Telva"},
                 {{L"\\Telva"}, L"\\Telva (1)"},
                 {{L"\\Telva", L"\\Telva (1)"}, L"\\Telva (2)"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(win32::WideToUtf8(k.local));
        m_window.m_localFolders.clear();
        for (const std::wstring& taken : k.taken)
            m_window.m_localFolders.push_back(CString((m_profile + taken).c_str()));
        if (m_container.GetSafeHwnd())
            m_container.DestroySetupPages();
        CInitConfig1_2* page = Show();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->m_Items.size(), 1u) << "the home folder alone";
        ASSERT_EQ(Rows(), 1);
        const std::vector<std::wstring> cells = UiDriver::Cells(page->m_lstPairs.m_hWnd, 0);
        EXPECT_EQ(cells[0], L"/home/.Telva");
        EXPECT_EQ(cells[3], m_profile + k.local);
        EXPECT_TRUE(FinishEnabled());
    }
}

TEST_F(FolderPairPageTest, ALockedOrReadDeleteHomeFolderIsNeverListedAndSizesAreAskedAtEachRefill) {
    for (int kind = 0; kind < 2; ++kind) {
        m_setupEntries[0].nShareFolderLock = kind == 0;
        m_setupEntries[0].nReadDeletable = kind == 1;
        if (Page())
            m_container.DestroySetupPages();
        CInitConfig1_2* page = Show();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_Items.size(), 1u) << "kept, unlisted";
        EXPECT_EQ(Rows(), 0);
        EXPECT_FALSE(FinishEnabled());
        EXPECT_TRUE(telvatest::DebugOutputHas(L"CInitConfig1_2::OnUpdateList (InsertFolderPairList failed (/home/.Telva))"));
    }
    m_setupEntries[0].nShareFolderLock = 0;
    m_setupEntries[0].nReadDeletable = 0;
    m_container.DestroySetupPages();
    CInitConfig1_2* page = Show();
    ASSERT_NE(page, nullptr);
    const int asked = page->m_nSizeQueries.load();
    EXPECT_EQ(asked, 1);
    page->PostMessage(WM_TELVA_INIT2_UPDATE_LIST);
    telvatest::PumpMessages();
    EXPECT_EQ(page->m_nSizeQueries.load(), 2) << "the size is asked again";
    EXPECT_TRUE(telvatest::PumpMessagesUntil([&] { return page->RunningSizeQueries() == 0; }, 30));
}

TEST_F(FolderPairPageTest, ThePairLimitWarnsWithTheCountAndTheLimitAndCancelGoesBackToPageOne) {
    // No limit: no question, whatever is stored.
    m_services.m_nMaxFolderPairNum = 0;
    m_window.m_nStoredPairs = 500;
    std::vector<std::wstring> texts;
    auto none = telvatest::AnswerBoxesAsShown(m_window, 1, IDCANCEL, &texts);
    ASSERT_NE(Show(), nullptr);
    none.reset();
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(Rows(), 1);

    // 31 stored and the page's one: 32 of 32.
    m_container.DestroySetupPages();
    m_services.m_nMaxFolderPairNum = 32;
    m_window.m_nStoredPairs = 31;
    std::pair<std::wstring, std::wstring> box;
    box = telvatest::AnswerBoxWhenShown(m_window, IDCANCEL, [&] { ASSERT_NE(Show(), nullptr); });
    telvatest::PumpMessages();
    EXPECT_EQ(box.first, L"You currently have 32 paired folders. To maintain optimal system stability, we recommend "
                         L"having no more than 32 paired folders.\n\nAre you sure you want to add a paired folder?");
    EXPECT_EQ(box.second, L"Add Folder Pairs");
    EXPECT_EQ(m_container.GetActivePage(), m_container.GetSetupConfigPage()) << "Cancel: back to page one";
    EXPECT_TRUE(Page()->m_Items.empty()) << "the page's pairs went with Back";
}

TEST_F(FolderPairPageTest, RemovingTheLastPairDisablesFinishExceptInSelfTest) {
    for (BOOL selfTest : {FALSE, TRUE}) {
        m_window.m_bAutoTestMode = selfTest;
        if (Page())
            m_container.DestroySetupPages();
        CInitConfig1_2* page = Show();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(Rows(), 1);
        page->OnFolderPairCellClick(0, 4);
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(page->m_Items.empty());
        EXPECT_EQ(FinishEnabled(), selfTest) << selfTest;
    }
}

TEST_F(FolderPairPageTest, FinishTellsOfTheExcludedFilesThenHandsTheConnectionOverWithItsPairs) {
    m_window.m_unNextInfoFolder = 3;
    CInitConfig1_2* page = Show();
    ASSERT_NE(page, nullptr);
    page->m_Items[0]->m_vecNotSyncFolders = {L"/Old"};
    const auto box = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { page->OnFinish(); });
    EXPECT_EQ(box.first, TelvaLoadString(IDS_FOLDER_PAIR_EXCLUDED_TYPES).GetString());
    EXPECT_EQ(box.second, L"Telva");
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return !m_window.m_addedConnections.empty(); }, 30));
    const auto& added = m_window.m_addedConnections[0];
    EXPECT_EQ(added.connection.get(), m_setup) << "the setup connection handed over";
    EXPECT_EQ(m_window.GetSetupConnection(), nullptr);
    ASSERT_EQ(added.pairs.size(), 1u);
    const FolderPairInfo& pair = added.pairs[0];
    EXPECT_EQ(pair.nEnable, 1);
    EXPECT_EQ(pair.strShareFolderPath, L"/home/.Telva");
    EXPECT_EQ(pair.strMonitoredPath, CString((m_profile + L"\\Telva").c_str()));
    EXPECT_EQ(pair.strSyncInfoPath, L"C:\\Data\\FolderPairs\\3");
    EXPECT_EQ(pair.strRegPath, L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\1");
    EXPECT_EQ(pair.NotSyncFolders, std::vector<CString>{L"/Old"});
    m_setup = nullptr; // the window's now
}

} // namespace

// ---- the NAS folder picker

namespace {

class NasFolderPickerTest : public FolderPairTest {
protected:
    void SetUp() override {
        FolderPairTest::SetUp();
        fs::create_directories(m_nasFolder + "/Media/Clips");
        SyncingFolderEntry locked = Entry(L"/Locked", 2, L"Locked");
        locked.nShareFolderLock = 1;
        SyncingFolderEntry volume = Entry(L"/Volume", 2, L"Volume");
        volume.nVolumeLock = 1;
        m_connection.m_syncingFolderEntries.push_back(locked);
        m_connection.m_syncingFolderEntries.push_back(volume);
        m_connection.m_syncingFolderEntries.push_back(Entry(L"/Nothing", 0, L"Nothing"));
        m_picker.m_pConnection = &m_connection;
        m_picker.m_PairedPaths = {L"/public/A"};
    }
    CSelectiveSyncTreeCtrl& Tree() { return m_picker.m_tree; }
    HTREEITEM Child(HTREEITEM parent, const std::wstring& text) {
        for (HTREEITEM item = Tree().GetChildItem(parent); item; item = Tree().GetNextSiblingItem(item))
            if (std::wstring(Tree().GetItemText(item).GetString()) == text)
                return item;
        return nullptr;
    }
    std::vector<std::wstring> Children(HTREEITEM parent) {
        std::vector<std::wstring> out;
        for (HTREEITEM item = Tree().GetChildItem(parent); item; item = Tree().GetNextSiblingItem(item))
            out.push_back(Tree().GetItemText(item).GetString());
        return out;
    }
    // Lists an item's children as the tree's expand button asks, until they are in.
    void Expand(HTREEITEM item) {
        m_picker.SendMessage(WM_TELVA_TREE_LOAD_CHILDREN, 0, reinterpret_cast<LPARAM>(item));
        telvatest::PumpMessages();
    }
    void Click(HTREEITEM item) {
        Tree().SelectItem(item);
        m_picker.SendMessage(WM_TELVA_TREE_CHECK_CLICK, 0, reinterpret_cast<LPARAM>(item));
    }
    bool ApplyEnabled() { return UiDriver::Enabled(Item(m_picker, IDOK)); }
    // Runs the picker; the step runs at an idle moment of its own loop once the root is
    // listed (not inside the please-wait window's loop, which the listing runs in).
    INT_PTR Run(const std::function<void()>& step) {
        auto tries = std::make_shared<int>(0);
        auto look = std::make_shared<std::function<void()>>();
        *look = [this, step, tries, look] {
            SelectiveSyncTreeItem* root = m_picker.m_hWnd ? Tree().GetRecord(Tree().GetRootItem()) : nullptr;
            if (root && root->bChildrenLoaded) {
                // This look goes with the next line: what it needs is copied first.
                NasFolderPickerTest* self = this;
                const std::function<void()> run = step;
                *look = nullptr;
                run();
                if (self->m_picker.m_hWnd && (self->m_picker.m_nFlags & WF_CONTINUEMODAL))
                    self->m_picker.EndDialog(-2);
                return;
            }
            if (++*tries > 5000) {
                NasFolderPickerTest* self = this;
                *look = nullptr;
                if (self->m_picker.m_hWnd)
                    self->m_picker.EndDialog(-3);
                return;
            }
            ::Sleep(1);
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                if (*look)
                    (*look)();
            });
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
        const INT_PTR result = m_picker.DoModal();
        *look = nullptr;
        return result;
    }

    CAddNASSyncFolderDlg m_picker{nullptr};
};

TEST_F(NasFolderPickerTest, TheRootListsTheSyncingFoldersWithAccessAndTheHomeFolderAsTelva) {
    Run([&] {
        const HTREEITEM root = Tree().GetRootItem();
        EXPECT_EQ(Children(root), (std::vector<std::wstring>{L"Telva", L"Public", L"Media"}))
            << "locked, volume-locked and no-access folders are not listed";
        EXPECT_EQ(m_window.m_strWaitMessage, L"Please wait...");
        EXPECT_FALSE(ApplyEnabled()) << "until a folder is chosen";
        // Collapsing and expanding the root lists nothing again; only Refresh does.
        Tree().Expand(root, TVE_COLLAPSE);
        Tree().Expand(root, TVE_EXPAND);
        telvatest::PumpMessages();
        EXPECT_EQ(m_picker.m_nListings, 1);
        UiDriver().Click(Item(m_picker, IDC_NASFOLDER_REFRESH));
        telvatest::PumpMessages();
        EXPECT_EQ(m_picker.m_nListings, 2);
        EXPECT_EQ(Children(root).size(), 3u) << "listed once, not twice";
        m_picker.EndDialog(IDCANCEL);
    });
}

TEST_F(NasFolderPickerTest, APairedFolderGreysItselfItsParentAndItsChildrenButNotItsNamesake) {
    Run([&] {
        const HTREEITEM pub = Child(Tree().GetRootItem(), L"Public");
        ASSERT_NE(pub, nullptr);
        Expand(pub);
        EXPECT_EQ(m_picker.m_nListings, 2) << "children listed on expand";
        const HTREEITEM a = Child(pub, L"a");
        const HTREEITEM ab = Child(pub, L"ab");
        ASSERT_TRUE(a && ab);
        Expand(a);
        const HTREEITEM b = Child(a, L"b");
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(m_picker.IsItemDisabled(pub)) << "it holds a pair";
        EXPECT_TRUE(m_picker.IsItemDisabled(a)) << "the pair's own (case ignored)";
        EXPECT_TRUE(m_picker.IsItemDisabled(b)) << "inside the pair";
        EXPECT_FALSE(m_picker.IsItemDisabled(ab)) << "/Public/ab is not /Public/a";
        for (HTREEITEM grey : {pub, a, b}) {
            Click(grey);
            EXPECT_FALSE(ApplyEnabled());
        }
        Click(ab);
        EXPECT_TRUE(ApplyEnabled());
        m_picker.EndDialog(IDCANCEL);
    });
}

TEST_F(NasFolderPickerTest, TheRootIsDeniedAndAReadOnlyShareKeepsItsSubFolderReadOnly) {
    std::vector<std::wstring> texts;
    Run([&] {
        Click(Tree().GetRootItem());
        auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
        UiDriver().Click(Item(m_picker, IDOK));
        look.reset();
        EXPECT_TRUE(m_picker.m_nFlags & WF_CONTINUEMODAL) << "the picker stays";
        const HTREEITEM media = Child(Tree().GetRootItem(), L"Media");
        ASSERT_NE(media, nullptr);
        Expand(media);
        const HTREEITEM clips = Child(media, L"Clips");
        ASSERT_NE(clips, nullptr);
        Click(clips);
        UiDriver().Click(Item(m_picker, IDOK));
    });
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"Access denied");
    EXPECT_EQ(m_picker.m_strSharePath, L"/Media");
    EXPECT_EQ(m_picker.m_strSubPath, L"/Clips");
    EXPECT_EQ(m_picker.m_nAccessLevel, 1) << "the engine's read and write is the share's read only";
    EXPECT_EQ(m_picker.m_strDisplayName, L"Media");
}

} // namespace
