// Texts, sizes, numbers and times of TelvaUtils.
#include "TelvaUtils.h"

#include "Clock.h"
#include "MachineRecord.h"
#include "TestEnv.h"
#include "Time.h"

#include <cstdlib>

namespace {

// Compares fixed inputs with exact outputs for the TelvaUtils functions that convert, format,
// parse and compare. The table-driven tests loop over their cases and print the input with a
// mismatch, so one wrong row does not hide the others. Several output variables start with a stale
// value, to show that refused input clears or overwrites them. The tests that set the machine
// record or fix the system time use this fixture; those written with plain TEST change neither.
class TelvaUtilsText : public telvatest::TelvaTest {};

TEST_F(TelvaUtilsText, ConversionsToStringObjectsEmptyTheOutputAndRefuseEmptyText) {
    // With code page 1252 the FALSE calls below read the single byte E9 as é, while TRUE takes the
    // text as UTF-8, where é is the two bytes C3 A9. The page must be set first, since the FALSE
    // results depend on it.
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
    // The result is 1 for success, not a length: abc and its terminator fill all four places,
    // while abcd would need a fifth and gives 0.
    EXPECT_EQ(TelvaUtils::MultiByteToWide("abc", wide, TRUE), 1);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(TelvaUtils::MultiByteToWide("abcd", wide, TRUE), 0);
    EXPECT_EQ(TelvaUtils::WideToMultiByte(L"abc", out, FALSE), 1);
    EXPECT_STREQ(out, "abc");
}

// Beyond bytes, the number is cut to a few characters and the first one cut off can round it up:
// 1000 bytes are 0.977 KB, kept as 0.97, and the 7 makes it 0.98. 123456789 bytes are 117.7 MB,
// but there the point is what is cut off, so it stays 117.
TEST(TelvaUtilsSize, NumberAndUnitKeepThreeSignificantDigits) {
    struct Case {
        LONGLONG bytes;
        BOOL smallAsKB;
        const wchar_t* number;
        const wchar_t* unit;
    } cases[] = {
        {0, FALSE, L"0", L"Byte"},
        {1, FALSE, L"1", L"Byte"},
        {2, FALSE, L"2", L"Bytes"},
        {999, FALSE, L"999", L"Bytes"},
        {500, TRUE, L"1", L"KB"},
        {0, TRUE, L"0", L"KB"},
        {1000, FALSE, L"0.98", L"KB"}, // 0.977: 0.97 and the cut-off 7 rounds up
        {1536, FALSE, L"1.50", L"KB"},
        {102359, FALSE, L"100.0", L"KB"}, // 99.960: the carry runs over both nines
        {1048576, FALSE, L"1.00", L"MB"},
        {123456789, FALSE, L"117", L"MB"}, // the cut-off character is the point
        {5368709120LL, FALSE, L"5.00", L"GB"},
        {100000000000LL, FALSE, L"93 ", L"GB"}, // twelve digits: whole gigabytes
        {-2000, FALSE, L"-1.9", L"KB"},
    };
    for (const auto& c : cases) {
        CString number, unit;
        TelvaUtils::FormatSizeNumber(number, unit, c.bytes, c.smallAsKB);
        EXPECT_EQ(number, c.number) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
    }
    EXPECT_EQ(TelvaUtils::FormatSizeWithUnit(TRUE, 1536), L"1 KB") << "decimals dropped, no rounding";
    EXPECT_EQ(TelvaUtils::FormatSizeWithUnit(FALSE, 1536), L"1.50 KB");
    EXPECT_EQ(TelvaUtils::FormatSizeWithUnit(FALSE, 12), L"1 KB") << "small sizes show as 1 KB";
    EXPECT_EQ(TelvaUtils::FormatSpeed(FALSE, 12), L"12 Bytes");
}

TEST(TelvaUtilsSize, ThousandsAndSizeTexts) {
    struct {
        LONGLONG value;
        const wchar_t* text;
    } thousands[] = {{0, L"0"},          {100, L"100"},  {1000, L"1,000"}, {1234567, L"1,234,567"},
                     {-1234, L"-1,234"}, {-123, L"-123"}};
    for (const auto& c : thousands) {
        CString out;
        TelvaUtils::FormatThousands(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }

    struct {
        const wchar_t* text;
        LONGLONG bytes;
    } sizes[] = {
        {L"1.5 MB", 1572864}, {L"2 TB", 2199023255552LL},
        {L"1.25 kb", 1280},   {L".5 MB", 524288}, // a leading point is a fraction too
        {L"12. KB", 12288},   {L"7 Bytes", 7},
        {L"7 bytes", 7},      {L"12KB", 0}, // no blank
        {L"0 KB", 0},         {L"3 XB", 0},
        {L" KB", 0},          {L"5 ", 0},
    };
    for (const auto& c : sizes) {
        // Starts at -1 so that a refused text is seen to write 0, as for 12KB without its blank or
        // the unknown unit XB. A valid 0 KB gives the same 0, so the value alone does not tell the
        // two apart.
        LONGLONG bytes = -1;
        TelvaUtils::ParseSizeText(c.text, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(TelvaUtilsNumbers, AddressesAndNaturalOrder) {
    struct {
        const wchar_t* text;
        bool valid;
    } dotted[] = {{L"192.168.0.1", true}, {L"10.0.0.0", true},   {L"0.0.0.0", false}, {L"1.2.3", false},
                  {L"1.2.3.4.", false},   {L"256.1.1.1", false}, {L"a.b.c.d", false}, {L"1..2.3", false},
                  {L"1.2.3.4.5", false},  {L"01.2.3.4", true},   {L"-1.2.3.4", false}};
    for (const auto& c : dotted)
        EXPECT_EQ(TelvaUtils::IsValidIPv4Text(c.text), c.valid) << c.text;

    struct {
        const wchar_t* text;
        bool ok;
        BOOL isPrivate;
    } checked[] = {{L"172.20.1.1", true, 1},  {L"172.32.1.1", true, 0}, {L"10.1.2.3", true, 1},
                   {L"192.168.9.9", true, 1}, {L"8.8.8.8", true, 0},    {L"0.1.2.3", false, 0},
                   {L"1.2.3", false, 0},      {L"1.2.3.256", false, 0}};
    for (const auto& c : checked) {
        BOOL isPrivate = 7;
        EXPECT_EQ(TelvaUtils::CheckIPv4Address(isPrivate, c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(isPrivate, c.isPrivate) << c.text;
        }
    }

    struct {
        const wchar_t* a;
        const wchar_t* b;
        // The sign of a comparison, with runs of digits taken as numbers: file2 comes before
        // file10 because 2 is less than 10, though the character 2 sorts after 1. An order of 0
        // does not mean equal text, as file007 and file7 show.
        int order;
    } natural[] = {{L"file2", L"file10", -1},
                   {L"file10", L"file2", 1},
                   {L"file007", L"file7", 0},
                   {L"File", L"file", -1},
                   {L"ab", L"abc", -1},
                   {L"a1b", L"a1", 1},
                   {L"", L"", 0},
                   {L"x00", L"x", 1}};
    for (const auto& c : natural)
        EXPECT_EQ(TelvaUtils::NaturalCompare(c.a, c.b), c.order) << c.a << " / " << c.b;
}

TEST_F(TelvaUtilsText, TimesBetweenTheTwoEpochs) {
    FILETIME stored{};
    const FILETIME t = TelvaUtils::TimeToFileTime(&stored, 1700000000);
    EXPECT_EQ(stored.dwLowDateTime, t.dwLowDateTime);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    EXPECT_EQ(ticks, 1700000000ULL * 10000000ULL + 116444736000000000ULL);
    EXPECT_EQ(TelvaUtils::FileTimeToTime(t), 1700000000);

    auto at = [](ULONGLONG ticks) {
        FILETIME f;
        f.dwLowDateTime = static_cast<DWORD>(ticks);
        f.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        return f;
    };
    // Whole seconds are compared: 2.1 s apart across second boundaries is 3 whole seconds.
    EXPECT_TRUE(TelvaUtils::IsSameFileTime(at(ticks), at(ticks + 20000000)));
    EXPECT_FALSE(TelvaUtils::IsSameFileTime(at(ticks), at(ticks + 30000000)));
    // ticks lies on a whole second, so the first time is still in second 0 counted from there and
    // the other, 31000000 steps on, in second 3. The gap is only 2.1 s, yet three whole seconds
    // are one more than still counts as the same.
    EXPECT_FALSE(TelvaUtils::IsSameFileTime(at(ticks + 9999999), at(ticks + 9999999 + 21000001)));
    const ULONGLONG epoch = 116444736000000000ULL;
    EXPECT_FALSE(TelvaUtils::IsSameFileTime(at(epoch), at(epoch + 1))) << "second 0 matches only exactly";
    EXPECT_TRUE(TelvaUtils::IsSameFileTime(at(epoch + 1), at(epoch + 1)));

    // Three hours and five steps of 100 ns later: 36000000000 steps are one hour, so the count is
    // 3 and the rest is dropped.
    const FILETIME later = at(ticks + 3 * 36000000000ULL + 5);
    EXPECT_EQ(TelvaUtils::CountTimeUnitsBetween(&t, &later, 36000000000LL), 3);
    EXPECT_EQ(TelvaUtils::CountTimeUnitsBetween(&later, &t, 10000000), 0) << "the first must be earlier";
    EXPECT_EQ(TelvaUtils::CountTimeUnitsBetween(nullptr, &t, 10000000), 0);

    EXPECT_EQ(TelvaUtils::FormatTime(&t), L"2023-11-14 22:13:20") << "the test zone is UTC";
    EXPECT_EQ(TelvaUtils::FormatLocalFileTime(&t), L"2023/11/14 22:13:20");
    const FILETIME before1970 = at(116444736000000000ULL - 10000000);
    EXPECT_EQ(TelvaUtils::FormatTime(&before1970), L"");
    EXPECT_EQ(TelvaUtils::FormatTime(nullptr), L"");
    EXPECT_EQ(TelvaUtils::FormatLocalFileTime(nullptr), L"");

    win32test::FixSystemTime(t);
    EXPECT_EQ(TelvaUtils::GetCurrentUnixTime(), 1700000000);
}

TEST(TelvaUtilsTextHelpers, HexJoinAndFormat) {
    EXPECT_EQ(TelvaUtils::BytesToHex(std::string("\x00\x0a\xff", 3)), "000aff");
    // Hexadecimal text back to bytes: blanks and line breaks are skipped, anything else or
    // a digit without its pair gives nothing.
    const struct {
        const char* text;
        bool ok;
        std::string bytes;
    } hex[] = {{"000aFf", true, std::string("\x00\x0a\xff", 3)},
               {" 0a\r\n0b\t", true, "\x0a\x0b"},
               {"", true, ""},
               {"0a0", false, ""},
               {"0g", false, ""},
               {"0a-0b", false, ""}};
    for (const auto& h : hex) {
        // A failed conversion must clear this too and keep no part of the result: 0a0 has one good
        // pair before the lone digit, and still gives nothing.
        std::string bytes = "stale";
        EXPECT_EQ(TelvaUtils::HexToBytes(h.text, bytes), h.ok) << h.text;
        EXPECT_EQ(bytes, h.bytes) << h.text;
    }
    CString joined;
    // The first empty item adds nothing and a starts the text; the empty item after it adds its
    // separator, giving a; and b adds another, giving a;;b.
    TelvaUtils::JoinStrings({L"", L"a", L"", L"b"}, joined);
    EXPECT_EQ(joined, L"a;;b") << "empty items at the start leave no separator";
    std::string out = "old";
    TelvaUtils::FormatStdString(out, "%s-%I64d", "x", 12345678901LL);
    EXPECT_EQ(out, "x-12345678901");
}

} // namespace
