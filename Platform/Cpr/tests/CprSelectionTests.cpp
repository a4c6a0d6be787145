// What the request layer decides without a server: the error numbers the request code
// is written against, the proxy a URL goes through, and the form encoding.
#include "Cpr.h"

#include "WinError.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// Each row pairs a curl result with the cpr code and the last error expected for it, and both
// mapping functions are run on it, so the two tables can't drift apart unnoticed. The mapping need
// not be one to one: CURLE_RECV_ERROR and CURLE_PARTIAL_FILE both give NETWORK_RECEIVE_ERROR, and
// an abort by callback and a write error both count as a cancelled request.
TEST(CprErrors, CurlResultsMapToTheNumbersTheRequestCodeTests) {
    struct Case {
        CURLcode curl;
        cpr::ErrorCode code;
        DWORD lastError;
    } cases[] = {
        {CURLE_OK, cpr::ErrorCode::OK, 0},
        {CURLE_COULDNT_CONNECT, cpr::ErrorCode::CONNECTION_FAILURE, ERROR_INTERNET_CANNOT_CONNECT},
        {CURLE_GOT_NOTHING, cpr::ErrorCode::EMPTY_RESPONSE, 12152},
        {CURLE_COULDNT_RESOLVE_HOST, cpr::ErrorCode::HOST_RESOLUTION_FAILURE,
         ERROR_INTERNET_NAME_NOT_RESOLVED},
        {CURLE_URL_MALFORMAT, cpr::ErrorCode::INVALID_URL_FORMAT, ERROR_INTERNET_INVALID_URL},
        {CURLE_RECV_ERROR, cpr::ErrorCode::NETWORK_RECEIVE_ERROR, ERROR_INTERNET_CONNECTION_ABORTED},
        {CURLE_PARTIAL_FILE, cpr::ErrorCode::NETWORK_RECEIVE_ERROR, ERROR_INTERNET_CONNECTION_ABORTED},
        {CURLE_SEND_ERROR, cpr::ErrorCode::NETWORK_SEND_FAILURE, ERROR_INTERNET_INCORRECT_HANDLE_STATE},
        {CURLE_OPERATION_TIMEDOUT, cpr::ErrorCode::OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
        {CURLE_SSL_CONNECT_ERROR, cpr::ErrorCode::SSL_CONNECT_ERROR, ERROR_WINHTTP_SECURE_FAILURE},
        {CURLE_PEER_FAILED_VERIFICATION, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR,
         ERROR_WINHTTP_SECURE_FAILURE},
        {CURLE_ABORTED_BY_CALLBACK, cpr::ErrorCode::REQUEST_CANCELLED, 12017},
        {CURLE_WRITE_ERROR, cpr::ErrorCode::REQUEST_CANCELLED, 12017},
        {CURLE_TOO_MANY_REDIRECTS, cpr::ErrorCode::TOO_MANY_REDIRECTS, 12156},
        {CURLE_OUT_OF_MEMORY, cpr::ErrorCode::INTERNAL_ERROR, ERROR_INTERNET_INTERNAL_ERROR},
    };
    for (const auto& c : cases) {
        // The curl code is streamed into the message because the loop shares one source line among
        // the rows; without it a failure would not tell which row broke.
        EXPECT_EQ(cpr::ErrorCodeFromCurl(c.curl), c.code) << "curl code " << c.curl;
        EXPECT_EQ(cpr::LastErrorFromCurl(c.curl), c.lastError) << "curl code " << c.curl;
    }
    // The request code maps these numbers (1 and 10 to "cannot connect", 12 to a refused
    // certificate...), so they must stay cpr's.
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::CONNECTION_FAILURE), 1);
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::NETWORK_RECEIVE_ERROR), 6);
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::OPERATION_TIMEDOUT), 8);
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::SSL_CONNECT_ERROR), 10);
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR), 12);
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::REQUEST_CANCELLED), 16);
    EXPECT_EQ(static_cast<int>(cpr::ErrorCode::TOO_MANY_REDIRECTS), 17);
}

