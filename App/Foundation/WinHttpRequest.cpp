#include "WinHttpRequest.h"

#include "NRXText.h"
#include "WinHttpUrl.h"

#include "CodePages.h"
#include "Crt.h"
#include "Files.h"
#include "LastError.h"
#include "Memory.h"
#include "Text.h"

#include <cwchar>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

// The longest host and path (with its query) a request takes, in characters.
constexpr DWORD kMaxHost = 259;
constexpr DWORD kMaxPath = 1299;
// The longest proxy text WinHTTP is given.
constexpr int kMaxProxy = 259;
constexpr size_t kFirstBodyBuffer = 10240;

// What a proxy lookup answered, freed as WinHTTP asks.
struct ProxyAnswer {
    WINHTTP_PROXY_INFO info{};
    ~ProxyAnswer() {
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
    }
};

struct IeProxyConfig {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    ~IeProxyConfig() {
        GlobalFree(config.lpszAutoConfigUrl);
        GlobalFree(config.lpszProxy);
        GlobalFree(config.lpszProxyBypass);
    }
};

// The Content-Length of a header block, 0 when there is none or it is no number. Header
// names ignore case, as a proxy may write them in lower case.
LONGLONG ContentLengthOf(const CString& headers) {
    const std::wstring_view text(headers.GetString(), static_cast<size_t>(headers.GetLength()));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        std::wstring_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos ||
            !win32::EqualsNoCase(line.substr(0, colon), L"Content-Length"))
            continue;
        line.remove_prefix(colon + 1);
        while (!line.empty() && (line.front() == L' ' || line.front() == L'\t'))
            line.remove_prefix(1);
        LONGLONG value = 0;
        size_t digits = 0;
        for (; digits < line.size() && line[digits] >= L'0' && line[digits] <= L'9'; ++digits) {
            if (value > (std::numeric_limits<LONGLONG>::max() - 9) / 10)
                return 0;
            value = value * 10 + (line[digits] - L'0');
        }
        return digits ? value : 0;
    }
    return 0;
}

} // namespace

CWinHttpRequest::CWinHttpRequest(const CString& url, const std::atomic<int>* cancel)
    : m_strURL(url), m_pCancel(cancel) {}

CWinHttpRequest::~CWinHttpRequest() {
    for (HINTERNET* handle : {&m_hRequest, &m_hConnect, &m_hSession})
        if (*handle) {
            WinHttpCloseHandle(*handle);
            *handle = nullptr;
        }
}

bool CWinHttpRequest::Fail(DWORD error, int* stage, int stageCode) {
    m_dwLastError = error;
    if (stage && stageCode)
        *stage = stageCode;
    SetLastError(error);
    return false;
}

int CWinHttpRequest::GetStatusCode() const {
    return NRXTextToInt(m_strStatusText);
}

bool CWinHttpRequest::SendRequest(int* stage, LPCWSTR method) {
    if (!Prepare(stage, method))
        return false;
    if (!SendOnce(stage))
        return false;
    return ReadBody(stage);
}

