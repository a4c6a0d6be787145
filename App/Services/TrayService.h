// What the controller asks of the tray window: the notification-area icon's image, tip,
// animation and balloons, and the tray pop-up's window. The tray window, which the main
// window derives from, implements it; the controller's tests use the one recording fake
// (tests/fixtures/FakeTray.h).
#pragma once

#include "CString.h"
#include "WinTypes.h"

class ITrayService {
public:
    virtual ~ITrayService() = default;

    // Shows the icon: adds it when it is not shown yet, else applies it and adds it again
    // when the shell lost it. FALSE when it is not shown.
    virtual BOOL TrayShow() = 0;
    // Applies the icon's image and tip, adding the icon first when it is not shown; FALSE
    // when the shell refused.
    virtual BOOL UpdateTrayIcon() = 0;
    // Makes the icon resource current, for the next UpdateTrayIcon; an icon that does not
    // load leaves the current one.
    virtual void SetTrayIcon(UINT iconId) = 0;
    // The icon's tip (its first 127 characters), for the next UpdateTrayIcon.
    virtual void SetTrayTip(const CString& tip) = 0;
    // Appends an icon to the animation; FALSE only when memory runs out.
    virtual BOOL AddAnimationIcon(UINT iconId) = 0;
    // Cycles the animation's icons, one a second, from the first; 0 when the icon is
    // switched off or the animation has no icon.
    virtual UINT_PTR StartIconAnimation() = 0;
    // Stops the animation and empties its list.
    virtual void ClearIconAnimation() = 0;
    // A balloon at the icon (nothing while notifications are off): title and text (null:
    // none), cut to what the notification area holds; the path a click opens (kind 1; 0
    // counts as 1), or kind 3, whose click posts the balloon command to the main window;
    // extra NIIF_* flags.
    virtual void ShowBalloon(LPCWSTR title, LPCWSTR text, LPCWSTR path, int kind, DWORD infoFlags) = 0;
    // The tray pop-up's window, null while there is none.
    virtual HWND GetTrayPopupWindow() const = 0;
};
