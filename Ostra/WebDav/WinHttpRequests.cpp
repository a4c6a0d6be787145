// The request frame of the WebDAV transport and its resource requests: PROPFIND, MKCOL,
// DELETE, COPY, MOVE and PROPPATCH, with the checks each makes before it sends anything.
#include "WinHttpRequestHandle.h"

#include "InternetUrl.h"
#include "OstraLog.h"
#include "UrlUnescape.h"
#include "VHelpers.h"

#include <new>

using webdav::PlatformError;

namespace {

constexpr size_t kMegabyte = 1 << 20;

std::wstring ParentOf(const std::wstring& path) {
    std::wstring trimmed = path;
    while (!trimmed.empty() && trimmed.back() == L'/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : trimmed.substr(0, slash + 1);
}

} // namespace

int CVWinHttpConnection::MapHttpStatus(DWORD dwStatus) {
    if (dwStatus >= 200 && dwStatus <= 299)
        return 0;
    switch (dwStatus) {
    case 401:
        return ERROR_LOGON_FAILURE;
    case 407:
        return -2;
    case 423:
        return ERROR_SHARING_VIOLATION;
    default:
        return -1;
    }
}

std::wstring CVWinHttpConnection::NormalizeDavPath(const std::wstring& path, bool trailingSlash) {
    std::wstring out = path;
    for (auto& c : out)
        if (c == L'\\')
            c = L'/';
    if (trailingSlash) {
        if (out.empty() || out.back() != L'/')
            out += L'/';
    } else if (!out.empty() && out.back() == L'/') {
        out.pop_back();
    }
    return out;
}

int CVWinHttpConnection::OpenRequest(LPCWSTR lpVerb, const std::wstring& serverPath, HINTERNET hConnect,
                                     DWORD dwRequestFlags, const std::wstring& user,
                                     const std::wstring& password, Request& request) {
    if (!hConnect)
        return -1;
    // A "." or ".." segment would let the server resolve the path to a place outside
    // the root.
    if (VHasDotComponent(serverPath))
        return ERROR_INVALID_PARAMETER;
    request.hRequest = WinHttpOpenRequest(hConnect, lpVerb, serverPath.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, dwRequestFlags);
    if (!request.hRequest)
        return PlatformError();
    DWORD keepAliveOff = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(request.hRequest, WINHTTP_OPTION_DISABLE_FEATURE, &keepAliveOff,
                          sizeof(keepAliveOff)))
        return PlatformError();
    if (m_bProxyMode && m_bProxyCredentials &&
        !WinHttpSetCredentials(request.hRequest, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                               m_strProxyUser.c_str(), m_strProxyPassword.c_str(), nullptr))
        return PlatformError();
    if (!user.empty() &&
        !WinHttpSetCredentials(request.hRequest, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                               user.c_str(), password.c_str(), nullptr))
        return PlatformError();
    return 0;
}

int CVWinHttpConnection::OpenRequest(LPCWSTR lpVerb, const std::wstring& path, Request& request) {
    if (!BelowRoot(path))
        return ERROR_INVALID_PARAMETER;
    return OpenRequest(lpVerb, ServerPath(path), m_hConnect, m_dwRequestFlags, m_strUserName, m_strPassword,
                       request);
}

int CVWinHttpConnection::SendRequest(Request& request, const std::wstring& headers, const std::string& body,
                                     DWORD& status) {
    const DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(
            request.hRequest, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            static_cast<DWORD>(-1L), length ? const_cast<char*>(body.data()) : nullptr, length, length, 0) ||
        !WinHttpReceiveResponse(request.hRequest, nullptr))
        return PlatformError();
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request.hRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
        return PlatformError();
    return 0;
}

int CVWinHttpConnection::ReadReply(Request& request, std::string& body, bool megabyteSteps) {
    body.clear();
    for (bool first = true;; first = false) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.hRequest, &available))
            return first ? -1 : PlatformError();
        if (available == 0)
            return 0;
        const size_t need = body.size() + available + 1;
        try {
            if (need > body.capacity())
                body.reserve(megabyteSteps ? (need + kMegabyte - 1) / kMegabyte * kMegabyte : need);
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        const size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.hRequest, body.data() + at, available, &read))
            return PlatformError();
        body.resize(at + read);
    }
}

int CVWinHttpConnection::ResultOfMembers(Request& request, DWORD status, DWORD done, DWORD alsoDone) {
    if (status == done || status == alsoDone)
        return 0;
    if (status != 207)
        return status >= 200 && status <= 299 ? -1 : MapHttpStatus(status);
    // A collection the server handled only in part: the members it kept (under a lock,
    // without the right) are named in the multistatus, and the request did not do what it
    // was asked.
    std::string reply;
    if (int code = ReadReply(request, reply, false))
        return code;
    const int failed = DavMultiStatusFailure(reply);
    return failed > 0 ? MapHttpStatus(static_cast<DWORD>(failed)) : failed;
}

