/*
 * Runs the LAN-sync server inside the test process and plays both its controller and its peers.
 * The server raises events through Callback into Answer, which asks the test's handler first,
 * falls back on scripted replies, and then logs the event under m_lock for Events, Count and
 * WaitEvent. LanHttpsClient sends its requests through Do on one reused curl handle. LanWsClient
 * writes HTTP and WebSocket frames by hand and keeps unread bytes in m_pending, so one read method
 * continues where the last stopped. The port helpers find numbers that can be bound.
 */
#include "LanServerRig.h"

#include "PathMap.h"
#include "Text.h"
#include "Win32.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

namespace lanserver {

namespace {

// Copies the text with its terminating zero into a new[] block, because the pointer stays in the
// event's record after Answer has returned. The rig itself does not free these blocks.
char* Dup(const std::string& text) {
    char* out = new char[text.size() + 1];
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Takes the field's length from its type and copies at most N - 1 characters, so a long text is
// cut instead of running over the next field of the record.
template <size_t N> void Put(WCHAR (&field)[N], const std::wstring& text) {
    wcsncpy(field, text.c_str(), N - 1);
}

std::string FolderOf(const WCHAR* uid) {
    return win32::WideToUtf8(uid);
}

} // namespace

// Starts nothing: a test can set the handler or the file before Start.
LanServerRig::LanServerRig() = default;

// The server's callback uses this object's lock and event list, so the server has to be stopped
// before the members go.
LanServerRig::~LanServerRig() {
    Stop();
}

// The order matters: the certificate paths come first because SetFile derives its folder from
// m_cert, and the file must exist before the server can raise a download event. Any failing step
// returns false and leaves m_server null, so Stop is then a no-op.
bool LanServerRig::Start(const std::string& home, bool resume) {
    m_cert = home + "/Cert/cert.pem";
    m_key = home + "/Cert/key.pem";
    if (!VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()))
        return false;
    // A file set before Start is kept. Otherwise downloads serve these ten bytes, which the
    // session tests count on: offset 4 leaves 6.
    if (m_filePath.empty())
        SetFile("0123456789");
    WORD port = static_cast<WORD>(FreePort());
    CHttpServer* server = nullptr;
    // Zero means started. `this` is the context that comes back in Callback, so the rig must stay
    // at its address while the server runs.
    if (VHttpServerStart(&port, 0, 5, 10, m_cert.c_str(), m_key.c_str(), 0, this, &LanServerRig::Callback,
                         &server) != 0)
        return false;
    m_server = static_cast<CWebSocketServer*>(server);
    m_port = port;
    // With resume false the server stays as VHttpServerStart left it, and the test resumes it
    // through Server().
    if (resume)
        m_server->Pause(0);
    return true;
}

// Clearing the pointer makes a second call harmless, which happens when a test stops the rig and
// the destructor follows.
void LanServerRig::Stop() {
    if (m_server) {
        VHttpServerStop(m_server);
        m_server = nullptr;
    }
}

// Once Start has set m_cert, the file lies beside the certificate: "/h/Cert/cert.pem" gives
// "/h/Cert/served.bin". Before that there is no folder to derive, so a unique file below /tmp is
// used, and Start then keeps it. Old content is cut off, so the file holds just the new bytes.
void LanServerRig::SetFile(const std::string& bytes) {
    m_filePath = m_cert.empty() ? std::string() : m_cert.substr(0, m_cert.rfind('/')) + "/served.bin";
    if (m_filePath.empty()) {
        char name[] = "/tmp/lanserver-file-XXXXXX";
        const int fd = mkstemp(name);
        // mkstemp is wanted for the unique name alone; the stream below opens the file again by
        // that name.
        if (fd >= 0)
            close(fd);
        m_filePath = name;
    }
    std::ofstream(m_filePath, std::ios::binary | std::ios::trunc) << bytes;
}

// A plain function pointer can't carry an object, so the context is turned back into the rig. The
// text argument is dropped, and neither the handler nor the log sees it.
int LanServerRig::Callback(int event, void* context, LPCWSTR, int kind, void* record, int* status) {
    return static_cast<LanServerRig*>(context)->Answer(event, kind, record, status);
}

// Answers one event and logs it. The handler runs without m_lock, so it may block at a Door while
// the test goes on calling Events or WaitEvent. Logging comes last, so a waiter that sees an event
// also sees its final status.
int LanServerRig::Answer(int event, int kind, void* record, int* status) {
    // -2 stands for "not answered": a handler returning it gets the scripted reply below, with any
    // changes it made to the record or status still in place. Any other value goes back to the
    // server unchanged.
    int result = -2;
    if (handler)
        result = handler(event, kind, record, status);
    if (result == -2) {
        result = 0;
        switch (event) {
        case VHTTP_EVENT_AUTH_1: {
            auto* r = static_cast<VHttpAuth1Data*>(record);
            // The second step is checked against this pair: it must bring 11 back as nPeer and 22
            // as nLocal.
            r->numbers = {11, 22};
            Put(r->szLocalUserUid, L"this-user");
            Put(r->szComputerName, L"THIS-PC");
            r->lpOutAuthData = Dup("server-proof");
            r->lpOutIv = Dup("server-iv");
            *status = std::string(r->lpAuthData) == "wrong" ? VHTTP_STATUS_NO_GRANT : VHTTP_STATUS_OK;
            break;
        }
        case VHTTP_EVENT_AUTH_2: {
            auto* r = static_cast<VHttpAuth2Data*>(record);
            // Static, so the count runs on over all rigs of one test program: the second accepted
            // handshake gets "sid-2" even on a new rig. Tests should use the sid they were given.
            static std::atomic<int> sessions{0};
            // "wrong" is the word by which a test asks for a refusal. Any other proof passes as
            // long as the numbers of the first step came back.
            if (std::string(r->lpAuthData) != "wrong" && r->numbers.nPeer == 11 && r->numbers.nLocal == 22) {
                r->lpSid = Dup("sid-" + std::to_string(++sessions));
                // The id follows from the folder alone, so "sf1" gives "sfsid-sf1" in any session,
                // and tests can write it out without reading it from a reply.
                r->lpShareFolderSid = Dup("sfsid-" + FolderOf(r->szShareFolderUid));
                *status = VHTTP_STATUS_OK;
            } else {
                *status = VHTTP_STATUS_NO_GRANT;
            }
            break;
        }
        case VHTTP_EVENT_SHAREFOLDER_AUTH_1: {
            auto* r = static_cast<VHttpShareFolderAuth1Data*>(record);
            // Another pair than in the first handshake, so numbers left over from auth_1 don't
            // pass the check for 44 in the second step.
            r->numbers = {33, 44};
            r->lpOutAuthData = Dup("server-proof");
            r->lpOutIv = Dup("server-iv");
            *status = VHTTP_STATUS_OK;
            break;
        }
        case VHTTP_EVENT_SHAREFOLDER_AUTH_2: {
            auto* r = static_cast<VHttpShareFolderAuth2Data*>(record);
            if (std::string(r->lpAuthData) != "wrong" && r->numbers.nLocal == 44) {
                r->lpShareFolderSid = Dup("sfsid-" + FolderOf(r->szShareFolderUid));
                *status = VHTTP_STATUS_OK;
            } else {
                *status = VHTTP_STATUS_NO_GRANT;
            }
            break;
        }
        case VHTTP_EVENT_DOWNLOAD_BEGIN: {
            auto* r = static_cast<VHttpDownloadData*>(record);
            const std::wstring path = win32::PosixToWindowsPath(m_filePath);
            HANDLE h =
                CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            LARGE_INTEGER size{};
            // An offset at or past the end is refused, so an empty file can't be downloaded at
            // all. With 10 bytes, offset 9 still sends one byte and offset 10 is refused.
            if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size) || r->llOffset >= size.QuadPart) {
                // The handle may be open when the size or the offset was the reason, and no end
                // event can close it, since it was not yet put in the record.
                if (h != INVALID_HANDLE_VALUE)
                    CloseHandle(h);
                *status = VHTTP_STATUS_NOT_HELD;
                break;
            }
            LARGE_INTEGER offset;
            // A negative offset counts as the start of the file.
            offset.QuadPart = r->llOffset > 0 ? r->llOffset : 0;
            SetFilePointerEx(h, offset, nullptr, FILE_BEGIN);
            // Both fields get the same handle, which therefore must be closed once; the end event
            // does that through hEngineFile.
            r->hFile = h;
            r->hEngineFile = h;
            // The bytes from the offset to the end: 10 - 4 = 6 for offset 4.
            r->llByteCount = size.QuadPart - offset.QuadPart;
            *status = VHTTP_STATUS_OK;
            break;
        }
        case VHTTP_EVENT_DOWNLOAD_END: {
            auto* r = static_cast<VHttpDownloadData*>(record);
            if (r->hEngineFile)
                CloseHandle(r->hEngineFile);
            // Cleared so that a second end event for the same record would not close the handle
            // again.
            r->hEngineFile = nullptr;
            break;
        }
        case VHTTP_EVENT_SEARCH_ENGINE:
        case VHTTP_EVENT_CHECK_FILE_PRESENT:
            // A busy status that was set before this point is kept; everything else becomes
            // accepted.
            if (*status != VHTTP_STATUS_BUSY)
                *status = VHTTP_STATUS_OK;
            break;
        default:
            break;
        }
    }
    std::lock_guard guard(m_lock);
    // Events without a status are logged with -1.
    m_events.push_back({event, kind, status ? *status : -1});
    m_changed.notify_all();
    return result;
}

