// The end of the edit-connection wizard: what changed, the question where the change
// reconnects the connection or moves it to another NAS, then the edited values written in
// place, or the connection switched to the other NAS on a worker thread.
#include "EditConnectionPage.h"

#include "ApplicationService.h"
#include "ConnectionLinkInfo.h"
#include "EditConnectionResource.h"
#include "FolderPairInfo.h"
#include "InitConfig1.h"
#include "MainWindowService.h"
#include "NewImportWizDialog.h"
#include "OzidTokenInfo.h"
#include "SessionService.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include <vector>

namespace {

constexpr DWORD kSwitchWaitMs = 500;
// The main page's refresh messages after a switch (the connection id in wParam).
constexpr UINT kMainPageRefreshRows = WM_USER + 2130;
constexpr UINT kMainPageRefreshPairs = WM_USER + 2131;

void SetTriggerEvent() {
    if (const IApplicationService* app = TelvaGetApp(); app && app->GetClientTriggerEvent())
        ::SetEvent(app->GetClientTriggerEvent());
}

} // namespace

void CCEditConnectionDlg_1::ApplyChanges() {
    if (!m_pMainWnd || !m_pConnection) {
        PostHost(IDC_WIZARD_IMPORT);
        return;
    }
    CTelvaConnection& c = *m_pConnection;
    const BOOL portOptionsChanged =
        m_bUseSpecifyHttpPort != c.m_bUseSpecifyHttpPort ||
        m_bUseSpecifyHttpsPort != c.m_bUseSpecifyHttpsPort ||
        (m_bUseSpecifyHttpPort && (m_wLanHttpPort != c.m_usSpecifyLANHttpPort ||
                                   m_wInternetHttpPort != c.m_usSpecifyInternetHttpPort)) ||
        (m_bUseSpecifyHttpsPort && (m_wLanHttpsPort != c.m_usSpecifyLANHttpsPort ||
                                    m_wInternetHttpsPort != c.m_usSpecifyInternetHttpsPort));
    const BOOL fromAccount = m_nAddressSource == kAccountList;
    const BOOL accountTokens =
        !m_strOzidEmail.IsEmpty() && !m_strAccessToken.IsEmpty() && !m_strRefreshToken.IsEmpty();
    BOOL confirmed = FALSE;
    if (!m_bSwitchDetected) {
        const BOOL changed =
            (m_nAddressSource != kUnchanged && m_strStartAddress.CompareNoCase(m_strLoginAddress) != 0) ||
            (m_wPort != 0 && m_wPort != m_wStartPort) || m_bSecureLogin != c.m_bSecureConnect ||
            m_strPCName != c.GetPCName() || m_bAutoConnect != c.m_bAutoConnect ||
            (fromAccount && ((!m_strOzidEmail.IsEmpty() && m_strOzidEmail != c.GetOzidEmail()) ||
                             c.IsAccountRenewalPending() != m_bOzidExpiredShown));
        if (changed) {
            if (TelvaUtils::ShowMessageBoxEx(IDS_EDIT1_RECONNECT_QUESTION, IDS_EDIT1_ATTENTION,
                                             MB_YESNO | MB_ICONQUESTION, 0) != IDYES)
                return;
            confirmed = TRUE;
        } else if (fromAccount && accountTokens) {
            c.m_strOzidEmail = m_strOzidEmail;
            OzidTokenInfo tokens;
            tokens.strAccount = m_strOzidEmail;
            tokens.strAccessToken = m_strAccessToken;
            tokens.strRefreshToken = m_strRefreshToken;
            m_pMainWnd->UpdateOzidTokens(tokens);
        }
    } else if (!m_bSwitchAccepted) {
        CString text;
        text.Format(TelvaLoadString(IDS_EDIT1_NEW_NAS_QUESTION).GetString(), m_strNewNasName.GetString());
        if (TelvaUtils::ShowMessageBox(text, IDS_EDIT1_DEVICE_CHANGE, MB_YESNO | MB_ICONQUESTION, this) !=
            IDYES)
            return;
        m_bSwitchAccepted = TRUE;
        confirmed = TRUE;
    } else {
        confirmed = TRUE;
    }
    if (!confirmed) {
        CTelvaConnection* temporary = m_pTempConnection.load();
        const BOOL somethingToWrite =
            portOptionsChanged ||
            (temporary && (c.m_nTrayIconType.load() == 2 || temporary->GetVToken() != c.GetVToken()));
        if (!somethingToWrite) {
            PostHost(IDC_WIZARD_IMPORT);
            return;
        }
    }

    // A worker of the main window still serves the connection: nothing is written, and the
    // wizard stays so that the user's edits are not lost.
    if (m_pMainWnd->HasPendingWorker(m_pConnection)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CCEditConnectionDlg_1::ApplyChanges a worker serves the connection(%s); not applied",
                  c.GetServerName());
        TelvaUtils::ShowMessageBoxEx(IDS_EDIT1_CONNECTION_BUSY, IDS_EDIT1_ATTENTION, MB_OK | MB_ICONWARNING,
                                     0);
        return;
    }
    const BOOL switching = m_bSwitchDetected || (m_bSameCUID && !m_bSameSUID);
    if (!switching) {
        if (accountTokens) {
            c.ResetRetryCounters();
            OzidTokenInfo tokens;
            tokens.strAccount = m_strOzidEmail;
            tokens.strAccessToken = m_strAccessToken;
            tokens.strRefreshToken = m_strRefreshToken;
            m_pMainWnd->UpdateOzidTokens(tokens);
        }
        c.UpdateConnectionInfo(m_strLoginAddress.IsEmpty() ? m_strStartAddress : m_strLoginAddress,
                               m_strPassword, m_wPort, m_bSecureLogin, m_bAutoConnect, m_strPCName,
                               fromAccount ? m_strOzidEmail : CString(), FALSE, m_bUseSpecifyHttpPort,
                               m_bUseSpecifyHttpsPort, m_wLanHttpPort, m_wInternetHttpPort, m_wLanHttpsPort,
                               m_wInternetHttpsPort, m_pTempConnection.load(),
                               m_bPickedInDialog ? &m_ChosenHost : nullptr);
        SetTriggerEvent();
        PostHost(IDC_WIZARD_IMPORT);
        return;
    }
    if (m_hSwitchThread)
        return;
    m_hSwitchThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CCEditConnectionDlg_1::SwitchNASThreadProc, this, 0, nullptr));
    if (!m_hSwitchThread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CCEditConnectionDlg_1::ApplyChanges the switch could not start");
        PostHost(IDC_WIZARD_IMPORT);
        return;
    }
    WaitWithDialog(m_hSwitchThread, kSwitchWaitMs);
}

