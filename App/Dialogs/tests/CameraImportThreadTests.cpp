// The import worker over a card of the test's own (a folder as the removable drive E:) and
// the scripted engine's jobs on the local file system: the file and folder rules, the
// device's conflicted names, and whole imports through the copy windows the main window
// makes, with their notices, results and the worker's end.
#include "CameraImportSupport.h"
#include "CameraImportConfigDlg.h"
#include "CameraImportThread.h"
#include "CopyDlg.h"
#include "ImportResource.h"
#include "MessagePump.h"
#include "NoticeRecord.h"

#include "BackManager.h"
#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "NasFolderRecord.h"
#include "PictureBytes.h"
#include "ShareFileUserThread.h"

#include "Files.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using win32test::UiDriver;

using importtest::MainStandIn;
using importtest::Notice;
using importtest::TestImportThread;

// The worker with its own wizard (no USB device here: the camera card's one page).
class WizardImportThread : public CCameraImportThread {
    // The worker is made from its runtime class by AfxBeginThread, not from an object, so a class
    // without this macro could not be named there. RunWizard is not overridden, which leaves the
    // base class to put up the real wizard.
    DECLARE_DYNCREATE(WizardImportThread)
};
IMPLEMENT_DYNCREATE(WizardImportThread, CCameraImportThread)

std::string Bytes(const std::vector<uint8_t>& v) {
    // Built from the iterator range, so zero bytes inside a picture are kept and the length is the
    // vector's.
    return std::string(v.begin(), v.end());
}

// One scratch folder holds both sides of an import: "card" is seen as drive E: and "pair" is the
// local folder of the session. The worker under test reports to m_main by window messages, and
// m_main's message map keeps what arrived for the tests to read. The copy windows are made on the
// test's own thread, so an import gets on only while that thread serves messages.
class CameraImportThreadTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_root = ScratchFolder("import");
        fs::create_directories(m_root + "/card");
        fs::create_directories(m_root + "/pair");
        // The drive needs two things: a record that makes it a removable drive of the machine, and
        // a mapping that gives its paths a folder with files.
        win32::DriveRecord drive{DRIVE_REMOVABLE, L"FAT32", L"CARD"};
        win32test::MachineRecordForTest().drives[L'E'] = drive;
        win32test::MapDrive(L'E', m_root + "/card");
        m_app.m_pBackManager = &m_jobs;
        SyncPathInfo& local = *m_session.GetMonitoredPathInfo();
        const std::wstring pair = win32::PosixToWindowsPath(m_root + "/pair");
        // The pair's folder goes into both the path and the connect path, so the local side reads
        // the same whichever of the two is used.
        SetSyncPathText(local.szPath, pair.c_str());
        SetSyncPathText(local.szConnectPath, pair.c_str());
        local.nPathType = 2;
        local.wPathSymbol = L'\\';
        m_window.SetSessionValid(&m_session, true);
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
        m_window.m_hMainWindow = m_main.m_hWnd;
        // The wizard's answer, the choices and the recorded messages are static members and
        // outlive a test. Without the reset a test would start with what the one before it left.
        TestImportThread::Reset();
    }
    void TearDown() override {
        // A failed assertion in SetUp can leave the window unmade, hence the check of the handle.
        // The window goes before the base class takes down its part.
        if (m_main.m_hWnd)
            m_main.DestroyWindow();
        win32test::MapDrive(L'E', "");
        ControlTest::TearDown();
    }

    // Makes the folders on the way and replaces what the file held. The stream is a temporary that
    // closes at the end of the statement, so the bytes are written out before the caller goes on.
    // Binary mode keeps line ends as they are.
    void Put(const std::string& rel, const std::string& bytes) {
        const fs::path path = m_root + "/" + rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened gives the text "<missing>", so a failed comparison tells an
    // absent file from an empty one.
    std::string Get(const std::string& rel) const {
        std::ifstream in(m_root + "/" + rel, std::ios::binary);
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::wstring Win(const std::string& rel) const { return win32::PosixToWindowsPath(m_root + "/" + rel); }
    // The file's creation time, as the card's file system keeps it.
    void Created(const std::string& rel, const SYSTEMTIME& utc) {
        FILETIME when{};
        ASSERT_TRUE(::SystemTimeToFileTime(&utc, &when));
        // OPEN_EXISTING means the file has to be there already, so a Put of the same path comes
        // first.
        HANDLE h = ::CreateFileW(Win(rel).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Creation and last write get the same moment and the last access is left alone. The
        // handle needs write access for this, which GENERIC_WRITE includes.
        ASSERT_TRUE(::SetFileTime(h, &when, nullptr, &when));
        ::CloseHandle(h);
    }
    // The name a file created then gets: its local time.
    static std::string LocalName(const SYSTEMTIME& utc, const char* extension) {
        // The null time zone stands for the machine's current one, so the expected name moves with
        // the machine that runs the test. For 2020-02-03 04:05:06 UTC and ".JPG" a machine on UTC
        // gives "2020-02-03 04.05.06.JPG", one an hour east of it "2020-02-03 05.05.06.JPG".
        SYSTEMTIME local{};
        EXPECT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
        char name[64];
        std::snprintf(name, sizeof(name), "%04d-%02d-%02d %02d.%02d.%02d%s", local.wYear, local.wMonth,
                      local.wDay, local.wHour, local.wMinute, local.wSecond, extension);
        return name;
    }

    // What a camera leaves on its card.
    void CameraCard() {
        // Seven files, of which an import takes three: a picture with an EXIF date, a picture
        // without one and a video. The other four each break one rule: a foreign extension, the
        // marker's name, a folder starting with a dot, and a place outside DCIM.
        Put("card/DCIM/100PHOTO/IMG_0001.JPG",
            Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x204060), "2019:05:01 10:20:30", "")));
        Put("card/DCIM/100PHOTO/IMG_0002.JPG", Bytes(telvatest::MakeJpeg(8, 8, 0x604020)));
        Put("card/DCIM/100PHOTO/VID_0003.MP4", std::string(5000, 'v'));
        Put("card/DCIM/100PHOTO/notes.txt", "not a picture");
        Put("card/DCIM/100PHOTO/.ostra_last_access", "marker");
        Put("card/DCIM/.hidden/IMG_0009.JPG", Bytes(telvatest::MakeJpeg(4, 4, 0)));
        Put("card/IMG_ROOT.JPG", Bytes(telvatest::MakeJpeg(4, 4, 0)));
        // Only the two files without an EXIF date need a known creation time, since their target
        // names come from it. The files must have been written first.
        Created("card/DCIM/100PHOTO/IMG_0002.JPG", m_photoTime);
        Created("card/DCIM/100PHOTO/VID_0003.MP4", m_videoTime);
    }

    // Runs the worker to its end (bounded), serving the copy windows on this thread.
    bool RunImport(const std::wstring& drive, BOOL fromTray = FALSE,
                   const std::function<void(TestImportThread&)>& whileRunning = nullptr) {
        // m_runningCopies is filled when the run is over, also when the worker did not end in
        // time. The return value tells which of the two it was.
        return importtest::RunImportWorker(m_main, &m_window, &m_session, drive, fromTray, whileRunning,
                                           &m_runningCopies);
    }

    std::string m_root;
    telvatest::FakeApplication m_app;
    CBackManager m_jobs;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeSession m_session;
    MainStandIn m_main;
    // The copies the worker still counted at the end of the last run; 0 when each copy window had
    // told it of its end.
    int m_runningCopies = 0;
    // SYSTEMTIME's third field is the weekday, which the conversion to a file time ignores, so 0
    // will do. This reads 3 February 2020, 04:05:06 UTC.
    const SYSTEMTIME m_photoTime{2020, 2, 0, 3, 4, 5, 6, 0};
    // 8 July 2021, 22:30:45 UTC. Two hours east of UTC this is already 00:30:45 on the 9th, so
    // there a name made without the change to local time would have the wrong day as well as the
    // wrong hour.
    const SYSTEMTIME m_videoTime{2021, 7, 0, 8, 22, 30, 45, 0};
};

