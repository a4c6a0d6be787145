// UrlUnescapeA: decoding, sizes, in-place use and refused calls.
#include "Win32.h"

#include "TestEnv.h"

namespace {

// Checks UrlUnescapeA with a separate output buffer, in place, and with null arguments. On success
// size is the text length without the terminator, 18 for the first call; when the buffer is too
// short it is the room needed, 19.
TEST(UrlUnescape, DecodesEscapesAndAnswersSizes) {
    char url[] = "/dav/a%20b%2Fc%zz%4?x%41";
    char out[64];
    DWORD size = sizeof(out);
    ASSERT_EQ(UrlUnescapeA(url, out, &size, 0), S_OK);
    EXPECT_STREQ(out, "/dav/a b/c%zz%4?xA") << "a % without two hexadecimal digits stays";
    EXPECT_EQ(size, strlen(out));

    // The call before left the text length in size, so the capacity is set again.
    size = sizeof(out);
    ASSERT_EQ(UrlUnescapeA(url, out, &size, URL_DONT_UNESCAPE_EXTRA_INFO), S_OK);
    EXPECT_STREQ(out, "/dav/a b/c%zz%4?x%41") << "nothing after ? is decoded";

    char small[4] = "old";
    size = sizeof(small);
    EXPECT_EQ(UrlUnescapeA(url, small, &size, 0), E_POINTER);
    EXPECT_EQ(size, 19u) << "the size needed, terminator included";
    EXPECT_STREQ(small, "old") << "a short buffer is left alone";

    char inPlace[] = "a%20b";
    // In-place decoding needs no output buffer or size, since the text can only get shorter.
    EXPECT_EQ(UrlUnescapeA(inPlace, nullptr, nullptr, URL_UNESCAPE_INPLACE), S_OK);
    EXPECT_STREQ(inPlace, "a b");
    EXPECT_EQ(UrlUnescapeA(nullptr, out, &size, 0), E_INVALIDARG);
    EXPECT_EQ(UrlUnescapeA(url, out, nullptr, 0), E_INVALIDARG);
}

} // namespace
