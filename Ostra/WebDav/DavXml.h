// The XML the WebDAV transport speaks: the PROPFIND body naming the properties to report,
// the two PROPPATCH bodies that keep a resource's times and attributes as dead properties
// in the library's own namespace ("Norb", prefix ns1), the reader of multistatus replies
// and the check of a PROPPATCH reply.
//
// Replies are read by element name as servers write them (D:, lp1: and ns1: prefixes, the
// dead properties also without a prefix), and also by namespace, so that a server that
// binds DAV: or Norb to prefixes of its own is read the same way: a listing must never
// come back empty only because of a prefix.
#pragma once

#include "Win32.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlElement;

// Property selection bits of a PROPFIND (0 or 0xFFFFFF: every property).
enum : DWORD {
    DAV_PROP_RESOURCETYPE = 0x2,
    DAV_PROP_CREATIONDATE = 0x4,
    DAV_PROP_GETCONTENTLENGTH = 0x8,
    DAV_PROP_GETLASTMODIFIED = 0x10,
    DAV_PROP_GETETAG = 0x20,
    DAV_PROP_EXECUTABLE = 0x40,
    DAV_PROP_GETCONTENTTYPE = 0x80,
    DAV_PROP_WIN32LASTACCESSTIME = 0x100,
    DAV_PROP_WIN32LASTMODIFIEDTIME = 0x200,
    DAV_PROP_WIN32CREATIONTIME = 0x400,
    DAV_PROP_ALL = 0xFFFFFF,
};

constexpr size_t kDavTextChars = 512;

// One resource of a multistatus reply; the texts hold at most 511 characters. (Texts of
// their own length: a listing of many thousand items keeps no fixed buffers.)
struct DavResourceItem {
    std::wstring strHref;         // percent-decoded, as /dav/docs/a.txt
    std::wstring strCreationDate; // ISO 8601, as sent
    LONGLONG llContentLength = 0;
    std::wstring strLastModified; // the Win32LastModifiedTime dead property
    // The server's own getlastmodified, for resources that another client wrote and
    // that so carry no dead property.
    std::wstring strServerLastModified;
    DWORD dwAttributes = 0;
    BYTE bCollection = 0;
    BYTE bAttributesPresent = 0;
};

// The items of one reply in document order.
class DavResourceList {
public:
    static constexpr size_t kGrowth = 128;

    DavResourceList() { m_items.reserve(kGrowth); }
    DavResourceList(const DavResourceList&) = delete;
    DavResourceList& operator=(const DavResourceList&) = delete;

    // Adds the item of one response element: 0, or -1 when memory runs out.
    int AddResponse(const TiXmlElement* response);

    size_t Count() const { return m_items.size(); }
    DavResourceItem* Item(size_t index) const {
        return index < m_items.size() ? m_items[index].get() : nullptr;
    }
    DavResourceItem* First() const { return Item(0); }

private:
    std::vector<std::unique_ptr<DavResourceItem>> m_items;
};

// The PROPFIND body of a selection into a buffer of 2048 bytes; its length.
int BuildPropFindBody(DWORD dwSelection, char (&body)[2048]);
// The PROPPATCH body that sets the three time properties: the creation time in ISO 8601,
// the last-write and last-access times as HTTP dates.
std::string BuildPropPatchTimeBody(const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite,
                                   const SYSTEMTIME& lastAccess);
std::string BuildPropPatchAttributeBody(DWORD dwAttributes);

// Reads a PROPFIND reply (up to its first NUL) into a new list; null when it does not
// parse or is no multistatus.
std::unique_ptr<DavResourceList> ParseMultiStatus(std::string_view text);

// 0 when every property of a PROPPATCH reply was set (every status "HTTP/1.1 200 OK" or
// empty), else -1 (also for a reply that does not parse, is no multistatus, or holds a
// response without propstat).
int CheckPropPatchReply(std::string_view text);

// The verdict of a multistatus reply to DELETE, COPY or MOVE, which servers send when some
// members were not handled: 0 when every response's status is 2xx, else the first status
// outside it; -1 for a reply that does not parse, is no multistatus, holds no response or
// a response without a status (a reply that cannot be read never counts as done).
int DavMultiStatusFailure(std::string_view text);

// What an item of a listing is to the collection listed (its server path with the final
// "/", as /dav/docs/): the collection itself, one of its direct members (its name, without
// a final "/", into `name`), or neither. A server's href is an absolute path or a whole
// URL, percent-decoded. A grandchild, an item outside the collection and a name that is
// ".", ".." or holds "\" (a separator once the name is a local file's) are neither.
enum class DavMember { Self, Child, Other };
DavMember DavMemberOf(std::wstring_view collection, std::wstring_view href, std::wstring& name);

// Whether the item names a folder: its attributes when the reply carried them, else its
// resource type.
inline bool IsDavDirectory(const DavResourceItem& item) {
    return item.bAttributesPresent ? (item.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                   : item.bCollection != 0;
}
