// The LAN-peer connection's life, authentication, file checks and information; its file
// objects and downloads are in WebSocketConnectionFiles.cpp.
#include "WebSocketConnection.h"

#include "LANProtocol.h"
#include "LANRequests.h"
#include "NRXResult.h"
#include "OstraLog.h"
#include "OstraTransports.h"
#include "WebSocketConnectionInternal.h"

#include <new>

using lanpeer::CopyCut;
using lanpeer::Shown;

CVConnection* VNewWebSocketConnection(LPCWSTR lpText1, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
                                      LPCWSTR lpNASUserUID, LPCWSTR lpNASUID, LPCWSTR lpNASCUID,
                                      LPCWSTR lpText7, LPCWSTR lpText8, LPCWSTR lpText9, LPCWSTR lpText10,
                                      int nTag) {
    return new (std::nothrow)
        CVWebSocketConnection(lpText1, lpLocalUserUID, lpPeerUserUID, lpNASUserUID, lpNASUID, lpNASCUID,
                              lpText7, lpText8, lpText9, lpText10, nTag);
}

namespace {

std::wstring Text(LPCWSTR text) {
    return text ? text : L"";
}

bool NonEmpty(LPCSTR text) {
    return text && text[0];
}

} // namespace

CVWebSocketConnection::CVWebSocketConnection(LPCWSTR, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
                                             LPCWSTR lpNASUserUID, LPCWSTR lpNASUID, LPCWSTR lpNASCUID,
                                             LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, int nTag)
    : m_strLocalUserUID(Text(lpLocalUserUID)), m_strPeerUserUID(Text(lpPeerUserUID)),
      m_strNASUserUID(Text(lpNASUserUID)), m_strNASUID(Text(lpNASUID)), m_strNASCUID(Text(lpNASCUID)),
      m_nTag(nTag), m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)) {
    m_nConnectionType = OSTRA_CONNECTION_LANPEER;
}

