// The keep-alive thread: it sleeps until woken (or a minute while an error is recorded),
// asks the engine whether the connection still answers, reopens it over the NAS's known
// addresses with a growing back-off when it is gone, and publishes the result to the
// tray and the sessions.
#include "TelvaConnection.h"
#include "SharedFlag.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "NRXIdentityRequests.h"
#include "NRXText.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <cwchar>
#include <memory>

namespace {

// Posted to the connection test dialog with the outcome of the check in lParam; wParam is 0.
#define WM_TELVA_TEST_DIALOG_RESULT (WM_USER + 2154)

// Codes that record a credential, account or NAS state problem: the thread stops checking
// until it is woken, and a validation that meets one does not reopen.
bool IsStoppingCode(int code) {
    // The busy codes -30, -31, -34 and -35 are not among these, because the loop answers them with
    // a timed wait. Zero falls to the default, so a cleared error never holds a check back.
    switch (code) {
    case -3:
    case -4:
    case -5:
    case -6:
    case -7:
    case -10:
    case -11:
    case -12:
    case -18:
    case -19:
    case -21:
    case -22:
    case -23:
    case -24:
    case -25:
    case -26:
    case -27:
    case -28:
    case -29:
    case -33:
    case -36:
    case -37:
        return true;
    default:
        return false;
    }
}

// A failed reopen with one of these is recorded rather than retried on the back-off.
bool IsReopenStoppingCode(int code) {
    // -35 is a busy code for the loop but ends a reopen: it is recorded, the loop waits 10 seconds
    // and checks again, and the back-off stays as it was.
    return code == -35 || IsStoppingCode(code);
}

// With one of these recorded, the loop keeps the connection's validity unchanged and sleeps for
// the time BusyWaitMs gives.
bool IsBusyCode(int code) {
    return code == -30 || code == -31 || code == -34 || code == -35;
}

// The digits before the first dot.
int MajorNumber(const CString& version) {
    // "12.3" is read as 1, then 12, and ends at the dot. Text that does not start with a digit
    // gives 0, which compares as older than any real version.
    int value = 0;
    for (int i = 0; i < version.GetLength() && version[i] >= L'0' && version[i] <= L'9'; ++i)
        value = value * 10 + (version[i] - L'0');
    return value;
}

// -35 waits 10 seconds and -34 waits 20; -30 and -31 reach the default of one minute.
DWORD BusyWaitMs(int code) {
    switch (code) {
    case -35:
        return 10000;
    case -34:
        return 20000;
    default:
        return 60000;
    }
}

} // namespace

// ---- the loop

unsigned __stdcall CTelvaConnection::KeepConnectAliveThread(void* param) {
    // The thread works on the connection object itself, so the object must live until
    // KeepAliveLoop has returned.
    static_cast<CTelvaConnection*>(param)->KeepAliveLoop();
    return 0;
}

