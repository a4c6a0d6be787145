// What the activity centres' pages share of their controls: the pictures and fonts they
// load, the NAS box, the search box's button, the paging buttons and the worker a page
// waits for behind the please-wait dialog.
#pragma once

#include "AfxGdi.h"
#include "Afx.h"

#include <functional>

class CComboBox;
class CDialog;
class CMFCButton;
class CSearchEdit;
class IConnectionService;

// Posted by a worker when it has ended; it ends the please-wait dialog.
#define WM_TELVA_CENTRE_WORKER_DONE (WM_USER + 2119)

namespace centreui {

HICON LoadIconAt(UINT id, int width, int height);
// Tahoma of `pixels` times the display scale.
void MakeFont(CFont& font, int pixels, int weight = FW_NORMAL);
// The child's rectangle in the parent's client coordinates (empty for none).
CRect ChildRectOf(CWnd& parent, CWnd* child);

// The NAS box: "All" first when asked for, then every connection of the main window with a
// name, in its order, each with its number as item data; the preselected one chosen (else
// the first entry).
void FillNasBox(CComboBox& box, IConnectionService* preselected, bool withAll);
// The search box's button in search (magnifier) or clear (cross) mode.
void SetSearchButton(CSearchEdit& edit, int kind);
// The Refresh, First, Previous, Next and Last image buttons with their pictures and tips.
void SetPagerButtons(CMFCButton& refresh, CMFCButton& first, CMFCButton& previous, CMFCButton& next,
                     CMFCButton& last);

// A control given no colour of its own: an edit, button, scroll bar or static gets its text in
// `text` with no background of its own, over the window's `background`; any other kind
// gets `background` too, or `base` while that brush is not made.
HBRUSH ControlColours(CDC* pDC, UINT nCtlColor, COLORREF text, const CBrush& background, HBRUSH base);

// The colours of the centres' lists: cell text, link-cell text, a selected row's background
// and the grid lines.
constexpr COLORREF kCellText = RGB(47, 47, 47);
constexpr COLORREF kLinkText = RGB(26, 100, 225);
constexpr COLORREF kSelectedRow = RGB(239, 246, 254);
constexpr COLORREF kGridLine = RGB(201, 204, 207);

// A list cell's text as the centres' lists draw it: one line from 10 pixels in, cut with an
// ellipsis 3 pixels before the cell's end, placed for the font height `h` (negative, as in a
// LOGFONT), in the colour, over what is drawn already.
void DrawCellText(CDC& dc, const CString& text, const CRect& cell, int h, COLORREF colour);

// Runs `work` on a worker thread and waits for it: `firstWaitMs` alone (0: none), then
// inside a please-wait dialog on the page showing `message`, which the worker's
// WM_TELVA_CENTRE_WORKER_DONE ends through the page (`waitSlot` holds the dialog meanwhile).
// The worker has ended when this returns; FALSE when it could not be started.
BOOL RunWorker(CWnd& page, const std::function<void()>& work, DWORD firstWaitMs, const CString& message,
               CDialog*& waitSlot);

} // namespace centreui
