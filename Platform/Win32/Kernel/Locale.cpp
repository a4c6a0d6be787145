/*
 * Answers locale queries from a fixed table of languages. GetLocaleInfoW has Lookup turn the LCID
 * into one table record, picks the string the requested type names, and copies it out under the
 * Windows length rules. The default locales are resolved through the machine record, so a change
 * to that record changes the answers. The function is also registered as a kernel32 procedure, so
 * that a lookup by name finds it.
 */
#include "Locale.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "Modules.h"
#include "WinError.h"

#include <cstring>
#include <cwchar>

namespace {

struct LocaleRecord {
    LANGID id;
    const wchar_t* abbreviation;
    const wchar_t* englishName;
    const wchar_t* nativeName;
};

// Each id holds the primary language in its low 10 bits and the sublanguage above them: 0x0C0A is
// language 0x0A with sublanguage 3. Lookup compares whole ids, so a country without a row of its
// own is not found, even if its language is listed.
const LocaleRecord kLocales[] = {
    {0x0401, L"ARA", L"Arabic", L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629"},
    {0x0404, L"CHT", L"Chinese (Traditional)", L"\u4e2d\u6587(\u7e41\u9ad4)"},
    {0x0405, L"CSY", L"Czech", L"\u010de\u0161tina"},
    {0x0406, L"DAN", L"Danish", L"dansk"},
    {0x0407, L"DEU", L"German", L"Deutsch"},
    {0x0408, L"ELL", L"Greek", L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"},
    {0x0409, L"ENU", L"English", L"English"},
    {0x040A, L"ESP", L"Spanish", L"espa\u00f1ol"},
    {0x040B, L"FIN", L"Finnish", L"suomi"},
    {0x040C, L"FRA", L"French", L"fran\u00e7ais"},
    {0x040D, L"HEB", L"Hebrew", L"\u05e2\u05d1\u05e8\u05d9\u05ea"},
    {0x040E, L"HUN", L"Hungarian", L"magyar"},
    {0x0410, L"ITA", L"Italian", L"italiano"},
    {0x0411, L"JPN", L"Japanese", L"\u65e5\u672c\u8a9e"},
    {0x0412, L"KOR", L"Korean", L"\ud55c\uad6d\uc5b4"},
    {0x0413, L"NLD", L"Dutch", L"Nederlands"},
    {0x0414, L"NOR", L"Norwegian (Bokm\u00e5l)", L"norsk (bokm\u00e5l)"},
    {0x0415, L"PLK", L"Polish", L"polski"},
    {0x0416, L"PTB", L"Portuguese", L"portugu\u00eas"},
    {0x0418, L"ROM", L"Romanian", L"rom\u00e2n\u0103"},
    {0x0419, L"RUS", L"Russian", L"\u0440\u0443\u0441\u0441\u043a\u0438\u0439"},
    {0x041D, L"SVE", L"Swedish", L"svenska"},
    {0x041E, L"THA", L"Thai", L"\u0e44\u0e17\u0e22"},
    {0x041F, L"TRK", L"Turkish", L"T\u00fcrk\u00e7e"},
    {0x0422, L"UKR", L"Ukrainian", L"\u0443\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430"},
    {0x042A, L"VIT", L"Vietnamese", L"Ti\u1ebfng Vi\u1ec7t"},
    {0x0804, L"CHS", L"Chinese (Simplified)", L"\u4e2d\u6587(\u7b80\u4f53)"},
    {0x0809, L"ENG", L"English", L"English"},
    {0x080A, L"ESM", L"Spanish", L"espa\u00f1ol"},
    {0x0814, L"NON", L"Norwegian (Nynorsk)", L"norsk (nynorsk)"},
    {0x0816, L"PTG", L"Portuguese", L"portugu\u00eas"},
    {0x0C04, L"ZHH", L"Chinese (Traditional)", L"\u4e2d\u6587(\u7e41\u9ad4)"},
    {0x0C0A, L"ESN", L"Spanish", L"espa\u00f1ol"},
};

const LocaleRecord* Lookup(LCID locale) {
    // The cast drops the sort order in the upper word: 0x00010407 becomes 0x0407. The
    // default-locale tests below compare the full LCID instead.
    LANGID id = LANGIDFROMLCID(locale);
    if (locale == LOCALE_USER_DEFAULT)
        id = win32::Machine().userDefaultLangId;
    else if (locale == LOCALE_SYSTEM_DEFAULT)
        id = win32::Machine().systemDefaultLangId;
    // This runs after the defaults are resolved, so a neutral id in the machine record is widened
    // too. For example, 0x0007 has sublanguage 0 and becomes 0x0407, German.
    if (SUBLANGID(id) == 0) {
        // A neutral locale: Spanish and Chinese stand for their main forms, every other
        // language for its first country.
        if (id == 0x000A)
            id = 0x0C0A;
        else if (id == 0x0004)
            id = 0x0804;
        else
            id = MAKELANGID(PRIMARYLANGID(id), 1);
    }
    for (const LocaleRecord& r : kLocales) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

} // namespace

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
    const LocaleRecord* record = Lookup(Locale);
    const wchar_t* value = nullptr;
    if (record) {
        // The table holds no user overrides, so the flag that asks to ignore them is masked off
        // and changes nothing.
        switch (LCType & ~LOCALE_NOUSEROVERRIDE) {
        case LOCALE_SABBREVLANGNAME:
            value = record->abbreviation;
            break;
        case LOCALE_SNATIVELANGNAME:
            value = record->nativeName;
            break;
        case LOCALE_SENGLANGUAGE:
            value = record->englishName;
            break;
        default:
            break;
        }
    }
    // A null value stands for an unknown locale as well as an unknown type. A null buffer is
    // accepted only with a size of 0, the length query.
    if (!value || cchData < 0 || (cchData > 0 && !lpLCData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The terminator counts: "DEU" needs 4 characters, both in the length query and in the result
    // of a copy.
    const int needed = static_cast<int>(wcslen(value)) + 1;
    if (cchData == 0)
        return needed;
    // A short buffer is left untouched; no truncated text is written.
    if (cchData < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpLCData, value, static_cast<size_t>(needed) * sizeof(wchar_t));
    return needed;
}

namespace {
const bool kRegistered = win32::RegisterSystemProc(L"kernel32.dll", "GetLocaleInfoW", &GetLocaleInfoW);
}
