#include "SelectAdddressDlg.h"

#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "CentreResource.h"
#include "DataExchange.h"
#include "WinApp.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

const COLORREF kText = RGB(47, 47, 47);
const COLORREF kPlaceholder = RGB(192, 192, 192);

HICON LoadIconAt(UINT id, int side) {
    return static_cast<HICON>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

void MakeBoldTahoma(CFont& font, int pixels) {
    font.CreateFont(-Scaled(pixels), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
}

} // namespace

BEGIN_MESSAGE_MAP(CSelectAdddressDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_ADDRESS_ADD, &CSelectAdddressDlg::OnAdd)
ON_BN_CLICKED(IDC_ADDRESS_REMOVE, &CSelectAdddressDlg::OnRemove)
ON_BN_CLICKED(IDC_ADDRESS_CLOSE, &CSelectAdddressDlg::OnCloseBox)
ON_MESSAGE(WM_TELVA_RELOAD_ADDRESSES, &CSelectAdddressDlg::ReloadList)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_SEARCH, &CSelectAdddressDlg::OnSearch)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_CLEAR, &CSelectAdddressDlg::OnClearSearch)
ON_MESSAGE(WM_TELVA_LIST_CHECK_CLICK, &CSelectAdddressDlg::OnRowCheck)
ON_MESSAGE(WM_TELVA_HEADER_CHECK, &CSelectAdddressDlg::OnHeaderCheck)
ON_EN_SETFOCUS(IDC_ADDRESS_SEARCH, &CSelectAdddressDlg::OnSearchFocus)
ON_EN_KILLFOCUS(IDC_ADDRESS_SEARCH, &CSelectAdddressDlg::OnSearchLeft)
ON_EN_SETFOCUS(IDC_ADDRESS_EMAIL, &CSelectAdddressDlg::OnEmailFocus)
ON_EN_KILLFOCUS(IDC_ADDRESS_EMAIL, &CSelectAdddressDlg::OnEmailLeft)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSelectAdddressDlg::CSelectAdddressDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_SELECT_ADDRESS, pParent) {}

CSelectAdddressDlg::~CSelectAdddressDlg() {
    for (CFont* font : {&m_fontText, &m_fontList, &m_fontHeader})
        font->DeleteObject();
}

CString CSelectAdddressDlg::ExampleAddress() {
    return TelvaLoadString(IDS_SHARE_ADDRESS_SAMPLE);
}

void CSelectAdddressDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ADDRESS_LIST, m_list);
    DDX_Control(pDX, IDC_ADDRESS_SEARCH, m_editSearch);
    DDX_Control(pDX, IDC_ADDRESS_EMAIL, m_editEmail);
    DDX_Control(pDX, IDC_ADDRESS_ADD, m_btnAdd);
    DDX_Control(pDX, IDOK, m_btnSelect);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_ADDRESS_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_ADDRESS_CLOSE, m_btnClose);
}

