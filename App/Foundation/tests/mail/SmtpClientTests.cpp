// The mail client against a real server (aiosmtpd on loopback: plain, STARTTLS, TLS from
// the first byte, with the four sign-in mechanisms) and against a scripted peer that plays
// the odd servers.
#include "Smtp.h"

#include "Clock.h"
#include "NasEmulator.h"
#include "ScriptedSmtpPeer.h"
#include "SmtpServer.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using telvatest::ScriptedSmtpPeer;
using telvatest::SmtpMessage;
using telvatest::SmtpPeerStep;
using telvatest::SmtpServer;
using telvatest::SmtpServerOptions;
using telvatest::SmtpTls;

// Sends mail with CSmtp over loopback and checks both ends: the error code that Send returns, 0
// for a mail sent, and what the other side recorded as messages, events or command lines. A server
// or peer is started first, because its port is known only then, and scripted peers are waited for
// before their lines are read. Tests of time-outs run on a scaled clock. HeaderLines and Body cut
// recorded content at its first blank line, so that header and body can be compared apart.
std::vector<std::string> HeaderLines(const std::string& content) {
    std::vector<std::string> lines;
    const size_t end = content.find("\r\n\r\n");
    // Two past the place found keeps the CRLF of the last header line, so the loop finds an end
    // for it as for the others. With the lines "A: 1" and "B: 2" before a body, the search finds
    // position 10 and the first 12 characters are kept, which give two lines.
    std::string header = content.substr(0, end == std::string::npos ? content.size() : end + 2);
    size_t at = 0;
    while (at < header.size()) {
        const size_t next = header.find("\r\n", at);
        lines.push_back(header.substr(at, next - at));
        at = next + 2;
    }
    return lines;
}

// Only the first blank line divides header and body, so blank lines within the body stay part of
// it. Without one the body is empty.
std::string Body(const std::string& content) {
    const size_t end = content.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : content.substr(end + 4);
}

bool HasEventStarting(const std::vector<std::string>& events, const std::string& start) {
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& e) { return e.rfind(start, 0) == 0; });
}

// While it lives, a broken pipe kills the process, as in the program (the test servers'
// fixture ignores the signal for its own pipes); the handler before is put back after.
class DefaultPipeSignal {
public:
    // signal returns the handler it replaces, which the destructor puts back; a copy would put it
    // back twice, so copying is deleted below.
    DefaultPipeSignal() : m_previous(signal(SIGPIPE, SIG_DFL)) {}
    ~DefaultPipeSignal() { signal(SIGPIPE, m_previous); }
    DefaultPipeSignal(const DefaultPipeSignal&) = delete;
    DefaultPipeSignal& operator=(const DefaultPipeSignal&) = delete;

private:
    void (*m_previous)(int);
};

// A TLS server for one connection that answers the dialogue up to DATA's 354 and then
// closes the connection, while the client still has the message to write.
class ResettingTlsPeer {
public:
    // The address leaves the port at 0, so the system picks a free one and getsockname reads it
    // back. The socket listens before Start returns, so a client may connect before Play gets to
    // accept. On false no thread runs, and the destructor frees what was made so far.
    bool Start(const telvatest::NasCertificate& cert) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_use_certificate_chain_file(m_ctx, cert.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ctx, cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        // Comes last, because Play uses the listener and the TLS context from its own thread.
        m_thread = std::thread([this] { Play(); });
        return true;
    }
    // The thread is joined before the context and the listener are released, since Play may still
    // use both. Its wait for a client and its reads are bounded at 30 seconds each, so the join
    // does not hang on a silent client.
    ~ResettingTlsPeer() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_ctx)
            SSL_CTX_free(m_ctx);
        if (m_listener >= 0)
            close(m_listener);
    }
    int Port() const { return m_port; }
    bool Reset() const { return m_reset; }

private:
    void Play() {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1)
            return;
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        const timeval bound{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        std::string pending;
        const auto say = [&](const char* text) { return SSL_write(ssl, text, static_cast<int>(strlen(text))) > 0; };
        // Takes one line off the input and drops it: what the client says does not matter, only
        // that it has spoken before the next answer. Bytes after the CRLF stay in pending for the
        // next call; false means that the connection ended or timed out.
        const auto line = [&] {
            for (;;) {
                const size_t end = pending.find("\r\n");
                if (end != std::string::npos) {
                    pending.erase(0, end + 2);
                    return true;
                }
                char buffer[512];
                const int n = SSL_read(ssl, buffer, sizeof(buffer));
                if (n <= 0)
                    return false;
                pending.append(buffer, static_cast<size_t>(n));
            }
        };
        // Each && runs the next step only if the one before worked. The greeting comes first, then
        // one line is read before each answer, so the client does not get an answer ahead of its
        // command.
        bool ok = SSL_accept(ssl) == 1 && say("220 ready\r\n") && line() && say("250 mail.test\r\n");
        for (int i = 0; ok && i < 3; ++i) // MAIL FROM and the two RCPT TO
            ok = line() && say("250 ok\r\n");
        ok = ok && line() && say("354 go\r\n");
        // Closed at once, without a TLS close: the message that follows finds the socket gone
        // and is answered with a reset, after which a write breaks the pipe.
        close(fd);
        // True only if the dialogue got as far as 354, so the test can tell the intended break
        // from an earlier failure. SSL_free does not close fd again, as SSL_set_fd leaves the
        // descriptor to its owner.
        m_reset = ok;
        SSL_free(ssl);
    }

    int m_listener = -1;
    int m_port = 0;
    SSL_CTX* m_ctx = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_reset{false};
};

