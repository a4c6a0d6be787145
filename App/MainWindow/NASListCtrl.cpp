/*
 * Shows the NAS connections as tiles with a state icon, three text fields and a badge counting
 * waiting share items. Init builds the image lists, columns and tile layout once, whether the
 * control is created or attached to an existing window. Custom draw colours each row, keeps
 * m_nCurrentRow selected and finally calls DrawBadge, which stores the badge's rectangle in the
 * row's NASListItemData. The click and cursor handlers rely on that stored rectangle through
 * BadgeUnderCursor, so a badge can be hit only after it has been painted.
 */
#include "NASListCtrl.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <iterator>

BEGIN_MESSAGE_MAP(CNASListCtrl, CBCGPListCtrl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_NCCALCSIZE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
ON_NOTIFY_REFLECT(NM_CLICK, &ThisClass::OnClick)
ON_NOTIFY_REFLECT(NM_DBLCLK, &ThisClass::OnDblClick)
ON_NOTIFY_REFLECT(NM_RCLICK, &ThisClass::OnRightClick)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kRowText = RGB(47, 47, 47);
constexpr COLORREF kHighlight = RGB(223, 231, 241);
constexpr COLORREF kNameText = RGB(0, 0, 0);
constexpr COLORREF kAddressText = RGB(102, 102, 102);
constexpr COLORREF kUserText = RGB(51, 51, 51);
constexpr COLORREF kBadgeFill = RGB(255, 204, 0);
constexpr COLORREF kBadgePen = RGB(170, 165, 0);
constexpr COLORREF kBadgeText = RGB(47, 47, 47);
// The state icons' resources, in image-list order.
constexpr UINT kStateIcons[kNasIconCount] = {
    IDI_NAS_STATE_IDLE,   IDI_NAS_STATE_BUSY,        IDI_NAS_STATE_ERROR,        IDI_NAS_STATE_MAX_FILES,
    IDI_NAS_STATE_PAUSED, IDI_NAS_STATE_NOT_ENABLED, IDI_NAS_STATE_DISCONNECTED, IDI_NAS_STATE_MAINTENANCE};
// Titles and widths run in parallel, and Init's loop counts to 3. The position is also the
// sub-item number OnCustomDraw colours by: 0 name, 1 address, 2 user.
constexpr UINT kColumnTitles[] = {IDS_HISTORY_NAS, IDS_COLUMN_IP_ADDRESS, IDS_COLUMN_USER_NAME};
constexpr int kColumnWidths[] = {250, 120, 120};

} // namespace

// OnDestroy may have freed the badge font and icon already; it sets them to null, so they are not
// freed twice. The bold font is freed only here.
CNASListCtrl::~CNASListCtrl() {
    if (m_pBoldFont) {
        m_pBoldFont->DeleteObject();
        delete m_pBoldFont;
    }
    if (m_pBadgeFont) {
        m_pBadgeFont->DeleteObject();
        delete m_pBadgeFont;
    }
    if (m_hBadgeIcon)
        ::DestroyIcon(m_hBadgeIcon);
}

// Covers a control attached to an existing window, which gets no WM_CREATE. Init's answer is
// dropped here; for a window being created, OnCreate calls it again and acts on the result.
void CNASListCtrl::PreSubclassWindow() {
    CBCGPListCtrl::PreSubclassWindow();
    Init();
}

int CNASListCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    // Returning -1 makes the creation of the window fail, so a created list never runs without its
    // columns and images.
    if (CBCGPListCtrl::OnCreate(lpCreateStruct) == -1 || !Init())
        return -1;
    CWnd* parent = GetParent();
    HFONT parentFont = parent ? reinterpret_cast<HFONT>(parent->SendMessage(WM_GETFONT)) : nullptr;
    LOGFONTW bold{};
    // The bold font is the parent's font with a new height and weight. It is optional: if the
    // parent has none or the creation fails, m_pBoldFont stays null and OnCustomDraw leaves the
    // DC's font alone.
    if (parentFont && ::GetObjectW(parentFont, sizeof(bold), &bold) && !m_pBoldFont) {
        bold.lfHeight = TelvaScaled(18);
        bold.lfWeight = FW_BOLD;
        auto* font = new CFont;
        if (font->CreateFontIndirect(&bold))
            m_pBoldFont = font;
        else
            delete font;
    }
    return 0;
}

