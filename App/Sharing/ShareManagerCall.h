// One operation's run of the sharing manager: its log name, the engine connection it
// clones from, the address pair copied at its start, its clone (released with the call)
// and the values the retry rules and the result mapping read.
#pragma once

#include "ShareManager.h"

// Holds the process-wide share mutex for a list test or update, never across a request.
class ShareMutexLock {
public:
    ShareMutexLock();
    ~ShareMutexLock();
    ShareMutexLock(const ShareMutexLock&) = delete;
    ShareMutexLock& operator=(const ShareMutexLock&) = delete;
};

struct ShareManagerCall {
    // `engine` is the caller's engine connection (null: the manager's).
    ShareManagerCall(CShareManager& manager, LPCWSTR logName, LONG* cancelFlag, HANDLE engine = nullptr);
    ~ShareManagerCall();
    ShareManagerCall(const ShareManagerCall&) = delete;
    ShareManagerCall& operator=(const ShareManagerCall&) = delete;

    // False (and no clone) when the engine gives none.
    bool Clone();
    void Release();
    int* Cancel() const { return reinterpret_cast<int*>(cancel); }

    // Tests only: runs on each clone as it is made (a test plays a NAS reached through its
    // web file manager on a connection the engine made through the sync CGI). Null otherwise.
    static void (*s_testCloneHook)(NRXConnectionInfo* clone);

    LPCWSTR name;
    LONG* cancel;
    HANDLE source = nullptr;
    CString host;
    USHORT port = 0;
    NRXConnectionInfo* clone = nullptr;
    int parse = 0;
    int status = -1;
    int alive = 1; // what the network check answered while retrying
};
