/*
 * Runs a browser sign-in with a small HTTP server on the loopback address. GetURL makes the
 * verifier, state and redirect that later steps check or send, so it must run before Recv. Recv
 * gives each accepted connection a thread, where Serve reads the request, Reply picks the page and
 * SignedInPage exchanges the code for tokens. m_lock covers the listening socket and the client
 * list, m_mapLock the values that Lookup reads. Recv and the destructor wait for the client list
 * to empty, because the threads use this object.
 */
#include "OzidSocketMan.h"

#include "AddNasResource.h"
#include "MainWindowService.h"
#include "OzidAPI.h"
#include "TelvaDebugLog.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Handles.h"
#include "Sync.h"
#include "Text.h"
#include "Threads.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kReplyHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html;\r\n\r\n";
constexpr char kCallbackPath[] = "/oauth2/callback";
constexpr char kHelperPath[] = "/vcoauth_helper/access_token?";
constexpr char kDonePath[] = "/auth_done";
// A browser's request is read to this size at most.
constexpr size_t kMaxRequest = 64 * 1024;

// Base64url without padding (RFC 4648, section 5).
std::string Base64Url(const unsigned char* bytes, size_t count) {
    // The standard alphabet is encoded first, then the two characters that have a meaning in an
    // address are swapped and the padding is cut. 32 bytes encode to 44 characters with one "=" at
    // the end, so 43 remain; 16 bytes give 24 with two, so 22.
    std::string out;
    TelvaUtils::Base64Encode(out, bytes, static_cast<int>(count));
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

CString RandomText(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        return CString();
    return CString(win32::Utf8ToWide(Base64Url(random.data(), random.size())).c_str());
}

// The text with its first "%s" replaced (no other format is read).
std::string FillIn(const std::string& format, const std::string& value) {
    // The value goes in once and is not scanned again, so a "%s" inside it stays as text: "a%sb"
    // with "X" gives "aXb".
    const size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

} // namespace

COzidSocketMan::COzidSocketMan() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    m_strSignedIn = TelvaLoadString(IDS_OZID_SIGNED_IN);
    m_strSwitchAccount = TelvaLoadString(IDS_OZID_SWITCH_ACCOUNT);
}

COzidSocketMan::~COzidSocketMan() {
    // The flags go up before the sockets are shut down, so a reading thread that wakes finds the
    // stop and sends no page.
    m_bStop = true;
    __atomic_store_n(&m_lCancel, 1, __ATOMIC_SEQ_CST);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_listenSocket != INVALID_SOCKET) {
            closesocket(m_listenSocket);
            m_listenSocket = INVALID_SOCKET;
        }
        // A reading thread wakes when its socket shuts down; its token request stops on
        // the cancel flag.
        for (Client* client : m_clients)
            ::shutdown(client->socket, SHUT_RDWR);
    }
    // The lock is released by now: the wait takes it, and RemoveClient needs it to take a client
    // off the list. No client thread may outlive this point.
    WaitForClients();
    WSACleanup();
}

bool COzidSocketMan::InitialAndConnect(USHORT port) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s == INVALID_SOCKET) {
        TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::InitialAndConnect Fail to create socket(%d)",
                  WSASetErrorFromErrno(errno));
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::InitialAndConnect Binding failed(%d)",
                  WSASetErrorFromErrno(errno));
        // A failure closes the socket and leaves the members as they were, so the caller can try
        // again with another port.
        closesocket(s);
        return false;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::InitialAndConnect Binding succed");
    if (::listen(s, 5) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::InitialAndConnect Listening failed(%d)",
                  WSASetErrorFromErrno(errno));
        closesocket(s);
        return false;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::InitialAndConnect Listening");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listenSocket = s;
    }
    // m_bListening goes up last: GetURL and Recv test it and then rely on the port and the socket.
    m_port = port;
    m_bListening = true;
    return true;
}

CString COzidSocketMan::MakeCodeVerifier() {
    return RandomText(32);
}

CString COzidSocketMan::MakeCodeChallenge(const CString& verifier) {
    const std::string ascii = win32::WideToUtf8(verifier.GetString());
    unsigned char digest[SHA256_DIGEST_LENGTH] = {};
    // The digest is over the verifier's characters, not over the random bytes behind them, as the
    // S256 method asks; the service repeats it when the verifier arrives with the code.
    SHA256(reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size(), digest);
    return CString(win32::Utf8ToWide(Base64Url(digest, sizeof(digest))).c_str());
}