// An entry may be bound to a scheme with "scheme=" or stand alone and serve any scheme. Entries
// are split at semicolons or spaces, and the scheme is compared without case. For https,
// "ftp=f.example:21 any.example:8080" skips the ftp entry and takes any.example:8080; with only an
// http entry the result is empty.
TEST(CprProxy, TheEntryOfTheSchemeIsTaken) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* expected;
    } cases[] = {
        {"proxy.example:3128", "https", "proxy.example:3128"},
        {"http://proxy.example:3128", "http", "http://proxy.example:3128"},
        {"http=a.example:1;https=b.example:2", "http", "a.example:1"},
        {"http=a.example:1;https=b.example:2", "HTTPS", "b.example:2"},
        {"http=a.example:1", "https", ""},
        {"ftp=f.example:21 any.example:8080", "https", "any.example:8080"},
        {"https=b.example:2; any.example:8080", "https", "b.example:2"},
        {"", "http", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cpr::ProxyForScheme(c.text, c.scheme), c.expected) << c.text << " for " << c.scheme;
}

TEST(CprProxy, BypassListEntries) {
    struct Case {
        const char* list;
        const char* host;
        int port;
        bool bypassed;
    } cases[] = {
        {"", "nas.example", 443, false},
        {"*", "nas.example", 443, true},
        {"<local>", "nas", 80, true},
        {"<local>", "nas.example", 80, false},
        {"<local>", "::1", 80, false},
        {"example.com", "example.com", 80, true},
        {"example.com", "NAS.Example.COM", 80, true},
        {"example.com", "badexample.com", 80, false},
        {".example.com", "nas.example.com", 80, true},
        {"*.example.com", "nas.example.com", 80, true},
        {"*.example.com", "example.org", 80, false},
        {"192.168.*", "192.168.1.20", 8080, true},
        {"10.0.0.0/8", "10.20.30.40", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"fd00::/8", "[fd12::1]", 443, true},
        {"nas.example:8080", "nas.example", 8080, true},
        {"nas.example:8080", "nas.example", 443, false},
        {"[::1]:443", "::1", 443, true},
        {"localhost, 127.0.0.1 ;other.example", "127.0.0.1", 5000, true},
        {"localhost,other.example", "127.0.0.1", 5000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cpr::ProxyBypassed(c.list, c.host, c.port), c.bypassed)
            << "\"" << c.list << "\" for " << c.host << ":" << c.port;
}

// Letters, digits and - . _ ~ stay as they are; other bytes become % and two capital hex digits, a
// space %20 and not a plus. Escaping goes byte by byte, so the two UTF-8 bytes of the accented
// letter give %C3%A9. A field with an empty name or value keeps its equals sign.
TEST(CprForms, FieldsAreEscapedAsLibcurlDoesInTheirOrder) {
    cpr::Payload payload{
        {"user", "ann smith"}, {"path", "/Public/50%"}, {"name", "caf\xC3\xA9~x.y_z-1"}, {"", "="}};
    EXPECT_EQ(payload.Encode(), "user=ann%20smith&path=%2FPublic%2F50%25&name=caf%C3%A9~x.y_z-1&=%3D");
    cpr::Parameters parameters{{"a", "1&2"}, {"b", ""}};
    EXPECT_EQ(parameters.Encode(), "a=1%262&b=");
}

TEST(CprHeader, KeepsOrderAndIgnoresCaseOnLookup) {
    cpr::Header header{{"Content-Type", "a"}, {"X-One", "1"}, {"content-type", "b"}};
    EXPECT_EQ(header["CONTENT-TYPE"], "a");
    // The spelling differs from both stored names on purpose: the value changes, while the first
    // field keeps its place and the name it was given.
    header.Set("Content-type", "c");
    // This one is an ASSERT because the lines after it dereference begin().
    ASSERT_EQ(header.size(), 2u) << "Set replaces the first field of the name and drops the others";
    EXPECT_EQ(header.begin()->first, "Content-Type");
    EXPECT_EQ(header.begin()->second, "c");
    EXPECT_EQ(header["missing"], "");
    EXPECT_FALSE(header.Contains("missing"));
}

} // namespace
