#include "SetupSpaceSavingDlg.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "PreferenceResource.h"
#include "PromptDialogSupport.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"

#include "ConfigKey.h"
#include "DataExchange.h"
#include "UserShell.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

// The maker's tutorial page on space-saving mode (the host is the build's web site).
constexpr wchar_t kTutorialPath[] = L"/go/how-to/tutorial/con_show.php?cid=501";

} // namespace

BEGIN_MESSAGE_MAP(SetupSpaceSavingDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_SSPROMPT_CONFIRM, &SetupSpaceSavingDlg::OnConfirmClicked)
ON_NOTIFY(NM_CLICK, IDC_SSPROMPT_TEXT, &SetupSpaceSavingDlg::OnClickText)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

SetupSpaceSavingDlg::SetupSpaceSavingDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_SETUP_SPACE_SAVING, pParent) {}

SetupSpaceSavingDlg::~SetupSpaceSavingDlg() {
    for (CFont* font : {&m_fontText, &m_fontHeading, &m_fontBold})
        font->DeleteObject();
}

void SetupSpaceSavingDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDC_SSPROMPT_WARNING, m_iconWarning);
}

BOOL SetupSpaceSavingDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_btnOK.SizeToText();
    MakeTahoma(m_fontText, 13);
    MakeTahoma(m_fontHeading, 18);
    m_fontBold.CreateFont(-Scaled(13), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    for (int id : {IDC_SSPROMPT_CAPTION, IDC_SSPROMPT_TEXT, IDC_SSPROMPT_FIRST_TEXT, IDC_SSPROMPT_SECOND_TEXT,
                   IDC_SSPROMPT_CONFIRM})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    if (CWnd* heading = GetDlgItem(IDC_SSPROMPT_HEADING))
        heading->SetFont(&m_fontHeading, TRUE);
    for (int id : {IDC_SSPROMPT_FIRST_TITLE, IDC_SSPROMPT_SECOND_TITLE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontBold, TRUE);
    m_iconWarning.SetIcon(IDI_MESSAGE_BOX_WARNING, Scaled(12), Scaled(12));
    // Opened for the acknowledgement alone: it shows at once.
    if (m_bPromptOnly) {
        ShowAcknowledgementButton();
        m_nStep = 2;
    }
    Layout();
    return TRUE;
}

void SetupSpaceSavingDlg::ShowAcknowledgementButton() {
    m_btnOK.SetWindowText(TelvaLoadString(IDS_SSPROMPT_OK));
    m_btnOK.SizeToText();
}

void SetupSpaceSavingDlg::Layout() {
    const bool acknowledgement = m_nStep != 1;
    for (int id : {IDC_SSPROMPT_WARNING, IDC_SSPROMPT_CONFIRM})
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(acknowledgement ? SW_SHOW : SW_HIDE);
    if (acknowledgement) {
        m_btnOK.EnableWindow(IsDlgButtonChecked(IDC_SSPROMPT_CONFIRM) == BST_CHECKED);
        for (const auto& [id, text] : {std::pair{IDC_SSPROMPT_HEADING, IDS_SSPROMPT_HEADING},
                                       std::pair{IDC_SSPROMPT_TEXT, IDS_SSPROMPT_TEXT},
                                       std::pair{IDC_SSPROMPT_FIRST_TITLE, IDS_SSPROMPT_FIRST_TITLE},
                                       std::pair{IDC_SSPROMPT_FIRST_TEXT, IDS_SSPROMPT_FIRST_TEXT},
                                       std::pair{IDC_SSPROMPT_SECOND_TITLE, IDS_SSPROMPT_SECOND_TITLE},
                                       std::pair{IDC_SSPROMPT_SECOND_TEXT, IDS_SSPROMPT_SECOND_TEXT}}) {
            SetDlgItemText(id, TelvaLoadString(text));
            if (CWnd* control = GetDlgItem(id))
                control->Invalidate();
        }
    }
    // The texts grow to their wrapped heights; what is below a text moves down with it.
    const int order[] = {IDC_SSPROMPT_HEADING,    IDC_SSPROMPT_TEXT,         IDC_SSPROMPT_FIRST_TITLE,
                         IDC_SSPROMPT_FIRST_TEXT, IDC_SSPROMPT_SECOND_TITLE, IDC_SSPROMPT_SECOND_TEXT,
                         IDC_SSPROMPT_WARNING};
    for (size_t i = 0; i < std::size(order); ++i) {
        const int id = order[i];
        if (id != IDC_SSPROMPT_HEADING && id != IDC_SSPROMPT_TEXT && id != IDC_SSPROMPT_FIRST_TEXT &&
            id != IDC_SSPROMPT_SECOND_TEXT)
            continue;
        CWnd* control = GetDlgItem(id);
        if (!control)
            continue;
        CRect rc = RectOf(*this, id);
        const int extra = WrappedHeight(*control) - rc.Height();
        if (extra <= 0)
            continue;
        rc.bottom += extra;
        Place(*this, id, rc);
        for (size_t j = i + 1; j < std::size(order); ++j) {
            CRect below = RectOf(*this, order[j]);
            below.OffsetRect(0, extra);
            Place(*this, order[j], below);
        }
    }
    // The box 10 px below the second text, as tall as its wrapped text needs.
    const CRect second = RectOf(*this, IDC_SSPROMPT_SECOND_TEXT);
    CRect box = RectOf(*this, IDC_SSPROMPT_CONFIRM);
    box.OffsetRect(0, second.bottom + 10 - box.top);
    if (CWnd* confirm = GetDlgItem(IDC_SSPROMPT_CONFIRM))
        box.bottom = box.top + std::max(box.Height(), WrappedHeight(*confirm));
    Place(*this, IDC_SSPROMPT_CONFIRM, box);
    CRect warning = RectOf(*this, IDC_SSPROMPT_WARNING);
    warning.OffsetRect(0, box.top - warning.top);
    Place(*this, IDC_SSPROMPT_WARNING, warning);
    // OK: its right edge 35 px (at the scale) from the right, its bottom 35 px above the bottom.
    CRect client;
    GetClientRect(&client);
    const CRect ok = RectOf(*this, IDOK);
    MoveTo(*this, IDOK, client.right - Scaled(35) - ok.Width(), client.bottom - 35 - ok.Height());
    Invalidate();
}

void SetupSpaceSavingDlg::OnConfirmClicked() {
    m_btnOK.EnableWindow(IsDlgButtonChecked(IDC_SSPROMPT_CONFIRM) == BST_CHECKED);
}

void SetupSpaceSavingDlg::OnOK() {
    if (m_nStep == 1) {
        ShowAcknowledgementButton();
        m_nStep = 2;
        Layout();
        return;
    }
    // OK is greyed until the box is ticked; Enter does not get round it.
    if (IsDlgButtonChecked(IDC_SSPROMPT_CONFIRM) != BST_CHECKED)
        return;
    CConfigKey root;
    if (root.Create(TelvaGetRegistryRoot(), KEY_READ | KEY_WRITE) != ERROR_SUCCESS ||
        root.SetDword(L"SmartWarningConfirm", 1) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"SetupSpaceSavingDlg::OnOK RegSetValueEx TELVA_SMART_WARNING_CONFIRM(Failed)");
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->SetSmartWarningConfirm(1);
    EndDialog(IDOK);
}

void SetupSpaceSavingDlg::OnClickText(NMHDR*, LRESULT* pResult) {
    if (pResult)
        *pResult = 0;
    // Only the introduction's text has the link.
    if (m_nStep == 1)
        ShellExecuteW(nullptr, L"open", CString(TELVA_WEB_SITE_URL) + kTutorialPath, nullptr, nullptr,
                      SW_SHOWNORMAL);
}

HBRUSH SetupSpaceSavingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_SSPROMPT_CAPTION) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_BTN || nCtlColor == CTLCOLOR_SCROLLBAR ||
        nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
    }
    return white;
}

BOOL SetupSpaceSavingDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(client, RGB(255, 255, 255));
    DrawFrame(*this, *pDC);
    return TRUE;
}
