// Code pages and the C-runtime text functions: Windows results and last errors, never
// the process locale.
#include "Win32.h"

#include "TestEnv.h"

#include <cerrno>
#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using telvatest::TelvaTest;

// Tests that compare whole strings go through ToWide and ToNarrow, which pass explicit lengths and
// expect success. Cases about terminators, short buffers or refusals call the API directly,
// because the helpers would report those as failures. UseAnsiCodePage switches the page behind
// CP_ACP for the calls that follow it.
class CodePages : public TelvaTest {
protected:
    // Call it before the conversions it should affect: after UseAnsiCodePage(1252), GetACP answers
    // 1252 and CP_ACP decodes 0xE9 as U+00E9.
    void UseAnsiCodePage(UINT cp) { win32test::MachineRecordForTest().ansiCodePage = cp; }

    // Converts with a size query first, as callers do, and checks that both agree.
    static std::wstring ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
        // The explicit length leaves the terminator out of the count, so the five bytes of
        // "caf\xC3\xA9" give 4. An empty string would pass length 0, which the API refuses, so
        // bytes must hold something.
        const int need =
            MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        EXPECT_GT(need, 0) << "size query should succeed, last error " << GetLastError();
        // EXPECT_GT does not leave the function, so a failed query still gets here. The clamp
        // keeps a negative answer from turning into a huge size_t.
        std::wstring out(static_cast<size_t>(need > 0 ? need : 0), L'\0');
        // The flags must match those of the size query, since the two answers are compared.
        const int got =
            MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), need);
        EXPECT_EQ(got, need) << "the conversion writes exactly the size the query answered";
        return out;
    }
    static std::string ToNarrow(UINT cp, const std::wstring& text, LPCSTR defaultChar = nullptr,
                                BOOL* usedDefault = nullptr) {
        // The default character goes into the size query too, because a replacement counts towards
        // the length. Both calls receive usedDefault, so the caller sees the value left by the
        // real conversion.
        const int need = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             defaultChar, usedDefault);
        EXPECT_GT(need, 0) << "size query should succeed, last error " << GetLastError();
        std::string out(static_cast<size_t>(need > 0 ? need : 0), '\0');
        const int got = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                            need, defaultChar, usedDefault);
        EXPECT_EQ(got, need);
        return out;
    }
};

