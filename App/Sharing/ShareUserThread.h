// CShareUserThread: the user-interface thread of one request to share a folder with NAS
// users (the shell's share command). It asks the NAS whether the folder is already a team
// folder and then shows one window: the share-to-users dialog for a folder not shared yet,
// the team folder's settings for one the user shares, or a message. The controller makes
// it suspended with automatic deletion off, resumes it, asks it to close with the thread
// message TELVA_SHARE_THREAD_MSG_CLOSE when another request comes or the program ends, and
// joins and deletes it on WM_USER+1506, which the thread posts as it ends.
#pragma once

#include "ShellDialogService.h"

#include "Afx.h"
#include "Threads.h"

class CDialog;
class IPromptDialogService;
class ISessionService;
struct PromptDialog;

// The thread's first message to itself: the whole work of the thread.
#define WM_SHARE_USER_REQUEST (WM_USER + 1800)

class CShareUserThread : public CWinThread {
    DECLARE_DYNCREATE(CShareUserThread)
public:
    CShareUserThread();
    ~CShareUserThread() override;

    // Set by the creator before the thread runs.
    HWND m_hNotifyWnd = nullptr;
    CString m_strPath;
    ISessionService* m_pSession = nullptr;
    IPromptDialogService* m_pDialogs = nullptr;

    int m_nResult = -1;
    LONG m_lCancel = 0;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The share-to-users dialog while it shows (for tests), else null.
    CDialog* GetDialog();

protected:
    afx_msg void OnShareRequest(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCancelRequest(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CRITICAL_SECTION m_dialogLock;
    CDialog* m_pDialog = nullptr;
    PromptDialog* m_pPrompt = nullptr; // the team folder's settings while they show
};
