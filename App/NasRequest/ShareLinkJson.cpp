/*
 * Turns the NAS's answers to share-link requests into status numbers, texts and lists that a
 * caller reads after Parser returns. Most parsers clear their results and then fill them in a
 * lambda given to NRXReadReply, whose return value becomes the parser's own. Two readers take
 * another path: they try the body as a JSON object first and fall back to a plain text scan, both
 * through LooseValue and Loose. A return of 1 says only that the reply was read, so a caller must
 * still look at the status before using the link or the list.
 */
#include "ShareLinkJson.h"

#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "NRXResult.h"
#include "Text.h"

namespace {

constexpr size_t kLinkTextChars = 32767;
constexpr size_t kConvChars = 2048;
// The loose scan has room for this many bytes of a value; a longer one is none, since a
// link cut short would lead somewhere else.
constexpr size_t kLooseValueBytes = 259;
constexpr size_t kComposedUrlBytes = 2047;

// The loose scan of a body that is not JSON: the first place the name stands anywhere,
// then the value after it up to a comma or a closing brace, blanks and quotes left out
// and a colon taken only inside the value.
std::string ScanValue(const char* body, const char* name) {
    // A null body becomes an empty text, in which no non-empty name is found, so the result is
    // empty.
    const std::string text = body ? body : "";
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return std::string();
    std::string value;
    // With the name status, the text "status":"1","x" is read from the quote after the name:
    // quote, colon and quote are skipped, 1 is kept, the next quote is skipped and the comma ends
    // it, giving 1. A colon after the first kept character stays, so a port in a URL survives,
    // while a comma inside a value ends it early.
    for (size_t i = at + std::char_traits<char>::length(name); i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',' || c == '}')
            break;
        if (c == ' ' || c == '"' || (c == ':' && value.empty()))
            continue;
        // Only kept characters count: a value of exactly 259 bytes is returned, and the 260th kept
        // byte makes the result empty.
        if (value.size() == kLooseValueBytes)
            return std::string();
        value.push_back(c);
    }
    return value;
}

// A member of the root as text when the body is a JSON object (a string, number or
// boolean; anything else none), else by the loose scan.
std::string LooseValue(const Json::Value* root, const char* body, const char* name) {
    // The choice is made once for the whole body. A member missing from a JSON object gives an
    // empty text and is not looked for again by the scan.
    if (!root)
        return ScanValue(body, name);
    const Json::Value* member = NRXJsonMember(*root, name);
    if (!member || member->isArray() || member->isObject())
        return std::string();
    return NRXJsonString(*root, name);
}

// The value as wide text: false when there is none, it is empty or does not convert.
bool Loose(const Json::Value* root, const char* body, const char* name, std::wstring& out) {
    out = NRXUtf8ToWideBounded(LooseValue(root, body, name), kConvChars);
    return !out.empty();
}

} // namespace

// Fills the link's fields and settles its URL in two stages: the entry of "links" with the reply's
// own ssid comes first, and a URL built from protocol, host and port is used when that gives none.
int CGetandCreateLinkJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nReplyStatus = 0;
    m_nMultiple = 0;
    m_strSsid.clear();
    m_strLinkName.clear();
    m_strLinkUrl.clear();
    m_strExpireTime.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        m_nStatus = 0;
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            // The raw number is stored next to the mapped one before the error exit, so it is
            // there for a failed reply too.
            m_nReplyStatus = raw;
            m_nStatus = NRXMapNASStatus(raw);
            if (m_nStatus != 0) {
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CGetandCreateLinkJson::Parser status(%d)", raw);
                return 1;
            }
        }
        m_strLinkName = NRXJsonTextN(root, "link_name", kLinkTextChars);
        m_strExpireTime = NRXJsonTextN(root, "expire_time", kLinkTextChars);
        if (NRXJsonPresent(root, "multiple"))
            m_nMultiple = NRXJsonNum(root, "multiple");
        // Kept as UTF-8 for the comparison with the entries and for building the URL below; the
        // wide copy serves the getter.
        const std::string ssid = NRXJsonTextRule(root, "ssid");
        m_strSsid = NRXUtf8ToWideBounded(ssid, kLinkTextChars);
        // Every URL below needs the ssid. The name, expiry and multiple flag read so far stay set.
        if (m_strSsid.empty())
            return 1;
        if (const Json::Value* links = NRXJsonArray(root, "links")) {
            for (Json::ArrayIndex i = 0; i < links->size(); ++i) {
                const Json::Value& link = (*links)[i];
                // The first entry with the same ssid decides, since the loop ends after it even
                // when its URL is empty.
                if (NRXJsonTextRule(link, "ssid") != ssid)
                    continue;
                std::string url = NRXJsonTextRule(link, "link_url");
                // The link names its ssid in a query of its own.
                const size_t query = url.find('?');
                // Everything behind the question mark is replaced: share.cgi?a=1&b=2 with ssid X7
                // becomes share.cgi?ssid=X7. A URL without a question mark is left as it is.
                if (query != std::string::npos)
                    url = url.substr(0, query + 1) + "ssid=" + ssid;
                m_strLinkUrl = NRXUtf8ToWideBounded(url, kLinkTextChars);
                break;
            }
        }
        // Reached with an empty URL when "links" is missing, no entry has this ssid, or the
        // matching entry gave no usable text.
        if (m_strLinkUrl.empty()) {
            const std::string protocol = NRXJsonTextRule(root, "protocol");
            const std::string host = NRXJsonTextRule(root, "host");
            const std::string port = NRXJsonTextRule(root, "port");
            if (!protocol.empty() && !host.empty() && !port.empty()) {
                const std::string url = protocol + "://" + host + ":" + port + "/share.cgi?ssid=" + ssid;
                // The fixed parts take 20 bytes, so protocol, host, port and ssid together may
                // take 2027. A longer URL is dropped whole and the field stays empty.
                if (url.size() <= kComposedUrlBytes)
                    m_strLinkUrl = win32::Utf8ToWide(url);
            }
        }
        return 1;
    });
}

