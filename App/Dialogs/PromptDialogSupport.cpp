/*
 * Measures and places the controls of a dialog and paints its frame, with the fixed sizes turned
 * into screen pixels by Scaled. The functions keep no state: each reads the current rectangles
 * from the windows, so the order of calls matters, and SetClientBottom has to come before
 * PlaceOkCancel, which works from the client area's bottom edge.
 */
#include "PromptDialogSupport.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "TelvaResource.h"

#include "MFCButton.h"
#include "WinApp.h"

namespace telvaprompt {

// The fraction is cut off, not rounded: 25 at a scale of 1.25 is 31.25 and gives 31.
int Scaled(double pixels) {
    return static_cast<int>(pixels * TelvaGetDpiScale());
}

void MakeTahoma(CFont& font, int pixels) {
    // The minus sign asks for the height of the characters; a positive value would mean the cell
    // height and give smaller letters.
    font.CreateFont(-Scaled(pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
}

CRect RectOf(const CWnd& dialog, int id) {
    CRect r;
    if (CWnd* control = dialog.GetDlgItem(id)) {
        control->GetWindowRect(&r);
        dialog.ScreenToClient(&r);
    }
    return r;
}

int WrappedHeight(CWnd& control) {
    CString words;
    control.GetWindowText(words);
    CRect own;
    control.GetClientRect(&own);
    CRect measured(0, 0, own.Width(), 0);
    CClientDC dc(&control);
    // A fresh DC holds the system font, so the control's own one is selected for measuring and the
    // old one put back before the DC goes.
    CFont* old = dc.SelectObject(control.GetFont());
    // DT_CALCRECT draws nothing and only stretches the rectangle downwards to fit the wrapped
    // lines.
    dc.DrawText(words, &measured, DT_CALCRECT | DT_WORDBREAK);
    dc.SelectObject(old);
    return measured.Height();
}

void MoveTo(CWnd& dialog, int id, int x, int y) {
    if (CWnd* control = dialog.GetDlgItem(id))
        control->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Place(CWnd& dialog, int id, const CRect& rect) {
    if (CWnd* control = dialog.GetDlgItem(id))
        control->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                              SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetClientBottom(CWnd& dialog, int bottom) {
    CRect window, client;
    dialog.GetWindowRect(&window);
    dialog.GetClientRect(&client);
    // The window is higher than its client area by its borders. With a window of 300, a client
    // area of 270 and a bottom of 200, the new height is 200 + 30 = 230.
    dialog.SetWindowPos(nullptr, 0, 0, window.Width(), bottom + (window.Height() - client.Height()),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetUpCloseButton(CWnd& dialog, CBCGPButton& button, int id) {
    const int size = Scaled(8);
    const auto icon = [size](UINT resource) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                               size, size, LR_DEFAULTCOLOR));
    };
    button.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    button.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    button.m_bTransparent = TRUE;
    CRect client;
    dialog.GetClientRect(&client);
    const int side = Scaled(10);
    const int top = (Scaled(28) - side) / 2;
    Place(dialog, id, CRect(client.right - Scaled(12) - side, top, client.right - Scaled(12), top + side));
}

void PlaceOkCancel(CWnd& dialog, int okId, int cancelId) {
    CRect client;
    dialog.GetClientRect(&client);
    const CRect cancel = RectOf(dialog, cancelId);
    const CRect ok = RectOf(dialog, okId);
    const int bottom = client.bottom - Scaled(25);
    // At scale 1, a client width of 400 and buttons 80 wide, Cancel starts at 400 - 35 - 80 = 285
    // and OK at 285 - 8 - 80 = 197.
    const int cancelLeft = client.right - Scaled(35) - cancel.Width();
    MoveTo(dialog, cancelId, cancelLeft, bottom - cancel.Height());
    MoveTo(dialog, okId, cancelLeft - Scaled(8) - ok.Width(), bottom - ok.Height());
}

void DrawFrame(CWnd& dialog, CDC& dc) {
    CRect client;
    dialog.GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(255, 255, 255));
    const int band = TelvaTitleStripBottom();
    dc.FillSolidRect(CRect(client.left, client.top, client.right, band), RGB(240, 240, 240));
    dc.FillSolidRect(CRect(client.left, band, client.right, band + 1), RGB(221, 221, 221));
    CBrush border;
    border.CreateSolidBrush(RGB(176, 176, 176));
    // Drawn last, since the fills before it reach to the edges and would cover the border.
    dc.FrameRect(&client, &border);
    border.DeleteObject();
}

} // namespace telvaprompt