// Gets the certificates for each test and holds the helpers that bring a server and a client
// together. Options gives the server a certificate signed by the test CA, and Send gives the
// client that CA, so a TLS connection passes the check unless a test changes one of the two.
class SmtpClient : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        std::string error;
        ASSERT_TRUE(telvatest::TestCertificates(m_certs, error)) << error;
    }

    SmtpServerOptions Options(SmtpTls tls, std::vector<std::string> mechanisms = {
                                               "LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) const {
        SmtpServerOptions options;
        options.tls = tls;
        options.certFile = m_certs.caSigned.certFile;
        options.keyFile = m_certs.caSigned.keyFile;
        options.mechanisms = std::move(mechanisms);
        return options;
    }

    static int SecurityOf(SmtpTls tls) {
        return tls == SmtpTls::None       ? SMTP_SECURITY_NONE
               : tls == SmtpTls::StartTls ? SMTP_SECURITY_STARTTLS
                                          : SMTP_SECURITY_TLS;
    }

    // The standard mail: from ann to a and b, Reply-To the last recipient as the share-link
    // thread fills it, subject "Share", one body line.
    static void StandardMail(CSmtp& mail) {
        mail.m_sMailFrom = "ann@x.test";
        mail.m_sNameFrom = "ann";
        mail.AddRecipient("a@y.test");
        mail.m_sReplyTo = "a@y.test";
        mail.AddRecipient("b@y.test");
        mail.m_sReplyTo = "b@y.test";
        mail.m_sSubject = "Share";
        mail.AddBodyLine("Hello");
        mail.SetDefaultXMailer();
    }

    // Sends through the server at the port as ann / secret with the test CA trusted; `fill`
    // writes the message (the standard one when empty) and may change the rest. The error
    // code, 0 when sent; its text into `text`.
    int Send(int port, int security, const std::function<void(CSmtp&)>& fill = {},
             std::string* text = nullptr, const std::string& host = "127.0.0.1") {
        // Each call uses a new CSmtp that is destroyed when the try block is left, before the
        // caller sees the result. No recipient or body line of one mail carries over to the next.
        try {
            CSmtp mail;
            mail.m_sSMTPSrvName = host;
            mail.m_usSMTPSrvPort = static_cast<unsigned short>(port);
            mail.m_nSecurityType = security;
            mail.m_sCAFile = m_certs.caFile;
            mail.m_sLogin = "ann";
            mail.m_sPassword = "secret";
            // Runs after the defaults above, so it can replace the login, the password or the CA
            // file. A fill that does not call StandardMail starts from a mail without recipients.
            if (fill)
                fill(mail);
            else
                StandardMail(mail);
            mail.SendMail();
            return 0;
        } catch (const ECSmtp& e) {
            if (text)
                *text = e.ErrorText();
            return e.GetErrorNum();
        }
    }

    telvatest::NasCertificates m_certs;
};

// ---------------------------------------------------------------- the message

TEST_F(SmtpClient, EachModeDeliversTheMessageOnceWithItsHeaderInOrderAndItsBodyIntact) {
    for (SmtpTls tls : {SmtpTls::None, SmtpTls::StartTls, SmtpTls::Implicit}) {
        SCOPED_TRACE(static_cast<int>(tls));
        SmtpServer server;
        ASSERT_TRUE(server.Start(Options(tls))) << server.Error();
        ASSERT_EQ(Send(server.Port(), SecurityOf(tls),
                       [](CSmtp& mail) {
                           StandardMail(mail);
                           // A line with a single dot ends the message in SMTP. The client has to
                           // double it on the wire and the server takes the extra one off, so both
                           // dots must arrive as single ones and the text after them must not be
                           // lost.
                           mail.AddBodyLine("line\r\n.\r\nafter");
                           mail.AddBodyLine(".");
                       }),
                  0);
        const std::vector<SmtpMessage> messages = server.Messages();
        ASSERT_EQ(messages.size(), 1u);
        const SmtpMessage& m = messages[0];
        EXPECT_EQ(m.from, "ann@x.test");
        EXPECT_EQ(m.to, (std::vector<std::string>{"a@y.test", "b@y.test"}));
        EXPECT_EQ(m.tls, tls != SmtpTls::None);
        // Signed in: without TLS by a digest, with it by LOGIN.
        EXPECT_EQ(m.login, "ann");
        const std::vector<std::string> events = server.Events();
        EXPECT_TRUE(
            HasEventStarting(events, tls == SmtpTls::None ? "auth CRAM-MD5 ann ok" : "auth LOGIN ann ok"))
            << ::testing::PrintToString(events);
        const std::vector<std::string> header = HeaderLines(m.content);
        ASSERT_EQ(header.size(), 10u) << m.content;
        EXPECT_EQ(header[0].rfind("Date: ", 0), 0u);
        EXPECT_TRUE(m.dateParses) << header[0];
        // The Date line changes with the clock, so it is checked apart by its prefix and by
        // whether it parses; the other nine are compared in their exact order.
        EXPECT_EQ(
            std::vector<std::string>(header.begin() + 1, header.end()),
            (std::vector<std::string>{"From: ann <ann@x.test>", "X-Mailer: Telva", "Reply-To: b@y.test",
                                      "X-Priority: 3 (Normal)", "To: <a@y.test>,<b@y.test>", "Subject: Share",
                                      "MIME-Version: 1.0", "Content-type: text/plain; charset=\"utf-8\"",
                                      "Content-Transfer-Encoding: 7bit"}));
        // Each body line gets its CRLF, and one empty line more stands at the end: Hello, the
        // three lines of the second call, the dot, then the extra CRLF.
        EXPECT_EQ(Body(m.content), "Hello\r\nline\r\n.\r\nafter\r\n.\r\n\r\n");
    }
}

