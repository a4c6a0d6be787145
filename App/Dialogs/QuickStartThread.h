// The guides' own user-interface threads, so that the main window's message loop keeps
// running while a guide is open. The main window makes one suspended and not auto-deleting,
// sets its notify window and its show flag (or mode value) and resumes it. The thread
// posts itself WM_USER+850, which shows the guide; WM_USER+888 closes an open guide. At its
// end it posts the notify window WM_USER+2140 (quick start) or WM_USER+2147 (space-saving
// guide); a thread without a notify window ends at once and posts nothing.
#pragma once

#include "Afx.h"
#include "Threads.h"

#include <atomic>

#define WM_TELVA_GUIDE_SHOW (WM_USER + 850)
#define WM_TELVA_GUIDE_CLOSE (WM_USER + 888)
#define WM_TELVA_QUICK_START_COMPLETE (WM_USER + 2140)
#define WM_TELVA_CLOUD_QUICK_START_COMPLETE (WM_USER + 2147)

class CGuideDlg;

class CQuickStartThread : public CWinThread {
    DECLARE_DYNCREATE(CQuickStartThread)
public:
    CQuickStartThread() = default;

    // Set before the thread runs.
    HWND m_hNotifyWnd = nullptr;
    BOOL m_bShow = TRUE;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The guide running now (null when none).
    CGuideDlg* GetOpenGuide() const { return m_pDialog.load(); }
    // From any thread: the open guide is closed and none is shown any more, also when the
    // request comes before the guide is shown.
    void RequestClose();

protected:
    // Runs the dialog modally, counted as one of the main window's open modal dialogs.
    void RunGuide(CGuideDlg& dialog);
    virtual UINT CompletionMessage() const { return WM_TELVA_QUICK_START_COMPLETE; }

    afx_msg void OnShowGuide(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseGuide(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    std::atomic<CGuideDlg*> m_pDialog{nullptr};
    std::atomic<BOOL> m_bClosing{FALSE};
    BOOL m_bNotify = FALSE;
};

class CCloudQuickStartThread : public CQuickStartThread {
    DECLARE_DYNCREATE(CCloudQuickStartThread)
public:
    CCloudQuickStartThread() = default;

    // 0: the space-saving guide is shown, then the space-saving prompt when the main window
    // asks for it; 1: the prompt alone, at its acknowledgement. The prompt is shown only
    // with cloud files.
    int m_nMode = 0;

    // The space-saving prompt running now (null when none).
    CDialog* GetOpenPrompt() const { return m_pPrompt.load(); }

protected:
    UINT CompletionMessage() const override { return WM_TELVA_CLOUD_QUICK_START_COMPLETE; }
    afx_msg void OnShowCloudGuide(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCloseCloudGuide(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    std::atomic<CDialog*> m_pPrompt{nullptr};
};