BOOL CSelectAdddressDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_strFilter.Empty();

    CRect client;
    m_list.GetClientRect(&client);
    m_list.SetExtendedStyle((m_list.GetExtendedStyle() & ~LVS_EX_HEADERDRAGDROP) | LVS_EX_INFOTIP);
    const int checkWidth = Scaled(35);
    m_list.InsertColumn(0, L"", checkWidth, ListCtrlEx::CellCheckBox, LVCFMT_LEFT, 0);
    m_list.InsertColumn(1, L"", client.Width() - checkWidth, ListCtrlEx::CellText, LVCFMT_LEFT, 1);
    m_list.EnableHeaderCheckBox();
    m_list.m_checkHeader.m_pNotifyWnd = this;
    m_list.EnableToolTips(TRUE);

    m_editSearch.SetWindowText(TelvaLoadString(IDS_CENTRE_SEARCH));
    m_bSearchActive = FALSE;
    m_editEmail.SetWindowText(ExampleAddress());
    m_bEmailActive = FALSE;
    SetSearchButton(CBtnCtrl::KindSearch);

    const int closeSide = Scaled(8);
    m_btnClose.SetImage(LoadIconAt(IDI_MESSAGE_BOX_CLOSE, closeSide), TRUE,
                        LoadIconAt(IDI_MESSAGE_BOX_CLOSE_HOT, closeSide));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    m_btnSelect.EnableWindow(FALSE);
    m_btnRemove.EnableWindow(FALSE);

    MakeTahoma(m_fontText, 13);
    MakeTahoma(m_fontList, 26);
    MakeBoldTahoma(m_fontHeader, 13);
    for (int id : {IDC_ADDRESS_CAPTION, IDC_ADDRESS_SEARCH, IDC_ADDRESS_EMAIL})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    m_list.SetFont(&m_fontList);
    if (m_list.m_checkHeader.GetSafeHwnd())
        m_list.m_checkHeader.SetFont(&m_fontHeader);
    for (CKestButton* button : {&m_btnAdd, &m_btnSelect, &m_btnCancel, &m_btnRemove})
        button->SizeToText();
    Layout();

    PostMessage(WM_TELVA_RELOAD_ADDRESSES);
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CSelectAdddressDlg::Layout() {
    CRect client;
    GetClientRect(&client);
    const CRect cancel = RectOf(*this, IDCANCEL);
    const CRect select = RectOf(*this, IDOK);
    const CRect remove = RectOf(*this, IDC_ADDRESS_REMOVE);
    // Cancel 35 from the right and 25 above the bottom, Select 8 to its left, Remove 35 from
    // the left, all on one bottom line.
    const int bottom = client.bottom - Scaled(25);
    const int cancelLeft = client.right - Scaled(35) - cancel.Width();
    MoveTo(*this, IDCANCEL, cancelLeft, bottom - cancel.Height());
    MoveTo(*this, IDOK, cancelLeft - Scaled(8) - select.Width(), bottom - select.Height());
    MoveTo(*this, IDC_ADDRESS_REMOVE, Scaled(35), bottom - remove.Height());
    // The close box: a 10-pixel square 12 from the right edge, in the middle of the title band.
    const int side = Scaled(10);
    const int top = (Scaled(28) + 2 - side) / 2;
    Place(*this, IDC_ADDRESS_CLOSE,
          CRect(client.right - Scaled(12) - side, top, client.right - Scaled(12), top + side));
    // A label wider than its control in this language pushes the e-mail box and Add right.
    CWnd* label = GetDlgItem(IDC_ADDRESS_EMAIL_LABEL);
    if (!label)
        return;
    CString text;
    label->GetWindowText(text);
    CClientDC dc(label);
    CFont* old = dc.SelectObject(label->GetFont());
    const int wanted = dc.GetTextExtent(text).cx;
    dc.SelectObject(old);
    CRect place = RectOf(*this, IDC_ADDRESS_EMAIL_LABEL);
    const int grow = wanted - place.Width();
    if (grow <= 0)
        return;
    place.right += grow;
    Place(*this, IDC_ADDRESS_EMAIL_LABEL, place);
    for (int id : {IDC_ADDRESS_EMAIL, IDC_ADDRESS_ADD}) {
        const CRect r = RectOf(*this, id);
        MoveTo(*this, id, r.left + grow, r.top);
    }
}

void CSelectAdddressDlg::SetSearchButton(int kind) {
    if (kind == CBtnCtrl::KindClear) {
        const int side = Scaled(8);
        m_editSearch.SetButtonImage(kind, LoadIconAt(IDI_MESSAGE_BOX_CLOSE, side),
                                    LoadIconAt(IDI_MESSAGE_BOX_CLOSE_HOT, side),
                                    LoadIconAt(IDI_MESSAGE_BOX_CLOSE, side));
    } else {
        const int side = Scaled(15);
        m_editSearch.SetButtonImage(kind, LoadIconAt(IDI_CENTRE_SEARCH, side),
                                    LoadIconAt(IDI_CENTRE_SEARCH_HOT, side),
                                    LoadIconAt(IDI_CENTRE_SEARCH, side));
    }
}