TEST_F(SmtpClient, AnEmptyBodyIsOneBlankAnEmptySubjectTwoBlanksAndAMebibyteArrivesWhole) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(Options(SmtpTls::Implicit))) << server.Error();
    ASSERT_EQ(Send(server.Port(), SMTP_SECURITY_TLS,
                   [](CSmtp& mail) {
                       mail.m_sMailFrom = "ann@x.test";
                       mail.AddRecipient("a@y.test");
                   }),
              0);
    std::string big;
    // Each line has its number and 80 equal letters that change from line to line, so a lost,
    // repeated or swapped piece would show. The resize then cuts to exactly 1048576 bytes,
    // wherever in a line that falls.
    for (int i = 0; big.size() < (1u << 20); ++i)
        big += "line " + std::to_string(i) + std::string(80, static_cast<char>('a' + i % 26)) + "\r\n";
    big.resize(1u << 20);
    ASSERT_EQ(Send(server.Port(), SMTP_SECURITY_TLS,
                   [&](CSmtp& mail) {
                       StandardMail(mail);
                       mail.AddBodyLine(big.c_str());
                   }),
              0);
    const std::vector<SmtpMessage> messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::vector<std::string> header = HeaderLines(messages[0].content);
    EXPECT_NE(std::find(header.begin(), header.end(), "Subject:  "), header.end()) << messages[0].content;
    EXPECT_EQ(std::find(header.begin(), header.end(), "X-Mailer: Telva"), header.end());
    EXPECT_EQ(std::count_if(header.begin(), header.end(),
                            [](const std::string& l) { return l.rfind("Reply-To", 0) == 0; }),
              0);
    EXPECT_EQ(Body(messages[0].content), " \r\n\r\n");
    EXPECT_EQ(Body(messages[1].content), "Hello\r\n" + big + "\r\n\r\n");
}

TEST_F(SmtpClient, HeaderValuesCannotAddLinesAndTextPastAsciiIsDeclared) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(Options(SmtpTls::StartTls))) << server.Error();
    ASSERT_EQ(Send(server.Port(), SMTP_SECURITY_STARTTLS,
                   [](CSmtp& mail) {
                       StandardMail(mail);
                       // Written as it stands, this subject would end its line and start a Bcc
                       // header. CR and LF each turn into one blank, hence the two blanks before
                       // Bcc below and still ten header lines.
                       mail.m_sSubject = "Hi\r\nBcc: x@evil.test";
                       mail.m_sNameFrom = "ann\r\nX-Injected: 1";
                   }),
              0);
    ASSERT_EQ(Send(server.Port(), SMTP_SECURITY_STARTTLS,
                   [](CSmtp& mail) {
                       StandardMail(mail);
                       mail.m_sSubject = "Grüße";
                       mail.AddBodyLine("schön");
                   }),
              0);
    const std::vector<SmtpMessage> messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::vector<std::string> injected = HeaderLines(messages[0].content);
    EXPECT_EQ(messages[0].to, (std::vector<std::string>{"a@y.test", "b@y.test"}));
    EXPECT_NE(std::find(injected.begin(), injected.end(), "Subject: Hi  Bcc: x@evil.test"), injected.end());
    EXPECT_NE(std::find(injected.begin(), injected.end(), "From: ann  X-Injected: 1 <ann@x.test>"),
              injected.end());
    EXPECT_EQ(injected.size(), 10u) << messages[0].content;
    const std::vector<std::string> encoded = HeaderLines(messages[1].content);
    // Grüße is seven bytes in UTF-8, as ü and ß take two each. Base64 makes twelve characters of
    // them, the last two being padding, and the encoded word keeps the header line in ASCII.
    EXPECT_NE(std::find(encoded.begin(), encoded.end(), "Subject: =?utf-8?B?R3LDvMOfZQ==?="), encoded.end());
    EXPECT_NE(std::find(encoded.begin(), encoded.end(), "Content-Transfer-Encoding: 8bit"), encoded.end());
    EXPECT_EQ(Body(messages[1].content), "Hello\r\nschön\r\n\r\n");
}

