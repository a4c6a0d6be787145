#include "WinHttpFile.h"

#include "HttpTime.h"
#include "OstraLog.h"
#include "VHelpers.h"
#include "ShellInfo.h"
#include "WinHttpConnection.h"

#include <cstring>
#include <ctime>
#include <cwchar>

namespace {

void CopyText(WCHAR* field, const std::wstring& text) {
    wcsncpy(field, text.c_str(), OSTRA_MAX_PATH_TEXT - 1);
    field[OSTRA_MAX_PATH_TEXT - 1] = L'\0';
}

// The creation date as the server writes it, "2024-03-05T07:08:09Z".
bool CreationTimeOf(const DavResourceItem& item, FILETIME& out) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (swscanf(item.strCreationDate.c_str(), L"%04u-%02u-%02uT%02u:%02u:%02uZ", &year, &month, &day, &hour,
                &minute, &second) != 6)
        return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return SystemTimeToFileTime(&st, &out) != FALSE;
}

// CHttpTime::Parse reads the date and time of its text as local time; this is the
// instant those fields name in UTC. (Turning the reading back with the local-time
// conversion of the runtime would be an hour off in summer, where Parse read the fields
// as standard time.)
LONGLONG UtcOfLocalReading(LONGLONG reading) {
    LONGLONG utc = reading;
    for (int i = 0; i < 4; ++i) {
        const time_t t = static_cast<time_t>(utc);
        struct tm fields {};
        if (!gmtime_r(&t, &fields))
            break;
        fields.tm_isdst = 0;
        const LONGLONG back = static_cast<LONGLONG>(mktime(&fields));
        if (back == reading)
            break;
        utc += reading - back;
    }
    return utc;
}

// The last-write time: the library's own property, or for a resource another client
// wrote, the server's last-modified date. 0: converted; 1: no date; -1 with the last error
// when the conversion failed.
int LastWriteTimeOf(const DavResourceItem& item, FILETIME& out) {
    const std::wstring& text =
        !item.strLastModified.empty() ? item.strLastModified : item.strServerLastModified;
    if (text.empty())
        return 1;
    const LONGLONG reading = CHttpTime::Parse(text.c_str());
    if (reading == -1)
        return 1;
    const time_t t = static_cast<time_t>(UtcOfLocalReading(reading));
    struct tm fields {};
    if (!gmtime_r(&t, &fields))
        return 1;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(fields.tm_year + 1900);
    st.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    st.wDay = static_cast<WORD>(fields.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    st.wHour = static_cast<WORD>(fields.tm_hour);
    st.wMinute = static_cast<WORD>(fields.tm_min);
    st.wSecond = static_cast<WORD>(fields.tm_sec);
    return SystemTimeToFileTime(&st, &out) ? 0 : -1;
}

DWORD AttributesOf(const DavResourceItem& item) {
    if (item.bAttributesPresent)
        return item.dwAttributes;
    return item.bCollection ? FILE_ATTRIBUTE_DIRECTORY : 0;
}

} // namespace

bool MatchWildcard(LPCWSTR lpPattern, LPCWSTR lpName) {
    if (!lpPattern || !lpName)
        return false;
    const wchar_t* p = lpPattern;
    const wchar_t* n = lpName;
    const wchar_t* afterStar = nullptr;
    const wchar_t* retry = nullptr;
    while (*n) {
        if (*p == L'*') {
            afterStar = ++p;
            retry = n;
        } else if (*p && (*p == L'?' || *p == *n)) {
            ++p;
            ++n;
        } else if (afterStar) {
            p = afterStar;
            n = ++retry;
        } else {
            return false;
        }
    }
    while (*p == L'*')
        ++p;
    return *p == L'\0';
}

std::wstring DavLastSegment(const std::wstring& url) {
    size_t end = url.size();
    if (end > 0 && url[end - 1] == L'/')
        --end;
    const size_t slash = end == 0 ? std::wstring::npos : url.rfind(L'/', end - 1);
    return slash == std::wstring::npos ? url : url.substr(slash + 1);
}

CVWinHttpFileBase::CVWinHttpFileBase(CVWinHttpConnection* pConnection, int bDirectory)
    : CVFileBase(pConnection, bDirectory), m_pDav(pConnection) {}

