#include "SearchEngineClient.h"

#include "AccountJson.h"
#include "NRXRequestLog.h"
#include "NRXText.h"
#include "TelvaDebugLog.h"

#include "Text.h"

#include <libwebsockets.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kReceiveFailed = 14;
// The seconds a peer has to connect and to answer.
constexpr int kNetworkSeconds = 3;
// How often a waiting request looks at its cancel flag.
constexpr lws_usec_t kCancelCheckUs = 200 * LWS_US_PER_MS;
constexpr LONGLONG kUnixEpochTicks = 116444736000000000LL;

// The client's lines: "[TelvaWebSocket]", to the debugger output only, with the request
// library's error bit.
template <class... Args> void WsLog(LPCWSTR format, const Args&... args) {
    if (!(NRXGetRequestLogMask() & NRX_LOG_ERROR))
        return;
    if constexpr (sizeof...(Args) == 0) {
        TelvaWriteLogLineV(-1, L"[TelvaWebSocket]", format, nullptr, 0);
    } else {
        const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};
        TelvaWriteLogLineV(-1, L"[TelvaWebSocket]", format, packed, sizeof...(Args));
    }
}

bool Set(const LONG* flag) {
    return flag && __atomic_load_n(flag, __ATOMIC_SEQ_CST) != 0;
}

// What the callback and the request share: one request on one connection of one context,
// serviced on the requesting thread only.
struct Exchange {
    std::wstring host;
    WORD port = 0;
    LONG* cancel = nullptr;
    int error = 0;
    bool done = false;
    bool connected = false;
    bool written = false;
    std::vector<unsigned char> body; // LWS_PRE bytes, then the message
    SearchAnswerReader answer;
    bool answered = false;
    lws_context* context = nullptr;
    lws_sorted_usec_list_t sul{};
};

void CancelCheck(lws_sorted_usec_list_t* sul) {
    auto* ex = lws_container_of(sul, Exchange, sul);
    // The round only wakes the service loop, which then looks at the flag.
    if (!ex->done && !Set(ex->cancel))
        lws_sul_schedule(ex->context, 0, &ex->sul, CancelCheck, kCancelCheckUs);
}

int ws_service_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* ex = static_cast<Exchange*>(user);
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        if (ex) {
            WsLog(L"ws_service_callback(%s)(%d) Connection Error", ex->host, static_cast<int>(ex->port));
            ex->error = 2;
            ex->done = true;
        }
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        if (ex) {
            ex->connected = true;
            lws_callback_on_writable(wsi);
        }
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (!ex)
            return -1;
        if (Set(ex->cancel)) {
            WsLog(L"ws_service_callback(%d) Cancel", static_cast<int>(reason));
            return -1;
        }
        if (ex->written)
            break;
        const size_t length = ex->body.size() > LWS_PRE ? ex->body.size() - LWS_PRE : 0;
        if (length == 0) {
            WsLog(L"ws_service_callback(%s)(%d)invalid parameters", ex->host, static_cast<int>(ex->port));
            ex->error = 8;
            ex->done = true;
            return -1;
        }
        const int n = lws_write(wsi, ex->body.data() + LWS_PRE, length, LWS_WRITE_TEXT);
        if (n < 0) {
            WsLog(L"ws_service_callback(%s)(%d) write failed(%d)", ex->host, static_cast<int>(ex->port), n);
            ex->error = 3;
            ex->done = true;
            return -1;
        }
        ex->written = true;
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
        if (!ex)
            return -1;
        if (Set(ex->cancel)) {
            WsLog(L"ws_service_callback(%d) Cancel", static_cast<int>(reason));
            return -1;
        }
        if (!in || len == 0) {
            if (lws_is_final_fragment(wsi) && ex->answer.Text().empty()) {
                WsLog(L"ws_service_callback(%s)(%d) Receive failed !in||len==0 NRX_PARSE_XML_FAIL", ex->host,
                      static_cast<int>(ex->port));
                ex->error = kReceiveFailed;
                ex->done = true;
            }
            break;
        }
        // The fragments of the one answer are joined until its last one.
        if (!ex->answer.Add(static_cast<const char*>(in), len)) {
            WsLog(L"ws_service_callback(%s)(%d) Receive failed(%d)", ex->host, static_cast<int>(ex->port),
                  kReceiveFailed);
            ex->error = kReceiveFailed;
            ex->done = true;
            return -1;
        }
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
            ex->answered = true;
            ex->error = 0;
            ex->done = true;
        }
        break;
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_CLOSED:
        if (ex)
            ex->done = true;
        break;
    default:
        break;
    }
    return 0;
}

