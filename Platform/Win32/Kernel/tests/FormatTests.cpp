// The Windows-style formatter: Windows' output for a table of formats and arguments,
// safe mismatches, results of every length, the process locale ignored, and the
// C-style fronts with their truncation rules and results.
#include "Win32.h"

#include "TestEnv.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using telvatest::TelvaTest;

// A text class of the kind the programs pass (anything with GetString()).
struct Named {
    // GetString() hands out a pointer into this string, so the pointer holds only while the object
    // lives. A temporary such as Named{L"named"} in a table row lasts until the whole FormatW call
    // has returned, which is long enough.
    std::wstring text;
    const wchar_t* GetString() const { return text.c_str(); }
};
// A scoped enum does not turn into an int by itself, so the formatter has to accept it as an
// argument of its own kind. The value 3 tells a real conversion from a default of 0.
enum class Color { Red = 3 };

// One row of a table. The format here is only the label shown on failure: some rows add a word to
// it ("%d DWORD"), and the "%.0d" row really formats "[%.0d]". The result is already computed when
// the row is built, so every call in a table has run before the first comparison.
struct Case {
    const wchar_t* format;
    std::wstring got;
    std::wstring want;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
void ExpectTable(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << "format \"" << win32::WideToUtf8(c.format) << "\"";
}

// Arguments wider than the conversion keep their low bits, read with the conversion's sign.
// 3000000000 under %d is 3000000000 - 4294967296 = -1294967296, 5000000000 under %ld is 705032704
// because a long is 32 bits here, 70000 under %hd is 70000 - 65536 = 4464, and 200 under %hhd is
// 200 - 256 = -56.
TEST(Format, IntegersAsTheWindowsProgramPrintsThem) {
    using win32::FormatW;
    // Several rows pin how flags interact: "-" beats "0", a precision switches zero padding off
    // (%08.3d of 7 is five spaces and 007), "+" does nothing for an unsigned conversion, and "#"
    // adds no prefix to zero. %.0d of 0 prints nothing at all, hence the brackets around it.
    ExpectTable({
        {L"%d", FormatW(L"%d", 42), L"42"},
        {L"%i", FormatW(L"%i", -7), L"-7"},
        {L"%u", FormatW(L"%u", 3000000000u), L"3000000000"},
        {L"%d DWORD", FormatW(L"%d", static_cast<DWORD>(3000000000u)), L"-1294967296"},
        {L"%d -1 DWORD", FormatW(L"%d", static_cast<DWORD>(0xFFFFFFFFu)), L"-1"},
        {L"%d 64-bit", FormatW(L"%d", 0x100000005LL), L"5"},
        {L"%ld", FormatW(L"%ld", 5000000000LL), L"705032704"},
        {L"%lld", FormatW(L"%lld", -9000000000LL), L"-9000000000"},
        {L"%I64d", FormatW(L"%I64d", -9000000000LL), L"-9000000000"},
        {L"%I64u", FormatW(L"%I64u", ULLONG_MAX), L"18446744073709551615"},
        {L"%I32d", FormatW(L"%I32d", 0x1FFFFFFFFLL), L"-1"},
        {L"%Iu", FormatW(L"%Iu", static_cast<size_t>(5000000000ull)), L"5000000000"},
        {L"%zu", FormatW(L"%zu", static_cast<size_t>(12)), L"12"},
        {L"%hd", FormatW(L"%hd", 70000), L"4464"},
        {L"%hu", FormatW(L"%hu", -1), L"65535"},
        {L"%hhd", FormatW(L"%hhd", 200), L"-56"},
        {L"%x", FormatW(L"%x", 255), L"ff"},
        {L"%X", FormatW(L"%X", 0xBEEF), L"BEEF"},
        {L"%08X", FormatW(L"%08X", 0xBEEF), L"0000BEEF"},
        {L"%08x neg", FormatW(L"%08x", -2), L"fffffffe"},
        {L"%#x", FormatW(L"%#x", 255), L"0xff"},
        {L"%#X", FormatW(L"%#X", 0), L"0"},
        {L"%#010x", FormatW(L"%#010x", 255), L"0x000000ff"},
        {L"%o", FormatW(L"%o", 8), L"10"},
        {L"%#o", FormatW(L"%#o", 8), L"010"},
        {L"%+d", FormatW(L"%+d", 5), L"+5"},
        {L"% d", FormatW(L"% d", 5), L" 5"},
        {L"%+u", FormatW(L"%+u", 5), L"5"},
        {L"%5d", FormatW(L"%5d", 42), L"   42"},
        {L"%-5d|", FormatW(L"%-5d|", 42), L"42   |"},
        {L"%05d", FormatW(L"%05d", -42), L"-0042"},
        {L"%-05d|", FormatW(L"%-05d|", 42), L"42   |"},
        {L"%.3d", FormatW(L"%.3d", 7), L"007"},
        {L"%8.3d", FormatW(L"%8.3d", -7), L"    -007"},
        {L"%08.3d", FormatW(L"%08.3d", 7), L"     007"},
        {L"%.0d", FormatW(L"[%.0d]", 0), L"[]"},
        {L"%d bool", FormatW(L"%d", true), L"1"},
        {L"%d enum", FormatW(L"%d", Color::Red), L"3"},
        {L"%d char", FormatW(L"%d", 'A'), L"65"},
        {L"%02d:%02d", FormatW(L"%02d:%02d", 7, 5), L"07:05"},
    });
}

TEST(Format, TextAndCharactersOfBothWidths) {
    using win32::FormatW;
    const std::wstring wide = L"abc";
    // Three bytes but two characters in UTF-8, so a result of two characters shows that the bytes
    // were decoded and not widened one by one.
    const std::string narrow = "h\xC3\xA9";
    // Typed null pointers, one of each width; the table also passes a bare nullptr, which has a
    // type of its own.
    const wchar_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    // Three characters in sixteen places: the text must end at the terminator, not at the size of
    // the array.
    wchar_t array[16] = L"arr";
    // The view row covers "bcd" inside "abcdef", with no terminator after the d, so the formatter
    // has to go by the view's length. Precision also cuts the null marker, (null) to (nu under
    // %.3s, and the "0" flag pads text with zeros.
    ExpectTable({
        {L"%s", FormatW(L"%s", L"abc"), L"abc"},
        {L"%-10s|", FormatW(L"%-10s|", L"abc"), L"abc       |"},
        {L"%10s", FormatW(L"%10s", L"abc"), L"       abc"},
        {L"%05s", FormatW(L"%05s", L"abc"), L"00abc"},
        {L"%.2s", FormatW(L"%.2s", L"abc"), L"ab"},
        {L"%ls", FormatW(L"%ls", L"abc"), L"abc"},
        {L"%ws", FormatW(L"%ws", L"abc"), L"abc"},
        {L"%S", FormatW(L"%S", "abc"), L"abc"},
        {L"%hs", FormatW(L"%hs", narrow.c_str()), L"h\u00e9"},
        {L"%S string", FormatW(L"%S", narrow), L"h\u00e9"},
        {L"%s wstring", FormatW(L"%s", wide), L"abc"},
        {L"%s view", FormatW(L"%s", std::wstring_view(L"abcdef").substr(1, 3)), L"bcd"},
        {L"%s object", FormatW(L"%s", Named{L"named"}), L"named"},
        {L"%s array", FormatW(L"%s", array), L"arr"},
        {L"%s null", FormatW(L"%s", nullWide), L"(null)"},
        {L"%S null", FormatW(L"%S", nullNarrow), L"(null)"},
        {L"%s nullptr", FormatW(L"%s", nullptr), L"(null)"},
        {L"%.3s null", FormatW(L"%.3s", nullWide), L"(nu"},
        {L"%s outside BMP", FormatW(L"<%s>", L"\U0001F600"), L"<\U0001F600>"},
        {L"%c", FormatW(L"%c", L'x'), L"x"},
        {L"%c euro", FormatW(L"%c", 0x20AC), L"\u20ac"},
        {L"%C", FormatW(L"%C", 'a'), L"a"},
        {L"%hc", FormatW(L"%hc", 'b'), L"b"},
        {L"%3c", FormatW(L"%3c|%-3c|", L'x', L'y'), L"  x|y  |"},
        {L"%%", FormatW(L"100%%"), L"100%"},
        {L"literal", FormatW(L"no conversions"), L"no conversions"},
    });
}

TEST(Format, FloatingPointAndPointers) {
    using win32::FormatW;
    // 1.005f becomes a double just under 1.005 and so rounds down to 1.00. %g stays in plain
    // notation down to an exponent of -4, so 0.0001 is printed as it is and 0.00001 as 1e-05. %a
    // writes all thirteen hexadecimal digits even when they are zero, and %p gives sixteen
    // upper-case digits without a prefix.
    ExpectTable({
        {L"%f", FormatW(L"%f", 3.14159), L"3.141590"},
        {L"%.3f", FormatW(L"%.3f", 2.0 / 3), L"0.667"},
        {L"%0.2f", FormatW(L"%0.2f", 1.005f), L"1.00"},
        {L"%10.2f", FormatW(L"%10.2f", -3.14159), L"     -3.14"},
        {L"%-8.1f|", FormatW(L"%-8.1f|", 2.26), L"2.3     |"},
        {L"%+.1f", FormatW(L"%+.1f", 2.0), L"+2.0"},
        {L"%08.2f", FormatW(L"%08.2f", -1.5), L"-0001.50"},
        {L"%e", FormatW(L"%e", 12345.678), L"1.234568e+04"},
        {L"%E", FormatW(L"%.2E", 0.000123), L"1.23E-04"},
        {L"%g", FormatW(L"%g", 0.0001), L"0.0001"},
        {L"%g small", FormatW(L"%g", 0.00001), L"1e-05"},
        {L"%G", FormatW(L"%G", 1e20), L"1E+20"},
        {L"%a", FormatW(L"%a", 1.0), L"0x1.0000000000000p+0"},
        {L"%f huge", FormatW(L"%.0f", 1e300).substr(0, 4), L"1000"},
        {L"%p", FormatW(L"%p", reinterpret_cast<void*>(0x1234)), L"0000000000001234"},
        {L"%p null", FormatW(L"%p", nullptr), L"0000000000000000"},
        {L"%p upper", FormatW(L"%p", reinterpret_cast<void*>(0xABCDEF)), L"0000000000ABCDEF"},
    });
    // 1e300 is a 1 and 300 more digits. The row above compares only the first four, since the
    // double nearest to 1e300 has other digits than zeros further on.
    EXPECT_EQ(win32::FormatW(L"%.0f", 1e300).size(), 301u) << "a long number comes out whole";
}

TEST(Format, StarTakesWidthAndPrecisionFromArguments) {
    using win32::FormatW;
    // Stars take their arguments in order, before the value: width, precision, value. A negative
    // width means left-aligned in its absolute size, so -5 gives "42" and three spaces; a negative
    // precision counts as none given, so -1 leaves "abc" whole.
    ExpectTable({
        {L"%*d", FormatW(L"%*d", 5, 42), L"   42"},
        {L"%*d negative", FormatW(L"%*d|", -5, 42), L"42   |"},
        {L"%.*f", FormatW(L"%.*f", 2, 3.14159), L"3.14"},
        {L"%*.*s", FormatW(L"%*.*s", 6, 2, L"abcdef"), L"    ab"},
        {L"%.*s negative", FormatW(L"%.*s", -1, L"abc"), L"abc"},
        {L"%.*S counted", FormatW(L"%.*S", 3, "abcdef"), L"abc"},
    });
}

TEST(Format, LongResultsComeOutWhole) {
    const std::wstring big(9000, L'x');
    const std::wstring out = win32::FormatW(L"[%s|%d]", big, 7);
    // 9000 from the text plus "[", "|", "7" and "]". The x's fill places 1 to 9000, so the tail
    // checked below begins with the last of them.
    ASSERT_EQ(out.size(), 9004u);
    EXPECT_EQ(out.substr(0, 2), L"[x");
    EXPECT_EQ(out.substr(9000), L"x|7]");
    EXPECT_EQ(win32::FormatLengthW(L"[%s|%d]", big, 7), 9004u) << "the length query agrees";
    EXPECT_EQ(win32::FormatW(L"%9000d", 1).size(), 9000u);
    EXPECT_EQ(win32::FormatW(L"%-9000s|", L"a").size(), 9001u);
    EXPECT_EQ(win32::FormatA("%s", std::string(9000, 'y')).size(), 9000u);
    std::wstring appended = L"start:";
    win32::AppendFormatW(appended, L"%s", big);
    EXPECT_EQ(appended.size(), 9006u);
}

TEST(Format, AppendingAStringToItselfIsSafe) {
    std::wstring s = L"abc";
    // The argument points into the very string being extended, so its text has to be read before
    // the old buffer is given up. Each pass doubles the length, 3, 6, 12 and so on to 192, which
    // makes the buffer outgrow its room more than once.
    for (int i = 0; i < 6; ++i)
        win32::AppendFormatW(s, L"%s", s.c_str()); // each append may move the buffer
    EXPECT_EQ(s.size(), 3u << 6);
    EXPECT_EQ(s.substr(0, 6), L"abcabc");
}

class FormatMismatch : public TelvaTest {};

TEST_F(FormatMismatch, PrintsAMarkerAndSendsOneNote) {
    // Has to come before the table: the FormatW calls run while its rows are initialised, from
    // first to last, and that order is what lets a note be matched to its row by index.
    win32test::CaptureDebugOutput(true);
    // A fault costs only its own conversion: literal text and good arguments around it still
    // print, as in "[a (?)]". A star given a text spoils the whole conversion and leaves one
    // marker, and %n is answered with a marker too.
    struct Bad {
        std::wstring got;
        const wchar_t* want;
    } cases[] = {
        {win32::FormatW(L"[%d]", L"text"), L"[(?)]"},
        {win32::FormatW(L"[%s]", 42), L"[(?)]"},
        {win32::FormatW(L"[%s %s]", L"a"), L"[a (?)]"},
        {win32::FormatW(L"[%f]", 42), L"[(?)]"},
        {win32::FormatW(L"[%d]", 1.5), L"[(?)]"},
        {win32::FormatW(L"[%n]", &win32test::CaptureDebugOutput), L"[(?)]"},
        {win32::FormatW(L"[%*d]", L"w", 5), L"[(?)]"},
        {win32::FormatW(L"[%d %d %d]"), L"[(?) (?) (?)]"},
    };
    const auto notes = win32test::DebugOutput();
    // Stops the test on a wrong count, because the checks below index into the notes.
    ASSERT_EQ(notes.size(), std::size(cases)) << "one note per call, however many faults it has";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << i;
    EXPECT_NE(notes[0].find(L"[%d]"), std::wstring::npos) << "the note names the format";
    // Row 2 has two %s and one argument; the note counts arguments from 1, so the absent one is
    // number 2.
    EXPECT_NE(notes[2].find(L"argument 2"), std::wstring::npos) << win32::WideToUtf8(notes[2]);

    // Drops the notes of the table, so that the check for an empty list at the end speaks only of
    // the calls in between.
    win32test::ClearDebugOutput();
    // Only zero gets this treatment: 42 under %s is a fault in the table above.
    EXPECT_EQ(win32::FormatW(L"%s", 0), L"(null)") << "NULL is an integer here and prints as a null text";
    EXPECT_EQ(win32::FormatW(L"%d", reinterpret_cast<HANDLE>(12)), L"12") << "a handle under %d is its value";
    EXPECT_EQ(win32::FormatW(L"%d", 1, 2), L"1") << "extra arguments are ignored, as on Windows";
    EXPECT_TRUE(win32test::DebugOutput().empty()) << "none of these is a fault";
}

class FormatAnsi : public TelvaTest {};

TEST_F(FormatAnsi, NarrowFormatsUseNarrowRulesAndTheAnsiCodePage) {
    // In a narrow format %s takes narrow text and %S wide text, the reverse of FormatW, while %ls
    // and %hs name their width outright and mean the same in both.
    EXPECT_EQ(win32::FormatA("%s|%S|%ls|%hs", "n", L"\u00e9", L"w", "h"), "n|\xC3\xA9|w|h");
    // The expected text is split in two because a hexadecimal escape takes every hex digit that
    // follows: "\xA9b" would be read as one escape.
    EXPECT_EQ(win32::FormatA("%c%C%lc", 'a', L'\u00e9', L'b'), "a\xC3\xA9"
                                                               "b");
    EXPECT_EQ(win32::FormatA("%-4s|%04d|%.1f", "ab", 7, 0.26), "ab  |0007|0.3");

    // Comes after the checks that expect UTF-8 bytes, since the conversions below follow the new
    // code page.
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    EXPECT_EQ(win32::FormatA("%S", L"\u00e9\u4e2d"), "\xE9?") << "through 1252, with its default character";
    EXPECT_EQ(win32::FormatW(L"%S", "\xE9"), L"\u00e9") << "narrow text is read in 1252 too";
    // One byte is a whole character in 1252, so a precision of 1 takes just the \xE9.
    EXPECT_EQ(win32::FormatW(L"%.1S", "\xE9t\xE9"), L"\u00e9") << "precision counts source bytes";
}

// Formats numbers under a thread locale whose decimal point is ',' and writes what came
// out, one line each, to args[1]. It runs as a child because pointing the C library at
// a private locale folder changes the process (and the library keeps a little memory
// for it that it never frees), so it leaves with _exit.
TELVA_CHILD(format_under_comma_locale) {
    // Must be set before newlocale, which looks for the locale's folder there.
    setenv("LOCPATH", args[0].c_str(), 1);
    locale_t comma = newlocale(LC_NUMERIC_MASK, "comma", static_cast<locale_t>(nullptr));
    // The exit code is the child's only report to the test: 2 means the locale did not load, 3
    // that the results could not be written.
    if (!comma)
        _exit(2);
    uselocale(comma);
    char probe[16];
    // Plain snprintf serves as the control: unless it prints "2,5", the lines after it would prove
    // nothing about ignoring the locale.
    snprintf(probe, sizeof(probe), "%.1f", 2.5);
    std::ofstream out(args[1]);
    out << probe << "\n"
        << win32::WideToUtf8(win32::FormatW(L"%.2f %g %e", 2.5, 0.5, 1.5)) << "\n"
        << win32::FormatA("%.1f", 2.5) << "\n"
        << win32::WideToUtf8(win32::FormatW(L"%g", _wtof(L"2.5"))) << "\n";
    // Closed before the stream is tested, so that a failed flush counts; _exit runs no destructors
    // and would lose whatever was still buffered.
    out.close();
    _exit(out ? 0 : 3);
}

class FormatLocale : public TelvaTest {
protected:
    // Builds the ',' locale from a small definition, so the test needs nothing beyond
    // the C library's localedef; returns the folder to use as LOCPATH.
    std::string MakeCommaLocale() {
        const std::string dir = ScratchFolder("locale");
        std::ofstream src(dir + "/comma.src");
        src << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\n"
               "END LC_NUMERIC\n";
        src.close();
        std::ofstream map(dir + "/ascii.cm");
        map << "<code_set_name> ASCII_TEST\n<mb_cur_max> 1\n<mb_cur_min> 1\nCHARMAP\n";
        char line[32];
        // One line for each ASCII code, such as "<U0041> \x41" for 65.
        for (int i = 0; i < 128; ++i) {
            snprintf(line, sizeof(line), "<U%04X> \\x%02x\n", i, i);
            map << line;
        }
        map << "END CHARMAP\n";
        map.close();
        mkdir((dir + "/out").c_str(), 0700);
        // The definition covers LC_NUMERIC alone, which localedef warns about; -c makes it write
        // its output despite warnings.
        const std::string cmd = "localedef -c -i '" + dir + "/comma.src' -f '" + dir + "/ascii.cm' '" + dir +
                                "/out/comma' >/dev/null 2>&1";
        // Tells only whether a command could be started. If no usable locale was built, the child
        // finds that out and exits with 2.
        EXPECT_NE(system(cmd.c_str()), -1);
        return dir + "/out";
    }
};

TEST_F(FormatLocale, NumbersIgnoreTheThreadLocale) {
    const std::string results = ScratchFolder("results") + "/lines.txt";
    auto child = telvatest::StartChild("format_under_comma_locale", {MakeCommaLocale(), results});
    // The wait must end before the file is opened, and the lines are then read in the order the
    // child wrote them.
    ASSERT_EQ(child.Wait(), 0) << "the child could not use the test locale";
    std::ifstream in(results);
    std::string probe, wide, narrow, parsed;
    std::getline(in, probe);
    std::getline(in, wide);
    std::getline(in, narrow);
    std::getline(in, parsed);
    EXPECT_EQ(probe, "2,5") << "the test locale was in force";
    EXPECT_EQ(wide, "2.50 0.5 1.500000e+00");
    EXPECT_EQ(narrow, "2.5");
    EXPECT_EQ(parsed, "2.5") << "_wtof reads '.' as the decimal point";
}

TEST(FormatFronts, SecureFormatsRefuseWhatDoesNotFit) {
    wchar_t buf[8];
    // Seven digits and the terminator fill the eight places exactly.
    EXPECT_EQ(swprintf_s(buf, L"%d", 1234567), 7);
    EXPECT_STREQ(buf, L"1234567");
    // Cleared first, so that the ERANGE below can only come from the refused call, which also
    // leaves the buffer empty rather than cut.
    errno = 0;
    EXPECT_EQ(swprintf_s(buf, L"%d", 12345678), -1) << "eight digits and the terminator need nine";
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(swprintf_s(buf, _countof(buf), L"%s", L"ab"), 2);

    EXPECT_EQ(_snwprintf_s(buf, _TRUNCATE, L"%s", L"abcdefghij"), -1) << "cut to the buffer";
    EXPECT_STREQ(buf, L"abcdefg");
    EXPECT_EQ(_snwprintf_s(buf, _TRUNCATE, L"%s", L"abc"), 3);
    EXPECT_EQ(_snwprintf_s(buf, 3, L"%s", L"abcdef"), -1) << "cut to the count";
    EXPECT_STREQ(buf, L"abc");
    EXPECT_EQ(_snwprintf_s(buf, 3, L"%s", L"ab"), 2);
    EXPECT_EQ(_snwprintf_s(buf, 20, L"%s", L"abcdefghij"), -1) << "a count past the buffer is refused";
    EXPECT_STREQ(buf, L"");

    wchar_t raw[6];
    // The filler shows what the call leaves untouched: with a count of 4, a "#" still at place 4
    // means that no terminator was written.
    wmemset(raw, L'#', 6);
    EXPECT_EQ(_snwprintf(raw, 4, L"%s", L"abcd"), 4) << "exactly full: no terminator";
    EXPECT_EQ(raw[4], L'#');
    EXPECT_EQ(_snwprintf(raw, 4, L"%s", L"abcdef"), -1);
    // Built with an explicit length, because the four characters have no terminator after them.
    EXPECT_EQ(std::wstring(raw, 4), L"abcd");
    EXPECT_EQ(_snwprintf(raw, 4, L"%d", 12), 2);
    EXPECT_STREQ(raw, L"12");
    EXPECT_EQ(_snwprintf(nullptr, 0, L"%d", 12345), 5) << "a null buffer asks for the length";

    std::wstring large(2000, L'z');
    // Larger than the 1,024 limit and filled with "#", so the zero at place 1023 must have been
    // written by the call.
    std::vector<wchar_t> window(1100, L'#');
    EXPECT_EQ(wsprintfW(window.data(), L"%s", large.c_str()), 1023)
        << "wsprintf stops at 1,024 with the terminator";
    EXPECT_EQ(window[1023], L'\0');
    EXPECT_EQ(_scwprintf(L"%d-%s", 12, L"ab"), 5);

    wchar_t cch[5];
    EXPECT_EQ(StringCchPrintfW(cch, 5, L"%s", L"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(cch, L"abcd") << "cut and terminated";
    EXPECT_EQ(StringCchPrintfW(cch, 5, L"%d", 42), S_OK);
    EXPECT_STREQ(cch, L"42");
    // With a size of 0 there is no room even for a terminator, which is reported as a bad
    // parameter and not as a short buffer.
    EXPECT_EQ(StringCchPrintfW(cch, 0, L"%d", 42), STRSAFE_E_INVALID_PARAMETER);

    char nb[8];
    // The count is in bytes: "a", the space and the two bytes of the accented letter.
    EXPECT_EQ(sprintf_s(nb, "%s %S", "a", L"\u00e9"), 4) << "UTF-8 bytes of the default code page";
    EXPECT_STREQ(nb, "a \xC3\xA9");
    // The size passed, 4, governs and not the 8 of the array: three digits and the terminator. The
    // next call passes no size, and all five digits fit.
    EXPECT_EQ(_snprintf_s(nb, 4, _TRUNCATE, "%d", 12345), -1);
    EXPECT_STREQ(nb, "123");
    EXPECT_EQ(_snprintf_s(nb, _TRUNCATE, "%d", 12345), 5);
    EXPECT_EQ(_scprintf("%5d", 1), 5);
}

} // namespace
