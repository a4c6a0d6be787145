/*
 * Shows changed files as tiles of a fixed size and gives each drawn row its icon buttons. Painting
 * drives it: OnCustomDraw calls PlaceButtons for the row, and RowButton makes or moves the buttons
 * kept in the row's ChangedFileItem. Scrolling, the wheel and the list view's timer hide the
 * buttons until their rows are painted again. A clicked button posts its row and action to the
 * list, where OnOpenLocation or OnShare looks the record up afresh.
 */
#include "ChangedFileListCtrl.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "TelvaResource.h"
#include "TelvaUtils.h"

#include "ShellItems.h"
#include "WinApp.h"

BEGIN_MESSAGE_MAP(CChangedFileBtnCtrl, CBCGPButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CChangedFileListCtrl, CBCGPListCtrl)
ON_WM_CREATE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_TIMER()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
ON_NOTIFY_REFLECT(NM_CLICK, &ThisClass::OnClick)
ON_NOTIFY_REFLECT(LVN_ITEMCHANGING, &ThisClass::OnItemChanging)
ON_MESSAGE(WM_TELVA_CHANGED_FILE_OPEN_LOCATION, &ThisClass::OnOpenLocation)
ON_MESSAGE(WM_TELVA_CHANGED_FILE_SHARE, &ThisClass::OnShare)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kRowText = RGB(47, 47, 47);
constexpr COLORREF kAgeText = RGB(119, 119, 119);
constexpr COLORREF kSelectedFace = RGB(223, 231, 241);
constexpr COLORREF kRowLine = RGB(201, 204, 207);
// The list view's own timer; the buttons hide on it as they do on scrolling.
constexpr UINT_PTR kListViewScrollTimer = 43;
// The buttons' icons, normal and under the mouse.
constexpr UINT kShareIcon = IDI_CHANGED_FILE_SHARE, kShareHotIcon = IDI_CHANGED_FILE_SHARE_HOT;
constexpr UINT kOpenIcon = IDI_CHANGED_FILE_OPEN, kOpenHotIcon = IDI_CHANGED_FILE_OPEN_HOT;
// From the list's right edge to the open-location button, and between the two buttons.
constexpr int kRightMargin = 11;
constexpr int kButtonGap = 3;

} // namespace

void CChangedFileBtnCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_nRow == -1)
        return;
    CRect client;
    GetClientRect(&client);
    // A release outside the button cancels the press: nothing is posted, but the base still gets
    // the message below.
    if (client.PtInRect(point)) {
        const UINT message = m_nAction == CHANGED_FILE_ACTION_OPEN_LOCATION
                                 ? WM_TELVA_CHANGED_FILE_OPEN_LOCATION
                             : m_nAction == CHANGED_FILE_ACTION_SHARE ? WM_TELVA_CHANGED_FILE_SHARE
                                                                      : 0;
        // Posted rather than sent, so the list acts only after the base class has finished with
        // the release. An unknown action leaves the message 0 and posts nothing.
        if (message && GetParent())
            GetParent()->PostMessage(message, static_cast<WPARAM>(m_nRow), static_cast<LPARAM>(m_nAction));
    }
    CBCGPButton::OnLButtonUp(nFlags, point);
}

void CChangedFileListCtrl::PreSubclassWindow() {
    CBCGPListCtrl::PreSubclassWindow();
    Init();
}

int CChangedFileListCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CBCGPListCtrl::OnCreate(lpCreateStruct) == -1)
        return -1;
    // In MFC, PreSubclassWindow also runs for a list created in code, before its WM_CREATE is
    // handled. Init sets its flag only at the end, so a try that failed at a column is repeated
    // here, and one that succeeded is not.
    if (!m_bInitDone)
        Init();
    return 0;
}

BOOL CChangedFileListCtrl::Init() {
    if (m_bInitDone)
        return TRUE;
    for (int c = 0; c < 2; ++c)
        if (InsertColumn(c, L"", LVCFMT_LEFT, 50) < 0)
            return FALSE;
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    SetView(LV_VIEW_TILE);
    LVTILEVIEWINFO tiles{};
    tiles.cbSize = sizeof(tiles);
    tiles.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
    // Both flags together make every tile exactly sizeTile. cLines counts the text lines below an
    // item's label, not the label itself.
    tiles.dwFlags = LVTVIF_FIXEDWIDTH | LVTVIF_FIXEDHEIGHT;
    tiles.sizeTile = {TelvaScaled(400), TelvaScaled(60)};
    tiles.cLines = 2;
    SetTileViewInfo(&tiles);
    m_bInitDone = TRUE;
    return TRUE;
}