// Each round decides whether to check, then either idles or checks, publishes and waits. The one
// way out is the stop test in the idle phase: a stop set during a check leaves the next round's
// check flag false, which leads there.
void CTelvaConnection::KeepAliveLoop() {
    ConnectionThread& slot = Worker(ConnectionWorker::KeepAlive);
    // A stop that came after the reset is not waited through.
    auto wait = [&](DWORD ms) {
        if (!slot.bStop.load())
            WaitForSingleObject(slot.hEvent, ms);
    };
    BOOL firstRound = TRUE;
    for (;; firstRound = FALSE) {
        // Read and cleared in one step, so a request set after this point stays visible as a new
        // one instead of being taken for the request this round serves.
        const BOOL forced = m_bForceCheckConnection.exchange(FALSE);
        // The first round makes the light check, and so does any round while the connection test
        // dialog is open.
        const BOOL fullCheck = !firstRound && !(m_pOwner && m_pOwner->GetConnectionTestDialog());

        bool check = false;
        if (!slot.bStop.load()) {
            const int status = m_nNASStatus.load();
            // A forced round checks whatever the state and clears the old error, unless the retry
            // marker is set. A marked round keeps the error until the check succeeds. An ordinary
            // round needs sync on, the service ready, a status outside 4 to 9 and no stopping
            // code.
            if (forced) {
                check = true;
                if (!m_bRetryMarker.load())
                    m_nConnectError = 0;
            } else if (m_bRetryMarker.load()) {
                check = true;
            } else if (m_bSyncStatus.load() && m_bNASServiceReady.load() && !(status >= 4 && status <= 9) &&
                       !IsStoppingCode(m_nConnectError.load())) {
                check = true;
                m_nConnectError = 0;
            }
        }

        if (!check) {
            // Idle phase.
            if (slot.bStop.load())
                return;
            // The event is reset before the wait is published, so a wake-up that sees the
            // unlimited wait is never lost.
            ResetEvent(slot.hEvent);
            // A forced request may have come since the top of the round. It is looked for again
            // under the same lock that publishes the wait, and turns the unlimited wait into 5
            // seconds.
            Lock();
            const DWORD idleMs = m_bForceCheckConnection.load() ? 5000 : INFINITE;
            m_dwKeepAliveWait = idleMs;
            Unlock();
            wait(idleMs);
            // Clears the error the thread went idle on. With -6 still recorded, the next ordinary
            // round would find a stopping code and go straight back to sleep.
            if (m_nConnectError.load() != 0 && !m_bRetryMarker.load()) {
                m_nConnectError = 0;
                UpdateTrayIcon(1);
            }
            continue;
        }

        // A checking thread is not idle: a request that comes during the check must not
        // wake the timed wait that may follow it (the first round and a round after an
        // unlimited wait would otherwise still show INFINITE).
        Lock();
        m_dwKeepAliveWait = 5000;
        // The request flags are taken and the cancel flag is cleared before the check starts. A
        // request that comes during the check therefore shows up in the tests after it, and a
        // cancel meant for an earlier check does not end this one.
        const BOOL checkNow = m_bCheckConnectionNow.exchange(FALSE);
        m_bSettingsRecheck = FALSE;
        m_CheckCancel.Set(0);
        Unlock();

        BOOL bContinue = FALSE;
        // The result says whether the connection is valid; bContinue says that the outcome is not
        // to be published and the loop should start a new round.
        const BOOL r = CheckDestConnection(checkNow, fullCheck, &bContinue, m_CheckCancel.Cancel());
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::KeepConnectAliveThread CheckDestConnection(OUT) "
                  L"(m_bIsValidConnection=%d)(bConnection=%d)",
                  m_strServerName, m_bIsValidConnection.load(), r);

        // The message is posted, not sent, so this thread does not wait for the dialog's thread to
        // handle it.
        if (m_pOwner) {
            const HWND dialog = m_pOwner->GetConnectionTestDialog();
            if (dialog && m_pOwner->IsAutoTestMode() && m_pOwner->IsFirstConnection(this))
                PostMessageW(dialog, WM_TELVA_TEST_DIALOG_RESULT, 0, r);
        }
        // The error was left standing while a marked check ran; success is what clears it. The
        // marker itself is dropped either way and so covers a single check.
        if (r && m_bRetryMarker.load())
            m_nConnectError = 0;
        m_bRetryMarker = FALSE;

        const int error = m_nConnectError.load();
        // A forced check is over once its outcome is stored: as the busy NAS is recorded,
        // as the continue below clears the validity, or as the result is published.
        auto forcedDone = [&] {
            // The busy, start-over and publish paths exclude each other, so a forced check is
            // counted once.
            if (forced)
                ++m_nForcedChecksDone;
        };
        if (IsBusyCode(error)) {
            forcedDone();
            // The NAS is busy: validity stays as it is and the check comes again later. The
            // timed wait is published, so a request meant for an idle thread does not cut it
            // short.
            const DWORD busyMs = BusyWaitMs(error);
            Lock();
            m_dwKeepAliveWait = busyMs;
            Unlock();
            // A signal left over from the check would end the wait at once. A stop is not lost by
            // the reset, because wait tests bStop afterwards.
            ResetEvent(slot.hEvent);
            wait(busyMs);
            Lock();
            m_dwKeepAliveWait = 5000;
            Unlock();
            continue;
        }

        // The outcome is out of date if the check asked for a new round or a new request came
        // while it ran. Validity is cleared instead of published, and the requests are served in
        // the next round.
        if (bContinue || (!forced && m_bForceCheckConnection.load()) || m_bCheckConnectionNow.load() ||
            m_bSettingsRecheck.load()) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaConnection(%s)::KeepConnectAliveThread Continue(continue=%d)(ForceCheckConn=%d)",
                m_strServerName, r, forced);
            // Because validity is cleared here, a success in the next round counts as a change and
            // brings the tray and LAN sync up to date again.
            if (m_bIsValidConnection.load()) {
                TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] %s(%s:%d)(type=%s)", m_strServerName, L"NAS disconnected",
                          m_strLoginAddress, m_wPort, m_strAddressTypeName);
                m_bIsValidConnection = FALSE;
            }
            m_bForceCheckMarker = FALSE;
            forcedDone();
            UpdateTrayIcon(1);
            continue;
        }

        // Publish the result.
        const BOOL wasValid = m_bIsValidConnection.load();
        // These calls take the closing flag as their cancel flag, not the check's own. Cancelling
        // a check does not break them off, but closing the connection can.
        if (r)
            GetNASStatus(m_bClosing.Cancel(), nullptr);
        // Asked only while no address is held. An empty answer is not saved, so the next valid
        // round asks again.
        if (r && m_strMACAddress.IsEmpty() && m_DestPathInfo.hConnection) {
            auto info = std::make_unique<NorbConnectionInformation>();
            *info = NorbConnectionInformation{};
            if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_MAC, m_strSlaveID,
                                             m_bClosing.Cancel(), info.get()) == 0 &&
                info->szMACAddress[0])
                SaveMACAddrRegistry(info->szMACAddress);
        }
        if (wasValid && !r && m_pOwner)
            m_pOwner->RemoveOverlayRequests(m_unConnectionID);
        if (r && !firstRound)
            CheckSyncingFolderStatus(m_bClosing.Cancel());
        // Both sides are reduced to 0 or 1, since a BOOL may hold any non-zero value for true; a 2
        // against a 1 is not a change.
        const BOOL changed = (r ? 1 : 0) != (wasValid ? 1 : 0);
        // LAN sync follows the link: it is checked again when the link came or went.
        const BOOL lanSyncRecheck = m_NasSettings.nLANSync && changed;
        SetValidConnection(r);
        m_bForceCheckMarker = FALSE;
        Lock();
        if (forced) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::KeepConnectAliveThread Reset m_bForceCheckConnection",
                      m_strServerName);
            m_bForceCheckConnection = FALSE;
        }
        Unlock();
        forcedDone();
        if (r) {
            // Without the mutex held across a call: a session takes its own locks.
            ForEachSession([changed](ISessionService* session) { session->CheckShareFolderState(changed); });
        }
        if (changed)
            UpdateTrayIcon(1);
        if (lanSyncRecheck) {
            // LAN sync runs only over a ready, secure connection. It is started only if it is not
            // running and stopped only if it is.
            if (!IsNotReady() && m_bSecureConnect) {
                if (!m_bLANSyncRunning.load()) {
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::KeepConnectAliveThread StartLANSync",
                              m_strServerName);
                    StartLANSync(0);
                }
            } else if (m_bLANSyncRunning.load()) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::KeepConnectAliveThread ShutdownLANSync",
                          m_strServerName);
                ShutdownLANSync();
            }
        }

        // Without an event the waits would fail at once and the loop would spin. Setting the stop
        // flag sends the next round to the exit in the idle phase.
        if (!slot.hEvent) {
            slot.bStop = TRUE;
            continue;
        }
        UpdateTrayIcon(1);
        // Same order as in the idle phase: reset the event first, then choose and publish the
        // wait.
        ResetEvent(slot.hEvent);
        Lock();
        // The wait is unlimited when the connection is valid with nothing pending, or while the
        // test dialog is open. A recorded error gives one minute. Otherwise the 5 seconds set
        // before the check remain, as for a connection that is down without an error.
        if (m_bIsValidConnection.load() && !m_bForceCheckConnection.load() && !m_bCheckConnectionNow.load() &&
            !m_bSettingsRecheck.load())
            m_dwKeepAliveWait = INFINITE;
        else if (m_pOwner && m_pOwner->GetConnectionTestDialog())
            m_dwKeepAliveWait = INFINITE;
        else if (m_nConnectError.load() != 0)
            m_dwKeepAliveWait = 60000;
        const DWORD roundMs = m_dwKeepAliveWait.load();
        Unlock();
        wait(roundMs);
        Lock();
        // From here the thread counts as busy again, so the published value no longer shows an
        // unlimited wait.
        m_dwKeepAliveWait = 5000;
        Unlock();
    }
}