// Can be called again after a failure: the checks on existing handles keep what an earlier try
// made, and m_bInitDone is set only at the very end.
BOOL CNASListCtrl::Init() {
    if (m_bInitDone)
        return TRUE;
    const double s = TelvaGetDpiScale();
    const int iconSize = TelvaScaled(52, s);
    if (!m_imgNormal.GetSafeHandle() && !m_imgNormal.Create(iconSize, iconSize, ILC_COLOR32, 0, 1))
        return FALSE;
    for (int i = 0; i < kNasIconCount; ++i) {
        HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kStateIcons[i]));
        // Positions are remembered because a failed load shifts the later ones: if the second icon
        // is missing, it gets -1 and the third lands at index 1.
        m_nIconIndex[i] = icon ? m_imgNormal.Add(icon) : -1;
    }
    if (!m_imgSmall.GetSafeHandle())
        m_imgSmall.Create(TelvaScaled(3, s), TelvaScaled(26, s), ILC_COLOR4, 10, 10);
    SetImageList(&m_imgNormal, LVSIL_NORMAL);
    SetImageList(&m_imgSmall, LVSIL_SMALL);
    // From here on OnNcCalcSize strips the horizontal scroll bar whenever the frame is computed.
    m_bSuppressHScroll = TRUE;
    // The tile view shows sub-items as further lines under the name, so the columns must exist
    // although no column header is visible.
    for (int c = 0; c < 3; ++c)
        if (InsertColumn(c, TelvaLoadString(kColumnTitles[c]), LVCFMT_LEFT, kColumnWidths[c]) < 0)
            return FALSE;
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    SetView(LV_VIEW_TILE);
    LVTILEVIEWINFO tiles{};
    tiles.cbSize = sizeof(tiles);
    tiles.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS | LVTVIM_LABELMARGIN;
    tiles.dwFlags = LVTVIF_FIXEDWIDTH | LVTVIF_FIXEDHEIGHT;
    tiles.sizeTile = {TelvaScaled(250, s), TelvaScaled(100, s)};
    tiles.cLines = 3;
    SetTileViewInfo(&tiles);
    if (!m_hBadgeIcon)
        m_hBadgeIcon =
            static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_NAS_SHARE_BADGE),
                                            IMAGE_ICON, TelvaScaled(15, s), TelvaScaled(13, s), 0));
    if (!m_pBadgeFont) {
        auto* font = new CFont;
        // A negative height asks for the height of the characters, a positive one, as for the bold
        // font, for that of the whole text cell. Without this font the badge text uses whatever
        // font the DC holds.
        if (font->CreateFont(TelvaScaled(-10, s), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma"))
            m_pBadgeFont = font;
        else
            delete font;
    }
    m_bInitDone = TRUE;
    return TRUE;
}

void CNASListCtrl::OnDestroy() {
    if (m_pBadgeFont) {
        m_pBadgeFont->DeleteObject();
        delete m_pBadgeFont;
        m_pBadgeFont = nullptr;
    }
    if (m_hBadgeIcon) {
        ::DestroyIcon(m_hBadgeIcon);
        m_hBadgeIcon = nullptr;
    }
    CBCGPListCtrl::OnDestroy();
}

void CNASListCtrl::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp) {
    // The style goes before the base class computes the client area, so no space is set aside for
    // the bar.
    if (m_bSuppressHScroll)
        ModifyStyle(WS_HSCROLL, 0, 0);
    CBCGPListCtrl::OnNcCalcSize(bCalcValidRects, lpncsp);
}

// A row's item data must be zero or point to a live NASListItemData, since callers read and write
// through it. This class does not free the record.
NASListItemData* CNASListCtrl::Record(int row) const {
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<NASListItemData*>(GetItemData(row));
}

void CNASListCtrl::ReselectCurrentRow() {
    // A negative m_nCurrentRow means no current row.
    if (m_nCurrentRow >= 0)
        SetItemState(m_nCurrentRow, LVIS_SELECTED, LVIS_SELECTED);
}