// Returns a copy made under the lock, so the caller can walk it while the server adds further
// events.
std::vector<Event> LanServerRig::Events() {
    std::lock_guard guard(m_lock);
    return m_events;
}

int LanServerRig::Count(int event) {
    std::lock_guard guard(m_lock);
    int n = 0;
    for (const Event& e : m_events)
        n += e.event == event ? 1 : 0;
    return n;
}

// Counts from the rig's first event on, as the log is never cleared, so events raised before the
// call count too. For "two more", pass the earlier Count plus 2. The count is done here because
// Count would take m_lock a second time.
bool LanServerRig::WaitEvent(int event, int count, int ms) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        int n = 0;
        for (const Event& e : m_events)
            n += e.event == event ? 1 : 0;
        return n >= count;
    });
}

// --- HTTPS ---

namespace {

// libcurl ends the transfer with an error unless a write callback returns the full number of bytes
// it was given.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

size_t Spill(char* data, size_t size, size_t count, void* out) {
    // A short write, as on a full disk, returns fewer bytes than libcurl passed, so the transfer
    // fails and the reply's code stays 0.
    return fwrite(data, 1, size * count, static_cast<FILE*>(out));
}

// libcurl calls this once for each header line. The status line and the blank line at the end have
// no colon and are passed over. "Content-Length: 6\r\n" becomes the name "content-length" and the
// value "6", which sets contentLength to 6.
size_t Header(char* data, size_t size, size_t count, void* out) {
    auto* reply = static_cast<HttpReply*>(out);
    std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' '))
            value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        if (name == "content-type")
            reply->contentType = value;
        else if (name == "content-length")
            reply->contentLength = std::stoll(value);
    }
    return size * count;
}

} // namespace

