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

// Checks conversions between bytes and wide text for UTF-8, 1252, 936 and 437, with the exact
// result, size and last error. The helpers ToWide and ToNarrow serve the cases that succeed; tests
// of failures, terminators and short buffers call the Windows functions directly. UseAnsiCodePage
// changes the machine record that GetACP, CP_ACP and the win32 helpers answer from, so it has to
// come before the conversions it should affect. The tests of the defaults need a record that has
// not been changed.
class CodePages : public TelvaTest {
protected:
    void UseAnsiCodePage(UINT cp) { win32test::MachineRecordForTest().ansiCodePage = cp; }

    // Converts with a size query first, as callers do, and checks that both agree.
    static std::wstring ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
        // A null output with size 0 asks only for the length. The input must not be empty, since a
        // length of 0 is refused and the check below would fail.
        const int need =
            MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        EXPECT_GT(need, 0) << "size query should succeed, last error " << GetLastError();
        // A failed query gives an empty string, so a bad answer never becomes a huge allocation.
        std::wstring out(static_cast<size_t>(need > 0 ? need : 0), L'\0');
        const int got =
            MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), need);
        EXPECT_EQ(got, need) << "the conversion writes exactly the size the query answered";
        return out;
    }
    // The default character stays null unless a test passes one, because UTF-8 refuses it with
    // ERROR_INVALID_PARAMETER.
    static std::string ToNarrow(UINT cp, const std::wstring& text, LPCSTR defaultChar = nullptr,
                                BOOL* usedDefault = nullptr) {
        const int need = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             defaultChar, usedDefault);
        EXPECT_GT(need, 0) << "size query should succeed, last error " << GetLastError();
        std::string out(static_cast<size_t>(need > 0 ? need : 0), '\0');
        // usedDefault goes to both calls, so the caller sees what the real conversion left in it.
        const int got = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                            need, defaultChar, usedDefault);
        EXPECT_EQ(got, need);
        return out;
    }
};

TEST_F(CodePages, Utf8BothWaysForEveryWidth) {
    struct Case {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"plain ASCII", L"plain ASCII"},
        {"caf\xC3\xA9", L"caf\u00e9"},                  // two bytes
        {"\xE2\x82\xAC 5", L"\u20ac 5"},                // three bytes
        {"\xF0\x9F\x98\x80", std::wstring(1, 0x1F600)}, // four bytes, one wchar_t unit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(CP_UTF8, c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(ToNarrow(CP_UTF8, c.wide), c.utf8) << c.utf8;
    }
    // Wide text here holds U+1F600 in one wchar_t, while UTF-16 needs the two units D83D and DE00.
    EXPECT_EQ(win32::WideToUtf16(std::wstring(1, 0x1F600)), std::u16string(u"\xD83D\xDE00"))
        << "outside the BMP is a surrogate pair only in UTF-16";
}

TEST_F(CodePages, TerminatedInputCountsTheTerminator) {
    wchar_t buf[8];
    SetLastError(0);
    // A length of -1 means that the input ends at its NUL, which is converted and counted: a, b,
    // U+00E9 and the terminator make 4.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, nullptr, 0), 4) << "three characters and NUL";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, buf, 8), 4);
    EXPECT_STREQ(buf, L"ab\u00e9");
    EXPECT_EQ(GetLastError(), 0u) << "success leaves the last error alone";
    char narrow[8];
    // Two bytes for U+00E9 and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, narrow, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(narrow, "\xC3\xA9");
}

TEST_F(CodePages, RefusedCallsAndTheirErrors) {
    wchar_t wbuf[2];
    char buf[2];
    // Half of a surrogate pair, which has no UTF-8 form of its own.
    const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
    struct Case {
        const char* what;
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
             // A replacement character would need three bytes and buf has two, so this row also
             // expects the translation error and not the one for a short buffer.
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
        // Neighbouring rows can expect the same code, so a value left by the row before must not
        // satisfy this one.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what << " should fail with " << c.error;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(CodePages, InvalidUtf8BecomesReplacementUnlessStrict) {
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xFF escape.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xFF"
                              "b"),
              L"a\uFFFDb");
    EXPECT_EQ(ToWide(CP_UTF8, "\xE2\x82"), L"\uFFFD") << "a cut sequence is one replacement";
    EXPECT_EQ(ToWide(CP_UTF8, "\xEF\xBF\xBD", MB_ERR_INVALID_CHARS), L"\uFFFD")
        << "a real U+FFFD is valid input even in strict mode";
    // A lone low surrogate without the strict flag becomes U+FFFD, whose UTF-8 form is these three
    // bytes.
    EXPECT_EQ(ToNarrow(CP_UTF8, std::wstring(1, 0xDC00)), "\xEF\xBF\xBD");
    // Two wchar_t units that together mean U+1F600. They must give one four-byte sequence, not two
    // replacements.
    const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(ToNarrow(CP_UTF8, pair), "\xF0\x9F\x98\x80")
        << "a UTF-16 pair that reached wide text is joined";
}

