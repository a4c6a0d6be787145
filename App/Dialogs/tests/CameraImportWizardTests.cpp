// The device import wizard as the import worker runs it, over USB trees of the tests' own:
// a camera card gets the one-page wizard, the portable device (or a start from the tray)
// the four pages; the detection walks again while a device's id is missing, a walk that
// hangs does not hold the wizard's close; the device pages' defaults, texts and colours.
#include "CameraImportConfigDlg.h"
#include "CameraImportPages.h"
#include "ImportResource.h"
#include "MessagePump.h"

#include "ControlTestSupport.h"
#include "DpiScale.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "TelvaStringTable.h"

#include "Clock.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Threads.h"
#include "UsbTreeSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using win32test::UiDriver;
// The drive sizes are given in these units, and the dialog's "GB" texts are expected to come out
// in the same ones: 64 * kGiB reads as 64.00 GB.
constexpr ULONGLONG kGiB = 1ull << 30;

// Records when and how often the detection walks, and lets a test put a walk of its own in place
// of the real one. WalkDevices runs on the detection thread while the test reads the results from
// the dialog's thread, hence the atomic count and the lock.
class TestWizard : public CCameraImportConfigDlg {
public:
    std::atomic<int> m_walks{0};
    // Read on the detection thread without the lock, so it has to be set before the wizard runs.
    // Left empty, the real walk is done.
    std::function<void()> m_walk; // instead of the walk itself
    // Guards m_walkTimes, which the detection thread appends to.
    std::mutex m_lock;
    std::vector<ULONGLONG> m_walkTimes;

protected:
    void WalkDevices() override {
        {
            // The time is stored before the count rises, so a test that has seen m_walks reach 5
            // finds five times in the list.
            std::lock_guard guard(m_lock);
            m_walkTimes.push_back(::GetTickCount64());
        }
        // Counted before the walk is done, not after: the tests with a walk that hangs wait for
        // this count to know that the walk has begun.
        ++m_walks;
        if (m_walk)
            m_walk();
        else
            CCameraImportConfigDlg::WalkDevices();
    }
};

class CameraImportWizardTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_root = ScratchFolder("usb");
        m_tree = std::make_unique<usbtest::FakeUsbTree>(m_root + "/tree");
        // The bus has to exist before Device hangs its hubs on the root ports of "usb1".
        m_tree->Bus(1, 4);
        m_tree->Install();
        m_session.Connection().m_strServerName = L"NAS1";
        m_window.SetSessionValid(&m_session, true);
        m_wizard.m_pMainWindow = &m_window;
        m_wizard.m_pImportSession = &m_session;
        // The intro page is the caller's to add. The device pages that PageIds finds later are put
        // behind it by the wizard itself.
        m_wizard.m_pageList.push_back(&m_intro);
    }
    void TearDown() override {
        // Clock mode and scale are set through free functions and would outlive the fixture, so
        // both go back to their defaults here for the tests that follow.
        win32test::SetClockMode(win32test::ClockMode::Real());
        TelvaSetDpiScale(1.0);
        ControlTest::TearDown();
    }
    // Makes a removable drive in two steps that belong together: the machine record gives its type
    // and sizes, the mapping leads its letter to a scratch folder. It puts nothing into the USB
    // tree, so a drive made by this call alone belongs to no device.
    std::string Drive(wchar_t letter, ULONGLONG total, ULONGLONG free) {
        const std::string folder = m_root + "/mnt/" + static_cast<char>(letter);
        std::filesystem::create_directories(folder);
        win32::DriveRecord drive{DRIVE_REMOVABLE, L"FAT32", L"MIBBLE"};
        drive.totalBytes = total;
        drive.freeBytes = free;
        win32test::MachineRecordForTest().drives[letter] = drive;
        win32test::MapDrive(letter, folder);
        return folder;
    }
    // The device on a root port: internal storage (id file) on port 3, the SD card on 2.
    void Device(int rootPort, const std::string& id, wchar_t internal, wchar_t sd = 0) {
        // The hub stands for the device, and its storages hang below it. That common parent is
        // what ties the internal drive and the card's drive together as one device.
        const std::string hub = m_tree->Hub("usb1", rootPort, 0x05E3, 0x0617, 3, 4);
        const std::string folder = Drive(internal, 64 * kGiB, 16 * kGiB);
        Storage(hub, 3, folder);
        std::filesystem::create_directories(folder + "/.upload");
        // The id is written just as given, so a test can pass a trailing newline, an empty id or a
        // path. The folder has to be there first, as an ofstream creates none and fails silently.
        std::ofstream(folder + "/.upload/.XB_ID") << id;
        // The default 0 means that no card is inserted, and port 2 then stays empty.
        if (sd)
            Storage(hub, 2, Drive(sd, 32 * kGiB, 24 * kGiB));
    }
    // A disk of its own ("sdb", "sdc"...) on the hub's port, mounted on the folder.
    void Storage(const std::string& hub, int port, const std::string& folder) {
        // The letter is taken before the count rises and the number after it: the first disk is
        // "sdb" with 16, the second "sdc" with 32. Two storages therefore never share a name or
        // number within a test.
        const std::string block = "sd" + std::string(1, static_cast<char>('b' + m_disks));
        ++m_disks;
        m_tree->Storage(hub, port, block, 8, 16u * static_cast<unsigned>(m_disks), folder);
    }
    // The step gets the window handle when it is called, not when Run is, because the wizard has
    // no window until its modal loop is running.
    INT_PTR Run(const std::function<void(HWND)>& step) {
        return telvatest::RunModal(m_wizard, [&] { step(m_wizard.GetSafeHwnd()); });
    }
    // Serves the wizard until its page set is fixed (the first page shown with a button).
    bool Ready(HWND d) {
        // Both conditions are needed. The thread handle is also null where no detection has run,
        // so a visible Import or Next button has to confirm that the pages are set up.
        return telvatest::PumpMessagesUntil(
            [&] {
                return !m_wizard.m_hDetectThread &&
                       (Shown(d, IDC_WIZARD_IMPORT) || Shown(d, IDC_WIZARD_NEXT));
            },
            30);
    }
    static bool Shown(HWND d, int id) { return UiDriver::Visible(::GetDlgItem(d, id)); }
    static std::wstring Text(HWND d, int id) { return UiDriver::Text(::GetDlgItem(d, id)); }
    // Sends the button's notification straight to the dialog and returns once it is handled. It
    // does not look at the button's state, so a hidden button can be "clicked" too; tests that
    // care check Shown separately.
    static void Click(HWND d, int id) {
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
    }
    std::vector<UINT> PageIds() const {
        std::vector<UINT> ids;
        for (const CNewImportWizPage* page : m_wizard.m_pageList)
            ids.push_back(page->m_nResourceID);
        return ids;
    }
    // Gives null both when the wizard has no page of that id and when the page has no window yet.
    HWND Page(UINT id) const {
        CNewImportWizPage* page = m_wizard.GetPageByResourceID(id);
        return page ? page->GetSafeHwnd() : nullptr;
    }
    // Asks the page for the colour as a control about to paint would, then reads what the handler
    // left in the device context. Check boxes also send WM_CTLCOLORSTATIC, so this works for the
    // source boxes as well as for plain texts.
    static COLORREF TextColour(HWND page, int id) {
        HDC dc = ::GetDC(page);
        ::SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
        // Has to be read before the release, since the colour lives in the device context.
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(page, dc);
        return colour;
    }
    // Moves the manual clock over the detection's waits until it has walked `walks` times
    // or ended, then serves the wizard until the detection is done.
    bool WalkUntil(int walks) {
        // The first walk needs no clock step, so five walks take four steps of 2000 ms. The bound
        // of 10 ends the loop if the walks stop coming.
        for (int i = 0; i < 10 && m_wizard.m_walks.load() < walks; ++i) {
            const int seen = m_wizard.m_walks.load();
            // The clock may move only while the detection thread is in its timed wait. A step made
            // earlier would pass before the wait begins, and the wait would then still have its
            // full time to run.
            if (!m_wizard.m_hDetectThread ||
                !win32test::ThreadInTimedWait(::GetThreadId(m_wizard.m_hDetectThread), 30000))
                break;
            win32test::AdvanceClock(2000);
            telvatest::PumpMessagesUntil(
                [&] { return m_wizard.m_walks.load() > seen || !m_wizard.m_hDetectThread; }, 30);
        }
        // True says that the detection has ended, not that the wanted number of walks was reached,
        // so callers check m_walks as well. No clock step is made here: a detection that waited
        // once more after its last walk would fail the call.
        return telvatest::PumpMessagesUntil([&] { return !m_wizard.m_hDetectThread; }, 30);
    }
    // Next on the active page, serving the wizard until the detection it may start is done.
    bool Next(HWND d) {
        // The page is noted before the click, because the click may change it at once or only
        // after a detection. Waiting for a new page and for a null thread handle covers both
        // cases.
        const CNewImportWizPage* before = m_wizard.GetActivePage();
        Click(d, IDC_WIZARD_NEXT);
        return telvatest::PumpMessagesUntil(
            [&] { return m_wizard.GetActivePage() != before && !m_wizard.m_hDetectThread; }, 30);
    }

    std::string m_root;
    std::unique_ptr<usbtest::FakeUsbTree> m_tree;
    // Disks made so far in this test; Storage derives the block name and number from it.
    int m_disks = 0;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeSession m_session;
    CCameraImportDlg m_intro;
    // Declared last and so destroyed first: the wizard holds pointers to the window, the session
    // and the intro page above.
    TestWizard m_wizard;
};

