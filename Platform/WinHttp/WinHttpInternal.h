// The handle kinds of the WinHTTP stand-in, shared by its sources; not part of its
// interface.
#pragma once

#include "WinHttp.h"

#include "Handles.h"
#include "LastError.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace winhttp {

// Without the blanks, tabs and line ends around it.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct Handle : win32::KernelObject {
    Handle() : KernelObject(win32::ObjectKind::Other) {}
};

// Milliseconds; 0 is no limit.
struct Timeouts {
    int resolve = 0;
    int connect = 60000;
    int send = 30000;
    int receive = 30000;
};

// A proxy as WINHTTP_OPTION_PROXY gives it: a list ("host:port", or per scheme
// "http=host:port;https=host:port") and its bypass list; none when not named.
struct ProxySetting {
    bool named = false;
    std::string list;
    std::string bypass;
};

struct Session : Handle {
    std::string agent;
    std::mutex lock; // guards the settings below, which later requests copy
    ProxySetting proxy;
    Timeouts timeouts;
};

struct Connection : Handle {
    std::shared_ptr<Session> session;
    std::string host;
    INTERNET_PORT port = 0;
};

// The object of a handle when it is of kind T; else null with the last error 6 (no such
// handle) or 12018 (another kind).
template <class T> std::shared_ptr<T> Lookup(HINTERNET handle) {
    auto object = win32::LookupHandle(handle);
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        SetLastError(std::dynamic_pointer_cast<Handle>(object) ? ERROR_WINHTTP_INCORRECT_HANDLE_TYPE
                                                               : ERROR_INVALID_HANDLE);
    return typed;
}

} // namespace winhttp
