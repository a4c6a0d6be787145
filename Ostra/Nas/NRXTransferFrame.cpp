/*
 * Streams multipart uploads and other NAS transfers and turns the way they ended into a result
 * code. A caller fills the body's sections, calls Prepare, hands the body to UseBody, which fixes
 * the declared length, and then calls Run. Meanwhile the HTTP client pulls pieces through Read,
 * which also drives the caller's progress routine, and a watch in Attempt ends a transfer that is
 * cancelled or stops moving. A stalled body can be rewound for one repeat. Afterwards the body
 * holds why it stopped, and the transfer holds what the server or connection answered. Settings
 * and path queries are process-wide, copied under one lock.
 */
#include "NRXTransferFrame.h"

#include "CloudBinding/VCloudFileBinder.h"

#include "Clock.h"
#include "FileTimeConv.h"
#include "Files.h"
#include "LastError.h"
#include "NRXText.h"
#include "Text.h"
#include "WinError.h"

#include <algorithm>
#include <cstring>
#include <mutex>

const char kNRXBoundary[] = "----------WebKitFormBoundary1cZawxJQvzb35ta6";

namespace {

constexpr size_t kQueryTextMax = 2047;
constexpr size_t kQueryValueMax = 259;

// One lock guards both globals below. The getters return copies made under it, so a transfer works
// on a snapshot that a later set does not change.
std::mutex g_settingsLock;
NRXTransferSettings g_settings;
NRXPathQueries g_pathQueries{};

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    // A text shorter than the prefix simply compares as different, so no length check is needed
    // first.
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

} // namespace

int64_t FileTimeToUnixTime(int64_t llFileTime) {
    // File times count 100 ns steps, so 15,000,000 steps past the Unix epoch give 1. The division
    // cuts toward zero: half a second before the epoch gives 0, not -1.
    return (llFileTime - win32::kUnixEpochAsFileTime) / 10000000LL;
}

NRXTransferSettings NRXGetTransferSettings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_settings;
}

void NRXSetTransferSettings(const NRXTransferSettings& settings) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_settings = settings;
}

void NRXSetPathQueries(const NRXPathQueries* pQueries) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_pathQueries = pQueries ? *pQueries : NRXPathQueries{};
}

NRXPathQueries NRXGetPathQueries() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_pathQueries;
}

HRESULT NRXExecuteCloudAction(LPVOID pBinder, LONGLONG connectionKey, LONGLONG transferKey, LONG status,
                              LPCVOID buffer, LONGLONG offset, LONGLONG length) {
    // The cast from a void pointer is unchecked, so pBinder must have been made from a
    // VCloudFileBinder pointer. A null or unloaded binder, or one without the entry point, ends in
    // E_NOTIMPL.
    auto* binder = static_cast<VCloudFileBinder*>(pBinder);
    if (!binder || !binder->IsLoaded() || !binder->vcExecuteAction)
        return E_NOTIMPL;
    return binder->vcExecuteAction(connectionKey, transferKey, 0, status, buffer, offset, length);
}

NRXTransferPath NRXSplitTransferPath(const NRXAuthContext* c, const std::wstring& path) {
    NRXTransferPath p;
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        p.strName = path;
    } else {
        p.strFolder = path.substr(0, slash);
        p.strName = path.substr(slash + 1);
    }
    // Only a path under the home folder can name a team folder.
    if (!NRXTeamFolderListsUsable(c) || !StartsWith(path, L"/home/.Telva/"))
        return p;
    // The plain split is already in p, so a path that has no mapping goes out unchanged. For
    // "/home/.Telva/x/a.txt" the lookup gets "/home/.Telva/x" and "a.txt".
    NRXTeamFolderMapping m = NRXMapTeamFolder(c, p.strFolder, p.strName, false, false);
    if (m.bMapped) {
        p.strFolder = m.strFolder;
        p.strName = m.strName;
        p.strTeamSlaveID = m.strTeamSlaveID;
        p.bMapped = true;
    }
    return p;
}

