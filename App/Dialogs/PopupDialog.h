// The conventions of the program's small pop-up dialogs: each registers in the main
// window's list of open dialogs while it lives, lays its template out for the screen's DPI,
// is dragged by the caption strip along its top, ends when the main window closes its
// dialogs (WM_USER+2112) with the result its kind gives, and draws its other texts in the
// dark grey on white.
#pragma once

#include "DialogFontScaler.h"

#include "AfxGdi.h"
#include "Dialog.h"

#include <functional>

// The pop-ups' background: white, the caption strip's light grey band along the top with
// its dividing line, and the grey frame round the whole client area.
void TelvaPaintPopupFrame(CDC* pDC, const CRect& client);

class CTelvaPopupDlg : public CDialog {
public:
    // Told the dialog's window once it is made (before its own set-up goes on), and null
    // when it goes: the dialog service's record of the running dialog.
    std::function<void(HWND)> m_onWindow;

protected:
    CTelvaPopupDlg(UINT templateId, CWnd* pParent) : CDialog(templateId, pParent), m_unTemplate(templateId) {}
    ~CTelvaPopupDlg() override { m_brWhite.DeleteObject(); }

    BOOL OnInitDialog() override;
    // The result of the main window's close of its open dialogs.
    virtual INT_PTR CloseResult() const { return IDCANCEL; }
    // Ends the dialog with that result; a modeless kind overrides it.
    virtual void EndPopup(INT_PTR result) { EndDialog(static_cast<int>(result)); }
    // The colours of a control that is not one of the dialog's own texts.
    HBRUSH OtherControlColor(CDC* pDC, UINT nCtlColor, HBRUSH base);

    afx_msg LRESULT OnCloseOpenDialogs(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    UINT m_unTemplate;
    DialogFontScaler m_fontScaler;
    CBrush m_brWhite;

private:
    bool m_bRegistered = false;
};
