// A camera card imported into the default pair's folder through the engine's own jobs, and
// the device's internal storage uploaded straight to the NAS's "Mibble" share through the
// engine, against the NAS emulator: the files land below the device's id, each whole;
// no share, a share the user may not use, or a NAS that does not answer is told and
// nothing is copied; the conflict policies meet files already on the NAS; and an upload
// cut by a cancel or by the NAS leaves no file there that was not sent whole, nor counts one
// as copied.
#include "../CameraImportSupport.h"

#include "BackManager.h"
#include "ControlTestSupport.h"
#include "EmulatorSignIn.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "NasEmulator.h"

#include "MachineRecord.h"
#include "PathMap.h"
#include "PictureBytes.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using importtest::TestImportThread;

// Turns picture bytes into a string, so that they can be compared with what FileBytes reads back.
std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty file and
// makes a failed comparison readable.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the caller goes on.
void PutFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The card's files: E: is a removable drive over a folder of the test's own; the pair is a
// local folder.
class CameraCardThroughTheEngine : public telvatest::ControlTest {
protected:
    // Builds both ends of the import: E: as a removable drive over the card folder, and the
    // session's monitored path over the pair folder, below which "Camera Uploads" is expected. The
    // main window has to exist before its handle can be given to m_window.
    void SetUp() override {
        ControlTest::SetUp();
        m_root = ScratchFolder("import");
        fs::create_directories(m_root + "/card");
        fs::create_directories(m_root + "/pair");
        win32test::MachineRecordForTest().drives[L'E'] =
            win32::DriveRecord{DRIVE_REMOVABLE, L"FAT32", L"CARD"};
        win32test::MapDrive(L'E', m_root + "/card");
        SyncPathInfo& local = *m_session.GetMonitoredPathInfo();
        const std::wstring pair = win32::PosixToWindowsPath(m_root + "/pair");
        SetSyncPathText(local.szPath, pair.c_str());
        SetSyncPathText(local.szConnectPath, pair.c_str());
        local.nPathType = 2;
        local.wPathSymbol = L'\\';
        m_app.m_pBackManager = &m_jobs;
        m_window.SetSessionValid(&m_session, true);
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
        m_window.m_hMainWindow = m_main.m_hWnd;
        // The import thread's scripted choices and messages are static, so whatever an earlier
        // test set has to be dropped here.
        TestImportThread::Reset();
    }
    // m_app holds a plain pointer to m_jobs, and m_jobs is destroyed first as the later member.
    // The pointer is therefore cleared while both are still alive.
    void TearDown() override {
        if (m_main.m_hWnd)
            m_main.DestroyWindow();
        win32test::MapDrive(L'E', "");
        m_app.m_pBackManager = nullptr;
        ControlTest::TearDown();
    }

    std::string Get(const std::string& rel) const { return FileBytes(m_root + "/" + rel); }
    void Put(const std::string& rel, const std::string& bytes) { PutFile(m_root + "/" + rel, bytes); }
    // Sets the creation and last write times and leaves the access time alone. The file must have
    // been Put already, as OPEN_EXISTING makes none, and a later Put would change the write time
    // again.
    void Created(const std::string& rel, const SYSTEMTIME& utc) {
        FILETIME when{};
        ASSERT_TRUE(::SystemTimeToFileTime(&utc, &when));
        const std::wstring path = win32::PosixToWindowsPath(m_root + "/" + rel);
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::SetFileTime(h, &when, nullptr, &when));
        ::CloseHandle(h);
    }
    // Works out the expected name in the time zone of the machine that runs the test, so the test
    // holds in any zone. In a zone equal to UTC, 2020-02-03 04:05:06 gives "2020-02-03
    // 04.05.06.JPG".
    static std::string LocalName(const SYSTEMTIME& utc, const char* extension) {
        SYSTEMTIME local{};
        EXPECT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
        char name[64];
        std::snprintf(name, sizeof(name), "%04d-%02d-%02d %02d.%02d.%02d%s", local.wYear, local.wMonth,
                      local.wDay, local.wHour, local.wMinute, local.wSecond, extension);
        return name;
    }
    // The error code keeps a folder that does not exist from throwing: before anything is imported
    // the set is simply empty.
    std::set<std::string> Uploads() const {
        std::set<std::string> names;
        std::error_code e;
        for (auto it = fs::directory_iterator(m_root + "/pair/Camera Uploads", e);
             !e && it != fs::directory_iterator(); it.increment(e))
            names.insert(it->path().filename().string());
        return names;
    }
    // The notices and copy windows of an earlier run are dropped first, so a test that imports
    // twice can expect exactly one notice each time.
    bool RunImport() {
        m_main.notices.clear();
        m_main.shown.clear();
        return importtest::RunImportWorker(m_main, &m_window, &m_session, L"E:", FALSE, nullptr, nullptr);
    }

    std::string m_root;
    telvatest::FakeApplication m_app;
    CBackManager m_jobs;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeSession m_session;
    importtest::MainStandIn m_main;
};

