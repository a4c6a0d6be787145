#include "CameraImportPages.h"

#include "CameraImportConfigDlg.h"
#include "DpiScale.h"
#include "ImportResource.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "TelvaStringTable.h"

#include "WinApp.h"

namespace {

constexpr COLORREF kText = RGB(47, 47, 47);
constexpr COLORREF kGreyText = RGB(102, 102, 102);
constexpr COLORREF kEdgeLine = RGB(176, 176, 176);
constexpr size_t kShownLimit = 60;

void MakeTahoma(CFont& font, int pixels, int weight) {
    font.DeleteObject();
    font.CreateFont(-TelvaScaled(pixels), 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
}

// White, with grey lines down the left and right edges.
void PaintPageBackground(CWnd& page, CDC& dc) {
    CRect client;
    page.GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(255, 255, 255));
    dc.FillSolidRect(CRect(client.left, client.top, client.left + 1, client.bottom), kEdgeLine);
    dc.FillSolidRect(CRect(client.right - 1, client.top, client.right, client.bottom), kEdgeLine);
}

void Show(CWnd& page, int id, BOOL show) {
    if (CWnd* control = page.GetDlgItem(id))
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

// ---- the intro page

BEGIN_MESSAGE_MAP(CCameraImportDlg, CNewImportWizPage)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CCameraImportDlg::CCameraImportDlg(CWnd* pParent) : CNewImportWizPage(IDD_CAMERA_IMPORT, pParent) {}

BOOL CCameraImportDlg::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_CAMERA_IMPORT, 96.0 * TelvaGetDpiScale());
    MakeTahoma(m_fontBoldTitle, 18, FW_BOLD);
    MakeTahoma(m_fontBoldText, 14, FW_BOLD);
    if (CWnd* title = GetDlgItem(IDC_IMPORT_INTRO_TITLE))
        title->SetFont(&m_fontBoldTitle);
    if (CWnd* text = GetDlgItem(IDC_IMPORT_INTRO_TEXT))
        text->SetFont(&m_fontBoldText);
    SetDlgItemText(IDC_IMPORT_INTRO_TEXT, TelvaLoadString(IDS_IMPORT_INTRO_TEXT));
    LayoutTexts();
    return TRUE;
}

void CCameraImportDlg::SetTexts(const CString& title, const CString& description) {
    SetDlgItemText(IDC_IMPORT_INTRO_TITLE, title);
    SetDlgItemText(IDC_IMPORT_INTRO_TEXT, description);
    if (m_hWnd)
        LayoutTexts();
}

void CCameraImportDlg::LayoutTexts() {
    CWnd* title = GetDlgItem(IDC_IMPORT_INTRO_TITLE);
    CWnd* text = GetDlgItem(IDC_IMPORT_INTRO_TEXT);
    if (!title || !text)
        return;
    CRect t = telvaprompt::RectOf(*this, IDC_IMPORT_INTRO_TITLE);
    t.bottom = t.top + telvaprompt::WrappedHeight(*title);
    telvaprompt::Place(*this, IDC_IMPORT_INTRO_TITLE, t);
    CRect d = telvaprompt::RectOf(*this, IDC_IMPORT_INTRO_TEXT);
    const int height = telvaprompt::WrappedHeight(*text);
    d.top = t.bottom + 30;
    d.bottom = d.top + height;
    telvaprompt::Place(*this, IDC_IMPORT_INTRO_TEXT, d);
}

HBRUSH CCameraImportDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_IMPORT_INTRO_TITLE || id == IDC_IMPORT_INTRO_TEXT) {
        pDC->SetTextColor(id == IDC_IMPORT_INTRO_TITLE ? RGB(255, 255, 255) : RGB(223, 231, 241));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkColor(RGB(206, 206, 195));
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

BOOL CCameraImportDlg::OnEraseBkgnd(CDC* pDC) {
    PaintPageBackground(*this, *pDC);
    return TRUE;
}

void CCameraImportDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (bShow)
        SetFocus();
}