std::string NRXFileFormLeading(const std::string& name) {
    const std::string b = kNRXBoundary;
    // The blank line at the end closes the part's headers, so the file bytes must follow directly,
    // with no further text between.
    return b + "\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\n" + name + "\r\n" + b +
           "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

std::string NRXFileFormClosing(const char* partName) {
    const std::string b = kNRXBoundary;
    // The leading line break ends the file bytes; without it the delimiter would run on from the
    // last byte of the file.
    return "\r\n" + b + "\r\nContent-Disposition: form-data; name=\"" + partName +
           "\"\r\n\r\nSubmit Query\r\n" + b + "--";
}

bool NRXQueryText(const std::wstring& text, std::string& out, bool bUtf8) {
    std::wstring encoded = text;
    NRXUrlEncode(encoded);
    out = bUtf8 ? win32::WideToUtf8(encoded) : win32::WideToAnsi(encoded);
    // The limit counts bytes after escaping and conversion, so a text with fewer than 2047
    // characters can still fail. The output is filled in either case and must not be used after
    // false.
    return out.size() <= kQueryTextMax;
}

bool NRXQueryValue(const std::wstring& text, std::string& out, bool bUtf8) {
    return NRXQueryText(text, out, bUtf8) && out.size() <= kQueryValueMax;
}

std::string NRXDecimal(int64_t value) {
    return std::to_string(value);
}

// ---- The body ----

NRXTransferBody::NRXTransferBody(const std::wstring& where, const std::wstring& path)
    : m_where(where), m_path(path) {}

bool NRXTransferBody::Prepare() {
    // Positions are kept by file index, so the list of files must not change after this call. A
    // section without a usable handle, as an empty file may have, keeps position 0.
    m_startPositions.assign(files.size(), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        HANDLE h = files[i].hFile;
        if (!h || h == INVALID_HANDLE_VALUE)
            continue;
        LARGE_INTEGER zero{};
        LARGE_INTEGER at{};
        // Moving by zero from the current place reads the position without changing it. A handle
        // that cannot report one does not stop the upload; it rules out the repeat, because Rewind
        // then returns false.
        if (SetFilePointerEx(h, zero, &at, FILE_CURRENT))
            m_startPositions[i] = at.QuadPart;
        else
            m_canRewind = false;
    }
    Reset();
    return m_canRewind;
}

void NRXTransferBody::Reset() {
    m_stage = Stage::Leading;
    m_file = 0;
    m_textOffset = 0;
    // Settle may run before any file was started, for example after a failed connect. Taking the
    // first file's length here lets it see those bytes as unsent.
    m_remaining = files.empty() ? 0 : files[0].llLength;
    // The stop reasons are cleared along with the counters, otherwise a repeat would be judged by
    // what ended the first attempt.
    dwProgress = 0;
    bLeftStop = false;
    dwFileError = 0;
    bReadStarted = false;
    llTotalBytes = 0;
    llStreamBytes = 0;
    llStreamSize = 0;
    llSentBytes = 0;
}

int64_t NRXTransferBody::Size() const {
    // This must match what Read hands out byte for byte, since it becomes the Content-Length. For
    // a name of 5 bytes, a file of 1000 and the "upload_and_move" closing it is 259 + 1000 + 166 =
    // 1425.
    int64_t size = static_cast<int64_t>(leading.size() + closing.size());
    for (const auto& f : files)
        size += static_cast<int64_t>(f.header.size()) + f.llLength;
    return size;
}

int64_t NRXTransferBody::Remaining() const {
    return m_remaining;
}

bool NRXTransferBody::Cancelled() const {
    return NRXCancelSet(pbCancel);
}

bool NRXTransferBody::WentThrough() const {
    // The cancel flag is read again here, so a cancel raised after the last byte went out still
    // makes the reply count for nothing.
    return !Cancelled() && dwProgress == PROGRESS_CONTINUE && dwFileError == 0;
}

DWORD NRXTransferBody::Call(const NRXBodyFile& f, DWORD stream, DWORD reason) {
    // The callers check that a routine is set before coming here. The counters must be up to date
    // by then, as they are what the routine is told.
    LARGE_INTEGER total{};
    LARGE_INTEGER transferred{};
    LARGE_INTEGER streamSize{};
    LARGE_INTEGER streamBytes{};
    total.QuadPart = f.llTotal;
    transferred.QuadPart = llTotalBytes;
    streamSize.QuadPart = llStreamSize;
    streamBytes.QuadPart = llStreamBytes;
    return routine(total, transferred, streamSize, streamBytes, stream, reason,
                   reinterpret_cast<HANDLE>(const_cast<wchar_t*>(f.lpName)), nullptr, lpData);
}

int64_t NRXTransferBody::CopyText(const std::string& text, char* buffer, size_t capacity) {
    // Read comes here only while text is left. That matters because a returned 0 would tell the
    // client that the body is complete. A text of 300 bytes and a buffer of 256 give 256, then 44.
    const size_t n = std::min(capacity, text.size() - m_textOffset);
    memcpy(buffer, text.data() + m_textOffset, n);
    m_textOffset += n;
    return static_cast<int64_t>(n);
}

int64_t NRXTransferBody::Stop() {
    // The -1 makes the client abort the request. Without a file error the last error becomes
    // ERROR_CANCELLED, also when the routine or a short file was the reason.
    SetLastError(dwFileError ? dwFileError : ERROR_CANCELLED);
    return -1;
}

bool NRXTransferBody::StartFile(const NRXBodyFile& f) {
    if (routine) {
        llStreamSize = f.llTotal;
        dwProgress = Call(f, 1, CALLBACK_STREAM_SWITCH);
        if (dwProgress != PROGRESS_CONTINUE) {
            Line(startStopLine, dwProgress);
            return false;
        }
    }
    // An empty file needs no handle, so this test has to come before the handle check.
    if (f.llLength == 0)
        return true;
    if (!f.hFile || f.hFile == INVALID_HANDLE_VALUE)
        return false;
    // Without a routine and without bSeekAlways, reading goes on from wherever the caller left the
    // handle. That is why Rewind returns to the noted position and not to llSeekTo.
    if (routine || f.bSeekAlways) {
        LARGE_INTEGER to{};
        to.QuadPart = f.llSeekTo;
        if (!SetFilePointerEx(f.hFile, to, nullptr, FILE_BEGIN)) {
            dwFileError = GetLastError();
            Line(seekLine, dwFileError);
            return false;
        }
        // A chunk of 500 bytes at offset 1000 thus reports 1500 transferred once it is read, not
        // 500.
        if (f.bCountSeek) {
            llTotalBytes += f.llSeekTo;
            llStreamBytes += f.llSeekTo;
        }
    }
    llTotalBytes += f.llCountFrom;
    llStreamBytes += f.llCountFrom;
    bReadStarted = true;
    return true;
}

int64_t NRXTransferBody::ReadBytes(const NRXBodyFile& f, char* buffer, size_t capacity) {
    // Asking for no more than m_remaining keeps the body at its declared length even if the file
    // has grown since its size was taken.
    const DWORD ask = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(capacity), m_remaining));
    // Only the bytes read go out (the count returned), so the buffer is not cleared first:
    // that cost one more pass over every byte of an upload.
    DWORD got = 0;
    if (!ReadFile(f.hFile, buffer, ask, &got, nullptr)) {
        dwFileError = GetLastError();
        Line(readLine, dwFileError);
        return Stop();
    }
    // Under exact reads a short read is a stop. Otherwise the bytes that came are sent and the
    // next call asks for the rest, until a read brings nothing.
    if (got != ask) {
        if (rules.bExactReads) {
            Line(shortLine, ask, got);
            dwProgress = PROGRESS_STOP;
            return Stop();
        }
        // The file ended early: the body can no longer reach its declared length.
        if (got == 0)
            return Stop();
    }
    llTotalBytes += got;
    llStreamBytes += got;
    llSentBytes += got;
    m_remaining -= got;
    // The counters are advanced first, so the routine hears a total that includes this piece. If
    // its answer stops the transfer, the piece has been counted but is not sent.
    if (routine) {
        dwProgress = Call(f, 1, CALLBACK_CHUNK_FINISHED);
        if (dwProgress != PROGRESS_CONTINUE && rules.bStopOnAnswer) {
            Line(afterReadStopLine, dwProgress);
            return Stop();
        }
    }
    return got;
}

