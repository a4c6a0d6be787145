#include "NRXShareLinkFrame.h"

#include "Text.h"

#include <algorithm>

namespace nrxsharelink {

const char* ValidKindText(int kind) {
    switch (kind) {
    case 1:
        return "forever";
    case 2:
        return "specific_time";
    case 3:
        return "period_of_time";
    default:
        return nullptr;
    }
}

const char* DownloadTypeText(int type) {
    switch (type) {
    case 1:
        return "email_download_link";
    case 2:
        return "create_download_link";
    default:
        return nullptr;
    }
}

std::vector<std::wstring> Terminated(LPCWSTR list, wchar_t separator) {
    std::vector<std::wstring> pieces;
    const std::wstring text = Text(list);
    size_t start = 0;
    for (size_t end = text.find(separator); end != std::wstring::npos; end = text.find(separator, start)) {
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void Form::Add(const char* name, const std::wstring& value, size_t bufferBytes) {
    std::string utf8 = win32::WideToUtf8(value);
    if (utf8.size() >= bufferBytes)
        m_fits = false;
    m_payload.Add({name, std::move(utf8)});
}

bool UtilRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo, const std::wstring& prefix,
              std::string& out) {
    std::string node;
    if (pInfo->bSyncCGI != 0 && !NRXRequestCore::PrefixForUrl(prefix, node))
        return false;
    out = NRXFormatA("%s%s:%d/%scgi-bin/filemanager/utilRequest.cgi", NRXScheme(pInfo->bSSL), r.m_hostUtf8,
                     r.m_port, node);
    return true;
}

void PostForm(NRXTelvaRequest& r, const std::string& root, const char* func, const Form& form) {
    r.m_url = root + NRXFormatA("?func=%s&sid=%s", func, r.m_sid);
    r.m_post = true;
    r.m_hasForm = true;
    r.m_form = form.Payload();
    r.m_headers = NRX_HEADERS_FORM;
}

int PostLinkOperation(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, int* pCancel, const std::string& root,
                      const char* func, const Form& form, int* pStatus, CDorviManCreateLinkXml& parser) {
    PostForm(r, root, func, form);
    const int result = r.Run(pInfo, pCancel, parser);
    if (result != 0)
        return result;
    *pStatus = parser.m_nStatus;
    if (parser.m_nStatus != 0)
        ErrorCodeLine(r, parser.m_nStatus);
    return 0;
}

void ProxyLineWithoutColon(NRXTelvaRequest& r, bool bNoAddress) {
    r.m_proxyAuthSeparator = L" ";
    if (bNoAddress)
        r.m_proxyAuthLine = win32::FormatW(L"%s NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ", r.m_function);
}

void ErrorCodeLine(const NRXTelvaRequest& r, int status) {
    r.Line(L": Get error code(%d)", status);
}

void UseItemCountTimeout(NRXRequestCore& r, size_t nItems) {
    const size_t itemsMs = std::min<size_t>(nItems, 1000000) * 500;
    r.m_baseTimeoutMs = std::max(r.m_baseTimeoutMs, static_cast<int>(itemsMs));
}

} // namespace nrxsharelink
