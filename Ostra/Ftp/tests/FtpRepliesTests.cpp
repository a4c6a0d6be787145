// What the FTP connection reads in server replies, and how it maps login failures.
#include "FtpReplies.h"

#include "WinInet.h"

#include <gtest/gtest.h>

namespace {

// Hands literal reply texts and error codes to the reply parsers, the percent doubler and the
// login error mapping, so no server or connection takes part. A parser is checked on both its
// return value and its out-parameter, which is loaded with a recognisable value first so that a
// failed parse can be shown to leave it alone. Expected times are built by Utc and compared by
// Same over both halves of the FILETIME, so a kept fraction of a second would show as a
// difference. The tests share no state and can run in any order.
FILETIME Utc(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

bool Same(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

TEST(FtpRepliesTest, FeatureWordsAreMatchedExactly) {
    int flags[VFTP_FEATURE_COUNT] = {};
    // The MLST line carries a list of facts after its word, and the word alone must set the flag.
    // It must not count for MLSD, which the sum further down checks.
    VFtpMatchFeatureWords(
        L"211-Features:\r\n MDTM\r\n SIZE\r\n UTF8\r\n MLST type*;size*;modify*;\r\n211 End\r\n", flags);
    EXPECT_EQ(flags[VFTP_MDTM], 1);
    EXPECT_EQ(flags[VFTP_SIZE], 1);
    EXPECT_EQ(flags[VFTP_UTF8], 1);
    EXPECT_EQ(flags[VFTP_MLST], 1);
    EXPECT_EQ(flags[VFTP_MFMT], 0);
    EXPECT_EQ(flags[VFTP_MLSD] + flags[VFTP_MFF] + flags[VFTP_REST] + flags[VFTP_LANG], 0);

    int help[VFTP_FEATURE_COUNT] = {};
    VFtpMatchFeatureWords(L"214-Commands:\r\n MFMT* mdtm Size\r\n214 End\r\n", help);
    for (int flag : help)
        EXPECT_EQ(flag, 0) << "a starred word and words in another case name nothing";
    // An error reply and a null reply are both accepted and set nothing. The array is the one from
    // the HELP text above, still all zero.
    VFtpMatchFeatureWords(L"500 FEAT not understood", help);
    VFtpMatchFeatureWords(nullptr, help);
    for (int flag : help)
        EXPECT_EQ(flag, 0);
    help[VFTP_REST] = 1;
    VFtpMatchFeatureWords(L"214 LANG", help);
    EXPECT_EQ(help[VFTP_REST], 1) << "flags already set stay set";
    EXPECT_EQ(help[VFTP_LANG], 1);
}

TEST(FtpRepliesTest, TimesOfMdtmAndMlstReplies) {
    const FILETIME expected = Utc(2023, 1, 2, 3, 4, 5);
    // Differs from the expected time in every field, so a parser that writes part of a result
    // before it fails is caught.
    const FILETIME untouched = Utc(1999, 9, 9, 9, 9, 9);
    struct Case {
        const wchar_t* reply;
        bool mlst;
        int result;
    } cases[] = {
        {L"213 20230102030405\r\n", false, 0},
        {L"213 20230102030405.123\r\n", false, 0},
        {L"550 /x/213.txt: no such file\r\n", false, -1},
        {L"550 Could not get file modification time. 213 20230102030405\r\n", false, -1},
        {L"213 \r\n", false, -1},
        {L"213", false, -1},
        {L"213 20231302030405\r\n", false, -1},
        {L"213 2023ab02030405\r\n", false, -1},
        {L"250-Listing a.txt\r\n type=file;size=5;modify=20230102030405; a.txt\r\n250 End\r\n", true, 0},
        {L"250-Listing a.txt\r\n Type=file;Modify=20230102030405.5; a.txt\r\n250 End\r\n", true, 0},
        {L"250-Listing a.txt\r\n type=file;size=5; a.txt\r\n250 End\r\n", true, -1},
        {L"500 Unknown command.\r\n", true, -1},
        {L"550 modify=20230102030405\r\n", true, -1},
    };
    for (const auto& c : cases) {
        FILETIME time = untouched;
        // The row picks the parser. Both must give the same whole second: 030405.123 and 030405.5
        // read as 03:04:05, while month 13 in 20231302030405 is refused.
        const int result = c.mlst ? VFtpParseMlstReply(c.reply, &time) : VFtpParseMdtmReply(c.reply, &time);
        EXPECT_EQ(result, c.result) << c.reply;
        EXPECT_TRUE(Same(time, c.result == 0 ? expected : untouched)) << c.reply;
    }
    EXPECT_EQ(VFtpParseMdtmReply(nullptr, nullptr), -1);
}

TEST(FtpRepliesTest, SizeOfASizeReply) {
    LONGLONG size = 7;
    EXPECT_TRUE(VFtpParseSizeReply(L"213 1048576\r\n", &size));
    EXPECT_EQ(size, 1048576);
    EXPECT_TRUE(VFtpParseSizeReply(L"213 \r\n", &size));
    EXPECT_EQ(size, 0) << "no number reads as 0";
    // The 23 digits exceed the LONGLONG maximum of about 9.2e18. Only the sign is checked, so the
    // exact value at which reading stops is left open.
    EXPECT_TRUE(VFtpParseSizeReply(L"213 99999999999999999999999\r\n", &size));
    EXPECT_GT(size, 0) << "a number too large for 64 bits stops before it overflows";
    size = 7;
    // The 213 here belongs to the path. Only a 213 that is the reply's own code may be read as a
    // size.
    EXPECT_FALSE(VFtpParseSizeReply(L"550 /a/213 is not retrievable\r\n", &size));
    EXPECT_FALSE(VFtpParseSizeReply(L"550 SIZE not allowed in ASCII mode", &size));
    EXPECT_EQ(size, 7) << "a reply without 213 leaves the size";
}

TEST(FtpRepliesTest, AStatReplyListsAPathOnlyByItsName) {
    // The name holds a space, so taking the last blank-separated word of the line, "b.txt", would
    // miss it.
    EXPECT_TRUE(VFtpStatListsName(L"213-Status follows:\r\n-rw-r--r--    1 14       0               5 Jan 02 "
                                  L"03:04 a b.txt\r\n213 End of status\r\n",
                                  L"a b.txt"));
    EXPECT_FALSE(VFtpStatListsName(L"213-Status follows:\r\n213 End of status\r\n", L"missing.txt"))
        << "an empty listing names nothing";
    // "xa.txt" ends in "a.txt", so comparing line endings alone would report a file that is not
    // there.
    EXPECT_FALSE(VFtpStatListsName(
        L"213-Status follows:\r\n-rw-r--r-- 1 a a 5 Jan 02 03:04 xa.txt\r\n213 End\r\n", L"a.txt"));
    EXPECT_FALSE(VFtpStatListsName(L"213 a.txt", L"a.txt"))
        << "the first and last lines are the reply's frame";
}

// 1460 and 1326 are the Windows codes for a timeout and a failed logon. A wrong user name, a wrong
// password and a refused login share 1326, so a caller cannot tell them apart.
TEST(FtpRepliesTest, ConnectErrorsMapToLibraryResults) {
    const struct {
        DWORD error;
        int result;
    } cases[] = {{ERROR_INTERNET_TIMEOUT, 1460},
                 {ERROR_INTERNET_INCORRECT_USER_NAME, 1326},
                 {ERROR_INTERNET_INCORRECT_PASSWORD, 1326},
                 {ERROR_INTERNET_LOGIN_FAILURE, 1326},
                 {ERROR_INTERNET_CANNOT_CONNECT, -1},
                 {ERROR_INTERNET_NAME_NOT_RESOLVED, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(MapConnectError(c.error), c.result) << c.error;
}

TEST(FtpRepliesTest, PercentSignsAreDoubledForFtpCommandA) {
    EXPECT_EQ(VFtpDoublePercent("MDTM /a b%.txt"), "MDTM /a b%%.txt");
    // Signs that already stand in pairs are doubled again, two becoming four. A command must
    // therefore pass through this function once only.
    EXPECT_EQ(VFtpDoublePercent("%%"), "%%%%");
    EXPECT_EQ(VFtpDoublePercent(""), "");
}

} // namespace
