#include "LogListCtrl.h"

#include "ApplicationService.h"
#include "CentreControls.h"
#include "HelpDlg.h"
#include "ListCtrlEx.h"
#include "LogBase.h"
#include "MainWindowService.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <cstring>

namespace {

bool IsDeletion(int operation) {
    return operation == 2 || operation == 6 || operation == 10 || operation == 11;
}

// The operations of a folder: added, deleted, renamed, moved.
bool IsFolderOperation(int operation) {
    return operation == 5 || operation == 6 || operation == 7 || operation == 9 || operation == 11;
}

} // namespace

BEGIN_MESSAGE_MAP(CLogListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CLogListCtrl::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CLogListCtrl::OnColumnClick)
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CLogListCtrl::~CLogListCtrl() {
    DeleteAllCellLinks();
    m_fontCell.DeleteObject();
}

void CLogListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    // The header shows the sort direction.
    if (CHeaderCtrl* header = GetHeaderCtrl(); header && !m_header.GetSafeHwnd())
        m_header.SubclassWindow(header->GetSafeHwnd());
}

void CLogListCtrl::Initialise(CLogBase* source, CWnd* owner) {
    m_pSource = source;
    m_pOwner = owner;
    m_LinkLook.m_bUnderline = TRUE;
    m_LinkLook.m_clrLink = RGB(0, 0, 255);
    m_LinkLook.m_clrVisited = RGB(255, 0, 255);
    m_LinkLook.m_hCursor = ::LoadCursorW(nullptr, IDC_HAND);
    m_PlainLook.m_bUnderline = FALSE;
    m_PlainLook.m_hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    m_help.hOwner = owner ? owner->GetSafeHwnd() : nullptr;
}

void CLogListCtrl::SetCellLink(int row, int column, CLinkItem* pLinkItem) {
    m_CellLinks.Set(row, column, pLinkItem);
}

CLinkItem* CLogListCtrl::FindCellLink(int row, int column) const {
    return m_CellLinks.Find(row, column);
}

void CLogListCtrl::DeleteAllCellLinks() {
    m_CellLinks.Clear();
}

BOOL CLogListCtrl::GetCellRect(int row, int column, CRect& rect) const {
    if (column != 0)
        return GetSubItemRect(row, column, LVIR_BOUNDS, rect);
    if (!GetItemRect(row, &rect, LVIR_BOUNDS))
        return FALSE;
    CRect next;
    if (GetHeaderCtrl() && GetHeaderCtrl()->GetItemCount() > 1 && GetSubItemRect(row, 1, LVIR_BOUNDS, next))
        rect.right = next.left;
    return TRUE;
}

BOOL CLogListCtrl::HitCell(CPoint point, int& row, int& column) const {
    LVHITTESTINFO info{};
    info.pt = point;
    row = static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (row < 0)
        return FALSE;
    const int columns = GetHeaderCtrl() ? GetHeaderCtrl()->GetItemCount() : 0;
    for (int c = 0; c < columns; ++c) {
        CRect cell;
        if (GetCellRect(row, c, cell) && cell.PtInRect(point)) {
            column = c;
            return TRUE;
        }
    }
    return FALSE;
}

// ---- drawing

void CLogListCtrl::DrawCell(CDC& dc, int row, int column, const CRect& cell) {
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc.FillSolidRect(&cell, selected ? centreui::kSelectedRow : ::GetSysColor(COLOR_WINDOW));
    // The text in half the list's font height: the rows are as high as the list's font.
    LOGFONTW font{};
    if (CFont* listFont = GetFont())
        listFont->GetLogFont(&font);
    const int h = (font.lfHeight - 1) / 2;
    if (!m_fontCell.GetSafeHandle()) {
        LOGFONTW cellFont = font;
        cellFont.lfHeight = h;
        m_fontCell.CreateFontIndirect(&cellFont);
    }
    CFont* old = dc.SelectObject(m_fontCell.GetSafeHandle() ? &m_fontCell : GetFont());
    centreui::DrawCellText(dc, GetItemText(row, column), cell, h,
                           FindCellLink(row, column) ? centreui::kLinkText : centreui::kCellText);
    dc.SelectObject(old);
    ListCtrlEx::DrawCellGrid(dc, cell, cell.left - 1, centreui::kGridLine);
}

void CLogListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    ListCtrlEx::CustomDrawCells(
        *this, pNMHDR, pResult, CDRF_NOTIFYSUBITEMDRAW,
        [this](CDC& dc, int row, int column, const CRect& cell) { DrawCell(dc, row, column, cell); });
}

// ---- the mouse

void CLogListCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    int row = -1, column = -1;
    const CLinkItem* link = HitCell(point, row, column) ? FindCellLink(row, column) : nullptr;
    m_hover = LogHoverState();
    if (link) {
        m_hover.bValid = TRUE;
        m_hover.strLinkPath = link->m_strLinkPath;
        m_hover.strLocalPath = link->m_strLocalPath;
        m_hover.strOldPath = link->m_strOldFilePath;
        m_hover.nOperation = link->m_nOperation;
        m_hover.bIsFolder = IsFolderOperation(link->m_nOperation);
        m_hover.nConnectionID = link->m_nConnectionID;
        m_hover.nSessionID = link->m_nSessionID;
        m_hover.nUpdateFrom = link->m_nUpdateFrom;
        m_hover.nErrorKind = link->m_nResult;
        m_hover.nMaxFileCount = link->m_nMaxFileListCount;
        m_hover.strNasName = link->m_strDestSpecialCharFileName;
        m_hover.strNasPath = link->m_strDestSpecialCharFilePath;
        if (link->m_pLinkProperties && link->m_pLinkProperties->m_hCursor)
            ::SetCursor(link->m_pLinkProperties->m_hCursor);
    }
    CListCtrl::OnMouseMove(nFlags, point);
}

BOOL CLogListCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_hover.bValid && m_LinkLook.m_hCursor) {
        ::SetCursor(m_LinkLook.m_hCursor);
        return TRUE;
    }
    return CListCtrl::OnSetCursor(pWnd, nHitTest, message);
}

void CLogListCtrl::PostText(UINT message, WPARAM wParam, const CString& text) {
    CWnd* parent = GetParent();
    if (!parent || !parent->GetSafeHwnd())
        return;
    const size_t length = static_cast<size_t>(text.GetLength());
    auto* copy = new (std::nothrow) wchar_t[length + 1];
    if (!copy)
        return;
    std::memcpy(copy, text.GetString(), length * sizeof(wchar_t));
    copy[length] = 0;
    if (!parent->PostMessage(message, wParam, reinterpret_cast<LPARAM>(copy)))
        delete[] copy;
}

void CLogListCtrl::OpenItem(int column) {
    const CString path = LinkTargetPath(m_hover.strLinkPath);
    const BOOL folder = column == 2 || m_hover.bIsFolder;
    // An item that is gone is told to the page; the shell is not asked to open it.
    if (::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            PostText(WM_TELVA_LOG_ITEM_GONE, folder ? 1 : 0, path);
        return;
    }
    // Anyone with a share on the NAS can put files into a synced folder: a program or a
    // script is shown in its folder, never started by a click.
    if (TelvaUtils::OpenSyncedPath(GetSafeHwnd(), path))
        return;
    if (::GetLastError() == ERROR_ACCESS_DENIED && path.GetLength() >= 4 && path.Right(4) == L".jnt")
        ::ShellExecuteW(nullptr, nullptr, L"C:\\Program Files\\Windows Journal\\Journal.exe",
                        L"\"" + path + L"\"", nullptr, SW_SHOWNORMAL);
}

