/*
 * Fits a login page's status line to its text and opens the search menu, of which g_pTelvaMenuDlg
 * allows one at a time.
 */
#include "LoginPageControls.h"

#include "DpiScale.h"
#include "SetupResource.h"
#include "TelvaMenuDlg.h"
#include "TelvaStringTable.h"

#include "AfxGdi.h"

#include <algorithm>

namespace TelvaLoginPage {

void FitStatusLine(CWnd& page, CWnd& link, const CString& text, int busyId, int edgeId) {
    CRect rc, busy, edge;
    link.GetWindowRect(&rc);
    page.ScreenToClient(&rc);
    if (CWnd* b = page.GetDlgItem(busyId)) {
        b->GetWindowRect(&busy);
        page.ScreenToClient(&busy);
        // While the animation is hidden the text starts at the animation's own left edge, so no
        // gap is left for it.
        rc.left = b->IsWindowVisible() ? busy.right + TelvaScaled(10) : busy.left;
    }
    if (CWnd* e = page.GetDlgItem(edgeId)) {
        e->GetWindowRect(&edge);
        page.ScreenToClient(&edge);
        rc.right = std::max<LONG>(rc.right, edge.right);
    }
    CClientDC dc(&link);
    CFont* old = dc.SelectObject(link.GetFont());
    CRect measure(0, 0, rc.Width(), 0);
    // An empty text is measured as one space, so the line keeps the height of one text line.
    dc.DrawText(text.IsEmpty() ? CString(L" ") : text, &measure, DT_WORDBREAK | DT_CALCRECT);
    dc.SelectObject(old);
    rc.bottom = rc.top + measure.Height() + TelvaScaled(5);
    link.MoveWindow(&rc);
    link.Invalidate();
}

void PopupSearchMenu(CWnd& page, int buttonId) {
    if (g_pTelvaMenuDlg)
        return;
    auto* menu = new CTelvaMenuDlg(&page);
    menu->AddCommand(IDS_INIT1_VIA_LAN, TelvaLoadString(IDS_INIT1_VIA_LAN));
    menu->AddCommand(IDS_INIT1_VIA_OZID, TelvaLoadString(IDS_INIT1_VIA_OZID));
    CRect button;
    if (CWnd* search = page.GetDlgItem(buttonId))
        search->GetWindowRect(&button);
    const POINT anchor{button.left + 1, button.bottom - 1};
    const SIZE size{button.Width() - 2, 0};
    // The global takes the menu once it is up; a menu that fails to open is deleted here, and the
    // global stays null for the next click.
    if (menu->PopupForWindow(&anchor, &size, &page))
        g_pTelvaMenuDlg = menu;
    else
        delete menu;
}

} // namespace TelvaLoginPage
