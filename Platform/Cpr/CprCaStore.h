// The kept stores of trusted CAs, for the platform's other libcurl users that make a new
// connection for each request (the WinHTTP requests): reading a CA file costs far more
// than a small request, so each file is read once and again only when it changes.
#pragma once

#include <curl/curl.h>

#include <string>

namespace cpr {

// A CURLOPT_SSL_CTX_FUNCTION callback: hands the new OpenSSL context the kept store of the
// CA file named by `caFile` (a `const std::string*`; empty or null for libcurl's built-in
// CA file and folder). The transfer must name no CA file or folder of its own
// (CURLOPT_CAINFO and CURLOPT_CAPATH null), so that libcurl reads none; peer and host
// checks stay libcurl's. An unreadable CA file fails the connection with
// CURLE_SSL_CACERT_BADFILE, as libcurl's own reading does.
CURLcode InstallCaStore(CURL* curl, void* sslContext, void* caFile);

} // namespace cpr