BOOL CSelectAdddressDlg::PreTranslateMessage(MSG* pMsg) {
    // Enter never selects: in the search box it searches, in the e-mail box it adds.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        const HWND focus = ::GetFocus();
        if (focus == m_editSearch.GetSafeHwnd())
            PostMessage(WM_TELVA_SEARCH_EDIT_SEARCH, 0, CBtnCtrl::KindSearch);
        else if (focus == m_editEmail.GetSafeHwnd())
            PostMessage(WM_COMMAND, MAKEWPARAM(IDC_ADDRESS_ADD, BN_CLICKED),
                        reinterpret_cast<LPARAM>(m_btnAdd.GetSafeHwnd()));
        return TRUE;
    }
    return CTelvaPopupDlg::PreTranslateMessage(pMsg);
}

// ---- the rows

LRESULT CSelectAdddressDlg::ReloadList(WPARAM, LPARAM) {
    std::vector<CString> checked;
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        if (m_list.GetCellInfo(row, 0).IsChecked())
            checked.push_back(m_list.GetItemText(row, 1));
    m_list.DeleteAllItems();

    std::vector<ContactEntry> contacts;
    if (IMainWindowService* window = TelvaGetMainWindow())
        contacts = window->GetContacts();
    CString filter = m_strFilter;
    filter.MakeLower();
    int inserted = 0;
    bool allChecked = !checked.empty();
    for (const ContactEntry& contact : contacts) {
        CString lower = contact.strEmail;
        lower.MakeLower();
        if (!filter.IsEmpty() && lower.Find(filter) < 0)
            continue;
        const int row = m_list.InsertItem(m_list.GetItemCount(), L"");
        if (row < 0)
            continue;
        m_list.SetItemText(row, 1, contact.strEmail);
        ++inserted;
        if (TelvaUtils::IsPathRelatedToList(contact.strEmail, &checked, FALSE, FALSE, TRUE, FALSE))
            m_list.SetCellCheck(row, 0, 1);
        else
            allChecked = false;
    }
    m_list.m_checkHeader.SetCheckState(inserted > 0 && allChecked ? 1 : 0);
    return 0;
}

bool CSelectAdddressDlg::AllRowsChecked() {
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        if (!m_list.GetCellInfo(row, 0).IsChecked())
            return false;
    return true;
}

void CSelectAdddressDlg::EnableActions() {
    m_btnSelect.EnableWindow(m_nCheckedCount > 0);
    m_btnRemove.EnableWindow(m_nCheckedCount > 0);
}

LRESULT CSelectAdddressDlg::OnRowCheck(WPARAM, LPARAM lParam) {
    const auto* values = reinterpret_cast<const int*>(lParam);
    if (!values || values[0] < 0 || values[0] >= m_list.GetItemCount())
        return 0;
    if (m_list.GetCellInfo(values[0], 0).IsChecked())
        ++m_nCheckedCount;
    else if (m_nCheckedCount > 0)
        --m_nCheckedCount;
    m_list.m_checkHeader.SetCheckState(AllRowsChecked() ? 1 : 0);
    EnableActions();
    return 0;
}

LRESULT CSelectAdddressDlg::OnHeaderCheck(WPARAM, LPARAM lParam) {
    const int wanted = lParam == 1 ? 1 : 0;
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        m_list.SetCellCheck(row, 0, wanted);
    m_nCheckedCount = wanted ? m_list.GetItemCount() : 0;
    m_list.Invalidate();
    EnableActions();
    return 0;
}

// ---- adding and removing

void CSelectAdddressDlg::OnAdd() {
    if (!m_bEmailActive)
        return;
    CString text;
    m_editEmail.GetWindowText(text);
    std::vector<CString> addresses;
    TelvaUtils::SplitAddressList(text, addresses);
    bool valid = !addresses.empty();
    for (const CString& address : addresses) {
        CString user, domain;
        valid = valid && TelvaUtils::ParseMailAddress(address, user, domain);
    }
    if (!valid) {
        TelvaUtils::ShowMessageBoxEx(IDS_SHARE_BAD_ADDRESS, IDS_STATUS_ERROR, MB_ICONERROR, 0);
        return;
    }
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return;
    const std::vector<ContactEntry> contacts = window->GetContacts();
    std::vector<CString> added;
    for (const CString& address : addresses) {
        const bool known = std::any_of(contacts.begin(), contacts.end(), [&](const ContactEntry& contact) {
            return contact.strEmail.CompareNoCase(address) == 0;
        });
        if (!known)
            added.push_back(address);
    }
    if (!added.empty()) {
        window->AddContactEmails(added);
        PostMessage(WM_TELVA_RELOAD_ADDRESSES);
    }
    m_editEmail.SetWindowText(L"");
}

