// The LAN-peer connection's file objects and downloads.
#include "LANProtocol.h"
#include "LANRequests.h"
#include "NRXResult.h"
#include "WebSocketConnection.h"
#include "WebSocketConnectionInternal.h"

#include <new>

using lanpeer::Shown;

CVWebSocketFile::CVWebSocketFile(CVWebSocketConnection* pConnection)
    : CVFileBase(pConnection, 0), m_pLanConnection(pConnection) {}

int CVWebSocketFile::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                          DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL,
                          LPCWSTR, int, LONG*, LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation*, int*) {
    if (!m_pLanConnection || !lpPath || !lpPath[0]) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketFile::Open() ERROR_NOT_SUPPORTED (lpPathName=%s)",
                  Shown(lpPath));
        return ERROR_NOT_SUPPORTED;
    }
    return SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
}

int CVWebSocketFile::Close() {
    m_pLanConnection = nullptr;
    return 0;
}

int CVWebSocketConnection::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess,
                                    DWORD dwShareMode, DWORD dwCreationDisposition,
                                    DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                                    LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                                    LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                                    OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    if (!ppFile)
        return ERROR_INVALID_PARAMETER;
    if (Closing())
        return ERROR_CANCELLED;
    std::wstring path = lpPath ? lpPath : L"";
    if (dwOpenFlags & 0x2) {
        std::wstring root;
        {
            Lock lock(*this);
            root = m_strPathName;
        }
        std::wstring below;
        if (root.empty() || !lanpeer::BelowRoot(path, root, root.size(), below)) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::OpenFile (%s) not match ignore",
                      Shown(path));
            return -1;
        }
        path = below;
    }
    const std::wstring name = NormalizeLANPath(path.c_str());
    CVFile* file = new (std::nothrow) CVWebSocketFile(this);
    if (!file)
        return ERROR_NOT_ENOUGH_MEMORY;
    const int code = CVConnectionBase::OpenFile(dwOpenFlags, name.c_str(), dwDesiredAccess, dwShareMode,
                                                dwCreationDisposition, dwFlagsAndAttributes, dwInfoFlags,
                                                bCaseCheck, lpOpenWord, nOpenSwitch, pbCancel, lpProgress,
                                                lpContext, nCloudKind, pInfo, pExisted, &file);
    if (code == 0) {
        *ppFile = file;
        return 0;
    }
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_ALREADY_EXISTS)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebSocketConnection::OpenFile CVConnectionBase::OpenFile failure(%d)", code);
    delete file;
    return code;
}

int CVWebSocketConnection::CloseFile(CVFile* pFile) {
    const int code = CVConnectionBase::CloseFile(pFile);
    if (code == 0)
        delete pFile;
    else
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebSocketConnection::CloseFile() CVConnectionBase::CloseFile failure(%d)", code);
    return code;
}

int CVWebSocketConnection::CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR,
                                      LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD,
                                      LPCWSTR, LONGLONG llFileSize, FILETIME ftLastWrite) {
    if (Closing()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::CopyMoveTo Exit");
        return ERROR_CANCELLED;
    }
    if (!pSource || !pDestination) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::CopyMoveTo ERROR_INVALID_PARAMETER");
        return ERROR_INVALID_PARAMETER;
    }
    return CopyFileFromPath(pDestination, pSource->GetPathName(FALSE), 0, lpProgress, lpContext, pbCancel,
                            llFileSize, ftLastWrite, L"CopyFileFromPath");
}

int CVWebSocketConnection::ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                                            LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress,
                                            LPVOID lpContext, LONG* pbCancel, DWORD, LPCWSTR,
                                            LONGLONG llFileSize, FILETIME ftLastWrite) {
    if (Closing()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::ResumeCopyMoveTo Exit");
        return ERROR_CANCELLED;
    }
    LPCWSTR name = pSource ? pSource->GetPathName(FALSE) : nullptr;
    if (!pDestination || !name || !name[0] || !lpDestination || !lpDestination[0])
        return -1;
    return CopyFileFromPath(pDestination, name, llOffset, lpProgress, lpContext, pbCancel, llFileSize,
                            ftLastWrite, L"ResumeCopyMoveTo");
}