TEST_F(CodePages, Utf8BothWaysForEveryWidth) {
    struct Case {
        const char* utf8;
        // The last case puts U+1F600 into a single unit, so this table relies on a wchar_t wider
        // than 16 bits.
        std::wstring wide;
    } cases[] = {
        {"plain ASCII", L"plain ASCII"},
        {"caf\xC3\xA9", L"caf\u00e9"},                  // two bytes
        {"\xE2\x82\xAC 5", L"\u20ac 5"},                // three bytes
        {"\xF0\x9F\x98\x80", std::wstring(1, 0x1F600)}, // four bytes, one wchar_t unit
    };
    for (const auto& c : cases) {
        // Each pair is converted in both directions, so a decoder and an encoder that were wrong
        // in the same way would still fail against the literals.
        EXPECT_EQ(ToWide(CP_UTF8, c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(ToNarrow(CP_UTF8, c.wide), c.utf8) << c.utf8;
    }
    // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(win32::WideToUtf16(std::wstring(1, 0x1F600)), std::u16string(u"\xD83D\xDE00"))
        << "outside the BMP is a surrogate pair only in UTF-16";
}

TEST_F(CodePages, TerminatedInputCountsTheTerminator) {
    wchar_t buf[8];
    // Cleared here so that the zero expected after the three calls below shows they left it
    // untouched.
    SetLastError(0);
    // With length -1 the input runs up to and including its NUL: 'a', 'b', one character from two
    // bytes, then the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, nullptr, 0), 4) << "three characters and NUL";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, buf, 8), 4);
    EXPECT_STREQ(buf, L"ab\u00e9");
    EXPECT_EQ(GetLastError(), 0u) << "success leaves the last error alone";
    char narrow[8];
    // Counted in bytes this time: two for U+00E9 and one for the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, narrow, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(narrow, "\xC3\xA9");
}

TEST_F(CodePages, RefusedCallsAndTheirErrors) {
    // Two units are enough for the one-character inputs, so those calls can't fail for lack of
    // room and the error must come from the argument under test. "abc" needs three and does run
    // out.
    wchar_t wbuf[2];
    char buf[2];
    // Built from a number because C++ does not accept a surrogate as a universal character name in
    // a literal.
    const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
    struct Case {
        const char* what;
        // Wrapping the call defers it until the loop has cleared the last error. Called while the
        // table was being built, the cases would overwrite each other's errors.
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"a short wide buffer", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wbuf, 2); },
         ERROR_INSUFFICIENT_BUFFER},
        {"a short narrow buffer",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", 1, buf, 1, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"zero-length input", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wbuf, 2); },
         ERROR_INVALID_PARAMETER},
        {"null input", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wbuf, 2); },
         ERROR_INVALID_PARAMETER},
        {"a null output with a size", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 2); },
         ERROR_INVALID_PARAMETER},
        {"an unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wbuf, 2); },
         ERROR_INVALID_PARAMETER},
        {"strict invalid UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wbuf, 2); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"a strict lone surrogate",
         [&] {
             // Without WC_ERR_INVALID_CHARS an unpaired surrogate is converted to the bytes of
             // U+FFFD, as InvalidUtf8BecomesReplacementUnlessStrict checks. The flag turns that
             // into a failure.
             return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate.c_str(), 1, buf, 2,
                                        nullptr, nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"UTF-8 with MB_PRECOMPOSED",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wbuf, 2); }, ERROR_INVALID_FLAGS},
        {"UTF-8 with a default character",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, buf, 2, "#", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"WC_ERR_INVALID_CHARS outside UTF-8",
         [&] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, L"a", 1, buf, 2, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        // Resetting for each case stops an error left by the previous one from satisfying the
        // check, as several neighbours expect the same code.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what << " should fail with " << c.error;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(CodePages, InvalidUtf8BecomesReplacementUnlessStrict) {
    // The literal is split because a hex escape takes in every hex digit after it: "\xFFb" would
    // be read as one escape, not as 0xFF and 'b'.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xFF"
                              "b"),
              L"a\uFFFDb");
    // These are the first two bytes of the three-byte U+20AC, so replacing byte by byte would give
    // two characters here.
    EXPECT_EQ(ToWide(CP_UTF8, "\xE2\x82"), L"\uFFFD") << "a cut sequence is one replacement";
    // Strict mode has to judge the input bytes. A check that looked for U+FFFD in the output would
    // wrongly refuse this well-formed sequence.
    EXPECT_EQ(ToWide(CP_UTF8, "\xEF\xBF\xBD", MB_ERR_INVALID_CHARS), L"\uFFFD")
        << "a real U+FFFD is valid input even in strict mode";
    EXPECT_EQ(ToNarrow(CP_UTF8, std::wstring(1, 0xDC00)), "\xEF\xBF\xBD");
    // Each half sits in its own wchar_t. Encoding them separately would give two replacements,
    // while joining them gives U+1F600 and its four bytes.
    const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(ToNarrow(CP_UTF8, pair), "\xF0\x9F\x98\x80")
        << "a UTF-16 pair that reached wide text is joined";
}

// UseAnsiCodePage is not called here, so these answers come from the machine record's default.
// U+4E2D is used because a single-byte Western page could not hold it.
TEST_F(CodePages, AnsiIsUtf8ByDefault) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(ToWide(CP_ACP, "\xC3\xA9"), L"\u00e9");
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u4e2d"), "\xE4\xB8\xAD") << "nothing is lost under the default code page";
    EXPECT_EQ(win32::WideToAnsi(L"\u00e9\u4e2d"), "\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(win32::AnsiToWide("\xC3\xA9"), L"\u00e9");
}