CString COzidSocketMan::GetURL() {
    if (!m_bListening)
        return CString();
    // These members are written without a lock and read by the client threads, which Recv starts
    // afterwards. A new call makes new values, so the redirect of an earlier sign-in page no
    // longer matches the state.
    m_strVerifier = MakeCodeVerifier();
    m_strState = RandomText(16);
    if (m_strVerifier.IsEmpty() || m_strState.IsEmpty())
        return CString();
    const CString challenge = MakeCodeChallenge(m_strVerifier);
    // The exchange sends this same text again, and OAuth wants both to be identical. For port 4343
    // it ends in ":4343/oauth2/callback".
    m_strRedirect.Format(L"%s:%d%s", L"http://127.0.0.1", m_port, L"/oauth2/callback");
    CString clientId = OzidAPIGetClientSettings().strClientId;
    if (clientId.IsEmpty())
        clientId = TELVA_ACCOUNT_CLIENT_ID;
    const CString parameters = L"/oauth/auth?response_type=code&client_id=" + clientId +
                               L"&code_challenge_method=S256&code_challenge=" + challenge +
                               L"&redirect_uri=" + m_strRedirect + L"&state=" + m_strState;
    TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::GetURL parameters(%s)", parameters);
    const IMainWindowService* main = TelvaGetMainWindow();
    CString page = main ? main->OzidSignInPage() : CString();
    if (page.IsEmpty())
        page = TelvaUtils::GetRegion() == 2 ? TELVA_ACCOUNT_SIGNIN_REGION_2 : TELVA_ACCOUNT_SIGNIN_REGION_1;
    CString url;
    url.Format(L"%s%s%s", page.GetString(), TelvaUtils::UrlEncode(parameters).GetString(),
               L"&hide_signup=true&hide_social=true&hide_forget_password=true&hide_activation_mail=true"
               L"&switch_account=true");
    TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::GetURL URL(%s)", url);
    // The sign-out link of the page that ends the sign-in.
    CString switchText = m_strSwitchAccount;
    // The address is escaped before it goes in, because SignedInPage writes this text into its
    // HTML as it stands.
    switchText.Replace(L"%s", CString(win32::Utf8ToWide(win32::MarkupEscape(win32::WideToUtf8(page.GetString()))).c_str()));
    m_strSwitchAccount = switchText;
    return url;
}

bool COzidSocketMan::Recv() {
    if (!m_bListening)
        return false;
    while (!m_bStop && !m_bDone) {
        SOCKET listening = INVALID_SOCKET;
        {
            // Just the copy is made under the lock. accept4 blocks for as long as no browser
            // connects, and holding m_lock there would keep CloseListening and RemoveClient
            // waiting.
            std::lock_guard<std::mutex> lock(m_lock);
            listening = m_listenSocket;
        }
        if (listening == INVALID_SOCKET)
            break;
        const SOCKET accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted == INVALID_SOCKET) {
            TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::Recv accept failed(%d)", WSASetErrorFromErrno(errno));
            break;
        }
        if (m_bStop || m_bDone) {
            TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::Recv done");
            closesocket(accepted);
            break;
        }
        // Held until the thread handle is stored: a thread that ends at once must take m_lock in
        // RemoveClient before it deletes the client, so it cannot do that while this code still
        // writes to it. A break also lets go of the lock, which CloseListening needs next.
        std::lock_guard<std::mutex> lock(m_lock);
        auto* client = new Client{accepted, this, nullptr};
        m_clients.push_back(client);
        unsigned id = 0;
        client->thread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &COzidSocketMan::RecvThread, client, 0, &id));
        if (!client->thread) {
            TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::Recv _beginthreadex failed(%d)", GetLastError());
            m_clients.pop_back();
            closesocket(accepted);
            delete client;
            break;
        }
    }
    CloseListening();
    // The connections that still wait for a request (a browser opens some ahead) get none;
    // the one serving the end page finishes before the answer is read.
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (Client* client : m_clients)
            ::shutdown(client->socket, SHUT_RD);
    }
    WaitForClients();
    // True says that the end page was asked for, not that tokens came; the caller learns that from
    // Lookup. After the wait above, SignedInPage has stored what it got.
    return m_bDone;
}

