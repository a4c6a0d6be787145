// What every transfer request shares: the path split and team-folder lookup, the
// multipart texts, the one streamed body of every upload, the transfer watch (cancel,
// upload total, stall), the perform with its one repeat, the classification of the
// outcome with the member's own log lines, and the closing fix-up.
#pragma once

#include "NRXRequest.h"
#include "NRXTransfer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Log levels of the transfer lines: failures under bit 8, progress details under bit 1.
constexpr DWORD kNRXFailLine = NRX_LOG_DETAIL;
constexpr DWORD kNRXDetailLine = NRX_LOG_ERROR;

// The boundary of every multipart body (declared after "boundary="). The single-file
// bodies use it as their delimiter line as it is; the multi-file upload puts "--" before.
extern const char kNRXBoundary[];

// A NAS path split at its last "/" (no "/": empty folder, the whole path as name; only
// a leading "/": empty folder) and, under "/home/.Telva/", mapped onto its team folder.
struct NRXTransferPath {
    std::wstring strFolder;
    std::wstring strName;
    std::wstring strTeamSlaveID;
    bool bMapped = false;
};
NRXTransferPath NRXSplitTransferPath(const NRXAuthContext* pContext, const std::wstring& path);

// The leading text of a single-file body ("Filename" and "Filedata" parts with the file
// name, 249 + 2n bytes) and its closing text (the closing part with "Submit Query").
std::string NRXFileFormLeading(const std::string& nameUtf8);
std::string NRXFileFormClosing(const char* partName);

// A text for a URL: NRXUrlEncode, then UTF-8 (or the ANSI code page); false when it does
// not fit 2047 bytes.
bool NRXQueryText(const std::wstring& text, std::string& out, bool bUtf8 = true);
// A value from the NAS (session id, upload id, task id) for a URL: escaped the same way;
// false when it does not fit 259 bytes.
bool NRXQueryValue(const std::wstring& text, std::string& out, bool bUtf8 = true);
std::string NRXDecimal(int64_t value);

// A log line of a member and its level bit.
struct NRXLine {
    const wchar_t* text = nullptr;
    DWORD level = kNRXFailLine;
};

// One file section of a body.
struct NRXBodyFile {
    HANDLE hFile = nullptr;
    int64_t llLength = 0;     // bytes sent from this file
    int64_t llSeekTo = 0;     // where reading starts when the section positions the handle
    int64_t llTotal = 0;      // TotalFileSize (and StreamSize) the routine hears
    bool bSeekAlways = false; // position even without a routine (else only with one)
    bool bCountSeek = false;  // the position counts as transferred (a chunk's offset)
    int64_t llCountFrom = 0;  // transferred before this file (it ends a larger total)
    LPCWSTR lpName = nullptr; // handed in the source-handle slot of every call
    std::string header;       // text sent before the bytes
};

// How a body reacts, as each member's body provider does.
struct NRXBodyRules {
    bool bExactReads = true;      // a short read stops (PROGRESS_STOP); else counts what came
    bool bStopOnAnswer = true;    // a non-zero answer after a read stops at once; else only
                                  // when it is still the answer at the end of the file
    bool bEndCallPerFile = false; // the end call after each file (else after the transfer)
    bool bCancelStops2 = false;   // a cancel seen by the body makes the stop code 2
};

// The one streamed body: a leading text, the file sections (each with its header), a
// closing text, of a length known before sending. It reads the files in the pieces the
// HTTP client asks for, drives the caller's progress routine and keeps why it stopped.
// Its members are what a request shares with its body provider (the chunk request's
// NRXFormChunkBodyState); Read is each upload's body provider (the chunk request's
// NRXFormChunkBody, the versioning upload's NRXTelvaVersioningUploadFileBody).
class NRXTransferBody : public cpr::BodyProvider {
public:
    NRXTransferBody(const std::wstring& where, const std::wstring& path);

    std::string leading;
    std::vector<NRXBodyFile> files;
    std::string closing;
    NRXBodyRules rules;
    LPPROGRESS_ROUTINE routine = nullptr;
    LPVOID lpData = nullptr;
    const int* pbCancel = nullptr;
    // The member's lines; each takes ("host:port", path, values), "%.0s" leaving out what
    // a text does not show.
    NRXLine startStopLine;     // answer
    NRXLine afterReadStopLine; // answer
    NRXLine seekLine;          // error
    NRXLine readLine;          // error
    NRXLine shortLine;         // asked, read
    NRXLine cancelLine;

    // Call once the sections are filled: notes where each handle stands, so a repeat can
    // read from the same place.
    bool Prepare();

    int64_t Size() const override;
    int64_t Read(char* buffer, size_t capacity) override;
    bool Rewind() override;

    // After the transfer: the end call when the body went through or a read failed, else
    // (bytes left, not cancelled) the stop code 2 with its line.
    void Settle(const NRXLine& leftLine);
    // Whether the reply speaks for the whole body: nothing cancelled, stopped or failed
    // to read while it was sent.
    bool WentThrough() const;

    // State after the transfer.
    DWORD dwProgress = 0;
    bool bLeftStop = false; // the stop code came from bytes left unsent, not from the routine
    DWORD dwFileError = 0;  // a failed read or positioning
    bool bReadStarted = false;
    int64_t llTotalBytes = 0;  // TotalBytesTransferred of the current (single) file
    int64_t llStreamBytes = 0; // StreamBytesTransferred
    int64_t llStreamSize = 0;
    int64_t llSentBytes = 0; // file bytes handed over in this attempt
    int64_t Remaining() const;

private:
    enum class Stage { Leading, FileStart, Header, Bytes, FileEnd, Closing, Done };
    bool Cancelled() const;
    DWORD Call(const NRXBodyFile& f, DWORD stream, DWORD reason);
    int64_t CopyText(const std::string& text, char* buffer, size_t capacity);
    bool StartFile(const NRXBodyFile& f);
    int64_t ReadBytes(const NRXBodyFile& f, char* buffer, size_t capacity);
    bool EndFile(const NRXBodyFile& f);
    int64_t Stop();
    template <class... Args> void Line(const NRXLine& line, const Args&... args) const {
        if (line.text && (NRXGetLogMask() & line.level))
            NRXLog(line.level, line.text, m_where, m_path, args...);
    }
    void Reset();

