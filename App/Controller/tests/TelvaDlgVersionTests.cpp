// The main window's comparison of the program's and the NAS's major versions.
#include "TelvaDlg.h"

#include "Debug.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

namespace {

// Checks that CheckVersion compares only the numbers before the first dot, returns whether both
// could be read, and logs the outcome when the information bit is set.
class TelvaDlgVersion : public telvatest::TelvaTest {};

TEST_F(TelvaDlgVersion, MajorNumbersCompareOnlyWhenBothCanBeRead) {
    struct Case {
        const wchar_t* program;
        const wchar_t* nas;
        BOOL ok;
        int result; // 99: left as it was
    } cases[] = {
        {L"5.0.0", L"4.9", TRUE, 1}, {L"4.1", L"5.0.2", TRUE, -1}, {L"5.1", L"5.9.9", TRUE, 0},
        {L"10.0", L"9.4", TRUE, 1},  {L"5.1", L"4", FALSE, 99},    {L"5.0.0", L".9", FALSE, 99},
        {L"5.", L"4.1", FALSE, 99},  {L"", L"4.1", FALSE, 99},     {L"5.1", nullptr, FALSE, 99},
    };
    for (const Case& c : cases) {
        // 99 shows whether the result was written: "5.0.0" against "4.9" turns it into 1, while
        // "4", which has no dot, is refused and leaves 99.
        int result = 99;
        EXPECT_EQ(CTelvaDlg::CheckVersion(c.program, c.nas, &result), c.ok) << c.program;
        EXPECT_EQ(result, c.result) << c.program;
    }
    // Readable versions still fail when there is nowhere to put the result.
    EXPECT_FALSE(CTelvaDlg::CheckVersion(L"5.0", L"4.0", nullptr));
}

TEST_F(TelvaDlgVersion, TheComparisonIsLoggedAtTheInformationBit) {
    SetTelvaDebugMask(TELVA_LOG_INFO);
    win32test::CaptureDebugOutput(true);
    int result = 0;
    CTelvaDlg::CheckVersion(L"5.0.0", L"4.9", &result);
    // Puts the mask back before the checks, so the information bit does not stay on.
    SetTelvaDebugMask(0x0003);
    bool found = false;
    for (const std::wstring& line : win32test::DebugOutput())
        found |= line.find(L"CTelvaDlg::CheckVersion() (Utility=5.0.0)(NAS=4.9)(bRet = 1)(unResult = 1)") !=
                 std::wstring::npos;
    EXPECT_TRUE(found);
}

} // namespace
