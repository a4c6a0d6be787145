// The readers of what an FTP server says: listing lines, the wildcard rules that choose
// entries, the folder of a PWD reply and where a CWD leads.
#include "FtpListing.h"
#include "FtpSession.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wininet::FtpListEntry;

ULONGLONG TicksOf(int year, int month, int day, int hour = 0, int minute = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

ULONGLONG TicksOf(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(FtpListingTest, ReadsTheLinesOfUnixAndDosListings) {
    const ULONGLONG now = TicksOf(2024, 3, 1, 12, 0);
    struct Case {
        const char* line;
        bool entry;
        const char* name;
        bool directory;
        int64_t size;
        ULONGLONG time;
    } cases[] = {
        // pyftpdlib and vsftpd (numeric owners), a year, a name with spaces, a link.
        {"-rw-r--r--   1 root     root         1048576 Jan 02 03:04 a.txt", true, "a.txt", false, 1048576,
         TicksOf(2024, 1, 2, 3, 4)},
        {"drwxr-xr-x    2 0        0            4096 Dec 17 09:02 sub dir", true, "sub dir", true, 4096,
         TicksOf(2023, 12, 17, 9, 2)},
        {"-rw-r--r--    1 ftp      ftp               0 Jul 04  2019 x  y", true, "x  y", false, 0,
         TicksOf(2019, 7, 4)},
        {"lrwxrwxrwx 1 ann staff 7 Feb 29 11:00 link -> target", true, "link", false, 7,
         TicksOf(2024, 2, 29, 11, 0)},
        {"-rw-r--r-- 1 ann 12 Mar 01 10:00 no-group\r", true, "no-group", false, 12,
         TicksOf(2024, 3, 1, 10, 0)},
        {"-rw-r--r-- 1 ann staff 5 Gr\xc3\xbc 01 10:00 bad-month", false, "", false, 0, 0},
        {"-rw-r--r-- 1 ann staff 99999999999999999999 Mar 01 10:00 huge", false, "", false, 0, 0},
        {"01-02-23  03:04AM       <DIR>          Folder", true, "Folder", true, 0, TicksOf(2023, 1, 2, 3, 4)},
        {"12-31-2022  11:59PM                 42 b c.txt", true, "b c.txt", false, 42,
         TicksOf(2022, 12, 31, 23, 59)},
        {"total 12", false, "", false, 0, 0},
        {"", false, "", false, 0, 0},
        {"-rw-r--r-- 1 ann staff 5 Mar 01 10:00", false, "", false, 0, 0},
        {"d", false, "", false, 0, 0},
    };
    for (const auto& c : cases) {
        FtpListEntry entry;
        ASSERT_EQ(wininet::ParseListLine(c.line, now, entry), c.entry) << c.line;
        if (!c.entry)
            continue;
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.directory, c.directory) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
        EXPECT_EQ(TicksOf(entry.lastWrite), c.time) << c.line;
    }
}

TEST(FtpListingTest, AListingKeepsEveryEntryInOrder) {
    const std::string text = "total 2\r\n"
                             "-rw-r--r-- 1 a a 1 Jan 01  2020 one\r\n"
                             "garbage\n"
                             "drwxr-xr-x 2 a a 0 Jan 01  2020 two\n"
                             "-rw-r--r-- 1 a a 3 Jan 01  2020 three";
    const auto entries = wininet::ParseListing(text, TicksOf(2024, 1, 1));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "one");
    EXPECT_TRUE(entries[1].directory);
    EXPECT_EQ(entries[2].name, "three") << "a last line without a line end";
}

TEST(FtpListingTest, WildcardsFollowWindowsRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "a.txt", true},   {"*.*", "Makefile", true},
        {"*.*", ".hidden", true}, {"*", "x", true},
        {"*.txt", "a.txt", true}, {"*.txt", "a.TXT", false},
        {"*.txt", "txt", false},  {"a?c", "abc", true},
        {"a?c", "ac", false},     {"a.*", "a", true},
        {"a.*", "ab", false},     {"*b*", "abc", true},
        {"**a**", "a", true},     {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"name", "name", true},   {"name", "Name", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wininet::MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    EXPECT_TRUE(wininet::HasWildcard("a*"));
    EXPECT_FALSE(wininet::HasWildcard("a.txt"));
}

TEST(FtpListingTest, ControlLinesGatherIntoReplies) {
    wininet::ReplyReader reader;
    EXPECT_EQ(reader.Line("220 ready\r\n"), 220);
    EXPECT_EQ(reader.Line("211-Features:"), 0) << "a reply of several lines is open";
    EXPECT_EQ(reader.Line(" MDTM\r\n"), 0);
    EXPECT_EQ(reader.Line("200 not the end: another code\r\n"), 0);
    EXPECT_EQ(reader.Line("211 End\r\n"), 211);
    EXPECT_EQ(reader.Line("garbage"), 0) << "a line without a code is a reply of its own";
    EXPECT_EQ(reader.Line("213-Status\r\n"), 0);
    EXPECT_EQ(reader.Line("213"), 213) << "the code alone ends it too";
    ASSERT_EQ(reader.Replies().size(), 4u);
    EXPECT_EQ(reader.Replies()[0], "220 ready\r\n");
    EXPECT_EQ(reader.Replies()[1], "211-Features:\r\n MDTM\r\n200 not the end: another code\r\n211 End\r\n");
    EXPECT_EQ(reader.Replies()[2], "garbage\r\n");
    EXPECT_EQ(reader.Replies()[3], "213-Status\r\n213\r\n");
    EXPECT_EQ(wininet::ReplyCode("55"), 0);
    EXPECT_EQ(wininet::ReplyCode("5x0 no"), 0);
    reader.Clear();
    EXPECT_TRUE(reader.Replies().empty());
}

TEST(FtpListingTest, FolderOfAPwdReplyAndWhereACwdLeads) {
    EXPECT_EQ(wininet::FolderOfPwdReply("257 \"/pub\" is the current directory.\r\n"), "/pub");
    EXPECT_EQ(wininet::FolderOfPwdReply("257 \"/a \"\"b\"\"\" is current\r\n"), "/a \"b\"");
    EXPECT_EQ(wininet::FolderOfPwdReply("257 no quotes\r\n"), "");
    EXPECT_EQ(wininet::FolderOfPwdReply("550 \"/x\"\r\n"), "");
    EXPECT_EQ(wininet::FolderOfPwdReply("257 \"/unterminated\r\n"), "");

    EXPECT_EQ(wininet::JoinFolder("/pub", "docs"), "/pub/docs");
    EXPECT_EQ(wininet::JoinFolder("/pub/docs", ".."), "/pub");
    EXPECT_EQ(wininet::JoinFolder("/", ".."), "/");
    EXPECT_EQ(wininet::JoinFolder("/pub", "/other//x/./y/"), "/other/x/y");
    EXPECT_EQ(wininet::JoinFolder("/pub", "a b%/../c"), "/pub/c");
}

} // namespace
