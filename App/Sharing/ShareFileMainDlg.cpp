// The share-link dialog's frame: its set-up, the two tabs and their pages, the main
// button's look, the wait for its workers and its painting.
#include "ShareFileMainDlg.h"

#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareFileAndEmail.h"
#include "ShareLinkResource.h"
#include "ShareSettingsUpdate.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "Threads.h"
#include "WinApp.h"

using namespace telvaprompt;

const wchar_t kCloudLinkHost[] = L"Nimbra Link";

BEGIN_MESSAGE_MAP(CShareFileMainDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_SHARE_CREATE_LINKS, &CShareFileMainDlg::OnCreateLinks)
ON_MESSAGE(WM_SHARE_WORK_DONE, &CShareFileMainDlg::OnWorkDone)
ON_MESSAGE(WM_SHARE_MAIN_BUTTON, &CShareFileMainDlg::OnMainButtonMessage)
ON_BN_CLICKED(IDC_SHARE_MAIN_BUTTON, &CShareFileMainDlg::OnMainButtonClicked)
ON_BN_CLICKED(IDC_SHARE_MAIL_TAB, &CShareFileMainDlg::OnMailTabClicked)
ON_BN_CLICKED(IDC_SHARE_SETTINGS_TAB, &CShareFileMainDlg::OnSettingsTabClicked)
ON_BN_CLICKED(IDC_SHARE_CLOSE_BOX, &CShareFileMainDlg::OnClose)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CShareFileMainDlg::CShareFileMainDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_SHARE_LINK, pParent) {}

CShareFileMainDlg::~CShareFileMainDlg() {
    for (CFont* font : {&m_fontCaption, &m_fontTab, &m_fontTabBold, &m_fontHeading})
        font->DeleteObject();
}

IConnectionService* CShareFileMainDlg::Connection() const {
    return m_pSession ? m_pSession->GetConnection() : nullptr;
}

UINT CShareFileMainDlg::PairText(UINT first, UINT second) const {
    IConnectionService* connection = Connection();
    return TelvaGetMainWindow() && connection && connection->GetNasSentEmail() == 2 ? first : second;
}

CShareFileAndEmail* CShareFileMainDlg::MailPage() const {
    return m_Pages.empty() ? nullptr : dynamic_cast<CShareFileAndEmail*>(m_Pages[0]);
}

CShareSettingsUpdate* CShareFileMainDlg::SettingsPage() const {
    return m_Pages.size() < 2 ? nullptr : dynamic_cast<CShareSettingsUpdate*>(m_Pages[1]);
}

void CShareFileMainDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SHARE_MAIN_BUTTON, m_btnMain);
    DDX_Control(pDX, IDCANCEL, m_btnClose);
    DDX_Control(pDX, IDC_SHARE_CLOSE_BOX, m_btnCloseBox);
}

BOOL CShareFileMainDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    const int size = Scaled(8);
    const auto icon = [size](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                               size, LR_DEFAULTCOLOR));
    };
    m_btnCloseBox.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnCloseBox.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnCloseBox.m_bTransparent = TRUE;
    m_btnMain.SizeToText();
    m_btnClose.SizeToText();
    LayoutButtons();

    UINT caption = 0;
    if (m_nFiles && !m_nFolders)
        caption = IDS_SHARE_CAPTION_FILES;
    else if (m_nFolders && !m_nFiles)
        caption = IDS_SHARE_CAPTION_FOLDERS;
    else if (m_nFiles && m_nFolders)
        caption = IDS_SHARE_CAPTION_BOTH;
    if (caption) {
        SetWindowText(TelvaLoadString(caption));
        SetDlgItemText(IDC_SHARE_CAPTION, TelvaLoadString(caption));
    }

    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    MakeTahoma(m_fontCaption, 13);
    MakeTahoma(m_fontTab, 13);
    LOGFONTW bold{};
    m_fontTab.GetLogFont(&bold);
    bold.lfWeight = FW_BOLD;
    m_fontTabBold.CreateFontIndirect(&bold);
    MakeTahoma(m_fontHeading, 18);
    const std::pair<int, CFont*> fonts[] = {{IDC_SHARE_CAPTION, &m_fontCaption},
                                            {IDC_SHARE_SETTINGS_TAB, &m_fontTab},
                                            {IDC_SHARE_MAIL_TAB, &m_fontTabBold},
                                            {IDC_SHARE_HEADING, &m_fontHeading}};
    for (const auto& [id, font] : fonts)
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(font, TRUE);
    PostMessage(WM_SHARE_CREATE_LINKS);
    return TRUE;
}