int CVWinHttpFileBase::SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags) {
    if (!m_pDav || !m_strServerPath.empty())
        return -1;
    if (int code = CVFileBase::SetName(lpName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                       dwAttributes, dwFlags))
        return code;
    m_strServerPath = m_pDav->ServerPath(lpName ? lpName : L"");
    return 0;
}

int CVWinHttpFileBase::Close() {
    if (!m_pDav || m_strServerPath.empty())
        return -1;
    if (int code = CVFileBase::Close())
        return code;
    m_strServerPath.clear();
    return 0;
}

LPCWSTR CVWinHttpFileBase::GetDisplayName(DWORD) {
    return m_strName.c_str();
}

void CVWinHttpFileBase::FillInformation(CVWinHttpConnection& connection, const DavResourceItem& item,
                                        DWORD dwInfoFlags, bool listing, OstraFileInformation* pInfo) {
    memset(pInfo, 0, sizeof(*pInfo));
    const std::wstring url = connection.AddressPrefix() + item.strHref;
    if (dwInfoFlags & 0x1)
        CopyText(pInfo->szPathName, url);
    if (dwInfoFlags & 0x6) {
        const std::wstring name = DavLastSegment(url);
        if (dwInfoFlags & 0x2)
            CopyText(pInfo->szName, name);
        if (dwInfoFlags & 0x4)
            CopyText(pInfo->szDisplayName, name);
    }
    if (dwInfoFlags & 0x8) {
        // The shell's indexes of a folder, or of a file of the same extension; none where
        // the shell has no answer.
        std::wstring lookup;
        UINT extra = 0;
        if (item.bCollection) {
            WCHAR temp[MAX_PATH] = {};
            GetTempPathW(MAX_PATH, temp);
            lookup = temp;
        } else {
            const std::wstring name = DavLastSegment(item.strHref);
            const size_t dot = name.rfind(L'.');
            lookup = L"*" + (dot == std::wstring::npos ? std::wstring() : name.substr(dot));
            extra = SHGFI_USEFILEATTRIBUTES;
        }
        CVFileBase::GetIconIndex(lookup.c_str(), SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra,
                                 &pInfo->nSmallIconIndex);
        CVFileBase::GetIconIndex(lookup.c_str(),
                                 SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON | extra,
                                 &pInfo->nOpenIconIndex);
    }
    if ((dwInfoFlags & 0x10) && listing)
        pInfo->nAccessRight = 2;
    if (dwInfoFlags & 0x40)
        pInfo->dwAttributes = AttributesOf(item);
    if (dwInfoFlags & 0x80) {
        CreationTimeOf(item, pInfo->ftCreationTime);
        LastWriteTimeOf(item, pInfo->ftLastWriteTime);
    }
    if (dwInfoFlags & 0x100)
        pInfo->llFileSize = item.llContentLength;
}

int CVWinHttpFileBase::GetInformation(DWORD dwInfoFlags, LONG*, OstraFileInformation* pInfo) {
    if (!Usable(true) || !pInfo)
        return -1;
    std::unique_ptr<DavResourceList> list;
    if (int code = m_pDav->PropFind(m_strName, 0, list, dwInfoFlags))
        return code;
    if (!list->First())
        return ERROR_FILE_NOT_FOUND;
    FillInformation(*m_pDav, *list->First(), dwInfoFlags, false, pInfo);
    return 0;
}

int CVWinHttpFileBase::GetFolderAccessRight(LONG*, int* pRight) {
    if (!Usable(true) || !pRight)
        return -1;
    *pRight = 0;
    std::wstring folder = m_strName;
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    int put = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kAccessProbeAttempts && put == ERROR_FILE_EXISTS; ++attempt) {
        const std::wstring probe = folder + VAccessProbeName(attempt);
        put = m_pDav->CreateNewEmptyResource(probe);
        if (put == 0) {
            m_pDav->DeleteResource(probe);
            *pRight = 2;
            return 0;
        }
    }
    if (m_pDav->IsResourcePresent(folder)) {
        *pRight = 1;
        return 0;
    }
    return put;
}

