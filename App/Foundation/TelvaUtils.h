// The program's static toolbox: paths and names, texts, sizes and times, stored secrets
// and encodings, digests and login identifiers, machine questions and NAS address
// checks. The functions keep no state of their own unless a group says otherwise, and
// any thread may call them.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>

class TelvaUtils {
public:
    TelvaUtils() = delete;

    // ---- Text conversions. Without the UTF-8 flag the narrow side is in the ANSI code
    // page (CP_ACP), with it in UTF-8. The buffer forms write the whole result with its
    // terminator or, when it does not fit, an empty text and answer 0 / false.

    // True when converted; the output is emptied first (an absent or empty text gives
    // false).
    static bool MultiByteToCString(LPCSTR text, CString& out, BOOL utf8);
    // 1, or 0 for a null argument or a result that does not fit `outChars` characters.
    static int MultiByteToWide(LPCSTR text, LPWSTR out, int outChars, BOOL utf8);
    // True unless an argument is absent or the UTF-8 text does not fit `outBytes` bytes.
    static bool WideToUtf8(LPCWSTR text, LPSTR out, int outBytes);
    // 1, or 0 for a null argument or a result that does not fit `outBytes` bytes.
    static int WideToMultiByte(LPCWSTR text, LPSTR out, int outBytes, BOOL utf8);
    // True when converted; the output is emptied first (an absent or empty text gives
    // false).
    static bool WideToStdString(LPCWSTR text, std::string& out, BOOL utf8);

    template <size_t N> static int MultiByteToWide(LPCSTR text, wchar_t (&out)[N], BOOL utf8) {
        return MultiByteToWide(text, out, static_cast<int>(N), utf8);
    }
    template <size_t N> static bool WideToUtf8(LPCWSTR text, char (&out)[N]) {
        return WideToUtf8(text, out, static_cast<int>(N));
    }
    template <size_t N> static int WideToMultiByte(LPCWSTR text, char (&out)[N], BOOL utf8) {
        return WideToMultiByte(text, out, static_cast<int>(N), utf8);
    }
};
