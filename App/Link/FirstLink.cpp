// The first-use link: the sign-in that fills a new connection, the home-folder pair, and
// the hand-over to the configuration store.
#include "FirstLink.h"

#include "ConfigKey.h"
#include "ProgramVersion.h"
#include "TelvaConnection.h"
#include "TelvaDlg.h"
#include "TelvaSession.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>
#include <vector>

namespace {

// The folder text with one trailing backslash, for the overlap test of two local folders.
CString WithSeparator(CString folder) {
    TelvaUtils::RemoveTrailingSeparator(folder);
    return folder + L"\\";
}

// One local folder lies in the other, or both are the same (without regard to case).
bool FoldersOverlap(const CString& a, const CString& b) {
    const CString left = WithSeparator(a);
    const CString right = WithSeparator(b);
    const int shorter = std::min(left.GetLength(), right.GetLength());
    return left.Left(shorter).CompareNoCase(right.Left(shorter)) == 0;
}

bool SameFolder(const CString& a, const CString& b) {
    return WithSeparator(a).CompareNoCase(WithSeparator(b)) == 0;
}

// Whether the stored connection is the NAS of the request as the same user.
bool SameLink(const ConnectionLinkInfo& info, const FirstLinkRequest& request) {
    return info.strIPAddress.CompareNoCase(request.strAddress) == 0 && info.usPort == request.usPort &&
           info.strUserName.CompareNoCase(request.strUserName) == 0;
}

// Walks the stored connections: true when the request is settled by them (already linked,
// or its folder or NAS taken by another pair), with the outcome.
bool FindStoredLink(CTelvaDlg& dlg, const FirstLinkRequest& request, FirstLinkOutcome& outcome) {
    CConfigKey tree;
    std::vector<CString> names;
    if (tree.Open(dlg.m_strRegRoot + L"\\ConnectionInfo") != ERROR_SUCCESS || !tree.SubkeyNames(names))
        return false;
    for (const CString& name : names) {
        const int number = _wtoi(name);
        if (number <= 0)
            continue;
        const UINT32 id = static_cast<UINT32>(number);
        ConnectionLinkInfo info;
        dlg.LoadConnectionInfo(id, &info);
        const bool sameNas = SameLink(info, request);
        std::vector<FolderPairInfo> pairs;
        dlg.LoadFolderPairInfoByConnectionID(id, pairs);
        for (const FolderPairInfo& pair : pairs) {
            if (sameNas && SameFolder(pair.strMonitoredPath, request.strLocalFolder)) {
                outcome.result = FirstLinkResult::AlreadyLinked;
                outcome.strNasFolder = pair.strShareFolderPath;
                return true;
            }
            // A folder kept in step with one NAS folder cannot be kept in step with another.
            if (FoldersOverlap(pair.strMonitoredPath, request.strLocalFolder)) {
                outcome.result = FirstLinkResult::FolderTaken;
                outcome.strOtherFolder = pair.strMonitoredPath;
                return true;
            }
        }
        // The NAS is linked with other folders: a further pair is the pair dialogs' work,
        // which asks the user; nothing is added behind their back.
        if (sameNas && !pairs.empty()) {
            outcome.result = FirstLinkResult::FolderTaken;
            outcome.strOtherFolder = pairs.front().strMonitoredPath;
            return true;
        }
    }
    return false;
}

// The engine's identity and name queries of a fresh sign-in, into the connection.
int ReadIdentity(CTelvaConnection& connection) {
    HANDLE handle = connection.m_DestPathInfo.hConnection;
    auto info = std::make_unique<NorbConnectionInformation>();
    auto query = [&](DWORD mask) {
        *info = NorbConnectionInformation{};
        return NorbGetConnectionInformation(handle, mask, connection.m_strSlaveID,
                                            connection.m_bClosing.Cancel(), info.get());
    };
    if (query(NORB_CI_SERVER_NAME) == 0 && info->szServerName[0])
        connection.m_strServerName = info->szServerName;
    const int identity = query(NORB_CI_IDENTIFIERS);
    if (identity != 0)
        return identity;
    connection.m_strNASUserUID = info->szUID;
    connection.m_strNASUID = info->szSUID;
    connection.m_strNASCUID = info->szCUID;
    connection.m_strNASUserCUID = info->szUserCUID;
    if (query(NORB_CI_MAC) == 0)
        connection.m_strMACAddress = info->szMACAddress;
    return 0;
}

// Signs the connection in at the typed address and port with the password, as the setup
// wizard's sign-in does for a typed address without the account service: 0, or the
// engine's code (the engine connection is then closed).
int SignIn(CTelvaConnection& c, const FirstLinkRequest& request) {
    c.m_strUserName = c.m_strLogUserName = request.strUserName;
    c.m_strPassword = request.strPassword;
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    c.m_strPCName = GetComputerNameW(computer, &size) && computer[0] ? CString(computer) : CString(L"Telva");
    if (!TelvaUtils::CreateNRXLoginUID3(c.m_strLocalUserUID, request.strUserName))
        return ERROR_INVALID_PARAMETER;
    // Only the typed address is ever tried: the NAS's other addresses are not looked up.
    c.m_bAutoConnect = FALSE;
    // The typed port is the one for this NAS whatever kind of address the NAS later
    // reports, as when a user fixes the port.
    if (request.bSecure) {
        c.m_bUseSpecifyHttpsPort = TRUE;
        c.m_usSpecifyLANHttpsPort = c.m_usSpecifyInternetHttpsPort = request.usPort;
    } else {
        c.m_bUseSpecifyHttpPort = TRUE;
        c.m_usSpecifyLANHttpPort = c.m_usSpecifyInternetHttpPort = request.usPort;
    }
    if (!c.CreateConnectionInfo(0, request.strAddress, c.m_strUserName, c.m_strPassword, nullptr,
                                c.m_strPCName, c.m_strLocalUserUID, CString(), request.bSecure,
                                &c.m_DestPathInfo, 0, request.usPort, c.m_bClosing.Cancel(), 0, 0, nullptr))
        return ERROR_INVALID_PARAMETER;
    // The NAS takes a sign-in only from a client that names its version.
    CString version;
    if (!TelvaReadProgramVersion(version, nullptr) || version.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    NorbLoginState login{};
    DWORD timeout = 30000;
    int32_t reached = -1;
    HANDLE handle = nullptr;
    const int code = NorbOpenConnection(
        c.m_DestPathInfo.nConnectionType, c.m_DestPathInfo.nPathType, c.m_DestPathInfo.szPath,
        c.m_strUserName, c.m_strPassword, 0, L"", L"", L"", c.m_strPCName, c.m_strLocalUserUID,
        TelvaUtils::CreateTelvaLoginUID(c.m_strLocalUserUID), 1, 4, L"", L"", L"", L"", &reached,
        c.m_bClosing.Cancel(), L"5.0.0", version, L"Telva/" + version, L"", L"", L"", &timeout,
        TelvaUtils::GetNasKind() != 0 ? 1 : 0, &login, 1, nullptr, 0, &handle, nullptr, nullptr);
    if (code != 0)
        return code;
    c.m_DestPathInfo.hConnection = handle;
    if (const int identity = ReadIdentity(c)) {
        NorbCloseConnection(&c.m_DestPathInfo.hConnection, 1);
        return identity;
    }
    c.m_strDefaultAddress = request.strAddress;
    PingAddressEntry typed;
    typed.nKind = 1;
    typed.nType = TELVA_ADDRESS_LAN;
    typed.strAddress = request.strAddress;
    c.Lock();
    c.m_Addresses = {typed};
    c.Unlock();
    c.m_nDefaultAddressType = c.GetConnectType(request.strAddress);
    c.SetFileFilter(TELVA_DEFAULT_FILE_FILTER);
    c.UpdateNASPathList();
    c.UpdateNASSupportFunc();
    return 0;
}

// The NAS folder to pair from the connection's list of NAS folders to sync: the one asked
// for, else the user's home sync folder, as the setup wizard pairs it first; false when the
// NAS lists none. Only the home sync folder's entry carries the valid flag; a share is paired
// when the list names it.
bool FolderToPair(CTelvaConnection& connection, const CString& wanted, SyncingFolderEntry& home) {
    CString path = wanted;
    if (path.IsEmpty())
        path.Format(L"/%s/%s", L"home", TELVA_HOME_FOLDER_NAME);
    connection.UpdateNASSyncingFolderList(connection.m_bClosing.Cancel(), FALSE, FALSE);
    for (const SyncingFolderEntry& entry : connection.GetSyncingFolders())
        if ((entry.nValid || !wanted.IsEmpty()) && entry.strFolderPath == path) {
            home = entry;
            return true;
        }
    return false;
}

} // namespace

FirstLinkOutcome TelvaFirstLink(CTelvaDlg& dlg, const FirstLinkRequest& request) {
    FirstLinkOutcome outcome;
    if (FindStoredLink(dlg, request, outcome))
        return outcome;

    auto connection = std::make_unique<CTelvaConnection>(nullptr);
    if (const int code = SignIn(*connection, request)) {
        outcome.result = FirstLinkResult::SignInFailed;
        outcome.nEngineCode = code;
        const int id = CTelvaConnection::GetErrorStringID(code, request.bSecure, LOGIN_KIND_PASSWORD);
        if (id > 0)
            outcome.strMessage = TelvaLoadString(static_cast<UINT>(id));
        return outcome;
    }
    SyncingFolderEntry home;
    if (!FolderToPair(*connection, request.strNasFolder, home)) {
        outcome.result = FirstLinkResult::StoreFailed;
        return outcome;
    }

    // The pair as the setup wizard makes it for the home sync folder, with the whole folder
    // kept on this PC rather than as online-only placeholders.
    FolderPairInfo pair;
    pair.nEnable = 1;
    pair.nPrivilege = home.nPrivilege;
    pair.nUseSpaceSaving = 0;
    pair.nSpaceSavingSetting = 0;
    pair.strMonitoredPath = request.strLocalFolder;
    pair.strShareFolderPath = home.strFolderPath;
    pair.strShareFolderFullPath = home.strRealPath;
    pair.strShareFolderAlias = home.strFolderName;
    pair.strSlaveID = home.strSlaveID;
    pair.strRegPath = dlg.GetNewFolderPairRegPath(TRUE);
    pair.strSyncInfoPath.Format(L"%s\\%d", dlg.m_strInfoRoot, dlg.ScanNumberedDataFolders());
    std::vector<FolderPairInfo> pairs{pair};

    // The program started next runs the connection: this process only stores it, so it
    // is handed over not enabled and the store does not start it here.
    connection->m_bEnabled = FALSE;
    IConnectionService* handed = connection.release();
    const BOOL stored = dlg.AddConnection(&handed, &pairs);
    // A connection the store could not begin to write is left to the caller.
    delete handed;
    if (!stored) {
        outcome.result = FirstLinkResult::StoreFailed;
        return outcome;
    }
    outcome.result = FirstLinkResult::Linked;
    outcome.strNasFolder = pair.strShareFolderPath;
    return outcome;
}