int CVWinHttpFileBase::GetAttributes(DWORD* pAttributes) {
    if (!Usable(true) || !pAttributes)
        return -1;
    std::unique_ptr<DavResourceList> list;
    if (int code = m_pDav->PropFindSelection(m_strName, 0, list, DAV_PROP_RESOURCETYPE))
        return code;
    if (!list->First())
        return ERROR_FILE_NOT_FOUND;
    *pAttributes = AttributesOf(*list->First());
    return 0;
}

int CVWinHttpFileBase::SetAttributes(DWORD dwAttributes) {
    if (!Usable(true))
        return -1;
    return m_pDav->SetResourceAttributes(m_strName, dwAttributes);
}

int CVWinHttpFileBase::GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG*) {
    if (!Usable(true))
        return -1;
    std::unique_ptr<DavResourceList> list;
    if (int code = m_pDav->PropFindSelection(m_strName, 0, list,
                                             DAV_PROP_CREATIONDATE | DAV_PROP_GETLASTMODIFIED |
                                                 DAV_PROP_WIN32LASTACCESSTIME |
                                                 DAV_PROP_WIN32LASTMODIFIEDTIME | DAV_PROP_WIN32CREATIONTIME))
        return code;
    const DavResourceItem* item = list->First();
    if (!item)
        return ERROR_FILE_NOT_FOUND;
    FILETIME time{};
    if (pCreation && CreationTimeOf(*item, time))
        *pCreation = time;
    if (pLastAccess)
        *pLastAccess = FILETIME{};
    if (pLastWrite) {
        const int converted = LastWriteTimeOf(*item, time);
        if (converted < 0)
            return static_cast<int>(GetLastError() ? GetLastError() : ERROR_INVALID_PARAMETER);
        if (converted == 0)
            *pLastWrite = time;
    }
    return 0;
}

int CVWinHttpFileBase::SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess,
                               const FILETIME* pLastWrite, LONG*) {
    if (!Usable(true))
        return -1;
    if (!pCreation || !pLastAccess || !pLastWrite)
        return ERROR_INVALID_PARAMETER;
    SYSTEMTIME creation, lastAccess, lastWrite;
    if (!FileTimeToSystemTime(pCreation, &creation) || !FileTimeToSystemTime(pLastAccess, &lastAccess) ||
        !FileTimeToSystemTime(pLastWrite, &lastWrite))
        return static_cast<int>(GetLastError() ? GetLastError() : ERROR_INVALID_PARAMETER);
    return m_pDav->SetResourceTimes(m_strName, creation, lastWrite, lastAccess);
}

int CVWinHttpFileBase::GetSize(LONG*, LONGLONG* pSize) {
    if (!Usable(true) || !pSize)
        return -1;
    std::unique_ptr<DavResourceList> list;
    if (int code = m_pDav->PropFindSelection(m_strName, 0, list, DAV_PROP_GETCONTENTLENGTH))
        return code;
    if (!list->First())
        return ERROR_FILE_NOT_FOUND;
    *pSize = list->First()->llContentLength;
    return 0;
}

int CVWinHttpFileBase::Delete() {
    if (!Usable(true))
        return -1;
    return m_pDav->DeleteResource(m_strName);
}

int CVWinHttpFileBase::OpenResource(const std::wstring& path, DWORD dwCreationDisposition, int* pExisted,
                                    Create create, bool replace) {
    const int present = m_pDav->IsResourcePresent(path);
    if (pExisted)
        *pExisted = present;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        return present ? ERROR_ALREADY_EXISTS : (m_pDav->*create)(path);
    case CREATE_ALWAYS:
        return present && !replace ? 0 : (m_pDav->*create)(path);
    case OPEN_EXISTING:
        return present ? 0 : ERROR_FILE_NOT_FOUND;
    case OPEN_ALWAYS:
        return present ? 0 : (m_pDav->*create)(path);
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

int CVWinHttpFile::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                        DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL, LPCWSTR, int, LONG*,
                        LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation*, int* pExisted) {
    if (!m_pDav || !lpPath)
        return -1;
    // The empty PUT replaces a file that is there: deleting it first would leave no file
    // at all when the PUT fails.
    if (int code = OpenResource(lpPath, dwCreationDisposition, pExisted,
                                &CVWinHttpConnection::CreateEmptyFile, true))
        return code;
    return SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
}