// ---------------------------------------------------------------------------------------
// The rules

TEST(CameraImportRules, FileRuleSourcePrefixAndFolderCheck) {
    // The worker is a plain object here and its thread is never started; the rules are called
    // directly, and the same object is moved from mode to mode. The order of the blocks matters
    // for that reason.
    CCameraImportThread worker;
    CString patterns;
    patterns.Format(L"%s%c%s", BACKMANAGER_PHOTO_PATTERNS, L'\t', BACKMANAGER_VIDEO_PATTERNS);
    // The two lists are joined with a tab, the separator SetFilePatterns splits at. The two extra
    // tabs at the end would add to the count if empty pieces were kept.
    EXPECT_EQ(worker.SetFilePatterns(patterns + L"\t\t"), 20) << "empty pieces are dropped";
    const struct {
        // Extensions match in either case and with either kind of slash, and a bare file name is
        // enough. A separator at the end does not by itself exclude a path: "clip.mp4\" is taken
        // while "E:\DCIM\" is not.
        const wchar_t* path;
        BOOL excluded;
    } files[] = {{L"", TRUE},
                 {L"E:\\DCIM\\", TRUE},
                 {L"E:\\DCIM\\.ostra_last_access", TRUE},
                 {L"E:\\DCIM\\a.txt", TRUE},
                 {L"E:\\DCIM\\100PHOTO\\A.JPG", FALSE},
                 {L"/card/b.mp4", FALSE},
                 {L"b.MP4", FALSE},
                 {L"E:\\DCIM\\clip.mp4\\", FALSE}};
    for (const auto& f : files)
        EXPECT_EQ(worker.IsFileExcluded(f.path), f.excluded) << f.path;
    // A new set replaces the old one instead of adding to it: A.JPG, a kind of file taken a moment
    // ago, is now refused.
    worker.SetFilePatterns(L"");
    EXPECT_TRUE(worker.IsFileExcluded(L"E:\\DCIM\\A.JPG")) << "no pattern takes nothing";

    SyncPathInfo drive{};
    SetSyncPathText(drive.szConnectPath, L"E:\\");
    drive.wPathSymbol = L'\\';
    // For a camera card the walk starts at DCIM below the drive; in device mode, further down, it
    // starts at the drive itself.
    EXPECT_EQ(worker.BuildSourcePrefix(drive), CString(L"E:\\DCIM\\"));
    SetSyncPathText(drive.szConnectPath, L"E:");
    EXPECT_EQ(worker.BuildSourcePrefix(drive), CString(L"E:\\DCIM\\")) << "the separator is added";
    worker.m_bDeviceMode = TRUE;
    EXPECT_EQ(worker.BuildSourcePrefix(drive), CString(L"E:\\"));
    // Back to the camera card's rules, which the folder and file checks below rely on until the
    // mode is switched again.
    worker.m_bDeviceMode = FALSE;

    CBackJob job;
    SetSyncPathText(job.m_PathInfo1.szPath, L"E:\\DCIM\\");
    job.m_PathInfo1.wPathSymbol = L'\\';
    // No import runs here, so the entry for the copy is put in by hand, with the same source path
    // as the job and the prefix the folders are judged by.
    auto copy = std::make_unique<CCameraImportThread::ImportCopy>();
    SetSyncPathText(copy->source.szPath, L"E:\\DCIM\\");
    copy->strPrefix = L"E:\\DCIM\\";
    // The list takes over the entry, and `copy` is empty from here on.
    worker.m_Copies.push_back(std::move(copy));
    const struct {
        const wchar_t* path;
        int answer;
    } folders[] = {{L"E:\\DCIM\\100PHOTO", 0},
                   {L"e:\\dcim\\100photo", 0},
                   {L"E:\\DCIM\\.x", 1},
                   {L"E:\\DCIM\\.upload", 1},
                   {L".x", 1},
                   {L"E:\\Other", 1},
                   {L"E:", 0},
                   {L"E:\\", 0},
                   {L"", 1}};
    for (const auto& f : folders)
        EXPECT_EQ(worker.ImportDirEnterCheck(&job, f.path, nullptr), f.answer) << f.path;
    EXPECT_EQ(worker.ImportDirEnterCheck(nullptr, L"E:\\DCIM\\x", nullptr), 1) << "no job";

    // The patterns were emptied above. Without this line the picture in DCIM would be refused for
    // want of a pattern, and the refusal at the top of the drive would prove nothing about its
    // place.
    worker.SetFilePatterns(patterns);
    EXPECT_EQ(worker.ImportFileEnterCheck(&job, L"E:\\IMG.JPG"), 1) << "a file at the top of the drive";
    EXPECT_EQ(worker.ImportFileEnterCheck(&job, L"E:\\DCIM\\IMG.JPG"), 0);
    // In device mode neither rule holds: notes.txt fits no pattern and lies at the top of the
    // drive, yet the answer is 0.
    worker.m_bDeviceMode = TRUE;
    EXPECT_EQ(worker.ImportFileEnterCheck(&job, L"E:\\notes.txt"), 0) << "the device's files are all taken";

    // A finished file and two failed ones all get 0, so one bad file does not stop the job. The
    // answer that does stop it is seen in ACardTakenOutMidCopyStopsTheJob.
    EXPECT_EQ(worker.ImportFileCompleteCheck(&job, 0, nullptr), 0);
    EXPECT_EQ(worker.ImportFileCompleteCheck(&job, 5003, nullptr), 0);
    EXPECT_EQ(worker.ImportFileCompleteCheck(&job, 32, nullptr), 0);
}