ChangedFileItem* CChangedFileListCtrl::Record(int row) const {
    // The row may come from a posted message that is handled after the list has changed, so it is
    // checked against the present count. Callers must expect null.
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<ChangedFileItem*>(GetItemData(row));
}

void CChangedFileListCtrl::HideButtons() {
    const int rows = GetItemCount();
    for (int i = 0; i < rows; ++i) {
        ChangedFileItem* record = Record(i);
        if (!record)
            continue;
        // A row that has not been drawn yet has no buttons, so either pointer may be null.
        for (CChangedFileBtnCtrl* button : {record->pShareBtn, record->pOpenBtn})
            if (button && button->GetSafeHwnd())
                button->ShowWindow(SW_HIDE);
    }
}

BOOL CChangedFileListCtrl::PreTranslateMessage(MSG* pMsg) {
    // This runs before the wheel message is dispatched, so the buttons are gone before the list
    // scrolls.
    if (pMsg && pMsg->message == WM_MOUSEWHEEL)
        HideButtons();
    return CBCGPListCtrl::PreTranslateMessage(pMsg);
}

void CChangedFileListCtrl::OnVScroll(UINT, UINT, CScrollBar*) {
    // The list view does its scrolling inside Default, which passes on the message with its
    // original parameters.
    Default();
    HideButtons();
}

void CChangedFileListCtrl::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
    HideButtons();
}

void CChangedFileListCtrl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kListViewScrollTimer)
        HideButtons();
    Default();
}

void CChangedFileListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    *pResult = 0;
    // Each stage has to be asked for by the result of an earlier one: CDRF_NOTIFYITEMDRAW brings
    // the item stage, CDRF_NOTIFYSUBITEMDRAW the subitem stage, and CDRF_NOTIFYPOSTPAINT the last
    // one, where the row line is drawn. Leaving one out silently ends the chain there.
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        cd->clrText = kRowText;
        if ((GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) || (cd->nmcd.uItemState & CDIS_FOCUS)) {
            cd->clrFace = kSelectedFace;
            cd->clrTextBk = kSelectedFace;
            // The selected state is taken off once the colours are chosen. OnItemChanging lets
            // this through, as it refuses only changes that set the state.
            SetItemState(row, 0, LVIS_SELECTED);
        }
        PlaceButtons(row);
        *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NEWFONT;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (cd->iSubItem == 0)
            cd->clrText = kRowText;
        else if (cd->iSubItem == 2)
            cd->clrText = kAgeText;
        *pResult = CDRF_NOTIFYPOSTPAINT;
        return;
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM: {
        CRect bounds;
        if (cd->nmcd.hdc && GetItemRect(row, &bounds, LVIR_BOUNDS)) {
            CRect client;
            GetClientRect(&client);
            CDC* dc = CDC::FromHandle(cd->nmcd.hdc);
            // A pen of width 0 is one pixel wide. The line runs on to the client area's right
            // edge, even where the tile ends before it.
            CPen pen(PS_SOLID, 0, kRowLine);
            CPen* old = dc->SelectObject(&pen);
            dc->MoveTo(bounds.left, bounds.bottom);
            dc->LineTo(client.right, bounds.bottom);
            // The pen must leave the device context before its destructor deletes it at the end of
            // this block.
            dc->SelectObject(old);
        }
        return;
    }
    default:
        return;
    }
}