bool CWinHttpRequest::Prepare(int* stage, LPCWSTR method) {
    if (m_strURL.IsEmpty())
        return Fail(ERROR_PATH_NOT_FOUND);
    const std::wstring_view asked = method ? method : L"";
    if (!win32::EqualsNoCase(asked, L"GET") && !win32::EqualsNoCase(asked, L"POST"))
        return Fail(ERROR_INVALID_PARAMETER);
    m_strVerb = win32::EqualsNoCase(asked, L"GET") ? L"GET" : L"POST";

    if (!m_hSession) {
        m_hSession = WinHttpOpen(m_strUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
        if (!m_hSession)
            return Fail(GetLastError(), stage, WINHTTP_STAGE_SESSION);
    }
    WinHttpSetTimeouts(m_hSession, 0, 60000, 30000, 30000);

    WCHAR host[kMaxHost + 1] = {}, path[kMaxPath + 1] = {}, extra[kMaxPath + 1] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = kMaxHost + 1;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = kMaxPath + 1;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = kMaxPath + 1;
    if (!WinHttpCrackUrl(m_strURL, 0, 0, &parts))
        return Fail(GetLastError());
    if (parts.nScheme != WINHTTP_INTERNET_SCHEME_HTTP && parts.nScheme != WINHTTP_INTERNET_SCHEME_HTTPS)
        return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    const std::wstring object = std::wstring(path) + extra;
    if (object.size() > kMaxPath)
        return Fail(ERROR_WINHTTP_INVALID_URL);
    m_strHostName = host;

    if (m_hRequest) {
        WinHttpCloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
    if (m_hConnect)
        WinHttpCloseHandle(m_hConnect);
    m_hConnect = WinHttpConnect(m_hSession, host, parts.nPort, 0);
    if (!m_hConnect)
        return Fail(GetLastError(), stage, WINHTTP_STAGE_CONNECTION);
    m_strObject = object;
    m_bSecure = parts.nScheme == WINHTTP_INTERNET_SCHEME_HTTPS;
    return OpenRequest();
}

bool CWinHttpRequest::OpenRequest() {
    if (m_hRequest) {
        WinHttpCloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
    m_hRequest = WinHttpOpenRequest(m_hConnect, m_strVerb, m_strObject.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, m_bSecure ? WINHTTP_FLAG_SECURE : 0);
    if (!m_hRequest)
        return Fail(GetLastError());
    return true;
}

bool CWinHttpRequest::DownloadToFile(int* stage, LPCWSTR method, HANDLE file,
                                     WinHttpProgressCallback callback, void* context, int* result,
                                     int* stall) {
    if (m_strURL.IsEmpty())
        return Fail(ERROR_PATH_NOT_FOUND);
    if (!file || file == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    if (!Prepare(stage, method))
        return false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // A request whose answer was not taken is not sent again: each attempt has its own.
        if (attempt > 1 && !OpenRequest())
            return false;
        int failedStage = 0;
        if (!SendOnce(&failedStage)) {
            if (Cancelled() || attempt == 3) {
                if (stage && failedStage)
                    *stage = failedStage;
                return false;
            }
            continue;
        }
        // Another status is the server's answer: asking again would get the same.
        if (GetStatusCode() != 200) {
            if (stage)
                *stage = WINHTTP_STAGE_RECEIVE;
            return false;
        }
        if (m_llContentLength <= 0) {
            // Without a length nothing tells a whole installer from a cut one.
            if (result)
                *result = -1;
            if (attempt == 3) {
                if (stage)
                    *stage = WINHTTP_STAGE_RECEIVE;
                return false;
            }
            continue;
        }
        ReceiveToFile(file, callback, context, result, stall);
        return true;
    }
    return false;
}

void CWinHttpRequest::ReceiveToFile(HANDLE file, WinHttpProgressCallback callback, void* context, int* result,
                                    int* stall) {
    int outcome = 0, stallCode = 0, answer = 0;
    LONGLONG received = 0, written = 0;
    const LONGLONG total = m_llContentLength;
    const auto progress = [&](int start) {
        return callback ? callback(total, received, total, written, 1, start, 0, 0, context) : 0;
    };
    answer = progress(1);
    // Empty reads in a row: a link that pauses now and then still completes, one that
    // stopped ends at the fourth.
    int emptyReads = 0;
    std::vector<char> piece;
    while (answer == 0) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(m_hRequest, &available)) {
            outcome = static_cast<int>(GetLastError());
            break;
        }
        DWORD read = 0;
        if (available > 0) {
            try {
                if (piece.size() < available)
                    piece.resize(available);
            } catch (const std::bad_alloc&) {
                outcome = ERROR_RETRY;
                break;
            }
            if (!WinHttpReadData(m_hRequest, piece.data(), available, &read)) {
                outcome = static_cast<int>(GetLastError());
                break;
            }
        }
        if (read > 0) {
            emptyReads = 0;
            DWORD wrote = 0;
            if (!WriteFile(file, piece.data(), read, &wrote, nullptr) || wrote != read) {
                outcome = static_cast<int>(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
                break;
            }
            received += read;
            written += wrote;
            if (received >= total) {
                stallCode = 0;
                answer = progress(0);
                break;
            }
            answer = progress(0);
        } else if (received >= total) {
            answer = progress(0);
            break;
        } else if (++emptyReads >= 4) {
            stallCode = WINHTTP_DOWNLOAD_STALLED;
            outcome = received > 0 ? ERROR_RETRY : ERROR_INVALID_DATA;
            break;
        }
        if (Cancelled())
            break;
    }
    if (answer == 1)
        outcome = ERROR_RETRY;
    else if (answer == 2)
        outcome = ERROR_INVALID_DATA;
    if (outcome == 0 && received < total)
        outcome = ERROR_RETRY;
    m_Body.clear();
    m_llBodyLength = written;
    if (result)
        *result = outcome;
    if (stall)
        *stall = stallCode;
}

bool CWinHttpRequest::SendOnce(int* stage) {
    if (Cancelled())
        return Fail(ERROR_WINHTTP_OPERATION_CANCELLED, stage, WINHTTP_STAGE_SEND);
    if (m_nProxyMode == WINHTTP_PROXY_MODE_NAMED && !m_strProxyServer.IsEmpty()) {
        if (!ApplyProxy(m_strProxyServer.Left(kMaxProxy), nullptr))
            return Fail(GetLastError(), stage, WINHTTP_STAGE_SEND);
        AddProxyCredentials();
    }
    const bool sent = m_nProxyMode == WINHTTP_PROXY_MODE_SYSTEM ? SendWithSystemProxy() : SendDirect();
    if (!sent)
        return Fail(GetLastError(), stage, WINHTTP_STAGE_SEND);
    if (!WinHttpReceiveResponse(m_hRequest, nullptr))
        return Fail(GetLastError(), stage, WINHTTP_STAGE_RECEIVE);
    return ReadHeaders();
}

bool CWinHttpRequest::SendDirect() {
    LPCWSTR headers =
        m_strExtraHeaders.IsEmpty() ? WINHTTP_NO_ADDITIONAL_HEADERS : m_strExtraHeaders.GetString();
    return WinHttpSendRequest(m_hRequest, headers, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                              0) != FALSE;
}

bool CWinHttpRequest::ApplyProxy(LPCWSTR proxy, LPCWSTR bypass) {
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, const_cast<LPWSTR>(proxy),
                            const_cast<LPWSTR>(bypass)};
    return WinHttpSetOption(m_hRequest, WINHTTP_OPTION_PROXY, &info, sizeof(info)) != FALSE;
}

void CWinHttpRequest::AddProxyCredentials() {
    if (!m_strProxyUserName.IsEmpty() && !m_strProxyPassword.IsEmpty())
        WinHttpSetCredentials(m_hRequest, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                              m_strProxyUserName, m_strProxyPassword, nullptr);
}

bool CWinHttpRequest::SendWithSystemProxy() {
    // Most networks need no proxy: the direct way is tried first, and the system's
    // settings only when it fails.
    if (!Cancelled() && m_strProxyServer.IsEmpty() && SendDirect())
        return true;
    if (Cancelled())
        return false;

    IeProxyConfig ie;
    if (WinHttpGetIEProxyConfigForCurrentUser(&ie.config)) {
        if (ie.config.lpszAutoConfigUrl) {
            WINHTTP_AUTOPROXY_OPTIONS options{};
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            options.lpszAutoConfigUrl = ie.config.lpszAutoConfigUrl;
            options.fAutoLogonIfChallenged = TRUE;
            ProxyAnswer answer;
            if (WinHttpGetProxyForUrl(m_hSession, m_strURL, &options, &answer.info) &&
                WinHttpSetOption(m_hRequest, WINHTTP_OPTION_PROXY, &answer.info, sizeof(answer.info))) {
                AddProxyCredentials();
                if (SendDirect()) {
                    m_strProxyServer = answer.info.lpszProxy ? answer.info.lpszProxy : L"";
                    m_strProxyBypass = answer.info.lpszProxyBypass ? answer.info.lpszProxyBypass : L"";
                    return true;
                }
            }
        } else if (ie.config.lpszProxy) {
            const CString proxy = CString(ie.config.lpszProxy).Left(kMaxProxy);
            if (ApplyProxy(proxy, ie.config.lpszProxyBypass)) {
                AddProxyCredentials();
                if (SendDirect()) {
                    m_strProxyServer = proxy;
                    m_strProxyBypass = ie.config.lpszProxyBypass ? ie.config.lpszProxyBypass : L"";
                    return true;
                }
            }
        }
    }
    if (Cancelled())
        return false;

    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    ProxyAnswer answer;
    BOOL found = WinHttpGetProxyForUrl(m_hSession, m_strURL, &options, &answer.info);
    if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        options.fAutoLogonIfChallenged = TRUE;
        found = WinHttpGetProxyForUrl(m_hSession, m_strURL, &options, &answer.info);
    }
    if (found && WinHttpSetOption(m_hRequest, WINHTTP_OPTION_PROXY, &answer.info, sizeof(answer.info))) {
        AddProxyCredentials();
        m_strProxyServer = answer.info.lpszProxy ? answer.info.lpszProxy : L"";
        m_strProxyBypass = answer.info.lpszProxyBypass ? answer.info.lpszProxyBypass : L"";
    }
    return SendDirect();
}