void CShareFileMainDlg::LayoutButtons() {
    CRect client;
    GetClientRect(&client);
    CRect close = RectOf(*this, IDCANCEL);
    const int w = close.Width(), h = close.Height();
    close.right = client.right - Scaled(35);
    close.bottom = client.bottom - Scaled(25);
    close.left = close.right - w;
    close.top = close.bottom - h;
    Place(*this, IDCANCEL, close);
    CRect main = RectOf(*this, IDC_SHARE_MAIN_BUTTON);
    const int mw = main.Width();
    main.right = close.left - Scaled(8);
    main.left = main.right - mw;
    main.top = close.top;
    main.bottom = close.bottom;
    Place(*this, IDC_SHARE_MAIN_BUTTON, main);
    const int box = Scaled(10);
    const int top = (Scaled(28) + 2 - box) / 2;
    Place(*this, IDC_SHARE_CLOSE_BOX,
          CRect(client.right - Scaled(12) - box, top, client.right - Scaled(12), top + box));
}

void CShareFileMainDlg::SetMainButton(int mode, BOOL enable) {
    if (!m_btnMain.GetSafeHwnd())
        return;
    m_btnMain.SetWindowText(TelvaLoadString(mode == SHARE_MODE_SETTINGS ? IDS_SHARE_APPLY : IDS_SHARE_SEND));
    m_btnMain.EnableWindow(enable);
    m_btnMain.SizeToText();
    LayoutButtons();
}

void CShareFileMainDlg::RunWorker(unsigned(__stdcall* proc)(void*)) {
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, this, 0, nullptr));
    if (!thread)
        return;
    // The worker's last message ends the wait box (WM_SHARE_WORK_DONE).
    TelvaWaitForWorker(thread, this, m_pWaitDlg);
    ::CloseHandle(thread);
}

LRESULT CShareFileMainDlg::OnWorkDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

LRESULT CShareFileMainDlg::OnCreateLinks(WPARAM, LPARAM) {
    m_Record.strValidityText.Format(
        L"%s %s", TelvaLoadString(PairText(IDS_SHARE_VALIDITY, IDS_SHARE_VALIDITY_2)),
        TelvaLoadString(PairText(IDS_SHARE_ALWAYS_VALID, IDS_SHARE_ALWAYS_VALID_2)));
    m_Record.strExpireTime.Empty();
    m_Record.strPassword.Empty();
    m_Record.strExpireDateText.Empty();
    m_Record.bHasExpiry = FALSE;
    m_Record.bUploadAllowed = FALSE;
    m_Record.nHostKind = 0;
    m_Record.bSSL = FALSE;
    if (IConnectionService* connection = Connection()) {
        CString host;
        int kind = 0;
        connection->GetShareLinkChoice(host, kind, m_Record.bSSL);
    }
    if (!CreateLinks()) {
        // A dialog closed meanwhile keeps the close's result.
        if (!m_lClosing)
            EndDialog(IDOK);
        return 0;
    }
    if (IMainWindowService* window = TelvaGetMainWindow()) {
        CString name = m_Record.strLinkName;
        if (name.IsEmpty() && !m_Items.empty())
            name = m_Items[0].first;
        window->PostFileNotification(IDS_SHARE_LINK_CREATED_TITLE, IDS_SHARE_LINK_CREATED, m_strBaseFolder,
                                     name, 0, 0);
    }
    OnMailTab();
    CenterWindow();
    SetForegroundWindow();
    return 0;
}

BOOL CShareFileMainDlg::CreateLinks() {
    m_nWorkerResult = 3;
    RunWorker(&CShareFileMainDlg::CreateandShareLinkProc);
    if (m_lClosing)
        return FALSE;
    const UINT flags = MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST;
    if (m_Record.strLinkUrl.IsEmpty()) {
        TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_SHARE_LINK_FAILED), IDS_STATUS_ERROR, flags, this);
        return FALSE;
    }
    if (m_nWorkerResult == 2)
        return TRUE;
    CString text;
    if (m_nFolders + m_nFiles == 1 && !m_Items.empty())
        text.Format(TelvaLoadString(IDS_SHARE_LINK_FAILED_ONE), m_Items[0].first);
    else
        text.Format(TelvaLoadString(IDS_SHARE_LINK_FAILED_MANY), m_nFolders + m_nFiles);
    TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, flags, this);
    return FALSE;
}