CVWebSocketConnection::~CVWebSocketConnection() {
    RemoveAuthEntry(-1);
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

int CVWebSocketConnection::Open(LPCWSTR, LPCWSTR, LPCWSTR, int, DWORD, LPCWSTR, LPCWSTR, int*, LONG*, DWORD*,
                                OstraNASAddressInfo*, int*, OstraTwoStepInfo*, BOOL) {
    return ERROR_NOT_SUPPORTED;
}

int CVWebSocketConnection::FindAuthEntry(const std::string& uid) const {
    for (size_t i = 0; i < m_AuthEntries.size(); ++i)
        if (m_AuthEntries[i].first == uid)
            return static_cast<int>(i);
    return -1;
}

void CVWebSocketConnection::AddAuthEntry(const std::string& uid, const std::string& sid,
                                         const std::string& key) {
    auto entry = std::make_unique<ShareFolderAuthEntry>();
    entry->strShareFolderSid = sid;
    entry->strShareFolderKey = key;
    const int index = FindAuthEntry(uid);
    if (index >= 0)
        m_AuthEntries[static_cast<size_t>(index)].second = std::move(entry);
    else
        m_AuthEntries.emplace_back(uid, std::move(entry));
}

void CVWebSocketConnection::RemoveAuthEntry(int index) {
    Lock lock(*this);
    if (index < 0)
        m_AuthEntries.clear();
    else if (static_cast<size_t>(index) < m_AuthEntries.size())
        m_AuthEntries.erase(m_AuthEntries.begin() + index);
}

void CVWebSocketConnection::DropSession() {
    m_strSid.clear();
    m_AuthEntries.clear();
}

void CVWebSocketConnection::Touch() {
    GetSystemTimeAsFileTime(&m_ftLastAccess);
}

int CVWebSocketConnection::Open2(LPCWSTR lpUrl, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey,
                                 int nKeyBits, LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize,
                                 LONG* pbCancel, DWORD* pTimeoutMs) {
    if (Closing()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::Open2() exit (lpPathName=%s)", Shown(lpUrl));
        return ERROR_CANCELLED;
    }
    if (!lpUrl || !lpUrl[0] || !NonEmpty(lpShareFolderUID) || !NonEmpty(lpShareFolderKey) || nKeyBits == 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::Open2() ERROR_NOT_SUPPORTED (lpPathName=%s)",
                  Shown(lpUrl));
        return ERROR_INVALID_PARAMETER;
    }
    {
        Lock lock(*this);
        LANDestroyContext(m_pContext);
        m_pClient = nullptr;
        m_AuthEntries.clear();
    }
    std::wstring scheme, host;
    WORD port = 0;
    BOOL tls = FALSE;
    if (!ParseLANUrl(lpUrl, scheme, host, port, tls))
        return -1;
    const DWORD timeoutSecs = pTimeoutMs ? *pTimeoutMs / 1000 : 0;
    const std::wstring path = lpFilePath && lpFilePath[0] ? NormalizeLANPath(lpFilePath) : Text(lpFilePath);

    Processing processing(*this);
    LANClient* client = nullptr;
    LANContextHandle context;
    int status = 0;
    std::string sid, shareFolderSid;
    std::wstring computerName;
    const int request =
        Auth1(&client, &context, host.c_str(), port, tls, m_strNASUID.c_str(), m_strNASCUID.c_str(),
              m_strLocalUserUID.c_str(), m_strPeerUserUID.c_str(), lpShareFolderUID, path.c_str(),
              lpShareFolderKey, nKeyBits, llFileSize, ftFileTime, &timeoutSecs, pbCancel, &status, &sid,
              &shareFolderSid, &computerName);
    if (request == 0 && status == LAN_STATUS_OK && !sid.empty() && !shareFolderSid.empty() && client &&
        context && !computerName.empty()) {
        const std::wstring url = scheme + L"://" + host + L":" + std::to_wstring(port);
        Lock lock(*this);
        m_strPathName = url;
        m_strUrl = url;
        m_pClient = client;
        m_pContext = context;
        m_strScheme = scheme;
        m_endpoint = {host, port, tls};
        m_strPathPrefix.clear();
        m_strSid = sid;
        m_strComputerName = computerName;
        Touch();
        AddAuthEntry(lpShareFolderUID, shareFolderSid, lpShareFolderKey);
        return 0;
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::Open2 Auth1 failed::(%d)(%d)", request, status);
    LANDestroyContext(context);
    return request != 0 ? ERROR_CONNECTION_UNAVAIL : MapLANStatus(status);
}

int CVWebSocketConnection::Close(int) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::Close");
    if (m_bClosing.exchange(1, std::memory_order_acq_rel))
        return 0;
    LANContextHandle context;
    {
        Lock lock(*this);
        context = m_pContext;
    }
    if (context) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::Close CancelJob");
        // Requests in progress end at their next service pass, so the waits below are
        // bounded even when a peer stalls.
        LANDestroyContext(context);
        bool logged = false;
        for (;;) {
            int processing;
            {
                Lock lock(*this);
                processing = m_nProcessing;
            }
            if (processing == 0)
                break;
            if (!logged) {
                OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::Close Wait processing count(%d)",
                          processing);
                logged = true;
            }
            Sleep(100);
        }
        bool inUse;
        {
            Lock lock(*this);
            inUse = m_bInUse != 0;
        }
        if (inUse) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::Close InUse");
            for (int i = 0; i < 30 && inUse; ++i) {
                Sleep(100);
                Lock lock(*this);
                inUse = m_bInUse != 0;
            }
            if (inUse)
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::Close InUse Wait timeout");
        }
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::Close FreeContext");
    }
    Lock lock(*this);
    LANDestroyContext(m_pContext);
    m_pClient = nullptr;
    m_strScheme.clear();
    m_endpoint = {};
    m_strPathPrefix.clear();
    m_strUrl.clear();
    m_AuthEntries.clear();
    ClearPath();
    return 0;
}