TEST_F(CameraImportWizardTest, ACameraCardGetsTheOnePageWizardWithImportOnly) {
    // The drive exists but hangs on no hub, so the walk finds no device behind E: and the wizard
    // stays with its one page.
    Drive(L'E', 8 * kGiB, 4 * kGiB);
    m_wizard.m_strDrive = L"E:\\";
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        EXPECT_EQ(PageIds(), std::vector<UINT>{IDD_CAMERA_IMPORT});
        EXPECT_TRUE(Shown(d, IDC_WIZARD_IMPORT));
        EXPECT_FALSE(Shown(d, IDC_WIZARD_NEXT));
        EXPECT_FALSE(Shown(d, IDC_WIZARD_BACK));
        EXPECT_EQ(Text(d, IDC_IMPORT_TITLE), L"Telva - Import from a USB Drive");
        EXPECT_EQ(UiDriver::Text(d), L"Telva - Import from a USB Drive");
        EXPECT_EQ(Text(m_intro.m_hWnd, IDC_IMPORT_INTRO_TEXT),
                  L"External Device Support\n\nDo you want to import photos and videos from this device?");
        EXPECT_FALSE(m_wizard.m_bDeviceFound);
        Click(d, IDC_WIZARD_IMPORT);
    });
    EXPECT_EQ(result, IDC_WIZARD_IMPORT);
    // Finding no device at all is a final answer after one walk; the repeated walks are for a
    // device whose id is missing.
    EXPECT_EQ(m_wizard.m_walks.load(), 1);
}