TEST_F(CodePages, Ansi1252KeepsWhatItCanAndMarksTheRest) {
    UseAnsiCodePage(1252);
    EXPECT_EQ(GetACP(), 1252u);
    // 0x80 tells 1252 from a plain byte-to-code-point copy: the page puts the euro sign there,
    // while a copy would give U+0080.
    EXPECT_EQ(ToWide(CP_ACP, "\xE9\x80"), L"\u00e9\u20ac");
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u00e9"), "\xE9");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 2)
        << "size query: one byte and the terminator";

    // Preset to FALSE so that a TRUE must have been written by the conversion.
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, L"a\u4e2db", nullptr, &usedDefault), "a?b") << "1252 cannot hold U+4E2D";
    EXPECT_TRUE(usedDefault);
    usedDefault = FALSE;
    // U+1F600 is one wchar_t here and so takes one default character. Treated as a surrogate pair
    // it would have produced "###".
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u4e2d\U0001F600", "#", &usedDefault), "##")
        << "the caller's default character";
    EXPECT_TRUE(usedDefault);
    // usedDefault is still TRUE from the call above and is deliberately not reset, so FALSE
    // afterwards shows that the call itself clears it.
    EXPECT_EQ(ToNarrow(CP_ACP, L"plain", nullptr, &usedDefault), "plain");
    EXPECT_FALSE(usedDefault) << "cleared when every character maps";

    // 1252 assigns no character to 0x81 and 0x8D. They map to the control code points of the same
    // value, which lets the next line turn U+0081 back into its byte.
    EXPECT_EQ(ToWide(1252, "\x81\x8D"), L"\u0081\u008d") << "the undefined bytes keep their value";
    EXPECT_EQ(ToNarrow(1252, L"\u0081"), "\x81");
    // The helpers follow the machine's page as CP_ACP does: the same text gave five bytes under
    // the UTF-8 default and gives two here, one of them the '?' replacement.
    EXPECT_EQ(win32::WideToAnsi(L"\u00e9\u4e2d"), "\xE9?");
    EXPECT_EQ(win32::AnsiToWide("\xE9"), L"\u00e9");
}

TEST_F(CodePages, Ansi936IsDoubleByte) {
    UseAnsiCodePage(936);
    // 0xD6 is a lead byte and takes 0xD0 with it, so three bytes become two characters.
    EXPECT_EQ(ToWide(CP_ACP, "a\xD6\xD0"), L"a\u4e2d");
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u4e2d\u6587"), "\xD6\xD0\xCE\xC4");
    // CP_THREAD_ACP resolves to the same page as CP_ACP here: two bytes for the character and one
    // for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, L"\u4e2d", -1, nullptr, 0, nullptr, nullptr), 3)
        << "a double-byte character counts two bytes";
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u0e01x", nullptr, &usedDefault), "?x") << "936 has no Thai";
    EXPECT_TRUE(usedDefault);

    char buf[2];
    SetLastError(0);
    // 'a' takes one of the two bytes, and a double-byte character can't be split over the end. The
    // call answers 0 as a whole, not the count of what did fit.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u4e2d", 2, buf, 2, nullptr, nullptr), 0)
        << "the second character needs two more bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    wchar_t wbuf[4];
    SetLastError(0);
    // Length 1 ends the input right after the lead byte, so there is no trail byte to complete it.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xD6", 1, wbuf, 4), 0)
        << "a lone lead byte should fail with ERROR_NO_UNICODE_TRANSLATION";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // With length -1 the byte after 0xD6 is the NUL. A decoder that took it as the trail byte
    // would answer 1 and leave the output unterminated; the answer 2 is one unit for the stray
    // byte and one for the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xD6", -1, wbuf, 4), 2) << "the terminator is not swallowed";
    EXPECT_EQ(wbuf[1], L'\0');
}

