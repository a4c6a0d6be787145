// The client transport of the LAN-peer requests: one context and one client connection
// per LAN-peer connection object, the record of the request that runs on it
// (LANRequestContext), the transport callback that adds the headers, hands over the form
// body and takes the reply into memory or, for downloads, into a local file with progress,
// and the liveness test.
//
// The transport is a libcurl handle of its own per context, driven from the caller's
// thread by service passes. Its connection is made once, by the request that creates the
// client connection; every later request must go out on that same socket, because the
// peer ties the second phase of an authentication to the connection of the first. So a
// later request never opens a socket: when the peer has closed the connection, the
// connection is no longer live and the request fails as not sent, and its owner builds a
// new context. Liveness follows the socket: it ends when the transport closes it, and an
// idle socket that turns readable (the peer closed it or sent something unasked) counts
// as closed.
//
// Waits run on the stand-in clock: a service pass waits up to its time on that clock, or
// until the transport has something to do or the context is woken (LANCancelService).
//
// A context is shared: the owner's handle and the request running on it each hold a
// reference, so a context that its owner destroys stays valid for a request still on it,
// which then ends at its next service pass. One request runs on a context at a time
// (LANLockRequests).
#pragma once

#include "Win32.h"

#include <memory>
#include <mutex>
#include <string>

// Request types.
#define LAN_REQUEST_AUTH1 2
#define LAN_REQUEST_AUTH2 3
#define LAN_REQUEST_SHAREFOLDER_AUTH1 4
#define LAN_REQUEST_SHAREFOLDER_AUTH2 5
#define LAN_REQUEST_DOWNLOAD 6
#define LAN_REQUEST_CHECK_PERMISSION 7
#define LAN_REQUEST_CHECK_FILE_PRESENT 8
#define LAN_REQUEST_CHECK_ALIVE 9

// The time-out of a request in seconds when none is given, and a service pass in ms.
#define LAN_DEFAULT_TIMEOUT 20
#define LAN_SERVICE_MS 1000

// The largest reply body of a non-download request that is held; a peer that announces
// more is refused as if the buffer could not be had, so an announced length never decides
// how much memory is taken.
#define LAN_REPLY_MAX (1024 * 1024)

// One request (or the request pair of an authentication, reset in between).
struct LANRequestContext {
    WCHAR szEndpoint[260] = {}; // "%s:%d" of host and port, for the log lines
    LONG* pbCancel = nullptr;   // the caller's; non-zero asks the request to stop
    int nStatus = 14;           // 14 until reply data or a whole download, then 0; 2, 3, 9 failures
    int nError = -1;            // the download side's Win32 error, 0 after a whole download
    int nProgressResult = 0;    // the progress routine's last answer
    DWORD dwTimeout = LAN_DEFAULT_TIMEOUT; // seconds; downloads count their pieces here
    int bLeave = 0;                        // the exchange completed or closed
    int bRequestSent = 0;                  // the request reached the HTTP stage
    int bBodyWritten = 0;                  // the form body was handed over
    std::unique_ptr<char[]> lpResponse;    // a non-download reply, zero-terminated
    std::string body;                      // the form body
    HANDLE hFile = nullptr;                // a download's destination, not owned
    LONGLONG llTotalSize = 0;
    LONGLONG llReceived = 0; // the download position: from the offset on
    LONGLONG llFrequency = 0, llStart = 0, llNow = 0;
    LONGLONG llResponseLen = -1; // the reply's Content-Length, -1 without one
    LONGLONG llReceiveLen = 0;   // bytes in lpResponse
    LPVOID lpProgressData = nullptr;
    LPPROGRESS_ROUTINE lpProgress = nullptr;
    int nRequestType = 0;
};

// A zeroed record, or null when none can be had.
LANRequestContext* NewLANRequestContext();
// Frees both buffers and puts every field back to its starting value.
void ResetLANRequestContext(LANRequestContext* pContext);
// Frees the record and clears the owner's pointer.
void FreeLANRequestContext(LANRequestContext** ppContext);

class LANContext;
class LANClient;
using LANContextHandle = std::shared_ptr<LANContext>;

// A client-only context with its time-out (seconds; 0 counts as 20) and TLS flag; null
// when the transport cannot be set up.
LANContextHandle LANCreateContext(DWORD dwTimeoutSecs, BOOL bTLS);
// The time-out the context keeps (20 for 0).
DWORD LANContextTimeout(const LANContext* pContext);
// Marks the context destroyed (requests on it end at their next pass, its connection is
// no longer live), wakes it and drops the owner's reference.
void LANDestroyContext(LANContextHandle& context);
// Wakes a service wait of the context.
void LANCancelService(LANContext* pContext);
// True once the context was destroyed.
bool LANContextDestroyed(const LANContext* pContext);
// Serialises the requests of a context (a request may run another inside it).
std::unique_lock<std::recursive_mutex> LANLockRequests(LANContext* pContext);

// What a request sends: the address (narrow text), port, TLS, target "/func=...", the Host
// and Origin texts, and the record it attaches.
struct LANConnectInfo {
    std::string address;
    WORD port = 0;
    BOOL bTLS = FALSE;
    std::string path;
    std::string host;
    std::string origin;
    LANRequestContext* pUserData = nullptr;
};

// Creates the context's client connection and starts its request; null when the address
// or the request cannot be set up (nothing was sent).
LANClient* LANClientConnect(LANContext* pContext, const LANConnectInfo& info);
// Sends a later request on the live connection; false when it cannot be set up.
bool LANClientReissue(LANClient* pClient, const LANConnectInfo& info);
// One service pass: what the transport has to do, then a wait of up to `dwMs` on the
// clock for the next event, then that event's work.
void LANServiceContext(LANContext* pContext, DWORD dwMs);
// Detaches the running request's record (null): an unfinished exchange is dropped, and
// with it the connection, which no longer serves.
void LANSetUserData(LANClient* pClient, LANRequestContext* pContext);

// 1 when both exist, the client connection is the context's and is live; otherwise logs
// "CheckValidConnection: Failure(%x)(%x)" at the error level and gives 0.
int CheckValidConnection(LANClient* pClient, LANContext* pContext);