TEST_F(CameraCardThroughTheEngine, ItsPicturesAndVideosAreNamedByDateAndTheSameCardAgainCopiesNothing) {
    // The third value is the day of the week, which SystemTimeToFileTime ignores. The times are
    // therefore 2020-02-03 04:05:06 and 2021-07-08 22:30:45, both in UTC.
    const SYSTEMTIME photo{2020, 2, 0, 3, 4, 5, 6, 0}, video{2021, 7, 0, 8, 22, 30, 45, 0};
    const std::string exif =
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x204060), "2019:05:01 10:20:30", ""));
    // Same date as the picture above but another colour, so the two want one name while their
    // bytes differ. Neither may be skipped as identical to the other.
    const std::string sameSecond =
        Bytes(telvatest::WithExifDates(telvatest::MakeJpeg(8, 8, 0x406020), "2019:05:01 10:20:30", ""));
    const std::string plain = Bytes(telvatest::MakeJpeg(8, 8, 0x604020));
    Put("card/DCIM/100PHOTO/IMG_0001.JPG", exif);
    Put("card/DCIM/100PHOTO/IMG_0002.JPG", plain);
    Put("card/DCIM/100PHOTO/VID_0003.MP4", std::string(5000, 'v'));
    Put("card/DCIM/100PHOTO/IMG_0004.JPG", sameSecond);
    Put("card/DCIM/100PHOTO/notes.txt", "not a picture");
    Put("card/DCIM/100PHOTO/.ostra_last_access", "marker");
    Put("card/DCIM/.hidden/IMG_0009.JPG", plain);
    Put("card/IMG_ROOT.JPG", plain);
    // Only the files without an EXIF date need a known creation time. The other two are named from
    // the block's 2019:05:01 10:20:30 as it stands, with no change of time zone.
    Created("card/DCIM/100PHOTO/IMG_0002.JPG", photo);
    Created("card/DCIM/100PHOTO/VID_0003.MP4", video);

    ASSERT_TRUE(RunImport());
    EXPECT_EQ(m_main.ended, COPY_RESULT_FINISHED);
    const std::string uploads = "pair/Camera Uploads/";
    // The two pictures of one second are both kept: which one takes the plain name depends
    // on the order the card lists them in.
    const std::set<std::string> pictures{Get(uploads + "2019-05-01 10.20.30.JPG"),
                                         Get(uploads + "2019-05-01 10.20.30 (1).JPG")};
    EXPECT_EQ(pictures, (std::set<std::string>{exif, sameSecond}));
    EXPECT_EQ(Get(uploads + LocalName(photo, ".JPG")), plain) << "without the block, by its creation time";
    EXPECT_EQ(Get(uploads + LocalName(video, ".MP4")), std::string(5000, 'v'));
    // The two dated pictures, the plain one and the video make four. Any of the other four files
    // getting through would raise the count.
    EXPECT_EQ(Uploads().size(), 4u) << "the text, the marker, the dot folder's and the top's pictures stay out";
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].title, L"Photo or video import complete.");
    EXPECT_EQ(m_main.notices[0].text, L"4 files copied, 0 identical files skipped.");
    EXPECT_EQ(m_main.notices[0].path, win32::PosixToWindowsPath(m_root + "/pair/Camera Uploads"));
    EXPECT_EQ(m_main.notices[0].open, 1u);

    // The second run finds each of the four files already there with the same bytes. All count as
    // identical, the title changes, and the notice no longer offers a folder to open.
    ASSERT_TRUE(RunImport());
    EXPECT_EQ(m_main.ended, COPY_RESULT_FINISHED);
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].title, L"No new photos or videos found");
    EXPECT_EQ(m_main.notices[0].text, L"0 files copied, 4 identical files skipped.");
    EXPECT_EQ(m_main.notices[0].open, 0u);
    EXPECT_EQ(Uploads().size(), 4u) << "nothing is copied twice";
}

