#include "ShareFileAndEmail.h"

#include "DlgShareFileCheck.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "PromptDialogs.h"
#include "PromptDialogSupport.h"
#include "ShareFileMainDlg.h"
#include "ShareLinkResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "Memory.h"
#include "Text.h"
#include "UserShell.h"
#include "WinApp.h"

#include <cstring>
#include <cwctype>

using namespace telvaprompt;

namespace {

const COLORREF kText = RGB(47, 47, 47);
const COLORREF kLabel = RGB(102, 102, 102);
const COLORREF kPlaceholder = RGB(192, 192, 192);
const COLORREF kCounts = RGB(26, 100, 225);
const COLORREF kLink = RGB(39, 75, 248);

std::string ToAnsi(const CString& text) {
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

CString FromAnsi(const std::string& bytes) {
    const int chars =
        ::MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(chars > 0 ? static_cast<size_t>(chars) : 0, L'\0');
    if (chars > 0)
        ::MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), static_cast<int>(bytes.size()), out.data(), chars);
    return CString(out.c_str());
}

// Only a web address is handed to the shell; the link text comes from the NAS.
bool IsWebAddress(const CString& link) {
    CString lower = link;
    lower.MakeLower();
    return lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CShareFileAndEmail, CNewShareLinkPage)
ON_MESSAGE(WM_TELVA_TEXT_LINK_CLICKED, &CShareFileAndEmail::OnPickAddresses)
ON_EN_CHANGE(IDC_SHARE_TO, &CShareFileAndEmail::OnRecipientsChanged)
ON_EN_SETFOCUS(IDC_SHARE_TO, &CShareFileAndEmail::OnRecipientsFocus)
ON_EN_KILLFOCUS(IDC_SHARE_TO, &CShareFileAndEmail::OnRecipientsBlur)
ON_NOTIFY(NM_CLICK, IDC_SHARE_LINK, &CShareFileAndEmail::OnLinkClicked)
ON_BN_CLICKED(IDC_SHARE_COPY, &CShareFileAndEmail::OnCopy)
ON_BN_CLICKED(IDC_SHARE_DETAILS, &CShareFileAndEmail::OnDetails)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CShareFileAndEmail::CShareFileAndEmail(CWnd* pParent) : CNewShareLinkPage(IDD_SHARE_LINK_MAIL, pParent) {}

CShareFileAndEmail::~CShareFileAndEmail() {
    m_fontText.DeleteObject();
}

CShareFileMainDlg* CShareFileAndEmail::Host() const {
    return dynamic_cast<CShareFileMainDlg*>(m_pHost);
}

void CShareFileAndEmail::DoDataExchange(CDataExchange* pDX) {
    CNewShareLinkPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SHARE_TO, m_editTo);
    DDX_Control(pDX, IDC_SHARE_SUBJECT, m_editSubject);
    DDX_Control(pDX, IDC_SHARE_LINK_NAME_EDIT, m_editLinkName);
    DDX_Control(pDX, IDC_SHARE_MESSAGE, m_editMessage);
    DDX_Control(pDX, IDC_SHARE_LINK, m_link);
    DDX_Control(pDX, IDC_SHARE_COPY, m_btnCopy);
    DDX_Control(pDX, IDC_SHARE_NOTE, m_btnNote);
    DDX_Control(pDX, IDC_SHARE_DETAILS, m_btnDetails);
    DDX_Control(pDX, IDC_SHARE_TO_LINK, m_linkTo);
}

