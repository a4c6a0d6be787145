// The dates of WebDAV property replies: read from RFC 1123 and ISO 8601 texts, and
// written as RFC 1123 for property updates.
#pragma once

#include "WinTypes.h"

class CHttpTime {
public:
    CHttpTime() = default;
    explicit CHttpTime(const FILETIME& time) : m_ftTime(time) {}
    virtual ~CHttpTime() = default;

    // Seconds since 1970 of the date and time in the text, read as local time and moved
    // by a numeric zone ("+02:00" gives 7200 s less). A missing part leaves its fields 0.
    static LONGLONG Parse(LPCWSTR text);
    // The FILETIME as "Sun, 06 Nov 1994 08:49:37 GMT", in the object's buffer; empty
    // when the time cannot be read as a calendar date.
    const char* Format();

    FILETIME m_ftTime{};

private:
    char m_szTime[48] = {};
};