TEST_F(CameraImportWizardTest, TheDevicesOwnDriveGetsFourPagesAndTheLastPagesDefaults) {
    {
        const wchar_t* drive = L"E:\\";
        // The newline at the end of the id file is deliberate: the id is expected as "MB0001"
        // without it.
        Device(2, "MB0001\n", L'E', L'F');
        m_wizard.m_strDrive = drive;
        const INT_PTR result = Run([&](HWND d) {
            ASSERT_TRUE(Ready(d));
            EXPECT_EQ(PageIds(), (std::vector<UINT>{IDD_CAMERA_IMPORT, IDD_MIBBLE_SETTINGS1,
                                                    IDD_MIBBLE_SETTINGS2, IDD_MIBBLE_SETTINGS3}));
            EXPECT_TRUE(m_wizard.m_bDeviceFound);
            EXPECT_EQ(m_wizard.m_strDeviceId, L"MB0001");
            EXPECT_EQ(UiDriver::Text(d), L"Telva - Upload to NAS from Mibble");
            EXPECT_EQ(Text(m_intro.m_hWnd, IDC_IMPORT_INTRO_TITLE), std::wstring(TelvaLoadString(475)));
            EXPECT_EQ(Text(m_intro.m_hWnd, IDC_IMPORT_INTRO_TEXT), std::wstring(TelvaLoadString(476)));
            EXPECT_TRUE(Shown(d, IDC_WIZARD_NEXT));
            EXPECT_FALSE(Shown(d, IDC_WIZARD_IMPORT));
            ASSERT_TRUE(Next(d)); // to 427
            ASSERT_TRUE(Next(d)); // 427 detects again, then 428
            EXPECT_EQ(m_wizard.GetActivePage(), m_wizard.GetPageByResourceID(IDD_MIBBLE_SETTINGS2));
            EXPECT_EQ(UiDriver::Items(::GetDlgItem(Page(IDD_MIBBLE_SETTINGS2), IDC_MIBBLE_DEVICE)),
                      std::vector<std::wstring>{L"MB0001"});
            // The first figure is the space used, total less free: 64 - 16 = 48 for the internal
            // storage, and 32 - 24 = 8 for the card below.
            EXPECT_EQ(Text(Page(IDD_MIBBLE_SETTINGS2), IDC_MIBBLE_INTERNAL), L"48.00 GB /64.00 GB");
            EXPECT_EQ(Text(Page(IDD_MIBBLE_SETTINGS2), IDC_MIBBLE_SD), L"8.00 GB /32.00 GB");
            EXPECT_TRUE(Shown(d, IDC_WIZARD_BACK));
            ASSERT_TRUE(Next(d)); // to 426
            const HWND p = Page(IDD_MIBBLE_SETTINGS3);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(Shown(d, IDC_WIZARD_IMPORT));
            EXPECT_FALSE(Shown(d, IDC_WIZARD_NEXT));
            EXPECT_EQ(UiDriver::Checked(::GetDlgItem(p, IDC_MIBBLE_SOURCE_INTERNAL)), BST_CHECKED);
            EXPECT_EQ(UiDriver::Checked(::GetDlgItem(p, IDC_MIBBLE_SOURCE_SD)), BST_UNCHECKED);
            EXPECT_EQ(UiDriver::Checked(::GetDlgItem(p, IDC_MIBBLE_DIRECT)), BST_CHECKED);
            EXPECT_EQ(UiDriver::Items(::GetDlgItem(p, IDC_MIBBLE_POLICY)),
                      (std::vector<std::wstring>{L"Rename the files you are copying", L"Overwrite files",
                                                 L"Skip files"}));
            EXPECT_EQ(UiDriver::Selection(::GetDlgItem(p, IDC_MIBBLE_POLICY)), 0);
            EXPECT_EQ(Text(p, IDC_MIBBLE_SOURCE), L"Source: MB0001 (Mibble)");
            EXPECT_EQ(Text(p, IDC_MIBBLE_TARGET), L"Target: NAS1 (NAS)");
            EXPECT_EQ(Text(p, IDC_MIBBLE_SOURCE_INTERNAL), L"Internal storage (\\Telva): 48.00 GB /64.00 GB");
            EXPECT_EQ(Text(p, IDC_MIBBLE_SOURCE_SD), L"SD card: 8.00 GB /32.00 GB");
            EXPECT_EQ(TextColour(p, IDC_MIBBLE_SOURCE_INTERNAL), RGB(47, 47, 47));
            // An unselected source is drawn in the lighter grey. Once the card is ticked below,
            // its text has to take the darker colour of the selected one.
            EXPECT_EQ(TextColour(p, IDC_MIBBLE_SOURCE_SD), RGB(102, 102, 102));
            // The user's choices: the card too, via the PC, skip existing files.
            UiDriver(p).Click(::GetDlgItem(p, IDC_MIBBLE_SOURCE_SD));
            EXPECT_EQ(TextColour(p, IDC_MIBBLE_SOURCE_SD), RGB(47, 47, 47));
            UiDriver(p).Click(::GetDlgItem(p, IDC_MIBBLE_VIA_PC));
            // Index 2 is "Skip files", and the same index is expected in m_nConflictPolicy after
            // the run.
            UiDriver(p).Select(::GetDlgItem(p, IDC_MIBBLE_POLICY), 2);
            Click(d, IDC_WIZARD_IMPORT);
        });
        EXPECT_EQ(result, IDC_WIZARD_IMPORT);
        // The windows are gone by now, so the choices are read from the page object's members,
        // which must have been filled before the wizard closed.
        CMibbleImportSettings3* last = m_wizard.GetSettingsPage();
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->m_bInternalStorage);
        EXPECT_TRUE(last->m_bSDCard);
        EXPECT_FALSE(last->m_bDirectToNAS);
        EXPECT_EQ(last->m_nConflictPolicy, 2);
        // One walk at the start to choose the pages, and one more when the steps page is left.
        EXPECT_EQ(m_wizard.m_walks.load(), 2);
    }
}