// DeviceTargetPath is asked again and again for the same source while the target folder fills up.
// Each Put takes the name the call before it gave, so the steps build on one another and cannot
// change places.
TEST_F(CameraImportThreadTest, TheDevicesConflictedNamesCountUpAndIdenticalFilesAreSkipped) {
    Put("card/DCIM/IMG_0001.JPG", "card picture");
    Put("card/README", "card readme");
    // 2019-05-01 at noon here: the conflicted names carry the source's local date.
    SYSTEMTIME local{2019, 5, 0, 1, 12, 0, 0, 0}, utc{};
    // Noon local time is turned into UTC for the file system, so the date reads 2019-05-01 again
    // in the machine's own zone, whichever that is.
    ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    FILETIME when{};
    ASSERT_TRUE(::SystemTimeToFileTime(&utc, &when));
    // Only the last write time is set below; the creation time stays that of the test run. The
    // date in the conflicted names can therefore come only from the last write.
    for (const char* rel : {"card/DCIM/IMG_0001.JPG", "card/README"}) {
        HANDLE h = ::CreateFileW(Win(rel).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &when));
        ::CloseHandle(h);
    }
    CCameraImportThread worker;
    worker.m_bDeviceMode = TRUE;
    worker.m_pImportSession = &m_session;
    CBackJob job;
    SetSyncPathText(job.m_PathInfo1.szPath, L"E:\\");
    job.m_PathInfo1.wPathSymbol = L'\\';
    job.m_PathInfo1.nPathType = 2;
    job.DestBlock()->wPathSymbol = L'\\';
    job.DestBlock()->nPathType = 2;
    const std::wstring target = Win("pair/Mibble/MB0001/Telva") + L"\\";
    // Passes on the caller's flag by reference and hands back the chosen path. The proposed path
    // is the bare file name below the target, while the answer also carries the source's folders:
    // IMG_0001.JPG comes back as DCIM\IMG_0001.JPG.
    const auto name = [&](const wchar_t* source, const wchar_t* proposed, BOOL& skip) {
        return std::wstring(worker.DeviceTargetPath(&job, source, target + proposed, nullptr, skip));
    };
    BOOL skip = FALSE;
    EXPECT_EQ(name(L"E:\\DCIM\\IMG_0001.JPG", L"IMG_0001.JPG", skip), target + L"DCIM\\IMG_0001.JPG")
        << "the path below the drive, at the target";
    EXPECT_FALSE(skip);
    Put("pair/Mibble/MB0001/Telva/DCIM/IMG_0001.JPG", "another picture");
    // The name is taken by other bytes, so the mark with the date goes in before the extension.
    EXPECT_EQ(name(L"E:\\DCIM\\IMG_0001.JPG", L"IMG_0001.JPG", skip),
              target + L"DCIM\\IMG_0001(Conflicted copy 2019-05-01).JPG");
    Put("pair/Mibble/MB0001/Telva/DCIM/IMG_0001(Conflicted copy 2019-05-01).JPG", "a third");
    // The first conflicted name is taken by other bytes too; the counter starts at 1 and goes
    // inside the brackets, after the date.
    EXPECT_EQ(name(L"E:\\DCIM\\IMG_0001.JPG", L"IMG_0001.JPG", skip),
              target + L"DCIM\\IMG_0001(Conflicted copy 2019-05-01 (1)).JPG");
    EXPECT_FALSE(skip);
    // This one holds the source's own bytes, while the two names before it hold others. The skip
    // shows that the comparison goes on along the whole row of names and does not stop at the
    // first.
    Put("pair/Mibble/MB0001/Telva/DCIM/IMG_0001(Conflicted copy 2019-05-01 (1)).JPG", "card picture");
    name(L"E:\\DCIM\\IMG_0001.JPG", L"IMG_0001.JPG", skip);
    EXPECT_TRUE(skip) << "an identical earlier conflicted copy";
    Put("pair/Mibble/MB0001/Telva/README", "other");
    // With no extension to keep, the mark is put at the end of the name.
    EXPECT_EQ(name(L"E:\\README", L"README", skip), target + L"README(Conflicted copy 2019-05-01)");

    // The other policies: skip never writes, overwrite only over other bytes.
    worker.m_nConflictPolicy = 2;
    // The file there holds "other" and the card's "card readme". Policy 2 skips although the bytes
    // differ.
    name(L"E:\\README", L"README", skip);
    EXPECT_TRUE(skip);
    worker.m_nConflictPolicy = 1;
    // The flag still holds TRUE from the call before, so the FALSE below shows that
    // DeviceTargetPath sets it in both directions.
    EXPECT_EQ(name(L"E:\\README", L"README", skip), target + L"README");
    EXPECT_FALSE(skip) << "other bytes are replaced";
    Put("pair/Mibble/MB0001/Telva/README", "card readme");
    name(L"E:\\README", L"README", skip);
    EXPECT_TRUE(skip) << "the same bytes are left";
}