void CSelectAdddressDlg::OnRemove() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return;
    bool removed = false;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (!m_list.GetCellInfo(row, 0).IsChecked())
            continue;
        window->RemoveContactEmail(m_list.GetItemText(row, 1));
        removed = true;
    }
    if (removed)
        PostMessage(WM_TELVA_RELOAD_ADDRESSES);
}

void CSelectAdddressDlg::OnOK() {
    m_arrSelected.clear();
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        if (m_list.GetCellInfo(row, 0).IsChecked())
            m_arrSelected.push_back(m_list.GetItemText(row, 1));
    EndDialog(IDOK);
}

void CSelectAdddressDlg::OnCloseBox() {
    EndDialog(IDCANCEL);
}

// ---- the search and the placeholders

LRESULT CSelectAdddressDlg::OnSearch(WPARAM, LPARAM) {
    if (!m_bSearchActive && m_strFilter.IsEmpty())
        return 0;
    const CString text = TelvaSearchBoxText(m_editSearch, m_bSearchActive);
    if (text == m_strFilter)
        return 0;
    m_strFilter = text;
    SetSearchButton(m_strFilter.IsEmpty() ? CBtnCtrl::KindSearch : CBtnCtrl::KindClear);
    PostMessage(WM_TELVA_RELOAD_ADDRESSES);
    return 0;
}

LRESULT CSelectAdddressDlg::OnClearSearch(WPARAM, LPARAM) {
    if (m_strFilter.IsEmpty())
        return 0;
    m_strFilter.Empty();
    SetSearchButton(CBtnCtrl::KindSearch);
    TelvaSearchBoxCleared(m_editSearch, m_bSearchActive);
    PostMessage(WM_TELVA_RELOAD_ADDRESSES);
    return 0;
}

void CSelectAdddressDlg::OnSearchFocus() {
    TelvaSearchBoxEnter(m_editSearch, m_bSearchActive);
}

void CSelectAdddressDlg::OnSearchLeft() {
    TelvaSearchBoxLeave(m_editSearch, m_bSearchActive);
}

void CSelectAdddressDlg::OnEmailFocus() {
    if (m_bEmailActive)
        return;
    m_editEmail.SetWindowText(L"");
    m_editEmail.Invalidate();
    m_bEmailActive = TRUE;
}

void CSelectAdddressDlg::OnEmailLeft() {
    if (m_editEmail.GetWindowTextLength() != 0)
        return;
    m_editEmail.SetWindowText(ExampleAddress());
    m_bEmailActive = FALSE;
}

// ---- drawing

BOOL CSelectAdddressDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    CRect list = RectOf(*this, IDC_ADDRESS_LIST);
    list.InflateRect(1, 1);
    CBrush frame;
    frame.CreateSolidBrush(RGB(201, 204, 207));
    pDC->FrameRect(&list, &frame);
    frame.DeleteObject();
    return TRUE;
}

HBRUSH CSelectAdddressDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_ADDRESS_SEARCH) {
        pDC->SetTextColor(m_bSearchActive ? kText : kPlaceholder);
        pDC->SetBkColor(RGB(255, 255, 255));
        return white;
    }
    if (id == IDC_ADDRESS_EMAIL) {
        pDC->SetTextColor(m_bEmailActive ? RGB(0, 0, 0) : kPlaceholder);
        pDC->SetBkColor(RGB(255, 255, 255));
        return white;
    }
    if (id == IDC_ADDRESS_CAPTION) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(kText);
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    pDC->SetTextColor(kText);
    pDC->SetBkColor(RGB(255, 255, 255));
    return white;
}
