// CTrayPopupDialog: the small window that opens beside the tray icon. The tray window makes
// it once, hidden, when it is created, places and shows it on a click, and destroys it
// with itself; the pop-up then deletes itself and clears the tray window's pointer to it.
// What it shows (the recent and the synchronizing files, its menus and buttons) comes with
// its lists.
#pragma once

#include "Afx.h"

class CTrayDialog;

class CTrayPopupDialog : public CDialog {
public:
    // The tray window that makes it, told before the window is created.
    explicit CTrayPopupDialog(CTrayDialog* owner);
    ~CTrayPopupDialog() override;

    // A tool window: no taskbar button of its own.
    BOOL OnInitDialog() override;

    CTrayDialog* m_pOwner = nullptr;
    // Set once the window exists: from then on the window's end deletes the object.
    BOOL m_bAutoDelete = FALSE;

protected:
    void PostNcDestroy() override;
};
