#include "FtpSession.h"

#include "FtpListing.h"

#include "LastError.h"
#include "Text.h"
#include "Threads.h"
#include "WinError.h"
#include "WinInet.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wininet {

namespace {

thread_local ThreadReply t_reply;

// A listing larger than this is refused rather than held in memory.
constexpr size_t kMostListing = 64u << 20;
// What a download keeps beyond the caller's buffer before it holds the server back.
constexpr size_t kMostSpill = 512u << 10;
// A transfer or command that moves nothing for this long has stalled.
constexpr auto kStall = std::chrono::seconds(60);
constexpr long kConnectTimeoutMs = 60000;
constexpr long kResponseTimeoutS = 60;

bool Positive(int code) {
    return code >= 100 && code < 400;
}

// Every byte but the unreserved ones escaped, "/" included: with the no-CWD method curl
// hands the decoded path to the server as it is, so a leading "/" keeps it absolute.
std::string EscapePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() * 3);
    for (unsigned char c : path) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool TransportFailure(int result) {
    switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_COULDNT_RESOLVE_HOST:
        return true;
    default:
        return false;
    }
}

DWORD TransportError(int result) {
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// A host name or address that can stand in a URL as it is.
bool PlainHost(const std::string& host) {
    if (host.empty() || host.size() > 255)
        return false;
    for (unsigned char c : host)
        if (!isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':')
            return false;
    return true;
}

} // namespace

const ThreadReply& LastThreadReply() {
    return t_reply;
}

std::string JoinFolder(const std::string& folder, const std::string& argument) {
    std::string path = !argument.empty() && argument[0] == '/' ? argument : folder + "/" + argument;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string FolderOfPwdReply(const std::string& reply) {
    const size_t open = reply.find('"');
    if (ReplyCode(reply) != 257 || open == std::string::npos)
        return {};
    std::string folder;
    for (size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            folder += reply[i];
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            folder += '"';
            ++i;
        } else {
            return folder;
        }
    }
    return {};
}

struct FtpSession::Transfer {
    uint64_t id = 0;
    bool upload = false;
    bool ascii = false;
    std::string path;
    bool accepted = false; // the server answered the transfer command with 1xx
    bool paused = false;   // curl waits to be resumed
    // Download.
    bool started = false;
    int64_t size = -1;
    int64_t start = 0;    // where the server begins sending
    int64_t position = 0; // absolute position of the next byte handed out
    char* dest = nullptr;
    size_t want = 0;
    size_t got = 0;
    std::vector<char> spill;
    size_t spillAt = 0;
    // Upload.
    const char* source = nullptr;
    size_t sourceLength = 0;
    size_t sourceAt = 0;
    bool end = false;
    int64_t written = 0;
};

struct FtpSession::Perform {
    std::string url;
    bool nobody = true;
    bool upload = false;
    bool ascii = false;
    bool list = false;
    int64_t resume = 0;
    bool skipSize = false;
    std::vector<std::string> quote;
    bool mayConnect = false;
};

// The libcurl callbacks, with the exact types libcurl calls them with.
struct SessionHooks {
    static size_t Header(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<FtpSession*>(self);
        const size_t n = size * count;
        ++s->m_progress;
        const int code = s->m_reader.Line(std::string_view(data, n));
        if (s->m_transfer && (code == 125 || code == 150))
            s->m_transfer->accepted = true;
        return n;
    }

    static size_t Write(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<FtpSession*>(self);
        const size_t n = size * count;
        ++s->m_progress;
        if (s->m_listing) {
            if (s->m_listing->size() + n > kMostListing)
                return 0;
            s->m_listing->append(data, n);
            return n;
        }
        FtpSession::Transfer* t = s->m_transfer.get();
        if (!t || t->upload)
            return n;
        t->accepted = true;
        size_t taken = 0;
        if (t->got < t->want) {
            taken = std::min(n, t->want - t->got);
            memcpy(t->dest + t->got, data, taken);
            t->got += taken;
        }
        const size_t rest = n - taken;
        if (rest == 0)
            return n;
        // Part of a block cannot be refused, so what does not fit waits here; a block
        // that finds the caller's buffer full waits at the server when enough waits here.
        if (taken == 0 && t->spill.size() - t->spillAt + rest > kMostSpill) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (t->spillAt == t->spill.size()) {
            t->spill.clear();
            t->spillAt = 0;
        }
        t->spill.insert(t->spill.end(), data + taken, data + n);
        return n;
    }