TEST_F(SmtpClient, AnAddressWithALineBreakIsRefusedBeforeAnythingIsSent) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(Options(SmtpTls::None))) << server.Error();
    EXPECT_EQ(Send(server.Port(), SMTP_SECURITY_NONE,
                   [](CSmtp& mail) {
                       StandardMail(mail);
                       // Put between the brackets of RCPT TO, this text would close the first
                       // address and add a second complete command, because the client supplies
                       // the last bracket. The check has to come before the dialogue: the server
                       // records no event at all. A recipient gives 209 and the sender 201.
                       mail.AddRecipient("c@z>\r\nRCPT TO:<d@z");
                   }),
              209);
    EXPECT_EQ(Send(server.Port(), SMTP_SECURITY_NONE,
                   [](CSmtp& mail) {
                       StandardMail(mail);
                       mail.m_sMailFrom = "ann@x.test>\r\nRCPT TO:<d@z";
                   }),
              201);
    EXPECT_TRUE(server.Messages().empty());
    EXPECT_TRUE(server.Events().empty()) << ::testing::PrintToString(server.Events());
}

// ---------------------------------------------------------------- signing in

TEST_F(SmtpClient, TheMechanismUsedIsTheFirstOfferedThatTheConnectionAllows) {
    struct Case {
        const char* name;
        SmtpTls tls;
        std::vector<std::string> offered;
        // An empty text differs from null: it replaces the line by nothing, the server then offers
        // no AUTH, and the mail is sent without signing in, with code 0.
        const char* authLine; // null: the server's own
        const char* user;
        const char* password;
        // Without TLS, LOGIN and PLAIN are passed over, which leaves 417 if nothing else is
        // offered. Names must match as whole words: XLOGINX does not count as LOGIN. A wrong
        // password gives 406 for LOGIN and CRAM-MD5, 302 for PLAIN and 306 for DIGEST-MD5.
        int code;
        const char* event; // the sign-in the server saw (null: none)
    } const cases[] = {
        {"LOGIN before PLAIN",
         SmtpTls::StartTls,
         {"LOGIN", "PLAIN"},
         nullptr,
         "ann",
         "secret",
         0,
         "auth LOGIN ann ok"},
        {"PLAIN under TLS", SmtpTls::Implicit, {"PLAIN"}, nullptr, "ann", "secret", 0, "auth PLAIN ann ok"},
        {"PLAIN without TLS", SmtpTls::None, {"PLAIN"}, nullptr, "ann", "secret", 417, nullptr},
        {"LOGIN without TLS", SmtpTls::None, {"LOGIN", "PLAIN"}, nullptr, "ann", "secret", 417, nullptr},
        {"CRAM-MD5", SmtpTls::None, {"CRAM-MD5"}, nullptr, "ann", "secret", 0, "auth CRAM-MD5 ann ok"},
        {"DIGEST-MD5",
         SmtpTls::None,
         {"DIGEST-MD5"},
         nullptr,
         "ann",
         "secret",
         0,
         "auth DIGEST-MD5 ann ok smtp/127.0.0.1"},
        {"AUTH=LOGIN", SmtpTls::Implicit, {"LOGIN"}, "AUTH=LOGIN", "ann", "secret", 0, "auth LOGIN ann ok"},
        {"AUTH LOGIN PLAIN",
         SmtpTls::Implicit,
         {"LOGIN", "PLAIN"},
         "AUTH LOGIN PLAIN",
         "ann",
         "secret",
         0,
         "auth LOGIN ann ok"},
        {"none known", SmtpTls::Implicit, {"LOGIN"}, "AUTH XLOGINX XOAUTH2", "ann", "secret", 417, nullptr},
        {"no AUTH", SmtpTls::None, {"CRAM-MD5"}, "", "ann", "secret", 0, nullptr},
        {"no user", SmtpTls::Implicit, {"LOGIN"}, nullptr, "", "secret", 204, nullptr},
        {"no password", SmtpTls::Implicit, {"LOGIN"}, nullptr, "ann", "", 205, nullptr},
        {"wrong LOGIN", SmtpTls::Implicit, {"LOGIN"}, nullptr, "ann", "wrong", 406, "auth LOGIN ann refused"},
        {"wrong PLAIN", SmtpTls::Implicit, {"PLAIN"}, nullptr, "ann", "wrong", 302, "auth PLAIN ann refused"},
        {"wrong CRAM-MD5",
         SmtpTls::None,
         {"CRAM-MD5"},
         nullptr,
         "ann",
         "wrong",
         406,
         "auth CRAM-MD5 ann refused"},
        {"wrong DIGEST-MD5",
         SmtpTls::None,
         {"DIGEST-MD5"},
         nullptr,
         "ann",
         "wrong",
         306,
         "auth DIGEST-MD5 ann refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServerOptions options = Options(c.tls, c.offered);
        if (c.authLine) {
            options.replaceAuthLine = true;
            options.authLine = c.authLine;
        }
        SmtpServer server;
        ASSERT_TRUE(server.Start(options)) << server.Error();
        std::string text;
        EXPECT_EQ(Send(
                      server.Port(), SecurityOf(c.tls),
                      [&](CSmtp& mail) {
                          StandardMail(mail);
                          mail.m_sLogin = c.user;
                          mail.m_sPassword = c.password;
                      },
                      &text),
                  c.code)
            << text;
        const std::vector<std::string> events = server.Events();
        if (c.event)
            EXPECT_TRUE(HasEventStarting(events, c.event)) << ::testing::PrintToString(events);
        else
            EXPECT_FALSE(HasEventStarting(events, "auth")) << ::testing::PrintToString(events);
        EXPECT_EQ(server.Messages().size(), c.code == 0 ? 1u : 0u);
        // 417 has this one text even where the server did offer LOGIN but the connection has no
        // TLS, so the text must not be taken literally.
        if (c.code == 417)
            EXPECT_EQ(text, "AUTH LOGIN is not supported by the server");
        if (c.code == 406)
            EXPECT_EQ(text, "Bad login or password");
    }
    telvatest::ExpectNoSecretLogged({"secret", "c2VjcmV0", "wrong"});
}

// ---------------------------------------------------------------- TLS

TEST_F(SmtpClient, TlsNeedsATrustedCertificateThatNamesTheServerAndStartTlsItsOffer) {
    {
        // A client told to use STARTTLS must not go on in clear when the server lacks it: it stops
        // with 416 before any sign-in. The block ends this server before the next ones start.
        SmtpServer plain;
        ASSERT_TRUE(plain.Start(Options(SmtpTls::None))) << plain.Error();
        std::string text;
        EXPECT_EQ(Send(plain.Port(), SMTP_SECURITY_STARTTLS, {}, &text), 416);
        EXPECT_EQ(text, "The STARTTLS command is not supported by the server");
        EXPECT_FALSE(HasEventStarting(plain.Events(), "auth"));
    }
    struct Case {
        const char* name;
        bool selfSigned;
        const char* host;
        bool trustTestCa;
        int code;
    } const cases[] = {
        {"untrusted certificate", true, "127.0.0.1", true, 414},
        {"another name", false, "localhost", true, 414},
        {"the test CA not given", false, "127.0.0.1", false, 414},
        {"the test CA given", false, "127.0.0.1", true, 0},
    };
    for (SmtpTls tls : {SmtpTls::StartTls, SmtpTls::Implicit}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (tls == SmtpTls::StartTls ? " (STARTTLS)" : " (TLS)"));
            SmtpServerOptions options = Options(tls);
            if (c.selfSigned) {
                options.certFile = m_certs.selfSignedA.certFile;
                options.keyFile = m_certs.selfSignedA.keyFile;
            }
            SmtpServer server;
            ASSERT_TRUE(server.Start(options)) << server.Error();
            std::string text;
            EXPECT_EQ(Send(
                          server.Port(), SecurityOf(tls),
                          [&](CSmtp& mail) {
                              StandardMail(mail);
                              if (!c.trustTestCa)
                                  mail.m_sCAFile.clear();
                          },
                          &text, c.host),
                      c.code);
            if (c.code == 414)
                EXPECT_EQ(text, "SSL problem");
            EXPECT_EQ(server.Messages().size(), c.code == 0 ? 1u : 0u);
            EXPECT_FALSE(c.code != 0 && HasEventStarting(server.Events(), "auth"));
        }
    }
}