TEST_F(CameraImportWizardTest, ATrayStartWithoutADeviceSaysSoOnTheDevicePageAndOffersNoNext) {
    // A tray start names no drive, so the four pages are fixed without a walk and the device is
    // looked for later.
    m_wizard.m_bDeviceImportRequest = TRUE;
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        EXPECT_EQ(m_wizard.m_walks.load(), 0) << "the tray start walks only when the steps page asks";
        EXPECT_EQ(PageIds().size(), 4u);
        EXPECT_EQ(UiDriver::Text(d), L"Telva - Upload to NAS from Mibble");
        ASSERT_TRUE(Next(d));
        // Leaving the steps page runs the detection. The wizard moves on even though nothing is
        // found, and the device page reports the failure.
        ASSERT_TRUE(Next(d));
        const HWND p = Page(IDD_MIBBLE_SETTINGS2);
        EXPECT_TRUE(Shown(p, IDC_MIBBLE_NOT_DETECTED));
        EXPECT_EQ(Text(p, IDC_MIBBLE_NOT_DETECTED), L"Failed to detect Mibble.");
        EXPECT_EQ(TextColour(p, IDC_MIBBLE_NOT_DETECTED), RGB(255, 0, 0));
        EXPECT_FALSE(Shown(p, IDC_MIBBLE_DEVICE));
        EXPECT_FALSE(Shown(d, IDC_WIZARD_NEXT));
        EXPECT_TRUE(Shown(d, IDC_WIZARD_BACK));
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_wizard.m_walks.load(), 1);
}

TEST_F(CameraImportWizardTest, TwoDevicesFromTheTrayAreBothOfferedAndTheChosenOneIsTheWizards) {
    Device(1, "MB-FIRST", L'E');
    // The id is 10 + 60 = 70 characters long, enough to make the source line on the last page
    // overflow.
    Device(3, "MB-SECOND-" + std::string(60, 'x'), L'G');
    m_wizard.m_bDeviceImportRequest = TRUE;
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        ASSERT_TRUE(Next(d));
        ASSERT_TRUE(Next(d));
        const HWND p = Page(IDD_MIBBLE_SETTINGS2);
        const std::vector<std::wstring> ids = UiDriver::Items(::GetDlgItem(p, IDC_MIBBLE_DEVICE));
        ASSERT_EQ(ids.size(), 2u);
        // Chosen by its text, as the test does not fix the order in which the two devices are
        // listed.
        UiDriver(p).Select(::GetDlgItem(p, IDC_MIBBLE_DEVICE),
                           std::wstring(L"MB-SECOND-") + std::wstring(60, L'x'));
        ASSERT_TRUE(Next(d));
        // The wizard keeps the full id; shortening is for display alone.
        EXPECT_EQ(m_wizard.m_strDeviceId, CString((L"MB-SECOND-" + std::wstring(60, L'x')).c_str()));
        const HWND last = Page(IDD_MIBBLE_SETTINGS3);
        const std::wstring source = Text(last, IDC_MIBBLE_SOURCE);
        // The whole line is cut to 60 characters before the dots are added, not the id by itself:
        // "Source: MB-SECOND-" takes 18, which leaves 42 of the x's, and the "(Mibble)" ending is
        // lost.
        EXPECT_EQ(source, (L"Source: MB-SECOND-" + std::wstring(60, L'x')).substr(0, 60) + L"...");
        EXPECT_EQ(Text(last, IDC_MIBBLE_SOURCE_SD), L"SD card: 0.00 GB /0.00 GB")
            << "a device without a card";
        Click(d, IDC_IMPORT_CLOSE);
    });
    EXPECT_EQ(result, IDCANCEL) << "the close button cancels";
    EXPECT_EQ(m_wizard.m_walks.load(), 1);
}