BOOL CShareFileMainDlg::ApplyAndMail() {
    m_nWorkerResult = -1;
    RunWorker(&CShareFileMainDlg::UpdateSettingsandCreateMailThreadProc);
    switch (m_nWorkerResult) {
    case 0:
        return TRUE;
    case 4: {
        CString text;
        text.Format(TelvaLoadString(IDS_SHARE_UPDATED), m_Record.strLinkName);
        TelvaUtils::ShowMessageBox(text, IDS_HISTORY_COLUMN_RESULT, MB_ICONINFORMATION, this);
        return TRUE;
    }
    case 5: {
        CString text;
        text.Format(TelvaLoadString(IDS_SHARE_UPDATE_FAILED), m_Record.strLinkName);
        TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_ICONERROR, this);
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// ---- tabs and pages

void CShareFileMainDlg::ShowPage(CNewShareLinkPage* page) {
    if (!page)
        return;
    for (CNewShareLinkPage* other : m_Pages)
        if (other != page && other->m_bVisible && other->GetSafeHwnd()) {
            if (!other->CanLeave())
                return;
            other->ShowWindow(SW_HIDE);
            other->m_bVisible = FALSE;
        }
    if (!page->CreatePage(this))
        return;
    const CRect place = RectOf(*this, IDC_SHARE_PAGE_PLACE);
    page->SetWindowPos(nullptr, place.left, place.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    page->EnableWindow(TRUE);
    page->ShowWindow(SW_SHOW);
    page->Invalidate();
    page->OnShown();
    page->m_bVisible = TRUE;
}

void CShareFileMainDlg::PlaceTabBar(int tabId) {
    const CRect tab = RectOf(*this, tabId);
    CRect bar = RectOf(*this, IDC_SHARE_TAB_BAR);
    bar.left = tab.left;
    bar.right = tab.right;
    Place(*this, IDC_SHARE_TAB_BAR, bar);
    if (CWnd* mail = GetDlgItem(IDC_SHARE_MAIL_TAB))
        mail->SetFont(tabId == IDC_SHARE_MAIL_TAB ? &m_fontTabBold : &m_fontTab, TRUE);
    if (CWnd* settings = GetDlgItem(IDC_SHARE_SETTINGS_TAB))
        settings->SetFont(tabId == IDC_SHARE_SETTINGS_TAB ? &m_fontTabBold : &m_fontTab, TRUE);
    Invalidate();
}

void CShareFileMainDlg::OnMailTab() {
    CShareSettingsUpdate* settings = SettingsPage();
    if (settings && settings->GetSafeHwnd() && settings->m_bModified) {
        const int answer =
            TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_SHARE_LEAVE_UNSAVED), IDS_STATUS_WARNING,
                                       MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST, this);
        if (answer == IDNO) {
            OnMainButton();
        } else {
            settings->RestoreControls();
            settings->m_bModified = FALSE;
        }
    }
    m_bMailTabSelected = TRUE;
    ShowPage(MailPage());
    PlaceTabBar(IDC_SHARE_MAIL_TAB);
    m_nMode = SHARE_MODE_MAIL;
    SetMainButton(SHARE_MODE_MAIL, TRUE);
}

void CShareFileMainDlg::OnSettingsTab() {
    m_bMailTabSelected = FALSE;
    CShareSettingsUpdate* settings = SettingsPage();
    ShowPage(settings);
    PlaceTabBar(IDC_SHARE_SETTINGS_TAB);
    m_nMode = SHARE_MODE_SETTINGS;
    SetMainButton(SHARE_MODE_SETTINGS, settings && settings->m_bModified);
    if (settings && settings->GetSafeHwnd())
        settings->FillHostList(m_HostList);
}

void CShareFileMainDlg::OnMailTabClicked() {
    OnMailTab();
}

void CShareFileMainDlg::OnSettingsTabClicked() {
    OnSettingsTab();
}

LRESULT CShareFileMainDlg::OnMainButtonMessage(WPARAM, LPARAM) {
    OnMainButton();
    return 0;
}

void CShareFileMainDlg::OnMainButtonClicked() {
    OnMainButton();
}

void CShareFileMainDlg::OnCancel() {
    OnClose();
}

void CShareFileMainDlg::OnClose() {
    ::InterlockedExchange(&m_lClosing, 1);
    for (CNewShareLinkPage* page : m_Pages)
        if (page->GetSafeHwnd())
            page->PostMessage(WM_COMMAND, IDCANCEL);
    EndDialog(IDCANCEL);
}

void CShareFileMainDlg::OnDestroy() {
    ::InterlockedExchange(&m_lClosing, 1);
    for (CNewShareLinkPage* page : m_Pages)
        if (page->IsCreated() && page->GetSafeHwnd() && page->CanLeave()) {
            page->ReleaseBackground();
            page->DestroyWindow();
        }
    CTelvaPopupDlg::OnDestroy();
}

BOOL CShareFileMainDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    DrawFrame(*this, *pDC);
    const CRect line = RectOf(*this, IDC_SHARE_TAB_LINE);
    pDC->FillSolidRect(CRect(line.left, line.bottom - 1, line.right, line.bottom), RGB(221, 221, 221));
    if (m_Record.strLinkUrl.GetLength())
        pDC->FillSolidRect(RectOf(*this, IDC_SHARE_TAB_BAR), RGB(26, 100, 225));
    return TRUE;
}

HBRUSH CShareFileMainDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_SHARE_CAPTION || id == IDC_SHARE_HEADING) {
        pDC->SetTextColor(id == IDC_SHARE_CAPTION ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    if (id == IDOK || id == IDCANCEL || id == IDABORT || id == IDIGNORE || id == IDYES) {
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkMode(TRANSPARENT);
    }
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle() ? m_brWhite.GetSafeHandle()
                                                         : CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor));
}