unsigned __stdcall CCEditConnectionDlg_1::SwitchNASThreadProc(void* param) {
    auto* page = static_cast<CCEditConnectionDlg_1*>(param);
    int loginResult = 0;
    const int result = page->SwitchNas(&loginResult);
    page->PostMessage(WM_TELVA_EDIT1_SWITCH_DONE, 0, result);
    // The switch's own login made no connection: once the switch has ended, the page
    // takes that outcome as a login of its own (the password or two-step pages may follow).
    if (result == kSwitchNotSignedIn)
        page->PostMessage(WM_TELVA_EDIT1_LOGIN_DONE, 0, loginResult);
    page->PostMessage(WM_USER + 2119);
    return 0;
}

int CCEditConnectionDlg_1::SwitchNas(int* loginResult) {
    IMainWindowService* window = m_pMainWnd;
    CTelvaConnection* connection = m_pConnection;
    // The login of an answer from another NAS kept no connection: it signs in now, no
    // longer holding to the old NAS's identity. Its outcome is the switch's: the page hears
    // of it only once the switch has ended, so the wait stays up and no second login starts.
    if (!m_pTempConnection.load()) {
        *loginResult = LoginInThread(false);
        if (*loginResult == IDS_INIT1_NAS_SELECTED)
            return IDS_INIT1_NAS_SELECTED;
        CTelvaConnection* signedIn = m_pTempConnection.load();
        if (!signedIn || !signedIn->GetNasEngineConnection())
            return kSwitchNotSignedIn;
    }
    CTelvaConnection* temporary = m_pTempConnection.load();
    if (!window || !connection || !temporary || !temporary->GetNasEngineConnection())
        return FALSE;
    if (!window->SwitchNAS(connection)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CCEditConnectionDlg_1::SwitchNASThreadProc SwitchNAS failed");
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CCEditConnectionDlg_1::SwitchNASThreadProc SwitchNAS successfully");
    const BOOL fromAccount = m_nAddressSource == kAccountList;
    connection->UpdateConnectionInfo(m_strLoginAddress, m_strPassword, m_wPort, m_bSecureLogin,
                                     m_bAutoConnect, m_strPCName, fromAccount ? m_strOzidEmail : CString(),
                                     TRUE, m_bUseSpecifyHttpPort, m_bUseSpecifyHttpsPort, m_wLanHttpPort,
                                     m_wInternetHttpPort, m_wLanHttpsPort, m_wInternetHttpsPort, temporary,
                                     m_bPickedInDialog ? &m_ChosenHost : nullptr);
    if (!m_strOzidEmail.IsEmpty() && !m_strAccessToken.IsEmpty() && !m_strRefreshToken.IsEmpty()) {
        OzidTokenInfo tokens;
        tokens.strAccount = m_strOzidEmail;
        tokens.strAccessToken = m_strAccessToken;
        tokens.strRefreshToken = m_strRefreshToken;
        window->UpdateOzidTokens(tokens);
    }
    const UINT32 id = connection->GetConnectionID();
    std::vector<FolderPairInfo> pairs;
    window->LoadFolderPairInfoByConnectionID(id, pairs);
    ConnectionLinkInfo info;
    if (pairs.empty() || !window->LoadConnectionInfo(id, &info) || !connection->Open(&info, id)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CCEditConnectionDlg_1::SwitchNASThreadProc the connection was not reopened(%d)",
                  static_cast<int>(pairs.size()));
        return FALSE;
    }
    for (const FolderPairInfo& pair : pairs)
        if (!connection->AddSession(pair)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CCEditConnectionDlg_1::SwitchNASThreadProc AddSession failed(share folder=%s)",
                      pair.strShareFolderPath);
            return FALSE;
        }
    if (!__atomic_load_n(&m_lCancelled, __ATOMIC_ACQUIRE)) {
        window->UpdateConnectionActivityFlag();
        std::vector<UINT32> ids;
        connection->GetSessionIDList(ids);
        for (UINT32 sessionId : ids) {
            ISessionService* session = connection->GetSessionByID(sessionId);
            if (!session || !window->CreateDirMonitor(session))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CCEditConnectionDlg_1::SwitchNASThreadProc pTelvaSession || "
                          L"!CreateDirMonitor(pTelvaSession(%x)(%d))",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(session)),
                          static_cast<int>(sessionId));
        }
        connection->Start(TRUE);
        window->PostToMainPage(kMainPageRefreshRows, id, 0);
        window->PostToMainPage(kMainPageRefreshPairs, id, 0);
        SetTriggerEvent();
    }
    return TRUE;
}