bool NRXTransferBody::EndFile(const NRXBodyFile& f) {
    // Without this rule the end call is left to Settle, after the transfer, so the routine does
    // not hear the end twice.
    if (!rules.bEndCallPerFile)
        return true;
    if (dwProgress == PROGRESS_CONTINUE && routine)
        dwProgress = Call(f, 0, CALLBACK_CHUNK_FINISHED);
    return !Cancelled() && dwProgress == PROGRESS_CONTINUE && dwFileError == 0;
}

int64_t NRXTransferBody::Read(char* buffer, size_t capacity) {
    if (Cancelled()) {
        Line(cancelLine);
        if (rules.bCancelStops2)
            dwProgress = PROGRESS_STOP;
        return Stop();
    }
    // A call returns one piece or passes on through stages that have nothing to give. An empty
    // file between two others goes from its header straight to FileEnd, without a zero-length
    // piece that would end the body early.
    for (;;) {
        switch (m_stage) {
        case Stage::Leading:
            if (m_textOffset < leading.size())
                return CopyText(leading, buffer, capacity);
            m_stage = files.empty() ? Stage::Closing : Stage::FileStart;
            m_textOffset = 0;
            break;
        case Stage::FileStart: {
            const NRXBodyFile& f = files[m_file];
            // Set before StartFile can fail, so that Settle finds the unsent bytes of this file.
            m_remaining = f.llLength;
            llTotalBytes = 0;
            llStreamBytes = 0;
            // Batch files get their size here even without a routine; StartFile sets it only when
            // there is one.
            if (rules.bEndCallPerFile)
                llStreamSize = f.llTotal;
            // A single file's content is announced only when there is some; every file of
            // a batch is.
            if ((rules.bEndCallPerFile || f.llLength > 0) && !StartFile(f))
                return Stop();
            m_stage = Stage::Header;
            m_textOffset = 0;
            break;
        }
        case Stage::Header:
            if (m_textOffset < files[m_file].header.size())
                return CopyText(files[m_file].header, buffer, capacity);
            m_stage = Stage::Bytes;
            break;
        case Stage::Bytes:
            if (m_remaining > 0)
                return ReadBytes(files[m_file], buffer, capacity);
            m_stage = Stage::FileEnd;
            break;
        case Stage::FileEnd:
            if (!EndFile(files[m_file]))
                return Stop();
            // The text offset is cleared together with the move to the next file, since the header
            // and the closing text share it.
            m_stage = ++m_file < files.size() ? Stage::FileStart : Stage::Closing;
            m_textOffset = 0;
            break;
        case Stage::Closing:
            if (m_textOffset < closing.size())
                return CopyText(closing, buffer, capacity);
            m_stage = Stage::Done;
            break;
        case Stage::Done:
            return 0;
        }
    }
}

