// The shell extension's client of the main program's request-and-reply pipe. Every
// shell-extension object keeps one: it connects on first use, keeps the connection across
// requests, has one request in flight at a time, bounds every wait and reconnects once
// when the connection broke. A caller only learns whether an answer came.
#pragma once

#include "TelvaPipeProtocol.h"
#include "Win32.h"

#include <string>

// The process user's SID text ("S-1-5-21-..."), or empty when it cannot be had.
std::wstring GetUserSidString();
// The pipe's name: the base name and the user's SID text (the base name alone without one).
std::wstring BuildCachePipeName();

class CTelvaCachePipe {
public:
    CTelvaCachePipe();
    ~CTelvaCachePipe();
    CTelvaCachePipe(const CTelvaCachePipe&) = delete;
    CTelvaCachePipe& operator=(const CTelvaCachePipe&) = delete;

    // One request and its reply. The caller clears the reply first and reads it only
    // after true. A path longer than the request can hold is refused: false, nothing sent.
    bool Transact(std::wstring path, TelvaPipeReply* reply, int command, int parameter = 0);
    // Opens the pipe and makes the transaction event when they are missing.
    bool EnsureConnected();
    // Whether the connection is still there; a connection the server ended is closed.
    bool IsConnected();
    void Close();

    // Opens the pipe of that name into `handle` unless it is open already: three tries,
    // waiting up to 50 ms for a free instance after a busy answer.
    static bool OpenPipe(HANDLE& handle, const std::wstring& name);

private:
    bool Send(const TelvaPipeRequest& request, TelvaPipeReply* reply, DWORD& error);
    bool WaitForReply(int command);

    HANDLE m_hPipe = INVALID_HANDLE_VALUE;
    HANDLE m_hEvent = nullptr;
    OVERLAPPED m_overlapped{};
    CRITICAL_SECTION m_lock;
};