void CLogListCtrl::ShowHelp(const CLinkItem& link) {
    IMainWindowService* window = TelvaGetMainWindow();
    CString text;
    int linkKind = HELP_LINK_SYNC_AGAIN + 1; // the pop-up only closes
    switch (m_hover.nErrorKind) {
    case 1:
        text = TelvaLoadString(IDS_SYNC_ERROR_ACCESS_DENIED);
        linkKind = HELP_LINK_SYNC_AGAIN;
        break;
    case 2:
        text = TelvaLoadString(IDS_SYNC_ERROR_NAME_TOO_LONG);
        break;
    case 3:
        text = TelvaLoadString(IDS_SYNC_ERROR_RESTORE_MISSING);
        break;
    case 4:
        text = TelvaLoadString(IDS_SYNC_ERROR_DELETE_MISSING);
        break;
    case 5: {
        int limit = m_hover.nMaxFileCount;
        if (limit == 0 && window)
            limit =
                static_cast<int>(window->GetMaxFileListCountById(static_cast<UINT>(link.m_nConnectionID)));
        text.Format(TelvaLoadString(IDS_SYNC_ERROR_TOO_MANY_FILES), limit, limit);
        break;
    }
    case 6:
        text = TelvaLoadString(IDS_SYNC_ERROR_INVALID_NAME);
        break;
    case 7:
        if (window) {
            const IApplicationService* app = TelvaGetApp();
            const ULONGLONG limit = app ? app->GetMaxFileSize() : 536870912000ull;
            text.Format(TelvaLoadString(IDS_SYNC_ERROR_FILE_TOO_LARGE), static_cast<int>(limit >> 30));
        }
        break;
    case 0:
        text.Format(TelvaLoadString(IDS_SYNC_ERROR_SPECIAL_CHAR_NAME), m_hover.strNasName);
        break;
    default:
        return;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    const int width = ::MulDiv(282, dpi, 96), height = ::MulDiv(134, dpi, 96);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    m_help.strText = text;
    m_help.nLinkKind = linkKind;
    m_help.hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : GetParent() ? GetParent()->GetSafeHwnd() : nullptr;
    m_help.rcPlace = RECT{cursor.x - width, cursor.y + 2, cursor.x, cursor.y + 2 + height};
    if (m_pDialogs)
        m_pDialogs->Show(m_help);
}

void CLogListCtrl::HideHelp() {
    if (m_pDialogs)
        m_pDialogs->Hide(m_help);
}

void CLogListCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    // The list view's own handling first: the click selects.
    CListCtrl::OnLButtonDown(nFlags, point);
    if (!m_hover.bValid || !m_pSource)
        return;
    int row = -1, column = -1;
    if (!HitCell(point, row, column))
        return;
    const CLinkItem* link = FindCellLink(row, column);
    switch (column) {
    case 2:
    case 3:
        if (column == 3 && IsDeletion(m_hover.nOperation))
            return;
        if (!m_hover.strLinkPath.IsEmpty())
            OpenItem(column);
        return;
    case 6:
        if (link && ((m_hover.nErrorKind >= 1 && m_hover.nErrorKind <= 7) ||
                     (m_hover.nErrorKind == 0 && !m_hover.strNasName.IsEmpty())))
            ShowHelp(*link);
        return;
    case 7: {
        if (m_hover.nOperation != 2 && m_hover.nOperation != 6)
            return;
        CString text = LinkTargetPath(m_hover.strLinkPath);
        if (link && !link->m_strDestSpecialCharFilePath.IsEmpty())
            text += L"\t" + link->m_strDestSpecialCharFilePath;
        if (!text.IsEmpty())
            PostText(WM_TELVA_LOG_RESTORE, m_hover.nOperation == 6 ? 1 : 0, text);
        return;
    }
    default:
        return;
    }
}

void CLogListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    const int column = notify->iSubItem;
    if (!m_pSource)
        return;
    m_pSource->SortItems(column);
    if (m_pSource->m_pListCtrl && m_pSource->m_pListCtrl->GetSafeHwnd())
        if (CWnd* parent = m_pSource->m_pListCtrl->GetParent())
            parent->SendMessage(WM_TELVA_LOG_RELOAD);
    // The clicked column shows its direction; the others show none.
    if (!m_header.GetSafeHwnd())
        return;
    const bool descending =
        column >= 0 && column < TELVA_HISTORY_COLUMNS && m_pSource->m_bSortDescending[column];
    for (int c = 0; c < m_header.GetItemCount(); ++c) {
        HDITEMW item{};
        item.mask = HDI_IMAGE;
        item.iImage = c != column ? 0 : (descending ? m_header.m_nDownImage : m_header.m_nUpImage) + 1;
        m_header.SetItem(c, &item);
    }
    m_header.SetSortImage(notify, pResult);
    m_header.Invalidate();
}

void CLogListCtrl::OnDestroy() {
    // The help pop-up belongs to the page: it goes with the list.
    if (m_pDialogs)
        m_pDialogs->Release(m_help);
    CListCtrl::OnDestroy();
}
