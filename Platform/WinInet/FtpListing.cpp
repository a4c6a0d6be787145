#include "FtpListing.h"

#include "Time.h"

#include <cstring>

namespace wininet {

namespace {

struct Token {
    std::string_view text;
    size_t end; // offset just past the token in the line
};

std::vector<Token> Tokens(std::string_view line, size_t most) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size() && out.size() < most) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back({line.substr(start, i - start), i});
    }
    return out;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal number of at most 18 digits (no overflow), else false.
bool Number(std::string_view text, int64_t& value) {
    if (!AllDigits(text) || text.size() > 18)
        return false;
    value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return true;
}

int Month(std::string_view text) {
    static const char* const kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int k = 0; k < 3; ++k)
            same = same && (text[k] | 0x20) == kNames[m][k];
        if (same)
            return m + 1;
    }
    return 0;
}

bool ToFileTime(int year, int month, int day, int hour, int minute, FILETIME& out) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    if (year < 1601 || year > 30827)
        return false;
    return SystemTimeToFileTime(&st, &out) != FALSE;
}

ULONGLONG Ticks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// "HH:MM" into hour and minute.
bool ClockTime(std::string_view text, int& hour, int& minute) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon - 1 != 2)
        return false;
    int64_t h, m;
    if (!Number(text.substr(0, colon), h) || !Number(text.substr(colon + 1), m) || h > 23 || m > 59)
        return false;
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    return true;
}

bool ParseUnix(std::string_view line, ULONGLONG now, FtpListEntry& entry) {
    const char type = line[0];
    if (std::strchr("-dlbcps", type) == nullptr || line.size() < 10)
        return false;
    const auto tokens = Tokens(line, 12);
    // The size, the month, the day and the time or year stand together; where the owner
    // and the group are left out or hold digits, the first such run is the one.
    for (size_t i = 1; i + 3 < tokens.size(); ++i) {
        int64_t size = 0, day = 0;
        const int month = Month(tokens[i + 1].text);
        if (!Number(tokens[i].text, size) || month == 0 || !Number(tokens[i + 2].text, day) || day < 1 ||
            day > 31)
            continue;
        const std::string_view when = tokens[i + 3].text;
        int hour = 0, minute = 0;
        int64_t year = 0;
        FILETIME time{};
        if (ClockTime(when, hour, minute)) {
            // No year: the latest such date that is not in the future (a day of grace for
            // clocks that differ).
            SYSTEMTIME today{};
            FILETIME nowTime{static_cast<DWORD>(now), static_cast<DWORD>(now >> 32)};
            if (!FileTimeToSystemTime(&nowTime, &today))
                return false;
            year = today.wYear;
            if (!ToFileTime(static_cast<int>(year), month, static_cast<int>(day), hour, minute, time))
                return false;
            if (Ticks(time) > now + 864000000000ULL &&
                !ToFileTime(static_cast<int>(year - 1), month, static_cast<int>(day), hour, minute, time))
                return false;
        } else if (Number(when, year) && when.size() == 4) {
            if (!ToFileTime(static_cast<int>(year), month, static_cast<int>(day), 0, 0, time))
                return false;
        } else {
            continue;
        }
        const size_t nameStart = tokens[i + 3].end + 1;
        if (nameStart >= line.size())
            return false;
        std::string_view name = line.substr(nameStart);
        if (type == 'l') {
            const size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos)
                name = name.substr(0, arrow);
        }
        if (name.empty())
            return false;
        entry.name.assign(name);
        entry.directory = type == 'd';
        entry.size = size;
        entry.lastWrite = time;
        return true;
    }
    return false;
}

// "MM-DD-YY" or "MM-DD-YYYY", then "HH:MM" with "AM" or "PM", then "<DIR>" or a size.
bool ParseDos(std::string_view line, FtpListEntry& entry) {
    const auto tokens = Tokens(line, 3);
    if (tokens.size() < 3)
        return false;
    const std::string_view date = tokens[0].text;
    if (date.size() != 8 && date.size() != 10)
        return false;
    int64_t month, day, year;
    if (date[2] != '-' || date[5] != '-' || !Number(date.substr(0, 2), month) ||
        !Number(date.substr(3, 2), day) || !Number(date.substr(6), year))
        return false;
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    std::string_view clock = tokens[1].text;
    if (clock.size() < 7)
        return false;
    const std::string_view half = clock.substr(clock.size() - 2);
    const bool pm = (half[0] | 0x20) == 'p';
    if (!pm && (half[0] | 0x20) != 'a')
        return false;
    int hour = 0, minute = 0;
    if ((half[1] | 0x20) != 'm' || !ClockTime(clock.substr(0, clock.size() - 2), hour, minute) || hour > 12)
        return false;
    hour = hour % 12 + (pm ? 12 : 0);
    FILETIME time{};
    if (month < 1 || month > 12 || day < 1 || day > 31 ||
        !ToFileTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), hour, minute,
                    time))
        return false;
    int64_t size = 0;
    const bool directory = tokens[2].text == "<DIR>";
    if (!directory && !Number(tokens[2].text, size))
        return false;
    size_t nameStart = tokens[2].end;
    while (nameStart < line.size() && line[nameStart] == ' ')
        ++nameStart;
    if (nameStart >= line.size())
        return false;
    entry.name.assign(line.substr(nameStart));
    entry.directory = directory;
    entry.size = size;
    entry.lastWrite = time;
    return true;
}

bool MatchFrom(std::string_view pattern, std::string_view name) {
    // Iterative with one back-track point per star: linear in practice, and never
    // exponential for a pattern of many stars.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up: what is left of the pattern must match nothing, where a ".*"
    // at its end counts as nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    if (p + 1 < pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*') {
        p += 2;
        while (p < pattern.size() && pattern[p] == '*')
            ++p;
    }
    return p == pattern.size();
}

} // namespace

int ReplyCode(std::string_view reply) {
    if (reply.size() < 3 || reply[0] < '0' || reply[0] > '9' || reply[1] < '0' || reply[1] > '9' ||
        reply[2] < '0' || reply[2] > '9')
        return 0;
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

int ReplyReader::Line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const std::string text = std::string(line) + "\r\n";
    if (!m_code.empty()) {
        m_partial += text;
        if (line.size() >= 3 && line.substr(0, 3) == m_code && (line.size() == 3 || line[3] == ' ')) {
            m_replies.push_back(std::move(m_partial));
            m_partial.clear();
            m_code.clear();
            return ReplyCode(line);
        }
        return 0;
    }
    if (line.size() >= 4 && ReplyCode(line) != 0 && line[3] == '-') {
        m_code.assign(line.substr(0, 3));
        m_partial = text;
        return 0;
    }
    m_replies.push_back(text);
    return ReplyCode(line);
}

void ReplyReader::Clear() {
    m_replies.clear();
    m_partial.clear();
    m_code.clear();
}

bool ParseListLine(std::string_view line, ULONGLONG now, FtpListEntry& entry) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return false;
    if (line[0] >= '0' && line[0] <= '9')
        return ParseDos(line, entry);
    return ParseUnix(line, now, entry);
}

std::vector<FtpListEntry> ParseListing(std::string_view text, ULONGLONG now) {
    std::vector<FtpListEntry> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        FtpListEntry entry;
        if (ParseListLine(text.substr(start, end - start), now, entry))
            out.push_back(std::move(entry));
        start = end + 1;
    }
    return out;
}

bool HasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    return MatchFrom(pattern, name);
}

} // namespace wininet
