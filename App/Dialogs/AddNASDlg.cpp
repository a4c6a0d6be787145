#include "AddNASDlg.h"

#include "AddNasResource.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <arpa/inet.h>

#include <cwctype>

using namespace telvaprompt;

namespace {

// A server name is shown in a row of at most this many characters.
constexpr int kRowTextChars = 49;

const COLORREF kText = RGB(47, 47, 47);
const COLORREF kLabel = RGB(119, 119, 119);
const COLORREF kCaption = RGB(51, 51, 51);
const COLORREF kCellLine = 0xCFCCC9;
const COLORREF kSelectedRow = 0xFEF6EF;

struct ColumnSpec {
    UINT title;
    int width; // at a list as wide as the mode's base
};

// The columns of account mode; LAN mode has no device-type column and titles the address
// column by the IP address.
const ColumnSpec kAccountColumns[] = {
    {IDS_ADDNAS_COLUMN_SERVER, 130}, {IDS_ADDNAS_COLUMN_CLOUD, 140},    {IDS_ADDNAS_COLUMN_TYPE, 140},
    {IDS_ADDNAS_COLUMN_MODEL, 130},  {IDS_ADDNAS_COLUMN_FIRMWARE, 130}, {IDS_ADDNAS_COLUMN_MAC, 130},
};
const ColumnSpec kLanColumns[] = {
    {IDS_ADDNAS_COLUMN_SERVER, 130}, {IDS_COLUMN_IP_ADDRESS, 140},  {IDS_ADDNAS_COLUMN_MODEL, 130},
    {IDS_ADDNAS_COLUMN_FIRMWARE, 130}, {IDS_ADDNAS_COLUMN_MAC, 130},
};

CString OrDashes(const CString& text) {
    return text.IsEmpty() ? CString(L"--") : text;
}

CString WithoutDashes(CString mac) {
    mac.Remove(L'-');
    return mac;
}

// The address as a number, for the order of the LAN list's address column; 0 when it is
// no IPv4 address.
ULONG AddressValue(const CString& address) {
    in_addr parsed{};
    std::string narrow;
    if (!TelvaUtils::WideToStdString(address, narrow, TRUE))
        return 0;
    return inet_pton(AF_INET, narrow.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

// The address column's text of a row: the address (LAN) or the name with the region
// (account), else the cloud host name.
CString AddressText(const NasFinderEntry& e, BOOL account) {
    const CString& first = account ? e.strDisplayName : e.strAddress;
    return first.IsEmpty() ? e.strCloudName : first;
}

struct SortContext {
    int column; // as in account mode
    BOOL ascending;
    BOOL account;
};

int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

int CompareEntries(const NasFinderEntry& a, const NasFinderEntry& b, const SortContext& c) {
    switch (c.column) {
    case 0:
        return a.strName.CompareNoCase(b.strName);
    case 1:
        if (c.account) {
            if (a.strDisplayName.IsEmpty())
                return a.strCloudName.CompareNoCase(b.strCloudName);
            return a.strDisplayName.CompareNoCase(b.strDisplayName);
        } else {
            const ULONG x = AddressValue(a.strAddress), y = AddressValue(b.strAddress);
            return x < y ? -1 : x > y ? 1 : 0;
        }
    case 2:
        return a.strStatusText.CompareNoCase(b.strStatusText);
    case 3:
        return a.strModel.CompareNoCase(b.strModel);
    case 4:
        return a.strFirmware.CompareNoCase(b.strFirmware);
    case 5:
        return a.strMac.CompareNoCase(b.strMac);
    default:
        return 0;
    }
}

int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM param) {
    const auto* c = reinterpret_cast<const SortContext*>(param);
    const auto* a = reinterpret_cast<const NasFinderEntry*>(first);
    const auto* b = reinterpret_cast<const NasFinderEntry*>(second);
    // A row without its record goes last in ascending order.
    int order = 0;
    if (!a || !b)
        order = a ? -1 : b ? 1 : 0;
    else
        order = Sign(CompareEntries(*a, *b, *c));
    return c->ascending ? order : -order;
}

} // namespace

int FirmwareMajorNumber(const CString& firmware) {
    int i = 0;
    while (i < firmware.GetLength() && !std::iswdigit(firmware[i]))
        ++i;
    int major = 0;
    for (; i < firmware.GetLength() && std::iswdigit(firmware[i]) && major < 100000; ++i)
        major = major * 10 + (firmware[i] - L'0');
    return major;
}

// ---- the list

BEGIN_MESSAGE_MAP(CAddNasListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CAddNasListCtrl::OnColumnClick)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CAddNasListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    if (CHeaderCtrl* header = GetHeaderCtrl(); header && header->GetSafeHwnd() && !m_header.GetSafeHwnd())
        m_header.SubclassWindow(header->GetSafeHwnd());
}

void CAddNasListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* click = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    if (m_header.GetSafeHwnd())
        m_header.SetSortImage(click, pResult);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_ADDNAS_SORT, 0, click->iSubItem);
    if (pResult)
        *pResult = 0;
}

BOOL CAddNasListCtrl::OnEraseBkgnd(CDC* pDC) {
    // What the rows do not cover is the window's colour.
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, ::GetSysColor(COLOR_WINDOW));
    return TRUE;
}

void CAddNasListCtrl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (!lpDrawItemStruct)
        return;
    CDC* dc = CDC::FromHandle(lpDrawItemStruct->hDC);
    const int row = static_cast<int>(lpDrawItemStruct->itemID);
    const CRect rowRect(lpDrawItemStruct->rcItem);
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc->FillSolidRect(&rowRect, selected ? kSelectedRow : ::GetSysColor(COLOR_WINDOW));
    CFont* old = dc->SelectObject(m_pRowFont ? m_pRowFont : GetFont());
    dc->SetTextColor(kText);
    dc->SetBkMode(TRANSPARENT);
    CPen line(PS_SOLID, 1, kCellLine);
    CPen* oldPen = dc->SelectObject(&line);
    const int columns = m_header.GetSafeHwnd() ? m_header.GetItemCount() : 0;
    int left = rowRect.left;
    for (int column = 0; column < columns; ++column) {
        const int width = GetColumnWidth(column);
        CRect cell(left, rowRect.top, left + width, rowRect.bottom);
        CRect textRect(cell.left + 10, cell.top, cell.right - 3, cell.bottom);
        const CString text = GetItemText(row, column);
        dc->DrawText(text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        dc->MoveTo(cell.right - 1, cell.top);
        dc->LineTo(cell.right - 1, cell.bottom);
        left += width;
    }
    dc->MoveTo(rowRect.left, rowRect.bottom - 1);
    dc->LineTo(rowRect.right, rowRect.bottom - 1);
    dc->SelectObject(oldPen);
    dc->SelectObject(old);
}

// ---- the dialog

BEGIN_MESSAGE_MAP(CAddNASDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_ADDNAS_REFRESH, &CAddNASDlg::OnRefresh)
ON_BN_CLICKED(IDC_ADDNAS_CLOSE, &CAddNASDlg::OnClose)
ON_MESSAGE(WM_TELVA_NAS_FINDER_ENTRY, &CAddNASDlg::OnFinderEntry)
ON_MESSAGE(WM_TELVA_ADDNAS_SORT, &CAddNASDlg::OnSortColumn)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_ADDNAS_LIST, &CAddNASDlg::OnItemChanged)
ON_NOTIFY(NM_DBLCLK, IDC_ADDNAS_LIST, &CAddNASDlg::OnDoubleClick)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAddNASDlg::CAddNASDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_ADD_NAS, pParent) {}

CAddNASDlg::~CAddNASDlg() {
    m_pEnum.reset();
    for (CFont* font : {&m_fontCaption, &m_fontHeading, &m_fontPrompt, &m_fontList, &m_fontHeader})
        font->DeleteObject();
}

void CAddNASDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ADDNAS_LIST, m_list);
    DDX_Control(pDX, IDC_ADDNAS_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_ADDNAS_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_ADDNAS_LINE, m_line);
}

