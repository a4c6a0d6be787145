// Reading FTP folder listings (the text of LIST) and choosing entries by a Windows
// wildcard pattern. Listing text comes from the server: every reader here takes any bytes
// and never reads past what it is given.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wininet {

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