// The card taken out while a file of it is being copied: the next file is not found and the
// card's tree is gone, so the job is stopped there and the window ends with 3.
TEST_F(CameraCardThroughTheEngine, ACardTakenOutMidCopyStopsTheImport) {
    // 32 MiB gives the test time to take the card away during a copy. i * 13 alone repeats every
    // 256 bytes, so i / 4096 is added: offset 0 holds 0 and offset 4096 holds 1, which makes a
    // block written to the wrong place show up.
    std::string big(32u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13 + i / 4096);
    for (const char* name : {"VID_0001.MP4", "VID_0002.MP4", "VID_0003.MP4"})
        Put(std::string("card/DCIM/100PHOTO/") + name, big);
    bool out = false;
    ASSERT_TRUE(importtest::RunImportWorker(
        m_main, &m_window, &m_session, L"E:", FALSE,
        [&](TestImportThread&) {
            // As soon as the first file comes up in the copy window.
            out = telvatest::PumpMessagesUntil(
                [&] {
                    // A copy window may be listed before its file name is filled in, so a missing
                    // control or an empty text only means that the wait goes on.
                    for (CCopyModelessDlg* window : m_main.shown)
                        if (CWnd* name = window->GetDlgItem(IDC_COPY_FILE))
                            if (!static_cast<CToolTipStatic*>(name)->m_strText.IsEmpty())
                                return true;
                    return false;
                },
                60, 0);
            std::error_code ignored;
            // E: still maps to the old path, so after the rename nothing below the drive can be
            // found by name any more.
            fs::rename(m_root + "/card", m_root + "/card-out", ignored);
        },
        nullptr));
    EXPECT_TRUE(out);
    EXPECT_EQ(m_main.ended, COPY_RESULT_STOPPED);
    const std::set<std::string> names = Uploads();
    // How far the copy got depends on timing, so the test accepts none, one or two files, but each
    // one under its final name has to be whole.
    EXPECT_LT(names.size(), 3u) << "the files after the removal were copied";
    for (const std::string& name : names)
        EXPECT_EQ(Get("pair/Camera Uploads/" + name), big) << name;
}