// ---- the engine hand-over

CString MakeNASPathPrefix(const SyncPathInfo& info) {
    const WCHAR sep = info.wPathSymbol ? info.wPathSymbol : L'/';
    CString prefix = info.szPath;
    // Leaves exactly one separator at the end: "/share//" and "/share" both become "/share/", and
    // an empty path becomes "/".
    while (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] == sep)
        prefix = prefix.Left(prefix.GetLength() - 1);
    prefix += sep;
    return prefix;
}

// Returns the option bits that tell the engine which port pairs to take. A specified port of 0
// leaves the value already in the record, so the reopen can fill in its defaults first and let
// this override them.
DWORD CTelvaConnection::ApplySpecifiedPorts(NorbAccessInfo& record) {
    DWORD options = 0;
    if (m_bUseSpecifyHttpPort) {
        options |= NORB_ADDRESS_HTTP_PORTS;
        if (m_usSpecifyLANHttpPort)
            record.nLanHttpPort = m_usSpecifyLANHttpPort;
        if (m_usSpecifyInternetHttpPort)
            record.nWanHttpPort = m_usSpecifyInternetHttpPort;
    }
    if (m_bUseSpecifyHttpsPort) {
        options |= NORB_ADDRESS_HTTPS_PORTS;
        if (m_usSpecifyLANHttpsPort)
            record.nLanHttpsPort = m_usSpecifyLANHttpsPort;
        if (m_usSpecifyInternetHttpsPort)
            record.nWanHttpsPort = m_usSpecifyInternetHttpsPort;
    }
    return options;
}

// Has to run before the engine validates or reopens, which should work with the connection's
// current password, port, computer name and TLS setting.
void CTelvaConnection::PushCredentialsToEngine() {
    HANDLE h = m_DestPathInfo.hConnection;
    NorbUpdateUserPassword(h, m_strPassword);
    NorbUpdatePort(h, m_wPort);
    NorbUpdateComputerName(h, m_strPCName);
    NorbUpdateSecureConnection(h, m_bSecureConnect);
}

// The record receives pointers into the caller's vector. The vector must therefore stay alive and
// unchanged until the engine has read the record.
void CTelvaConnection::BuildEngineEntries(NorbAccessInfo& record, std::vector<NorbAddressEntry>& entries) {
    entries.clear();
    entries.reserve(NORB_MAX_ADDRESS_ENTRIES);
    Lock();
    for (const PingAddressEntry& entry : m_Addresses) {
        // Entries go over in list order and those past the limit are dropped, so the front of the
        // list matters most. A name skipped below does not use up a place.
        if (entries.size() >= NORB_MAX_ADDRESS_ENTRIES)
            break;
        // A China-region cloud name goes to the engine only as the user's own choice
        // without an account; otherwise the relay reaches the NAS under that name.
        if (TelvaUtils::IsCloudHostName(entry.strAddress, 2) &&
            !(entry.strAddress.CompareNoCase(m_strDefaultAddress) == 0 && m_strOzidEmail.IsEmpty()))
            continue;
        NorbAddressEntry out{};
        out.nKind = entry.nKind;
        out.nType = TelvaUtils::MapAddressTypeToEngine(entry.nType);
        out.nRoundTripMs = static_cast<int32_t>(entry.dwRoundTripTime);
        // At most NORB_TEXT - 1 characters are copied into a zeroed entry, so the last one stays
        // zero and ends the string even for an overlong address.
        wcsncpy(out.szAddress, entry.strAddress.GetString(), NORB_TEXT - 1);
        entries.push_back(out);
    }
    Unlock();
    // The pointers are taken once the vector has its final size, since growth could move the
    // entries and leave earlier pointers dangling.
    for (size_t i = 0; i < entries.size(); ++i)
        record.pEntries[i] = &entries[i];
    record.nEntryCount = static_cast<int32_t>(entries.size());
}

// ---- the check