TEST_F(CameraImportThreadTest, ADeviceFileWhoseTargetCannotBeLookedAtIsNotCopied) {
    Put("card/DCIM/IMG_0001.JPG", "card picture");
    Put("pair/Mibble/MB0001/Telva/DCIM/IMG_0001.JPG", "the user's picture");
    CCameraImportThread worker;
    worker.m_bDeviceMode = TRUE;
    worker.m_pImportSession = &m_session;
    CBackJob job;
    SetSyncPathText(job.m_PathInfo1.szPath, L"E:\\");
    job.m_PathInfo1.wPathSymbol = L'\\';
    job.m_PathInfo1.nPathType = 2;
    job.DestBlock()->wPathSymbol = L'\\';
    job.DestBlock()->nPathType = 2;
    const std::wstring target = Win("pair/Mibble/MB0001/Telva") + L"\\";
    fakenorb::Script engine;
    // The look at what the folder holds fails (a NAS that stopped answering, no right to
    // the folder): the file there may well exist, and a copy would take its place.
    engine.SetFailure(target + L"DCIM\\IMG_0001.JPG", ERROR_ACCESS_DENIED);
    // Policy 1 is the telling one: it may replace other bytes, but must not when the look at the
    // target has failed.
    for (int policy : {0, 1, 2}) {
        SCOPED_TRACE(policy);
        worker.m_nConflictPolicy = policy;
        // Starts as FALSE in each round, so a TRUE can only come from the call.
        BOOL skip = FALSE;
        worker.DeviceTargetPath(&job, L"E:\\DCIM\\IMG_0001.JPG", target + L"IMG_0001.JPG", nullptr, skip);
        EXPECT_TRUE(skip) << "left out rather than written over what may be there";
    }
}

// ---------------------------------------------------------------------------------------
// Whole imports

TEST_F(CameraImportThreadTest, ACameraCardIsImportedByDateAndAgainFindsNothingNew) {
    CameraCard();
    ASSERT_TRUE(RunImport(L"E:"));
    EXPECT_EQ(m_main.ended, COPY_RESULT_FINISHED);
    EXPECT_EQ(m_main.shown.size(), 1u);
    const std::string uploads = "pair/Camera Uploads/";
    // The EXIF date is the camera's own clock and is used as it stands, with no change of time
    // zone: "2019:05:01 10:20:30" becomes "2019-05-01 10.20.30".
    EXPECT_EQ(Get(uploads + "2019-05-01 10.20.30.JPG"), Get("card/DCIM/100PHOTO/IMG_0001.JPG"))
        << "by its EXIF date";
    EXPECT_EQ(Get(uploads + LocalName(m_photoTime, ".JPG")), Get("card/DCIM/100PHOTO/IMG_0002.JPG"))
        << "a picture without the block by its creation time";
    EXPECT_EQ(Get(uploads + LocalName(m_videoTime, ".MP4")), std::string(5000, 'v'))
        << "a video by its creation time";
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_root + "/" + uploads))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 3u) << "the text, the marker, the dot folder's and the top's pictures stay out";
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].title, L"Photo or video import complete.");
    EXPECT_EQ(m_main.notices[0].text, L"3 files copied, 0 identical files skipped.");
    EXPECT_EQ(m_main.notices[0].path, Win("pair/Camera Uploads"));
    EXPECT_EQ(m_main.notices[0].open, 1u) << "the folder is opened";
    EXPECT_EQ(m_main.active, nullptr) << "the active copy window is forgotten at the end";

    m_main.notices.clear();
    // This time the drive comes with its separator; both forms must lead to the same card.
    ASSERT_TRUE(RunImport(L"E:\\"));
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].title, L"No new photos or videos found");
    EXPECT_EQ(m_main.notices[0].text, L"0 files copied, 3 identical files skipped.");
    EXPECT_EQ(m_main.notices[0].open, 0u);
    names.clear();
    for (const auto& entry : fs::directory_iterator(m_root + "/" + uploads))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names.size(), 3u) << "nothing is copied twice";
}

TEST_F(CameraImportThreadTest, TwoPicturesOfOneSecondAreBothKept) {
    Put("card/DCIM/100PHOTO/IMG_0001.JPG",
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x204060), "2019:05:01 10:20:30", "")));
    // The same second as the first picture but another colour, so the bytes differ. With equal
    // bytes it would count as identical and be skipped.
    Put("card/DCIM/100PHOTO/IMG_0002.JPG",
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x406020), "2019:05:01 10:20:30", "")));
    ASSERT_TRUE(RunImport(L"E:"));
    EXPECT_EQ(Get("pair/Camera Uploads/2019-05-01 10.20.30.JPG"), Get("card/DCIM/100PHOTO/IMG_0001.JPG"));
    EXPECT_EQ(Get("pair/Camera Uploads/2019-05-01 10.20.30 (1).JPG"), Get("card/DCIM/100PHOTO/IMG_0002.JPG"));
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].text, L"2 files copied, 0 identical files skipped.");
}

