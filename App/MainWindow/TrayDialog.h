// CTrayDialog: the main window's presence in the notification area. It adds the icon when
// the window is made and again whenever Explorer starts anew, swaps and animates the icon,
// shows balloons and answers the icon's mouse events: a single left click (once the
// double-click time has passed without a second), a right click or the context-menu key
// open the tray pop-up beside the pointer, a double click brings up the main window, a
// click on a balloon does what the balloon was shown for. Which icon, animation and tip
// the icon has is the main window's choice; this class is the mechanism.
//
// It also owns the update checker (UpdateNotification.h): the first check a minute or two
// after the window is made, then one a day or on request; the outcome comes back to the
// window's thread, which applies the staged rollout to automatic checks, has the main
// window show the notice and arms the next check.
//
// It derives from the page container, and the main window from it, so the three are one
// window; it reaches the main window as the application's main window.
#pragma once

#include "TelvaPageDlg.h"
#include "TrayService.h"
#include "UpdateNotification.h"

#include <cstddef>
#include <vector>

class CTrayPopupDialog;

// The icon's callback message (wParam: the icon's id, lParam: the mouse message).
#define WM_TELVA_TRAY_NOTIFY (WM_USER + 2111)
// Posted to the main window when the icon is double-clicked before its start-up finished.
#define WM_TELVA_SHOW_QUICK_START (WM_USER + 1534)
// Posted by the update checker with a heap copy of a check's outcome (lParam), which the
// window takes over.
#define WM_TELVA_UPDATE_NOTIFY (WM_USER + 2118)
// Posted to the main window by a click on a balloon of kind 3.
#define ID_TELVA_BALLOON_COMMAND 32785

#define TRAY_TIMER_UPDATE_CHECK 1522
#define TRAY_TIMER_ANIMATION 1523
// The single-click delay: a timer of its own, because the main window's timer 1 is its NAS
// enumeration's.
#define TRAY_TIMER_SINGLE_CLICK 1524
#define TRAY_TIMER_SHOW_MAXIMIZED 1337
#define TRAY_ANIMATION_PERIOD_MS 1000
// The period between automatic update checks unless the registry sets another.
#define TRAY_UPDATE_CHECK_PERIOD_MS 86400000u

// The notices of the update check that the main window's prompt thread shows.
#define TELVA_PROMPT_NEWER_AFTER_MANUAL_CHECK 6
#define TELVA_PROMPT_NEWER_AFTER_AUTOMATIC_CHECK 7
#define TELVA_PROMPT_NO_UPDATE 8
#define TELVA_PROMPT_UPDATE_CHECK_FAILED 9

class CTrayDialog : public CTelvaPageDlg, public ITrayService {
public:
    CTrayDialog(UINT nIDTemplate, CWnd* pParentWnd);
    ~CTrayDialog() override;

    BOOL OnInitDialog() override;

    // ---- ITrayService
    BOOL TrayShow() override;
    BOOL UpdateTrayIcon() override;
    void SetTrayIcon(UINT iconId) override;
    void SetTrayTip(const CString& tip) override;
    BOOL AddAnimationIcon(UINT iconId) override;
    UINT_PTR StartIconAnimation() override;
    void ClearIconAnimation() override;
    void ShowBalloon(LPCWSTR title, LPCWSTR text, LPCWSTR path, int kind, DWORD infoFlags) override;
    HWND GetTrayPopupWindow() const override;

    // What the icon's events do, at the pointer's screen position.
    virtual void OnTrayLButtonDblClk(int x, int y);
    // Places the pop-up beside the point and shows it (also for the delayed single click).
    virtual void OnTrayRButtonUp(int x, int y);
    virtual void OnTrayBalloonClick(int x, int y);

    // Handler of WM_TELVA_TRAY_NOTIFY; answers 0.
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);

    // ---- the update check

    // Checks are scheduled unless the setting "EnableCheckforUpdate" is there and not 1.
    BOOL IsUpdateCheckEnabled();
    // Arms timer 1522, which starts the next check.
    void _SetUpdateCheckTimer(UINT periodMs);
    // Starts a check now: kind 1 for one the user asked for, 0 for an automatic one. A
    // check already running answers it.
    void CheckUpdateNow(int kind);
    // The setting "ForceDownloadVersion" (0 when missing): an update counts as available.
    DWORD GetForceDownloadVersion();
    // An update can be offered: forced, or the last check found a newer build with an
    // address to fetch it from.
    BOOL IsUpdateAvailable();
    // This installation's rollout bucket, a hexadecimal digit; 0 when none can be had.
    WCHAR GetCanaryDeploymentSeed();
    // The checker's callback, on its thread: posts a copy of the outcome to the window.
    static void OnUpdateCheckResult(UpdateCheckResult* result);
    // Handler of WM_TELVA_UPDATE_NOTIFY; answers 0.
    afx_msg LRESULT OnUpdateNotify(WPARAM wParam, LPARAM lParam);

    // ---- members

    NOTIFYICONDATAW m_TrayData{};
    // While set, the minimise system commands are dropped.
    BOOL m_bMinimizeToTray = TRUE;
    // The pop-up while it exists; it clears this pointer when its window goes.
    CTrayPopupDialog* m_pTrayPopup = nullptr;
    // Clear: the icon is not added when the window is made, TrayShow does nothing once the
    // icon was shown, and no animation starts.
    BOOL m_bTrayIconEnabled = TRUE;
    BOOL m_bTrayIconVisible = FALSE; // an add succeeded
    UINT_PTR m_nAnimationTimer = 0;
    std::vector<UINT> m_AnimationIcons;
    // The next animation icon; npos: the next tick starts at the first.
    size_t m_nAnimationPos = static_cast<size_t>(-1);
    UINT m_uTaskbarCreated = 0;
    CString m_strBalloonPath;
    int m_nBalloonActionKind = 0; // 1 opens the balloon path, 3 posts the balloon command
    // The tick of a single left click waiting for its timer; 0 when none waits.
    DWORD m_dwPendingClickTick = 0;
    UINT m_uDoubleClickTime = 0;
    POINT m_ptPendingClick{};
    RECT m_rcTrayPopup{}; // its width and height place the pop-up
    int m_nTrayIconSize = 16;
    UpdateNotification m_UpdateNotification;
    // The last check's outcome; only the window's thread reads or writes it.
    UpdateCheckResult m_UpdateResult;
    int m_nManualCheckKind = 0; // 1 while a check the user asked for is pending

    // The main window is centred the first time the tray shows it, once per process.
    static bool s_bMainWindowCentred;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    DECLARE_MESSAGE_MAP()

private:
    void NextAnimationIcon();
    // Starts the checker and arms the first check (from OnCreate); stops it again and
    // frees the outcomes still on their way (from OnDestroy).
    void StartUpdateChecks();
    void StopUpdateChecks();
};