// The handle lives as long as the client, because libcurl keeps the open connection in it, and the
// server's sessions hold for one connection.
LanHttpsClient::LanHttpsClient(int port, bool tls) : m_curl(curl_easy_init()), m_port(port), m_tls(tls) {}

LanHttpsClient::~LanHttpsClient() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// Sends one request, a POST when body is given and a GET otherwise. The handle remembers its
// options between calls, so each option that differs between requests is set in both branches;
// otherwise a plain Post after PostToFile would still write into the old sink.
HttpReply LanHttpsClient::Do(const std::string& path, const std::string* body, long timeoutMs, FILE* sink) {
    CURL* c = static_cast<CURL*>(m_curl);
    HttpReply reply;
    const std::string url =
        (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The server's certificate was made for the test, so no authority known to libcurl vouches for
    // it.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps libcurl from using signals for its time-outs, which would disturb a process with
    // server threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A file's body is taken in large reads, as a download tool takes it.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, sink ? 512L * 1024 : static_cast<long>(CURL_MAX_WRITE_SIZE));
    if (sink) {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Spill);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; without it
        // libcurl would stop at the first zero byte.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body->c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // The code is read after a complete transfer only, so a reply cut off midway keeps code 0 even
    // if its headers and part of its body arrived.
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.code);
    long made = 0;
    // Gives the connections opened for this one transfer: 0 when the old one was reused, 1 after
    // the server had closed it. The sum is what Connects returns.
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &made);
    m_connects += made;
    return reply;
}