bool NRXTransferBody::Rewind() {
    if (!m_canRewind)
        return false;
    for (size_t i = 0; i < files.size(); ++i) {
        HANDLE h = files[i].hFile;
        if (!h || h == INVALID_HANDLE_VALUE)
            continue;
        LARGE_INTEGER to{};
        // This is the position found by Prepare. If one handle cannot be moved back, the state is
        // left as it was and no repeat may follow.
        to.QuadPart = m_startPositions[i];
        if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN))
            return false;
    }
    Reset();
    return true;
}

void NRXTransferBody::Settle(const NRXLine& leftLine) {
    // Call this before WentThrough, because both branches below can change dwProgress. A stop that
    // is already known is kept, and the routine is not called again.
    if (dwProgress != PROGRESS_CONTINUE || files.empty())
        return;
    if ((dwFileError != 0 || m_remaining == 0) && routine) {
        dwProgress = Call(files[0], 0, CALLBACK_CHUNK_FINISHED);
    } else if (!Cancelled() && m_remaining > 0) {
        // If the link breaks after 300 of 1000 bytes, 700 remain and the stop is marked as left
        // over, which lets callers tell it from a stop by the routine.
        Line(leftLine, 0, m_remaining);
        dwProgress = PROGRESS_STOP;
        bLeftStop = true;
    }
}