TEST_F(CameraImportThreadTest, TheSameCardAgainFindsBothPicturesOfOneSecondThere) {
    Put("card/DCIM/100PHOTO/IMG_0001.JPG",
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x204060), "2019:05:01 10:20:30", "")));
    Put("card/DCIM/100PHOTO/IMG_0002.JPG",
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x406020), "2019:05:01 10:20:30", "")));
    ASSERT_TRUE(RunImport(L"E:"));
    m_main.notices.clear();
    // IMG_0001 finds its own bytes under the plain name. IMG_0002 finds the other picture there
    // and has to be compared with the " (1)" file as well; stopping at the first name would give a
    // third file, " (2)".
    ASSERT_TRUE(RunImport(L"E:"));
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].text, L"0 files copied, 2 identical files skipped.");
    EXPECT_FALSE(fs::exists(m_root + "/pair/Camera Uploads/2019-05-01 10.20.30 (2).JPG"))
        << "the second picture is not copied again beside its earlier copy";
}

TEST_F(CameraImportThreadTest, AnExifDateThatIsNoDateNamesNoFile) {
    // The text of the EXIF date goes into the target's file name, so it has to read as a date
    // before it is used. This one does not, and the picture is treated like one without a date.
    Put("card/DCIM/100PHOTO/IMG_0001.JPG",
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x204060), "..\\..\\..\\evil", "")));
    // Gives the fallback a known time, so that the expected name can be worked out.
    Created("card/DCIM/100PHOTO/IMG_0001.JPG", m_photoTime);
    ASSERT_TRUE(RunImport(L"E:"));
    EXPECT_EQ(Get("pair/Camera Uploads/" + LocalName(m_photoTime, ".JPG")),
              Get("card/DCIM/100PHOTO/IMG_0001.JPG"))
        << "named by its creation time instead";
    EXPECT_FALSE(fs::exists(m_root + "/evil.JPG"));
}

TEST_F(CameraImportThreadTest, AWizardThatIsNotAnsweredWithImportEndsTheWorkerWithItsResult) {
    CameraCard();
    TestImportThread::s_wizardResult = IDCANCEL;
    ASSERT_TRUE(RunImport(L"E:"));
    EXPECT_EQ(m_main.ended, IDCANCEL);
    EXPECT_TRUE(m_main.shown.empty());
    EXPECT_FALSE(fs::exists(m_root + "/pair/Camera Uploads"));

    // No usable drive: the worker ends with 2 and shows nothing.
    TestImportThread::s_wizardResult = IMPORT_WIZARD_IMPORT;
    // The counter runs on from the first import, so it is compared with its value from before.
    // IDCANCEL is 2 as well, so the end code alone would not tell a cancelled wizard from one that
    // was never shown.
    const int before = TestImportThread::s_wizards;
    ASSERT_TRUE(RunImport(L"Q:"));
    EXPECT_EQ(m_main.ended, 2);
    EXPECT_EQ(TestImportThread::s_wizards, before);
}

TEST_F(CameraImportThreadTest, TheMainWindowsCancelEndsTheWizardAndTheWorkerWithTwo) {
    CameraCard();
    // This test starts its worker without RunImportWorker, whose steps are repeated here. A value
    // left from before would end the wait for the worker at once.
    m_main.ended = -1;
    // Made suspended, so the fields below are filled in before the worker's first instruction
    // reads them.
    auto* thread = static_cast<WizardImportThread*>(AfxBeginThread(
        RUNTIME_CLASS(WizardImportThread), THREAD_PRIORITY_NORMAL, 20000000, CREATE_SUSPENDED));
    ASSERT_NE(thread, nullptr);
    // MFC would otherwise delete the object as the thread ends, and the wait on its handle and the
    // delete below would use freed memory.
    thread->m_bAutoDelete = FALSE;
    thread->m_hMainWnd = m_main.m_hWnd;
    thread->m_pMainWindow = &m_window;
    thread->m_strDrive = L"E:";
    thread->m_pImportSession = &m_session;
    thread->ResumeThread();
    const bool shown = telvatest::PumpMessagesUntil(
        [&] {
            // The dialog object can exist before its window does, so the window is checked first
            // and then its Import button. The cancel is posted only after that, to reach a wizard
            // that is up.
            CWnd* wizard = thread->GetCurrentDialog();
            return wizard && ::IsWindow(wizard->GetSafeHwnd()) &&
                   UiDriver::Visible(::GetDlgItem(wizard->GetSafeHwnd(), IDC_WIZARD_IMPORT));
        },
        30);
    EXPECT_TRUE(shown) << "the wizard is up";
    ::PostThreadMessageW(thread->m_nThreadID, WM_IMPORT_CANCEL, 0, 0);
    EXPECT_TRUE(telvatest::PumpMessagesUntil([&] { return m_main.ended >= 0; }, 30));
    // The message of the end is sent while the thread still runs. Its handle has to be signalled
    // before the object may be deleted.
    EXPECT_EQ(::WaitForSingleObject(thread->m_hThread, 30000), WAIT_OBJECT_0);
    delete thread;
    EXPECT_EQ(m_main.ended, 2);
    EXPECT_TRUE(m_main.shown.empty());
}

