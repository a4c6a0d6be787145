// The replies of the share-link requests: the link of a file (got or created), the same
// read from a reply that may not be JSON, the outcome of creating, updating and mailing
// links, the user's links, and the shared items of one link.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read (the NAS's
// error then stands in the status), -1 when it is not JSON, a member has a type its rule
// cannot read, or in the cases each class names. Each Parser resets its results first.
#pragma once

#include "NRXXmlParserBase.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The link of a file. Without an ssid there is no link URL.
class CGetandCreateLinkJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;     // mapped; 0 when the reply has none
    int m_nReplyStatus = 0; // the reply's own number, for the log; 0 when it has none
    int m_nMultiple = 0;
    std::wstring GetSsid() const { return m_strSsid; }
    std::wstring GetLinkName() const { return m_strLinkName; }
    std::wstring GetLinkUrl() const { return m_strLinkUrl; }
    std::wstring GetExpireTime() const { return m_strExpireTime; }

private:
    std::wstring m_strSsid;
    std::wstring m_strLinkName;
    std::wstring m_strLinkUrl;
    std::wstring m_strExpireTime;
};

// The value of a member of a reply: read with the JSON reader (UTF-8 decoded) when the
// body is a JSON object, else by the loose scan that stops at a comma or a closing brace
// (see the .cpp); 1 with the value in `out`, 0 when there is none or it is empty.
int ExtractLooseJsonValue(const char* body, const char* name, std::wstring& out);

// The link of a file from a reply read member by member; never unreadable.
class CDorviManGetLinkXml final : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;

    int m_nStatus = -1; // 0 when the NAS said 1
    std::wstring m_strLinkUrl;
    std::wstring GetExpireTime() const { return m_strExpireTime; }

private:
    std::wstring m_strExpireTime;
};

// Links created, updated or mailed: status 0 success, 6 the mail failed, 7 a bad time,
// -1 anything else.
class CDorviManCreateLinkXml final : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;

    int m_nStatus = -1;
    std::wstring GetResult() const { return m_strResult; }

private:
    std::wstring m_strResult;
};

// One link of the user; texts that do not fit their field are left empty.
struct ShareLinkEntry {
    std::wstring strSsid;         // 260 with the terminator
    std::wstring strFileName;     // 2048
    std::wstring strDownloadLink; // 2048
    std::wstring strCreator;      // 260
    std::wstring strLinkName;     // 520
    int32_t bIsFolder = 0;
    int32_t nMultiple = 0;
};

// The user's links. Unreadable (-1) for status -3.
class CShareLinkListJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1; // raw; 0 when the reply has none
    int m_nMaxShareFile = 0;
    int m_nTotal = 0;
    std::vector<ShareLinkEntry> m_Links;
};

struct ShareLinkItem {
    std::wstring strFileName; // 2048 with the terminator
    int32_t bIsFolder = 0;
};

// The shared items of one link (no status member).
class CShareLinkItemListJson final {
public:
    virtual int Parser(const char* body);

    int m_nTotal = 0;
    std::vector<ShareLinkItem> m_Items;
};