// ---- The request ----

NRXTransfer::NRXTransfer(const wchar_t* function, LPCWSTR host, int port, const NRXTransferLines& lines)
    : r(function, host, port), m_lines(lines) {
    // The transfer keeps a reference to the lines it was given, not a copy, so they must outlive
    // it.
    m_where = r.m_host + L":" + std::to_wstring(port);
    // Every line of a transfer is the member's own.
    r.m_logLevel = 0;
}

bool NRXTransfer::Open(NRXAuthContext* c) {
    if (!r.FromContext(c))
        return false;
    // For a streaming transfer the frame's timeout becomes the longest time without movement. Set
    // m_streaming before Open, otherwise this value is not taken over.
    if (m_streaming)
        r.m_baseTimeoutMs = static_cast<int>(NRXGetTransferSettings().dwStallMs);
    return true;
}

bool NRXTransfer::SessionId(const NRXAuthContext* c, bool bUtf8, std::string& out) {
    if (!NRXQueryValue(c && c->lpSid ? c->lpSid : L"", out, bUtf8))
        return false;
    // The session id as it stands in the URL is what the error texts are cleaned of.
    r.m_sid = out;
    return true;
}

void NRXTransfer::Receive(int* pHeaderSeen, int* pStatus, int64_t* pResponseSize,
                          std::function<bool(std::string_view)> piece) {
    // The three pointers are kept until the request runs and are used again by a repeat, so what
    // they point to must outlive Run.
    configure = [pHeaderSeen, pStatus, pResponseSize, piece = std::move(piece)](cpr::Session& s) {
        s.SetHeaderCallback(cpr::HeaderCallback{[pHeaderSeen, pStatus, pResponseSize](std::string_view line) {
            return NRXReadStatusAndLength(line, pHeaderSeen, pStatus, pResponseSize);
        }});
        s.SetWriteCallback(cpr::WriteCallback{piece});
    };
}

void NRXTransfer::UseBody(NRXTransferBody* body) {
    m_body = body;
    r.m_post = true;
    r.m_headers = NRX_HEADERS_NONE;
    NRXAddHeaderAccept(r.m_extraHeaders);
    NRXAddHeaderContentTypeValue(r.m_extraHeaders,
                                 std::string("multipart/form-data; boundary=") + kNRXBoundary);
    // The length is fixed here, so the sections have to be complete before this call. The body is
    // kept as a pointer and must live until Run has returned.
    NRXAddHeaderContentLength(r.m_extraHeaders, NRXDecimal(body->Size()));
    NRXAddHeaderKeepAlive(r.m_extraHeaders);
    NRXAddHeaderCacheControl(r.m_extraHeaders);
    rewind = [body] { return body->Rewind(); };
}

void NRXTransfer::Attempt() {
    ++m_attempts;
    m_stalled = false;
    struct Watch {
        ULONGLONG lastTick;
        // Starting at -1 makes the first report count as movement even at 0 bytes, so the stall
        // period runs from there.
        int64_t moved = -1;
    } watch{GetTickCount64()};
    const ULONGLONG stallMs = static_cast<ULONGLONG>(r.TimeoutMs());
    if (m_streaming) {
        r.m_pCancel = nullptr;
        r.m_configure = [&](cpr::Session& s) {
            // A transfer of any length: only one that stops moving is ended. This watch is
            // the uploads' NRXUploadTotalWatch (it keeps the bytes sent).
            s.SetTimeout(cpr::Timeout(0));
            s.SetProgressCallback(
                cpr::ProgressCallback{[&](int64_t, int64_t down, int64_t upTotal, int64_t up) {
                    // A cancel returns false without setting m_stalled, which keeps Run from
                    // repeating a transfer the caller gave up.
                    if (NRXCancelSet(m_watchCancel))
                        return false;
                    m_uploadTotal = upTotal;
                    const ULONGLONG now = GetTickCount64();
                    if (down + up != watch.moved) {
                        watch.moved = down + up;
                        watch.lastTick = now;
                    } else if (now - watch.lastTick > stallMs) {
                        // With a period of 30000 ms and the last movement at tick 1000, a report
                        // at 31000 still passes and one at 31001 ends the transfer.
                        m_stalled = true;
                        return false;
                    }
                    return true;
                }});
            if (m_body)
                s.SetBodyProvider(m_body);
            if (configure)
                configure(s);
        };
    } else {
        // The short requests' NRXCancelWatch: the frame's transfer callback stops at the
        // cancel flag.
        r.m_pCancel = m_watchCancel;
        r.m_configure = configure;
    }
    r.Perform();
    // The streaming lambda refers to locals of this function, so it must not stay in the request
    // after the return.
    r.m_configure = nullptr;
    const cpr::Response& response = r.Response();
    m_status = response.status_code;
    m_code = static_cast<int>(response.error.code);
    m_lastError = GetLastError();
    m_message = response.error.message;
}