// ---- what the device pages share

BEGIN_MESSAGE_MAP(CMibbleImportPage, CNewImportWizPage)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CCameraImportConfigDlg* CMibbleImportPage::Host() const {
    return dynamic_cast<CCameraImportConfigDlg*>(m_pHost);
}

void CMibbleImportPage::InitPage(int titleId) {
    CNewImportWizPage::OnInitDialog();
    m_nTitleId = titleId;
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, static_cast<int>(m_nResourceID),
                        96.0 * TelvaGetDpiScale());
    MakeTahoma(m_fontPageTitle, 18, FW_NORMAL);
    MakeTahoma(m_fontText, 13, FW_NORMAL);
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        child->SetFont(child->GetDlgCtrlID() == titleId ? &m_fontPageTitle : &m_fontText);
}

CString CMibbleImportPage::CapacityText(ULONGLONG usedMiB, ULONGLONG totalMiB) {
    const float used = static_cast<float>(usedMiB) * (1.0f / 1024.0f);
    const float total = static_cast<float>(totalMiB) * (1.0f / 1024.0f);
    CString text;
    text.Format(L"%0.2f GB /%0.2f GB", static_cast<double>(used), static_cast<double>(total));
    return text;
}

CString CMibbleImportPage::Shortened(const CString& text) {
    if (static_cast<size_t>(text.GetLength()) <= kShownLimit)
        return text;
    return text.Left(static_cast<int>(kShownLimit)) + L"...";
}

COLORREF CMibbleImportPage::StaticTextColour(int id) const {
    return id == m_nTitleId ? RGB(255, 255, 255) : kText;
}

HBRUSH CMibbleImportPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(StaticTextColour(id));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkColor(RGB(246, 253, 255));
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

void CMibbleImportPage::FillStepsBox(CDC* pDC) {
    const CRect box = telvaprompt::RectOf(*this, IDC_MIBBLE_STEPS_BOX);
    if (!box.IsRectEmpty())
        pDC->FillSolidRect(&box, RGB(242, 242, 242));
}

BOOL CMibbleImportPage::OnEraseBkgnd(CDC* pDC) {
    PaintPageBackground(*this, *pDC);
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(CRect(client.left + 1, client.top, client.right - 1, client.top + TelvaScaled(65)),
                       RGB(26, 100, 225));
    if (m_nResourceID != IDD_MIBBLE_SETTINGS3)
        FillStepsBox(pDC);
    return TRUE;
}

// ---- page 427

BEGIN_MESSAGE_MAP(CMibbleImportSettings1, CMibbleImportPage)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CMibbleImportSettings1::CMibbleImportSettings1(CWnd* pParent)
    : CMibbleImportPage(IDD_MIBBLE_SETTINGS1, pParent) {}

BOOL CMibbleImportSettings1::OnInitDialog() {
    InitPage(IDC_MIBBLE_PAGE_TITLE);
    return TRUE;
}

void CMibbleImportSettings1::OnShowWindow(BOOL bShow, UINT nStatus) {
    CMibbleImportPage::OnShowWindow(bShow, nStatus);
    if (bShow)
        SetFocus();
}

int CMibbleImportSettings1::OnWizardNext() {
    if (CCameraImportConfigDlg* host = Host()) {
        for (int id : {IDC_WIZARD_NEXT, IDC_WIZARD_BACK})
            if (CWnd* button = host->GetDlgItem(id))
                button->ShowWindow(SW_HIDE);
        host->PostMessage(WM_IMPORT_START_DETECTION, 1, 0);
    }
    return -1;
}

// ---- page 428

BEGIN_MESSAGE_MAP(CMibbleImportSettings2, CMibbleImportPage)
ON_WM_SHOWWINDOW()
ON_CBN_SELCHANGE(IDC_MIBBLE_DEVICE, &CMibbleImportSettings2::OnSelchangeDevice)
END_MESSAGE_MAP()

