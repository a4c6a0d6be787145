// CSmtp sends one plain-text mail to an SMTP server: a TCP connection, protected by TLS
// from the first byte or after STARTTLS when asked, signed in with LOGIN, PLAIN, CRAM-MD5
// or DIGEST-MD5 when the server asks for it. Every failure throws an ECSmtp with its code;
// ECSmtp::ErrorText gives the text a user is shown. An object is used on one thread.
//
// Whatever the caller asks, a password never goes over an unprotected connection as it is:
// LOGIN and PLAIN are used only under TLS, and without TLS only the two digest mechanisms.
// The server's certificate is checked against the system's roots and the CA file given, and
// against the server's name. A subject or name cannot add header lines (a line break in it
// becomes a blank), an address with a line break is refused before anything is sent, and a
// subject that is not ASCII goes out as one encoded word.
#pragma once

#include "Winsock.h"

#include <ctime>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class ECSmtp {
public:
    explicit ECSmtp(int code) : m_nErrorCode(code) {}
    int GetErrorNum() const { return m_nErrorCode; }
    // The English text of the code ("Undefined error id" for a code without one).
    std::string ErrorText() const;

private:
    int m_nErrorCode;
};

// The security of the connection: none, STARTTLS after the first EHLO, TLS from the first
// byte; Connect's "keep the stored mode".
#define SMTP_SECURITY_NONE 0
#define SMTP_SECURITY_STARTTLS 1
#define SMTP_SECURITY_TLS 2
#define SMTP_SECURITY_KEEP 3

class CSmtp {
public:
    // Starts Winsock and reads the local host name: throws 100, 101 or 107.
    CSmtp();
    ~CSmtp();
    CSmtp(const CSmtp&) = delete;
    CSmtp& operator=(const CSmtp&) = delete;

    // ---- what the caller fills in (8-bit texts, the subject and the body in UTF-8)
    std::string m_sSMTPSrvName;         // host name or dotted IPv4 address
    unsigned short m_usSMTPSrvPort = 0; // 0: the "mail" service's port, else 25
    int m_nSecurityType = SMTP_SECURITY_NONE;
    bool m_bAuthenticate = true; // sign in when the server offers AUTH
    std::string m_sLogin;
    std::string m_sPassword;
    std::string m_sMailFrom; // the envelope sender and the From address
    std::string m_sNameFrom; // the From header's display name; may be empty
    std::string m_sReplyTo;  // empty: no Reply-To line
    std::string m_sSubject;
    std::string m_sXMailer; // empty: no X-Mailer line
    // A file of further trusted certificates (PEM) for the server's certificate; empty: the
    // system's roots only.
    std::string m_sCAFile;

    // The X-Mailer becomes "Telva".
    void SetDefaultXMailer();
    // Throws 209 for a missing address or one holding a line break.
    void AddRecipient(const char* address);
    void AddBodyLine(const char* text);

    // Connects when no connection is open, then sends the message. The connection stays
    // open; the next Disconnect or the destructor ends it. Throws ECSmtp.
    void SendMail();
    // QUIT when the server greeted this client, then closes the connection.
    void Disconnect();
    // Connects, reads the greeting, says EHLO, switches to TLS and signs in as asked:
    // securityType SMTP_SECURITY_KEEP keeps the stored mode. True, or throws.
    bool Connect(const std::string& server, unsigned short port, int securityType, bool authenticate);

    // Whether the keyword stands as a word of the reply: after its first character,
    // preceded by a blank, "-" or "=", followed by a blank, "=" or CR LF (never at the very
    // start or end of the text), without regard to case.
    static bool HasKeyword(const std::string& reply, const char* keyword);

    // The last reply as the server sent it (every line of it).
    const std::string& LastReply() const { return m_sReceiveBuffer; }
    const std::string& LocalHostName() const { return m_sLocalHostName; }