// ---------------------------------------------------------------- odd servers

TEST_F(SmtpClient, AGreetingOtherThan220OrNoneInAMinuteIsAServerNotResponding) {
    {
        ScriptedSmtpPeer peer;
        ASSERT_TRUE(peer.Start({SmtpPeerStep::Say("554 no service\r\n"), SmtpPeerStep::Quiet()}));
        std::string text;
        EXPECT_EQ(Send(peer.Port(), SMTP_SECURITY_NONE, {}, &text), 402);
        EXPECT_EQ(text, "Server not responding");
        // The lines are read only after the script has ended, since a QUIT could still arrive
        // before that.
        ASSERT_TRUE(peer.WaitEnded(10000));
        EXPECT_TRUE(peer.Lines().empty()) << "not greeted, so no QUIT";
    }
    // The minute runs on the clock, here a thousand times as fast.
    win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    ScriptedSmtpPeer silent;
    ASSERT_TRUE(silent.Start({SmtpPeerStep::Quiet()}));
    // Sixty seconds at a thousand times the speed are 60 ms here. Silence gives the same 402 as a
    // wrong greeting.
    EXPECT_EQ(Send(silent.Port(), SMTP_SECURITY_NONE), 402);
}

TEST_F(SmtpClient, AMultiLineReplyInSeveralReadsIsReadToItsEnd) {
    ScriptedSmtpPeer peer;
    // A reply ends at the line with a blank after its code; a hyphen announces another line. The
    // pauses cut the EHLO answer in the middle of words, so the client has to join 250-SI and ZE
    // 1000 before it looks for the end. The script offers no AUTH, so MAIL FROM follows EHLO
    // directly.
    ASSERT_TRUE(peer.Start({
        SmtpPeerStep::Say("220-mail.test\r\n"), SmtpPeerStep::Wait(50), SmtpPeerStep::Say("220 ready\r\n"),
        SmtpPeerStep::Read(), // EHLO
        SmtpPeerStep::Say("250-mail.test\r\n250-SI"), SmtpPeerStep::Wait(50),
        SmtpPeerStep::Say("ZE 1000\r\n250-8BIT"), SmtpPeerStep::Wait(50),
        SmtpPeerStep::Say("MIME\r\n250 HELP\r\n"), SmtpPeerStep::Read(),
        SmtpPeerStep::Say("250 ok\r\n"),                       // MAIL FROM
        SmtpPeerStep::Read(), SmtpPeerStep::Say("250 ok\r\n"), // RCPT TO
        SmtpPeerStep::Read(), SmtpPeerStep::Say("250 ok\r\n"), // RCPT TO
        SmtpPeerStep::Read(), SmtpPeerStep::Say("354 go\r\n"), // DATA
    }));
    // The peer's script ends at the data: the client's end of message is then not answered,
    // which a clock a hundred times as fast ends.
    win32test::SetClockMode(win32test::ClockMode::Scaled(100));
    // 402 is expected here and says nothing about the earlier replies; that they were read right
    // shows in the order of the commands below, each of which waits for the complete answer to the
    // one before.
    EXPECT_EQ(Send(peer.Port(), SMTP_SECURITY_NONE), 402);
    ASSERT_TRUE(peer.WaitEnded(10000));
    const std::vector<std::string> lines = peer.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("EHLO ", 0), 0u);
    EXPECT_EQ(lines[1], "MAIL FROM:<ann@x.test>");
    EXPECT_EQ(lines[2], "RCPT TO:<a@y.test>");
    EXPECT_EQ(lines[3], "RCPT TO:<b@y.test>");
    EXPECT_EQ(lines[4], "DATA");
    EXPECT_EQ(lines.back(), "QUIT");
}