// Each row passes through the item stage, then its sub-item stages, then their post-paint. The
// selected state is changed on the way, so the order of the stages matters.
void CNASListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT: {
        cd->clrText = kRowText;
        bool highlight = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        // The current row is highlighted even if the list view has lost its selection.
        if (row == m_nCurrentRow) {
            SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            highlight = true;
        }
        if (highlight || (cd->nmcd.uItemState & CDIS_FOCUS)) {
            cd->clrFace = kHighlight;
            cd->clrTextBk = kHighlight;
            // Our own highlight: the system's selection colour is not painted over it.
            SetItemState(row, 0, LVIS_SELECTED);
        }
        if (m_pBoldFont && m_pBoldFont->GetSafeHandle())
            m_hSavedFont = static_cast<HFONT>(::SelectObject(cd->nmcd.hdc, m_pBoldFont->GetSafeHandle()));
        *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NEWFONT;
        return;
    }
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        // The name is black, the address and the user are shades of grey.
        if (cd->iSubItem == 0)
            cd->clrText = kNameText;
        else if (cd->iSubItem == 1)
            cd->clrText = kAddressText;
        else if (cd->iSubItem == 2)
            cd->clrText = kUserText;
        // The item stage cleared the selected state to keep the system colour away; here it comes
        // back, for the current row only.
        if (row == m_nCurrentRow)
            SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        // The font saved at the item stage goes back at the row's first sub-item. Clearing the
        // handle keeps the later ones from selecting it again.
        if (m_hSavedFont) {
            ::SelectObject(cd->nmcd.hdc, m_hSavedFont);
            m_hSavedFont = nullptr;
        }
        *pResult = CDRF_NOTIFYPOSTPAINT;
        return;
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        // Drawn after the sub-item's own painting, which would otherwise cover the badge.
        DrawBadge(row, cd->nmcd.hdc);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    default:
        *pResult = CDRF_DODEFAULT;
    }
}

// Draws the badge or withdraws it, and records the result for hit testing. It runs at each
// sub-item's post-paint, so repeated calls for one row must leave the same state.
void CNASListCtrl::DrawBadge(int row, HDC dc) {
    NASListItemData* record = Record(row);
    IMainWindowService* window = TelvaGetMainWindow();
    // The connection is checked with the main window before any call through the pointer.
    if (!record || !record->pConnection || !window || !window->IsConnectionValid(record->pConnection))
        return;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    wchar_t name[260] = {};
    item.pszText = name;
    item.cchTextMax = static_cast<int>(std::size(name));
    if (!GetItem(&item))
        return;
    ::SetBkMode(dc, TRANSPARENT);
    const double s = TelvaGetDpiScale();
    const LONG count = record->pConnection->GetWaitedShareItemsTotal();
    CRect icon, line;
    // The order counts: the rectangles are fetched last, and a true result guarantees that both
    // are filled. A row whose second line is at or above the top of the client area gets no badge.
    bool due = item.iImage >= 0 && item.iImage != m_nIconIndex[kNasIconNotEnabled] && count != 0 &&
               record->pConnection->GetNasEngineConnection() != nullptr && name[0] != 0 &&
               GetSubItemRect(row, 0, LVIR_ICON, icon) && GetSubItemRect(row, 1, LVIR_BOUNDS, line) &&
               line.top > 0;
    if (!due) {
        // A zero top is what BadgeUnderCursor takes as "no badge", so an old position cannot be
        // clicked. The tooltip goes with it.
        record->nBadgeLeft = record->nBadgeTop = record->nBadgeRight = record->nBadgeBottom = 0;
        if (record->hToolTip) {
            ::DestroyWindow(record->hToolTip);
            record->hToolTip = nullptr;
        }
        return;
    }
    CString text;
    // 9 shows as "9" and 10 as "9+", which keeps the text within two characters; the tooltip still
    // gets the full count.
    if (count <= 9)
        text.Format(L"%d", static_cast<int>(count));
    else
        text = L"9+";
    // The badge follows the end of the name and sits above the address line, so it moves with the
    // length of the name.
    const int x = icon.right + GetStringWidth(name) + TelvaScaled(12, s);
    const int y = line.top - TelvaScaled(18, s);
    if (m_hBadgeIcon)
        ::DrawIconEx(dc, x, y, m_hBadgeIcon, TelvaScaled(15, s), TelvaScaled(13, s), 0, nullptr, DI_NORMAL);
    CRect box;
    // Before scaling, the icon covers 15 by 13 from (x, y) and the box 18 by 13 from (x + 5, y +
    // 5). They overlap, and together they take up 23 by 18.
    box.left = x + TelvaScaled(5, s);
    box.top = y + TelvaScaled(5, s);
    box.right = box.left + TelvaScaled(18, s);
    box.bottom = box.top + TelvaScaled(13, s);
    HPEN pen = ::CreatePen(PS_SOLID, 1, kBadgePen);
    HBRUSH brush = ::CreateSolidBrush(kBadgeFill);
    // The old pen and brush are kept because a GDI object must be out of the DC before it is
    // deleted.
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    ::RoundRect(dc, box.left, box.top, box.right, box.bottom, TelvaScaled(8, s), TelvaScaled(5, s));
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    HGDIOBJ oldFont = m_pBadgeFont ? ::SelectObject(dc, m_pBadgeFont->GetSafeHandle()) : nullptr;
    ::SetTextColor(dc, kBadgeText);
    ::DrawTextW(dc, text, text.GetLength(), &box, DT_CENTER | DT_SINGLELINE);
    if (oldFont)
        ::SelectObject(dc, oldFont);
    // In client coordinates, from the icon's corner to the box's far corner, so both parts react
    // to the mouse.
    record->nBadgeLeft = x;
    record->nBadgeTop = y;
    record->nBadgeRight = box.right;
    record->nBadgeBottom = box.bottom;
    // The count or the place may have changed since the last paint, so the tooltip is made anew;
    // the old window must go first or its handle would be lost.
    if (record->hToolTip)
        ::DestroyWindow(record->hToolTip);
    CString tip;
    tip.Format(TelvaLoadString(IDS_NAS_LIST_NEW_SHARING), static_cast<int>(count));
    record->hToolTip =
        TelvaUtils::CreateToolTip(m_hWnd, 0, tip, nullptr, RECT{x, y, box.right, box.bottom + 5});
}