int CVWebSocketConnection::GetAuthentication(LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
                                             LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize,
                                             LONG* pbCancel) {
    if (Closing()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::GetAuthentication exit");
        return ERROR_CANCELLED;
    }
    if (!NonEmpty(lpShareFolderUID)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::GetAuthentication ERROR_INVALID_PARAMETER");
        return ERROR_INVALID_PARAMETER;
    }
    const std::string uid = lpShareFolderUID;
    LANClient* client;
    LANContextHandle context;
    std::string sid;
    Endpoint peer;
    {
        Lock lock(*this);
        const int index = FindAuthEntry(uid);
        if (index >= 0)
            m_AuthEntries.erase(m_AuthEntries.begin() + index);
        if (m_pContext && !CheckValidConnection(m_pClient, m_pContext.get())) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebSocketConnection::GetAuthentication destroy context, recreate");
            LANDestroyContext(m_pContext);
            m_pClient = nullptr;
            m_strSid.clear();
        }
        client = m_pClient;
        context = m_pContext;
        sid = m_strSid;
        peer = m_endpoint;
    }
    const std::wstring path = lpFilePath && lpFilePath[0] ? NormalizeLANPath(lpFilePath) : Text(lpFilePath);
    Processing processing(*this);
    int status = 0;
    int result;
    if (!sid.empty() && client && context) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::GetAuthentication Auth2(%S)(%s)",
                  Shown(lpShareFolderUID), Shown(path));
        std::string shareFolderSid;
        const int request =
            Auth2(client, context.get(), peer.host.c_str(), peer.port, peer.bTLS, sid.c_str(),
                  m_strNASUID.c_str(), m_strNASCUID.c_str(), lpShareFolderUID, path.c_str(), lpShareFolderKey,
                  nKeyBits, llFileSize, ftFileTime, pbCancel, &status, &shareFolderSid);
        if (request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            result = ERROR_CONNECTION_UNAVAIL;
        else if (request != 0 || status != LAN_STATUS_OK || shareFolderSid.empty())
            result = MapLANStatus(status);
        else {
            Lock lock(*this);
            AddAuthEntry(uid, shareFolderSid, lpShareFolderKey);
            Touch();
            result = 0;
        }
        if (result != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebSocketConnection::GetAuthentication Auth2 failed::(%d)(%d)(%d)(%S)(%s)", request,
                      result, status, Shown(lpShareFolderUID), Shown(path));
        return result;
    }

    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::GetAuthentication Auth1(%S)(%s)",
              Shown(lpShareFolderUID), Shown(path));
    std::string shareFolderSid;
    std::wstring computerName;
    const int request = Auth1(&client, &context, peer.host.c_str(), peer.port, peer.bTLS, m_strNASUID.c_str(),
                              m_strNASCUID.c_str(), m_strLocalUserUID.c_str(), m_strPeerUserUID.c_str(),
                              lpShareFolderUID, path.c_str(), lpShareFolderKey, nKeyBits, llFileSize,
                              ftFileTime, nullptr, pbCancel, &status, &sid, &shareFolderSid, &computerName);
    {
        // What the authentication left is the connection's transport now: a fresh
        // connection on success, none after a failure.
        Lock lock(*this);
        if (!Closing()) {
            m_pClient = client;
            m_pContext = context;
        } else {
            LANDestroyContext(context);
            client = nullptr;
        }
    }
    if (request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        result = ERROR_CONNECTION_UNAVAIL;
    else if (request != 0 || status != LAN_STATUS_OK || sid.empty() || shareFolderSid.empty() ||
             computerName.empty() || !client)
        result = MapLANStatus(status);
    else {
        Lock lock(*this);
        m_strSid = sid;
        m_strComputerName = computerName;
        AddAuthEntry(uid, shareFolderSid, lpShareFolderKey);
        m_nBusyCount = 0;
        Touch();
        result = 0;
    }
    if (result != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebSocketConnection::GetAuthentication Auth1 failed::(%d)(%d)(%d)(%S)", request, result,
                  status, Shown(lpShareFolderUID));
    return result;
}