BOOL CAddNASDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_hosts.clear();
    CString caption;
    GetDlgItemText(IDC_ADDNAS_CAPTION, caption);
    SetWindowText(caption);

    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontPrompt, 14);
    MakeTahoma(m_fontList, 13);
    LOGFONTW bold{};
    m_fontList.GetLogFont(&bold);
    bold.lfWeight = FW_BOLD;
    m_fontHeader.CreateFontIndirect(&bold);
    const std::pair<int, CFont*> fonts[] = {
        {IDC_ADDNAS_CAPTION, &m_fontCaption}, {IDC_ADDNAS_HEADING, &m_fontHeading}, {IDC_ADDNAS_PROMPT, &m_fontPrompt}};
    for (const auto& [id, font] : fonts)
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(font, TRUE);

    // The list: single selection always shown, label tips and full-row select.
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT);
    m_list.SetFont(&m_fontList, TRUE);
    m_list.m_pRowFont = &m_fontList;
    if (m_list.m_header.GetSafeHwnd())
        m_list.m_header.SetFont(&m_fontHeader, TRUE);
    ::SetWindowTheme(m_list.GetSafeHwnd(), L"Explorer", nullptr);
    CRect listRect;
    m_list.GetClientRect(&listRect);
    const int base = m_bAccountMode ? 800 : 660;
    const int room = listRect.Width() - ::GetSystemMetrics(SM_CXVSCROLL);
    const double factor = base < room ? static_cast<double>(room) / base : 1.0;
    int column = 0;
    const ColumnSpec* specs = m_bAccountMode ? kAccountColumns : kLanColumns;
    const int count = m_bAccountMode ? static_cast<int>(std::size(kAccountColumns))
                                     : static_cast<int>(std::size(kLanColumns));
    for (int i = 0; i < count; ++i) {
        m_list.InsertColumn(column++, TelvaLoadString(specs[i].title), LVCFMT_LEFT,
                            static_cast<int>(specs[i].width * factor * Scaled(1)));
    }

    const int closeSize = Scaled(8);
    const auto icon = [closeSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    m_line.m_clrLine = RGB(221, 221, 221);

    m_btnRefresh.EnableWindow(TRUE);
    m_list.EnableWindow(TRUE);
    m_btnOK.EnableWindow(FALSE);
    m_pEnum = std::make_unique<CEnumNasShare>();
    Search();
    LayoutLabels();
    CenterWindow();
    return TRUE;
}

void CAddNASDlg::LayoutLabels() {
    // Each label as wide as its text, its value right beside it.
    const std::pair<int, int> pairs[] = {{IDC_ADDNAS_MODEL_LABEL, IDC_ADDNAS_MODEL},
                                         {IDC_ADDNAS_SERVER_LABEL, IDC_ADDNAS_SERVER},
                                         {IDC_ADDNAS_ADDRESS_LABEL, IDC_ADDNAS_ADDRESS},
                                         {IDC_ADDNAS_FIRMWARE_LABEL, IDC_ADDNAS_FIRMWARE}};
    CClientDC dc(this);
    CFont* old = dc.SelectObject(GetFont());
    for (const auto& [labelId, valueId] : pairs) {
        CWnd* label = GetDlgItem(labelId);
        if (!label)
            continue;
        CString text;
        label->GetWindowText(text);
        CRect rect = RectOf(*this, labelId);
        rect.right = rect.left + dc.GetTextExtent(text).cx + Scaled(2);
        Place(*this, labelId, rect);
        CRect value = RectOf(*this, valueId);
        const int width = value.Width();
        value.left = rect.right + Scaled(4);
        value.right = value.left + width;
        Place(*this, valueId, value);
    }
    dc.SelectObject(old);
}

int CAddNASDlg::ColumnOf(int accountColumn) const {
    if (m_bAccountMode)
        return accountColumn;
    return accountColumn >= 3 ? accountColumn - 1 : accountColumn;
}

void CAddNASDlg::ClearRows() {
    if (m_list.GetSafeHwnd())
        m_list.DeleteAllItems();
    m_entries.clear();
    m_hosts.clear();
    m_btnOK.EnableWindow(FALSE);
}

void CAddNASDlg::Search() {
    ClearRows();
    if (!m_pEnum)
        return;
    if (m_bAccountMode) {
        m_pEnum->StartAccountDevices(GetSafeHwnd(), WM_TELVA_NAS_FINDER_ENTRY, m_strAccessToken);
        return;
    }
    if (m_pEnum->Start(GetSafeHwnd()) == -1)
        TelvaUtils::ShowMessageBoxEx(IDS_ADDNAS_NO_SEARCH, IDS_STATUS_WARNING, MB_ICONEXCLAMATION, 0);
}

void CAddNASDlg::OnRefresh() {
    Search();
}

void CAddNASDlg::OnClose() {
    OnCancel();
}

LRESULT CAddNASDlg::OnFinderEntry(WPARAM, LPARAM lParam) {
    std::unique_ptr<NasFinderEntry> entry(reinterpret_cast<NasFinderEntry*>(lParam));
    if (entry && m_list.GetSafeHwnd() && ::IsWindow(m_list.GetSafeHwnd()))
        AddEntry(std::move(entry));
    return 0;
}