CMibbleImportSettings2::CMibbleImportSettings2(CWnd* pParent)
    : CMibbleImportPage(IDD_MIBBLE_SETTINGS2, pParent) {}

BOOL CMibbleImportSettings2::OnInitDialog() {
    InitPage(IDC_MIBBLE_PAGE_TITLE);
    m_cbDevice.SubclassDlgItem(IDC_MIBBLE_DEVICE, this);
    return TRUE;
}

COLORREF CMibbleImportSettings2::StaticTextColour(int id) const {
    if (id == IDC_MIBBLE_NOT_DETECTED)
        return RGB(255, 0, 0);
    if (id == IDC_MIBBLE_ID_LABEL || id == IDC_MIBBLE_INTERNAL_LABEL || id == IDC_MIBBLE_SD_LABEL)
        return kGreyText;
    return CMibbleImportPage::StaticTextColour(id);
}

void CMibbleImportSettings2::ShowDeviceRows(BOOL show) {
    for (int id : {IDC_MIBBLE_DEVICE, IDC_MIBBLE_ID_LABEL, IDC_MIBBLE_INTERNAL_LABEL, IDC_MIBBLE_INTERNAL,
                   IDC_MIBBLE_SD, IDC_MIBBLE_SD_LABEL, IDC_MIBBLE_DETECTED})
        Show(*this, id, show);
    Show(*this, IDC_MIBBLE_NOT_DETECTED, !show);
}

void CMibbleImportSettings2::OnShowWindow(BOOL bShow, UINT nStatus) {
    CMibbleImportPage::OnShowWindow(bShow, nStatus);
    CCameraImportConfigDlg* host = Host();
    if (!bShow || !host)
        return;
    host->PlaceButtonsForPage(0);
    const USBEnumerater& usb = host->m_usb;
    auto holds = [this](const CString& id) { return m_cbDevice.FindStringExact(-1, id) != CB_ERR; };
    if (host->m_bDeviceImportRequest) {
        for (int i = 0; i < usb.GetDeviceCount(); ++i)
            if (!holds(usb.GetDeviceIdAt(i)))
                m_cbDevice.AddString(usb.GetDeviceIdAt(i));
    } else if (!host->m_strDeviceId.IsEmpty() && !holds(host->m_strDeviceId)) {
        m_cbDevice.AddString(host->m_strDeviceId);
    }
    for (int i = m_cbDevice.GetCount() - 1; i >= 0; --i) {
        CString text;
        m_cbDevice.GetLBText(i, text);
        if (!usb.LookupDevice(text))
            m_cbDevice.DeleteString(i);
    }
    m_cbDevice.AdjustItemHeights();
    m_strSelectedId.Empty();
    int selected = m_cbDevice.GetCurSel();
    if (selected == CB_ERR && m_cbDevice.GetCount() > 0)
        selected = m_cbDevice.SetCurSel(0);
    if (selected != CB_ERR)
        m_cbDevice.GetLBText(selected, m_strSelectedId);
    Show(*this, IDC_MIBBLE_PICTURE, FALSE);
    const BOOL found = !m_strSelectedId.IsEmpty();
    ShowDeviceRows(found);
    host->ShowNextButton(found);
    if (found)
        ShowCapacity(m_strSelectedId);
    SetFocus();
}

void CMibbleImportSettings2::OnSelchangeDevice() {
    const int selected = m_cbDevice.GetCurSel();
    if (selected == CB_ERR)
        return;
    m_cbDevice.GetLBText(selected, m_strSelectedId);
    ShowCapacity(m_strSelectedId);
}