// Both replies fail the sign-in with 304 and differ only in the farewell: after 530 the client
// just ends the connection, after 504 it still says QUIT.
TEST_F(SmtpClient, A530DuringTheSetUpEndsTheConnectionWithoutQuit) {
    struct Case {
        const char* reply;
        bool quit;
    } const cases[] = {{"530 5.7.0 Must issue a STARTTLS command first\r\n", false},
                       {"504 unknown\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedSmtpPeer peer;
        ASSERT_TRUE(peer.Start({SmtpPeerStep::Say("220 ready\r\n"), SmtpPeerStep::Read(),
                                SmtpPeerStep::Say("250-mail.test\r\n250 AUTH CRAM-MD5\r\n"),
                                SmtpPeerStep::Read(), SmtpPeerStep::Say(c.reply), SmtpPeerStep::Quiet()}));
        EXPECT_EQ(Send(peer.Port(), SMTP_SECURITY_NONE), 304);
        ASSERT_TRUE(peer.WaitEnded(10000));
        const std::vector<std::string> lines = peer.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "AUTH CRAM-MD5");
        EXPECT_EQ(lines.back() == "QUIT", c.quit) << ::testing::PrintToString(lines);
    }
}

TEST_F(SmtpClient, AReplyPastTheReceiveBufferIsRefused) {
    std::string greeting;
    // Each line adds 76 bytes and announces another, so the reply reaches the size of the buffer
    // before its last line. The closing 220 would make the greeting valid if the client went on
    // reading; it gives up with 408 instead.
    while (greeting.size() < smtp::kBufferSize)
        greeting += "220-" + std::string(70, 'x') + "\r\n";
    ScriptedSmtpPeer peer;
    ASSERT_TRUE(peer.Start({SmtpPeerStep::Say(greeting + "220 ready\r\n"), SmtpPeerStep::Quiet()}));
    EXPECT_EQ(Send(peer.Port(), SMTP_SECURITY_NONE), 408);
}

TEST_F(SmtpClient, AConnectionThatNeverCompletesTimesOutAndOneRefusedFails) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    telvatest::FullLoopbackListener full;
    std::string text;
    // 403 is the time-out of the connection itself, and ErrorText has no text of its own for it. A
    // port where nothing listens refuses the connection and gives 109.
    EXPECT_EQ(Send(full.Port(), SMTP_SECURITY_NONE, {}, &text), 403);
    EXPECT_EQ(text, "Undefined error id");
    EXPECT_EQ(Send(telvatest::ClosedLoopbackPort(), SMTP_SECURITY_NONE), 109);
}

