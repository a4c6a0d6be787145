// What the two login pages (setup page one and the edit-connection page) do alike with their
// controls: the status line placed and sized to its text, and the "Search NAS" menu.
#pragma once

#include "CString.h"
#include "Wnd.h"

namespace TelvaLoginPage {

// Places the page's status line `link` 10 px right of the busy animation `busyId` while the
// animation shows (else where it stands), at least as wide as to the right edge of the
// control `edgeId`, and as high as `text` wrapped to that width plus 5 px (all scaled).
void FitStatusLine(CWnd& page, CWnd& link, const CString& text, int busyId, int edgeId);

// Pops up the search menu ("via LAN", "via Ozid") under the search button `buttonId`, one
// menu at a time: 1 px in from the button's left edge, 1 px above its bottom, 2 px narrower.
// The chosen command comes back to the page as WM_TELVA_MENU_COMMAND.
void PopupSearchMenu(CWnd& page, int buttonId);

} // namespace TelvaLoginPage