TEST_F(CameraImportWizardTest, AnAutoPlayStartListsOnlyTheDeviceOfItsDrive) {
    // Started for the card's drive of the second device.
    Device(1, "MB-FIRST", L'E');
    // H: is the card, while the id file lies on G:. The device has to be recognised from either of
    // its drives and named by the id on its internal storage.
    Device(3, "MB-OTHER", L'G', L'H');
    m_wizard.m_strDrive = L"H:\\";
    Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        ASSERT_TRUE(Next(d));
        ASSERT_TRUE(Next(d));
        EXPECT_EQ(UiDriver::Items(::GetDlgItem(Page(IDD_MIBBLE_SETTINGS2), IDC_MIBBLE_DEVICE)),
                  std::vector<std::wstring>{L"MB-OTHER"});
        Click(d, IDCANCEL);
    });
}

TEST_F(CameraImportWizardTest, ADeviceWhoseIdIsNoPlainNameNeverBecomesTheWizardsDevice) {
    // The wizard's device id names the import's folders: an id that would leave them is
    // never taken, from the device's own drive or from the tray.
    Device(2, "..\\..\\x", L'E');
    // The id reads ..\..\x, which as a folder name would climb two levels up.
    m_wizard.m_strDrive = L"E:\\";
    Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        EXPECT_EQ(PageIds(), std::vector<UINT>{IDD_CAMERA_IMPORT}) << "imported as a card";
        Click(d, IDCANCEL);
    });
    EXPECT_FALSE(m_wizard.m_bDeviceFound);
    EXPECT_TRUE(m_wizard.m_strDeviceId.IsEmpty());
}

TEST_F(CameraImportWizardTest, ADeviceWhoseIdIsNoPlainNameIsNotOfferedFromTheTray) {
    // This id contains no separator, yet it would still lead out of its folder. The tray start
    // reaches the check by another way, through the device page's list.
    Device(2, "..", L'E');
    m_wizard.m_bDeviceImportRequest = TRUE;
    Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        ASSERT_TRUE(Next(d));
        ASSERT_TRUE(Next(d));
        EXPECT_TRUE(Shown(Page(IDD_MIBBLE_SETTINGS2), IDC_MIBBLE_NOT_DETECTED));
        EXPECT_FALSE(Shown(d, IDC_WIZARD_NEXT));
        Click(d, IDCANCEL);
    });
    EXPECT_TRUE(m_wizard.m_strDeviceId.IsEmpty());
}