    static size_t Read(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<FtpSession*>(self);
        FtpSession::Transfer* t = s->m_transfer.get();
        ++s->m_progress;
        if (!t || !t->upload)
            return 0;
        t->accepted = true;
        if (t->source && t->sourceAt < t->sourceLength) {
            const size_t n = std::min(size * count, t->sourceLength - t->sourceAt);
            memcpy(data, t->source + t->sourceAt, n);
            t->sourceAt += n;
            t->written += static_cast<int64_t>(n);
            return n;
        }
        if (t->end)
            return 0;
        t->paused = true;
        return CURL_READFUNC_PAUSE;
    }

    // A new control connection is made only where the session allows it: the server's
    // current folder lives on the old one, and a command sent on a new one would run in
    // the login folder.
    static curl_socket_t OpenSocket(void* self, curlsocktype purpose, struct curl_sockaddr* address) {
        auto* s = static_cast<FtpSession*>(self);
        int port = -1;
        if (address->family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
        else if (address->family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
        const bool control = purpose == CURLSOCKTYPE_IPCXN && port == s->m_login.port;
        if (control && !s->m_mayConnect) {
            s->m_refusedConnect = true;
            return CURL_SOCKET_BAD;
        }
        const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (control && fd >= 0)
            s->m_controlSocket = fd;
        return fd;
    }

    static int CloseSocket(void* self, curl_socket_t fd) {
        auto* s = static_cast<FtpSession*>(self);
        if (fd == s->m_controlSocket)
            s->m_controlSocket = -1;
        return close(fd);
    }

    static void Wake(void* self) { curl_multi_wakeup(static_cast<FtpSession*>(self)->m_multi); }

    // What a pump waits for.
    static bool Accepted(FtpSession& s) { return s.m_transfer && s.m_transfer->accepted; }
    static bool Filled(FtpSession& s) { return s.m_transfer && s.m_transfer->got >= s.m_transfer->want; }
    static bool Consumed(FtpSession& s) {
        return s.m_transfer && s.m_transfer->sourceAt >= s.m_transfer->sourceLength;
    }
};

std::shared_ptr<FtpSession> FtpSession::Connect(const Login& login) {
    if (!PlainHost(login.host) || login.port <= 0 || login.port > 65535 || win32::HasLineBreak(login.user) ||
        win32::HasLineBreak(login.password)) {
        SetLastError(login.port <= 0 || login.port > 65535 ? ERROR_INVALID_PARAMETER
                                                           : ERROR_INTERNET_NAME_NOT_RESOLVED);
        return nullptr;
    }
    static const bool initialised = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)initialised;
    std::shared_ptr<FtpSession> s(new FtpSession);
    s->m_login = login;
    s->m_easy = curl_easy_init();
    s->m_multi = curl_multi_init();
    if (!s->m_easy || !s->m_multi) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool v6 = login.host.find(':') != std::string::npos;
    s->m_base = "ftp://" + (v6 ? "[" + login.host + "]" : login.host) + ":" + std::to_string(login.port);
    CURL* e = s->m_easy;
    FtpSession* self = s.get();
    curl_easy_setopt(e, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, login.password.c_str());
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &SessionHooks::Header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, self);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &SessionHooks::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, self);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &SessionHooks::Read);
    curl_easy_setopt(e, CURLOPT_READDATA, self);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &SessionHooks::OpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, self);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &SessionHooks::CloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, self);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutS);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L << 10);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L << 10);
    if (!login.passive)
        curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    // One control connection a session: the multi handle keeps it between transfers.
    curl_multi_setopt(s->m_multi, CURLMOPT_MAXCONNECTS, 1L);

    Perform p;
    p.url = s->m_base + "/";
    p.mayConnect = true;
    const bool ran = s->Run(p);
    s->SetThreadReply();
    if (!ran) {
        DWORD error = TransportError(s->m_result);
        if (s->m_result == CURLE_LOGIN_DENIED) {
            // Which command the server refused: USER alone, or PASS after it.
            int asked = 0;
            for (const auto& reply : s->m_replies)
                asked += ReplyCode(reply) == 331 ? 1 : 0;
            error = asked == 0 ? ERROR_INTERNET_INCORRECT_USER_NAME : ERROR_INTERNET_INCORRECT_PASSWORD;
        } else if (s->m_result == CURLE_COULDNT_CONNECT) {
            error = ERROR_INTERNET_CANNOT_CONNECT;
        } else if (!TransportFailure(s->m_result) && s->m_result != CURLE_OUT_OF_MEMORY) {
            error = ERROR_INTERNET_LOGIN_FAILURE;
        }
        s->Close();
        SetLastError(error);
        return nullptr;
    }
    for (const auto& reply : s->m_replies)
        if (ReplyCode(reply) == 257)
            s->m_loginFolder = FolderOfPwdReply(reply);
    if (s->m_loginFolder.empty() || s->m_loginFolder[0] != '/')
        s->m_loginFolder = "/";
    s->m_folder = s->m_loginFolder;
    return s;
}