int CVWebSocketConnection::CopyFileFromPath(CVFile* pDestination, LPCWSTR lpSourceName, LONGLONG llOffset,
                                            LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel,
                                            LONGLONG llFileSize, FILETIME ftLastWrite,
                                            const wchar_t* lpOperation) {
    LPCWSTR destinationPath = pDestination->GetPathName(TRUE);
    if (!destinationPath || !destinationPath[0])
        return -1;
    // The bytes go through the local file's own handle, from its current position.
    CVConnection* local = pDestination->GetConnection();
    const HANDLE hFile = pDestination->GetHandle();
    if (!local || local->GetConnectionType() != OSTRA_CONNECTION_LOCAL || !hFile ||
        hFile == INVALID_HANDLE_VALUE) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::%s ERROR_INVALID_PARAMETER (not a local file)",
                  lpOperation);
        return ERROR_INVALID_PARAMETER;
    }

    std::wstring name = lpSourceName ? lpSourceName : L"";
    std::string uid;
    std::wstring path;
    LANClient* client;
    LANContextHandle context;
    std::string sid, shareFolderSid;
    Endpoint peer;
    {
        Lock lock(*this);
        if (name.size() < m_strPathPrefix.size())
            return -1;
        name.erase(0, m_strPathPrefix.size());
        if (!name.empty() && name.front() == L'/')
            name.erase(0, 1);
        const size_t slash = name.find(L'/');
        if (slash == std::wstring::npos || slash == 0)
            return -1;
        for (wchar_t ch : name.substr(0, slash))
            uid += static_cast<char>(ch);
        path = name.substr(slash);
        const int index = FindAuthEntry(uid);
        if (index < 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebSocketConnection::%s ERROR_MUTUAL_AUTH_FAILED Remove share folder SID(%S)",
                      lpOperation, Shown(uid.c_str()));
            return ERROR_MUTUAL_AUTH_FAILED;
        }
        shareFolderSid = m_AuthEntries[static_cast<size_t>(index)].second->strShareFolderSid;
        client = m_pClient;
        context = m_pContext;
        sid = m_strSid;
        peer = m_endpoint;
    }

    Processing processing(*this);
    int error = -1;
    int permission = 1;
    const int request = LANDownloadFile(client, context.get(), hFile, peer.host.c_str(), peer.port, peer.bTLS,
                                        m_strNASUID.c_str(), m_strNASCUID.c_str(), uid.c_str(), path.c_str(),
                                        llOffset, sid.c_str(), shareFolderSid.c_str(), lpContext, lpProgress,
                                        pbCancel, llFileSize, ftLastWrite, &error, &permission);
    Lock lock(*this);
    if (request == 0 && error == 0 && permission == LAN_STATUS_OK) {
        m_nBusyCount = 0;
        Touch();
        return 0;
    }
    int result;
    if (request == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        result = ERROR_CONNECTION_UNAVAIL;
    else
        result = error != 0 ? error : -1;
    if (permission == LAN_STATUS_UNKNOWN_CLIENT || permission == LAN_STATUS_BAD_SID) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::%s LANDownloadFile Remove connection SID",
                  lpOperation);
        DropSession();
    } else if (permission == LAN_STATUS_BAD_SHARE_FOLDER_SID) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::%s LANDownloadFile Remove share folder SID(%S)",
                  lpOperation, Shown(uid.c_str()));
        const int index = FindAuthEntry(uid);
        if (index >= 0)
            m_AuthEntries.erase(m_AuthEntries.begin() + index);
    }
    if (permission == LAN_STATUS_BUSY)
        ++m_nBusyCount;
    else if (request == 0)
        m_nBusyCount = 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebSocketConnection::%s LANDownloadFile failed(%d)(%d)(%d)", lpOperation,
              request, result, permission);
    return result;
}
