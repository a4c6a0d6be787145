/*
 * Writes the XML bodies of WebDAV PROPFIND and PROPPATCH requests and reads the multistatus
 * replies to them. A reply is parsed into a TinyXML document local to the reading function, its
 * root is checked, and the response elements are walked in document order. What a caller gets back
 * is copied out of that tree, as list items or as a result code, so nothing refers to the document
 * once it is gone. Elements are looked up by their usual prefixed names first and by namespace and
 * local name after that, since a server may choose its own prefixes. The href of a listed item can
 * then be matched against the folder that was asked for, which yields the item's plain name.
 */
#include "DavXml.h"

#include "HttpTime.h"
#include "Text.h"
#include "XmlChild.h"
#include "XmlDocument.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kNorb = "Norb";

// The order is fixed by the selection bits: entry i is asked for by DAV_PROP_RESOURCETYPE << i, so
// an entry moved or inserted here needs the same change in the flags.
const char* const kDavNames[] = {"resourcetype", "creationdate", "getcontentlength", "getlastmodified",
                                 "getetag",      "executable",   "getcontenttype"};
// Tied to the selection bits in the same way, counted from DAV_PROP_WIN32LASTACCESSTIME.
const char* const kNorbNames[] = {"Win32LastAccessTime", "Win32LastModifiedTime", "Win32CreationTime"};

// The namespace an element's prefix is bound to, by the declarations on it and its
// ancestors (TinyXML keeps them as plain attributes); `local` gets the name without it.
std::string NamespaceOf(const TiXmlElement* element, std::string& local) {
    const std::string_view name = element->Value();
    const size_t colon = name.find(':');
    local = std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
    // "D:href" gives the local name "href" and looks for "xmlns:D"; a plain "href" looks for the
    // default declaration "xmlns".
    const std::string attribute = colon == std::string_view::npos
                                      ? std::string("xmlns")
                                      : "xmlns:" + std::string(name.substr(0, colon));
    // Walks from the element outwards, so the nearest declaration wins, as XML scoping demands.
    // The document node above the root is no element and ends the walk.
    for (const TiXmlNode* node = element; node; node = node->Parent()) {
        const TiXmlElement* e = node->ToElement();
        if (!e)
            break;
        if (const char* uri = e->Attribute(attribute.c_str()))
            return uri;
    }
    // An undeclared prefix gives an empty string, which equals neither namespace constant.
    return {};
}

bool InNamespace(const TiXmlElement* element, const char* ns, const char* local) {
    // The local name first: it is cheap and rules out nearly every element.
    const std::string_view name = element->Value();
    const size_t colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != local)
        return false;
    std::string unused;
    return NamespaceOf(element, unused) == ns;
}

// GetText gives null unless the first child is a text node, so an empty element or one that starts
// with a child element counts as having no text.
bool HasText(const TiXmlElement* element) {
    return element && element->GetText();
}

// The first child element of one of the plain names, in the order of the names (with
// `needText`, only one that holds text counts); failing those, the first child of that
// namespace and local name.
const TiXmlElement* Child(const TiXmlElement* parent, std::initializer_list<const char*> names,
                          const char* ns, const char* local, bool needText) {
    // Null is accepted so that lookups can be chained: a propstat without a prop element passes
    // null through ReadProperties to here.
    if (!parent)
        return nullptr;
    // The names are the outer loop, so an earlier name wins even when a later one stands first in
    // the document.
    for (const char* name : names)
        for (const TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name))
            if (!needText || HasText(e))
                return e;
    // Reached for other prefixes, such as "a:href" under xmlns:a="DAV:".
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if ((!needText || HasText(e)) && InNamespace(e, ns, local))
            return e;
    return nullptr;
}

// The plain name is accepted as it stands, without a look at what its prefix is bound to.
bool IsNamed(const TiXmlElement* element, const char* plainName, const char* ns, const char* local) {
    return strcmp(element->Value(), plainName) == 0 || InNamespace(element, ns, local);
}

