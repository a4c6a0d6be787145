// The thumbnails of an uploaded picture through the real engine and the NAS emulator: the
// pair makes them at the engine's report of the upload, and the engine sends the three files
// to the picture's ".@__thumb" folder on the NAS.
#include "SessionNasRig.h"

#include "FileBytes.h"
#include "GdiPlus.h"
#include "PictureBytes.h"

#include <filesystem>
#include <string>

namespace {

class SessionThumbnailNas : public telvatest::SessionNasRig {
protected:
    void Prepare() override {
        m_connection.m_bSpecialCharFileSetting = FALSE;
        m_connection.m_bCreatePhotoThumbnail = TRUE;
        Gdiplus::GdiplusStartupInput input;
        GdiplusStartup(&m_token, &input, nullptr);
    }
    void TearDown() override {
        SessionNasRig::TearDown();
        GdiplusShutdown(m_token);
    }
    // The upload job of one local file to the NAS folder, waited for (bounded).
    void Upload(const std::string& rel) {
        CTelvaSession& s = *m_session;
        SyncPathInfo src = s.m_MonitoredPathInfo, dest = s.m_DestPathInfo;
        CString local = W("local/" + rel);
        SetSyncPathText(src.szPath, local);
        SetSyncPathText(dest.szPath, CString(L"/Public/Sync/") + CString(rel.c_str()));
        ASSERT_EQ(s.StartSync(&src, nullptr, &dest, nullptr, nullptr, s.m_strSynchronizingMarkerPath,
                              s.m_strErrorMarkerPath, s.m_strErrorIgnoreMarkerPath, s.m_strArchivePath,
                              s.m_strResumePath, NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD, 0, TRUE),
                  1);
        for (int i = 0; i < 3000 && s.m_unRunningSyncJobs != 0; ++i)
            Sleep(5);
        ASSERT_EQ(s.m_unRunningSyncJobs, 0u);
        WaitJobs();
    }
    ULONG_PTR m_token = 0;
};

TEST_F(SessionThumbnailNas, TheThreeThumbnailsReachTheNasBesideThePicture) {
    std::filesystem::create_directories(m_dir + "/local/2020");
    std::filesystem::create_directories(m_dir + "/nas/shares/Public/Sync/2020");
    const auto jpeg = telvatest::MakeJpeg(1000, 500, 0x406080);
    telvatest::WriteFileBytes(m_dir + "/local/2020/a.jpg", std::string(jpeg.begin(), jpeg.end()));
    Upload("2020/a.jpg");
    const std::string nas = m_dir + "/nas/shares/Public/Sync/2020/";
    EXPECT_EQ(telvatest::ReadFileBytes(nas + "a.jpg"), std::string(jpeg.begin(), jpeg.end()));
    for (const char* name : {"s100a.jpg", "defaulta.jpg", "s800a.jpg"}) {
        const std::string thumbnail = telvatest::ReadFileBytes(nas + ".@__thumb/" + name);
        EXPECT_EQ(thumbnail.substr(0, 2), "\xFF\xD8") << name;
    }
    EXPECT_LT(telvatest::ReadFileBytes(nas + ".@__thumb/s100a.jpg").size(),
              telvatest::ReadFileBytes(nas + ".@__thumb/s800a.jpg").size());
}

} // namespace
