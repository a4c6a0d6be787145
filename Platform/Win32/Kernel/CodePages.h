// Code pages: conversions between wide text and the narrow encodings the system meets.
// CP_ACP (the "ANSI code page") is what the machine record says: UTF-8 by default, as
// for a program that declares UTF-8 its active code page; 1252 or 936 for the lossy
// cases. Counts are wchar_t units: a character outside the BMP is one unit here (four
// UTF-8 bytes); UTF-16 surrogate pairs exist only in Text.h's UTF-16 helpers.
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// cbMultiByte / cchWideChar of -1: the input is NUL-terminated and the terminator is
// converted and counted. An output size of 0 asks for the needed size (the output
// pointer may then be null). A short output fails with ERROR_INSUFFICIENT_BUFFER; with
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS invalid input fails with
// ERROR_NO_UNICODE_TRANSLATION, otherwise it becomes U+FFFD (UTF-8) or the code page's
// default character. Unmappable characters become lpDefaultChar ('?' when null) and set
// *lpUsedDefaultChar; there is no best-fit mapping (as with WC_NO_BEST_FIT_CHARS).
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

UINT GetACP();
UINT GetOEMCP();
// UTF-8, 1252, 936 and 437 (the OEM page of the default machine).
BOOL IsValidCodePage(UINT CodePage);

namespace win32 {

// Narrow text inside the programs is in CP_ACP. These never fail: invalid input and
// unmappable characters follow the replacement rules above. The forms with an output
// argument replace its content and keep its capacity, for callers that convert often.
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);
void AnsiToWide(std::string_view text, std::wstring& out);
void WideToAnsi(std::wstring_view text, std::string& out);

} // namespace win32