// The device is there but its id file is empty, which is the case worth waiting for: the detection
// tries again instead of settling for a card.
TEST_F(CameraImportWizardTest, AMissingIdIsWalkedForFiveTimesTwoSecondsApartAndTwiceOnTheStepsPage) {
    // Set before the wizard starts, so that the detection's first wait is already on the manual
    // clock.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    Device(2, "", L'E');
    m_wizard.m_strDrive = L"E:\\";
    const INT_PTR result = Run([&](HWND d) {
        ASSERT_TRUE(WalkUntil(5));
        EXPECT_EQ(m_wizard.m_walks.load(), 5);
        {
            std::lock_guard guard(m_wizard.m_lock);
            // Starts at 1 because a gap needs a walk before it: five walks give four gaps. They
            // can be compared exactly since the manual clock moves in steps of 2000.
            for (size_t i = 1; i < m_wizard.m_walkTimes.size(); ++i)
                EXPECT_EQ(m_wizard.m_walkTimes[i] - m_wizard.m_walkTimes[i - 1], 2000u) << i;
        }
        ASSERT_TRUE(Ready(d));
        EXPECT_EQ(PageIds().size(), 1u) << "no device was found";
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(CameraImportWizardTest, TheStepsPagesDetectionWalksTwiceForAMissingId) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    Device(2, "", L'E');
    m_wizard.m_bDeviceImportRequest = TRUE;
    Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        // Plain clicks instead of Next, which would wait for the detection to end. With the clock
        // standing still, the detection stays in its wait until WalkUntil moves it.
        Click(d, IDC_WIZARD_NEXT);
        Click(d, IDC_WIZARD_NEXT);
        ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return m_wizard.m_walks.load() >= 1; }, 30));
        ASSERT_TRUE(WalkUntil(2));
        EXPECT_EQ(m_wizard.m_walks.load(), 2);
        EXPECT_TRUE(Shown(Page(IDD_MIBBLE_SETTINGS2), IDC_MIBBLE_NOT_DETECTED));
        Click(d, IDCANCEL);
    });
}

TEST_F(CameraImportWizardTest, CancelDuringAWalkThatHangsClosesWithinThreeSeconds) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event is never set, so this walk cannot end by itself. The handle is captured by value
    // and closed only after the wizard has gone.
    m_wizard.m_walk = [never] { ::WaitForSingleObject(never, INFINITE); };
    m_wizard.m_strDrive = L"E:\\";
    ULONGLONG start = 0;
    std::thread clock;
    const INT_PTR result = Run([&](HWND d) {
        // Cancel has to come while the walk is under way, so the count is waited for first.
        ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return m_wizard.m_walks.load() == 1; }, 30));
        const DWORD dialogThread = ::GetCurrentThreadId();
        start = ::GetTickCount64();
        // The close waits for the walk on the clock; the clock moves once it waits.
        clock = std::thread([dialogThread] {
            // The click below blocks the dialog's thread inside the close, so another thread has
            // to move the clock, and only once that wait has begun. Moved too early, the step
            // would be lost and the close would wait forever.
            if (win32test::ThreadInTimedWait(dialogThread, 30000))
                win32test::AdvanceClock(3000);
        });
        Click(d, IDCANCEL);
    });
    const ULONGLONG closedAfter = ::GetTickCount64() - start;
    clock.join();
    EXPECT_EQ(result, IDCANCEL);
    // The clock is moved once, by 3000, so an exact value can be expected: the close gave up on
    // the walk after three seconds and added no further wait on the clock.
    EXPECT_EQ(closedAfter, 3000u);
    EXPECT_EQ(m_wizard.m_hDetectThread, nullptr);
    ::CloseHandle(never);
}

