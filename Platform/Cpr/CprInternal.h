// Pieces shared by the layer's own sources; not part of its interface.
#pragma once

#include "Cpr.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace cpr::detail {

// The WinHTTP error of a cancelled request, which WinError.h does not name.
constexpr DWORD kOperationCancelled = 12017;

// libcurl's URL escaping: every byte but ASCII letters, digits and "-._~" as %XX.
std::string Escape(std::string_view text);

bool EqualsAscii(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

// The parts of a URL the layer decides on: scheme and host in lower case (an IPv6
// address without brackets), and the port, the scheme's default when none is written.
struct UrlTarget {
    std::string scheme;
    std::string host;
    int port = 0;
};
bool ParseUrlTarget(const std::string& url, UrlTarget& target);

// One received header line into the reply's fields: a status line starts them afresh (the
// fields of a redirect or of "100 Continue" are not the final reply's), a field line adds
// its name and its value without the blanks around it, any other line is passed over.
void ReadHeaderLine(std::string_view line, Header& header);

// The line a request sends for one of its header fields ("Name: value", or "Name;" for an
// empty value, which libcurl sends as the empty field); false when the name or the value
// holds a line break, which would end the field there and begin one of the value's making.
bool HeaderLine(std::string_view name, std::string_view value, std::string& line);

// "host:port" as the pin store keys it.
std::string PinKey(const UrlTarget& target);

// The TLS policy of one transfer, hooked into libcurl's OpenSSL context.
struct TlsState {
    std::shared_ptr<PinStore> pins;
    // The CA file the connection trusts; empty for libcurl's built-in CA file and folder.
    std::string caFile;
    UrlTarget target;
    // Why the layer refused the certificate (empty when it did not).
    std::string rejection;
};

// Installs the policy on a new OpenSSL context; the CURLOPT_SSL_CTX_FUNCTION callback.
// It also hands the context the trusted CAs, read once per process and CA file rather
// than for every connection (libcurl is told to read none itself); a CA file that changed
// since it was read is read again for the next connection. An unreadable CA file fails
// the connection with CURLE_SSL_CACERT_BADFILE, as libcurl's own reading does.
CURLcode InstallTlsPolicy(CURL* curl, void* sslContext, void* tlsState);

// How many times a CA file was read into a store in this process (for tests).
int CaStoreReads();

} // namespace cpr::detail
