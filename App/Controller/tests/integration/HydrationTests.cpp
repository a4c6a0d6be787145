// Hydration end to end: another program reads online-only files of a space-saving pair; the
// platform's fetch reaches the program's cloud-files library, the controller's worker runs
// the session's copy, and the engine fills the placeholder from the NAS emulator.
#include "HydrationRig.h"

#include "TelvaDebugLog.h"
#include "FileBytes.h"
#include "TestEnv.h"

#include "Debug.h"

#include <gtest/gtest.h>

namespace {

class Hydration : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(0x1023);
        ASSERT_TRUE(rig.Start(Home(), TELVA_REAL_CLOUD_LIBRARY)) << rig.Error();
    }
    void TearDown() override {
        rig.Stop();
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }
    size_t LogLinesWith(const std::wstring& text) const {
        size_t n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }

    hydration::Rig rig;
};

TEST_F(Hydration, AProgramReadingAnOnlineOnlyFileGetsTheNasBytes) {
    std::string content(1048576, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131 + i / 65536) & 0xFF);
    telvatest::WriteFileBytes(rig.NasFile("f.bin"), content);
    ASSERT_TRUE(rig.Placeholder("f.bin", 1048576));

    std::string got;
    ASSERT_EQ(rig.Read("f.bin", 1048576, &got), STATUS_SUCCESS);
    EXPECT_TRUE(got == content) << "the NAS file's bytes, " << got.size() << " of them";
    ASSERT_TRUE(telvatest::CloudCopiesEnded(*rig.session));
    const auto history = rig.m_window.FileUpdates();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].operation, 13);
    EXPECT_EQ(LogLinesWith(L"[TASK] Download f.bin start"), 1u);
    EXPECT_EQ(LogLinesWith(L"[TASK] Download Completed"), 1u);
    EXPECT_EQ(LogLinesWith(L"[TASK] Download SPEED "), 1u);
    for (const auto& execute : cftest::ExecuteCalls())
        EXPECT_LE(execute.length, TELVA_FETCH_MAX_LENGTH);
    EXPECT_TRUE(rig.session->m_DownloadingList.empty());
}

TEST_F(Hydration, APlaceholderThatNoLongerMatchesItsNasFileIsRebuilt) {
    // The NAS file shrank since the placeholder was made: its range cannot be served.
    telvatest::WriteFileBytes(rig.NasFile("g.bin"), std::string(1000, 'g'));
    ASSERT_TRUE(rig.Placeholder("g.bin", 5000));
    EXPECT_NE(rig.Read("g.bin", 5000, nullptr), STATUS_SUCCESS) << "the stale range is not served";
    ASSERT_TRUE(telvatest::CloudCopiesEnded(*rig.session));
    LONGLONG size = 0;
    TelvaUtils::GetFileSizeEx(&size, FALSE, rig.Windows("local/g.bin"));
    EXPECT_EQ(size, 1000) << "the placeholder takes the NAS file's size";
    std::string got;
    ASSERT_EQ(rig.Read("g.bin", 1000, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, std::string(1000, 'g'));
}

} // namespace