    // One row of the command table: the waits (seconds, 0: not waited for), the one reply
    // that counts as success (0: no reply read) and the code thrown for any other.
    struct SmtpCommandEntry {
        int nCommand;
        int nSendTimeout;
        int nReceiveTimeout;
        int nValidReplyCode;
        int nErrorCode;
    };

private:
    const SmtpCommandEntry& FindCommandEntry(int command) const;
    void OpenSocket(const std::string& server, unsigned short port);
    void OpenTls();
    void StartTls();
    void SendEhlo();
    void Authenticate();
    void AuthLogin();
    void AuthPlain();
    void AuthCramMd5();
    void AuthDigestMd5();
    std::string BuildHeader() const;
    // Sends the text (in pieces that fit the send buffer) with the command's send time-out.
    void SendText(const std::string& text, int command);
    void SendBuffer(const char* data, size_t length, const SmtpCommandEntry& entry);
    // Reads the command's reply to its last line; a code other than its success code throws.
    void ReadReply(int command);
    void ReceiveText(const SmtpCommandEntry& entry, std::string& gathered);
    // Waits up to `seconds` for the socket to read or write: throws 109 (failed) or the
    // time-out's code.
    void WaitSocket(bool write, int seconds, int timeoutCode);
    void CloseSocket();
    void ReleaseTls();

    std::string m_sLocalHostName;
    std::string m_sHost; // the server of the open connection, as its certificate must name it
    std::vector<std::string> m_Recipients;
    std::vector<std::string> m_BodyEntries;
    std::string m_sReceiveBuffer;
    SOCKET m_hSocket = INVALID_SOCKET;
    bool m_bConnected = false; // greeted: EHLO was answered, QUIT is owed
    bool m_bWinsockStarted = false;
    SSL_CTX* m_pSslCtx = nullptr;
    SSL* m_pSsl = nullptr;
};

// The pieces of the dialogue that need no connection: the reply reader, the encodings and
// the sign-in answers, kept apart so they can be tested and fuzzed on their own.
namespace smtp {

// The size of the send and receive buffers: one read takes at most kBufferSize - 1 bytes,
// a reply may hold no more, and longer texts are sent in pieces of that size.
constexpr size_t kBufferSize = 10240;

// Finds the last line of a reply in the text gathered so far: the first complete line
// (ended by CR LF) of three digits and a blank (at least five bytes with the CR LF), or of
// exactly three digits. True with its code; false while no such line has arrived.
bool FindReplyEnd(const std::string& text, int& code);

// RFC 4648 Base64 with its padding, no line breaks.
std::string Base64Encode(const std::string& bytes);
// The challenge of a 334 reply: the Base64 after its first four characters, decoded up to
// the first "=" or the first character outside the alphabet.
std::string DecodeChallenge(const std::string& reply);

// The CRAM-MD5 answer before its Base64: user, a blank and the HMAC-MD5 of the challenge in
// lower-case hexadecimal, keyed by the password or, past 64 bytes, by its MD5.
std::string CramMd5Answer(const std::string& user, const std::string& password, const std::string& challenge);
// The DIGEST-MD5 answer before its Base64, for the decoded challenge, the server's dotted
// address and the time that gives the cnonce: throws 207 when the nonce or a closing quote
// is missing.
std::string DigestMd5Answer(const std::string& user, const std::string& password,
                            const std::string& challenge, const std::string& serverAddress, time_t now);

// "Tue, 05 Mar 2024 08:09:10 +0100": the local time and its offset east of UTC in seconds.
std::string FormatDate(const std::tm& local, long offsetSeconds);
// The Subject value: line breaks become blanks; a text with a byte past ASCII becomes one
// "=?utf-8?B?...?=" word.
std::string EncodeSubject(const std::string& subject);
// A text that goes into a header line: each CR and LF becomes a blank.
std::string OneHeaderLine(const std::string& text);
// The body entry as it goes out: every line break (CR LF, a lone CR or a lone LF) becomes
// CR LF, and a line that begins with "." (at the start and after each break) gets one more
// in front.
std::string DotStuff(const std::string& entry);

} // namespace smtp
