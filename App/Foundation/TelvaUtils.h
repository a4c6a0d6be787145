// The program's static toolbox: paths and names, texts, sizes and times, stored secrets
// and encodings, digests and login identifiers, machine questions and NAS address
// checks. The functions keep no state of their own unless a group says otherwise, and
// any thread may call them.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include "Format.h"

#include <string>
#include <vector>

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

    // Two lowercase hexadecimal digits per byte.
    static std::string BytesToHex(const std::string& bytes);
    // The items joined with semicolons; empty items at the start leave no separator.
    static void JoinStrings(const std::vector<CString>& list, CString& out);
    // The narrow printf-style text (Windows format rules); out is emptied first.
    template <class... Args>
    static void FormatStdString(std::string& out, LPCSTR format, const Args&... args) {
        out.clear();
        if (format)
            out = win32::FormatA(format, args...);
    }
    // -1, 0 or 1 in natural order: digit runs compare by value (file2 < file10, file007
    // equals file7), other runs by code unit.
    static int NaturalCompare(const CString& a, const CString& b);

    // ---- Times: FILETIME ticks (100 ns since 1601 UTC) and seconds since 1970.

    // The FILETIME of the seconds, also stored in `out` when given.
    static FILETIME TimeToFileTime(FILETIME* out, INT32 seconds);
    static LONGLONG FileTimeToTime(const FILETIME& time);
    static LONGLONG GetCurrentUnixTime();
    // Whole seconds equal or at most 2 apart (file systems keep times in 2 s steps);
    // times before 1970 must match exactly.
    static bool IsSameFileTime(const FILETIME& a, const FILETIME& b);
    // Whole units from the first to the second time; 0 when either is absent or the
    // first is not earlier.
    static LONGLONG CountTimeUnitsBetween(const FILETIME* first, const FILETIME* second, LONGLONG unit);
    // Local time as "%Y-%m-%d %H:%M:%S"; empty for an absent time or one before 1970.
    static CString FormatTime(const FILETIME* time);
    // Local time as "YYYY/MM/DD hh:mm:ss"; empty for an absent time.
    static CString FormatLocalFileTime(const FILETIME* time);

    // ---- Sizes and numbers; unit words come from the string table.

    // Number and unit of a size, the number kept to three significant digits.
    static void FormatSizeNumber(CString& number, CString& unit, LONGLONG bytes, BOOL smallAsKB);
    // "number unit", small sizes as 1 KB; with stripDecimals no decimals are shown.
    static CString FormatSizeWithUnit(BOOL stripDecimals, LONGLONG bytes);
    static CString FormatSpeed(BOOL smallAsKB, LONGLONG bytes);
    // Digits grouped in threes with commas: -1234 gives -1,234.
    static void FormatThousands(CString& out, LONGLONG value);
    // The bytes a text such as "1.5 MB" stands for; 0 when it cannot be read.
    static void ParseSizeText(const CString& text, LONGLONG& bytes);
    // A dotted IPv4 address of four numbers up to 255, not 0.0.0.0.
    static bool IsValidIPv4Text(const CString& text);
    // True for an IPv4 address (first number 1 to 255); isPrivate tells 10/8, 172.16/12
    // and 192.168/16 apart.
    static bool CheckIPv4Address(BOOL& isPrivate, const CString& text);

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