FtpSession::~FtpSession() {
    Close();
}

void FtpSession::Close() {
    std::lock_guard guard(m_lock);
    if (m_inMulti && !m_done && m_controlSocket >= 0 && !m_lost) {
        // A transfer under way: taken from the library unfinished, it drops the control
        // connection without a word, so the goodbye is said on it first.
        static const char kQuit[] = "QUIT\r\n";
        const ssize_t sent = send(m_controlSocket, kQuit, sizeof(kQuit) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)sent;
    }
    if (m_inMulti) {
        curl_multi_remove_handle(m_multi, m_easy);
        m_inMulti = false;
    }
    m_transfer.reset();
    // The multi handle holds the connection: its clean-up says goodbye to the server.
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    m_multi = nullptr;
    m_easy = nullptr;
    m_closed = true;
}

bool FtpSession::Fail(DWORD error) {
    SetLastError(error);
    return false;
}

void FtpSession::SetThreadReply() {
    if (m_replies.empty())
        return;
    t_reply.text = m_replies.back();
    t_reply.code = ReplyCode(t_reply.text);
}

// Ready for a call: open, connected, no transfer in the way.
bool FtpSession::Usable() {
    if (!win32::ThreadCheckpoint())
        return false;
    if (m_closed)
        return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (m_transfer)
        return Fail(ERROR_FTP_TRANSFER_IN_PROGRESS);
    if (m_lost)
        return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    if (m_reconnect)
        return Restore();
    return true;
}