// Here E: stands for the device's internal storage and the target is a share of the emulator. The
// fixture signs the engine in by itself and fills the connection's record by hand, without the
// program's connection class.
class DirectUploadOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_root = ScratchFolder("import");
        fs::create_directories(m_root + "/card");
        win32test::MachineRecordForTest().drives[L'E'] =
            win32::DriveRecord{DRIVE_REMOVABLE, L"FAT32", L"CARD"};
        win32test::MapDrive(L'E', m_root + "/card");
        m_state = ScratchFolder("nas");
        // The share is a folder in the emulator's state directory and is put there before the
        // emulator starts.
        fs::create_directories(m_state + "/shares/Mibble");
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        ASSERT_TRUE(m_nas.Start(m_state, options)) << m_nas.Error();
        std::wstring root = win32::Utf8ToWide(m_nas.HttpUrl(""));
        // The root goes into the record without a closing slash, since the separator is kept apart
        // from it in wPathSymbol.
        while (!root.empty() && root.back() == L'/')
            root.pop_back();
        // m_tree is the engine's handle for the signed-in NAS. The record only borrows it, and
        // TearDown closes it.
        ASSERT_EQ(telvatest::SignInEngine(root, &m_tree), 0);
        // The connection's record as the program's connection makes it: rooted at the
        // NAS's address.
        SyncPathInfo& record = *m_session.Connection().GetNasPathInfo();
        SetSyncPathText(record.szConnectPath, root.c_str());
        SetSyncPathText(record.szPath, root.c_str());
        record.hConnection = m_tree;
        record.wPathSymbol = L'/';
        record.nConnectionType = 4;
        record.nPathType = 2;
        record.nScheme = 5;
        // The session gets a local pair as well, although these uploads go to the share and the
        // notice is expected to name no local folder.
        SyncPathInfo& local = *m_session.GetMonitoredPathInfo();
        const std::wstring pair = win32::PosixToWindowsPath(ScratchFolder("pair"));
        SetSyncPathText(local.szPath, pair.c_str());
        SetSyncPathText(local.szConnectPath, pair.c_str());
        local.nPathType = 2;
        local.wPathSymbol = L'\\';
        m_app.m_pBackManager = &m_jobs;
        m_window.SetSessionValid(&m_session, true);
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
        m_window.m_hMainWindow = m_main.m_hWnd;
        TestImportThread::Reset();
        // Static choices, set after the Reset above. The device id becomes the folder below the
        // share, so the card's DCIM/IMG_0001.JPG is expected at MB0001/Telva/DCIM/IMG_0001.JPG.
        auto& choices = TestImportThread::s_choices;
        choices.bDeviceFound = TRUE;
        choices.strDeviceId = L"MB0001";
        choices.bDeviceRecord = TRUE;
        choices.strInternalPath = L"E:\\";
        choices.bDirectToNAS = TRUE;
        choices.bInternalStorage = TRUE;
    }
    void TearDown() override {
        if (m_main.m_hWnd)
            m_main.DestroyWindow();
        // The handle is null if SetUp ended before the sign-in. It is closed before the emulator
        // is stopped here. The refusal test has stopped the emulator already, so Stop then runs a
        // second time.
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        m_nas.Stop();
        win32test::MapDrive(L'E', "");
        m_app.m_pBackManager = nullptr;
        ControlTest::TearDown();
    }

    void PutCard(const std::string& rel, const std::string& bytes) { Put(m_root + "/card/" + rel, bytes); }
    void PutNas(const std::string& rel, const std::string& bytes) { Put(Nas(rel), bytes); }
    static void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Points into the emulator's folder on disk, so the checks do not depend on the engine under
    // test and still work once the NAS is stopped.
    std::string Nas(const std::string& rel) const { return m_nas.SharesFolder() + "/Mibble/" + rel; }
    std::string NasBytes(const std::string& rel) const {
        std::ifstream in(Nas(rel), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
    }
    // Every file below the device's folder on the NAS, by its path there.
    std::set<std::string> NasFiles() const {
        // Only regular files are listed, with paths relative to the device's folder, such as
        // "Telva/DCIM/IMG_0001.JPG". If that folder does not exist, the set is empty.
        std::set<std::string> files;
        std::error_code e;
        const fs::path top = Nas("MB0001");
        for (auto it = fs::recursive_directory_iterator(top, e);
             !e && it != fs::recursive_directory_iterator(); it.increment(e))
            if (it->is_regular_file())
                files.insert(fs::relative(it->path(), top).string());
        return files;
    }
    // The messages are static and are cleared with the notices for every run, but the choices
    // stay. A test that loops over cases has to set the choice it varies before each run.
    bool RunImport(const std::function<void(TestImportThread&)>& whileRunning = nullptr) {
        m_main.notices.clear();
        m_main.shown.clear();
        TestImportThread::s_messages.clear();
        return importtest::RunImportWorker(m_main, &m_window, &m_session, L"E:", FALSE, whileRunning,
                                           nullptr);
    }

    std::string m_root, m_state;
    telvatest::NasEmulator m_nas;
    HANDLE m_tree = nullptr;
    telvatest::FakeApplication m_app;
    CBackManager m_jobs;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeSession m_session;
    importtest::MainStandIn m_main;
};

TEST_F(DirectUploadOnTheEmulator, TheFilesGoBelowTheDevicesIdOnTheMibbleShare) {
    PutCard("DCIM/IMG_0001.JPG", "internal picture");
    PutCard("Music/song.mp3", std::string(300000, 's'));
    // This file lies in the device's own folder and has to stay behind, so two of the three files
    // on the card are expected on the NAS.
    PutCard(".upload/.XB_ID", "MB0001");
    ASSERT_TRUE(RunImport());
    EXPECT_EQ(m_main.ended, COPY_RESULT_FINISHED);
    EXPECT_EQ(NasBytes("MB0001/Telva/DCIM/IMG_0001.JPG"), "internal picture");
    EXPECT_EQ(NasBytes("MB0001/Telva/Music/song.mp3"), std::string(300000, 's'));
    EXPECT_EQ(NasFiles(), (std::set<std::string>{"Telva/DCIM/IMG_0001.JPG", "Telva/Music/song.mp3"}))
        << "the device's own folder stays on it";
    ASSERT_EQ(m_main.notices.size(), 1u);
    EXPECT_EQ(m_main.notices[0].title, L"Mibble internal storage upload complete.");
    EXPECT_EQ(m_main.notices[0].text, L"2 files copied, 0 identical files skipped.");
    EXPECT_EQ(m_main.notices[0].path, L"") << "no folder of this PC to open";
    EXPECT_EQ(m_main.notices[0].open, 0u);
    EXPECT_TRUE(TestImportThread::s_messages.empty());
}