TEST_F(CodePages, ValidPagesAndTheMachineAnswers) {
    for (UINT cp : {65001u, 1252u, 936u, 437u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_FALSE(IsValidCodePage(12345));
    EXPECT_EQ(GetOEMCP(), 437u);
    // 0x80 is a capital C with cedilla in 437, the euro sign in 1252 and invalid on its own in
    // UTF-8, so the result shows which page was used.
    EXPECT_EQ(ToWide(CP_OEMCP, "\x80"), L"\u00c7") << "the OEM page of the default machine is 437";
}

// --- C runtime and lstr text functions ---

TEST(CrtCompare, CaseFoldingIgnoresTheProcessLocale) {
    // A null locale queries without changing anything. The returned string may be overwritten by
    // the next setlocale, so it is copied before the switch to "C".
    const char* previous = setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    setlocale(LC_ALL, "C"); // a locale in which towupper knows no accents
    EXPECT_EQ(_wcsicmp(L"Caf\u00c9", L"caf\u00e9"), 0) << "accents fold through the table, not the locale";
    EXPECT_EQ(_wcsicmp(L"\u0424\u0430\u0439\u043b", L"\u0444\u0410\u0419\u041b"), 0) << "Cyrillic";
    EXPECT_EQ(lstrcmpiW(L"Docs\\A.TXT", L"docs\\a.txt"), 0);
    EXPECT_EQ(StrCmpIW(L"ABC", L"abc"), 0);
    // The locale belongs to the whole process, so it is put back before the other checks. The
    // EXPECT macros above don't return early, so this line is reached even when one fails.
    setlocale(LC_ALL, saved.c_str());

    EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
    EXPECT_GT(_wcsicmp(L"abcd", L"ABC"), 0);
    // '_' is 0x5F, between 'B' at 0x42 and 'b' at 0x62. Folding to upper case would reverse the
    // order.
    EXPECT_LT(_wcsicmp(L"a_b", L"aBc"), 0) << "letters fold to lower case, so '_' sorts before them";
    // Three characters stop short of 'X' and 'y'; a fourth brings them in and the strings differ.
    EXPECT_EQ(_wcsnicmp(L"abcX", L"ABCy", 3), 0);
    EXPECT_NE(_wcsnicmp(L"abcX", L"ABCy", 4), 0);
    EXPECT_EQ(_stricmp("Hello", "hELLO"), 0);
    // These are the UTF-8 bytes of the same letter in its two cases, which the wide functions
    // above treat as equal.
    EXPECT_NE(_stricmp("\xC3\xA9", "\xC3\x89"), 0) << "narrow text folds ASCII letters only";
    EXPECT_EQ(_strnicmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(StrCmpNIW(L"abcX", L"ABCy", 3), 0);
    EXPECT_LT(lstrcmpW(L"A", L"a"), 0) << "ordinal";
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    EXPECT_LT(lstrcmpW(nullptr, L""), 0) << "null sorts first";
    // _wcsicmp reports a null argument through a special return value and errno, whereas lstrcmpW
    // gives null a place in the order.
    errno = 0;
    EXPECT_EQ(_wcsicmp(nullptr, L"a"), _NLSCMPERROR);
    EXPECT_EQ(errno, EINVAL);

    const wchar_t* hay = L"Path\\To\\FILE.txt";
    // "Path\" is five units long, so the match starts at index 5. The answer points into the
    // searched string, not to a copy.
    EXPECT_EQ(StrStrIW(hay, L"to\\file"), hay + 5);
    EXPECT_EQ(StrStrIW(hay, L"missing"), nullptr);
    EXPECT_EQ(StrStrIW(hay, L""), nullptr) << "an empty needle finds nothing";
}

TEST(CrtCopy, SecureCopiesRefuseOrCutAsTheRuntimeDoes) {
    // Capture starts before the refused copy so that its note is counted, and ends before the
    // later deliberate refusals, which would add to the count.
    win32test::CaptureDebugOutput(true);
    wchar_t buf[5];
    EXPECT_EQ(wcscpy_s(buf, L"abcd"), 0);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(wcscpy_s(buf, L"abcde"), ERANGE) << "four characters fit beside the terminator";
    EXPECT_STREQ(buf, L"") << "a refused copy empties the destination";
    EXPECT_EQ(win32test::DebugOutput().size(), 1u) << "the caller's fault is noted once";
    win32test::CaptureDebugOutput(false);

    // _TRUNCATE asks for as much as fits: four of the seven characters and the terminator.
    // STRUNCATE tells the caller that text was lost.
    EXPECT_EQ(wcsncpy_s(buf, L"abcdefg", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(buf, L"abcd");
    // A count below the source length is a request for a prefix, not a truncation, so the result
    // is 0.
    EXPECT_EQ(wcsncpy_s(buf, L"abcdefg", 2), 0);
    EXPECT_STREQ(buf, L"ab");
    // Five characters and a terminator need six units. Without _TRUNCATE the copy is refused, not
    // cut.
    EXPECT_EQ(wcsncpy_s(buf, L"abcdefg", 5), ERANGE);
    EXPECT_EQ(wcscpy_s(buf, L"ab"), 0);
    // Two characters, two more and the terminator fill the five units exactly, so the next single
    // character no longer fits.
    EXPECT_EQ(wcscat_s(buf, L"cd"), 0);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(wcscat_s(buf, L"e"), ERANGE);
    EXPECT_STREQ(buf, L"");
    // The size is written out because a null destination has no array to deduce it from; the null
    // source uses the same form.
    EXPECT_EQ(wcscpy_s(buf, 5, nullptr), EINVAL);
    EXPECT_EQ(wcscpy_s(nullptr, 5, L"a"), EINVAL);

    char nb[4];
    EXPECT_EQ(strcpy_s(nb, "abc"), 0);
    EXPECT_EQ(strcat_s(nb, "d"), ERANGE);
    EXPECT_EQ(strncpy_s(nb, "abcdef", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(nb, "abc");

    wchar_t lbuf[4];
    // The count 4 includes the terminator here, so three characters are copied. In wcsncpy_s the
    // count leaves it out.
    EXPECT_EQ(lstrcpynW(lbuf, L"abcdef", 4), lbuf);
    EXPECT_STREQ(lbuf, L"abc") << "lstrcpyn keeps room for the terminator";
    EXPECT_EQ(lstrlenW(lbuf), 3);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    wchar_t cat[8] = L"ab";
    EXPECT_STREQ(lstrcatW(cat, L"cd"), L"abcd");
    EXPECT_STREQ(lstrcpyW(cat, L"x"), L"x");
    // _wcsdup allocates the copy with malloc and the caller owns it, hence the free below.
    wchar_t* dup = _wcsdup(L"copy");
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup, L"copy");
    free(dup);
}

TEST(CrtCase, ChangesCaseThroughTheTable) {
    // The sharp s has no single upper-case character, and an in-place conversion can't grow the
    // text to "SS", so it must come through both directions unchanged.
    wchar_t w[] = L"Stra\u00dfe \u00e9t\u00e9";
    EXPECT_EQ(_wcsupr_s(w), 0);
    EXPECT_STREQ(w, L"STRA\u00dfE \u00c9T\u00c9");
    EXPECT_STREQ(_wcslwr(w), L"stra\u00dfe \u00e9t\u00e9");
    // The size is the sole limit on the search for a terminator. Neither unit is NUL, so the call
    // is refused.
    wchar_t unterminated[2] = {L'a', L'b'};
    EXPECT_EQ(_wcsupr_s(unterminated, 2), EINVAL) << "no terminator within the size";
    char n[] = "Mixed \xC3\xA9";
    EXPECT_STREQ(_strupr(n), "MIXED \xC3\xA9") << "narrow bytes past ASCII are never touched";
    EXPECT_STREQ(_strlwr(n), "mixed \xC3\xA9");

    wchar_t buf[] = L"abc\u00e9";
    // The count limits the change to the first two characters, and the answer is the number
    // processed.
    EXPECT_EQ(CharUpperBuffW(buf, 2), 2u);
    EXPECT_STREQ(buf, L"ABc\u00e9");
    EXPECT_EQ(CharLowerW(buf), buf);
    EXPECT_STREQ(buf, L"abc\u00e9");
    // CharUpperW takes either a string or one character: a pointer value whose upper bits are zero
    // is the character itself, so U+00E9 comes back as U+00C9 and nothing is dereferenced.
    EXPECT_EQ(
        reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(L'\u00e9')))),
        static_cast<uintptr_t>(L'\u00c9'))
        << "a character in the pointer's low word comes back converted";
    EXPECT_TRUE(IsCharAlphaNumericW(L'\u00e9'));
    EXPECT_TRUE(IsCharAlphaNumericW(L'7'));
    EXPECT_FALSE(IsCharAlphaNumericW(L'-'));
}

TEST(CrtNumbers, ParseAndPrintWithWindowsWidths) {
    // The columns are long long so that one table holds all three widths. 2147483648 is one past
    // the 32-bit maximum: _wtoi and _wtol stop at 2147483647 while _wtoi64 keeps the value.
    struct Case {
        const wchar_t* text;
        long long asInt;
        long long asLong;
        long long asInt64;
    } cases[] = {
        {L"  42xyz", 42, 42, 42},
        {L"\t-17", -17, -17, -17},
        {L"+8", 8, 8, 8},
        {L"abc", 0, 0, 0},
        {L"2147483648", INT_MAX, INT32_MAX, 2147483648LL},
        {L"-2147483649", INT_MIN, INT32_MIN, -2147483649LL},
        {L"99999999999999999999", INT_MAX, INT32_MAX, LLONG_MAX},
        {L"-9223372036854775808", INT_MIN, INT32_MIN, LLONG_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_wtoi(c.text), c.asInt) << "_wtoi " << win32::WideToUtf8(c.text);
        // The expected limits are 32-bit even where the platform's own long has 64 bits.
        EXPECT_EQ(_wtol(c.text), c.asLong) << "_wtol saturates at 32 bits: " << win32::WideToUtf8(c.text);
        EXPECT_EQ(_wtoi64(c.text), c.asInt64) << "_wtoi64 " << win32::WideToUtf8(c.text);
    }
    // The table above has already overflowed several times, so errno is cleared to tie ERANGE to
    // the next call.
    errno = 0;
    EXPECT_EQ(_wtol(L"5000000000"), INT32_MAX);
    EXPECT_EQ(errno, ERANGE) << "overflow sets ERANGE";
    EXPECT_EQ(_atoi64("-12345678901"), -12345678901LL);

    // Leading space is skipped and parsing stops at 'x': -1.25 times 100 is -125.
    EXPECT_DOUBLE_EQ(_wtof(L" -1.25e2x"), -125.0);

    wchar_t buf[40];
    EXPECT_EQ(_itow_s(-255, buf, 10), 0);
    EXPECT_STREQ(buf, L"-255");
    EXPECT_EQ(_itow_s(-1, buf, 16), 0);
    EXPECT_STREQ(buf, L"ffffffff") << "outside radix 10 a negative int is its 32-bit unsigned form";
    // The same -1 gives sixteen digits here and eight above, because the width of the type decides
    // the unsigned form.
    EXPECT_EQ(_i64tow_s(-1, buf, 16), 0);
    EXPECT_STREQ(buf, L"ffffffffffffffff");
    EXPECT_EQ(_ui64tow_s(18446744073709551615ull, buf, 10), 0);
    EXPECT_STREQ(buf, L"18446744073709551615");
    // Radix 2 writes one digit for each of the 32 set bits, and with the terminator that is 33 of
    // the 40 units.
    EXPECT_EQ(_ultow_s(0xFFFFFFFFu, buf, 2), 0);
    EXPECT_EQ(wcslen(buf), 32u);
    wchar_t small[3];
    EXPECT_EQ(_itow_s(123, small, 10), ERANGE) << "three digits and the terminator need four";
    EXPECT_STREQ(small, L"");
    EXPECT_EQ(_itow_s(1, buf, 1), EINVAL) << "radix 1";
}

} // namespace
