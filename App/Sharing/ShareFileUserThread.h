// CShareFileUserThread: the user-interface thread of the share-link dialog, so that the
// dialog, its wait boxes and its requests never hold up the main window. Before the dialog
// opens it makes sure the first picked item has reached the NAS, and it sorts the picked
// and the filtered items into folders and files for the dialog. The controller makes it
// suspended with automatic deletion off and its members set, resumes it, and joins and
// deletes it on WM_USER+1507, which the thread posts as it ends.
#pragma once

#include "ShellDialogService.h"

#include "Afx.h"
#include "Threads.h"

#include <vector>

class CShareFileMainDlg;
class IPromptDialogService;
class ISessionService;

// The thread's first message to itself: the whole work of the thread.
#define WM_SHARE_THREAD_CONTINUE (WM_USER + 1900)

class CShareFileUserThread : public CWinThread {
    DECLARE_DYNCREATE(CShareFileUserThread)
public:
    CShareFileUserThread();
    ~CShareFileUserThread() override;

    // Set by the creator before the thread runs.
    HWND m_hMainWnd = nullptr;
    std::vector<CString> m_Items, m_FilteredItems; // relative to the base folder
    CString m_strBaseFolder;                       // ends in '\'
    ISessionService* m_pSession = nullptr;
    IPromptDialogService* m_pDialogs = nullptr;

    int m_nExitCode = -1;
    LONG m_lCancel = 0;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The dialog while it shows (for tests and the close request), else null.
    CShareFileMainDlg* GetDialog();

protected:
    afx_msg void OnShareInitContinue(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseRequest(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CRITICAL_SECTION m_dialogLock;
    CShareFileMainDlg* m_pDialog = nullptr;
};

// The program's windows of the shell's and the tray's requests: the share-link dialog's
// thread, the thread that shares a folder with NAS users, the smart-delete reminder and the
// camera import's worker (only for the default folder's pair: without one none is made).
// Without a display the reminder is answered as its close box answers it, told on the
// standard error.
class CTelvaShellDialogs : public IShellDialogService {
public:
    explicit CTelvaShellDialogs(IPromptDialogService* dialogs) : m_pDialogs(dialogs) {}

    CWinThread* NewShareUserThread(const CString& path, HWND mainWindow, ISessionService* session) override;
    CWinThread* NewShareFileUserThread(const std::vector<CString>& names, const std::vector<CString>& second,
                                       const CString& folder, HWND mainWindow,
                                       ISessionService* session) override;
    CWinThread* NewCameraImportThread(ISessionService* defaultSession, const CString& drive, BOOL fromMenu,
                                      HWND mainWindow) override;
    BOOL RunSmartDeleteWarning(const CString& text) override;

private:
    IPromptDialogService* m_pDialogs;
};