BOOL CTelvaConnection::CheckDestConnection(BOOL bCheckNow, BOOL bFullCheck, BOOL* pContinue, LONG* cancel) {
    // The steps return from many places. What has to follow whatever way they ended, such as the
    // connecting mark, the identifiers and the new-NAS marker, is done here.
    BOOL bContinue = FALSE;
    int newNas = 0;
    const BOOL valid = CheckDestConnectionSteps(bCheckNow, bFullCheck, &bContinue, cancel, newNas);

    // While the NAS is busy the connection goes on showing as connecting, because the loop will
    // check again after its wait.
    if (m_bConnecting.load() && !IsBusyCode(m_nConnectError.load()))
        m_bConnecting = FALSE;
    if (valid) {
        // Starts the count again, so the next reopen gets the short time limit.
        m_unReopenCount = 0;
        // Runs only when the connection comes back, as the published validity is still false then.
        // A failed query keeps the stored identifiers and token.
        if (!m_bIsValidConnection.load() && m_DestPathInfo.hConnection) {
            auto info = std::make_unique<NorbConnectionInformation>();
            *info = NorbConnectionInformation{};
            if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_IDENTIFIERS | NORB_CI_TOKEN,
                                             m_strSlaveID, cancel, info.get()) == 0) {
                // Compared before the members are overwritten; afterwards the difference could no
                // longer be seen.
                const bool changed = m_strNASCUID != info->szCUID || m_strNASUserCUID != info->szUserCUID;
                m_strNASCUID = info->szCUID;
                m_strNASUserCUID = info->szUserCUID;
                if (changed)
                    UpdateCUIDReg(1, 1);
                const CString token = info->szToken;
                // A new token is saved and becomes the login kind. An empty one clears the saved
                // token, and an unchanged one needs no write.
                if (!token.IsEmpty() && token != m_strVToken) {
                    UpdateVTokenReg(token);
                    m_LoginInfo.unKind = LOGIN_KIND_TOKEN;
                } else if (token.IsEmpty()) {
                    UpdateVTokenReg(CString());
                }
            }
        }
        newNas = 0;
    }
    // The page is told only when the marker changes, so repeated checks with the same outcome do
    // not post again and again.
    if (newNas != m_nNewNasMarker.load()) {
        m_nNewNasMarker = newNas;
        PostMainPage(WM_TELVA_CONNECTION_ITEMS, m_unConnectionID);
    }
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaConnection(%s)::CheckDestConnection(OUT)", m_strServerName);
    if (pContinue)
        *pContinue = bContinue;
    return valid;
}

