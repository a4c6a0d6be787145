// Texts, sizes, numbers and times of TelvaUtils.
#include "TelvaUtils.h"

#include "MachineRecord.h"
#include "TestEnv.h"

namespace {

class TelvaUtilsText : public telvatest::TelvaTest {};

TEST_F(TelvaUtilsText, ConversionsToStringObjectsEmptyTheOutputAndRefuseEmptyText) {
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    CString wide(L"old");
    EXPECT_TRUE(TelvaUtils::MultiByteToCString("caf\xE9", wide, FALSE));
    EXPECT_EQ(wide, L"caf\u00e9");
    EXPECT_TRUE(TelvaUtils::MultiByteToCString("caf\xC3\xA9", wide, TRUE));
    EXPECT_EQ(wide, L"caf\u00e9");
    EXPECT_FALSE(TelvaUtils::MultiByteToCString("", wide, TRUE));
    EXPECT_TRUE(wide.IsEmpty());
    EXPECT_FALSE(TelvaUtils::MultiByteToCString(nullptr, wide, TRUE));

    std::string narrow = "old";
    EXPECT_TRUE(TelvaUtils::WideToStdString(L"caf\u00e9 \u4e2d", narrow, FALSE));
    EXPECT_EQ(narrow, "caf\xE9 ?") << "the ANSI page marks what it cannot hold";
    EXPECT_TRUE(TelvaUtils::WideToStdString(L"caf\u00e9 \u4e2d", narrow, TRUE));
    EXPECT_EQ(narrow, "caf\xC3\xA9 \xE4\xB8\xAD");
    EXPECT_FALSE(TelvaUtils::WideToStdString(L"", narrow, TRUE));
    EXPECT_TRUE(narrow.empty());
}

TEST_F(TelvaUtilsText, WideToUtf8RefusesADestinationTooSmall) {
    char out[6];
    EXPECT_TRUE(TelvaUtils::WideToUtf8(L"ab\u00e9", out)) << "4 bytes and the terminator fit 6";
    EXPECT_STREQ(out, "ab\xC3\xA9");
    EXPECT_FALSE(TelvaUtils::WideToUtf8(L"ab\u00e9\u00e9", out)) << "6 bytes and the terminator need 7";
    EXPECT_STREQ(out, "") << "nothing cut is left behind";
    EXPECT_FALSE(TelvaUtils::WideToUtf8(nullptr, out));
    EXPECT_FALSE(TelvaUtils::WideToUtf8(L"a", nullptr, 4));

    wchar_t wide[4];
    EXPECT_EQ(TelvaUtils::MultiByteToWide("abc", wide, TRUE), 1);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(TelvaUtils::MultiByteToWide("abcd", wide, TRUE), 0);
    EXPECT_EQ(TelvaUtils::WideToMultiByte(L"abc", out, FALSE), 1);
    EXPECT_STREQ(out, "abc");
}

} // namespace