void CAddNASDlg::AddEntry(std::unique_ptr<NasFinderEntry> entry) {
    const CString name = entry->strName.Left(kRowTextChars);
    const CString mac = OrDashes(entry->strMac);
    // The same NAS answering again (on another address of the PC) is listed once.
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (m_list.GetItemText(row, 0).CompareNoCase(name) != 0)
            continue;
        const CString listed = m_list.GetItemText(row, ColumnOf(5));
        if (!listed.IsEmpty() && listed.CompareNoCase(mac) == 0)
            return;
        break;
    }

    auto copy = std::make_unique<NasFinderEntry>();
    copy->strAddress = entry->strAddress;
    copy->strItem9Text = entry->strItem9Text;
    copy->strName = entry->strName;
    copy->strMac = entry->strMac;
    copy->strModel = entry->strModel;
    if (entry->strFirmware.Find(L'.', 1) > 0)
        copy->strFirmware = entry->strFirmware;
    copy->strCloudName = entry->strCloudName;
    copy->strShortName = entry->strShortName;
    copy->strDisplayName = entry->strDisplayName;
    copy->nRelation = entry->nRelation;

    const int row = m_list.InsertItem(m_list.GetItemCount(), name);
    if (row < 0)
        return;
    m_list.SetItemText(row, 1, AddressText(*copy, m_bAccountMode));
    if (m_bAccountMode) {
        CString type;
        if (entry->nRelation == 3) {
            type = TelvaLoadString(IDS_ADDNAS_ORG_DEVICE);
            if (!entry->strOrganization.IsEmpty() && entry->strOrganization != L"-")
                type += L" (" + entry->strOrganization + L")";
        } else if (entry->nRelation == 2) {
            type = TelvaLoadString(IDS_ADDNAS_FRIEND_DEVICE);
        } else {
            type = TelvaLoadString(IDS_ADDNAS_MY_DEVICE);
        }
        copy->strStatusText = type;
        m_list.SetItemText(row, 2, type);
    }
    m_list.SetItemText(row, ColumnOf(3), copy->strModel);
    m_list.SetItemText(row, ColumnOf(4), OrDashes(copy->strFirmware));
    m_list.SetItemText(row, ColumnOf(5), mac);
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(copy.get()));
    m_entries.push_back(std::move(copy));

    const CString wanted = WithoutDashes(m_strPreselectMac);
    if (!wanted.IsEmpty() && WithoutDashes(entry->strMac).CompareNoCase(wanted) == 0)
        m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    NasHostInfo host;
    host.strAddress = entry->strAddress;
    host.strLanAddress = entry->strAddress;
    host.strExternalAddress = entry->strReportedAddress;
    host.strDdnsName = entry->strDdnsName;
    host.strCloudName = entry->strCloudName;
    host.strShortName = entry->strShortName;
    host.strDisplayName = entry->strDisplayName;
    host.strServerName = entry->strName;
    host.strFirmware = entry->strFirmware;
    host.strMACAddress = entry->strMac;
    host.usHttpPort = static_cast<USHORT>(entry->nFileManagerPort);
    host.usHttpsPort = static_cast<USHORT>(entry->nFileManagerSslPort);
    m_hosts.push_back(host);
    if (m_list.GetItemCount() > 0)
        m_list.SetSelectedColumn(0);
}

LRESULT CAddNASDlg::OnSortColumn(WPARAM, LPARAM lParam) {
    const int column = static_cast<int>(lParam);
    const int columns = m_list.m_header.GetSafeHwnd() ? m_list.m_header.GetItemCount() : 0;
    if (column < 0 || column >= columns)
        return 0;
    if (column == m_nSortColumn) {
        m_bAscending = !m_bAscending;
    } else {
        m_nSortColumn = column;
        m_bAscending = TRUE;
    }
    for (int c = 0; c < columns; ++c) {
        HDITEMW item{};
        item.mask = HDI_IMAGE;
        item.iImage = 0;
        m_list.m_header.SetItem(c, &item);
    }
    m_list.m_header.SetColumnImage(column, m_bAscending ? 2 : 1);
    SortContext context{m_bAccountMode || column < 2 ? column : column + 1, m_bAscending, m_bAccountMode};
    m_list.SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(&context));
    return 0;
}

int CAddNASDlg::SelectedRow() const {
    return m_list.GetSafeHwnd() ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
}

void CAddNASDlg::ShowSelection() {
    const int row = SelectedRow();
    const auto* e = row >= 0 ? reinterpret_cast<const NasFinderEntry*>(m_list.GetItemData(row)) : nullptr;
    if (!e) {
        m_btnOK.EnableWindow(FALSE);
        return;
    }
    const int values[] = {IDC_ADDNAS_MODEL, IDC_ADDNAS_SERVER, IDC_ADDNAS_ADDRESS, IDC_ADDNAS_FIRMWARE};
    for (int id : values)
        if (CWnd* w = GetDlgItem(id))
            w->ShowWindow(SW_HIDE);
    SetDlgItemText(IDC_ADDNAS_MODEL, e->strModel);
    SetDlgItemText(IDC_ADDNAS_SERVER, e->strName);
    SetDlgItemText(IDC_ADDNAS_ADDRESS, OrDashes(AddressText(*e, m_bAccountMode)));
    SetDlgItemText(IDC_ADDNAS_FIRMWARE, e->strFirmware);
    for (int id : values)
        if (CWnd* w = GetDlgItem(id))
            w->ShowWindow(SW_SHOW);
    m_btnOK.EnableWindow(TRUE);
}

