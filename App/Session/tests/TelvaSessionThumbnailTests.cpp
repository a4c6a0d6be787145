// The thumbnails of an uploaded picture (code 129): three sizes in the picture's own format in
// the temporary folder, each with its NAS path beside the picture, for pictures the test
// writes into the pair's local folder; and the release of their texts at the file's end.
#include "ActionTestSupport.h"

#include "BackJob.h"
#include "FileBytes.h"
#include "NasFolderRecord.h"
#include "PictureBytes.h"

#include "GdiPlus.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace {

using sessiontest::ActionTest;

// An EXIF block (little-endian TIFF, one IFD with the orientation) put after a JPEG's SOI.
std::vector<uint8_t> WithOrientation(std::vector<uint8_t> jpeg, uint16_t orientation) {
    const std::vector<uint8_t> tiff = {'I',
                                       'I',
                                       0x2A,
                                       0,
                                       8,
                                       0,
                                       0,
                                       0, // header, IFD at 8
                                       1,
                                       0, // one entry
                                       0x12,
                                       0x01,
                                       3,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0, // 0x0112, SHORT, 1 value
                                       static_cast<uint8_t>(orientation),
                                       static_cast<uint8_t>(orientation >> 8),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0}; // value, next IFD none
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const size_t length = app1.size() - 2;
    app1[2] = static_cast<uint8_t>(length >> 8);
    app1[3] = static_cast<uint8_t>(length);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

void StopAfterFirstSave(const WCHAR*, void* context) {
    *static_cast<LONG*>(context) = 1;
}

class Thumbnails : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        gdiptest::SetSaveObserver(nullptr, nullptr);
        CTelvaSession::FreeThumbnailTexts(&m_record);
        if (m_tree) {
            NorbCloseConnection(&m_tree, 0);
            if (m_session)
                m_session->m_DestPathInfo.hConnection = nullptr;
        }
        m_job.reset();
        GdiplusShutdown(m_token);
        ActionTest::TearDown();
    }

    // The pair uploads to /Photos on a NAS of the scripted engine, with thumbnails on.
    CTelvaSession& Live() {
        CTelvaSession& s = OpenLive();
        m_connection.m_bCreatePhotoThumbnail = TRUE;
        const std::wstring address = L"http://127.0.0.1:5000";
        m_engine.AddNas(address, win32::PosixToWindowsPath(ScratchFolder("web")), L"sid-1");
        m_tree = telvatest::OpenNasTree(address.c_str());
        EXPECT_NE(m_tree, nullptr);
        telvatest::UseNasFolder(s, L"/Photos", m_tree);
        m_job = std::make_unique<CBackJob>();
        EXPECT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo,
                               nullptr, nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
                  0u);
        m_job->SetFlags(NORB_SYNC_UPLOAD | 0x2);
        std::filesystem::create_directories(P("local/2020"));
        return s;
    }
    void Picture(const std::string& rel, const std::vector<uint8_t>& bytes) {
        telvatest::WriteFileBytes(P("local/" + rel), std::string(bytes.begin(), bytes.end()));
    }
    // The engine's code 129 for a local path (or any path given whole).
    int Uploaded(const CString& src, LONG* cancel = nullptr, UINT code = NORB_FILE_UPLOADED) {
        m_record.bWanted = 1;
        NorbProgressInfo progress{};
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        int32_t skip = 0, related = 0, space = 0, space2 = 0;
        DWORD delay = 0;
        LONG none = 0;
        NorbMultiPartList multi{};
        return CTelvaSession::BackupProgressCallback(
            0, m_job.get(), code, 0, 0, 0, 0, src, view, L"/Photos/x", nullptr, nullptr, nullptr, &progress,
            &skip, 0, nullptr, nullptr, 1, cancel ? cancel : &none, 0, 0, 0, 0, &related, &delay, &m_record,
            &multi, nullptr, &space, &space2, 0, nullptr);
    }
    static std::pair<UINT, UINT> SizeOf(LPCWSTR file) {
        GpBitmap* bitmap = nullptr;
        if (!file || GdipCreateBitmapFromFile(file, &bitmap) != Gdiplus::Ok)
            return {0, 0};
        UINT w = 0, h = 0;
        GpImage* image = reinterpret_cast<GpImage*>(bitmap);
        GdipGetImageWidth(image, &w);
        GdipGetImageHeight(image, &h);
        GdipDisposeImage(image);
        return {w, h};
    }
    static std::string Posix(LPCWSTR file) {
        std::string posix;
        return file && win32::MapWindowsPath(file, posix) == 0 ? posix : std::string();
    }
    static std::string Bytes(LPCWSTR file) {
        const std::string posix = Posix(file);
        return posix.empty() ? std::string() : telvatest::ReadFileBytes(posix);
    }
    size_t Filled() const {
        size_t n = 0;
        for (int i = 0; i < 3; ++i)
            n += m_record.lpTempFiles[i] != nullptr;
        return n;
    }

    ULONG_PTR m_token = 0;
    HANDLE m_tree = nullptr;
    NorbThumbnailInfo m_record{};
    std::unique_ptr<CBackJob> m_job;
};