bool CWinHttpRequest::ReadHeaders() {
    DWORD bytes = 0;
    WinHttpQueryHeaders(m_hRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
    m_strResponseHeaders.Empty();
    if (bytes) {
        std::wstring raw(bytes / sizeof(WCHAR) + 1, L'\0');
        DWORD size = static_cast<DWORD>(raw.size() * sizeof(WCHAR));
        if (WinHttpQueryHeaders(m_hRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
            m_strResponseHeaders = CString(raw.c_str(), static_cast<int>(size / sizeof(WCHAR)));
    }
    // Only a quoted charset is taken; a bare one leaves the caller's.
    std::vector<std::wstring> charset;
    NRXRegexMatch(L"charset=\"{[A-Za-z0-9\\-_]+}\"", m_strResponseHeaders, charset);
    if (!charset.empty())
        m_strCharset = charset.front().c_str();
    m_llContentLength = ContentLengthOf(m_strResponseHeaders);

    WCHAR status[32] = {};
    DWORD size = sizeof(status);
    if (WinHttpQueryHeaders(m_hRequest, WINHTTP_QUERY_STATUS_CODE, WINHTTP_HEADER_NAME_BY_INDEX, status,
                            &size, WINHTTP_NO_HEADER_INDEX))
        m_strStatusText = status;
    return true;
}

bool CWinHttpRequest::ReadBody(int* stage) {
    m_Body.clear();
    const auto tooLong = [this](LONGLONG bytes) { return m_llMaxBody > 0 && bytes > m_llMaxBody; };
    if (tooLong(m_llContentLength))
        return Fail(ERROR_FILE_TOO_LARGE, stage, WINHTTP_STAGE_RECEIVE);
    // What the server sends is held several times over while it is read and decoded: a
    // body memory cannot take fails the request, never the thread that asked.
    try {
        std::vector<char> buffer(kFirstBodyBuffer);
        size_t length = 0;
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(m_hRequest, &available))
                return Fail(GetLastError(), stage, WINHTTP_STAGE_RECEIVE);
            if (available == 0)
                break;
            if (tooLong(static_cast<LONGLONG>(length) + available))
                return Fail(ERROR_FILE_TOO_LARGE, stage, WINHTTP_STAGE_RECEIVE);
            while (length + available > buffer.size())
                buffer.resize(buffer.size() * 2);
            DWORD read = 0;
            if (!WinHttpReadData(m_hRequest, buffer.data() + length, available, &read))
                return Fail(GetLastError(), stage, WINHTTP_STAGE_RECEIVE);
            length += read;
            // A body cut short by the cancel flag is no answer.
            if (Cancelled())
                return Fail(ERROR_WINHTTP_OPERATION_CANCELLED, stage, WINHTTP_STAGE_RECEIVE);
        }
        buffer.resize(length);
        m_Body = std::move(buffer);
        m_llBodyLength = static_cast<LONGLONG>(m_Body.size());

        const std::string_view bytes(m_Body.data(), m_Body.size());
        const bool utf8 = m_strCharset.GetLength() >= 5 && _wcsnicmp(m_strCharset, L"utf-8", 5) == 0;
        const std::wstring text = utf8 ? win32::Utf8ToWide(bytes) : win32::AnsiToWide(bytes);
        m_strResponseText = CString(text.c_str(), static_cast<int>(text.size()));
    } catch (const std::bad_alloc&) {
        m_Body.clear();
        m_strResponseText.Empty();
        return Fail(ERROR_NOT_ENOUGH_MEMORY, stage, WINHTTP_STAGE_RECEIVE);
    }

    // A proxy or portal that broke off its HTML page sends no answer of the server.
    if (m_strResponseText.Find(L"<html>") >= 0 && m_strResponseText.Find(L"</html>") < 0 &&
        m_strVerb == L"GET")
        return Fail(ERROR_INVALID_DATA, stage, WINHTTP_STAGE_RECEIVE);
    return true;
}