HttpReply LanHttpsClient::Post(const std::string& path, const std::string& body, long timeoutMs) {
    return Do(path, &body, timeoutMs);
}

HttpReply LanHttpsClient::PostToFile(const std::string& path, const std::string& body, FILE* sink,
                                     long timeoutMs) {
    return Do(path, &body, timeoutMs, sink);
}

HttpReply LanHttpsClient::Get(const std::string& path) {
    return Do(path, nullptr, 20000);
}

long LanHttpsClient::Connects() {
    return m_connects;
}

// The second step names no folder, so it works only on the connection that made the first. Both
// ids are written once both steps answered status 1; after an earlier failure the caller's strings
// are unchanged.
bool LanHttpsClient::Authenticate(const std::string& folder, std::string& sid, std::string& folderSid,
                                  const std::string& user) {
    const HttpReply first = Post("/func=auth_1", Form({{"auth_data", "peer-proof"},
                                                       {"file_path", ""},
                                                       {"local_user_uid", user},
                                                       {"nas_uid", "nas-uid"},
                                                       {"share_folder_uid", folder},
                                                       {"file_time", ""},
                                                       {"file_size", ""},
                                                       {"digest", "d"},
                                                       {"iv", "peer-iv"},
                                                       {"nas_cuid", "nas-cuid"}}));
    if (first.code != 200 || StatusOf(first.body) != 1)
        return false;
    const HttpReply second = Post("/func=auth_2", Form({{"auth_data", "answer"}, {"iv", "iv2"}}));
    if (second.code != 200 || StatusOf(second.body) != 1)
        return false;
    sid = StringOf(second.body, "sid");
    folderSid = StringOf(second.body, "share_folder_sid");
    return !sid.empty() && !folderSid.empty();
}

int StatusOf(const std::string& json) {
    const size_t at = json.find("\"status\":");
    if (at == std::string::npos)
        return -1;
    // 9 is the length of the search text with its quotes and colon, so {"status":7} is read from
    // the 7 on, and atoi stops at the brace.
    return std::atoi(json.c_str() + at + 9);
}

// The opening quote in the key keeps "sid" from matching inside "share_folder_sid". In
// {"sid":"sid-1"} the value's quotes are at 7 and 13, which gives the 5 characters between them.
// Escapes are not decoded, and a missing member gives an empty string.
std::string StringOf(const std::string& json, const std::string& member) {
    const std::string key = "\"" + member + "\":";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return std::string();
    at = json.find('"', at + key.size());
    const size_t end = at == std::string::npos ? at : json.find('"', at + 1);
    return end == std::string::npos ? std::string() : json.substr(at + 1, end - at - 1);
}

// Joins the fields in the order given, as "a=1&b=2". Nothing is percent-encoded, so values must
// not contain "&" or "=".
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& f : fields)
        out += (out.empty() ? "" : "&") + f.first + "=" + f.second;
    return out;
}

// --- WebSocket ---

LanWsClient::~LanWsClient() {
    // SSL_set_fd leaves the socket to the caller, so it is closed separately, after the SSL object
    // that uses it is gone.
    if (m_ssl)
        SSL_free(static_cast<SSL*>(m_ssl));
    if (m_ctx)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
    if (m_fd >= 0)
        close(m_fd);
}