void CMibbleImportSettings2::ShowCapacity(const CString& deviceId) {
    CCameraImportConfigDlg* host = Host();
    const MibbleDeviceInfo* device = host ? host->m_usb.LookupDevice(deviceId) : nullptr;
    if (!device)
        return;
    SetDlgItemText(IDC_MIBBLE_INTERNAL, CapacityText(device->m_ullInternalUsed, device->m_ullInternalTotal));
    SetDlgItemText(IDC_MIBBLE_SD, CapacityText(device->m_ullSDUsed, device->m_ullSDTotal));
}

int CMibbleImportSettings2::OnWizardNext() {
    CCameraImportConfigDlg* host = Host();
    if (host && host->m_bDeviceImportRequest)
        host->m_strDeviceId = m_strSelectedId;
    return 0;
}

// ---- page 426

BEGIN_MESSAGE_MAP(CMibbleImportSettings3, CMibbleImportPage)
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(IDC_MIBBLE_DIRECT, &CMibbleImportSettings3::OnDirect)
ON_BN_CLICKED(IDC_MIBBLE_VIA_PC, &CMibbleImportSettings3::OnViaPC)
ON_BN_CLICKED(IDC_MIBBLE_SOURCE_INTERNAL, &CMibbleImportSettings3::OnInternal)
ON_BN_CLICKED(IDC_MIBBLE_SOURCE_SD, &CMibbleImportSettings3::OnSDCard)
ON_CBN_SELCHANGE(IDC_MIBBLE_POLICY, &CMibbleImportSettings3::OnSelchangePolicy)
END_MESSAGE_MAP()

CMibbleImportSettings3::CMibbleImportSettings3(CWnd* pParent)
    : CMibbleImportPage(IDD_MIBBLE_SETTINGS3, pParent) {}

BOOL CMibbleImportSettings3::OnInitDialog() {
    InitPage(IDC_MIBBLE_HEADING);
    m_cbPolicy.SubclassDlgItem(IDC_MIBBLE_POLICY, this);
    CheckDlgButton(IDC_MIBBLE_SOURCE_INTERNAL, BST_CHECKED);
    CheckDlgButton(IDC_MIBBLE_SOURCE_SD, BST_UNCHECKED);
    CheckDlgButton(IDC_MIBBLE_DIRECT, BST_CHECKED);
    CheckDlgButton(IDC_MIBBLE_VIA_PC, BST_UNCHECKED);
    m_bDirectToNAS = IsDlgButtonChecked(IDC_MIBBLE_DIRECT) == BST_CHECKED;
    m_bInternalStorage = IsDlgButtonChecked(IDC_MIBBLE_SOURCE_INTERNAL) == BST_CHECKED;
    m_bSDCard = IsDlgButtonChecked(IDC_MIBBLE_SOURCE_SD) == BST_CHECKED;
    const UINT policies[] = {IDS_MIBBLE_POLICY_RENAME, IDS_MIBBLE_POLICY_OVERWRITE, IDS_MIBBLE_POLICY_SKIP};
    for (int i = 0; i < 3; ++i)
        m_cbPolicy.InsertString(i, TelvaLoadString(policies[i]));
    m_cbPolicy.SelectString(-1, TelvaLoadString(IDS_MIBBLE_POLICY_RENAME));
    m_nConflictPolicy = m_cbPolicy.GetCurSel() == CB_ERR ? 0 : m_cbPolicy.GetCurSel();
    m_cbPolicy.AdjustItemHeights();
    LayoutRadioHelp(IDC_MIBBLE_DIRECT, IDC_MIBBLE_DIRECT_HELP);
    LayoutRadioHelp(IDC_MIBBLE_VIA_PC, IDC_MIBBLE_VIA_PC_HELP);
    return TRUE;
}