// Logs in again after the library itself ended the connection, and returns to the
// current folder, so the caller sees the session it had.
bool FtpSession::Restore() {
    Perform p;
    p.url = m_base + "/";
    p.mayConnect = true;
    if (m_folder != m_loginFolder)
        p.quote.push_back("CWD " + m_folder);
    const bool ran = Run(p);
    if (!ran || m_controlSocket < 0 || (!p.quote.empty() && ReplyCode(m_replies.back()) != 250)) {
        m_lost = true;
        return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    m_reconnect = false;
    m_type = 0;
    return true;
}

bool FtpSession::Begin(Perform& p) {
    CURL* e = m_easy;
    curl_easy_setopt(e, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOBODY, p.nobody ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_UPLOAD, p.upload ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, p.ascii ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(p.resume));
    curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, p.skipSize ? 1L : 0L);
    curl_slist_free_all(static_cast<curl_slist*>(m_quote));
    curl_slist* quote = nullptr;
    for (const auto& q : p.quote) {
        // The star keeps curl going after a refusal: the session reads each reply itself.
        curl_slist* more = curl_slist_append(quote, ("*" + q).c_str());
        if (!more) {
            curl_slist_free_all(quote);
            m_quote = nullptr;
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        quote = more;
    }
    m_quote = quote;
    curl_easy_setopt(e, CURLOPT_QUOTE, quote);
    m_reader.Clear();
    m_done = false;
    m_result = CURLE_OK;
    m_mayConnect = p.mayConnect;
    m_refusedConnect = false;
    if (curl_multi_add_handle(m_multi, e) != CURLM_OK)
        return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    m_inMulti = true;
    return true;
}

// Drives the perform until `until` holds or it ends; false only when the thread was
// killed or the transfer stalled (the perform is then ended).
bool FtpSession::Pump(bool (*until)(FtpSession&)) {
    win32::ScopedInterrupt interrupt(&SessionHooks::Wake, this);
    auto lastMove = std::chrono::steady_clock::now();
    uint64_t seen = m_progress;
    for (;;) {
        if (win32::IsCurrentThreadKilled()) {
            Finish();
            return Fail(ERROR_OPERATION_ABORTED);
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
                m_done = true;
                m_result = msg->data.result;
            }
        }
        if (m_done || (until && until(*this)))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (m_progress != seen) {
            seen = m_progress;
            lastMove = now;
        } else if (now - lastMove > kStall) {
            m_done = true;
            m_result = CURLE_OPERATION_TIMEDOUT;
            Finish();
            return Fail(ERROR_INTERNET_TIMEOUT);
        }
        curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
    }
}

