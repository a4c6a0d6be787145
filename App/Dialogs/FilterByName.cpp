/*
 * Shows the tab-joined filter text as rows of a list and lets the user add, remove or reset them.
 * Changes made here stay in the list control; the parent dialog reads the rows back by control ID
 * when it is applied. The filter text and the host pointer have to be set before the window is
 * made, because OnInitDialog uses both. The frame and the button bar are painted from the
 * controls' current rectangles, so they follow the controls' layout at each paint.
 */
#include "FilterByName.h"

#include "ConnectionLinkInfo.h"
#include "FilterSettingDlg.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "SettingsResource.h"

#include "DataExchange.h"
#include "WinApp.h"

using namespace telvaprompt;

namespace {

constexpr COLORREF kBarFace = RGB(250, 250, 250);
constexpr COLORREF kLine = RGB(221, 221, 221);
// All bits set: what a list view reports while it uses the system's default hover time.
constexpr DWORD kDefaultHoverTime = static_cast<DWORD>(-1);

} // namespace

BEGIN_MESSAGE_MAP(CFilterByName, CFilterSettingPage)
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_FNAME_ADD, &CFilterByName::OnAddFilter)
ON_BN_CLICKED(IDC_FNAME_REMOVE, &CFilterByName::OnRemoveFilter)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_FNAME_LIST, &CFilterByName::OnFilterListItemChanged)
ON_BN_CLICKED(IDC_FNAME_DEFAULT, &CFilterByName::OnDefaultFilter)
ON_MESSAGE(WM_TELVA_FILTER_LIST_CHANGED, &CFilterByName::OnFilterEdited)
ON_WM_PAINT()
END_MESSAGE_MAP()

CFilterByName::CFilterByName(CWnd* pParent) : CFilterSettingPage(IDD_FILTER_BY_NAME, pParent) {}

CFilterByName::~CFilterByName() {
    m_fontLabel.DeleteObject();
}

// MFC runs this from the dialog's base OnInitDialog, so the member controls are usable only after
// that call.
void CFilterByName::DoDataExchange(CDataExchange* pDX) {
    CFilterSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FNAME_LIST, m_listFilter);
    DDX_Control(pDX, IDC_FNAME_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_FNAME_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_FNAME_DEFAULT, m_btnDefault);
}

BOOL CFilterByName::OnInitDialog() {
    CFilterSettingPage::OnInitDialog();
    // Stays -1 when no screen DC can be had, and the scaler is then given that value.
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_FILTER_BY_NAME, dpi);

    // Track-select makes a row selected once the pointer rests on it, so the hover time set below
    // decides how soon that happens. The OR keeps the styles already set.
    m_listFilter.SetExtendedStyle(m_listFilter.GetExtendedStyle() | LVS_EX_FULLROWSELECT |
                                  LVS_EX_TRACKSELECT);
    // A hover time somebody has already chosen is left alone; only the default becomes 400 ms.
    if (m_listFilter.GetHoverTime() == kDefaultHoverTime)
        m_listFilter.SetHoverTime(400);
    ::SetWindowTheme(m_listFilter.m_hWnd, L"", L"");
    CRect client;
    m_listFilter.GetClientRect(&client);
    // The column comes before the rows, since a list in report view shows no rows without one.
    m_listFilter.InsertColumn(0, L"Heading 1", LVCFMT_LEFT, client.Width());

    FillFilterList(m_strFilterText);

    // The face colour is the one OnPaint fills the bar with, so the borderless buttons blend into
    // it.
    for (CBCGPButton* button : {&m_btnAdd, &m_btnRemove, &m_btnDefault}) {
        button->SetFaceColor(kBarFace, FALSE);
        button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        button->m_bDrawFocus = FALSE;
        button->SetMouseCursorHand();
    }
    // "Default" fits its text, keeping its right edge, its top and its height.
    {
        const CRect before = RectOf(*this, IDC_FNAME_DEFAULT);
        // TRUE only computes the size and leaves the button as it is.
        const CSize content = m_btnDefault.SizeToContent(TRUE);
        CString text;
        m_btnDefault.GetWindowText(text);
        CRect measured(0, 0, 0, 0);
        CClientDC dc(&m_btnDefault);
        CFont* old = dc.SelectObject(m_btnDefault.GetFont());
        dc.DrawText(text, &measured, DT_CALCRECT | DT_SINGLELINE);
        dc.SelectObject(old);
        // The wider of the two measures wins, so the text is not cut. With a right edge at 300, a
        // content width of 60 and a text width of 52, the button runs from 240 to 300.
        const int width = std::max(static_cast<int>(content.cx), measured.Width());
        Place(*this, IDC_FNAME_DEFAULT, CRect(before.right - width, before.top, before.right, before.bottom));
    }
    // No row is selected yet; OnFilterListItemChanged enables the button when one is.
    m_btnRemove.EnableWindow(FALSE);

    // The NAS manages its clients' settings, offers no management password and does not let
    // them change the file filter.
    IConnectionService* connection = m_pHost ? m_pHost->m_pConnection : nullptr;
    // All three values must match for the lock; without a host or a connection the page stays
    // editable.
    if (connection) {
        const NasConfigPermissions p = connection->GetNasConfigPermissions();
        if (p.nManagerMode == 1 && p.nUseManagerPassword == 0 && p.nBlackFileFilter == 0)
            for (CWnd* control :
                 std::initializer_list<CWnd*>{&m_listFilter, &m_btnAdd, &m_btnRemove, &m_btnDefault})
                control->EnableWindow(FALSE);
    }

    MakeTahoma(m_fontLabel, 13);
    // The label goes on using this font handle and does not own it, which is why the font is a
    // member and not a local.
    if (m_fontLabel.GetSafeHandle())
        if (CWnd* label = GetDlgItem(IDC_FNAME_LABEL))
            label->SetFont(&m_fontLabel, TRUE);
    return TRUE;
}