bool LanWsClient::Connect(int port) {
    if (!ConnectTls(port))
        return false;
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Protocol: ws-protocol\r\n\r\n";
    if (!WriteAll(request))
        return false;
    char buffer[4096];
    while (m_pending.find("\r\n\r\n") == std::string::npos) {
        const int n = ReadSome(buffer, sizeof buffer, 20000);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
    const size_t end = m_pending.find("\r\n\r\n") + 4;
    // Just the start of the status line decides: any answer but 101 means no upgrade.
    const bool upgraded = m_pending.rfind("HTTP/1.1 101", 0) == 0;
    // Bytes after the head stay, since the server's first frame may have come in the same read.
    m_pending.erase(0, end);
    return upgraded;
}

bool LanWsClient::Post(const std::string& path, const std::string& body, std::string& reply) {
    const std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    if (!WriteAll(request))
        return false;
    return ReadReply(reply);
}

// Takes one answer off the front of m_pending and leaves what follows for the next call, so
// several requests can be written before their answers are read. An answer without a
// Content-Length counts as having an empty body. The wait applies to each read, not to the whole
// answer.
bool LanWsClient::ReadReply(std::string& reply, int ms) {
    char buffer[4096];
    for (;;) {
        const size_t head = m_pending.find("\r\n\r\n");
        if (head != std::string::npos) {
            std::string lower = m_pending.substr(0, head);
            for (char& c : lower)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            const size_t at = lower.find("content-length:");
            const size_t length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
            if (m_pending.size() >= head + 4 + length) {
                reply = m_pending.substr(head + 4, length);
                m_pending.erase(0, head + 4 + length);
                return true;
            }
        }
        const int n = ReadSome(buffer, sizeof buffer, ms);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

bool LanWsClient::ConnectTls(int port) {
    // Each resource goes into its member at once, so the destructor releases it when a later step
    // fails.
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return false;
    // A read that gets part of a record (or a record with no data for the caller) waits
    // for the rest no longer than the client's waits.
    timeval limit{20, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    m_ctx = ctx;
    SSL* ssl = SSL_new(ctx);
    m_ssl = ssl;
    SSL_set_fd(ssl, m_fd);
    return SSL_connect(ssl) == 1;
}

bool LanWsClient::WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int n =
            SSL_write(static_cast<SSL*>(m_ssl), bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns the number of bytes, -1 when nothing came in time, and 0 when the connection closed or
// failed. Closed relies on the difference between 0 and -1; the other callers treat both as the
// end.
int LanWsClient::ReadSome(char* buffer, int size, int ms) {
    SSL* ssl = static_cast<SSL*>(m_ssl);
    // Bytes OpenSSL has already decrypted are no longer in the socket, so poll would wait for them
    // in vain.
    if (SSL_pending(ssl) == 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
    }
    const int n = SSL_read(ssl, buffer, size);
    return n > 0 ? n : 0;
}

// Sizes {2, 3} cut "abcdefg" into "ab", "cde" and "fg", with first bytes 0x01, 0x00 and 0x80: the
// text opcode is on the first frame and the final bit on the last. Without sizes there is one
// frame starting 0x81. Sizes that use up the whole text add an empty final frame.
bool LanWsClient::Send(const std::string& text, const std::vector<size_t>& fragments) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t f : fragments) {
        parts.push_back(text.substr(at, f));
        at += f;
    }
    parts.push_back(text.substr(std::min(at, text.size())));
    std::string wire;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        const bool last = i + 1 == parts.size();
        wire += static_cast<char>((last ? 0x80 : 0) | (i == 0 ? 1 : 0));
        // Lengths below 126 fit in the second byte, 126 announces two length bytes and 127 eight,
        // high byte first. 300 is sent as 126, 0x01, 0x2C. The 0x80 marks the frame as masked,
        // which the protocol demands of clients.
        if (p.size() < 126) {
            wire += static_cast<char>(0x80 | p.size());
        } else if (p.size() < 65536) {
            wire += static_cast<char>(0x80 | 126);
            wire += static_cast<char>(p.size() >> 8);
            wire += static_cast<char>(p.size() & 0xFF);
        } else {
            wire += static_cast<char>(0x80 | 127);
            for (int s = 56; s >= 0; s -= 8)
                wire += static_cast<char>((static_cast<uint64_t>(p.size()) >> s) & 0xFF);
        }
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        wire.append(mask, 4);
        for (size_t k = 0; k < p.size(); ++k)
            wire += static_cast<char>(p[k] ^ mask[k % 4]);
    }
    return WriteAll(wire);
}

// Takes frames off the front of m_pending until one carries text. Each frame is returned by
// itself, so a fragmented message would come as several texts. Frames with other opcodes are
// dropped, and a close frame ends the call with false.
bool LanWsClient::Receive(std::string& text, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[16384];
    for (;;) {
        if (m_pending.size() >= 2) {
            const unsigned char b0 = static_cast<unsigned char>(m_pending[0]);
            const unsigned char b1 = static_cast<unsigned char>(m_pending[1]);
            size_t length = b1 & 0x7F, head = 2;
            if (length == 126 && m_pending.size() >= 4) {
                length = (static_cast<unsigned char>(m_pending[2]) << 8) |
                         static_cast<unsigned char>(m_pending[3]);
                head = 4;
            } else if (length == 127 && m_pending.size() >= 10) {
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = length << 8 | static_cast<unsigned char>(m_pending[i]);
                head = 10;
            }
            // False while the extended length bytes are still on their way: head is then 2
            // although the length code is 126 or 127, and more has to be read.
            if ((b1 & 0x7F) < 126 || head > 2) {
                if (m_pending.size() >= head + length) {
                    const int opcode = b0 & 0x0F;
                    std::string payload = m_pending.substr(head, length);
                    m_pending.erase(0, head + length);
                    if (opcode == 8)
                        return false;
                    if (opcode == 1 || opcode == 0) {
                        text = payload;
                        return true;
                    }
                    continue;
                }
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int n = ReadSome(buffer, sizeof buffer, static_cast<int>(left.count()));
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

// Counts raw bytes, frame heads included, beginning with those already in m_pending. What was read
// beyond the number asked for is dropped too.
bool LanWsClient::Drain(size_t bytes) {
    char buffer[16384];
    size_t got = m_pending.size();
    m_pending.clear();
    while (got < bytes) {
        const int n = ReadSome(buffer, sizeof buffer, 20000);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Reads in steps of at most 200 ms. The connection counts as closed when a read returns 0, or when
// Receive, called with no wait, returns false and leaves nothing in m_pending, as it does after a
// close frame.
bool LanWsClient::Closed(int ms) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[4096];
        const int n = ReadSome(buffer, sizeof buffer, 200);
        if (n == 0)
            return true;
        if (n > 0) {
            m_pending.append(buffer, static_cast<size_t>(n));
            if (!Receive(text, 0) && m_pending.empty())
                return true;
        }
    }
    return false;
}

// --- ports ---

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// Tries all 600 runs once, wrapping at the end: from start 599 the next base is 20000 again. Bases
// lie 20 apart, from 20000 to 31980, so a count above 20 would reach into the next run.
int FreeRun(int count) {
    constexpr int kFirst = 20000, kRuns = 600, kStep = 20;
    const int start = static_cast<int>(std::random_device{}() % kRuns);
    for (int i = 0; i < kRuns; ++i) {
        const int base = kFirst + ((start + i) % kRuns) * kStep;
        bool free = true;
        // The holder is a temporary that frees its port at the end of the statement, so the run is
        // free again when it is returned.
        for (int p = base; p < base + count && free; ++p)
            free = PortHolder(p).Held();
        if (free)
            return base;
    }
    return 0;
}

PortHolder::PortHolder(int port) {
    m_fd = socket(AF_INET6, SOCK_STREAM, 0);
    int off = 0;
    // With V6ONLY off the socket covers IPv4 as well, so a port in use on either side makes the
    // bind fail.
    setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 1) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

PortHolder::~PortHolder() {
    if (m_fd >= 0)
        close(m_fd);
}

} // namespace lanserver
