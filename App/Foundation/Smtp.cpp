#include "Smtp.h"

#include "Clock.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

enum SmtpCommand {
    command_INIT,
    command_EHLO,
    command_AUTHPLAIN,
    command_AUTHLOGIN,
    command_AUTHCRAMMD5,
    command_AUTHDIGESTMD5,
    command_DIGESTMD5,
    command_USER,
    command_PASSWORD,
    command_MAILFROM,
    command_RCPTTO,
    command_DATA,
    command_DATABLOCK,
    command_DATAEND,
    command_QUIT,
    command_STARTTLS,
};

const CSmtp::SmtpCommandEntry kCommandList[] = {
    {command_INIT, 0, 60, 220, 402},
    {command_EHLO, 300, 300, 250, 301},
    {command_AUTHPLAIN, 300, 300, 235, 302},
    {command_AUTHLOGIN, 300, 300, 334, 303},
    {command_AUTHCRAMMD5, 300, 300, 334, 304},
    {command_AUTHDIGESTMD5, 300, 300, 334, 305},
    {command_DIGESTMD5, 300, 300, 334, 306},
    {command_USER, 300, 300, 334, 407},
    {command_PASSWORD, 300, 300, 235, 406},
    {command_MAILFROM, 300, 300, 250, 300},
    {command_RCPTTO, 300, 300, 250, 309},
    {command_DATA, 300, 120, 354, 307},
    {command_DATABLOCK, 180, 0, 0, 0},
    {command_DATAEND, 180, 600, 250, 310},
    {command_QUIT, 300, 0, 0, 0},
    {command_STARTTLS, 300, 300, 220, 413},
};

// How long the connection and the TLS handshake may take.
constexpr int kConnectTimeout = 180;

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

bool IsDottedAddress(const std::string& name) {
    in_addr address{};
    return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

// A write to a connection the server has closed raises SIGPIPE at the writing thread; the
// TLS library writes through the descriptor itself, so the signal is held back while it
// writes and a pending one taken away, and the write's error ends the step instead.
class PipeSignalHold {
public:
    PipeSignalHold() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~PipeSignalHold() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec none{0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

// Overwrites a text that held a secret before it is freed.
void Wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// The clock the Date line and the DIGEST-MD5 cnonce read: system time, which tests may set.
time_t Now() {
    const ULONGLONG ticks = win32::SystemTimeTicks();
    const ULONGLONG epoch = 116444736000000000ull; // 1970-01-01 as FILETIME ticks
    return ticks > epoch ? static_cast<time_t>((ticks - epoch) / 10000000ull) : 0;
}

} // namespace

// ---------------------------------------------------------------- life

CSmtp::CSmtp() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw ECSmtp(100);
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        throw ECSmtp(101);
    }
    m_bWinsockStarted = true;
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        WSACleanup();
        throw ECSmtp(107);
    }
    m_sLocalHostName = name;
}

CSmtp::~CSmtp() {
    if (m_bConnected)
        Disconnect();
    CloseSocket();
    ReleaseTls();
    Wipe(m_sPassword);
    if (m_bWinsockStarted)
        WSACleanup();
}

void CSmtp::SetDefaultXMailer() {
    m_sXMailer = "Telva";
}

void CSmtp::AddRecipient(const char* address) {
    // An address goes into RCPT TO as it is: a line break in it would add commands.
    if (!address || HasLineBreak(address))
        throw ECSmtp(209);
    m_Recipients.emplace_back(address);
}

void CSmtp::AddBodyLine(const char* text) {
    m_BodyEntries.emplace_back(text ? text : "");
}

const CSmtp::SmtpCommandEntry& CSmtp::FindCommandEntry(int command) const {
    for (const SmtpCommandEntry& entry : kCommandList)
        if (entry.nCommand == command)
            return entry;
    return kCommandList[0];
}

// ---------------------------------------------------------------- connection