// The children of a response or multistatus of one kind, in document order.
template <class Fn>
void EachChild(const TiXmlElement* parent, const char* plainName, const char* local, Fn fn) {
    // The callback cannot stop the walk; callers that are finished early keep a flag of their own
    // and ignore the rest.
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if (IsNamed(e, plainName, kDav, local))
            fn(e);
}

// The root element of a parsed reply when it is a multistatus, else null.
const TiXmlElement* MultiStatusRoot(const TiXmlDocument& document) {
    const TiXmlElement* root = document.FirstChildElement();
    if (!root)
        return nullptr;
    if (strcasecmp(root->Value(), "D:multistatus") == 0 || InNamespace(root, kDav, "multistatus"))
        return root;
    return nullptr;
}

// The multistatus root of a reply parsed into `document`, or null when it does not parse
// or is no multistatus.
const TiXmlElement* ReadMultiStatus(TiXmlDocument& document, std::string_view text) {
    // The returned element belongs to `document`, which must outlive each use of it.
    return VParseXml(document, text, TIXML_ENCODING_UNKNOWN) ? MultiStatusRoot(document) : nullptr;
}

// The status code of a response's or propstat's status element ("HTTP/1.1 200 OK" gives
// 200), 0 without one or for a number that is no HTTP status.
int StatusCodeOf(const TiXmlElement* parent) {
    const TiXmlElement* status = Child(parent, {"D:status"}, kDav, "status", true);
    if (!status)
        return 0;
    const char* space = strchr(status->GetText(), ' ');
    if (!space)
        return 0;
    // With no digits after the space, `end` stays at the start and the result is 0. The range is
    // tested on the long, before the narrowing to int.
    char* end = nullptr;
    const long code = strtol(space + 1, &end, 10);
    return end != space + 1 && code >= 100 && code <= 999 ? static_cast<int>(code) : 0;
}

// The text of an element into an item's field, cut at 511 characters; with `unescape`
// percent-decoded first (a decoded text of more than 511 bytes leaves the field empty).
void ReadText(const TiXmlElement* element, std::wstring& field, BOOL unescape) {
    // The text goes through a local buffer, so the field keeps its former value when the read
    // fails.
    WCHAR text[kDavTextChars];
    text[0] = L'\0';
    if (VXmlElementText(element, text, kDavTextChars, unescape) == 0)
        field = text;
}

// Adds to what the item already holds: a second propstat with status 200 fills in further fields,
// and the collection flag is set here but not cleared.
void ReadProperties(const TiXmlElement* prop, DavResourceItem& item) {
    if (const TiXmlElement* type =
            Child(prop, {"D:resourcetype", "lp1:resourcetype"}, kDav, "resourcetype", false))
        if (Child(type, {"D:collection"}, kDav, "collection", false))
            item.bCollection = 1;
    ReadText(Child(prop, {"D:creationdate", "lp1:creationdate"}, kDav, "creationdate", true),
             item.strCreationDate, FALSE);
    VXmlElementInt64(
        Child(prop, {"D:getcontentlength", "lp1:getcontentlength"}, kDav, "getcontentlength", true),
        &item.llContentLength);
    ReadText(Child(prop, {"D:getlastmodified", "lp1:getlastmodified"}, kDav, "getlastmodified", true),
             item.strServerLastModified, FALSE);
    ReadText(Child(prop, {"Win32LastModifiedTime", "ns1:Win32LastModifiedTime", "lp1:Win32LastModifiedTime"},
                   kNorb, "Win32LastModifiedTime", true),
             item.strLastModified, FALSE);
    if (const TiXmlElement* attributes =
            Child(prop, {"Win32FileAttributes", "ns1:Win32FileAttributes", "lp1:Win32FileAttributes"}, kNorb,
                  "Win32FileAttributes", true)) {
        LONG value = 0;
        VXmlElementLong(attributes, &value);
        item.dwAttributes = static_cast<DWORD>(value);
        // Tells a reported attribute value of 0 from a property the server did not send.
        item.bAttributesPresent = 1;
    }
}

} // namespace

