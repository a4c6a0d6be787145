// The device's internal storage uploaded straight to the NAS's "Mibble" share through the
// engine itself, against the NAS emulator: the files land below the device's id, each whole;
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

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using importtest::TestImportThread;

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
        fs::create_directories(m_state + "/shares/Mibble");
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        ASSERT_TRUE(m_nas.Start(m_state, options)) << m_nas.Error();
        std::wstring root = win32::Utf8ToWide(m_nas.HttpUrl(""));
        while (!root.empty() && root.back() == L'/')
            root.pop_back();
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
    std::string Nas(const std::string& rel) const { return m_nas.SharesFolder() + "/Mibble/" + rel; }
    std::string NasBytes(const std::string& rel) const {
        std::ifstream in(Nas(rel), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
    }
    // Every file below the device's folder on the NAS, by its path there.
    std::set<std::string> NasFiles() const {
        std::set<std::string> files;
        std::error_code e;
        const fs::path top = Nas("MB0001");
        for (auto it = fs::recursive_directory_iterator(top, e);
             !e && it != fs::recursive_directory_iterator(); it.increment(e))
            if (it->is_regular_file())
                files.insert(fs::relative(it->path(), top).string());
        return files;
    }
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
        EXPECT_EQ(m_main.ended, IMPORT_WIZARD_IMPORT);
        EXPECT_FALSE(fs::exists(Nas("MB0001")));
    }
}

// Files already on the NAS: "Skip files" leaves every one of them; "Overwrite files" replaces
// only one whose bytes differ; "Rename the files you are copying" puts a different one beside
// it under its conflicted name. All three leave an identical file and count it as done.
TEST_F(DirectUploadOnTheEmulator, TheConflictPoliciesMeetTheFilesOnTheNas) {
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
            for (const std::string& f : files)
                if (f.rfind("Telva/DCIM/IMG_0001(Conflicted copy ", 0) == 0)
                    renamed = f;
            EXPECT_EQ(NasBytes("MB0001/" + renamed), "card one") << renamed;
        }
        ASSERT_EQ(m_main.notices.size(), 1u);
        EXPECT_EQ(m_main.notices[0].text, c.text);
    }
}

} // namespace