void CAddNASDlg::OnItemChanged(NMHDR*, LRESULT* pResult) {
    ShowSelection();
    if (pResult)
        *pResult = 0;
}

void CAddNASDlg::OnDoubleClick(NMHDR*, LRESULT* pResult) {
    OnOK();
    if (pResult)
        *pResult = 0;
}

void CAddNASDlg::OnOK() {
    const int row = SelectedRow();
    const auto* e = row >= 0 ? reinterpret_cast<const NasFinderEntry*>(m_list.GetItemData(row)) : nullptr;
    if (!e || m_list.GetItemCount() == 0) {
        EndDialog(IDOK);
        return;
    }
    const NasHostInfo* host = nullptr;
    for (const NasHostInfo& h : m_hosts) {
        if ((!e->strAddress.IsEmpty() && h.strLanAddress == e->strAddress) ||
            (!e->strCloudName.IsEmpty() && h.strCloudName == e->strCloudName)) {
            host = &h;
            break;
        }
    }
    if (host && !host->strFirmware.IsEmpty() && FirmwareMajorNumber(host->strFirmware) < 4) {
        m_ChosenHost.Reset();
        TelvaUtils::ShowMessageBoxEx(IDS_ADDNAS_OLD_FIRMWARE, IDS_STATUS_ERROR, MB_ICONHAND, 0);
        return;
    }
    m_ChosenHost.strAddress = e->strAddress;
    m_ChosenHost.strLanAddress = e->strAddress;
    if (host) {
        m_ChosenHost.strExternalAddress = host->strExternalAddress;
        m_ChosenHost.strDdnsName = host->strDdnsName;
        m_ChosenHost.strCloudName = host->strCloudName;
        m_ChosenHost.strShortName = host->strShortName;
        m_ChosenHost.strDisplayName = host->strDisplayName;
        m_ChosenHost.strServerName = host->strServerName;
        m_ChosenHost.strFirmware = host->strFirmware;
        m_ChosenHost.strMACAddress = host->strMACAddress;
        m_ChosenHost.usHttpPort = host->usHttpPort;
        m_ChosenHost.usHttpsPort = host->usHttpsPort;
    }
    EndDialog(IDOK);
}

void CAddNASDlg::OnDestroy() {
    // The search ends first, so that nothing more arrives; what it posted before is deleted.
    m_pEnum.reset();
    MSG msg{};
    while (::PeekMessageW(&msg, GetSafeHwnd(), WM_TELVA_NAS_FINDER_ENTRY, WM_TELVA_NAS_FINDER_ENTRY, PM_REMOVE))
        delete reinterpret_cast<NasFinderEntry*>(msg.lParam);
    ClearRows();
    CTelvaPopupDlg::OnDestroy();
}

BOOL CAddNASDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    // A one-pixel frame around the list.
    CRect list = RectOf(*this, IDC_ADDNAS_LIST);
    list.InflateRect(1, 1);
    CBrush frame(kCellLine);
    pDC->FrameRect(&list, &frame);
    return TRUE;
}

HBRUSH CAddNASDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    COLORREF colour = 0;
    switch (id) {
    case IDC_ADDNAS_CAPTION:
    case IDC_ADDNAS_PROMPT:
        colour = kCaption;
        break;
    case IDC_ADDNAS_HEADING:
    case IDC_ADDNAS_MODEL:
    case IDC_ADDNAS_SERVER:
    case IDC_ADDNAS_ADDRESS:
    case IDC_ADDNAS_FIRMWARE:
        colour = kText;
        break;
    case IDC_ADDNAS_MODEL_LABEL:
    case IDC_ADDNAS_SERVER_LABEL:
    case IDC_ADDNAS_ADDRESS_LABEL:
    case IDC_ADDNAS_FIRMWARE_LABEL:
        colour = kLabel;
        break;
    default:
        return OtherControlColor(pDC, nCtlColor, base);
    }
    pDC->SetTextColor(colour);
    pDC->SetBkMode(TRANSPARENT);
    // The caption sits on the title band, the other texts on the white body.
    return id == IDC_ADDNAS_CAPTION ? base : static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