// Room is reserved before the item is made, so the push_back at the end does not have to allocate.
// On -1 for lack of memory the list keeps the items it had.
int DavResourceList::AddResponse(const TiXmlElement* response) {
    if (m_items.size() == m_items.capacity()) {
        try {
            m_items.reserve(m_items.capacity() + kGrowth);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    std::unique_ptr<DavResourceItem> item(new (std::nothrow) DavResourceItem());
    if (!item)
        return -1;
    ReadText(Child(response, {"D:href"}, kDav, "href", true), item->strHref, TRUE);
    // Properties the server does not have come in a propstat of their own (404); only
    // those it reported are read, whichever propstat comes first.
    EachChild(response, "D:propstat", "propstat", [&](const TiXmlElement* propstat) {
        // A propstat without a readable status has code 0 and is skipped too.
        if (StatusCodeOf(propstat) == 200)
            ReadProperties(Child(propstat, {"D:prop"}, kDav, "prop", false), *item);
    });
    m_items.push_back(std::move(item));
    return 0;
}

// Returns the body's length without the terminator. A selection of 0 asks for all properties, just
// as DAV_PROP_ALL does.
int BuildPropFindBody(DWORD dwSelection, char (&body)[2048]) {
    std::string content;
    if (dwSelection != 0 && dwSelection != DAV_PROP_ALL) {
        std::string list;
        // With i = 2 the bit is DAV_PROP_RESOURCETYPE << 2 and adds <D:getcontentlength/>.
        for (size_t i = 0; i < std::size(kDavNames); ++i)
            if (dwSelection & (DAV_PROP_RESOURCETYPE << i))
                list += std::string("<D:") + kDavNames[i] + "/>";
        for (size_t i = 0; i < std::size(kNorbNames); ++i)
            if (dwSelection & (DAV_PROP_WIN32LASTACCESSTIME << i))
                list += std::string("<ns1:") + kNorbNames[i] + "/>";
        content = "<D:prop>" + list + "</D:prop>";
    } else {
        content = "<D:allprop/>";
    }
    const int length = snprintf(body, sizeof(body),
                                "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<D:propfind xmlns:D=\"DAV:\" "
                                "xmlns:ns1=\"Norb\">%s</D:propfind>",
                                content.c_str());
    // snprintf returns the length the whole text would have had, so it is capped at the 2047
    // characters the buffer can hold.
    return length < 0 ? 0 : std::min<int>(length, sizeof(body) - 1);
}

// The creation time is written in ISO form, as in 2024-03-05T07:08:09Z, the other two as HTTP
// dates. The Z marks UTC, so the caller has to pass UTC times; milliseconds are dropped.
std::string BuildPropPatchTimeBody(const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite,
                                   const SYSTEMTIME& lastAccess) {
    auto httpDate = [](const SYSTEMTIME& time) {
        CHttpTime date;
        // A time that is no valid date gives an empty string, and its element is sent without
        // text.
        if (!SystemTimeToFileTime(&time, &date.m_ftTime))
            return std::string();
        return std::string(date.Format());
    };
    char body[2084];
    snprintf(
        body, sizeof(body),
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:ns1=\"Norb\">"
        "<D:set><D:prop><ns1:Win32CreationTime>%04u-%02u-%02uT%02u:%02u:%02uZ</ns1:Win32CreationTime>"
        "<ns1:Win32LastModifiedTime>%s</ns1:Win32LastModifiedTime>"
        "<ns1:Win32LastAccessTime>%s</ns1:Win32LastAccessTime></D:prop></D:set></D:propertyupdate>",
        creation.wYear, creation.wMonth, creation.wDay, creation.wHour, creation.wMinute, creation.wSecond,
        httpDate(lastWrite).c_str(), httpDate(lastAccess).c_str());
    return body;
}

// The attributes travel as a decimal number: read-only with archive, 0x21, is sent as 33.
// ReadProperties takes the same property back from a listing.
std::string BuildPropPatchAttributeBody(DWORD dwAttributes) {
    char body[512];
    snprintf(
        body, sizeof(body),
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:ns1=\"Norb\">"
        "<D:set><D:prop><ns1:Win32FileAttributes>%u</ns1:Win32FileAttributes></D:prop></D:set>"
        "</D:propertyupdate>",
        dwAttributes);
    return body;
}

// Null means no memory or a reply that is no multistatus; a multistatus without responses gives an
// empty list instead.
std::unique_ptr<DavResourceList> ParseMultiStatus(std::string_view text) {
    std::unique_ptr<DavResourceList> list(new (std::nothrow) DavResourceList());
    if (!list)
        return nullptr;
    TiXmlDocument document;
    const TiXmlElement* root = ReadMultiStatus(document, text);
    if (!root)
        return nullptr;
    bool full = false;
    EachChild(root, "D:response", "response", [&](const TiXmlElement* response) {
        // Out of memory: the items read so far are the answer.
        if (!full && list->AddResponse(response) != 0)
            full = true;
    });
    return list;
}

// Judges by the status directly below each response, not by those inside a propstat. The first one
// outside 200 to 299 decides: 204, 423, 507 gives 423. A response without a usable status counts
// as -1, as does a reply with no response at all.
int DavMultiStatusFailure(std::string_view text) {
    TiXmlDocument document;
    const TiXmlElement* root = ReadMultiStatus(document, text);
    if (!root)
        return -1;
    int result = 0;
    bool any = false;
    EachChild(root, "D:response", "response", [&](const TiXmlElement* response) {
        any = true;
        if (result != 0)
            return;
        const int code = StatusCodeOf(response);
        if (code == 0)
            result = -1;
        else if (code < 200 || code > 299)
            result = code;
    });
    return any ? result : -1;
}

DavMember DavMemberOf(std::wstring_view collection, std::wstring_view href, std::wstring& name) {
    // Cleared before the views are read, so neither of them may point into `name`.
    name.clear();
    // A whole URL: its path is what names the item.
    for (std::wstring_view scheme : {std::wstring_view(L"http://"), std::wstring_view(L"https://")}) {
        if (href.size() >= scheme.size() &&
            win32::CompareNoCase(href.substr(0, scheme.size()), scheme) == 0) {
            const size_t path = href.find(L'/', scheme.size());
            // A URL with nothing after the host stands for the root.
            href = path == std::wstring_view::npos ? std::wstring_view(L"/") : href.substr(path);
            break;
        }
    }
    std::wstring_view folder = collection;
    // The root collection "/" becomes empty here, and then matches as a prefix of any href.
    if (!folder.empty() && folder.back() == L'/')
        folder.remove_suffix(1);
    if (href.size() < folder.size() || win32::CompareNoCase(href.substr(0, folder.size()), folder) != 0)
        return DavMember::Other;
    std::wstring_view rest = href.substr(folder.size());
    if (rest.empty() || rest == L"/")
        return DavMember::Self;
    if (rest[0] != L'/')
        return DavMember::Other; // /dav/docs2 is not below /dav/docs
    // At least one character remains, since a lone "/" was answered as Self above; back() relies
    // on that.
    rest.remove_prefix(1);
    if (rest.back() == L'/')
        rest.remove_suffix(1);
    // A child is a single path segment. "/dav/docs/a/b" leaves "a/b" and is refused as a deeper
    // item, and "//" leaves nothing.
    if (rest.empty() || rest == L"." || rest == L".." ||
        rest.find_first_of(L"/\\") != std::wstring_view::npos)
        return DavMember::Other;
    name.assign(rest);
    return DavMember::Child;
}

// Gives 0 or -1 only, without the server's code. Unlike DavMultiStatusFailure it looks at the
// status of each propstat, and a response that has no propstat fails the whole reply.
int CheckPropPatchReply(std::string_view text) {
    TiXmlDocument document;
    const TiXmlElement* root = ReadMultiStatus(document, text);
    if (!root)
        return -1;
    int result = 0;
    EachChild(root, "D:response", "response", [&](const TiXmlElement* response) {
        bool any = false;
        EachChild(response, "D:propstat", "propstat", [&](const TiXmlElement* propstat) {
            any = true;
            const TiXmlElement* status = Child(propstat, {"D:status"}, kDav, "status", true);
            // The whole status line is compared, ignoring case. Once set, -1 stays, whatever the
            // later responses say.
            if (status && strcasecmp(status->GetText(), "HTTP/1.1 200 OK") != 0)
                result = -1;
        });
        if (!any)
            result = -1;
    });
    return result;
}
