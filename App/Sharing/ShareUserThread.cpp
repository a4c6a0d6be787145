#include "ShareUserThread.h"

#include "MainWindowService.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "SharetoUserDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "User.h"

#include <cwchar>

IMPLEMENT_DYNCREATE(CShareUserThread, CWinThread)

BEGIN_MESSAGE_MAP(CShareUserThread, CWinThread)
ON_THREAD_MESSAGE(WM_SHARE_USER_REQUEST, &CShareUserThread::OnShareRequest)
ON_THREAD_MESSAGE(TELVA_SHARE_THREAD_MSG_CLOSE, &CShareUserThread::OnCancelRequest)
END_MESSAGE_MAP()

namespace {

// A team folder the user shares, and one shared with the user.
constexpr int kOwnTeamFolder = 4;
constexpr int kReceivedTeamFolder = 8;

} // namespace

CShareUserThread::CShareUserThread() {
    ::InitializeCriticalSection(&m_dialogLock);
}

CShareUserThread::~CShareUserThread() {
    ::DeleteCriticalSection(&m_dialogLock);
}

BOOL CShareUserThread::InitInstance() {
    if (!m_hNotifyWnd || !m_pSession) {
        PostQuitMessage(2);
        return FALSE;
    }
    PostThreadMessageW(m_nThreadID, WM_SHARE_USER_REQUEST, 0, 0);
    return TRUE;
}

int CShareUserThread::ExitInstance() {
    ::PostMessageW(m_hNotifyWnd, WM_TELVA_SHARE_USER_ENDED, 0, static_cast<LPARAM>(m_nThreadID));
    return CWinThread::ExitInstance();
}

CDialog* CShareUserThread::GetDialog() {
    ::EnterCriticalSection(&m_dialogLock);
    CDialog* dialog = m_pDialog;
    ::LeaveCriticalSection(&m_dialogLock);
    return dialog;
}

void CShareUserThread::OnCancelRequest(WPARAM, LPARAM) {
    ::InterlockedExchange(&m_lCancel, 1);
    ::EnterCriticalSection(&m_dialogLock);
    if (m_pDialog && m_pDialog->GetSafeHwnd())
        m_pDialog->PostMessage(WM_COMMAND, IDCANCEL);
    if (m_pPrompt && m_pDialogs)
        m_pDialogs->Close(*m_pPrompt);
    ::LeaveCriticalSection(&m_dialogLock);
}

void CShareUserThread::OnShareRequest(WPARAM, LPARAM) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !window->IsSessionValid(m_pSession)) {
        PostQuitMessage(m_nResult);
        return;
    }
    CString nasPath;
    const SyncPathInfo* local = m_pSession->GetMonitoredPathInfo();
    const SyncPathInfo* nas = m_pSession->GetDestPathInfo();
    if (local && nas)
        m_pSession->TranslateBackDir(nasPath, m_strPath, static_cast<int>(wcslen(local->szConnectPath)),
                                     nas->szConnectPath, nas->hConnection, 0);
    IConnectionService* connection = m_pSession->GetConnection();
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    ShareFolderRecord record;
    const int r =
        manager ? manager->GetShareFolderInfo(m_pSession, nasPath, CString(), record, &m_lCancel) : -1;
    // A close asked while the NAS answered waits in the queue, as this thread could not take
    // it then: it counts before any window opens.
    MSG pending;
    if (::PeekMessageW(&pending, nullptr, TELVA_SHARE_THREAD_MSG_CLOSE, TELVA_SHARE_THREAD_MSG_CLOSE,
                       PM_NOREMOVE))
        ::InterlockedExchange(&m_lCancel, 1);
    if (r != 0) {
        record = ShareFolderRecord();
        if (!m_pSession->GetShareUserPath(m_strPath, &record)) {
            record = ShareFolderRecord();
            if ((r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND) && !m_lCancel) {
                const int slash = m_strPath.ReverseFind(L'\\');
                CString text;
                text.Format(TelvaLoadString(IDS_SHARE_FOLDER_SYNCING),
                            (slash >= 0 ? m_strPath.Mid(slash + 1) : m_strPath).GetString());
                TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR,
                                           MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST, nullptr);
                PostQuitMessage(m_nResult);
                return;
            }
        }
    }
    if (::InterlockedCompareExchange(&m_lCancel, 0, 0)) {
        PostQuitMessage(m_nResult);
        return;
    }
    if (!record.strShareID.IsEmpty() && record.strShareID != L"---") {
        if (record.nType == kOwnTeamFolder) {
            ModifySharePrompt settings;
            settings.pSession = m_pSession;
            settings.Paths = {m_strPath};
            settings.SetShareIds(record.strNasID, record.strShareID);
            if (m_pDialogs) {
                ::EnterCriticalSection(&m_dialogLock);
                m_pPrompt = &settings;
                ::LeaveCriticalSection(&m_dialogLock);
                m_nResult = static_cast<int>(m_pDialogs->DoModal(settings));
                ::EnterCriticalSection(&m_dialogLock);
                m_pPrompt = nullptr;
                ::LeaveCriticalSection(&m_dialogLock);
            }
        } else if (record.nType == kReceivedTeamFolder) {
            TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_SHARE_NO_PRIVILEGE), IDS_STATUS_ERROR,
                                       MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST, nullptr);
        }
        PostQuitMessage(m_nResult);
        return;
    }
    CSharetoUserDlg dialog({m_strPath}, m_pSession);
    ::EnterCriticalSection(&m_dialogLock);
    m_pDialog = &dialog;
    ::LeaveCriticalSection(&m_dialogLock);
    m_nResult = static_cast<int>(dialog.DoModal());
    ::EnterCriticalSection(&m_dialogLock);
    m_pDialog = nullptr;
    ::LeaveCriticalSection(&m_dialogLock);
    PostQuitMessage(m_nResult);
}