TEST_F(Thumbnails, ASmallPictureGivesThreeCopiesAtItsOwnSize) {
    Live();
    Picture("2020/a.jpg", telvatest::MakeJpeg(80, 60, 0x336699));
    EXPECT_EQ(Uploaded(L("2020/a.jpg")), NORB_PROGRESS_CONTINUE);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(m_record.lpTempFiles[i], nullptr) << i;
        EXPECT_EQ(SizeOf(m_record.lpTempFiles[i]), std::make_pair(80u, 60u)) << i;
    }
    EXPECT_STREQ(m_record.lpNasPaths[0], L"/Photos/2020/.@__thumb/s100a.jpg");
    EXPECT_STREQ(m_record.lpNasPaths[1], L"/Photos/2020/.@__thumb/defaulta.jpg");
    EXPECT_STREQ(m_record.lpNasPaths[2], L"/Photos/2020/.@__thumb/s800a.jpg");
    EXPECT_EQ(Bytes(m_record.lpTempFiles[0]).substr(0, 2), "\xFF\xD8") << "a JPEG for a .jpg";
}

TEST_F(Thumbnails, ALargePictureIsScaledToEachBoxKeepingItsAspect) {
    Live();
    Picture("2020/wide.jpg", telvatest::MakeJpeg(1000, 500, 0x808080));
    Uploaded(L("2020/wide.jpg"));
    ASSERT_EQ(Filled(), 3u);
    EXPECT_EQ(SizeOf(m_record.lpTempFiles[0]), std::make_pair(200u, 100u));
    EXPECT_EQ(SizeOf(m_record.lpTempFiles[1]), std::make_pair(800u, 400u));
    EXPECT_EQ(SizeOf(m_record.lpTempFiles[2]), std::make_pair(1000u, 500u))
        << "not larger than the 800 box on both sides: a copy";
}

TEST_F(Thumbnails, TheExifOrientationTurnsThem) {
    Live();
    Picture("2020/turned.jpg", WithOrientation(telvatest::MakeJpeg(1000, 500, 0x808080), 6));
    Uploaded(L("2020/turned.jpg"));
    ASSERT_EQ(Filled(), 3u);
    EXPECT_EQ(SizeOf(m_record.lpTempFiles[0]), std::make_pair(100u, 200u));
    EXPECT_EQ(SizeOf(m_record.lpTempFiles[1]), std::make_pair(400u, 800u));
}