TEST_F(DirectUploadOnTheEmulator, NoShareADeniedShareOrNoNasIsToldAndNothingIsCopied) {
    PutCard("DCIM/IMG_0001.JPG", "internal picture");
    // The order of the cases counts, as each starts from what the last one left: the first removes
    // the share, the second makes it again but denies it, and the third stops the NAS, after which
    // no case could reach it.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::pair<UINT, UINT> message;
    } refusals[] = {
        {"no share", [&] { fs::remove_all(m_nas.SharesFolder() + "/Mibble"); }, {169, 470}},
        {"denied",
         [&] {
             fs::create_directories(m_nas.SharesFolder() + "/Mibble");
             ASSERT_TRUE(m_nas.SetConfig(R"({"denied": ["/Mibble"]})"));
         },
         {169, 470}},
        // Last: the NAS goes.
        {"no NAS", [&] { m_nas.Stop(); }, {473, 474}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.arrange();
        ASSERT_TRUE(RunImport());
        EXPECT_TRUE(m_main.shown.empty()) << "no copy";
        ASSERT_EQ(TestImportThread::s_messages.size(), 1u);
        EXPECT_EQ(TestImportThread::s_messages[0], r.message);
        // The run ends with the wizard's own code and not with one of the COPY_RESULT values,
        // since no copy was started.
        EXPECT_EQ(m_main.ended, IMPORT_WIZARD_IMPORT);
        EXPECT_FALSE(fs::exists(Nas("MB0001")));
    }
}

