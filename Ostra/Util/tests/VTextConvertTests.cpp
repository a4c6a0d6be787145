// The shared narrow/wide conversions: code page by flag, whole results or nothing.
#include "VTextConvert.h"

#include "MachineRecord.h"
#include "TestEnv.h"

#include <cstring>

namespace {

class VTextConvert : public telvatest::TelvaTest {};

TEST_F(VTextConvert, TheFlagChoosesUtf8OrTheAnsiCodePage) {
    // Fixes what CP_ACP stands for, so the expected bytes do not depend on the machine that runs
    // the test.
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    char narrow[16];
    ASSERT_EQ(VToNarrow(L"caf\u00e9", narrow, TRUE), 1);
    EXPECT_STREQ(narrow, "caf\xC3\xA9");
    ASSERT_EQ(VToNarrow(L"caf\u00e9", narrow, FALSE), 1);
    EXPECT_STREQ(narrow, "caf\xE9") << "1252 holds e-acute in one byte";
    ASSERT_EQ(VToNarrow(L"a\u4e2db", narrow, FALSE), 1);
    EXPECT_STREQ(narrow, "a?b") << "a character 1252 cannot hold becomes the default character";

    wchar_t wide[16];
    // This call gives the capacity itself, while the next one lets the array form take it from the
    // array.
    ASSERT_EQ(VToWide("caf\xE9", wide, 16, FALSE), 1);
    EXPECT_STREQ(wide, L"caf\u00e9");
    ASSERT_EQ(VToWide("caf\xC3\xA9", wide, TRUE), 1);
    EXPECT_STREQ(wide, L"caf\u00e9");
}

TEST_F(VTextConvert, AResultThatDoesNotFitLeavesAnEmptyTextAndAnswersZero) {
    char narrow[4];
    // Filled with another character first, so that the empty text seen afterwards must have been
    // written by the call.
    std::memset(narrow, 'x', sizeof(narrow));
    EXPECT_EQ(VToNarrow(L"abcd", narrow, TRUE), 0) << "four characters and the terminator need 5 bytes";
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(VToNarrow(L"abc", narrow, TRUE), 1) << "exactly the capacity fits";
    EXPECT_STREQ(narrow, "abc");
    // Each e-acute takes 2 bytes in UTF-8, so with the terminator 5 bytes are needed where 4
    // exist, although there are only two characters.
    EXPECT_EQ(VToNarrow(L"\u00e9\u00e9", narrow, TRUE), 0) << "the capacity counts bytes, not characters";

    wchar_t wide[3];
    // Three characters and the terminator need 4 places; "ab" below fills the 3 exactly.
    EXPECT_EQ(VToWide("abc", wide, 3, TRUE), 0);
    EXPECT_STREQ(wide, L"");
    EXPECT_EQ(VToWide("ab", wide, 3, TRUE), 1);
    EXPECT_STREQ(wide, L"ab");
}

TEST_F(VTextConvert, NullArgumentsAnswerZero) {
    char narrow[4];
    wchar_t wide[4];
    EXPECT_EQ(VToNarrow(nullptr, narrow, TRUE), 0);
    // A null output can only reach the form with an explicit capacity, since the array form needs
    // a real array. The capacity of 0 is tested the same way.
    EXPECT_EQ(VToNarrow(L"a", nullptr, 4, TRUE), 0);
    EXPECT_EQ(VToNarrow(L"a", narrow, 0, TRUE), 0);
    EXPECT_EQ(VToWide(nullptr, wide, TRUE), 0);
    EXPECT_EQ(VToWide("a", nullptr, 4, TRUE), 0);
    EXPECT_EQ(VToNarrow(L"", narrow, TRUE), 1) << "an empty text converts to an empty text";
    EXPECT_STREQ(narrow, "");
}

} // namespace