void COzidSocketMan::CloseListenSocket() {
    m_bStop = true;
    __atomic_store_n(&m_lCancel, 1, __ATOMIC_SEQ_CST);
    CloseListening();
}

void COzidSocketMan::CloseListening() {
    std::lock_guard<std::mutex> lock(m_lock);
    // INVALID_SOCKET marks the socket as closed. RemoveClient and the destructor close it too, and
    // a second close could hit a number the system has given out again.
    if (m_listenSocket != INVALID_SOCKET) {
        closesocket(m_listenSocket);
        m_listenSocket = INVALID_SOCKET;
    }
}

BOOL COzidSocketMan::Lookup(const CString& key, CString& value) const {
    std::lock_guard<std::mutex> lock(m_mapLock);
    const auto found = m_map.find(key);
    // The caller's value stays untouched when the name is absent. A found value can still be
    // empty, as "code=" stores one.
    if (found == m_map.end())
        return FALSE;
    value = found->second;
    return TRUE;
}

BOOL COzidSocketMan::IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_mapLock);
    return m_map.empty();
}

unsigned __stdcall COzidSocketMan::RecvThread(void* param) {
    auto* client = static_cast<Client*>(param);
    // Serve ends by deleting the client, so nothing may use it after this call.
    client->owner->Serve(client);
    return 0;
}

void COzidSocketMan::Serve(Client* client) {
    std::string request;
    char buffer[4096];
    while (!m_bStop && request.size() < kMaxRequest) {
        TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::RecvThread recv[IN]");
        const ssize_t got = ::recv(client->socket, buffer, sizeof(buffer), 0);
        TELVA_LOG(TELVA_LOG_INFO, L"COzidSocketMan::Recv recv[OUT]");
        if (got <= 0)
            break;
        request.append(buffer, strnlen(buffer, static_cast<size_t>(got)));
        // A request ends with its blank line; more may still be on its way.
        if (request.find("\r\n\r\n") != std::string::npos) {
            // Closing a TCP socket with unread bytes resets the connection, which can cost the
            // browser its reply; what has already arrived is therefore read first.
            u_long waiting = 0;
            if (ioctlsocket(client->socket, FIONREAD, &waiting) != 0 || waiting == 0)
                break;
        }
    }
    std::string body;
    if (!m_bStop && Reply(request, body)) {
        if (!SendData(client->socket, body))
            TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::Recv SendData failed(%d)", WSAGetLastError());
        ::shutdown(client->socket, SD_SEND);
    }
    RemoveClient(client);
}

bool COzidSocketMan::Reply(const std::string& request, std::string& body) {
    // Only the request line is read.
    const size_t end = request.find("\r\n");
    const std::string line = request.substr(0, end);
    if (line.empty())
        return false;
    const bool callback = line.find(kCallbackPath) != std::string::npos;
    if (line.find(kHelperPath) != std::string::npos || (callback && line.find('?') != std::string::npos)) {
        // "GET /oauth2/callback?code=abc&state=xyz HTTP/1.1" leaves "code=abc&state=xyz": the cut
        // starts after the first "?" and ends at the space before the version. The page sent back
        // moves the browser on to the end page.
        std::string query = line.substr(line.find('?') + 1);
        query = query.substr(0, query.find(' '));
        StoreQuery(query);
        body = FillIn("<html><script>location.href='%s';</script></html>", kDonePath);
        return true;
    }
    if (callback) {
        // What the site put after the number sign comes back as a query.
        body = "<html><script>var url=window.location;var anchor=url.hash;var anchor2=url.hash.substring(1);"
               "location.href='/vcoauth_helper/access_token?' + anchor2;</script></html>";
        return true;
    }
    if (line.find(kDonePath) != std::string::npos) {
        // The exchange lets one thread through even if the browser asks twice at once. The flag
        // goes up before the tokens are fetched, so Recv may leave its loop early, but it still
        // waits for this thread.
        if (m_bDone.exchange(true))
            return false; // one signed-in page only
        body = SignedInPage();
        return true;
    }
    return false;
}