void NRXTransfer::Run() {
    Attempt();
    if (!m_stalled)
        return;
    constexpr int kCurlTimedOut = 28;
    // The watch ended the request itself, so the stall is presented as a curl time-out to get the
    // same repeat decision.
    const NRXRepeat repeat = NRXRepeatDecision(kCurlTimedOut, r.TimeoutMs(), r.Response().elapsed);
    bool timedOut = true;
    // If the rewind fails there is no second attempt and the stall is reported as a time-out. If
    // the second attempt does not stall, its own outcome stands, good or bad.
    if (repeat == NRXRepeat::Again && (!rewind || rewind())) {
        Attempt();
        timedOut = m_stalled;
    }
    if (repeat == NRXRepeat::ConnectFailure) {
        // The whole period went by without a byte: the NAS is taken as unreachable.
        m_code = static_cast<int>(cpr::ErrorCode::CONNECTION_FAILURE);
        m_lastError = ERROR_INTERNET_CANNOT_CONNECT;
    } else if (timedOut) {
        m_code = static_cast<int>(cpr::ErrorCode::OPERATION_TIMEDOUT);
        m_lastError = cpr::LastErrorFromCurl(kCurlTimedOut);
    } else {
        return;
    }
    // This replaces the client's own message, which would only say that a callback ended the
    // transfer.
    m_message = "no data moved for " + std::to_string(r.TimeoutMs()) + " ms";
    SetLastError(m_lastError);
}

int NRXTransfer::Classify(bool bTimeout408) {
    // Code 0 means that the server answered, so the status can be trusted to choose a line. A 408
    // without bTimeout408 falls through to the general line.
    if (m_code == 0) {
        if (m_status == 407) {
            Line(kNRXFailLine, m_lines.proxyAuth);
            return NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ;
        }
        if (m_status == 503) {
            Line(kNRXFailLine, m_lines.unavailable);
            return NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL;
        }
        if (m_status == 408 && bTimeout408) {
            Line(kNRXFailLine, m_lines.timeout408);
            return NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT;
        }
    }
    int result = NRXMapTransportError(m_code);
    // Callers take 0 as success, so a failure that the mapping has no result for must not leave
    // here as 0.
    if (result == 0)
        result = NRX_PARSE_XML_FAIL;
    Line(kNRXFailLine, m_lines.failed, static_cast<int>(m_status), m_code, result);
    return result;
}

int NRXTransfer::ParseFailed() const {
    Line(kNRXFailLine, BodyEmpty() ? m_lines.empty : m_lines.parseFail);
    return NRX_PARSE_XML_FAIL;
}

bool NRXTransfer::ConnectFailure() const {
    return m_code == static_cast<int>(cpr::ErrorCode::CONNECTION_FAILURE) ||
           m_lastError == ERROR_INTERNET_CANNOT_CONNECT;
}

void NRXTransfer::LogMessage(DWORD level, const wchar_t* format) const {
    if (!m_message.empty())
        Line(level, format, win32::Utf8ToWide(m_message));
}

void NRXTransfer::WriteBackProxy(NRXAuthContext* c) const {
    if (m_code == 0)
        r.CacheFoundProxy(c);
}