TEST_F(SmtpClient, PortZeroIsTheMailServicesPortElse25) {
    SmtpServer server;
    ASSERT_TRUE(server.Start(Options(SmtpTls::None))) << server.Error();
    win32test::SetServiceEntry("mail", server.Port());
    EXPECT_EQ(Send(0, SMTP_SECURITY_NONE), 0);
    EXPECT_EQ(server.Messages().size(), 1u);

    // With -1 there is no port to look up, which leaves 25 as the client's choice.
    win32test::SetServiceEntry("mail", -1);
    ScriptedSmtpPeer on25;
    // Port 25 is the fallback: a peer there (this test runs as root in CI) sees the client.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(25);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 4) != 0) {
        close(listener);
        GTEST_SKIP() << "port 25 cannot be taken here";
    }
    // The socket already listens, so the client may connect before this thread accepts. The wait
    // is bounded, so the join below ends even if no client comes.
    std::thread greeter([listener] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 30000) == 1) {
            const int fd = accept(listener, nullptr, nullptr);
            const char reply[] = "554 port 25 here\r\n";
            send(fd, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
            char drain[256];
            // Reads until the client closes its end, so that the answer is not lost to an early
            // close on this side.
            while (recv(fd, drain, sizeof(drain), 0) > 0) {
            }
            close(fd);
        }
    });
    std::string text;
    // 402 proves that the client reached port 25 and read its 554: a refused connection would give
    // 109.
    EXPECT_EQ(Send(0, SMTP_SECURITY_NONE, {}, &text), 402);
    greeter.join();
    close(listener);
}

// ---------------------------------------------------------------- hostile servers

TEST_F(SmtpClient, AServerThatGoesWhileTheMessageIsSentFailsTheSendAtOnce) {
    // A write to the gone connection must neither kill the process nor wait out the send
    // time-out as if the server were slow.
    const DefaultPipeSignal pipeKills;
    ScriptedSmtpPeer peer;
    // Plays the whole dialogue up to the go-ahead for the message and then drops the connection,
    // so the failure falls within the sending of the body.
    ASSERT_TRUE(peer.Start({SmtpPeerStep::Say("220 ready\r\n"), SmtpPeerStep::Read(),
                            SmtpPeerStep::Say("250 mail.test\r\n"), SmtpPeerStep::Read(),
                            SmtpPeerStep::Say("250 ok\r\n"), SmtpPeerStep::Read(), SmtpPeerStep::Say("250 ok\r\n"),
                            SmtpPeerStep::Read(), SmtpPeerStep::Say("250 ok\r\n"), SmtpPeerStep::Read(),
                            SmtpPeerStep::Say("354 go\r\n"), SmtpPeerStep::Hang()}));
    // Were the wait to run out, it would on this clock within seconds, as 402.
    win32test::SetClockMode(win32test::ClockMode::Scaled(100));
    // 5000 lines of 100 characters, half a megabyte with their line ends, keep the client writing
    // after the peer has gone.
    const std::string line(100, 'x');
    std::string text;
    EXPECT_EQ(Send(
                  peer.Port(), SMTP_SECURITY_NONE,
                  [&](CSmtp& mail) {
                      StandardMail(mail);
                      for (int i = 0; i < 5000; ++i)
                          mail.AddBodyLine(line.c_str());
                  },
                  &text),
              102)
        << text;
}

TEST_F(SmtpClient, OneObjectSendsAgainAfterItsConnectionEndedOrFailed) {
    for (SmtpTls tls : {SmtpTls::None, SmtpTls::StartTls, SmtpTls::Implicit}) {
        SCOPED_TRACE(static_cast<int>(tls));
        SmtpServer server;
        ASSERT_TRUE(server.Start(Options(tls))) << server.Error();
        try {
            CSmtp mail;
            mail.m_sSMTPSrvName = "127.0.0.1";
            mail.m_usSMTPSrvPort = static_cast<unsigned short>(server.Port());
            mail.m_nSecurityType = SecurityOf(tls);
            mail.m_sCAFile = m_certs.caFile;
            mail.m_sLogin = "ann";
            mail.m_sPassword = "wrong";
            StandardMail(mail);
            // Refused sign-in first: the failed connection is ended, the next one is new.
            EXPECT_THROW(mail.SendMail(), ECSmtp);
            // The same object with only the password changed: the recipients and body set before
            // the failure must still be there for the next send.
            mail.m_sPassword = "secret";
            mail.SendMail();
            mail.Disconnect();
            mail.SendMail();
        } catch (const ECSmtp& e) {
            ADD_FAILURE() << e.GetErrorNum() << " " << e.ErrorText();
        }
        EXPECT_EQ(server.Messages().size(), 2u);
    }
}

