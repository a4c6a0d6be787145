#include "QuickStartThread.h"

#include "MainWindowService.h"
#include "QuickStartDlg.h"
#include "SetupSpaceSavingDlg.h"
#include "TelvaMessageBoxDlg.h"

#include "User.h"

IMPLEMENT_DYNCREATE(CQuickStartThread, CWinThread)
IMPLEMENT_DYNCREATE(CCloudQuickStartThread, CQuickStartThread)

BEGIN_MESSAGE_MAP(CQuickStartThread, CWinThread)
ON_THREAD_MESSAGE(WM_TELVA_GUIDE_SHOW, &CQuickStartThread::OnShowGuide)
ON_THREAD_MESSAGE(WM_TELVA_GUIDE_CLOSE, &CQuickStartThread::OnCloseGuide)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CCloudQuickStartThread, CQuickStartThread)
ON_THREAD_MESSAGE(WM_TELVA_GUIDE_SHOW, &CCloudQuickStartThread::OnShowCloudGuide)
ON_THREAD_MESSAGE(WM_TELVA_GUIDE_CLOSE, &CCloudQuickStartThread::OnCloseCloudGuide)
END_MESSAGE_MAP()

BOOL CQuickStartThread::InitInstance() {
    if (!m_hNotifyWnd) {
        PostQuitMessage(2);
        return FALSE;
    }
    m_bNotify = TRUE;
    PostThreadMessageW(m_nThreadID, WM_TELVA_GUIDE_SHOW, 0, 0);
    return TRUE;
}

int CQuickStartThread::ExitInstance() {
    if (m_bNotify && m_hNotifyWnd)
        ::PostMessageW(m_hNotifyWnd, CompletionMessage(), 0, 0);
    return CWinThread::ExitInstance();
}

void CQuickStartThread::RequestClose() {
    m_bClosing = TRUE;
    PostThreadMessageW(m_nThreadID, WM_TELVA_GUIDE_CLOSE, 0, 0);
}

void CQuickStartThread::RunGuide(CGuideDlg& dialog) {
    if (m_bClosing)
        return;
    // The guide has no owner: the main window belongs to another thread, and a modal
    // dialog would disable it from here.
    IMainWindowService* window = TelvaGetMainWindow();
    if (window)
        window->IncreaseOpenBoxCount();
    m_pDialog = &dialog;
    dialog.DoModal();
    m_pDialog = nullptr;
    if (window)
        window->DecreaseOpenBoxCount();
}

void CQuickStartThread::OnShowGuide(WPARAM, LPARAM) {
    if (m_bShow) {
        CQuickStartDlg dialog;
        RunGuide(dialog);
    }
    PostQuitMessage(1);
}

void CQuickStartThread::OnCloseGuide(WPARAM, LPARAM) {
    m_bClosing = TRUE;
    if (CGuideDlg* open = m_pDialog.load(); open && open->GetSafeHwnd())
        open->PostMessage(WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
}

void CCloudQuickStartThread::OnShowCloudGuide(WPARAM, LPARAM) {
    if (m_nMode == 0) {
        CCloudQuickStartDlg dialog;
        RunGuide(dialog);
    }
    IMainWindowService* window = TelvaGetMainWindow();
    const BOOL promptOnly = m_nMode == 1;
    if (window && window->IsCloudFilesSupported() && !m_bClosing &&
        (promptOnly || window->IsSpaceSavingPromptRequested())) {
        SetupSpaceSavingDlg prompt;
        prompt.m_nStep = 1;
        prompt.m_bPromptOnly = promptOnly;
        window->IncreaseOpenBoxCount();
        m_pPrompt = &prompt;
        // A close asked for while the prompt was being made still ends it.
        if (!m_bClosing)
            prompt.DoModal();
        m_pPrompt = nullptr;
        window->DecreaseOpenBoxCount();
        window->ClearSpaceSavingPromptRequest();
    }
    PostQuitMessage(1);
}

void CCloudQuickStartThread::OnCloseCloudGuide(WPARAM wParam, LPARAM lParam) {
    OnCloseGuide(wParam, lParam);
    if (CDialog* open = m_pPrompt.load(); open && open->GetSafeHwnd())
        open->PostMessage(WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
}