void FtpSession::Finish() {
    if (!m_inMulti)
        return;
    curl_multi_remove_handle(m_multi, m_easy);
    m_inMulti = false;
    curl_easy_setopt(m_easy, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(static_cast<curl_slist*>(m_quote));
    m_quote = nullptr;
    if (m_controlSocket < 0) {
        // The library closed the control connection: after a refusal or a transfer given
        // up it logs in again by itself; after a failure of the server or the network it
        // leaves that to the caller.
        if (m_refusedConnect || TransportFailure(m_result))
            m_lost = true;
        else
            m_reconnect = true;
    }
}

bool FtpSession::Run(Perform& p) {
    if (!Begin(p))
        return false;
    if (!Pump(nullptr))
        return false;
    Finish();
    return m_result == CURLE_OK;
}

// After a perform that failed: the server's refusal (12003, its reply being the
// thread's), or what ended the connection.
bool FtpSession::Refused() {
    if (!m_replies.empty() && ReplyCode(m_replies.back()) >= 400 && !TransportFailure(m_result))
        return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    if (m_result == CURLE_COULDNT_CONNECT && m_refusedConnect)
        return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    return Fail(TransportError(m_result));
}

void FtpSession::TrackFolder(const std::string& command) {
    const size_t space = command.find(' ');
    std::string verb = command.substr(0, space);
    for (char& c : verb)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string argument = space == std::string::npos ? std::string() : command.substr(space + 1);
    if (verb == "CWD" || verb == "XCWD")
        m_folder = JoinFolder(m_folder, argument);
    else if (verb == "CDUP" || verb == "XCUP")
        m_folder = JoinFolder(m_folder, "..");
}

// One command (with the transfer type set first when asked); the thread's reply is the
// command's. True for a positive reply.
bool FtpSession::CommandLocked(const std::string& text, char type) {
    if (text.empty() || win32::HasLineBreak(text))
        return Fail(ERROR_INVALID_PARAMETER);
    Perform p;
    p.url = m_base + "/";
    const bool setType = type != 0 && type != m_type;
    if (setType)
        p.quote.push_back(std::string("TYPE ") + type);
    p.quote.push_back(text);
    const bool ran = Run(p);
    SetThreadReply();
    if (!ran)
        return Refused();
    if (m_replies.empty())
        return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    if (setType && m_replies.size() >= 2 && ReplyCode(m_replies[m_replies.size() - 2]) == 200)
        m_type = type;
    if (!Positive(ReplyCode(m_replies.back())))
        return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    TrackFolder(text);
    return true;
}

bool FtpSession::Command(const std::string& text, char type) {
    std::lock_guard guard(m_lock);
    return Usable() && CommandLocked(text, type);
}

bool FtpSession::ChangeFolder(const std::string& path) {
    std::lock_guard guard(m_lock);
    return Usable() && CommandLocked("CWD " + path, 0);
}

bool FtpSession::MakeFolder(const std::string& path) {
    std::lock_guard guard(m_lock);
    if (!Usable())
        return false;
    if (CommandLocked("MKD " + path, 0))
        return true;
    if (GetLastError() != ERROR_INTERNET_EXTENDED_ERROR)
        return false;
    // Servers word "already there" in their own ways; whether the folder can be entered
    // tells. The session then goes back to its current folder.
    const ThreadReply refusal = t_reply;
    Perform p;
    p.url = m_base + "/";
    p.quote = {"CWD " + path, "CWD " + m_folder};
    const bool ran = Run(p);
    t_reply = refusal;
    if (ran && m_replies.size() >= 2) {
        const bool entered = ReplyCode(m_replies[m_replies.size() - 2]) == 250;
        if (entered && ReplyCode(m_replies.back()) != 250)
            m_folder = JoinFolder(m_folder, path);
        if (entered)
            return Fail(ERROR_ALREADY_EXISTS);
    }
    return Fail(ERROR_INTERNET_EXTENDED_ERROR);
}

bool FtpSession::RemoveFolder(const std::string& path) {
    std::lock_guard guard(m_lock);
    return Usable() && CommandLocked("RMD " + path, 0);
}

bool FtpSession::DeleteFile(const std::string& path) {
    std::lock_guard guard(m_lock);
    return Usable() && CommandLocked("DELE " + path, 0);
}

bool FtpSession::Rename(const std::string& from, const std::string& to) {
    std::lock_guard guard(m_lock);
    return Usable() && CommandLocked("RNFR " + from, 0) && CommandLocked("RNTO " + to, 0);
}

bool FtpSession::List(const std::string& folder, std::string& text) {
    std::lock_guard guard(m_lock);
    if (!Usable())
        return false;
    if (win32::HasLineBreak(folder))
        return Fail(ERROR_INVALID_PARAMETER);
    Perform p;
    p.url = m_base + "/" + (folder.empty() ? std::string() : EscapePath(folder) + "/");
    p.nobody = false;
    text.clear();
    m_listing = &text;
    const bool ran = Run(p);
    m_listing = nullptr;
    // curl sets the type a listing needs only when it believes it differs.
    m_type = 0;
    SetThreadReply();
    if (!ran) {
        if (m_result == CURLE_WRITE_ERROR)
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        return Refused();
    }
    return true;
}

bool FtpSession::OpenTransfer(const std::string& path, bool upload, bool ascii, uint64_t& id) {
    std::lock_guard guard(m_lock);
    if (!Usable())
        return false;
    if (path.empty() || path.back() == '/' || win32::HasLineBreak(path))
        return Fail(ERROR_INVALID_PARAMETER);
    auto t = std::make_unique<Transfer>();
    t->id = m_nextTransfer++;
    t->upload = upload;
    t->ascii = ascii;
    t->path = path;
    if (!upload) {
        // The download itself starts with the first read: a transfer opened only to be
        // closed again (a test for a file, a reopening after a metadata call) then costs
        // one command, and giving it up costs nothing. SIZE tells whether the server has
        // a file to send.
        if (CommandLocked("SIZE " + path, ascii ? 'A' : 'I')) {
            int64_t size = 0;
            const std::string& reply = t_reply.text;
            size_t i = 4;
            bool digits = false;
            while (i < reply.size() && isdigit(static_cast<unsigned char>(reply[i])) &&
                   size < (INT64_MAX / 10 - 9)) {
                size = size * 10 + (reply[i++] - '0');
                digits = true;
            }
            t->size = digits ? size : -1;
            m_transfer = std::move(t);
            id = m_transfer->id;
            return true;
        }
        const int code = t_reply.code;
        if (GetLastError() != ERROR_INTERNET_EXTENDED_ERROR || (code != 500 && code != 502 && code != 504))
            return false;
        // A server without SIZE: the download starts now, so that a missing file fails here.
        m_transfer = std::move(t);
        if (!StartDownload()) {
            const DWORD error = GetLastError();
            EndTransfer(true);
            return Fail(error);
        }
        id = m_transfer->id;
        return true;
    }
    m_transfer = std::move(t);
    Perform p;
    p.url = m_base + "/" + EscapePath(path);
    p.nobody = false;
    p.upload = true;
    p.ascii = ascii;
    if (!Begin(p)) {
        m_transfer.reset();
        return false;
    }
    if (!Pump(&SessionHooks::Accepted)) {
        const DWORD error = GetLastError();
        EndTransfer(true);
        return Fail(error);
    }
    SetThreadReply();
    if (m_done) {
        Finish();
        Refused();
        const DWORD error = GetLastError();
        m_transfer.reset();
        m_type = 0;
        return Fail(error);
    }
    id = m_transfer->id;
    return true;
}

bool FtpSession::StartDownload() {
    Transfer* t = m_transfer.get();
    Perform p;
    p.url = m_base + "/" + EscapePath(t->path);
    p.nobody = false;
    p.ascii = t->ascii;
    p.resume = t->start;
    // The size is known already; curl asks for it itself only to resume.
    p.skipSize = t->start == 0;
    if (!Begin(p))
        return false;
    t->started = true;
    t->position = t->start;
    if (!Pump(&SessionHooks::Accepted))
        return false;
    if (m_done && m_result != CURLE_OK) {
        Finish();
        SetThreadReply();
        return Refused();
    }
    SetThreadReply();
    return true;
}

// Forgets the transfer; a perform still running is given up (which ends the control
// connection, so the session logs in again before its next call).
void FtpSession::EndTransfer(bool abandon) {
    if (m_inMulti) {
        if (abandon)
            m_result = CURLE_OK; // given up on purpose: not a failure of the connection
        Finish();
    }
    m_transfer.reset();
    m_type = 0;
}

bool FtpSession::TransferFor(uint64_t id) {
    if (!win32::ThreadCheckpoint())
        return false;
    if (m_closed)
        return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (!m_transfer || m_transfer->id != id)
        return Fail(ERROR_INVALID_HANDLE);
    return true;
}

bool FtpSession::Read(uint64_t id, void* buffer, DWORD length, DWORD& done) {
    std::lock_guard guard(m_lock);
    done = 0;
    if (!TransferFor(id))
        return false;
    Transfer* t = m_transfer.get();
    if (t->upload)
        return Fail(ERROR_INTERNET_INVALID_OPERATION);
    if (length == 0)
        return true;
    if (!t->started && !StartDownload())
        return false;
    char* out = static_cast<char*>(buffer);
    size_t got = 0;
    if (t->spillAt < t->spill.size()) {
        got = std::min<size_t>(length, t->spill.size() - t->spillAt);
        memcpy(out, t->spill.data() + t->spillAt, got);
        t->spillAt += got;
    }
    if (got < length && m_inMulti && !m_done) {
        t->dest = out;
        t->want = length;
        t->got = got;
        if (t->paused) {
            t->paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
        }
        const bool pumped = t->got >= t->want || Pump(&SessionHooks::Filled);
        got = t->got;
        t->dest = nullptr;
        t->want = t->got = 0;
        if (!pumped)
            return false;
    }
    if (m_done && m_inMulti) {
        Finish();
        SetThreadReply();
    }
    t->position += static_cast<int64_t>(got);
    done = static_cast<DWORD>(got);
    // Bytes that arrived are handed out first; the failure shows on the next read.
    if (got == 0 && m_done && m_result != CURLE_OK)
        return Refused();
    return true;
}

bool FtpSession::Write(uint64_t id, const void* buffer, DWORD length, DWORD& done) {
    std::lock_guard guard(m_lock);
    done = 0;
    if (!TransferFor(id))
        return false;
    Transfer* t = m_transfer.get();
    if (!t->upload)
        return Fail(ERROR_INTERNET_INVALID_OPERATION);
    if (length == 0)
        return true;
    if (m_done) {
        Finish();
        SetThreadReply();
        return m_result == CURLE_OK ? Fail(ERROR_INTERNET_CONNECTION_ABORTED) : Refused();
    }
    t->source = static_cast<const char*>(buffer);
    t->sourceLength = length;
    t->sourceAt = 0;
    if (t->paused) {
        t->paused = false;
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
    const bool pumped = t->sourceAt >= t->sourceLength || Pump(&SessionHooks::Consumed);
    done = static_cast<DWORD>(t->sourceAt);
    // curl copies what it takes; the caller's buffer is not looked at after this call.
    t->source = nullptr;
    t->sourceLength = t->sourceAt = 0;
    if (!pumped)
        return false;
    if (m_done) {
        Finish();
        SetThreadReply();
        if (m_result != CURLE_OK)
            return Refused();
    }
    return true;
}

bool FtpSession::Seek(uint64_t id, int64_t distance, DWORD method, int64_t& position) {
    std::lock_guard guard(m_lock);
    if (!TransferFor(id))
        return false;
    Transfer* t = m_transfer.get();
    const int64_t current = t->upload ? t->written : (t->started ? t->position : t->start);
    int64_t base = 0;
    if (method == FILE_CURRENT)
        base = current;
    else if (method == FILE_END)
        base = t->upload ? t->written : t->size;
    else if (method != FILE_BEGIN)
        return Fail(ERROR_INVALID_PARAMETER);
    if (method == FILE_END && base < 0)
        return Fail(ERROR_INTERNET_INVALID_OPERATION);
    const int64_t target = base + distance;
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (target != current) {
        if (t->upload || t->started)
            return Fail(ERROR_INTERNET_INVALID_OPERATION);
        t->start = target;
    }
    position = target;
    return true;
}

bool FtpSession::Size(uint64_t id, int64_t& size) {
    std::lock_guard guard(m_lock);
    if (!TransferFor(id))
        return false;
    size = m_transfer->upload ? m_transfer->written : m_transfer->size;
    return size >= 0 || Fail(ERROR_INTERNET_INVALID_OPERATION);
}

bool FtpSession::CloseTransfer(uint64_t id) {
    std::lock_guard guard(m_lock);
    if (m_closed)
        return true;
    if (!m_transfer || m_transfer->id != id)
        return Fail(ERROR_INVALID_HANDLE);
    Transfer* t = m_transfer.get();
    if (t->upload) {
        // The end of the data completes the file; the server's verdict follows it.
        t->end = true;
        if (t->paused) {
            t->paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
        }
        bool ok = m_done || Pump(nullptr);
        DWORD failure = ok ? 0 : GetLastError();
        Finish();
        SetThreadReply();
        if (ok && m_result != CURLE_OK) {
            Refused();
            failure = GetLastError();
            ok = false;
        }
        m_transfer.reset();
        m_type = 0;
        return ok || Fail(failure);
    }
    // A download read to its end waits for the server's last word; one given up before
    // its end is dropped.
    const bool complete =
        t->started && t->size >= 0 && t->position >= t->size && t->spillAt >= t->spill.size();
    if (complete && m_inMulti && !m_done)
        Pump(nullptr);
    if (m_done && m_inMulti) {
        Finish();
        SetThreadReply();
    }
    EndTransfer(true);
    return true;
}

} // namespace wininet