TEST_F(CodePages, AnsiIsUtf8ByDefault) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(ToWide(CP_ACP, "\xC3\xA9"), L"\u00e9");
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u4e2d"), "\xE4\xB8\xAD") << "nothing is lost under the default code page";
    // WideToAnsi and AnsiToWide follow the ANSI code page; under 1252 the same text loses its
    // second character.
    EXPECT_EQ(win32::WideToAnsi(L"\u00e9\u4e2d"), "\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(win32::AnsiToWide("\xC3\xA9"), L"\u00e9");
}

TEST_F(CodePages, Ansi1252KeepsWhatItCanAndMarksTheRest) {
    UseAnsiCodePage(1252);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(ToWide(CP_ACP, "\xE9\x80"), L"\u00e9\u20ac");
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u00e9"), "\xE9");
    // The same input needs 3 under UTF-8, so a size must be queried with the code page that is
    // used for the conversion.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 2)
        << "size query: one byte and the terminator";

    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, L"a\u4e2db", nullptr, &usedDefault), "a?b") << "1252 cannot hold U+4E2D";
    EXPECT_TRUE(usedDefault);
    usedDefault = FALSE;
    // U+1F600 is one wchar_t here and so gets one default character; two characters give "##".
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u4e2d\U0001F600", "#", &usedDefault), "##")
        << "the caller's default character";
    EXPECT_TRUE(usedDefault);
    // usedDefault is still TRUE from the call before, and is left so on purpose: FALSE afterwards
    // shows that the conversion cleared it.
    EXPECT_EQ(ToNarrow(CP_ACP, L"plain", nullptr, &usedDefault), "plain");
    EXPECT_FALSE(usedDefault) << "cleared when every character maps";

    // 1252 assigns no character to 81 and 8D, so they pass as U+0081 and U+008D, and the next
    // check shows 81 coming back unchanged.
    EXPECT_EQ(ToWide(1252, "\x81\x8D"), L"\u0081\u008d") << "the undefined bytes keep their value";
    EXPECT_EQ(ToNarrow(1252, L"\u0081"), "\x81");
    EXPECT_EQ(win32::WideToAnsi(L"\u00e9\u4e2d"), "\xE9?");
    EXPECT_EQ(win32::AnsiToWide("\xE9"), L"\u00e9");
}

TEST_F(CodePages, Ansi936IsDoubleByte) {
    UseAnsiCodePage(936);
    EXPECT_EQ(ToWide(CP_ACP, "a\xD6\xD0"), L"a\u4e2d");
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u4e2d\u6587"), "\xD6\xD0\xCE\xC4");
    // CP_THREAD_ACP follows the machine's ANSI page as well: two bytes for the character and one
    // for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, L"\u4e2d", -1, nullptr, 0, nullptr, nullptr), 3)
        << "a double-byte character counts two bytes";
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u0e01x", nullptr, &usedDefault), "?x") << "936 has no Thai";
    EXPECT_TRUE(usedDefault);

    char buf[2];
    SetLastError(0);
    // The a takes one byte and U+4E2D two, so three are needed and buf has two.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u4e2d", 2, buf, 2, nullptr, nullptr), 0)
        << "the second character needs two more bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    wchar_t wbuf[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xD6", 1, wbuf, 4), 0)
        << "a lone lead byte should fail with ERROR_NO_UNICODE_TRANSLATION";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Without the strict flag the lone lead byte still gives one character. If the decoder took
    // the NUL as its second byte, the answer would be 1 and the text would have no end.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xD6", -1, wbuf, 4), 2) << "the terminator is not swallowed";
    EXPECT_EQ(wbuf[1], L'\0');
}

TEST_F(CodePages, ValidPagesAndTheMachineAnswers) {
    for (UINT cp : {65001u, 1252u, 936u, 437u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_FALSE(IsValidCodePage(12345));
    EXPECT_EQ(GetOEMCP(), 437u);
    // The same byte is the euro sign in 1252, so this result shows that CP_OEMCP does not use the
    // ANSI page.
    EXPECT_EQ(ToWide(CP_OEMCP, "\x80"), L"\u00c7") << "the OEM page of the default machine is 437";
}

} // namespace