BOOL CShareFileAndEmail::OnInitDialog() {
    CNewShareLinkPage::OnInitDialog();
    CShareFileMainDlg* host = Host();
    if (!host)
        return TRUE;
    m_pRecord = &host->m_Record;
    const auto icon = [](UINT id, int size) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                               size, LR_DEFAULTCOLOR));
    };
    for (CBCGPButton* button : {&m_btnNote, &m_btnDetails, &m_btnCopy}) {
        button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        button->m_bTransparent = TRUE;
    }
    m_btnNote.SetImage(icon(IDI_MAIN_DETAILS, Scaled(21)), TRUE, icon(IDI_MAIN_DETAILS_HOT, Scaled(21)));
    m_btnNote.SetTooltip(TelvaLoadString(IDS_SHARE_ADDRESS_NOTE));
    m_btnDetails.SetImage(icon(IDI_SHARE_DETAILS, Scaled(16)), TRUE);
    m_btnCopy.SetImage(icon(IDI_SHARE_COPY, Scaled(32)), TRUE, icon(IDI_SHARE_COPY_HOT, Scaled(32)));
    for (CKestEditVC* edit : {&m_editTo, &m_editSubject, &m_editLinkName})
        edit->RecalcFrame();

    ShareLinkRequest& r = *m_pRecord;
    m_editSubject.SetWindowText(
        r.strSubject.IsEmpty()
            ? TelvaLoadString(host->PairText(IDS_SHARE_MAIL_SUBJECT, IDS_SHARE_MAIL_SUBJECT_2))
            : r.strSubject);
    if (!r.strRecipients.IsEmpty()) {
        m_editTo.SetWindowText(r.strRecipients);
        m_bRealText = TRUE;
    } else {
        m_editTo.SetWindowText(TelvaLoadString(IDS_SHARE_ADDRESS_SAMPLE));
        m_bRealText = FALSE;
    }
    if (!r.strMessage.IsEmpty()) {
        m_strMessage = r.strMessage;
    } else {
        m_strMessage.Format(TelvaLoadString(host->PairText(IDS_SHARE_MAIL_MESSAGE, IDS_SHARE_MAIL_MESSAGE_2)),
                            L"\r\n\r\n", L"\r\n");
    }
    m_editMessage.SetWindowText(m_strMessage);
    m_editLinkName.ShowWindow(r.bCombinedRequest ? SW_SHOW : SW_HIDE);
    if (CWnd* name = GetDlgItem(IDC_SHARE_LINK_NAME_TEXT))
        name->ShowWindow(r.bCombinedRequest ? SW_HIDE : SW_SHOW);
    SetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, r.strLinkName);
    SetDlgItemText(IDC_SHARE_LINK_NAME_TEXT, r.strLinkName);

    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_SHARE_SELECTED_LABEL, IDC_SHARE_COUNTS, IDC_SHARE_TO_LINK, IDC_SHARE_SUBJECT_LABEL,
                   IDC_SHARE_MESSAGE_LABEL, IDC_SHARE_LINK_NAME_LABEL, IDC_SHARE_LINK_LABEL,
                   IDC_SHARE_LINK_NAME_TEXT, IDC_SHARE_LINK})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);

    m_rcLink = RectOf(*this, IDC_SHARE_LINK);
    FormatLinkText(r.strLinkUrl);
    m_btnCopy.SetTooltip(TelvaLoadString(IDS_SHARE_COPY_TO_CLIPBOARD));

    m_nPickedFolders = host->m_nFolders;
    m_nPickedFiles = host->m_nFiles;
    m_nFilteredFolders = host->m_nFilteredFolders;
    m_nFilteredFiles = host->m_nFilteredFiles;
    m_nFailedFolders = host->m_nFailedFolders;
    m_nFailedFiles = host->m_nFailedFiles;
    m_nFolders = m_nPickedFolders + m_nFilteredFolders;
    m_nFiles = m_nPickedFiles + m_nFilteredFiles;
    ShowCounts();

    m_linkTo.m_nLinkKind = TEXT_LINK_NOTIFY_PARENT;
    m_linkTo.m_bUnderline = TRUE;
    m_linkTo.m_clrLink = kLink;
    m_linkTo.m_clrVisited = kLink;
    return TRUE;
}

void CShareFileAndEmail::ShowCounts() {
    CString counts;
    if (m_nFolders && m_nFiles)
        counts.Format(L"%d %s / %d %s", m_nFolders, TelvaLoadString(IDS_SHARE_FOLDERS), m_nFiles,
                      TelvaLoadString(IDS_SHARE_FILES));
    else if (m_nFolders)
        counts.Format(L"%d %s", m_nFolders, TelvaLoadString(IDS_SHARE_FOLDERS));
    else if (m_nFiles)
        counts.Format(L"%d %s", m_nFiles, TelvaLoadString(IDS_SHARE_FILES));
    SetDlgItemText(IDC_SHARE_COUNTS, counts);

    const int gap = Scaled(5);
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_fontText);
    CString label;
    GetDlgItemText(IDC_SHARE_SELECTED_LABEL, label);
    CRect labelRect = RectOf(*this, IDC_SHARE_SELECTED_LABEL);
    labelRect.right = labelRect.left + dc.GetTextExtent(label).cx + gap;
    Place(*this, IDC_SHARE_SELECTED_LABEL, labelRect);
    CRect countsRect = RectOf(*this, IDC_SHARE_COUNTS);
    const int width = countsRect.Width();
    countsRect.left = labelRect.right;
    countsRect.right = countsRect.left + width;
    Place(*this, IDC_SHARE_COUNTS, countsRect);
    const int textEnd = countsRect.left + dc.GetTextExtent(counts).cx;
    dc.SelectObject(old);
    if (m_nFilteredFolders || m_nFilteredFiles || m_nFailedFolders || m_nFailedFiles) {
        const CRect details = RectOf(*this, IDC_SHARE_DETAILS);
        MoveTo(*this, IDC_SHARE_DETAILS, textEnd + gap, details.top);
        m_btnDetails.SetTooltip(TelvaLoadString(IDS_MAIN_CHECK_DETAILS));
        m_btnDetails.ShowWindow(SW_SHOW);
    } else {
        m_btnDetails.ShowWindow(SW_HIDE);
    }
}