// Looks only at the row under the cursor and returns its record when the cursor is on the badge,
// else null. The position is the cursor's present one, not that of the message being handled.
NASListItemData* CNASListCtrl::BadgeUnderCursor() {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    LVHITTESTINFO hit{};
    hit.pt = cursor;
    int row = HitTest(&hit);
    if (row < 0) {
        // The first test has written its result into the structure, so it is reset before the
        // second.
        hit = LVHITTESTINFO{};
        hit.pt = cursor;
        row = SubItemHitTest(&hit);
    }
    NASListItemData* record = Record(row);
    if (!record || record->nBadgeTop == 0)
        return nullptr;
    const CRect badge(record->nBadgeLeft, record->nBadgeTop, record->nBadgeRight, record->nBadgeBottom);
    return badge.PtInRect(cursor) ? record : nullptr;
}

void CNASListCtrl::OnClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // Posted, so the parent acts after the list has finished with the click. The message does not
    // name the row.
    if (BadgeUnderCursor() && GetParent())
        GetParent()->PostMessage(WM_TELVA_NAS_LIST_BADGE_CLICK, 0, 1);
}

BOOL CNASListCtrl::OnSetCursor(CWnd*, UINT, UINT) {
    if (BadgeUnderCursor()) {
        if (!m_bHandCursor) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            m_bHandCursor = TRUE;
        }
    } else {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        m_bHandCursor = FALSE;
    }
    // TRUE ends the handling of the message; otherwise default processing could replace the cursor
    // just set.
    return TRUE;
}

void CNASListCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    UINT flags = 0;
    HitTest(point, &flags);
    // A click on empty space would clear the selection the page keeps.
    if (flags & LVHT_NOWHERE)
        return;
    CBCGPListCtrl::OnLButtonDown(nFlags, point);
}

void CNASListCtrl::OnDblClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    // OnLButtonDown holds back only single presses. A double click on empty space still reaches
    // the list view and can clear the selection, so it is restored here.
    if (reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem < 0)
        ReselectCurrentRow();
}

void CNASListCtrl::OnRightClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* click = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
    if (click->iItem < 0) {
        ReselectCurrentRow();
        return;
    }
    // Sent, not posted: lParam points to the notification's own structure, which is valid only
    // until this handler returns.
    if (GetParent())
        GetParent()->SendMessage(WM_TELVA_NAS_LIST_RIGHT_CLICK, 0, reinterpret_cast<LPARAM>(click));
}