LRESULT CCEditConnectionDlg_1::OnSwitchNasDone(WPARAM, LPARAM lParam) {
    if (m_hSwitchThread) {
        ::WaitForSingleObject(m_hSwitchThread, INFINITE);
        ::CloseHandle(m_hSwitchThread);
        m_hSwitchThread = nullptr;
    }
    if (lParam == 1) {
        PostHost(IDC_WIZARD_IMPORT);
        return 0;
    }
    if (lParam == kSwitchNotSignedIn)
        return 0; // nothing was changed; the login's outcome follows
    if (lParam == IDS_INIT1_NAS_SELECTED) {
        // Nothing was changed: the NAS is another connection's.
        ShowMessageId(IDS_INIT1_NAS_SELECTED, FALSE);
        return 0;
    }
    // The old NAS's data may be gone already: the user is told, and the connection stays
    // closed until it is edited again.
    TELVA_LOG(TELVA_LOG_ERROR, L"CCEditConnectionDlg_1::OnSwitchNasDone the switch to the new NAS failed(%s)",
              m_strNewNasName);
    if (!m_bCancelled)
        TelvaUtils::ShowMessageBoxEx(IDS_EDIT1_SWITCH_FAILED, IDS_EDIT1_DEVICE_CHANGE, MB_OK | MB_ICONERROR,
                                     0);
    return 0;
}