void COzidSocketMan::StoreQuery(const std::string& query) {
    // Only the code and the state come from the browser: the tokens come from the
    // exchange alone.
    size_t start = 0;
    // After a trailing "&" start equals the size, substr gives an empty pair and the loop ends.
    // "a=1&code=x" skips the first pair and stores "x" under "code"; a repeated name keeps its
    // last value.
    while (start <= query.size()) {
        const size_t amp = query.find('&', start);
        const std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && equals > 0) {
            const std::string name = pair.substr(0, equals);
            if (name == "code" || name == "state") {
                std::lock_guard<std::mutex> lock(m_mapLock);
                m_map[CString(win32::Utf8ToWide(name).c_str())] =
                    CString(win32::Utf8ToWide(pair.substr(equals + 1)).c_str());
            }
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
}

std::string COzidSocketMan::SignedInPage() {
    CString code, state;
    std::string account;
    IMainWindowService* main = TelvaGetMainWindow();
    // A redirect counts only with the state this sign-in sent.
    if (main && Lookup(L"code", code) && !code.IsEmpty() && Lookup(L"state", state) && !m_strState.IsEmpty() &&
        state == m_strState) {
        CString accessToken, refreshToken;
        main->GetOzidTokenByCode(code, m_strVerifier, m_strRedirect, &m_lCancel, accessToken, refreshToken);
        if (!accessToken.IsEmpty()) {
            {
                std::lock_guard<std::mutex> lock(m_mapLock);
                m_map[L"access_token"] = accessToken;
            }
            const CString who = main->GetOzidTokenInfo(accessToken, &m_lCancel);
            if (!who.IsEmpty())
                account = " " + win32::MarkupEscape(win32::WideToUtf8(who.GetString()));
        }
        if (!refreshToken.IsEmpty()) {
            std::lock_guard<std::mutex> lock(m_mapLock);
            m_map[L"refresh_token"] = refreshToken;
        }
    }
    // The text is escaped before the account goes in, as the account is escaped already. When no
    // account is known it is empty, and the page still appears.
    const std::string signedIn = FillIn(win32::MarkupEscape(win32::WideToUtf8(m_strSignedIn.GetString())), account);
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><script></script>"
           "</head><body>" +
           signedIn + "<br><br>" + win32::WideToUtf8(m_strSwitchAccount.GetString()) + "</body></html>";
}

bool COzidSocketMan::SendData(SOCKET socket, const std::string& body) {
    // Two rounds: the null entry stands for the reply head, the second is the body. The head gives
    // no length, so the browser takes the end of the connection as the end of the page; Serve
    // shuts down sending for that.
    for (const std::string* part : {static_cast<const std::string*>(nullptr), &body}) {
        const std::string head = kReplyHead;
        const std::string& data = part ? *part : head;
        size_t sent = 0;
        while (sent < data.size()) {
            // send may take less than asked, hence the loop. MSG_NOSIGNAL turns a browser that has
            // gone into an error return; otherwise SIGPIPE would by default end the program.
            const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                const int error = WSASetErrorFromErrno(errno);
                TELVA_LOG(TELVA_LOG_ERROR, L"COzidSocketMan::Recv send(%s) failed with error: %d",
                          part ? L"strSendData" : L"strTmp", error);
                return false;
            }
            sent += static_cast<size_t>(n);
        }
    }
    return true;
}

void COzidSocketMan::RemoveClient(Client* client) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase(m_clients, client);
    closesocket(client->socket);
    // Nobody waits on the handle: the waits are for the list to empty.
    if (client->thread)
        CloseHandle(client->thread);
    delete client;
    if (m_bDone && m_listenSocket != INVALID_SOCKET) {
        closesocket(m_listenSocket);
        m_listenSocket = INVALID_SOCKET;
    }
    // Notified while m_lock is held: a waiter cannot see the empty list, and go on to destroy this
    // object, before notify_all is through.
    m_clientsGone.notify_all();
}

void COzidSocketMan::WaitForClients() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The wait gives up m_lock while it sleeps, so RemoveClient can get in; the test also covers a
    // list that is empty from the start.
    m_clientsGone.wait(lock, [this] { return m_clients.empty(); });
}