bool CSmtp::Connect(const std::string& server, unsigned short port, int securityType, bool authenticate) {
    try {
        OpenSocket(server, port);
        if (securityType != SMTP_SECURITY_KEEP)
            m_nSecurityType = securityType;
        ReleaseTls();
        if (m_nSecurityType == SMTP_SECURITY_STARTTLS || m_nSecurityType == SMTP_SECURITY_TLS) {
            m_pSslCtx = SSL_CTX_new(TLS_client_method());
            if (!m_pSslCtx || !SSL_CTX_set_min_proto_version(m_pSslCtx, TLS1_2_VERSION) ||
                !SSL_CTX_set_default_verify_paths(m_pSslCtx))
                throw ECSmtp(414);
            if (!m_sCAFile.empty() && !SSL_CTX_load_verify_locations(m_pSslCtx, m_sCAFile.c_str(), nullptr))
                throw ECSmtp(414);
            SSL_CTX_set_verify(m_pSslCtx, SSL_VERIFY_PEER, nullptr);
            if (m_nSecurityType == SMTP_SECURITY_TLS)
                OpenTls();
        }
        m_sReceiveBuffer.clear();
        ReadReply(command_INIT);
        SendEhlo();
        if (m_nSecurityType == SMTP_SECURITY_STARTTLS)
            StartTls();
        if (authenticate && HasKeyword(m_sReceiveBuffer, "AUTH"))
            Authenticate();
    } catch (const ECSmtp&) {
        // A server that refuses this client (530) is not told QUIT.
        if (m_sReceiveBuffer.compare(0, 3, "530") == 0)
            m_bConnected = false;
        Disconnect();
        throw;
    }
    return true;
}

void CSmtp::OpenSocket(const std::string& server, unsigned short port) {
    m_sHost = server;
    m_hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_hSocket == INVALID_SOCKET)
        throw ECSmtp(106);
    // A descriptor past the range select takes cannot be waited for.
    if (m_hSocket >= FD_SETSIZE) {
        CloseSocket();
        throw ECSmtp(106);
    }
    if (port == 0) {
        const SERVENT* service = winsock::getservbyname("mail", nullptr);
        port = service ? ntohs(static_cast<uint16_t>(service->s_port)) : 25;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, server.c_str(), &address.sin_addr) != 1) {
        const HOSTENT* host = winsock::gethostbyname(server.c_str());
        if (!host || !host->h_addr_list[0]) {
            CloseSocket();
            throw ECSmtp(105);
        }
        std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof(address.sin_addr));
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(m_hSocket, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        CloseSocket();
        throw ECSmtp(108);
    }
    if (connect(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR) {
        if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
            CloseSocket();
            throw ECSmtp(104);
        }
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(m_hSocket, &writable);
        FD_SET(m_hSocket, &failed);
        const TIMEVAL timeout{kConnectTimeout, 0};
        const int ready = winsock::select(m_hSocket + 1, nullptr, &writable, &failed, &timeout);
        if (ready == SOCKET_ERROR ||
            (ready > 0 && (FD_ISSET(m_hSocket, &failed) || !FD_ISSET(m_hSocket, &writable)))) {
            CloseSocket();
            throw ECSmtp(109);
        }
        if (ready == 0) {
            CloseSocket();
            throw ECSmtp(403);
        }
    }
}

void CSmtp::OpenTls() {
    m_pSsl = SSL_new(m_pSslCtx);
    if (!m_pSsl || !SSL_set_fd(m_pSsl, m_hSocket))
        throw ECSmtp(414);
    SSL_set_mode(m_pSsl, SSL_MODE_AUTO_RETRY);
    // The certificate must name the server as the user gave it: a dotted address is checked
    // against the certificate's addresses, a name against its names (and sent as SNI).
    if (IsDottedAddress(m_sHost)) {
        if (!X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl), m_sHost.c_str()))
            throw ECSmtp(414);
    } else {
        if (m_sHost.empty() || !SSL_set1_host(m_pSsl, m_sHost.c_str()) ||
            !SSL_set_tlsext_host_name(m_pSsl, m_sHost.c_str()))
            throw ECSmtp(414);
    }
    for (;;) {
        int rc;
        {
            PipeSignalHold hold;
            rc = SSL_connect(m_pSsl);
        }
        if (rc == 1)
            break;
        const int error = SSL_get_error(m_pSsl, rc);
        if (error == SSL_ERROR_WANT_READ)
            WaitSocket(false, kConnectTimeout, 402);
        else if (error == SSL_ERROR_WANT_WRITE)
            WaitSocket(true, kConnectTimeout, 402);
        else {
            ERR_clear_error();
            throw ECSmtp(414);
        }
    }
    if (SSL_get_verify_result(m_pSsl) != X509_V_OK)
        throw ECSmtp(414);
}

void CSmtp::StartTls() {
    if (!HasKeyword(m_sReceiveBuffer, "STARTTLS"))
        throw ECSmtp(416);
    SendText("STARTTLS\r\n", command_STARTTLS);
    ReadReply(command_STARTTLS);
    OpenTls();
    SendEhlo();
}