    std::wstring m_where;
    std::wstring m_path;
    bool m_canRewind = true;
    std::vector<int64_t> m_startPositions;
    Stage m_stage = Stage::Leading;
    size_t m_file = 0;
    size_t m_textOffset = 0;
    int64_t m_remaining = 0; // of the current file
};

// The member's texts for the outcome lines; each takes ("host:port", path, values), and
// "%.0s" leaves out what a member's text does not show.
struct NRXTransferLines {
    const wchar_t* proxyAuth;
    const wchar_t* unavailable;
    const wchar_t* timeout408;
    const wchar_t* failed; // status, code, result
    const wchar_t* empty;
    const wchar_t* parseFail;
};

// One transfer request on the request frame.
class NRXTransfer {
public:
    NRXTransfer(const wchar_t* function, LPCWSTR host, int port, const NRXTransferLines& lines);

    NRXRequest r;
    std::wstring m_where; // "host:port"
    std::wstring m_path;  // shown in the member's lines
    bool m_share = false; // every line through the sharing log

    template <class... Args> void Line(DWORD level, const wchar_t* format, const Args&... args) const {
        if (!(NRXGetLogMask() & level) || !format)
            return;
        if (m_share)
            NRXLogShare(level, format, m_where, m_path, args...);
        else
            NRXLog(level, format, m_where, m_path, args...);
    }
    template <class... Args> void Line(const NRXLine& line, const Args&... args) const {
        Line(line.level, line.text, args...);
    }

    // The context's session settings; false when they cannot be used (over-long texts).
    bool Open(NRXAuthContext* pContext);
    // The URL's session id (NRXUrlEncode, UTF-8 or the ANSI code page).
    bool SessionId(const NRXAuthContext* pContext, bool bUtf8, std::string& out);

    // A multipart POST of this body, with its headers.
    void UseBody(NRXTransferBody* body);
    // A transfer that streams a body or file data: no whole-request limit, the stall
    // watch instead. Without it the frame's time limit of the short requests holds.
    bool m_streaming = true;
    // The transfer watch also stops for pbCancel: the short requests' NRXCancelWatch, and
    // in a streaming transfer the uploads' NRXUploadTotalWatch.
    const int* m_watchCancel = nullptr;
    // Makes a repeat start from the first byte again; false: no repeat. A body rewinds
    // itself; a download without one cannot repeat.
    std::function<bool()> rewind;
    // The member's own session settings (write and header routines), set on each attempt.
    std::function<void(cpr::Session&)> configure;
    // The settings of a download: each header line through NRXReadStatusAndLength into
    // these, each piece of the body to `piece`.
    void Receive(int* pHeaderSeen, int* pStatus, int64_t* pResponseSize,
                 std::function<bool(std::string_view)> piece);

    // Performs the request; a stall or a time-out within the period is repeated once.
    void Run();

    bool Ok() const { return m_code == 0 && m_status == 200; }
    long Status() const { return m_status; }
    int Code() const { return m_code; }
    DWORD LastError() const { return m_lastError; }
    int64_t UploadTotal() const { return m_uploadTotal; }
    int Attempts() const { return m_attempts; }
    const char* Body() const { return r.Body(); }
    bool BodyEmpty() const { return r.Response().text.empty(); }

    // A reply other than 200, or a transport failure: the result, with its line.
    int Classify(bool bTimeout408);
    // A 200 body the parser could not read: its line, 14.
    int ParseFailed() const;
    // The closing rule of a failure: a connect failure or 12029 gives 2.
    bool ConnectFailure() const;
    int FixUp(int result) const { return ConnectFailure() ? NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL : result; }
    // The HTTP client's message, when it has one, through `format` (where, path, text).
    void LogMessage(DWORD level, const wchar_t* format) const;
    // The proxy a lookup found goes into the context, when no transport error came.
    void WriteBackProxy(NRXAuthContext* pContext) const;

private:
    void Attempt();

    const NRXTransferLines& m_lines;
    NRXTransferBody* m_body = nullptr;
    bool m_stalled = false;
    int m_attempts = 0;
    long m_status = 0;
    int m_code = 0;
    DWORD m_lastError = 0;
    int64_t m_uploadTotal = 0;
    std::string m_message;
};

// The routine a download reports to, and the cloud-files delivery, as the layer reaches
// them (here so the two download variants share one writer frame).
HRESULT NRXExecuteCloudAction(LPVOID pBinder, LONGLONG connectionKey, LONGLONG transferKey, LONG status,
                              LPCVOID buffer, LONGLONG offset, LONGLONG length);

// Whether the caller's cancel flag (which another thread may set) is up.
inline bool NRXCancelSet(const int* pbCancel) {
    return pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED) != 0;
}

// The header routine of the downloads (the delta download's NRXTelvaGetVersioningDeltaHeader
// too), called for each header line: notes that a header came, stops at a status other
// than 200 (403: status 5), keeps the last Content-Length. False stops the transfer.
bool NRXReadStatusAndLength(std::string_view line, int* pHeaderSeen, int* pStatus, int64_t* pResponseSize);

// The registered path queries (null members when none are registered).
NRXPathQueries NRXGetPathQueries();