TEST_F(Thumbnails, TheFormatFollowsTheExtension) {
    Live();
    const auto jpeg = telvatest::MakeJpeg(40, 30, 0x112233);
    Picture("2020/IMG.JPEG", jpeg);
    Uploaded(L("2020/IMG.JPEG"));
    ASSERT_EQ(Filled(), 3u);
    EXPECT_EQ(Bytes(m_record.lpTempFiles[0]).substr(0, 2), "\xFF\xD8");
    EXPECT_STREQ(m_record.lpNasPaths[2], L"/Photos/2020/.@__thumb/s800IMG.JPEG");
    CTelvaSession::FreeThumbnailTexts(&m_record);

    Picture("2020/a.TIF", jpeg); // JPEG bytes under a TIFF name: a TIFF thumbnail
    Uploaded(L("2020/a.TIF"));
    ASSERT_EQ(Filled(), 3u);
    EXPECT_EQ(Bytes(m_record.lpTempFiles[1]).substr(0, 4), std::string("II*\0", 4));
    CTelvaSession::FreeThumbnailTexts(&m_record);

    Picture("2020/b.png", jpeg);
    Uploaded(L("2020/b.png"));
    ASSERT_EQ(Filled(), 3u);
    EXPECT_EQ(Bytes(m_record.lpTempFiles[0]).substr(1, 3), "PNG");
    EXPECT_EQ(SizeOf(m_record.lpTempFiles[0]), std::make_pair(40u, 30u));
}

TEST_F(Thumbnails, NothingForAPathOutsideTheLocalFolderNorForAnotherFile) {
    CTelvaSession& s = Live();
    const auto jpeg = telvatest::MakeJpeg(40, 30, 0x112233);
    telvatest::WriteFileBytes(ScratchFolder("elsewhere") + "/a.jpg", std::string(jpeg.begin(), jpeg.end()));
    const CString outside(win32::PosixToWindowsPath(ScratchFolder("elsewhere") + "/a.jpg").c_str());
    EXPECT_EQ(Uploaded(outside), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(Filled(), 0u);
    EXPECT_EQ(m_record.lpNasPaths[0], nullptr);
    EXPECT_EQ(LogLinesWith(L"SrcPath(" + std::wstring(outside.GetString()) + L") is invalid"), 1u);

    Picture("2020/notes.txt", jpeg);
    Uploaded(L("2020/notes.txt"));
    EXPECT_EQ(Filled(), 0u) << "not a photo name";

    Picture("2020/a.jpg", jpeg);
    m_connection.m_bCreatePhotoThumbnail = FALSE;
    Uploaded(L("2020/a.jpg"));
    EXPECT_EQ(Filled(), 0u) << "the connection makes none";
    m_connection.m_bCreatePhotoThumbnail = TRUE;
    s.PhotoThumbnail(m_job.get(), L("2020/a.jpg"), nullptr, nullptr); // no record: nothing
    Picture("2020/broken.jpg", std::vector<uint8_t>{0xFF, 0xD8, 0xFF});
    Uploaded(L("2020/broken.jpg"));
    EXPECT_EQ(Filled(), 0u) << "a picture that does not load makes no file";
}

TEST_F(Thumbnails, ACancelAfterTheFirstSizeLeavesOnlyTheSmallOne) {
    Live();
    Picture("2020/a.jpg", telvatest::MakeJpeg(1000, 500, 0x808080));
    LONG cancel = 0;
    gdiptest::SetSaveObserver(&StopAfterFirstSave, &cancel);
    Uploaded(L("2020/a.jpg"), &cancel);
    EXPECT_NE(m_record.lpTempFiles[0], nullptr);
    EXPECT_STREQ(m_record.lpNasPaths[0], L"/Photos/2020/.@__thumb/s100a.jpg");
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(m_record.lpTempFiles[i], nullptr) << i;
        EXPECT_EQ(m_record.lpNasPaths[i], nullptr) << i;
    }
}

TEST_F(Thumbnails, TheFilesEndReleasesTheTexts) {
    Live();
    Picture("2020/a.jpg", telvatest::MakeJpeg(40, 30, 0x112233));
    Uploaded(L("2020/a.jpg"));
    ASSERT_EQ(Filled(), 3u);
    const std::string kept = Posix(m_record.lpTempFiles[0]);
    Uploaded(L("2020/a.jpg"), nullptr, NORB_COPY_FILE_COMPLETE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_record.lpTempFiles[i], nullptr);
        EXPECT_EQ(m_record.lpNasPaths[i], nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(kept)) << "the temporary files are the engine's";
    CTelvaSession::FreeThumbnailTexts(nullptr);
}

} // namespace
