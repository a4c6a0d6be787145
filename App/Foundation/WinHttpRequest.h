// CWinHttpRequest: the program's WinHTTP client. One object makes one HTTP or HTTPS
// request, on the thread that built it, with the proxy of the client's settings: none
// named (WinHTTP's own configuration), the system's (the user's Internet settings, tried
// only when a direct send fails), or one named by the caller, with Basic credentials for
// it. It hands back the status, the headers and the body.
//
// The caller owns a cancel flag that another thread may set: the request then stops at its
// next step.
#pragma once

#include "WinHttp.h"

#include "CString.h"

#include <atomic>
#include <vector>

// The stage a failed request got to (the first result argument).
#define WINHTTP_STAGE_SESSION 1    // the session could not be opened
#define WINHTTP_STAGE_CONNECTION 2 // the connection could not be opened
#define WINHTTP_STAGE_SEND 3       // no request was sent
#define WINHTTP_STAGE_RECEIVE 4    // no complete answer was received

// The proxy modes.
#define WINHTTP_PROXY_MODE_DEFAULT 0 // WinHTTP's default configuration
#define WINHTTP_PROXY_MODE_SYSTEM 1  // the system's proxy
#define WINHTTP_PROXY_MODE_NAMED 2   // m_strProxyServer

// The download's progress: the total size, the bytes received, the total again, the bytes
// written, the constant 1, 1 on the first call (0 after), two zeros and the caller's
// context. It answers 0 to go on, 1 to stop (result 1237) or 2 to stop (result 13).
typedef int (*WinHttpProgressCallback)(LONGLONG total, LONGLONG received, LONGLONG total2, LONGLONG written,
                                       int one, int start, int zero1, int zero2, void* context);

// The stall code of a download that read nothing four times in a row.
#define WINHTTP_DOWNLOAD_STALLED 6

class CWinHttpRequest {
public:
    // An absolute "http://" or "https://" address; the cancel flag may be null.
    CWinHttpRequest(const CString& url, const std::atomic<int>* cancel);
    ~CWinHttpRequest();
    CWinHttpRequest(const CWinHttpRequest&) = delete;
    CWinHttpRequest& operator=(const CWinHttpRequest&) = delete;

    // Sends the request ("GET" or "POST", without regard to case; a POST has no body) and
    // reads the whole answer: true once an answer came, whatever its status (the caller
    // reads the status). False with the last error set (also as the thread's): 3 for an
    // empty address, 87 for another method, 13 for a cut HTML page, 12017 when cancelled,
    // 223 for a body longer than m_llMaxBody, 8 when memory for the body runs out, else
    // the WinHTTP error of the failing step; `stage` then names the step when it is one of
    // the four stages (it is not written otherwise).
    bool SendRequest(int* stage, LPCWSTR method);

    // Streams the answer's body into the file (up to three attempts while the answer has no
    // length or no request could be sent). False with `stage` when no request was sent (the
    // last error set) or no answer of status 200 with a length came (`result` -1 for an
    // answer without a length); for no address (3), no file (6) or another method (87)
    // without a stage; true once one did, `result` then 0 when the
    // whole body was written, else an error code (1237 stopped by the callback, the cancel
    // flag or the stall, 13 when the callback asked or nothing came, or the failing call's
    // error), and `stall` 0, or WINHTTP_DOWNLOAD_STALLED after four empty reads in a row.
    // The file is the caller's: it is written from where it stands, never closed here.
    bool DownloadToFile(int* stage, LPCWSTR method, HANDLE file, WinHttpProgressCallback callback,
                        void* context, int* result, int* stall);

    // The status code of the answer (0 before one).
    int GetStatusCode() const;

    // ---- the settings, set before the request

    CString m_strUserAgent = L"VornDorviMan";
    CString m_strExtraHeaders; // CR LF separated lines, sent as given
    CString m_strCharset;      // how the body is read unless the answer names one
    // The longest body taken, in bytes (0: any); a longer one, announced or sent, fails the
    // request before it is held.
    LONGLONG m_llMaxBody = 0;
    int m_nProxyMode = WINHTTP_PROXY_MODE_SYSTEM;
    CString m_strProxyServer; // "host:port"; in the system mode the proxy that was found
    CString m_strProxyBypass;
    CString m_strProxyUserName; // Basic credentials at the proxy, when both are given
    CString m_strProxyPassword;

    // ---- the answer

    CString m_strURL;
    CString m_strHostName;
    CString m_strStatusText;      // the status code as text
    CString m_strResponseHeaders; // the status line and the headers, CR LF separated
    CString m_strResponseText;    // the body, decoded by the charset
    std::vector<char> m_Body;     // the body's bytes (SendRequest)
    LONGLONG m_llBodyLength = 0;  // the body's length, or the bytes written (DownloadToFile)
    LONGLONG m_llContentLength = 0;
    DWORD m_dwLastError = 0;

private:
    bool Prepare(int* stage, LPCWSTR method);
    // A new request handle on the connection, for the object Prepare found.
    bool OpenRequest();
    // The body of an answer of status 200 and a length into the file.
    void ReceiveToFile(HANDLE file, WinHttpProgressCallback callback, void* context, int* result, int* stall);
    bool SendOnce(int* stage);
    // The request as it is set up now, without any proxy change; true when it was sent.
    bool SendDirect();
    bool SendWithSystemProxy();
    // Uses the proxy the lookup answered for this request; false when it cannot be set.
    bool ApplyProxy(LPCWSTR proxy, LPCWSTR bypass);
    void AddProxyCredentials();
    bool ReadHeaders();
    bool ReadBody(int* stage);
    bool Fail(DWORD error, int* stage = nullptr, int stageCode = 0);
    bool Cancelled() const { return m_pCancel && m_pCancel->load() != 0; }

    const std::atomic<int>* m_pCancel;
    CString m_strVerb;
    std::wstring m_strObject; // the path and query asked for
    bool m_bSecure = false;
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnect = nullptr;
    HINTERNET m_hRequest = nullptr;
};
