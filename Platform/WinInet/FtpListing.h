// Reading what an FTP server sends: the replies on the control connection, folder
// listings (the text of LIST), and choosing listed entries by a Windows wildcard pattern.
// All of it comes from the server: every reader here takes any bytes and never reads past
// what it is given.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wininet {

// The code of a reply (its first three digits), or 0.
int ReplyCode(std::string_view reply);

// Gathers the lines of the control connection into replies: a line "ddd-..." opens a
// reply of several lines that the line "ddd ..." (the same code) ends; any other line is
// a reply of its own. Each reply is its lines, each ended by CRLF.
class ReplyReader {
public:
    // One line, without or with its line end; the code of the reply it ends, else 0.
    int Line(std::string_view line);
    void Clear();
    std::vector<std::string>& Replies() { return m_replies; }

private:
    std::vector<std::string> m_replies;
    std::string m_partial; // a reply of several lines being read
    std::string m_code;
};

struct FtpListEntry {
    std::string name;
    bool directory = false;
    int64_t size = 0;
    FILETIME lastWrite{}; // UTC
};

// One line of a listing in the Unix form ("drwxr-xr-x 2 ann staff 4096 Jan 02 03:04
// name", a link's target left out) or the DOS form ("01-02-23 03:04AM <DIR> name");
// false for lines that name no entry ("total 12", blank or unreadable lines). A Unix
// time without a year falls in the twelve months up to `now` (FILETIME ticks, UTC).
bool ParseListLine(std::string_view line, ULONGLONG now, FtpListEntry& entry);

// Every entry of a listing, lines ended by LF or CRLF.
std::vector<FtpListEntry> ParseListing(std::string_view text, ULONGLONG now);

// Windows' wildcard rules: "*" matches any run of characters, "?" any one, a pattern
// ending in ".*" also matches a name without that dot (so "*.*" matches every name);
// other characters match themselves, letter case included (FTP servers tell names apart
// by case).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Whether a pattern holds a wildcard.
bool HasWildcard(std::string_view pattern);

} // namespace wininet