void CSmtp::SendEhlo() {
    SendText("EHLO " + smtp::OneHeaderLine(m_sLocalHostName) + "\r\n", command_EHLO);
    ReadReply(command_EHLO);
    m_bConnected = true;
}

void CSmtp::Disconnect() {
    if (m_bConnected) {
        m_bConnected = false;
        try {
            SendText("QUIT\r\n", command_QUIT);
        } catch (const ECSmtp&) {
            // The connection is going anyway.
        }
    }
    CloseSocket();
}

void CSmtp::CloseSocket() {
    if (m_pSsl) {
        // The TLS session lives only as long as its socket: a later connection makes its own.
        PipeSignalHold hold;
        SSL_shutdown(m_pSsl);
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
        ERR_clear_error();
    }
    if (m_hSocket != INVALID_SOCKET) {
        closesocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

void CSmtp::ReleaseTls() {
    if (m_pSsl) {
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
    if (m_pSslCtx) {
        SSL_CTX_free(m_pSslCtx);
        m_pSslCtx = nullptr;
    }
}

// ---------------------------------------------------------------- the message

void CSmtp::SendMail() {
    // Line breaks in the addresses would add commands to the dialogue: refused before
    // anything goes out.
    for (const std::string& recipient : m_Recipients)
        if (HasLineBreak(recipient))
            throw ECSmtp(209);
    if (HasLineBreak(m_sMailFrom))
        throw ECSmtp(201);
    if (m_hSocket == INVALID_SOCKET)
        Connect(m_sSMTPSrvName, m_usSMTPSrvPort, m_nSecurityType, m_bAuthenticate);
    try {
        if (m_sMailFrom.empty())
            throw ECSmtp(201);
        SendText("MAIL FROM:<" + m_sMailFrom + ">\r\n", command_MAILFROM);
        ReadReply(command_MAILFROM);
        if (m_Recipients.empty())
            throw ECSmtp(203);
        for (const std::string& recipient : m_Recipients) {
            SendText("RCPT TO:<" + recipient + ">\r\n", command_RCPTTO);
            ReadReply(command_RCPTTO);
        }
        SendText("DATA\r\n", command_DATA);
        ReadReply(command_DATA);
        SendText(BuildHeader(), command_DATABLOCK);
        for (const std::string& entry : m_BodyEntries)
            SendText(smtp::DotStuff(entry) + "\r\n", command_DATABLOCK);
        if (m_BodyEntries.empty())
            SendText(" \r\n", command_DATABLOCK);
        SendText("\r\n.\r\n", command_DATAEND);
        ReadReply(command_DATAEND);
    } catch (const ECSmtp&) {
        Disconnect();
        throw;
    }
}

std::string CSmtp::BuildHeader() const {
    const time_t now = Now();
    if (now <= 0)
        throw ECSmtp(409);
    std::tm local{};
    if (!localtime_r(&now, &local))
        throw ECSmtp(409);
    if (m_Recipients.empty())
        throw ECSmtp(203);
    if (m_sMailFrom.empty())
        throw ECSmtp(201);
    std::string header = "Date: " + smtp::FormatDate(local, local.tm_gmtoff) + "\r\n";
    header += "From: ";
    if (!m_sNameFrom.empty())
        header += smtp::OneHeaderLine(m_sNameFrom);
    header += " <" + m_sMailFrom + ">\r\n";
    if (!m_sXMailer.empty())
        header += "X-Mailer: " + smtp::OneHeaderLine(m_sXMailer) + "\r\n";
    if (!m_sReplyTo.empty())
        header += "Reply-To: " + smtp::OneHeaderLine(m_sReplyTo) + "\r\n";
    header += "X-Priority: 3 (Normal)\r\n";
    header += "To: ";
    for (size_t i = 0; i < m_Recipients.size(); ++i)
        header += (i ? ",<" : "<") + m_Recipients[i] + ">";
    header += "\r\n";
    // An empty subject keeps the blank that stands after the colon of every other line.
    header += m_sSubject.empty() ? std::string("Subject:  \r\n")
                                 : "Subject: " + smtp::EncodeSubject(m_sSubject) + "\r\n";
    header += "MIME-Version: 1.0\r\n";
    header += "Content-type: text/plain; charset=\"utf-8\"\r\n";
    // Text past ASCII is sent as it is, which the message must declare.
    bool eightBit = false;
    for (const std::string& entry : m_BodyEntries)
        for (unsigned char c : entry)
            eightBit = eightBit || c >= 0x80;
    header += eightBit ? "Content-Transfer-Encoding: 8bit\r\n" : "Content-Transfer-Encoding: 7bit\r\n";
    header += "\r\n";
    return header;
}

// ---------------------------------------------------------------- the wire

void CSmtp::WaitSocket(bool write, int seconds, int timeoutCode) {
    if (m_hSocket == INVALID_SOCKET)
        throw ECSmtp(109);
    fd_set set, failed;
    FD_ZERO(&set);
    FD_SET(m_hSocket, &set);
    FD_ZERO(&failed);
    FD_SET(m_hSocket, &failed);
    const TIMEVAL timeout{seconds, 0};
    // A connection the server reset is never writable: its error shows in the exception set
    // and the write that follows reports it, instead of the wait running out as if the
    // server were slow.
    const int ready = winsock::select(m_hSocket + 1, write ? nullptr : &set, write ? &set : nullptr,
                                      write ? &failed : nullptr, &timeout);
    if (ready == SOCKET_ERROR)
        throw ECSmtp(109);
    if (ready == 0)
        throw ECSmtp(timeoutCode);
}

void CSmtp::SendText(const std::string& text, int command) {
    const SmtpCommandEntry& entry = FindCommandEntry(command);
    // Longer texts (a header with long values, a long body entry) go in pieces of the send
    // buffer's size.
    const size_t piece = smtp::kBufferSize - 1;
    for (size_t at = 0; at < text.size(); at += piece)
        SendBuffer(text.data() + at, std::min(piece, text.size() - at), entry);
}

void CSmtp::SendBuffer(const char* data, size_t length, const SmtpCommandEntry& entry) {
    if (m_hSocket == INVALID_SOCKET)
        throw ECSmtp(102);
    size_t sent = 0;
    while (sent < length) {
        WaitSocket(true, entry.nSendTimeout, 402);
        if (!m_pSsl) {
            const ssize_t n = send(m_hSocket, data + sent, length - sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0)
                throw ECSmtp(102);
            sent += static_cast<size_t>(n);
            continue;
        }
        int rc;
        {
            PipeSignalHold hold;
            rc = SSL_write(m_pSsl, data + sent, static_cast<int>(length - sent));
        }
        if (rc > 0) {
            sent += static_cast<size_t>(rc);
            continue;
        }
        const int error = SSL_get_error(m_pSsl, rc);
        if (error == SSL_ERROR_WANT_READ)
            WaitSocket(false, entry.nSendTimeout, 402);
        else if (error != SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            throw ECSmtp(414);
        }
    }
}

void CSmtp::ReadReply(int command) {
    const SmtpCommandEntry& entry = FindCommandEntry(command);
    std::string gathered;
    int code = 0;
    for (;;) {
        ReceiveText(entry, gathered);
        // A reply that does not fit the receive buffer is refused, not cut.
        if (gathered.size() > smtp::kBufferSize - 1)
            throw ECSmtp(408);
        if (smtp::FindReplyEnd(gathered, code))
            break;
    }
    m_sReceiveBuffer = gathered;
    if (code != entry.nValidReplyCode)
        throw ECSmtp(entry.nErrorCode);
}

void CSmtp::ReceiveText(const SmtpCommandEntry& entry, std::string& gathered) {
    if (m_hSocket == INVALID_SOCKET)
        throw ECSmtp(400);
    char buffer[smtp::kBufferSize];
    if (!m_pSsl) {
        WaitSocket(false, entry.nReceiveTimeout, 402);
        const ssize_t n = recv(m_hSocket, buffer, sizeof(buffer) - 1, 0);
        if (n < 0)
            throw ECSmtp(103);
        if (n == 0)
            throw ECSmtp(400);
        gathered.append(buffer, static_cast<size_t>(n));
        return;
    }
    if (SSL_pending(m_pSsl) == 0)
        WaitSocket(false, entry.nReceiveTimeout, 402);
    size_t read = 0;
    for (;;) {
        int rc;
        {
            PipeSignalHold hold;
            rc = SSL_read(m_pSsl, buffer, 1024);
        }
        if (rc > 0) {
            read += static_cast<size_t>(rc);
            if (read > smtp::kBufferSize - 1)
                throw ECSmtp(408);
            gathered.append(buffer, static_cast<size_t>(rc));
            if (SSL_pending(m_pSsl) == 0)
                break;
            continue;
        }
        const int error = SSL_get_error(m_pSsl, rc);
        if (error == SSL_ERROR_ZERO_RETURN)
            break;
        if (error == SSL_ERROR_WANT_READ) {
            if (read > 0)
                break;
            WaitSocket(false, entry.nReceiveTimeout, 402);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            WaitSocket(true, entry.nReceiveTimeout, 402);
        } else {
            ERR_clear_error();
            throw ECSmtp(414);
        }
    }
    if (read == 0)
        throw ECSmtp(400);
}

// ---------------------------------------------------------------- signing in

bool CSmtp::HasKeyword(const std::string& reply, const char* keyword) {
    const size_t length = keyword ? strlen(keyword) : 0;
    if (length == 0 || reply.size() < length + 2)
        return false;
    for (size_t at = 1; at + length < reply.size(); ++at) {
        if (strncasecmp(reply.c_str() + at, keyword, length) != 0)
            continue;
        const char before = reply[at - 1];
        const char after = reply[at + length];
        const bool opens = before == ' ' || before == '-' || before == '=';
        const bool closes =
            after == ' ' || after == '=' ||
            (after == '\r' && at + length + 1 < reply.size() && reply[at + length + 1] == '\n');
        if (opens && closes)
            return true;
    }
    return false;
}

void CSmtp::Authenticate() {
    if (m_sLogin.empty())
        throw ECSmtp(204);
    if (m_sPassword.empty())
        throw ECSmtp(205);
    // LOGIN and PLAIN carry the password itself: only over TLS.
    const bool protectedLine = m_pSsl != nullptr;
    if (protectedLine && HasKeyword(m_sReceiveBuffer, "LOGIN"))
        AuthLogin();
    else if (protectedLine && HasKeyword(m_sReceiveBuffer, "PLAIN"))
        AuthPlain();
    else if (HasKeyword(m_sReceiveBuffer, "CRAM-MD5"))
        AuthCramMd5();
    else if (HasKeyword(m_sReceiveBuffer, "DIGEST-MD5"))
        AuthDigestMd5();
    else
        throw ECSmtp(417);
}

void CSmtp::AuthLogin() {
    SendText("AUTH LOGIN\r\n", command_AUTHLOGIN);
    ReadReply(command_AUTHLOGIN);
    SendText(smtp::Base64Encode(m_sLogin) + "\r\n", command_USER);
    ReadReply(command_USER);
    std::string line = smtp::Base64Encode(m_sPassword) + "\r\n";
    try {
        SendText(line, command_PASSWORD);
    } catch (const ECSmtp&) {
        Wipe(line);
        throw;
    }
    Wipe(line);
    ReadReply(command_PASSWORD);
}

void CSmtp::AuthPlain() {
    std::string credentials = std::string(1, '\0') + m_sLogin + std::string(1, '\0') + m_sPassword;
    std::string line = "AUTH PLAIN " + smtp::Base64Encode(credentials) + "\r\n";
    Wipe(credentials);
    try {
        SendText(line, command_AUTHPLAIN);
    } catch (const ECSmtp&) {
        Wipe(line);
        throw;
    }
    Wipe(line);
    ReadReply(command_AUTHPLAIN);
}

void CSmtp::AuthCramMd5() {
    SendText("AUTH CRAM-MD5\r\n", command_AUTHCRAMMD5);
    ReadReply(command_AUTHCRAMMD5);
    const std::string challenge = smtp::DecodeChallenge(m_sReceiveBuffer);
    SendText(smtp::Base64Encode(smtp::CramMd5Answer(m_sLogin, m_sPassword, challenge)) + "\r\n",
             command_PASSWORD);
    ReadReply(command_PASSWORD);
}

void CSmtp::AuthDigestMd5() {
    SendText("AUTH DIGEST-MD5\r\n", command_AUTHDIGESTMD5);
    ReadReply(command_AUTHDIGESTMD5);
    const std::string challenge = smtp::DecodeChallenge(m_sReceiveBuffer);
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    char dotted[INET_ADDRSTRLEN] = {};
    if (getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET || !inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof(dotted)))
        throw ECSmtp(208);
    const std::string answer = smtp::DigestMd5Answer(m_sLogin, m_sPassword, challenge, dotted, Now());
    SendText(smtp::Base64Encode(answer) + "\r\n", command_DIGESTMD5);
    ReadReply(command_DIGESTMD5);
    SendText("\r\n", command_PASSWORD);
    ReadReply(command_PASSWORD);
}
