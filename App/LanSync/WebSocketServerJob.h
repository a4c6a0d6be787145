// The request job of the local LAN-sync server: what it makes of a request's text before the
// request is decoded into its record.
#pragma once

#include "VHttpServerRecords.h"

#include <string>

// The func name of a request kind ("auth_1" for VHTTP_REQUEST_AUTH_1), null for another kind.
LPCWSTR VHttpServerFuncName(int kind);

class CWebSocketServerJob {
public:
    // The kind of a request text ("func=", the func name, then '?' or '&' and the
    // parameters, or nothing) and the text without its blanks, from "func=" on. The func
    // name, in any case, must open the text and end at the '?', the '&' or the end: a name
    // further in is a parameter's value, not the request. False, with kind 0, for any other
    // text. A zero character ends the text. check_alive has no parameters to read and is not a kind of this reading.
    static bool ParseURL(const std::wstring& request, int& kind, std::wstring& text);
};