int CVWinHttpConnection::SendPropFind(HINTERNET hConnect, DWORD dwRequestFlags,
                                      const std::wstring& serverPath, const std::wstring& user,
                                      const std::wstring& password, int nDepth,
                                      std::unique_ptr<DavResourceList>& list, DWORD dwSelection,
                                      DWORD* pStatus) {
    list.reset();
    Request request;
    if (int code = OpenRequest(L"PROPFIND", serverPath, hConnect, dwRequestFlags, user, password, request))
        return code;
    char body[2048];
    const int length = BuildPropFindBody(dwSelection, body);
    DWORD status = 0;
    if (int code =
            SendRequest(request, nDepth ? L"Depth: 1" : L"Depth: 0", std::string(body, length), status))
        return code;
    if (pStatus)
        *pStatus = status;
    if (status != 207)
        return status >= 200 && status <= 299 ? -1 : MapHttpStatus(status);
    std::string reply;
    if (int code = ReadReply(request, reply, true))
        return code;
    if (reply.empty())
        return -1;
    list = ParseMultiStatus(reply);
    return list ? 0 : -1;
}

int CVWinHttpConnection::PropFindSelection(const std::wstring& path, int nDepth,
                                           std::unique_ptr<DavResourceList>& list, DWORD dwSelection) {
    list.reset();
    if (!BelowRoot(path))
        return ERROR_INVALID_PARAMETER;
    const std::wstring serverPath = ServerPath(path);
    if (int code = SendPropFind(m_hConnect, m_dwRequestFlags, serverPath, m_strUserName, m_strPassword,
                                nDepth, list, dwSelection))
        return code;
    // What is asked of one item is answered of that item: an answer that names another (an
    // item elsewhere on the server, a name like "..\x") would be taken for it, its name and
    // address with it.
    std::wstring name;
    if (nDepth == 0 && list->First() &&
        DavMemberOf(serverPath, list->First()->strHref, name) != DavMember::Self) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWinHttpConnection::PropFind (%s) answered of another item (%s)",
                  serverPath.c_str(), list->First()->strHref.c_str());
        list.reset();
        return -1;
    }
    return 0;
}

int CVWinHttpConnection::PropFind(const std::wstring& path, int nDepth,
                                  std::unique_ptr<DavResourceList>& list, DWORD dwInfoFlags) {
    DWORD selection = 0;
    if (dwInfoFlags != 0xFFFFFFFFu) {
        if (dwInfoFlags & 0x40)
            selection |= DAV_PROP_RESOURCETYPE;
        if (dwInfoFlags & 0x80)
            selection |= DAV_PROP_CREATIONDATE | DAV_PROP_GETLASTMODIFIED | DAV_PROP_WIN32LASTACCESSTIME |
                         DAV_PROP_WIN32LASTMODIFIEDTIME | DAV_PROP_WIN32CREATIONTIME;
        if (dwInfoFlags & 0x100)
            selection |= DAV_PROP_GETCONTENTLENGTH;
    }
    return PropFindSelection(path, nDepth, list, selection);
}

int CVWinHttpConnection::IsResourcePresent(const std::wstring& path) {
    std::unique_ptr<DavResourceList> list;
    return PropFindSelection(path, 0, list, DAV_PROP_RESOURCETYPE) == 0 && list->First() ? 1 : 0;
}

int CVWinHttpConnection::FindResource(const std::wstring& path, std::unique_ptr<DavResourceList>& list) {
    const int code = PropFindSelection(path, 0, list, DAV_PROP_RESOURCETYPE);
    if (code == 0 || path.size() < 2 || path.back() != L'/')
        return code;
    // Servers answer 404 for a file addressed as a collection (with its "/").
    std::unique_ptr<DavResourceList> file;
    if (PropFindSelection(NormalizeDavPath(path, false), 0, file, DAV_PROP_RESOURCETYPE) != 0)
        return code;
    list = std::move(file);
    return 0;
}

int CVWinHttpConnection::MakeCollection(const std::wstring& path) {
    Request request;
    if (int code = OpenRequest(L"MKCOL", path, request))
        return code;
    DWORD status = 0;
    if (int code = SendRequest(request, L"", "", status))
        return code;
    if (status == 201)
        return 0;
    if (status == 405) {
        // The server allows no MKCOL where something is already there.
        std::unique_ptr<DavResourceList> list;
        const int code = FindResource(path, list);
        return code == 0 ? ERROR_ALREADY_EXISTS : code;
    }
    return MapHttpStatus(status);
}

int CVWinHttpConnection::CreatePath(const std::wstring& path) {
    std::unique_ptr<DavResourceList> list;
    if (FindResource(path, list) == 0 && list->First())
        return IsDavDirectory(*list->First()) ? 0 : ERROR_ALREADY_EXISTS;
    const std::wstring parent = ParentOf(path);
    if (parent.empty())
        return ERROR_BAD_NETPATH;
    if (int code = CreatePath(parent))
        return code;
    return MakeCollection(path);
}

int CVWinHttpConnection::CreateEmptyFile(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    const std::wstring parent = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    if (!parent.empty())
        if (int code = CreatePath(parent))
            return code;
    return PutFile(path, nullptr, nullptr, nullptr, nullptr);
}

