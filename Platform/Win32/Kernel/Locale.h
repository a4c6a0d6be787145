// Locale information as Windows gives it for the languages the program names: the
// three-letter abbreviation (the name of a language's resource file), the English and the
// native name of the language.
//
// A locale is named by its LCID: its language id with a sort order in bits 16-19, or
// LOCALE_USER_DEFAULT / LOCALE_SYSTEM_DEFAULT for the machine record's default languages.
// A bare primary language (a neutral locale, sublanguage 0) answers for the language's
// main country, as Windows does (Spanish: the modern sort of Spain).
#pragma once

#include "WinTypes.h"

typedef DWORD LCTYPE;

#define MAKELCID(lgid, srtid)                                                                                \
    (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) |                               \
                        static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define SORT_DEFAULT 0x0

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NOUSEROVERRIDE 0x80000000

#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_SNATIVELANGNAME 0x00000004
#define LOCALE_SENGLANGUAGE 0x00001001

// The value's length in characters with its terminator; with cchData 0 the length needed.
// 0 with ERROR_INVALID_PARAMETER for a locale or type it does not know, and with
// ERROR_INSUFFICIENT_BUFFER for a buffer too short.
int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