CChangedFileBtnCtrl* CChangedFileListCtrl::RowButton(ChangedFileItem& record, int row, int action,
                                                     const CRect& place) {
    // A reference to the record's own pointer, so assigning the slot below stores the new button
    // in the row's record.
    CChangedFileBtnCtrl*& slot = action == CHANGED_FILE_ACTION_SHARE ? record.pShareBtn : record.pOpenBtn;
    if (slot) {
        // A hidden button is moved first so it never shows at its old place.
        if (!slot->IsWindowVisible())
            slot->MoveWindow(&place, TRUE);
        return slot;
    }
    auto* button = new CChangedFileBtnCtrl;
    button->m_nAction = action;
    // The row is stored only here and is what the button later posts, so a record has to keep its
    // row for as long as its buttons live.
    button->m_nRow = row;
    // On failure the slot stays null, and the next painting of the row tries again. All the
    // buttons share the control id 1; the action and the row tell them apart.
    if (!button->Create(L"", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_ICON, place, this, 1)) {
        delete button;
        return nullptr;
    }
    const int cx = TelvaScaled(18), cy = TelvaScaled(16);
    // Loaded unshared: the button destroys its icons.
    const auto icon = [cx, cy](UINT id) {
        return static_cast<HICON>(
            ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
    };
    const bool share = action == CHANGED_FILE_ACTION_SHARE;
    button->SetImage(icon(share ? kShareIcon : kOpenIcon), TRUE, icon(share ? kShareHotIcon : kOpenHotIcon),
                     nullptr);
    button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    button->m_bTransparent = TRUE;
    button->m_bDrawFocus = FALSE;
    button->SetMouseCursorHand();
    slot = button;
    button->MoveWindow(&place, TRUE);
    return button;
}

void CChangedFileListCtrl::PlaceButtons(int row) {
    ChangedFileItem* record = Record(row);
    if (!record)
        return;
    const int size = TelvaScaled(32);
    CRect bounds, client;
    if (!GetItemRect(row, &bounds, LVIR_BOUNDS))
        return;
    GetClientRect(&client);
    // At scale 1, with a client width of 400 and a row from 0 to 60, size is 32 and top is 14. The
    // open button then spans 357 to 389 and the share button 322 to 354. The margin and the gap
    // are plain pixels at every scale.
    const int top = bounds.top + (bounds.Height() - size) / 2;
    const int openLeft = client.right - size - kRightMargin;
    const CRect openPlace(openLeft, top, openLeft + size, top + size);
    const CRect sharePlace(openLeft - kButtonGap - size, top, openLeft - kButtonGap, top + size);

    if (CChangedFileBtnCtrl* open = RowButton(*record, row, CHANGED_FILE_ACTION_OPEN_LOCATION, openPlace))
        open->ShowWindow(SW_SHOW);
    if (CChangedFileBtnCtrl* share = RowButton(*record, row, CHANGED_FILE_ACTION_SHARE, sharePlace)) {
        int canRun = 0;
        IMainWindowService* window = TelvaGetMainWindow();
        // The session must be found and must also set canRun to non-zero; without a main window
        // the button is hidden. This is asked again at each painting, so a change shows when the
        // row is next drawn.
        const bool working = window &&
                             window->FindSessionById(static_cast<UINT32>(record->nSessionKey), &canRun) &&
                             canRun != 0;
        share->ShowWindow(working ? SW_SHOW : SW_HIDE);
    }
}

void CChangedFileListCtrl::OnItemChanging(NMHDR* pNMHDR, LRESULT* pResult) {
    // A result of 1 refuses the change. Focus changes and deselection still pass.
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
    *pResult = (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) ? 1 : 0;
}

void CChangedFileListCtrl::OnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    *pResult = 0;
    // A click on the empty part of the list has no item and comes as -1.
    if (click->iItem < 0)
        return;
    // A synchronised file can come from any other NAS user: it opens as the tray's balloon
    // opens it, so a program or script is shown in its folder rather than run.
    if (ChangedFileItem* record = Record(click->iItem))
        TelvaUtils::OpenSyncedPath(m_hWnd, record->strPath);
}

LRESULT CChangedFileListCtrl::OnOpenLocation(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    ChangedFileItem* record = lParam == CHANGED_FILE_ACTION_OPEN_LOCATION ? Record(row) : nullptr;
    if (!record)
        return 0;
    CString path = record->strPath;
    // Only a path on a drive letter: a network path would make the shell reach the server.
    if (path.GetLength() < 3 || path[1] != L':' || path[2] != L'\\')
        return 0;
    // The checks above guarantee three characters, so the last index exists. "D:\Photos\" becomes
    // "D:\Photos".
    if (path[path.GetLength() - 1] == L'\\')
        path.Delete(path.GetLength() - 1);
    // The item list is null when the path cannot be resolved, for instance when the file has since
    // been deleted; then nothing opens.
    if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(path)) {
        // With a count of 0 the item itself is selected and its parent folder opened. The call
        // needs COM initialised on this thread.
        SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
    }
    return 0;
}

LRESULT CChangedFileListCtrl::OnShare(WPARAM wParam, LPARAM lParam) {
    IMainWindowService* window = TelvaGetMainWindow();
    ChangedFileItem* record =
        lParam == CHANGED_FILE_ACTION_SHARE ? Record(static_cast<int>(wParam)) : nullptr;
    if (!window || !record)
        return 0;
    CString onDisk;
    // onDisk counts only when the call returns true; otherwise the recorded path is used as it
    // stands.
    const CString path = TelvaUtils::CheckCaseDisMatch(record->strPath, onDisk) ? onDisk : record->strPath;
    window->ShowShareLinkDialogForPath(path);
    return 0;
}