int CVWebSocketConnection::IsLANSyncPathPresent(DWORD dwFlags, LPCSTR lpShareFolderUID,
                                                LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                                                FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
                                                int* pServerBusy, int* pStatus) {
    if (Closing()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::IsLANSyncPathPresent exit");
        return ERROR_CANCELLED;
    }
    if (!NonEmpty(lpShareFolderUID) || !NonEmpty(lpShareFolderKey) || !lpFilePath || !pStatus ||
        nKeyBits == 0 || llFileSize <= 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::IsLANSyncPathPresent ERROR_INVALID_PARAMETER");
        return ERROR_INVALID_PARAMETER;
    }
    const std::string uid = lpShareFolderUID;
    std::wstring path = lpFilePath;
    LANClient* client;
    LANContextHandle context;
    std::string sid, shareFolderSid;
    Endpoint peer;
    {
        Lock lock(*this);
        if (dwFlags & 0x2) {
            // The root less the path prefix is taken off; a path outside it names nothing.
            const size_t length = m_strPathName.size() > m_strPathPrefix.size()
                                      ? m_strPathName.size() - m_strPathPrefix.size()
                                      : 0;
            std::wstring below;
            path = lanpeer::BelowRoot(path, m_strPathName, length, below) ? below : std::wstring();
        }
        client = m_pClient;
        context = m_pContext;
        sid = m_strSid;
        peer = m_endpoint;
    }
    path = NormalizeLANPath(path.c_str());
    if (!client || !context || sid.empty()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebSocketConnection::IsLANSyncPathPresent ERROR_CONNECTION_UNAVAIL(invalid parameter)");
        return ERROR_CONNECTION_UNAVAIL;
    }
    {
        Lock lock(*this);
        const int index = FindAuthEntry(uid);
        const std::string key = lpShareFolderKey;
        const ShareFolderAuthEntry* entry =
            index >= 0 ? m_AuthEntries[static_cast<size_t>(index)].second.get() : nullptr;
        if (!entry || entry->strShareFolderKey.size() * 8 != static_cast<size_t>(nKeyBits) ||
            entry->strShareFolderKey != key) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebSocketConnection::IsLANSyncPathPresent ERROR_MUTUAL_AUTH_FAILED Remove share "
                      L"folder SID(%S)",
                      Shown(lpShareFolderUID));
            if (index >= 0)
                m_AuthEntries.erase(m_AuthEntries.begin() + index);
            return ERROR_MUTUAL_AUTH_FAILED;
        }
        shareFolderSid = entry->strShareFolderSid;
    }

    Processing processing(*this);
    int status = 0;
    const int request = LANCheckFilePresent(client, context.get(), peer.host.c_str(), peer.port, peer.bTLS,
                                            m_strNASUID.c_str(), m_strNASCUID.c_str(), lpShareFolderUID,
                                            sid.c_str(), shareFolderSid.c_str(), path.c_str(), ftFileTime,
                                            llFileSize, pbCancel, pServerBusy, &status);
    if (request != 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::IsLANSyncPathPresent failed(%S/%s)(%d)",
                  Shown(lpShareFolderUID), Shown(path), request);
        return request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ERROR_CONNECTION_UNAVAIL : -1;
    }
    Lock lock(*this);
    m_nBusyCount = status == LAN_STATUS_BUSY ? m_nBusyCount + 1 : 0;
    if (status == LAN_STATUS_OK) {
        Touch();
        *pStatus = 1;
        return 0;
    }
    if (status == LAN_STATUS_UNKNOWN_CLIENT || status == LAN_STATUS_BAD_SID) {
        DropSession();
    } else if (status == LAN_STATUS_BAD_SHARE_FOLDER_SID) {
        const int index = FindAuthEntry(uid);
        if (index >= 0)
            m_AuthEntries.erase(m_AuthEntries.begin() + index);
    }
    if (status == LAN_STATUS_NO_FILE)
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::IsLANSyncPathPresent no matched file(%S/%s)",
                  Shown(lpShareFolderUID), Shown(path));
    else
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::IsLANSyncPathPresent failed status(%S/%s)(%d)",
                  Shown(lpShareFolderUID), Shown(path), status);
    return MapLANStatus(status);
}

int CVWebSocketConnection::GetConnectionScheme() {
    Lock lock(*this);
    return m_endpoint.bTLS ? OSTRA_SCHEME_LANPEER_WSS : OSTRA_SCHEME_LANPEER_WS;
}