// Files already on the NAS: "Skip files" leaves every one of them; "Overwrite files" replaces
// only one whose bytes differ; "Rename the files you are copying" puts a different one beside
// it under its conflicted name. All three leave an identical file and count it as done.
TEST_F(DirectUploadOnTheEmulator, TheConflictPoliciesMeetTheFilesOnTheNas) {
    // One file for each situation: the first meets different bytes on the NAS, the second
    // identical ones, and the third is new there.
    PutCard("DCIM/IMG_0001.JPG", "card one");
    PutCard("DCIM/IMG_0002.JPG", "card two");
    PutCard("DCIM/IMG_0003.JPG", "card three");
    const struct {
        int policy;
        const char* first; // IMG_0001 on the NAS afterwards
        const wchar_t* text;
        size_t files;
    } cases[] = {
        {2, "the NAS's own", L"1 files copied, 2 identical files skipped.", 3},
        {1, "card one", L"2 files copied, 1 identical files skipped.", 3},
        {0, "the NAS's own", L"2 files copied, 1 identical files skipped.", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        // Each case starts from the same two files, so what the policy before it wrote has to go
        // first.
        fs::remove_all(Nas("MB0001"));
        PutNas("MB0001/Telva/DCIM/IMG_0001.JPG", "the NAS's own");
        PutNas("MB0001/Telva/DCIM/IMG_0002.JPG", "card two");
        TestImportThread::s_choices.nConflictPolicy = c.policy;
        ASSERT_TRUE(RunImport());
        EXPECT_EQ(m_main.ended, COPY_RESULT_FINISHED);
        EXPECT_EQ(NasBytes("MB0001/Telva/DCIM/IMG_0001.JPG"), c.first);
        EXPECT_EQ(NasBytes("MB0001/Telva/DCIM/IMG_0002.JPG"), "card two");
        EXPECT_EQ(NasBytes("MB0001/Telva/DCIM/IMG_0003.JPG"), "card three");
        const std::set<std::string> files = NasFiles();
        EXPECT_EQ(files.size(), c.files) << "no name beside an identical file";
        if (c.policy == 0) {
            std::string renamed;
            // The rest of the conflicted name varies and is not checked: rfind with position 0
            // tests only how the path begins. If no file matches, the name stays empty and the
            // comparison below fails.
            for (const std::string& f : files)
                if (f.rfind("Telva/DCIM/IMG_0001(Conflicted copy ", 0) == 0)
                    renamed = f;
            EXPECT_EQ(NasBytes("MB0001/" + renamed), "card one") << renamed;
        }
        ASSERT_EQ(m_main.notices.size(), 1u);
        EXPECT_EQ(m_main.notices[0].text, c.text);
    }
}

// An upload cut short, by the user's cancel or by the NAS dropping its connections: the file
// is either whole on the NAS or not there under its name, and the notice counts as copied no
// file that is not whole there.
TEST_F(DirectUploadOnTheEmulator, ACutUploadLeavesNoPartUnderItsNameAndIsNotCountedAsCopied) {
    // 48 MiB, so that there is time to cut the upload. i * 7 repeats every 256 bytes, and i /
    // 65536 shifts the pattern by one for each 64 KiB, so neighbouring blocks differ.
    std::string big(48u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 65536);
    PutCard("DCIM/A.JPG", "a small picture");
    PutCard("DCIM/BIG.MP4", big);
    // The big file has come up in the copy window: its upload starts as its report returns.
    const auto uploading = [&] {
        for (CCopyModelessDlg* window : m_main.shown) {
            CWnd* name = window->GetDlgItem(IDC_COPY_FILE);
            if (name && static_cast<CToolTipStatic*>(name)->m_strText == L"BIG.MP4")
                return true;
        }
        return false;
    };
    const struct {
        const char* what;
        bool cancel;
    } cuts[] = {{"cancelled", true}, {"dropped by the NAS", false}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        // Files, journal and faults of the case before are dropped, so that a file found
        // afterwards was sent in this run.
        fs::remove_all(Nas("MB0001"));
        ASSERT_TRUE(m_nas.ClearJournal());
        ASSERT_TRUE(m_nas.ClearFaults());
        if (!c.cancel)
            for (const char* func : {"upload_and_move", "upload", "chunked_upload"}) {
                // The test does not rely on which of the three functions the engine picks for a
                // file, so each of them gets its own fault.
                telvatest::NasFault drop;
                drop.func = func;
                drop.skip = 1; // the small picture's goes through
                drop.count = 0;
                drop.drop = true;
                ASSERT_GE(m_nas.AddFault(drop), 0);
            }
        bool cancelled = false;
        ASSERT_TRUE(RunImport([&](TestImportThread& thread) {
            if (!c.cancel)
                return;
            // The cancel is posted even when the wait runs out. The import is still asked to stop,
            // and the failure then shows in the check of cancelled.
            cancelled = telvatest::PumpMessagesUntil(uploading, 60, 0);
            ::PostThreadMessageW(thread.m_nThreadID, WM_IMPORT_CANCEL, 0, 0);
        }));
        // Only the user's cancel has a fixed end code. For the dropped connection the test looks
        // at the files and the notice alone.
        if (c.cancel) {
            EXPECT_TRUE(cancelled) << "the cancel came during the upload";
            EXPECT_EQ(m_main.ended, COPY_RESULT_CANCELLED);
        }
        const std::string there = NasBytes("MB0001/Telva/DCIM/BIG.MP4");
        // Both outcomes are allowed because the cut may come too late to stop the last bytes.
        // Anything in between is a partial file under the final name.
        EXPECT_TRUE(there == "<missing>" || there == big)
            << "a part of " << there.size() << " bytes under its name";
        // Counts the files that are whole on the NAS, from 0 to 2. With A.JPG whole and BIG.MP4
        // missing it is 1, so a notice of 2 copied files fails below.
        int whole = NasBytes("MB0001/Telva/DCIM/A.JPG") == "a small picture" ? 1 : 0;
        whole += there == big ? 1 : 0;
        // A leftover under any other name below the device's folder, such as a temporary part,
        // fails here.
        for (const std::string& f : NasFiles())
            EXPECT_TRUE(f == "Telva/DCIM/A.JPG" || f == "Telva/DCIM/BIG.MP4") << f;
        ASSERT_EQ(m_main.notices.size(), 1u);
        int copied = -1, identical = -1;
        // Both numbers must be read, or the test ends here instead of comparing the -1 they start
        // with.
        ASSERT_EQ(std::swscanf(m_main.notices[0].text.c_str(), L"%d files copied, %d identical", &copied,
                               &identical),
                  2)
            << m_main.notices[0].text;
        // At most, not equal: a file may have arrived whole although the cut came before it was
        // counted.
        EXPECT_LE(copied, whole);
        EXPECT_EQ(identical, 0) << "the NAS held none of the files before: the cut one is no identical file";
    }
}

} // namespace
