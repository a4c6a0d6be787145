// What the share-link requests have in common beside the request frame: the URL of the
// utility CGI on a node, the form whose values must fit the NAS's buffers, the lists cut at
// their separators, the words of the options, and the log lines the share-link requests
// write in their own form.
#pragma once

#include "Cpr.h"
#include "NRXFrame.h"
#include "Norb.h"
#include "ShareLinkJson.h"
#include "WinTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nrxsharelink {

// The UTF-8 buffers of the values (terminator included).
constexpr size_t kValueBytes = 260;
constexpr size_t kPathBytes = 2048;
constexpr size_t kMailBytes = 4096;

// "forever", "specific_time", "period_of_time"; null for any other kind.
const char* ValidKindText(int kind);
// "email_download_link", "create_download_link"; null for any other type.
const char* DownloadTypeText(int type);
inline const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}
inline bool Given(LPCWSTR text) {
    return text && text[0];
}
inline std::wstring Text(LPCWSTR text) {
    return text ? text : L"";
}

// The pieces of a list that are each followed by the separator, empty pieces left out;
// the text after the last separator is no piece.
std::vector<std::wstring> Terminated(LPCWSTR list, wchar_t separator);

// A form body in the request's order. A value whose UTF-8 form does not fit its buffer
// makes the whole form unfit: the request is refused, never sent with a value cut short.
class Form {
public:
    void Add(const char* name, const std::wstring& value, size_t bufferBytes = kValueBytes);
    void AddFixed(const char* name, const std::string& value) { m_payload.Add({name, value}); }
    bool Fits() const { return m_fits; }
    const cpr::Payload& Payload() const { return m_payload; }

private:
    cpr::Payload m_payload;
    bool m_fits = true;
};

// "<scheme><host>:<port>/[<prefix>]cgi-bin/filemanager/utilRequest.cgi": the node prefix
// goes in only when the NAS has the sync CGI. False when the prefix is too long.
bool UtilRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo, const std::wstring& prefix,
              std::string& out);

// A POST of the form to func on the utility CGI at `root`, the session id in the URL.
void PostForm(NRXTelvaRequest& r, const std::string& root, const char* func, const Form& form);

// Posts a link operation (register, change, mail) and reads the NAS's verdict into
// *pStatus, with the error-code line when it refused; 0 once the reply was read.
int PostLinkOperation(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, int* pCancel, const std::string& root,
                      const char* func, const Form& form, int* pStatus, CDorviManCreateLinkXml& parser);

// The line of HTTP 407 as "<function>(host:port) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"
// (without a colon), or with bNoAddress "<function> NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ".
void ProxyLineWithoutColon(NRXTelvaRequest& r, bool bNoAddress = false);

// "<function>(host:port): Get error code(<status>)": the NAS refused what was asked.
void ErrorCodeLine(const NRXTelvaRequest& r, int status);

// Copies the entries that have a file name into the caller's records, in order; the first
// null record ends the caller's capacity. The number copied.
template <class Entry> int FillRecords(const std::vector<Entry>& entries, Entry** ppRecords) {
    int filled = 0;
    for (const Entry& entry : entries) {
        if (entry.strFileName.empty())
            continue;
        if (!ppRecords[filled])
            break;
        *ppRecords[filled++] = entry;
    }
    return filled;
}

// The time-out of a request about many items: 500 ms an item, at least the usual one
// (and doubled with a forwarded-for value, as every time-out is).
void UseItemCountTimeout(NRXRequestCore& r, size_t nItems);

} // namespace nrxsharelink