TEST_F(SmtpClient, AServerThatResetsATlsConnectionEndsTheSendWithoutABrokenPipe) {
    for (SmtpTls tls : {SmtpTls::StartTls, SmtpTls::Implicit}) {
        SCOPED_TRACE(static_cast<int>(tls));
        SmtpServerOptions options = Options(tls);
        options.resetAtRcpt = true;
        SmtpServer server;
        ASSERT_TRUE(server.Start(options)) << server.Error();
        const int code = Send(server.Port(), SecurityOf(tls));
        // The reset can surface inside the TLS library, as 414, or as a connection that has ended,
        // as 400; both are accepted.
        EXPECT_TRUE(code == 414 || code == 400) << code;
        EXPECT_TRUE(HasEventStarting(server.Events(), "reset")) << ::testing::PrintToString(server.Events());
        EXPECT_TRUE(server.Messages().empty());
    }
    // The message then goes to a TLS connection the server closed: the library writes to it
    // itself, and the second write breaks the pipe.
    const DefaultPipeSignal pipeKills;
    ResettingTlsPeer peer;
    ASSERT_TRUE(peer.Start(m_certs.caSigned));
    const std::string line(100, 'x');
    std::string text;
    EXPECT_EQ(Send(
                  peer.Port(), SMTP_SECURITY_TLS,
                  [&](CSmtp& mail) {
                      StandardMail(mail);
                      for (int i = 0; i < 5000; ++i)
                          mail.AddBodyLine(line.c_str());
                  },
                  &text),
              414)
        << text;
    // Without this, a failure as early as the handshake would pass too, as it gives the same 414.
    EXPECT_TRUE(peer.Reset());
}

TEST_F(SmtpClient, HostileRepliesEndTheirStepAndStartTlsThatFailsSendsNoSecret) {
    const SmtpPeerStep greeting = SmtpPeerStep::Say("220 ready\r\n");
    // Sign-in is on offer before TLS has started: a client that went on in clear text after a
    // failed STARTTLS could use it, and the checks on the lines would show its AUTH.
    const SmtpPeerStep offer =
        SmtpPeerStep::Say("250-mail.test\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n");
    struct Case {
        const char* name;
        int security;
        std::vector<SmtpPeerStep> steps;
        // 413 is a refused STARTTLS, after which the dialogue is intact and ends with QUIT; 414 is
        // a failed handshake, after which no plain command may follow.
        int code;
        std::vector<std::string> lines; // all the client sent
    } const cases[] = {
        {"closed within a multi-line reply",
         SMTP_SECURITY_NONE,
         {SmtpPeerStep::Say("220-mail.test\r\n220-more"), SmtpPeerStep::Wait(50), SmtpPeerStep::Hang()},
         400,
         {}},
        {"a line end split between CR and LF",
         SMTP_SECURITY_NONE,
         {SmtpPeerStep::Say("220 ready\r"), SmtpPeerStep::Wait(50), SmtpPeerStep::Say("\n"), SmtpPeerStep::Read(),
          SmtpPeerStep::Say("2x0-odd\r\n25\r\n554 no\r\n"), SmtpPeerStep::Quiet()},
         301,
         {"EHLO"}}, // not greeted: no QUIT
        {"STARTTLS refused with 454",
         SMTP_SECURITY_STARTTLS,
         {greeting, SmtpPeerStep::Read(), offer, SmtpPeerStep::Read(), SmtpPeerStep::Say("454 not now\r\n"),
          SmtpPeerStep::Quiet()},
         413,
         {"EHLO", "STARTTLS", "QUIT"}},
        {"STARTTLS accepted, then plain text",
         SMTP_SECURITY_STARTTLS,
         {greeting, SmtpPeerStep::Read(), offer, SmtpPeerStep::Read(), SmtpPeerStep::Say("220 go ahead\r\n"),
          SmtpPeerStep::Say("250 AUTH PLAIN\r\n"), SmtpPeerStep::Quiet()},
         414,
         {"EHLO", "STARTTLS"}},
        {"TLS from the first byte against plain text",
         SMTP_SECURITY_TLS,
         {greeting, SmtpPeerStep::Quiet()},
         414,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer;
        ASSERT_TRUE(peer.Start(c.steps));
        EXPECT_EQ(Send(peer.Port(), c.security), c.code);
        ASSERT_TRUE(peer.WaitEnded(10000));
        // The commands the client sent, by their first word; the TLS handshake's bytes that
        // follow them are no line of the dialogue and only the first ones are compared.
        std::vector<std::string> words;
        for (const std::string& l : peer.Lines()) {
            EXPECT_EQ(l.rfind("AUTH", 0), std::string::npos) << l;
            EXPECT_EQ(l.rfind("MAIL", 0), std::string::npos) << l;
            EXPECT_EQ(l.find("c2VjcmV0"), std::string::npos) << l;
            // EHLO has an argument after it, so only the first word is kept; a line without a
            // blank stays whole, as find then returns npos.
            words.push_back(l.substr(0, l.find(' ')));
        }
        // Checked first and fatal, because the range below would run past the end of words if
        // fewer had come.
        ASSERT_GE(words.size(), c.lines.size()) << ::testing::PrintToString(words);
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + c.lines.size()), c.lines);
        // After 414 the handshake's bytes may add entries; in the other cases one command too many
        // is an error.
        if (c.code != 414) {
            EXPECT_EQ(words.size(), c.lines.size()) << ::testing::PrintToString(words);
        }
    }
}

} // namespace
