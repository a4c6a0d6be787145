// GetLocaleInfoW: the names of a language, neutral and default locales, and the buffer rules.
#include "Locale.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "TestEnv.h"
#include "WinError.h"

#include <string>

namespace {

class LocaleTest : public telvatest::TelvaTest {};

std::wstring Info(LCID locale, LCTYPE type) {
    wchar_t buffer[64] = {};
    return GetLocaleInfoW(locale, type, buffer, 64) > 0 ? buffer : L"<none>";
}

TEST_F(LocaleTest, AbbreviationsNameTheLanguageAndItsCountry) {
    // The low ten bits hold the language and the bits above them the country form. 0x040A and
    // 0x0C0A are thus both language 0x0A with different forms, and the neutral 0x000A must answer
    // as 0x0C0A does, ESN and not ESP.
    const std::pair<LCID, const wchar_t*> cases[] = {
        {0x0411, L"JPN"},
        {0x0404, L"CHT"},
        {0x0407, L"DEU"},
        {0x040A, L"ESP"},
        {0x0C0A, L"ESN"},
        {0x080A, L"ESM"},
        {0x0416, L"PTB"},
        {0x0816, L"PTG"},
        {0x0409, L"ENU"},
        // Neutral locales answer for the language's main form.
        {0x000A, L"ESN"},
        {0x0011, L"JPN"},
        {0x0004, L"CHS"},
        // The sort order does not change the language.
        {MAKELCID(0x0411, 1), L"JPN"},
    };
    for (const auto& [locale, abbreviation] : cases)
        EXPECT_EQ(Info(locale, LOCALE_SABBREVLANGNAME), abbreviation) << std::hex << locale;
    EXPECT_EQ(Info(0x0411, LOCALE_SNATIVELANGNAME), L"\u65e5\u672c\u8a9e");
    EXPECT_EQ(Info(0x0411, LOCALE_SENGLANGUAGE), L"Japanese");
}

TEST_F(LocaleTest, DefaultLocalesFollowTheMachineAndUnknownOnesFail) {
    // The two defaults are set to different languages, so mixing up user and system would be
    // noticed.
    win32test::MachineRecordForTest().userDefaultLangId = 0x0407;
    win32test::MachineRecordForTest().systemDefaultLangId = 0x0411;
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), L"DEU");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), L"JPN");

    wchar_t buffer[8];
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(0x0C01, LOCALE_SABBREVLANGNAME, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "a locale it does not know";
    EXPECT_EQ(GetLocaleInfoW(0x0411, 0x7777, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "a type it does not know";
}

// Sizes count the terminator: "Japanese" has 8 letters and needs 9. A zero size only asks for that
// number, 8 fails although the letters alone would fit, and 9 succeeds and returns 9.
TEST_F(LocaleTest, ShortBuffersAnswerTheSizeNeeded) {
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SENGLANGUAGE, nullptr, 0), 9);
    wchar_t buffer[9];
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SENGLANGUAGE, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SENGLANGUAGE, buffer, 9), 9);
    EXPECT_EQ(std::wstring(buffer), L"Japanese");
}

} // namespace
