// UrlUnescapeA: decoding, sizes, in-place use and refused calls.
#include "Win32.h"

#include "TestEnv.h"

namespace {

TEST(UrlUnescape, DecodesEscapesAndAnswersSizes) {
    // Worked through: "%20" gives a space, "%2F" a slash and "%41" an A, while "%zz" and "%4?"
    // stay, so 24 characters become 18.
    char url[] = "/dav/a%20b%2Fc%zz%4?x%41";
    char out[64];
    DWORD size = sizeof(out);
    ASSERT_EQ(UrlUnescapeA(url, out, &size, 0), S_OK);
    EXPECT_STREQ(out, "/dav/a b/c%zz%4?xA") << "a % without two hexadecimal digits stays";
    // On success the size leaves the terminator out (18 here); a refused short buffer is told 19,
    // with it.
    EXPECT_EQ(size, strlen(out));

    // The size goes in as capacity and comes back as length, so the 18 left by the last call has
    // to be replaced.
    size = sizeof(out);
    ASSERT_EQ(UrlUnescapeA(url, out, &size, URL_DONT_UNESCAPE_EXTRA_INFO), S_OK);
    EXPECT_STREQ(out, "/dav/a b/c%zz%4?x%41") << "nothing after ? is decoded";

    char small[4] = "old";
    size = sizeof(small);
    EXPECT_EQ(UrlUnescapeA(url, small, &size, 0), E_POINTER);
    EXPECT_EQ(size, 19u) << "the size needed, terminator included";
    EXPECT_STREQ(small, "old") << "a short buffer is left alone";

    char inPlace[] = "a%20b";
    // In place, both output arguments may be null: decoding never lengthens a text, so the result
    // fits where the source was.
    EXPECT_EQ(UrlUnescapeA(inPlace, nullptr, nullptr, URL_UNESCAPE_INPLACE), S_OK);
    EXPECT_STREQ(inPlace, "a b");
    EXPECT_EQ(UrlUnescapeA(nullptr, out, &size, 0), E_INVALIDARG);
    EXPECT_EQ(UrlUnescapeA(url, out, nullptr, 0), E_INVALIDARG);
}

TEST(UrlEscape, EscapesWhatAUrlCannotHold) {
    // Without URL_ESCAPE_PERCENT a % is left as it is, and text from the ? on is not escaped; with
    // URL_ESCAPE_SEGMENT_ONLY the separators / ? # are escaped too.
    struct Case {
        const wchar_t* in;
        DWORD flags;
        const wchar_t* out;
    } const cases[] = {
        {L"https://h:443/dav/a b<c>.txt", 0, L"https://h:443/dav/a%20b%3Cc%3E.txt"},
        {L"https://h:443/dav/a%b.txt", 0, L"https://h:443/dav/a%b.txt"},
        {L"https://h:443/dav/a%b.txt", URL_ESCAPE_PERCENT, L"https://h:443/dav/a%25b.txt"},
        {L"http://h/Gr\u00FC\u00DFe", URL_ESCAPE_AS_UTF8, L"http://h/Gr%C3%BC%C3%9Fe"},
        {L"http://h/a b?c d#e f", 0, L"http://h/a%20b?c d#e f"},
        {L"a/b?c#d %", URL_ESCAPE_SEGMENT_ONLY | URL_ESCAPE_PERCENT, L"a%2Fb%3Fc%23d%20%25"},
        {L"x~y_z-1.2", URL_ESCAPE_SEGMENT_ONLY, L"x~y_z-1.2"},
    };
    for (const Case& c : cases) {
        WCHAR out[128];
        // Counted in characters, not bytes, as the buffer is wide.
        DWORD size = 128;
        ASSERT_EQ(UrlEscapeW(c.in, out, &size, c.flags), S_OK) << c.in;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(size, wcslen(c.out));
    }
    WCHAR small[4];
    DWORD size = 4;
    // "a b" becomes "a%20b", 5 characters and a terminator, which 4 cannot hold.
    EXPECT_EQ(UrlEscapeW(L"a b", small, &size, 0), E_POINTER);
    EXPECT_EQ(size, 6u) << "the size needed, terminator included";
    EXPECT_EQ(UrlEscapeW(nullptr, small, &size, 0), E_INVALIDARG);
}

} // namespace