CString CShareFileAndEmail::ShownLinkText(const CString& link) {
    CString shown = link;
    shown.Replace(L"&", L"&&");
    const std::string ansi = ToAnsi(shown);
    if (ansi.size() <= SHARE_LINK_SHOWN_BYTES)
        return shown;
    return FromAnsi(ansi.substr(0, SHARE_LINK_SHOWN_BYTES)) + L"...";
}

void CShareFileAndEmail::FormatLinkText(const CString& link) {
    if (!m_link.GetSafeHwnd())
        return;
    m_link.MoveWindow(&m_rcLink);
    m_strLink = link;
    m_strShownLink = ShownLinkText(link);
    m_link.SetWindowText(L"<a>" + m_strShownLink + L"</a>");
    CClientDC dc(&m_link);
    CFont* old = dc.SelectObject(m_link.GetFont());
    const int width = dc.GetTextExtent(m_strShownLink).cx;
    dc.SelectObject(old);
    if (width > 0) {
        CRect rect = m_rcLink;
        rect.right = rect.left + width + Scaled(5);
        m_link.MoveWindow(&rect);
        const CRect copy = RectOf(*this, IDC_SHARE_COPY);
        MoveTo(*this, IDC_SHARE_COPY, rect.right + 1, copy.top);
    }
}

void CShareFileAndEmail::OpenLink() {
    if (m_strLink.IsEmpty() || !IsWebAddress(m_strLink))
        return;
    ::ShellExecuteW(m_hWnd, L"open", m_strLink, nullptr, nullptr, SW_SHOWNORMAL);
}

void CShareFileAndEmail::OnLinkClicked(NMHDR*, LRESULT* pResult) {
    OpenLink();
    if (pResult)
        *pResult = 0;
}

void CShareFileAndEmail::CopyLinkToClipboard() {
    CopyTextToClipboard(m_hWnd, m_strLink);
}

void CShareFileAndEmail::CopyTextToClipboard(HWND owner, const CString& text) {
    if (text.IsEmpty() || !::OpenClipboard(owner))
        return;
    ::EmptyClipboard();
    const std::string ansi = ToAnsi(text);
    if (HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, ansi.size() + 1)) {
        if (void* bytes = ::GlobalLock(block)) {
            std::memcpy(bytes, ansi.c_str(), ansi.size() + 1);
            ::GlobalUnlock(block);
            if (!::SetClipboardData(CF_TEXT, block))
                ::GlobalFree(block);
        } else {
            ::GlobalFree(block);
        }
    }
    ::CloseClipboard();
}

void CShareFileAndEmail::OnCopy() {
    CopyLinkToClipboard();
}

void CShareFileAndEmail::OnDetails() {
    CShareFileMainDlg* host = Host();
    if (!host)
        return;
    CDlgShareFileCheck check(this);
    check.m_strLocalFolder = host->m_strBaseFolder;
    check.m_FilteredItems = host->m_FilteredItems;
    check.m_FailedItems = host->m_FailedItems;
    check.m_nTotalFiles = m_nFiles;
    check.m_nTotalFolders = m_nFolders;
    check.m_nFilteredFiles = m_nFilteredFiles;
    check.m_nFilteredFolders = m_nFilteredFolders;
    check.m_nFailedFiles = m_nFailedFiles;
    check.m_nFailedFolders = m_nFailedFolders;
    check.DoModal();
}

int CShareFileAndEmail::CollectMailFields() {
    m_nMailKind = 2;
    GetDlgItemText(IDC_SHARE_SUBJECT, m_strSubject);
    GetDlgItemText(IDC_SHARE_TO, m_strRecipients);
    if (!m_bRealText)
        m_strRecipients.Empty();
    CString compact = m_strRecipients;
    compact.Remove(L' ');
    std::vector<CString> addresses;
    TelvaUtils::SplitAddressList(compact, addresses);
    for (const CString& address : addresses) {
        CString user, domain;
        if (!TelvaUtils::ParseMailAddress(address, user, domain)) {
            TelvaUtils::ShowMessageBoxEx(IDS_SHARE_BAD_ADDRESS, IDS_STATUS_ERROR, MB_ICONERROR, 0);
            m_editTo.SetFocus();
            return 0;
        }
    }
    m_Addresses = addresses;
    // The message as the user left it in the box: edits made there go with the mail.
    GetDlgItemText(IDC_SHARE_MESSAGE, m_strMessage);
    if (m_pRecord) {
        m_pRecord->strSubject = m_strSubject;
        m_pRecord->strMessage = m_strMessage;
        m_pRecord->strRecipients = m_strRecipients;
        m_pRecord->Addresses = m_Addresses;
        m_pRecord->nMailKind = m_nMailKind;
    }
    if (!m_Addresses.empty())
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->AddContactEmails(m_Addresses);
    return 1;
}