int ExtractLooseJsonValue(const char* body, const char* name, std::wstring& out) {
    out.clear();
    // An empty name would be found at position 0, and the scan would return the first text of the
    // body as if it were the value.
    if (!name || !name[0])
        return 0;
    Json::Value root;
    // Valid JSON whose root is an array or a plain value goes to the scan as well, because members
    // can be looked up only in an object.
    const bool json = NRXParseJson(body, root) && root.isObject();
    return Loose(json ? &root : nullptr, body, name, out) ? 1 : 0;
}

// Reads status, expiry and URL one at a time through Loose, so one missing member does not stop
// the others. Only a missing or empty status ends the read early, with m_nStatus still -1.
int CDorviManGetLinkXml::Parser(const char* body) {
    m_nStatus = -1;
    m_strLinkUrl.clear();
    m_strExpireTime.clear();
    Json::Value root;
    const bool json = NRXParseJson(body, root) && root.isObject();
    const Json::Value* object = json ? &root : nullptr;
    std::wstring status;
    if (!Loose(object, body, "status", status))
        return 1;
    // Compared as text, so the string "1" and the scanned 1 are the same success. With another
    // status the expiry and the link are still read, and m_nStatus stays -1.
    if (status == L"1")
        m_nStatus = 0;
    else
        NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CDorviManGetLinkXml::Parser status(%d)",
                              static_cast<int>(NRXReadDecimal(status)));
    std::wstring value;
    if (Loose(object, body, "expire_time", value))
        m_strExpireTime = value;
    if (Loose(object, body, "link_url", value)) {
        // Scanned, the JSON escapes of the URL's slashes are still there; read as JSON
        // they are already gone.
        if (!json)
            value = NRXReplaceAll(value, L"\\", L"");
        m_strLinkUrl = value;
    }
    return 1;
}

// The NAS's 1 means success here and becomes 0; a reply without a status is read but leaves -1.
int CDorviManCreateLinkXml::Parser(const char* body) {
    m_nStatus = -1;
    m_strResult.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "status"))
            return 1;
        const int raw = NRXJsonNum(root, "status");
        if (raw == 1)
            m_nStatus = 0;
        else
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CDorviManCreateLinkXml::Parser status(%d)", raw);
        // These two checks come after the status and override it, even a success. With both errors
        // set, the later one wins and the status is 7.
        if (NRXJsonPresent(root, "email_error") && NRXJsonNum(root, "email_error") == 1)
            m_nStatus = 6;
        if (NRXJsonPresent(root, "time_error") && NRXJsonNum(root, "time_error") == 1)
            m_nStatus = 7;
        m_strResult = NRXJsonTextN(root, "result", 260);
        return 1;
    });
}

// Keeps the status as sent. A status other than -3 does not end the read, so the limits and links
// are filled beside an error number.
int CShareLinkListJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nMaxShareFile = 0;
    m_nTotal = 0;
    m_Links.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            m_nStatus = NRXJsonNum(root, "status");
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CShareLinkListJson::Parser status(%d)", m_nStatus);
            if (m_nStatus == -3)
                return -1;
        } else {
            m_nStatus = 0;
        }
        m_nMaxShareFile = NRXGetJsonInt(root, "max_share_file", 0);
        m_nTotal = NRXGetJsonInt(root, "total", 0);
        // The total only opens the list; the loop follows the array's real size. With a total of 0
        // the array is ignored, and with 50 and 10 elements m_Links gets 10 while m_nTotal stays
        // 50.
        if (m_nTotal <= 0)
            return 1;
        if (const Json::Value* datas = NRXJsonArray(root, "datas")) {
            for (Json::ArrayIndex i = 0; i < datas->size(); ++i) {
                const Json::Value& d = (*datas)[i];
                ShareLinkEntry entry;
                entry.strSsid = NRXJsonConv(d, "ssid", 260);
                entry.strFileName = NRXJsonConv(d, "filename", 32767);
                entry.strDownloadLink = NRXJsonConv(d, "download_link", 2048);
                entry.strCreator = NRXJsonConv(d, "creator", 260);
                entry.strLinkName = NRXJsonConv(d, "link_name", 520);
                entry.bIsFolder = NRXJsonNum(d, "isfolder");
                entry.nMultiple = NRXJsonNum(d, "multiple");
                m_Links.push_back(std::move(entry));
            }
        }
        return 1;
    });
}

// Without "total" the reply counts as read with no items.
int CShareLinkItemListJson::Parser(const char* body) {
    m_nTotal = 0;
    m_Items.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "total"))
            return 1;
        m_nTotal = NRXJsonNum(root, "total");
        if (m_nTotal <= 0)
            return 1;
        if (const Json::Value* datas = NRXJsonArray(root, "datas")) {
            for (Json::ArrayIndex i = 0; i < datas->size(); ++i) {
                const Json::Value& d = (*datas)[i];
                // The folder flag is reduced to 0 or 1 here, whereas CShareLinkListJson keeps the
                // number as sent.
                m_Items.push_back({NRXJsonConv(d, "filename", 2048), NRXJsonNum(d, "isfolder") != 0 ? 1 : 0});
            }
        }
        return 1;
    });
}