int CVWebSocketConnection::GetInformation(DWORD dwFlags, LPCWSTR, LONG* pbCancel,
                                          OstraConnectionInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    if (Closing())
        return ERROR_CANCELLED;
    *pInfo = OstraConnectionInformation();
    bool served = false;
    LANClient* client;
    LANContextHandle context;
    std::string sid;
    Endpoint peer;
    bool inUse, authorised;
    {
        Lock lock(*this);
        if (dwFlags & 0x1000000)
            pInfo->nTag = m_nTag;
        if ((dwFlags & 0x800000) && !m_strComputerName.empty())
            CopyCut(pInfo->szPeerComputerName, m_strComputerName);
        if (dwFlags & 0x1) {
            CopyCut(pInfo->szPathName, m_strPathName);
            served = true;
        }
        if (dwFlags & 0x2) {
            pInfo->nConnectionType = GetConnectionType();
            served = true;
        }
        if (dwFlags & 0x4) {
            pInfo->nConnectionScheme = m_endpoint.bTLS ? OSTRA_SCHEME_LANPEER_WSS : OSTRA_SCHEME_LANPEER_WS;
            served = true;
        }
        if ((dwFlags & 0x200) && !m_strSid.empty()) {
            // The session id is ASCII: each byte becomes one character.
            CopyCut(pInfo->szSessionID, std::wstring(m_strSid.begin(), m_strSid.end()));
            served = true;
        }
        if (dwFlags & 0x80) {
            if (!m_strNASUID.empty())
                CopyCut(pInfo->szUID, m_strNASUID);
            if (!m_strNASUserUID.empty())
                CopyCut(pInfo->szSUID, m_strNASUserUID);
            served = true;
        }
        if (dwFlags & 0x400) {
            CopyCut(pInfo->szHost, m_endpoint.host);
            served = true;
        }
        if (dwFlags & 0x800) {
            pInfo->addressInfo.nHttpPort = m_endpoint.port;
            served = true;
        }
        if (dwFlags & 0x1000) {
            pInfo->bUseSSL = m_endpoint.bTLS;
            served = true;
        }
        inUse = m_bInUse != 0;
        authorised = !inUse && (dwFlags & (0x40000000 | 0x8)) && CheckAuthLocked();
        client = m_pClient;
        context = m_pContext;
        sid = m_strSid;
        peer = m_endpoint;
    }
    if (dwFlags & (0x40000000 | 0x8)) {
        if (inUse) {
            pInfo->nAccessRight = 2;
        } else if (!authorised) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::GetInformation CheckAuth failed");
        } else {
            Processing processing(*this);
            if (LANCheckAlive(client, context.get(), peer.host.c_str(), peer.port, peer.bTLS, sid.c_str(),
                              pbCancel) == 0) {
                pInfo->nAccessRight = 2;
                Lock lock(*this);
                Touch();
            } else {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::GetInformation LANCheckAlive failed");
            }
        }
    }
    return served ? 0 : -1;
}

int CVWebSocketConnection::UpdateInUse(BOOL bInUse) {
    Lock lock(*this);
    if (bInUse && m_bInUse) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::UpdateInUse In Using)");
        return 0;
    }
    m_bInUse = bInUse ? 1 : 0;
    return 1;
}

int CVWebSocketConnection::GetInUse(int* pInUse) {
    if (!pInUse)
        return ERROR_INVALID_PARAMETER;
    Lock lock(*this);
    *pInUse = m_bInUse;
    return 0;
}

int CVWebSocketConnection::GetServerBusyCount(int* pCount) {
    Lock lock(*this);
    if (pCount)
        *pCount = m_nBusyCount;
    return 0;
}

int CVWebSocketConnection::GetServerLastAccessTime(FILETIME* pTime) {
    if (!pTime)
        return ERROR_INVALID_PARAMETER;
    Lock lock(*this);
    *pTime = m_ftLastAccess;
    return 0;
}

int CVWebSocketConnection::GetShareFolderAuthNum(int* pCount) {
    if (!pCount)
        return ERROR_INVALID_PARAMETER;
    Lock lock(*this);
    if (!CheckAuthLocked())
        return ERROR_MUTUAL_AUTH_FAILED;
    *pCount = static_cast<int>(m_AuthEntries.size());
    return 0;
}

bool CVWebSocketConnection::CheckAuthLocked() {
    return m_pClient && m_pContext && !m_AuthEntries.empty() &&
           CheckValidConnection(m_pClient, m_pContext.get());
}

int CVWebSocketConnection::CheckAuth() {
    Lock lock(*this);
    return CheckAuthLocked() ? 1 : 0;
}

LPCWSTR CVWebSocketConnection::GetServerUserUID() {
    return m_strPeerUserUID.c_str();
}

int CVWebSocketConnection::VerifyShareFolderAuth(LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                                 LPCSTR lpShareFolderUID) {
    const std::wstring nasCuid = Text(lpNasCUID);
    const std::wstring nasUid = Text(lpNasUID);
    bool match;
    if (!nasCuid.empty() && !m_strNASCUID.empty())
        match = nasCuid == m_strNASCUID;
    else if (!nasUid.empty() && !m_strNASUID.empty())
        match = nasUid == m_strNASUID;
    else
        match = false;
    if (!match)
        return 0;
    Lock lock(*this);
    if (!m_AuthEntries.empty() && lpShareFolderUID) {
        const int index = FindAuthEntry(lpShareFolderUID);
        if (index >= 0) {
            m_AuthEntries.erase(m_AuthEntries.begin() + index);
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebSocketConnection::VerifyShareFolderAuth remove(1)(%S)",
                      Shown(lpShareFolderUID));
        }
    }
    return 1;
}