LRESULT CShareFileAndEmail::OnPickAddresses(WPARAM, LPARAM) {
    CShareFileMainDlg* host = Host();
    IMainWindowService* window = TelvaGetMainWindow();
    if (!host || !host->m_pDialogs)
        return 0;
    SelectAddressPrompt picker;
    if (window)
        window->IncreaseOpenBoxCount();
    const INT_PTR answer = host->m_pDialogs->DoModal(picker);
    if (window)
        window->DecreaseOpenBoxCount();
    if (answer != IDOK || picker.Chosen.empty())
        return 0;
    CString text;
    if (m_bRealText)
        GetDlgItemText(IDC_SHARE_TO, text);
    if (!text.IsEmpty() && text.Right(1) != L"," && text.Right(1) != L";")
        text += L",";
    for (size_t i = 0; i < picker.Chosen.size(); ++i) {
        if (i)
            text += L",";
        text += picker.Chosen[i];
    }
    m_bRealText = TRUE;
    m_editTo.SetWindowText(text);
    m_editTo.SetSel(0, -1);
    const int end = text.GetLength();
    m_editTo.SetSel(end, end);
    m_bCompletionArmed = TRUE;
    return 0;
}

void CShareFileAndEmail::OnRecipientsChanged() {
    CString text;
    GetDlgItemText(IDC_SHARE_TO, text);
    if (text.Find(L' ') >= 0) {
        text.Remove(L' ');
        m_editTo.SetWindowText(text);
        m_editTo.SetSel(text.GetLength(), text.GetLength());
        return;
    }
    IMainWindowService* window = TelvaGetMainWindow();
    if (m_bCompletionArmed && window && !text.IsEmpty() && m_nPendingCompletion < 0) {
        const int cut = std::max(text.ReverseFind(L','), text.ReverseFind(L';'));
        CString token = text.Mid(cut + 1);
        if (!token.IsEmpty()) {
            token.MakeLower();
            for (const CString& contact : window->GetContactAddresses()) {
                CString lower = contact;
                lower.MakeLower();
                if (lower.IsEmpty() || lower.Left(token.GetLength()) != token)
                    continue;
                if (contact.GetLength() > token.GetLength()) {
                    const CString tail = contact.Mid(token.GetLength());
                    const CString completed = text + tail;
                    m_nPendingCompletion = tail.GetLength();
                    m_editTo.SetWindowText(completed);
                    m_editTo.SetSel(text.GetLength(), completed.GetLength());
                    return;
                }
                break;
            }
        }
    }
    m_nPendingCompletion = -1;
}

void CShareFileAndEmail::OnRecipientsFocus() {
    if (!m_bRealText) {
        m_bRealText = TRUE;
        m_editTo.SetWindowText(L"");
    }
}

void CShareFileAndEmail::OnRecipientsBlur() {
    if (m_editTo.GetWindowTextLength() == 0) {
        m_editTo.SetWindowText(TelvaLoadString(IDS_SHARE_ADDRESS_SAMPLE));
        m_bRealText = FALSE;
    }
}

BOOL CShareFileAndEmail::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && ::GetFocus() == m_editTo.GetSafeHwnd()) {
        m_bCompletionArmed = TRUE;
        if (pMsg->wParam == VK_BACK || pMsg->wParam == VK_DELETE)
            m_bCompletionArmed = FALSE;
        if (pMsg->wParam == VK_RETURN) {
            m_editTo.SetSel(-1, -1);
            return TRUE;
        }
    }
    return CNewShareLinkPage::PreTranslateMessage(pMsg);
}

HBRUSH CShareFileAndEmail::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CNewShareLinkPage::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SHARE_TO:
        pDC->SetTextColor(m_bRealText ? kText : kPlaceholder);
        break;
    case IDC_SHARE_LINK_NAME_EDIT:
    case IDC_SHARE_SUBJECT:
    case IDC_SHARE_MESSAGE:
    case IDC_SHARE_LINK_NAME_TEXT:
    case IDC_SHARE_SELECTED_LABEL:
        pDC->SetTextColor(kText);
        break;
    case IDC_SHARE_SUBJECT_LABEL:
    case IDC_SHARE_MESSAGE_LABEL:
    case IDC_SHARE_LINK_LABEL:
    case IDC_SHARE_LINK_NAME_LABEL:
        pDC->SetTextColor(kLabel);
        break;
    case IDC_SHARE_COUNTS:
        pDC->SetTextColor(kCounts);
        break;
    default:
        break;
    }
    return brush;
}