TEST_F(CameraImportThreadTest, WithoutAPairOfTheDefaultFolderNoWorkerIsMade) {
    CTelvaShellDialogs dialogs(nullptr);
    // Without a session the caller gets null and has no thread to start or delete.
    EXPECT_EQ(dialogs.NewCameraImportThread(nullptr, L"E:\\", FALSE, m_main.m_hWnd), nullptr);
    auto* thread = static_cast<CCameraImportThread*>(
        dialogs.NewCameraImportThread(&m_session, L"E:\\", FALSE, m_main.m_hWnd));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->m_pImportSession, &m_session);
    EXPECT_EQ(thread->m_strDrive, CString(L"E:\\"));
    // The caller owns the thread object, which is why this test deletes it.
    EXPECT_FALSE(thread->m_bAutoDelete);
    // Left to run for a pair the main window no longer knows: it ends at its start.
    m_window.SetSessionValid(&m_session, false);
    // The thread is handed over suspended. That leaves time to take the session's validity away
    // before the worker looks at it.
    thread->ResumeThread();
    EXPECT_TRUE(telvatest::PumpMessagesUntil([&] { return m_main.ended >= 0; }, 30));
    EXPECT_EQ(::WaitForSingleObject(thread->m_hThread, 30000), WAIT_OBJECT_0);
    delete thread;
    EXPECT_EQ(m_main.ended, 2) << "a session the main window no longer knows ends the worker at its start";
}

TEST_F(CameraImportThreadTest, ADeviceImportViaThePCRunsTwoCopiesAndEndsAfterBoth) {
    // The device's two drives: its internal storage and its SD card.
    Put("card/internal/DCIM/IMG_0001.JPG", "internal picture");
    // The file holds the same id as the choices below, and its folder starts with a dot, which
    // keeps it out of the copy.
    Put("card/internal/.upload/.XB_ID", "MB0001");
    Put("card/sd/DCIM/IMG_0002.JPG", "sd picture");
    // SetUp mapped E: to the whole card; here it moves to the internal storage, and F: gets a
    // mapping and a drive record of its own.
    win32test::MapDrive(L'E', m_root + "/card/internal");
    win32test::MapDrive(L'F', m_root + "/card/sd");
    win32test::MachineRecordForTest().drives[L'F'] = win32::DriveRecord{DRIVE_REMOVABLE, L"FAT32", L"SD"};
    auto& choices = TestImportThread::s_choices;
    choices.bDeviceFound = TRUE;
    choices.strDeviceId = L"MB0001";
    choices.bDeviceRecord = TRUE;
    choices.strInternalPath = L"E:\\";
    choices.strSDPath = L"F:\\";
    choices.bDirectToNAS = FALSE;
    choices.bInternalStorage = TRUE;
    choices.bSDCard = TRUE;
    // The two source drives come from the wizard's choices, not from the drive passed in; TRUE
    // marks a request from the tray.
    ASSERT_TRUE(RunImport(L"", TRUE));
    EXPECT_EQ(m_main.shown.size(), 2u) << "two copy windows";
    EXPECT_EQ(m_runningCopies, 0) << "the worker ended after both had gone";
    // Both storages go below the device's id, one under Telva and one under SD, so files of the
    // same name on the two cannot meet.
    EXPECT_EQ(Get("pair/Mibble/MB0001/Telva/DCIM/IMG_0001.JPG"), "internal picture");
    EXPECT_EQ(Get("pair/Mibble/MB0001/SD/DCIM/IMG_0002.JPG"), "sd picture");
    EXPECT_FALSE(fs::exists(m_root + "/pair/Mibble/MB0001/Telva/.upload")) << "the device's own folder stays";
    // The two copies run side by side and may end in either order, so the titles are compared as a
    // set.
    std::set<std::wstring> titles;
    for (const Notice& n : m_main.notices)
        titles.insert(n.title);
    EXPECT_EQ(titles, (std::set<std::wstring>{L"Mibble internal storage import complete.",
                                              L"Mibble SD card import complete."}));

    // Nothing ticked: no copy.
    m_main.shown.clear();
    // `choices` refers to the static member that RunWizard copies from at each run, so the next
    // import sees the change.
    choices.bInternalStorage = FALSE;
    choices.bSDCard = FALSE;
    ASSERT_TRUE(RunImport(L"", TRUE));
    EXPECT_TRUE(m_main.shown.empty());
    // With no copy there is no copy result, and the worker ends with the wizard's answer.
    EXPECT_EQ(m_main.ended, IMPORT_WIZARD_IMPORT);
    // TearDown deals with E: only.
    win32test::MapDrive(L'F', "");
}