// Rows already in the list stay, so a caller that wants to replace them clears the list first. For
// "*.tmp", two tabs and "*.bak" the loop adds "*.tmp", drops the empty piece between the tabs, and
// the call after the loop adds "*.bak", which no tab follows.
int CFilterByName::FillFilterList(const CString& strText) {
    CString rest = strText;
    const auto add = [this](const CString& pattern) {
        if (!pattern.IsEmpty())
            m_listFilter.InsertItem(m_listFilter.GetItemCount(), pattern);
    };
    for (int tab = rest.Find(L'\t'); tab >= 0; tab = rest.Find(L'\t')) {
        add(rest.Left(tab));
        rest = rest.Mid(tab + 1);
    }
    add(rest);
    return 1;
}

// Relies on the page being a direct child of the dialog that holds the IDOK button.
void CFilterByName::EnableHostApply() {
    if (CWnd* host = GetParent())
        if (CWnd* apply = host->GetDlgItem(IDOK))
            apply->EnableWindow(TRUE);
}

void CFilterByName::OnAddFilter() {
    LVFINDINFOW find{};
    // Without LVFI_PARTIAL the whole text of a row has to match, not just its beginning.
    find.flags = LVFI_STRING;
    find.psz = L"";
    if (m_listFilter.FindItem(&find, -1) >= 0) {
        // One empty row at a time: it is typed into first.
        m_bFilterChanged = 0;
        return;
    }
    // The returned index is the one to edit: a sorting list may put the row elsewhere than at the
    // end.
    const int row = m_listFilter.InsertItem(m_listFilter.GetItemCount(), L"");
    if (row >= 0)
        m_listFilter.EditSubItem(row, 0);
    m_bFilterChanged = 1;
    EnableHostApply();
}

void CFilterByName::OnRemoveFilter() {
    // Takes the first selected row, so one click removes one row at most.
    const int row = m_listFilter.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0) {
        m_listFilter.DeleteItem(row);
        m_bFilterChanged = 1;
        EnableHostApply();
    } else if (m_bFilterChanged) {
        EnableHostApply();
    }
}

void CFilterByName::OnFilterListItemChanged(NMHDR*, LRESULT* pResult) {
    // Asks the list for its selection instead of reading the notification, so selecting,
    // deselecting and deleting are all handled alike.
    m_btnRemove.EnableWindow(m_listFilter.GetNextItem(-1, LVNI_SELECTED) >= 0);
    *pResult = 0;
}

void CFilterByName::OnDefaultFilter() {
    m_listFilter.DeleteAllItems();
    FillFilterList(TELVA_DEFAULT_FILE_FILTER);
    m_bFilterChanged = 1;
    EnableHostApply();
}

LRESULT CFilterByName::OnFilterEdited(WPARAM, LPARAM) {
    EnableHostApply();
    return 0;
}

// The base class paints the whole page white, so it has to run before the two lines are drawn.
// Both lines take their place from marker controls.
BOOL CFilterByName::OnEraseBkgnd(CDC* pDC) {
    CFilterSettingPage::OnEraseBkgnd(pDC);
    const CRect separator = RectOf(*this, IDC_SETTINGS_SEPARATOR);
    CPen pen(PS_SOLID, 1, kLine);
    CPen* oldPen = pDC->SelectObject(&pen);
    pDC->MoveTo(separator.left, separator.bottom);
    pDC->LineTo(separator.right, separator.bottom);
    // GDI does not delete a pen that is still selected into a device context, so the old one goes
    // back first.
    pDC->SelectObject(oldPen);
    pen.DeleteObject();
    const CRect bar = RectOf(*this, IDC_SETTINGS_UNDERLINE);
    pDC->FillSolidRect(&bar, RGB(26, 100, 225));
    return TRUE;
}

void CFilterByName::OnPaint() {
    CPaintDC dc(this);
    CPen pen(PS_SOLID, 1, kLine);
    CBrush brush;
    brush.CreateSolidBrush(kBarFace);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    CRect frame = RectOf(*this, IDC_FNAME_LIST);
    // Rectangle draws its bottom line one pixel above the bottom it is given. With the list's
    // bottom at 200 the frame's becomes 201 and its line lies at 200, which is also where the bar
    // starts, so the two share one line.
    frame.InflateRect(1, 1);
    dc.Rectangle(&frame);
    const CRect add = RectOf(*this, IDC_FNAME_ADD);
    // The bar under the list, from the frame's bottom line to a pixel below the buttons.
    const CRect bar(frame.left, frame.bottom - 1, frame.right, add.bottom + 1);
    dc.Rectangle(&bar);
    // Each box's side and bottom lines lie just outside its button, where the button does not
    // cover them.
    for (int id : {IDC_FNAME_ADD, IDC_FNAME_REMOVE, IDC_FNAME_DEFAULT}) {
        const CRect button = RectOf(*this, id);
        dc.Rectangle(CRect(button.left - 1, bar.top, button.right + 1, button.bottom + 1));
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    brush.DeleteObject();
    pen.DeleteObject();
}