TEST_F(CameraImportWizardTest, AWalkTheCancelCannotEndIsWaitedForBeforeTheWizardGoes) {
    // A walk held where TerminateThread does not reach (a system call on a device that no
    // longer answers, played by a lock of the test's own): the close may not hand the
    // wizard back while its detection thread still uses it.
    win32test::SetTerminateLimit(100, false);
    // The lock, the condition and the flags are used by the walk through references. They are
    // declared before the wizard and must stay alive until its detection thread is done with them.
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> walkReturned{false};
    std::atomic<ULONGLONG> cancelAt{0};
    // Held by pointer so that the test decides when the wizard is destroyed, which is after the
    // walk has returned.
    auto wizard = std::make_unique<TestWizard>();
    CCameraImportDlg intro;
    wizard->m_pMainWindow = &m_window;
    wizard->m_pImportSession = &m_session;
    wizard->m_pageList.push_back(&intro);
    wizard->m_strDrive = L"E:\\";
    wizard->m_walk = [&] {
        std::unique_lock guard(lock);
        // The flag is tested along with the wait, so neither a spurious wake nor a notification
        // sent before the wait began can upset the walk.
        released.wait(guard, [&] { return release; });
        walkReturned = true;
    };
    // The walk is let go well after the close gave up on ending it (3 s, then 0.1 s).
    std::thread releaser([&] {
        // Zero means that Cancel has not been pressed yet.
        while (!cancelAt.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // 3000 + 100 ms is the time the close spends before giving up, and 600 ms more are added
        // as a margin. This test runs on the real clock and so really takes that long.
        while (::GetTickCount64() < cancelAt.load() + 3700)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            std::lock_guard guard(lock);
            release = true;
        }
        released.notify_all();
    });
    const INT_PTR result = telvatest::RunModal(*wizard, [&] {
        ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return wizard->m_walks.load() == 1; }, 30));
        // Stored before the click, because the click does not return until the close has finished
        // its waiting.
        cancelAt = ::GetTickCount64();
        Click(wizard->GetSafeHwnd(), IDCANCEL);
    });
    // Checked before the join below: what counts is that the walk had returned at the moment the
    // modal run ended.
    EXPECT_TRUE(walkReturned.load()) << "the wizard was handed back with its detection still running";
    releaser.join();
    // Also waits when the check above has failed, so that the thread does not go on using a
    // destroyed wizard and lock.
    while (!walkReturned.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the thread's last steps
    // Destroyed here and not at the end of the scope, where the intro page would go first and
    // leave its pointer behind in the wizard's page list.
    wizard.reset();
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(CameraImportWizardTest, AtScaleOneAndAHalfThePageAreaAndTheButtonsStandWhereTheyShould) {
    // Set before the wizard is created, as the positions below are pixels at this scale.
    TelvaSetDpiScale(1.5);
    Device(2, "MB0001", L'E');
    m_wizard.m_strDrive = L"E:\\";
    Run([&](HWND d) {
        ASSERT_TRUE(Ready(d));
        RECT client;
        ::GetClientRect(d, &client);
        const RECT cancel = UiDriver::Rect(::GetDlgItem(d, IDCANCEL));
        EXPECT_EQ(client.right - cancel.right, 52);
        EXPECT_EQ(client.bottom - cancel.bottom, 37);
        // On a first page with four pages to come Import is hidden, but its place is still kept
        // between Next and Cancel, so the gaps are measured through it.
        const RECT import = UiDriver::Rect(::GetDlgItem(d, IDC_WIZARD_IMPORT));
        const RECT next = UiDriver::Rect(::GetDlgItem(d, IDC_WIZARD_NEXT));
        const RECT back = UiDriver::Rect(::GetDlgItem(d, IDC_WIZARD_BACK));
        EXPECT_EQ(cancel.left - import.right, 12);
        EXPECT_EQ(import.left - next.right, 12);
        EXPECT_EQ(next.left - back.right, 12);
        EXPECT_EQ(UiDriver::Rect(m_intro.m_hWnd).top, 44) << "the page area starts under the title band";
        ASSERT_TRUE(Next(d));
        ASSERT_TRUE(Next(d)); // the device page places Next for itself
        const RECT cancel2 = UiDriver::Rect(::GetDlgItem(d, IDCANCEL));
        const RECT next2 = UiDriver::Rect(::GetDlgItem(d, IDC_WIZARD_NEXT));
        const RECT back2 = UiDriver::Rect(::GetDlgItem(d, IDC_WIZARD_BACK));
        // Here Next stands right beside Cancel, with no place kept for Import, and the gap is 15
        // instead of 12.
        EXPECT_EQ(cancel2.left - next2.right, 15);
        EXPECT_EQ(next2.left - back2.right, 15);
        ASSERT_TRUE(Next(d));
        // On the last page Import takes the place beside Cancel that Next had on the page before,
        // with the same gap of 15.
        const RECT import3 = UiDriver::Rect(::GetDlgItem(d, IDC_WIZARD_IMPORT));
        EXPECT_EQ(UiDriver::Rect(::GetDlgItem(d, IDCANCEL)).left - import3.right, 15);
        Click(d, IDCANCEL);
    });
}

} // namespace