const lws_protocols kProtocols[] = {
    {"ws-protocol", ws_service_callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

std::string Utf8Of(const std::wstring& text) {
    return win32::WideToUtf8(text);
}

} // namespace

bool SearchAnswerReader::Add(const char* data, size_t length) {
    if (m_bOverflow)
        return false;
    if (length > kMostBytes - m_text.size()) {
        m_bOverflow = true;
        m_text.clear();
        return false;
    }
    m_text.append(data, length);
    return true;
}

int ReadSearchAnswer(const std::string& text, int* status, std::wstring* userUidList) {
    if (text.empty() || text.size() > SearchAnswerReader::kMostBytes || text.find('\0') != std::string::npos)
        return kReceiveFailed;
    CSearchEngineJson json;
    if (json.Parser(text.c_str()) != 1)
        return kReceiveFailed;
    if (status)
        *status = json.m_nStatus;
    if (userUidList)
        *userUidList = json.m_nStatus == 4 ? json.m_strUserUIDList : std::wstring();
    return 0;
}

bool IsSearchablePeerHost(LPCWSTR host) {
    if (!host || !host[0])
        return false;
    in_addr address{};
    if (inet_pton(AF_INET, Utf8Of(host).c_str(), &address) != 1)
        return false;
    const uint32_t h = ntohl(address.s_addr);
    return (h >> 24) == 127 || (h >> 24) == 10 || (h >> 20) == ((172u << 4) | 1u) ||
           (h >> 16) == ((192u << 8) | 168u);
}

int SearchEngine(LPCWSTR lpHost, WORD wPort, LPCWSTR lpNasUid, LPCWSTR lpNasCuid, LPCWSTR lpPeerUserUid,
                 LPCSTR lpShareFolderUid, LPCWSTR lpFilePath, LONGLONG llFileSize, LONGLONG llFileTime,
                 LONG* pbCancel, int* pStatus, LPWSTR* ppUserUidList) {
    const std::wstring host = lpHost ? lpHost : L"";
    const int port = wPort;
    if (!pStatus || !lpNasUid || !lpNasUid[0] || !lpShareFolderUid || !lpShareFolderUid[0] || !lpFilePath ||
        !lpFilePath[0] || !lpPeerUserUid || !lpPeerUserUid[0]) {
        WsLog(L"SearchEngine(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(1)", host, port);
        return 8;
    }
    if (!IsSearchablePeerHost(lpHost) || wPort == 0) {
        WsLog(L"SearchEngine(%s:%d): connect failed NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(4)", host, port);
        return 2;
    }
    auto ex = std::unique_ptr<Exchange>(new (std::nothrow) Exchange());
    if (!ex) {
        WsLog(L"SearchEngine(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(2)(%d)", host, port, 0);
        return 7;
    }
    ex->host = host;
    ex->port = wPort;
    ex->cancel = pbCancel;

    std::wstring path = lpFilePath;
    NRXUrlEncode(path);
    const LONGLONG unixTime = (llFileTime - kUnixEpochTicks) / 10000000LL;
    std::string message =
        "func=search_engine&nas_uid=" + Utf8Of(lpNasUid) + "&share_folder_uid=" + lpShareFolderUid +
        "&file_path=" + Utf8Of(path) + "&file_size=" + std::to_string(llFileSize) +
        "&file_time=" + std::to_string(unixTime) + "&local_user_uid=" + Utf8Of(lpPeerUserUid);
    if (lpNasCuid && lpNasCuid[0])
        message += "&nas_cuid=" + Utf8Of(lpNasCuid);
    ex->body.assign(LWS_PRE, 0);
    ex->body.insert(ex->body.end(), message.begin(), message.end());

    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8 | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.timeout_secs = kNetworkSeconds;
    info.connect_timeout_secs = kNetworkSeconds;
    lws_context* context = lws_create_context(&info);
    if (!context) {
        WsLog(L"SearchEngine(%s:%d): create context failed NRX_PARSE_XML_HTTPTRAN_CREATE_FAIL(3)", host,
              port);
        return 1;
    }
    ex->context = context;
    struct ContextEnd {
        lws_context* c;
        ~ContextEnd() { lws_context_destroy(c); }
    } end{context};

    const std::string address = Utf8Of(host);
    const std::string hostHeader = address + ":" + std::to_string(port);
    lws_client_connect_info connect{};
    connect.context = context;
    connect.address = address.c_str();
    connect.port = port;
    // Each client makes its own certificate, so a peer's is self-signed; its name is an
    // address the announcement gave, which no certificate names.
    connect.ssl_connection =
        LCCSCF_USE_SSL | LCCSCF_ALLOW_SELFSIGNED | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK;
    connect.path = "/";
    connect.host = hostHeader.c_str();
    connect.origin = hostHeader.c_str();
    connect.protocol = "ws-protocol";
    connect.userdata = ex.get();
    connect.alpn = "http/1.1";
    if (!lws_client_connect_via_info(&connect) && !ex->done) {
        WsLog(L"SearchEngine(%s:%d): connect failed NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(4)", host, port);
        return 2;
    }
    lws_sul_schedule(context, 0, &ex->sul, CancelCheck, kCancelCheckUs);
    while (!ex->done && !Set(pbCancel))
        if (lws_service(context, 0) < 0)
            break;
    lws_sul_cancel(&ex->sul);
    if (Set(pbCancel)) {
        WsLog(L"SearchEngine(%s:%d): cancel NRX_PARSE_XML_FAIL(5)", host, port);
        return kReceiveFailed;
    }
    if (!ex->connected) {
        WsLog(L"SearchEngine(%s:%d): !bConnected NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(6)", host, port);
        return 2;
    }
    if (ex->error != 0) {
        WsLog(L"SearchEngine(%s:%d): failed(%d)(7)", host, port, ex->error);
        return ex->error;
    }
    if (!ex->answered) {
        WsLog(L"SearchEngine(%s:%d): Unknown NRX_PARSE_XML_FAIL(10)", host, port);
        return kReceiveFailed;
    }
    int status = 0;
    std::wstring list;
    if (ReadSearchAnswer(ex->answer.Text(), &status, &list) != 0) {
        WsLog(L"SearchEngine(%s:%d): Parser failed(8)", host, port);
        return kReceiveFailed;
    }
    *pStatus = status;
    if (status == 4 && !list.empty() && ppUserUidList) {
        auto* copy = new (std::nothrow) WCHAR[list.size() + 1];
        if (!copy) {
            WsLog(L"SearchEngine(%s:%d): !*lppUserUIDList NRX_PARSE_XML_BUFFER_NOT_ENOUGH(%d)(8)", host, port,
                  static_cast<int>(list.size()));
            return 7;
        }
        wmemcpy(copy, list.c_str(), list.size() + 1);
        *ppUserUidList = copy;
    }
    return 0;
}