int CVWinHttpFile::CopyFromFile(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                                LONG* pbCancel) {
    if (!Usable(true))
        return -1;
    return m_pDav->PutFile(m_strName, pSource, lpProgress, lpData, pbCancel);
}

int CVWinHttpFile::CopyFromEx(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                              DWORD, LONGLONG llChunkSize, DWORD dwIndex) {
    if (!Usable(true))
        return -1;
    return m_pDav->PutFileRange(m_strName, pSource, lpProgress, lpData, pbCancel, llChunkSize, dwIndex);
}

int CVWinHttpFile::CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                          DWORD, LPCWSTR) {
    if (!Usable(true))
        return -1;
    return m_pDav->GetFile(m_strName, pDestination, lpProgress, lpData, pbCancel);
}

int CVWinHttpFile::CopyToEx(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                            LONG* pbCancel, DWORD, LONGLONG llTotalSize, LONGLONG llChunkSize,
                            DWORD dwIndex) {
    if (!Usable(true))
        return -1;
    return m_pDav->GetFileRange(m_strName, pDestination, lpProgress, lpData, pbCancel, llTotalSize,
                                llChunkSize, dwIndex);
}

int CVWinHttpDirectory::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                             DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL,
                             LPCWSTR, int, LONG*, LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation*,
                             int* pExisted) {
    if (!m_pDav || !lpPath || m_pListing || m_nIndex)
        return -1;
    // A collection that is there is opened as it is, never emptied.
    if (int code =
            OpenResource(lpPath, dwCreationDisposition, pExisted, &CVWinHttpConnection::CreatePath, false))
        return code;
    return SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
}

int CVWinHttpDirectory::Close() {
    FindClose();
    return CVWinHttpFileBase::Close();
}

int CVWinHttpDirectory::FindFrom(DWORD dwInfoFlags, OstraFileInformation* pEntry) {
    std::wstring name;
    for (size_t i = static_cast<size_t>(m_nIndex); i < m_pListing->Count(); ++i) {
        const DavResourceItem& item = *m_pListing->Item(i);
        const DavMember member = DavMemberOf(m_strListed, item.strHref, name);
        if (member != DavMember::Child) {
            // A name like "..\x" or an item elsewhere on the server would, as a member of
            // this folder, name a file outside the local tree the listing fills.
            if (member == DavMember::Other)
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWinHttpDirectory: not a member of (%s): (%s)",
                          m_strListed.c_str(), item.strHref.c_str());
            continue;
        }
        // The pattern is matched as before, against the name the entry reports ("docs/").
        const std::wstring reported = DavLastSegment(item.strHref);
        if (MatchWildcard(m_strPattern.empty() ? nullptr : m_strPattern.c_str(), reported.c_str())) {
            m_nIndex = static_cast<int>(i);
            FillInformation(*m_pDav, item, dwInfoFlags, true, pEntry);
            return 0;
        }
    }
    m_nIndex = static_cast<int>(m_pListing->Count());
    return ERROR_FILE_NOT_FOUND;
}

int CVWinHttpDirectory::FindFirst(DWORD dwInfoFlags, int, int, LPCWSTR lpPattern, LONG*,
                                  OstraFileInformation* pEntry) {
    if (!Usable(true) || !pEntry || m_pListing)
        return -1;
    std::unique_ptr<DavResourceList> list;
    if (int code =
            m_pDav->PropFind(CVWinHttpConnection::NormalizeDavPath(m_strName, true), 1, list, dwInfoFlags))
        return code;
    m_pListing = std::move(list);
    m_strListed = m_pDav->ServerPath(CVWinHttpConnection::NormalizeDavPath(m_strName, true));
    m_strPattern = lpPattern ? lpPattern : L"";
    m_nIndex = 0;
    if (int code = FindFrom(dwInfoFlags, pEntry)) {
        FindClose();
        return code;
    }
    return 0;
}

int CVWinHttpDirectory::FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG*, int, int) {
    if (!m_pDav || !m_pListing || !pEntry)
        return -1;
    ++m_nIndex;
    if (static_cast<size_t>(m_nIndex) >= m_pListing->Count())
        return ERROR_FILE_NOT_FOUND;
    return FindFrom(dwInfoFlags, pEntry);
}

int CVWinHttpDirectory::FindClose() {
    m_pListing.reset();
    m_nIndex = 0;
    return 0;
}