int CVWinHttpConnection::CreateNewEmptyResource(const std::wstring& path) {
    // A server that does not honour the condition would replace what is there: an item
    // found first is not written at all.
    if (IsResourcePresent(path))
        return ERROR_FILE_EXISTS;
    Request request;
    if (int code = OpenRequest(L"PUT", path, request))
        return code;
    DWORD status = 0;
    if (int code = SendRequest(request, L"If-None-Match: *\r\nContent-Length: 0", "", status))
        return code;
    if (status == 201)
        return 0;
    // 412: made meanwhile by someone else. Any other success replaced an item that came
    // meanwhile: it is not this probe's to remove either.
    if (status == 412 || (status >= 200 && status < 300))
        return ERROR_FILE_EXISTS;
    return MapHttpStatus(status);
}

int CVWinHttpConnection::DeleteResource(const std::wstring& path) {
    std::unique_ptr<DavResourceList> list;
    if (int code = PropFindSelection(path, 0, list, DAV_PROP_RESOURCETYPE))
        return code;
    Request request;
    if (int code = OpenRequest(L"DELETE", path, request))
        return code;
    DWORD status = 0;
    if (int code = SendRequest(request, L"", "", status))
        return code;
    return ResultOfMembers(request, status, 204, 200);
}

int CVWinHttpConnection::Transfer(LPCWSTR lpVerb, const std::wstring& source,
                                  const std::wstring& destination) {
    // A destination outside the root (a sibling collection, or the root itself, which
    // holds the source) is never sent: its check below would be refused, and the server,
    // asked without an Overwrite header, replaces whatever is there.
    if (!BelowRoot(destination) || !BelowRoot(source))
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<DavResourceList> list;
    if (int code = PropFindSelection(source, 0, list, DAV_PROP_RESOURCETYPE))
        return code;
    // An existing destination is refused here; the request itself says not to replace one.
    if (PropFindSelection(destination, 0, list, DAV_PROP_RESOURCETYPE) == 0)
        return ERROR_ALREADY_EXISTS;
    // The path is escaped segment by segment, so that "/" stays a separator and "?", "#"
    // and "%" in a name reach the server as part of it.
    std::wstring url = m_strAddressPrefix;
    const std::wstring serverPath = ServerPath(destination);
    for (size_t start = 0; start < serverPath.size();) {
        size_t end = serverPath.find(L'/', start);
        if (end == std::wstring::npos)
            end = serverPath.size();
        if (end > start) {
            WCHAR escaped[INTERNET_MAX_URL_LENGTH];
            DWORD size = INTERNET_MAX_URL_LENGTH;
            const std::wstring segment = serverPath.substr(start, end - start);
            if (UrlEscapeW(segment.c_str(), escaped, &size,
                           URL_ESCAPE_AS_UTF8 | URL_ESCAPE_PERCENT | URL_ESCAPE_SEGMENT_ONLY) != S_OK)
                return ERROR_INSUFFICIENT_BUFFER;
            url.append(escaped, size);
        }
        if (end < serverPath.size())
            url += L'/';
        start = end + 1;
    }
    if (url.size() >= INTERNET_MAX_URL_LENGTH)
        return ERROR_INSUFFICIENT_BUFFER;
    Request request;
    if (int code = OpenRequest(lpVerb, source, request))
        return code;
    DWORD status = 0;
    // The look above comes before the request: a destination made in between (by another
    // client) is kept all the same, since the server is told never to replace one.
    if (int code = SendRequest(request, L"Destination: " + url + L"\r\nOverwrite: F", "", status))
        return code;
    if (status == 412)
        return ERROR_ALREADY_EXISTS;
    return ResultOfMembers(request, status, 201, 204);
}

int CVWinHttpConnection::CopyResource(const std::wstring& source, const std::wstring& destination) {
    return Transfer(L"COPY", source, destination);
}

int CVWinHttpConnection::MoveResource(const std::wstring& source, const std::wstring& destination) {
    return Transfer(L"MOVE", source, destination);
}

int CVWinHttpConnection::SetResourceProperties(const std::wstring& path, const std::string& body) {
    Request request;
    if (int code = OpenRequest(L"PROPPATCH", path, request))
        return code;
    DWORD status = 0;
    if (int code = SendRequest(request, L"Content-Type: text/xml; charset=\"utf-8\"", body, status))
        return code;
    if (status != 207)
        return MapHttpStatus(status);
    std::string reply;
    if (int code = ReadReply(request, reply, false))
        return code;
    return reply.empty() ? -1 : CheckPropPatchReply(reply);
}

int CVWinHttpConnection::SetResourceTimes(const std::wstring& path, const SYSTEMTIME& creation,
                                          const SYSTEMTIME& lastWrite, const SYSTEMTIME& lastAccess) {
    return SetResourceProperties(path, BuildPropPatchTimeBody(creation, lastWrite, lastAccess));
}

int CVWinHttpConnection::SetResourceAttributes(const std::wstring& path, DWORD dwAttributes) {
    return SetResourceProperties(path, BuildPropPatchAttributeBody(dwAttributes));
}