// A logout while the device's two copies run, after the later one has ended: the copy that
// still runs is the one cancelled (the ended window is gone, and is not touched).
TEST_F(CameraImportThreadTest, ACancelAfterOneOfTwoCopiesEndedCancelsTheOtherOne) {
    Put("card/internal/Photos/IMG_0001.JPG", "internal picture");
    Put("card/sd/DCIM/IMG_0002.JPG", "sd picture");
    win32test::MapDrive(L'E', m_root + "/card/internal");
    win32test::MapDrive(L'F', m_root + "/card/sd");
    win32test::MachineRecordForTest().drives[L'F'] = win32::DriveRecord{DRIVE_REMOVABLE, L"FAT32", L"SD"};
    auto& choices = TestImportThread::s_choices;
    choices.bDeviceFound = TRUE;
    choices.strDeviceId = L"MB0001";
    choices.bDeviceRecord = TRUE;
    choices.strInternalPath = L"E:\\";
    choices.strSDPath = L"F:\\";
    choices.bDirectToNAS = FALSE;
    choices.bInternalStorage = TRUE;
    choices.bSDCard = TRUE;
    // The internal storage's walk is held in its folder until the cancel has been made.
    fakenorb::Script engine;
    // Set on one thread and read on another: the hook runs within the engine's job, while the test
    // polls and releases from its own thread.
    std::atomic<bool> held{false}, release{false};
    engine.Before(fakenorb::Call::Open, L"E:\\Photos", [&] {
        held = true;
        // Bounded, so a test that fails before the release does not leave the job waiting for
        // ever.
        for (int i = 0; i < 30000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    bool cancelled = false;
    ASSERT_TRUE(RunImport(L"", TRUE, [&](TestImportThread& thread) {
        // A count of 1 alone could also mean that the second copy has not started yet. Two windows
        // shown and one copy counted together mean that one has ended.
        EXPECT_TRUE(telvatest::PumpMessagesUntil(
            [&] { return held && m_main.shown.size() == 2 && thread.GetRunningCopies() == 1; }, 30))
            << "the SD card's copy ended, the internal storage's is held";
        ::PostThreadMessageW(thread.m_nThreadID, WM_IMPORT_CANCEL, 0, 0);
        // The worker sets the flag on its own thread once the posted cancel reaches it. An
        // exchange of 0 for 0 changes nothing and serves as an atomic read. The hold is let go
        // only afterwards, or the walk could finish before the cancel arrives.
        cancelled = telvatest::PumpMessagesUntil(
            [&] { return ::InterlockedCompareExchange(&thread.m_nCancel, 0, 0) != 0; }, 30);
        release = true;
    }));
    release = true;
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(m_main.ended, COPY_RESULT_CANCELLED) << "the internal storage's copy window was cancelled";
    EXPECT_FALSE(fs::exists(m_root + "/pair/Mibble/MB0001/Telva/Photos/IMG_0001.JPG"));
    EXPECT_EQ(Get("pair/Mibble/MB0001/SD/DCIM/IMG_0002.JPG"), "sd picture");
    win32test::MapDrive(L'F', "");
}

// The device's internal storage uploaded straight to the NAS's "Mibble" share: its files
// there below the device's id; no share, no access or no NAS: the user is told, nothing copied.
TEST_F(CameraImportThreadTest, ADirectUploadGoesToTheMibbleShareOrSaysWhyNot) {
    const wchar_t* const kNas = L"http://nas.test:5000";
    fakenorb::Script engine;
    const std::string nas = m_root + "/nas";
    fs::create_directories(nas + "/Mibble");
    engine.AddNas(kNas, win32::PosixToWindowsPath(nas), L"sid-1");
    HANDLE tree = telvatest::OpenNasTree(kNas);
    ASSERT_NE(tree, nullptr);
    SyncPathInfo& record = *m_session.Connection().GetNasPathInfo();
    SetSyncPathText(record.szConnectPath, L"/");
    SetSyncPathText(record.szPath, L"/");
    // The session's record borrows the connection opened above, so it must stay open until the
    // last run is over.
    record.hConnection = tree;
    record.wPathSymbol = L'/';
    record.nConnectionType = 4;
    record.nPathType = 2;
    record.nScheme = 5;
    Put("card/DCIM/IMG_0001.JPG", "internal picture");
    auto& choices = TestImportThread::s_choices;
    choices.bDeviceFound = TRUE;
    choices.strDeviceId = L"MB0001";
    choices.bDeviceRecord = TRUE;
    choices.strInternalPath = L"E:\\";
    choices.bDirectToNAS = TRUE;
    ASSERT_TRUE(RunImport(L"E:"));
    // The same layout as in an import through the PC, with the share in place of the pair's Mibble
    // folder.
    EXPECT_EQ(Get("nas/Mibble/MB0001/Telva/DCIM/IMG_0001.JPG"), "internal picture");
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].title, L"Mibble internal storage upload complete.");
    EXPECT_EQ(m_main.notices[0].path, L"") << "no folder of this PC to open";
    EXPECT_TRUE(TestImportThread::s_messages.empty());

    // The cases run in this order on one NAS folder: the second puts back the share that the first
    // removed, so that its refusal comes from the failed call and not from a missing folder.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::pair<UINT, UINT> message;
    } refusals[] = {
        {"no share", [&] { fs::remove_all(nas + "/Mibble"); }, {169, 470}},
        {"denied",
         [&] {
             fs::create_directories(nas + "/Mibble");
             engine.FailCall(fakenorb::Call::Open, L"/Mibble", 5);
         },
         {169, 470}},
        {"no NAS", [&] { engine.FailCall(fakenorb::Call::ValidateConnection, L"", 1231); }, {473, 474}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.arrange();
        // Messages and shown windows pile up across runs. Cleared here, the counts below belong to
        // this case alone.
        TestImportThread::s_messages.clear();
        m_main.shown.clear();
        ASSERT_TRUE(RunImport(L"E:"));
        EXPECT_TRUE(m_main.shown.empty()) << "no copy";
        ASSERT_EQ(TestImportThread::s_messages.size(), 1u);
        EXPECT_EQ(TestImportThread::s_messages[0], r.message);
    }
    // Closed after the last import, as each of the runs above reads the handle from the session's
    // record.
    NorbCloseConnection(&tree, 1);
}

// The card taken out while its files are copied: the next file is not found and its tree is
// gone, so the job is stopped and the window ends with 3.
TEST_F(CameraImportThreadTest, ACardTakenOutMidCopyStopsTheJob) {
    CameraCard();
    fakenorb::Script engine;
    // The hook runs as the second picture is about to be opened, after the first has had its turn.
    // Renaming the folder behind E: takes the whole tree away at once, as pulling the card does.
    engine.Before(fakenorb::Call::Open, L"E:\\DCIM\\100PHOTO\\IMG_0002.JPG", [&] {
        // With an error code the rename reports a failure instead of throwing out of the hook.
        std::error_code ignored;
        fs::rename(m_root + "/card", m_root + "/card-out", ignored);
    });
    ASSERT_TRUE(RunImport(L"E:"));
    EXPECT_EQ(m_main.ended, COPY_RESULT_STOPPED);
    // Stays false if no callback for this file came. Either status is accepted, since the file and
    // the folders above it are gone together.
    bool aborted = false;
    for (const fakenorb::JobCallback& c : engine.JobCallbacks())
        if (c.code == NORB_COPY_FILE_COMPLETE && c.source == L"E:\\DCIM\\100PHOTO\\IMG_0002.JPG")
            aborted = (c.status == ERROR_FILE_NOT_FOUND || c.status == ERROR_PATH_NOT_FOUND) &&
                      c.answer == NORB_PROGRESS_ABORT;
    EXPECT_TRUE(aborted) << "the file the gone card could not give was answered with abort";
    EXPECT_FALSE(fs::exists(m_root + "/pair/Camera Uploads/" + LocalName(m_videoTime, ".MP4")))
        << "a file after the removal was copied";
}

TEST_F(CameraImportThreadTest, ACancelFromTheMainWindowCancelsTheCopyAndEndsTheWorker) {
    CameraCard();
    std::atomic<bool> cancelled{false};
    // The hook is set after the worker has started, which is early enough: the copy window is made
    // on this thread, and this thread serves no messages until the callback returns.
    ASSERT_TRUE(RunImport(L"E:", FALSE, [&](TestImportThread& thread) {
        // The main window cancels as the copy window starts its jobs: the cancel reaches
        // the copy window right behind the copy job's start.
        m_window.m_onNextMainWindowHandle = [&] {
            ::PostThreadMessageW(thread.m_nThreadID, WM_IMPORT_CANCEL, 0, 0);
            // Waited for without serving this thread: the copy window is in its own start.
            for (int i = 0; i < 30000 && !::InterlockedCompareExchange(&thread.m_nCancel, 0, 0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Read once more after the loop, which ends on the flag or on its bound.
            cancelled = ::InterlockedCompareExchange(&thread.m_nCancel, 0, 0) != 0;
        };
    }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(m_main.ended, COPY_RESULT_CANCELLED) << "the copy window was cancelled and told the worker 2";
    // A cancelled copy sends its notice too, and just one.
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_NE(m_main.notices[0].text, L"3 files copied, 0 identical files skipped.") << "not every file came";
}

// The copy window's own Cancel while a file is being copied: the copy job is cancelled, no
// file after it comes, both jobs are gone at the end and the worker is told 2.
TEST_F(CameraImportThreadTest, TheCopyWindowsCancelMidCopyEndsItCancelled) {
    CameraCard();
    fakenorb::Script engine;
    std::atomic<bool> held{false}, release{false};
    engine.Before(fakenorb::Call::Open, L"E:\\DCIM\\100PHOTO\\IMG_0002.JPG", [&] {
        held = true;
        for (int i = 0; i < 30000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    bool clicked = false;
    ASSERT_TRUE(RunImport(L"E:", FALSE, [&](TestImportThread&) {
        // Messages are served while waiting, because the copy window has to be made on this thread
        // before its copy can reach the held picture.
        clicked = telvatest::PumpMessagesUntil([&] { return held && m_main.shown.size() == 1; }, 30);
        // SendMessage to a window of the same thread returns after the window has dealt with
        // Cancel. The copy is therefore still held at that moment and is released only afterwards.
        if (clicked)
            ::SendMessageW(m_main.shown[0]->GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        // Done whether or not the click was made, otherwise the held job would sit out its full
        // bound.
        release = true;
    }));
    release = true;
    EXPECT_TRUE(clicked) << "the copy reached the second picture";
    EXPECT_EQ(m_main.ended, COPY_RESULT_CANCELLED);
    EXPECT_FALSE(fs::exists(m_root + "/pair/Camera Uploads/" + LocalName(m_videoTime, ".MP4")))
        << "the video after the cancelled picture was copied";
    // A job's thread lets go of it just after its last report, which may be after the
    // worker's end.
    EXPECT_TRUE(telvatest::PumpMessagesUntil(
        [&] {
            // The job threads change the map as they end, so it is read under its lock. The lock
            // is taken anew for each look and dropped in between, which lets those threads get in.
            CBackManager::MapLock lock(m_jobs);
            return m_jobs.m_FileJobMap.empty();
        },
        30))
        << "a job outlived the window";
}

// The main window's cancel comes while the copy window it is to make still waits in its
// queue: the window, once made, copies nothing and ends as cancelled, and the worker ends.
TEST_F(CameraImportThreadTest, ACancelBeforeTheCopyWindowIsMadeCopiesNothing) {
    CameraCard();
    bool cancelled = false;
    ASSERT_TRUE(RunImport(L"E:", FALSE, [&](TestImportThread& thread) {
        // Not served on this thread yet: the copy window is posted and waits.
        for (int i = 0; i < 30000 && thread.GetRunningCopies() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The copy counts as running as soon as its window has been asked for, before there is a
        // window. The empty list on the next line shows that the request still waits.
        ASSERT_EQ(thread.GetRunningCopies(), 1);
        ASSERT_TRUE(m_main.shown.empty());
        ::PostThreadMessageW(thread.m_nThreadID, WM_IMPORT_CANCEL, 0, 0);
        // Sleeps instead of serving messages, since serving them would make the window before the
        // cancel is known to the worker. Once this callback returns, the window is made with the
        // cancel already in place.
        for (int i = 0; i < 30000 && !::InterlockedCompareExchange(&thread.m_nCancel, 0, 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelled = ::InterlockedCompareExchange(&thread.m_nCancel, 0, 0) != 0;
    }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(m_main.ended, COPY_RESULT_CANCELLED);
    // This is the picture whose name depends on no time zone, and the first of the card's folder
    // by name, so a copy that ran would be expected to leave it.
    EXPECT_FALSE(fs::exists(m_root + "/pair/Camera Uploads/2019-05-01 10.20.30.JPG")) << "the copy ran";
}

} // namespace