// Goes through up to three stages: validate the open connection, reopen it if that gave nothing,
// and read the NAS's properties again if the NAS or address changed. A recorded stopping error
// ends the check with *pContinue set. pContinue must not be null and must start as FALSE.
BOOL CTelvaConnection::CheckDestConnectionSteps(BOOL bCheckNow, BOOL bFullCheck, BOOL* pContinue,
                                                LONG* cancel, int& newNas) {
    BOOL valid = 0;
    newNas = 0;
    // Without a network neither the engine nor the NAS is asked and no error is recorded, so no
    // back-off starts because of it.
    if (!TelvaUtils::IsConnectionAlive()) {
        TELVA_LOG(
            TELVA_LOG_DETAIL,
            L"CTelvaConnection(%s)::CheckDestConnection(!IsNetworkAlive/!InternetGetConnectedState(%d))",
            m_strServerName, GetLastError());
        return 0;
    }
    const HANDLE h = m_DestPathInfo.hConnection;
    // Connections of another type are validated as case 4 and are never reopened here.
    const bool engineKind = m_DestPathInfo.nConnectionType == 4;
    auto query = [&](DWORD mask, NorbConnectionInformation& out, LPCWSTR slave, LONG* flag) {
        // The structure is cleared before each query, so a field the mask does not ask for cannot
        // show an earlier answer. Most queries share *info, and each of these replaces the one
        // before.
        out = NorbConnectionInformation{};
        return NorbGetConnectionInformation(h, mask, slave, flag, &out) == 0;
    };
    auto info = std::make_unique<NorbConnectionInformation>();

    // Puts the connection's values into the engine; true when the engine's differed.
    auto engineRefresh = [&](bool showConnecting) {
        // The engine's values must be read before the connection's own are pushed, or the
        // comparison would find no difference. If the query fails no change is reported, but the
        // values are still pushed.
        if (showConnecting) {
            m_bConnecting = TRUE;
            UpdateTrayIcon(1);
        }
        BOOL changed = 0;
        if (query(NORB_CI_COMPUTER | NORB_CI_PASSWORD | NORB_CI_TLS | NORB_CI_PORT, *info, m_strSlaveID,
                  cancel))
            changed = m_strPassword != info->szPassword || m_strPCName != info->szComputerName ||
                      info->addressInfo.nHttpPort != m_wPort ||
                      (info->bUseSSL ? 1 : 0) != (m_bSecureConnect ? 1 : 0);
        auto record = std::make_unique<NorbAccessInfo>();
        *record = NorbAccessInfo{};
        // The record is blank here, so it is sent only when the user has specified ports; options
        // of 0 skip the call.
        if (const DWORD options = ApplySpecifiedPorts(*record))
            NorbAccessNASInfo(h, options, 0, record.get());
        PushCredentialsToEngine();
        return changed;
    };
    // The administrator flags and a changed server name, which the device-name entry takes.
    auto takeNasInformation = [&] {
        // Reads what the last query left in *info, so the caller must have just asked for the
        // server name, the administrator flag and the ACL flag. An empty server name keeps the old
        // one.
        m_bAdminUser = info->bIsAdmin;
        m_nSecondNasFlag = info->bACLEnabled;
        const CString serverName = info->szServerName;
        if (serverName.IsEmpty() || serverName == m_strServerName)
            return;
        m_strServerName = serverName;
        Lock();
        for (PingAddressEntry& entry : m_Addresses)
            if (entry.nType == TELVA_ADDRESS_DEVICE_NAME)
                entry.strAddress = serverName;
        Unlock();
    };
    // Re-creates the engine's record of the connection at the host and port.
    auto recreate = [&](const CString& host, USHORT port, BOOL tls) {
        // CreateConnectionInfo receives m_DestPathInfo to fill in, so the path prefix made from it
        // has to be built again afterwards.
        CreateConnectionInfo(0, host, m_strUserName, m_strPassword, nullptr, m_strPCName, m_strLocalUserUID,
                             UserAgent(), tls, &m_DestPathInfo, 0, port, cancel, 0, 0, nullptr);
        Lock();
        m_strNASPathPrefix = MakeNASPathPrefix(m_DestPathInfo);
        Unlock();
    };

    BOOL refresh = 0;
    // An immediate check skips validation and goes straight to the reopen.
    if (!bCheckNow) {
        const BOOL reopenAllowed = m_bReopenAllowed.load();
        // Case 1 is type 4 while reopening is held back, case 2 a light check, case 3 a full check
        // with the identity question, and case 4 any other type. The number also goes to the log.
        int caseNo = 4;
        BOOL full = 1, changed = 0;
        int32_t error = 0, nasChanged = 0;
        bool validate = true;
        if (engineKind && !reopenAllowed) {
            caseNo = 1;
            if (bFullCheck)
                changed = engineRefresh(true);
            else
                full = 0;
        } else if (engineKind && !bFullCheck) {
            caseNo = 2;
            full = 0;
        } else if (engineKind) {
            caseNo = 3;
            // Who the NAS says is signed in, asked over the web interface.
            const int kind = GetAddressKind(m_strLoginAddress);
            // Over the relay the mapped port is used, as long as there is one; otherwise the
            // connection's own port serves.
            const USHORT port = kind == TELVA_ADDRESS_KIND_RELAY && m_dwKolmMappedPort
                                    ? static_cast<USHORT>(m_dwKolmMappedPort)
                                    : m_wPort;
            // m_wPort is the TLS port only for a secure connection outside the relay. In the other
            // cases the port comes from the address kind.
            const USHORT tlsPort =
                !m_bSecureConnect || kind == TELVA_ADDRESS_KIND_RELAY ? GetPortForType(kind, 1) : m_wPort;
            int proxyMode = 0;
            CString proxyServer, proxyUser, proxyPassword;
            ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
            NasUserIdentity identity;
            const int code =
                NRXGetNASUserUID(nullptr, port, m_strLoginAddress, tlsPort, m_bSecureConnect, m_strUserName,
                                 UserAgent(), proxyMode, proxyServer, proxyUser, proxyPassword, m_strDeviceID,
                                 nullptr, reinterpret_cast<int*>(cancel), &identity, nullptr);
            // Any code but 0 and 10 skips validation. valid stays 0, and the check goes on to the
            // reopen. With code 10 the user is not compared and validation runs.
            if (code != 0 && code != 10) {
                validate = false;
            } else {
                bool sameUser = true;
                if (code == 0) {
                    // The CUIDs are compared only when both sides have one; otherwise the UIDs
                    // decide, so that a missing value is not taken for a different user.
                    if (!m_strNASUserCUID.IsEmpty() && !identity.strUserCUID.IsEmpty())
                        sameUser = Same32(m_strNASUserCUID, identity.strUserCUID);
                    else
                        sameUser = Same32(m_strNASUserUID, identity.strUserUID);
                }
                if (!sameUser) {
                    // Another account of this NAS is never taken for the linked one, an
                    // administrator's no more than any other.
                    bool sameNas = false;
                    // If neither identifier is stored, the NAS counts as a different one. No error
                    // is recorded then; validation is skipped and the reopen gets its turn.
                    if (!m_strNASCUID.IsEmpty() && !identity.strNasCUID.IsEmpty())
                        sameNas = Same32(m_strNASCUID, identity.strNasCUID);
                    else if (!m_strNASUID.IsEmpty())
                        sameNas = Same32(m_strNASUID, identity.strNasUID);
                    if (!sameNas) {
                        validate = false;
                    } else {
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaConnection(%s)::CheckDestConnection another NAS user",
                                  m_strServerName);
                        // -6 is a stopping code: the loop starts a new round, finds it and stays
                        // idle until it is woken.
                        m_nConnectError = -6;
                        SetValidConnection(0);
                        m_bConnecting = FALSE;
                        UpdateTrayIcon(1);
                        *pContinue = TRUE;
                        return 0;
                    }
                } else if (!identity.strSyncServerVersion.IsEmpty()) {
                    // Compared as numbers: "4.9" gives 4 and is refused with -19, while "10.0"
                    // gives 10 and passes, although as text it would sort before "5".
                    if (MajorNumber(identity.strSyncServerVersion) < MajorNumber(L"5.0.0")) {
                        m_nConnectError = -19;
                        SetValidConnection(0);
                        *pContinue = TRUE;
                        return 0;
                    }
                    m_strSyncServerVersion = identity.strSyncServerVersion;
                    m_strSyncServerPackageVersion = identity.strPackageVersion;
                    int order = 0;
                    // If the versions cannot be compared, the profile check counts as unsupported.
                    m_bSupportCheckProfile =
                        NRXCompareVersion(L"1.0.0", m_strSyncServerVersion, &order) && order > 0 ? 1 : 0;
                }
                if (validate)
                    changed = engineRefresh(true);
            }
        } else {
            caseNo = 4;
            changed = engineRefresh(false);
        }

        if (validate) {
            // Case 2 passes no place for the NAS change, so a light check never leads to the NAS
            // refresh.
            valid = NorbValidateConnection(h, full, changed, m_strSlaveID, cancel, &error,
                                           caseNo == 2 ? nullptr : &nasChanged);
            if (valid && full) {
                if (query(NORB_CI_SERVER_NAME | NORB_CI_ADMIN | NORB_CI_HOST | NORB_CI_PORT | NORB_CI_TLS |
                              NORB_CI_ACL,
                          *info, m_strSlaveID, cancel)) {
                    refresh = nasChanged;
                    takeNasInformation();
                    // In auto-connect mode the record follows the host and port the engine is
                    // using. Otherwise the user's own address and the connection's port stay in
                    // force; the TLS setting comes from the engine both times.
                    if (m_bAutoConnect)
                        recreate(info->szHost, static_cast<USHORT>(info->addressInfo.nHttpPort),
                                 info->bUseSSL);
                    else
                        recreate(m_strDefaultAddress, m_wPort, info->bUseSSL);
                }
            } else if (!valid && error != 0) {
                // Only a failure with an error code ends the check here. A failure with code 0
                // falls through to the reopen.
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::CheckDestConnection NorbValidateConnection(%d) failed (%x)",
                          m_strServerName, caseNo, error);
                // Worked out before the error and the validity are overwritten. The same error on
                // a connection already shown as down needs no redraw.
                const BOOL redraw = error != m_nConnectError.load() || m_bIsValidConnection.load();
                m_nConnectError = error;
                SetValidConnection(0);
                // In case 1 the mark is left to CheckDestConnection, which keeps it as long as the
                // error is a busy code.
                if (caseNo != 1)
                    m_bConnecting = FALSE;
                if (redraw)
                    UpdateTrayIcon(1);
                if (IsStoppingCode(error)) {
                    *pContinue = TRUE;
                    // With no slave ID stored, -25 is recorded as -6. Both are stopping codes.
                    if (error == -25 && m_strSlaveID.IsEmpty()) {
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaConnection(%s)::CheckDestConnection OSTRA_ERROR_WRONG_SLAVE && "
                                  L"SlaveID is empty",
                                  m_strServerName);
                        m_nConnectError = -6;
                    }
                    if (error == -21 && m_pOwner)
                        m_pOwner->GetProxyInfo(nullptr);
                }
                return 0;
            }
        }
    }

    // The reopen.
    if (engineKind && !FlagSet(cancel) && (bCheckNow || m_bReopenAllowed.load()) && !valid &&
        TelvaUtils::IsConnectionAlive()) {
        // The first reopen gets 15 seconds and later ones 60, until a successful check sets the
        // count back to 0.
        DWORD openTimeout = m_unReopenCount.load() == 0 ? 15000 : 60000;
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process start");
        // Keeps the host, port and TLS setting the engine had before the reopen, so that a move
        // can be noticed even if the members already show the new values.
        auto before = std::make_unique<NorbConnectionInformation>();
        const bool beforeKnown =
            query(NORB_CI_HOST | NORB_CI_PORT | NORB_CI_TLS, *before, m_strSlaveID, cancel);
        SetValidConnection(0);
        m_bConnecting = TRUE;
        UpdateTrayIcon(1);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::CheckDestConnection Check connection fail",
                  m_strServerName);

        std::vector<PingAddressEntry> list;
        CString cloud;
        int ports[4];
        // The engine's list replaces the stored one as a whole, which may drop the user's own
        // address; the block after it puts that back. An empty cloud name does not erase the
        // stored one.
        if (ReadEngineAddressList(list, cloud, ports)) {
            Lock();
            m_Addresses = list;
            if (!cloud.IsEmpty())
                m_strCloudDNSAddress = cloud;
            Unlock();
        }
        Lock();
        if (!IsUnusableAddress(m_strDefaultAddress) &&
            TelvaUtils::FindAddressEntry(m_strDefaultAddress, &m_Addresses) < 0) {
            PingAddressEntry entry;
            entry.strAddress = m_strDefaultAddress;
            BOOL isPrivate = FALSE;
            if (TelvaUtils::IsCloudDeviceName(m_strDefaultAddress)) {
                entry.nKind = 2;
                entry.nType = TELVA_ADDRESS_CLOUD_NAME;
            } else if (TelvaUtils::CheckIPv4Address(isPrivate, m_strDefaultAddress) && isPrivate) {
                entry.nKind = 1;
                entry.nType = TELVA_ADDRESS_LAN;
            } else if (TelvaUtils::IsValidHostLabel(m_strDefaultAddress)) {
                entry.nKind = 1;
                entry.nType = TELVA_ADDRESS_DEVICE_NAME;
            } else {
                entry.nKind = 2;
                entry.nType = TELVA_ADDRESS_WAN;
            }
            m_Addresses.push_back(entry);
        }
        Unlock();

        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::CheckDestConnection UpdateAddressList",
                  m_strServerName);
        auto record = std::make_unique<NorbAccessInfo>();
        *record = NorbAccessInfo{};
        DWORD options = 0;
        // Must come before the entries are built, since those are copied from m_Addresses. Ports
        // still at 0 in the record afterwards are filled in from the members below.
        UpdateAddressList(0, record.get(), &options, 1, cancel);

        int32_t error = 0;
        int32_t reopenNewNas = 0;
        bool reopened = false;
        // When the connection is closing no reopen is made. error stays 0 and reopened false, so
        // neither the back-off nor the success branch runs.
        if (!m_bClosing.Get()) {
            reopened = true;
            // At most two passes; the second is made only if the first ended on an address that
            // could be bettered.
            for (int pass = 0; pass < 2; ++pass) {
                options |= NORB_ADDRESS_ENTRIES | NORB_ADDRESS_HTTPS_PORTS | NORB_ADDRESS_HTTP_PORTS;
                std::vector<NorbAddressEntry> entries;
                BuildEngineEntries(*record, entries);
                PushCredentialsToEngine();
                // The stored ports fill in zeros only, and ApplySpecifiedPorts comes afterwards.
                // With 0 in the record, 8080 stored and 5000 specified, the LAN port goes from 0
                // to 8080 to 5000.
                if (!record->nLanHttpPort)
                    record->nLanHttpPort = m_usInternalHttpPort;
                if (!record->nLanHttpsPort)
                    record->nLanHttpsPort = m_usInternalHttpsPort;
                if (!record->nWanHttpPort)
                    record->nWanHttpPort = m_usExternalHttpPort;
                if (!record->nWanHttpsPort)
                    record->nWanHttpsPort = m_usExternalHttpsPort;
                options |= ApplySpecifiedPorts(*record);
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::CheckDestConnection NorbAccessNASInfo",
                          m_strServerName);
                NorbAccessNASInfo(h, options, 0, record.get());
                // The entries vector ends with this pass while the record lives on into the next,
                // so the pointers are cleared as soon as the engine call is over.
                for (NorbAddressEntry*& entry : record->pEntries)
                    entry = nullptr;
                record->nEntryCount = 0;

                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaConnection(%s)::CheckDestConnection NorbReopenConnection[IN]",
                          m_strServerName);
                // Stays empty in auto-connect mode. Otherwise it is the user's address, or the
                // local relay address when that is a cloud name, an account is linked and the
                // default address type is 0 or 7.
                CString address;
                if (!m_bAutoConnect) {
                    address = m_strDefaultAddress;
                    if (TelvaUtils::IsCloudDeviceName(m_strDefaultAddress) && !m_strOzidEmail.IsEmpty() &&
                        (m_nDefaultAddressType == 0 || m_nDefaultAddressType == 7))
                        address = TELVA_RELAY_LOCAL_ADDRESS;
                }
                error = 0;
                reopenNewNas = 0;
                // The object's own address travels as the context and comes back in
                // ReopenStatusCallback, so the object must outlive the call.
                valid = NorbReopenConnection(h, m_strDeviceID, m_strSlaveID, address, &openTimeout, cancel,
                                             reinterpret_cast<ULONGLONG>(this), &reopenNewNas, &error,
                                             &CTelvaConnection::ReopenStatusCallback);
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaConnection(%s)::CheckDestConnection NorbReopenConnection[OUT]",
                          m_strServerName);
                if (pass == 1 || !valid || !m_bAutoConnect || m_bClosing.Get())
                    break;
                // A reopen that landed on an Internet or relay address while a LAN address
                // answers is made once more, which the ranked list then points to the LAN.
                auto inUse = std::make_unique<NorbConnectionInformation>();
                if (!query(NORB_CI_SERVER_NAME | NORB_CI_ADMIN | NORB_CI_HOST | NORB_CI_PORT | NORB_CI_TLS,
                           *inUse, m_strSlaveID, cancel))
                    break;
                const int usedType = GetConnectType(inUse->szHost);
                if (IsLanType(usedType))
                    break;
                StartPingAddress(nullptr, nullptr, 1);
                Lock();
                // The first entry is taken as the best one. An empty list, or a first entry
                // without a measured time, does not justify a second pass.
                const bool bestAnswered =
                    !m_Addresses.empty() && m_Addresses.front().dwRoundTripTime != TELVA_PING_NOT_MEASURED;
                const int bestType = m_Addresses.empty() ? 0 : m_Addresses.front().nType;
                Unlock();
                // A second pass also pays when the first one went through the relay: any best
                // address that answered, LAN or not, is then worth a try.
                if (!(bestAnswered && (IsLanType(bestType) || IsRelayEnd(usedType))) || m_bClosing.Get())
                    break;
            }
        }
        // Counts checks that got this far, not passes, so a second pass does not lengthen the next
        // time limit by itself.
        ++m_unReopenCount;
        if (!valid && error != 0 && IsReopenStoppingCode(error)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::CheckDestConnection NorbReopenConnection failed (%x)",
                      m_strServerName, error);
            m_nConnectError = error;
            SetValidConnection(0);
            m_bConnecting = FALSE;
            UpdateTrayIcon(1);
            if (error == -25 && m_strSlaveID.IsEmpty()) {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaConnection(%s)::CheckDestConnection OSTRA_ERROR_WRONG_SLAVE && SlaveID is empty",
                    m_strServerName);
                m_nConnectError = -6;
            }
            if (error == -21 && m_pOwner)
                m_pOwner->GetProxyInfo(nullptr);
            *pContinue = TRUE;
            // The marker is handed over on this failure too, so the main page learns about a new
            // NAS even though the check ends here.
            newNas = reopenNewNas;
            return 0;
        }
        if (!valid && error != 0) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaConnection(%s)::CheckDestConnection reopen connection failure and sleep %d minutes",
                m_strServerName, m_unRetryBackoff.load());
            SetValidConnection(0);
            // These two errors start the back-off over at one minute, however far it had grown.
            if (error == 1231 || error == 53)
                m_unRetryBackoff = 1;
            // The retry is set with the present value and only then is the value raised: at 1 the
            // retry comes after 60000 ms, and NextRetryBackoff gives the wait for the failure
            // after it.
            RetryConnect(m_unRetryBackoff.load() * 60000);
            // Until this is TRUE again, checks of this type run as case 1 and reopen only when an
            // immediate check is asked for. That keeps ordinary rounds from cutting the back-off
            // short.
            m_bReopenAllowed = FALSE;
            m_unRetryBackoff = NextRetryBackoff(m_unRetryBackoff.load());
        } else if (reopened) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::CheckDestConnection reopen connection success",
                      m_strServerName);
            // This branch also takes a reopen that failed without an error code, so the back-off
            // is reset only after testing valid.
            if (valid) {
                m_unRetryBackoff = 1;
                m_bReopenAllowed = TRUE;
            }
            if (query(NORB_CI_SERVER_NAME | NORB_CI_ADMIN | NORB_CI_HOST | NORB_CI_PORT | NORB_CI_TLS |
                          NORB_CI_ACL,
                      *info, m_strSlaveID, cancel)) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaConnection(%s)::CheckDestConnection (Get Telva info "
                          L"successfully)(m_strHostName = "
                          L"%s)(m_wPort = %d)(m_AdminUser=%d)(m_ServerName=%s)",
                          m_strServerName, CString(info->szHost), m_wPort, info->bIsAdmin,
                          CString(info->szServerName));
                takeNasInformation();
                const CString host = info->szHost;
                const USHORT port = static_cast<USHORT>(info->addressInfo.nHttpPort);
                const BOOL tls = info->bUseSSL ? 1 : 0;
                auto differs = [&](const NorbConnectionInformation& other) {
                    return host != other.szHost || port != static_cast<USHORT>(other.addressInfo.nHttpPort) ||
                           tls != (other.bUseSSL ? 1 : 0);
                };
                // The address counts as changed if it differs from the members or from what the
                // engine held before the reopen. If that earlier query failed, only the members
                // are compared.
                bool addressChanged =
                    host != m_strLoginAddress || port != m_wPort || tls != (m_bSecureConnect ? 1 : 0);
                if (!addressChanged && beforeKnown)
                    addressChanged = differs(*before);
                if (addressChanged) {
                    recreate(host, port, tls);
                    // Under the mutex: the main page reads them from its own thread.
                    Lock();
                    m_strLoginAddress = host;
                    m_wPort = port;
                    m_bSecureConnect = tls;
                    Unlock();
                    SaveIPListRegistry(2);
                    m_nCurrentAddressType = GetConnectType(host);
                    m_bRelayConnection = IsRelayEnd(m_nCurrentAddressType);
                    // The name is worked out before the lock, which then covers nothing but the
                    // assignment.
                    const CString typeName = GetAddressTypeName(m_nCurrentAddressType);
                    Lock();
                    m_strAddressTypeName = typeName;
                    Unlock();
                    HANDLE running = m_hReplaceIPTableThread;
                    // A wait of 0 ms that times out means the earlier thread is still running.
                    if (running && WaitForSingleObject(running, 0) == WAIT_TIMEOUT) {
                        m_UpdateIPTableStop.Set(1);
                        WaitForSingleObject(running, 30000);
                    } else {
                        // Cleared before the start, so that a stop meant for an earlier run does
                        // not carry over to the new thread.
                        m_UpdateIPTableStop.Set(0);
                        StartReplaceIPTableThread(host);
                    }
                    DWORD mask = NORB_ADDRESS_ENTRIES;
                    std::vector<NorbAddressEntry> entries;
                    auto update = std::make_unique<NorbAccessInfo>();
                    *update = NorbAccessInfo{};
                    // The entries are built again because the engine's record was re-created for
                    // the new address. The vector stays alive until the call below has returned.
                    BuildEngineEntries(*update, entries);
                    NorbAccessNASInfo(h, mask, 0, update.get());
                    if (IApplicationService* app = TelvaGetApp())
                        NorbUpdateIPConnectType(h, TelvaUtils::MapAddressTypeToEngine(m_nCurrentAddressType),
                                                static_cast<UINT>(IsLanType(m_nCurrentAddressType)
                                                                      ? app->GetNodeListLANModeLimit()
                                                                      : app->GetNodeListOthersModeLimit()));
                }
                // Only a connection that came up on a changed address has the NAS's properties
                // read again.
                if (valid)
                    refresh = 1;
            }
        }
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process end");
        if (!valid)
            newNas = reopenNewNas;
    }

    // The NAS refresh after a reopen or a changed NAS.
    if (refresh) {
        // Remembered before UpdateNASSupportFunc runs, so that support gained since the last
        // refresh can be told from support that was there all along.
        const BOOL hadSetNASConfig = m_bSupportSetNASConfig;
        m_bSyncCGI = 0;
        // Asked with an empty slave ID, so the answer does not depend on the stored one it is
        // compared with below.
        if (query(NORB_CI_SYNC_CGI, *info, L"", m_bClosing.Cancel()))
            m_bSyncCGI = info->bSyncCGI;
        CString reportedSlave;
        if (m_bSyncCGI && query(NORB_CI_SLAVE, *info, L"", m_bClosing.Cancel()))
            reportedSlave = info->szSlaveID;
        // No stored ID but a reported one gives -27, two different ones give -6, and a stored one
        // without a report gives -28. These are stopping codes: the loop clears the validity and
        // idles, even though valid may be returned as true. Equal IDs, or none on either side, go
        // on.
        if (!reportedSlave.IsEmpty()) {
            if (m_strSlaveID.IsEmpty()) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::CheckDestConnection OSTRA_ERROR_JOIN_CLUSTER(%s)(%s)",
                          m_strServerName, m_strSlaveID, reportedSlave);
                m_nConnectError = -27;
                *pContinue = TRUE;
                return valid;
            }
            if (m_strSlaveID != reportedSlave) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::CheckDestConnection Slave not match(%s)(%s)",
                          m_strServerName, m_strSlaveID, reportedSlave);
                m_nConnectError = -6;
                *pContinue = TRUE;
                return valid;
            }
        } else if (!m_strSlaveID.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::CheckDestConnection SlaveID(%s) existed && leave cluster",
                      m_strServerName, m_strSlaveID);
            m_nConnectError = -28;
            *pContinue = TRUE;
            return valid;
        }
        // Comes before the support flags are tested below, so that the tests go by the NAS as it
        // is now.
        UpdateNASSupportFunc();
        if (m_bSupportFolderQuota)
            m_ftLastCheckRecycleBinTime = FILETIME{};
        UpdateNASStaticInfo();
        UpdateNASPathList();
        UpdateVolumeInfo(cancel, 0, 0);
        if (m_bSupportSetNASConfig) {
            // If support is new, all the flag bits are set; if it was there before, the flags keep
            // their value.
            if (!hadSetNASConfig)
                m_dwSetNASConfigFlags = static_cast<DWORD>(-1);
        } else {
            // Without support the saved log positions, settings and flags are deleted, so nothing
            // old is picked up should support return.
            DeleteProcessedMaxNotifyLogIdxReg();
            DeleteProcessedMaxGlobalNotifyLogIdxReg();
            DeleteProcessedMaxConfigLogIdxReg();
            DeleteSetNASConfigReg();
            DeleteSetNASConfigFlagsReg();
        }
    }
    // Reached by a good validation as well as a good reopen. The pending retry is called off, and
    // the next failure starts again at one minute.
    if (valid) {
        StopRetryConnect();
        m_bReopenAllowed = TRUE;
        m_unRetryBackoff = 1;
    }
    return valid;
}

// The engine calls this during a reopen with the context given to NorbReopenConnection. Without a
// status or a context there is no connection to work on, and it returns at once.
void CTelvaConnection::ReopenStatusCallback(NorbReopenStatus* status) {
    if (!status || !status->ullContext)
        return;
    auto* self = reinterpret_cast<CTelvaConnection*>(status->ullContext);
    auto record = std::make_unique<NorbAccessInfo>();
    *record = NorbAccessInfo{};
    DWORD options = NORB_ADDRESS_TUNNEL_PORT;
    // The status's own cancel field serves as the cancel flag, so the engine can break off the
    // update it is waiting for. The tunnel port goes back to it in nResult.
    self->UpdateAddressList(0x30, record.get(), &options, 0, reinterpret_cast<LONG*>(&status->bCancel));
    status->nResult = record->nTunnelPort;
}