void CMibbleImportSettings3::LayoutRadioHelp(int radioId, int helpId) {
    CWnd* radio = GetDlgItem(radioId);
    if (!radio)
        return;
    CString text;
    radio->GetWindowText(text);
    CClientDC dc(radio);
    CFont* old = dc.SelectObject(radio->GetFont());
    const CSize size = dc.GetTextExtent(text);
    dc.SelectObject(old);
    CRect r = telvaprompt::RectOf(*this, radioId);
    const double dpi = 96.0 * TelvaGetDpiScale();
    r.right = r.left + size.cx + static_cast<int>(20 * dpi / 96);
    telvaprompt::Place(*this, radioId, r);
    const CRect help = telvaprompt::RectOf(*this, helpId);
    telvaprompt::MoveTo(*this, helpId, r.right + static_cast<int>(10 * dpi / 96), help.top);
}

COLORREF CMibbleImportSettings3::StaticTextColour(int id) const {
    if (id == IDC_MIBBLE_SOURCE_INTERNAL || id == IDC_MIBBLE_SOURCE_SD)
        return IsDlgButtonChecked(id) == BST_CHECKED ? kText : kGreyText;
    return CMibbleImportPage::StaticTextColour(id);
}

void CMibbleImportSettings3::OnShowWindow(BOOL bShow, UINT nStatus) {
    CMibbleImportPage::OnShowWindow(bShow, nStatus);
    CCameraImportConfigDlg* host = Host();
    if (!bShow || !host)
        return;
    host->PlaceButtonsForPage(1);
    CString source;
    source.Format(TelvaLoadString(IDS_MIBBLE_SOURCE), host->m_strDeviceId.GetString());
    SetDlgItemText(IDC_MIBBLE_SOURCE, Shortened(source));
    if (host->m_pMainWindow && host->m_pImportSession &&
        host->m_pMainWindow->IsSessionValid(host->m_pImportSession)) {
        IConnectionService* connection = host->m_pImportSession->GetConnection();
        CString target;
        target.Format(TelvaLoadString(IDS_MIBBLE_TARGET),
                      connection ? connection->GetServerName().GetString() : L"");
        SetDlgItemText(IDC_MIBBLE_TARGET, Shortened(target));
    }
    ShowSourceCapacity(host->m_strDeviceId);
    SetFocus();
}

void CMibbleImportSettings3::ShowSourceCapacity(const CString& deviceId) {
    CCameraImportConfigDlg* host = Host();
    const MibbleDeviceInfo* device = host ? host->m_usb.LookupDevice(deviceId) : nullptr;
    const MibbleDeviceInfo none;
    if (!device)
        device = &none;
    CString text;
    text.Format(TelvaLoadString(IDS_MIBBLE_INTERNAL),
                CapacityText(device->m_ullInternalUsed, device->m_ullInternalTotal).GetString());
    SetDlgItemText(IDC_MIBBLE_SOURCE_INTERNAL, text);
    text.Format(TelvaLoadString(IDS_MIBBLE_SD),
                CapacityText(device->m_ullSDUsed, device->m_ullSDTotal).GetString());
    SetDlgItemText(IDC_MIBBLE_SOURCE_SD, text);
}

void CMibbleImportSettings3::OnDirect() {
    m_bDirectToNAS = TRUE;
}

void CMibbleImportSettings3::OnViaPC() {
    m_bDirectToNAS = FALSE;
}

void CMibbleImportSettings3::OnInternal() {
    m_bInternalStorage = IsDlgButtonChecked(IDC_MIBBLE_SOURCE_INTERNAL) == BST_CHECKED;
    RedrawControl(IDC_MIBBLE_SOURCE_INTERNAL);
}

void CMibbleImportSettings3::OnSDCard() {
    m_bSDCard = IsDlgButtonChecked(IDC_MIBBLE_SOURCE_SD) == BST_CHECKED;
    RedrawControl(IDC_MIBBLE_SOURCE_SD);
}

void CMibbleImportSettings3::OnSelchangePolicy() {
    const int selected = m_cbPolicy.GetCurSel();
    if (selected != CB_ERR)
        m_nConflictPolicy = selected;
}
