/*
 * Edits the settings of one share link inside its host dialog: host name, SSL, link name, expiry,
 * password and upload. OnInitDialog ties the page to the host's record and lays out the controls,
 * and FillHostList later supplies the host box once names are known. Edits pass through
 * MarkModified, which raises a flag and tells the host. CollectSettings copies the controls into
 * members, from which BuildLinkUrl composes the address and RestoreControls can put the controls
 * back. So CollectSettings has to run before BuildLinkUrl for the latest edits to count.
 */
#include "ShareSettingsUpdate.h"

#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareFileMainDlg.h"
#include "ShareLinkResource.h"
#include "TelvaUtils.h"
#include "NRXText.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <openssl/rand.h>

#include <ctime>

using namespace telvaprompt;

// 10 digits, 26 capitals and 26 small letters make 62 characters; kAlphabet in OnRandomPassword
// has to change with this string.
const wchar_t kSharePasswordAlphabet[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

const COLORREF kText = RGB(47, 47, 47);
const COLORREF kLabel = RGB(102, 102, 102);
const COLORREF kCheck = RGB(119, 119, 119);

// The controls below the upload box, which take its place when it is hidden.
const int kBelowUpload[] = {IDC_SHARE_SSL,          IDC_SHARE_EXPIRY_LABEL, IDC_SHARE_VALID_UNTIL,
                            IDC_SHARE_ALWAYS_VALID, IDC_SHARE_EXPIRY_DATE,  IDC_SHARE_PASSWORD_LABEL,
                            IDC_SHARE_PASSWORD,     IDC_SHARE_RANDOM,       IDC_SHARE_MORE,
                            IDC_SHARE_MORE_LINE};
// What "More settings" shows.
const int kMoreSettings[] = {IDC_SHARE_EXPIRY_LABEL, IDC_SHARE_PASSWORD_LABEL, IDC_SHARE_RANDOM,
                             IDC_SHARE_EXPIRY_DATE,  IDC_SHARE_ALWAYS_VALID,   IDC_SHARE_VALID_UNTIL,
                             IDC_SHARE_PASSWORD};

// Converts to local time, undoing the offsets of tm: tm_year 125 and tm_mon 0 become 2025 and
// month 1. A time that localtime_r cannot convert gives an all-zero SYSTEMTIME.
SYSTEMTIME ToSystemTime(LONGLONG when) {
    SYSTEMTIME st{};
    const time_t t = static_cast<time_t>(when);
    std::tm parts{};
    if (localtime_r(&t, &parts)) {
        st.wYear = static_cast<WORD>(parts.tm_year + 1900);
        st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
        st.wDay = static_cast<WORD>(parts.tm_mday);
        st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
        st.wHour = static_cast<WORD>(parts.tm_hour);
        st.wMinute = static_cast<WORD>(parts.tm_min);
        st.wSecond = static_cast<WORD>(parts.tm_sec);
    }
    return st;
}

// The way back from local time to seconds. With `midnight` the time of day is dropped: 14 May
// 15:20 gives 14 May 00:00.
LONGLONG FromSystemTime(const SYSTEMTIME& st, bool midnight) {
    std::tm parts{};
    parts.tm_year = st.wYear - 1900;
    parts.tm_mon = st.wMonth - 1;
    parts.tm_mday = st.wDay;
    if (!midnight) {
        parts.tm_hour = st.wHour;
        parts.tm_min = st.wMinute;
        parts.tm_sec = st.wSecond;
    }
    // -1 lets mktime work out whether summer time holds on that date; a fixed 0 would shift summer
    // dates by the summer-time offset.
    parts.tm_isdst = -1;
    return static_cast<LONGLONG>(mktime(&parts));
}

} // namespace

BEGIN_MESSAGE_MAP(CShareSettingsUpdate, CNewShareLinkPage)
ON_CBN_SELCHANGE(IDC_SHARE_HOST, &CShareSettingsUpdate::OnHostChanged)
ON_EN_CHANGE(IDC_SHARE_LINK_NAME_EDIT, &CShareSettingsUpdate::OnLinkNameChanged)
ON_BN_CLICKED(IDC_SHARE_SSL, &CShareSettingsUpdate::OnCheckChanged)
ON_BN_CLICKED(IDC_SHARE_UPLOAD, &CShareSettingsUpdate::OnCheckChanged)
ON_EN_CHANGE(IDC_SHARE_PASSWORD, &CShareSettingsUpdate::OnPasswordChanged)
ON_BN_CLICKED(IDC_SHARE_VALID_UNTIL, &CShareSettingsUpdate::OnValidUntil)
ON_BN_CLICKED(IDC_SHARE_ALWAYS_VALID, &CShareSettingsUpdate::OnAlwaysValid)
ON_BN_CLICKED(IDC_SHARE_MORE, &CShareSettingsUpdate::OnMore)
ON_BN_CLICKED(IDC_SHARE_RANDOM, &CShareSettingsUpdate::OnRandom)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CShareSettingsUpdate::CShareSettingsUpdate(CWnd* pParent)
    : CNewShareLinkPage(IDD_SHARE_LINK_SETTINGS, pParent) {}

// The controls given this font use its handle without owning it, so the font is a member and is
// freed only here.
CShareSettingsUpdate::~CShareSettingsUpdate() {
    m_fontText.DeleteObject();
}

// Null when there is no host or it is of another type, so callers test the result before using it.
CShareFileMainDlg* CShareSettingsUpdate::Host() const {
    return dynamic_cast<CShareFileMainDlg*>(m_pHost);
}

// Until this exchange has run, the control members have no window, so the rest of the set-up comes
// after the base class's OnInitDialog.
void CShareSettingsUpdate::DoDataExchange(CDataExchange* pDX) {
    CNewShareLinkPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SHARE_HOST, m_comboHost);
    DDX_Control(pDX, IDC_SHARE_LINK_NAME_EDIT, m_editLinkName);
    DDX_Control(pDX, IDC_SHARE_PASSWORD, m_editPassword);
    DDX_Control(pDX, IDC_SHARE_EXPIRY_DATE, m_picker);
    DDX_Control(pDX, IDC_SHARE_RANDOM, m_btnRandom);
    DDX_Control(pDX, IDC_SHARE_MORE, m_btnMore);
    DDX_Control(pDX, IDC_SHARE_MORE_LINE, m_line);
}

void CShareSettingsUpdate::SetPickerTime(LONGLONG when) {
    const SYSTEMTIME st = ToSystemTime(when);
    m_picker.SetTime(&st);
}

BOOL CShareSettingsUpdate::OnInitDialog() {
    CNewShareLinkPage::OnInitDialog();
    CShareFileMainDlg* host = Host();
    if (!host)
        return TRUE;
    // Points into the host's own record rather than at a copy: FillHostList and BuildLinkUrl see
    // later changes to it, and the host has to outlive its use here.
    m_pRecord = &host->m_Record;
    m_HostList.clear();
    m_editLinkName.RecalcFrame();
    m_editPassword.RecalcFrame();
    m_comboHost.AdjustItemHeights();

    CheckDlgButton(IDC_SHARE_ALWAYS_VALID, m_bHasExpiry ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(IDC_SHARE_VALID_UNTIL, m_bHasExpiry ? BST_CHECKED : BST_UNCHECKED);
    const CRect until = RectOf(*this, IDC_SHARE_VALID_UNTIL);
    const CRect picker = RectOf(*this, IDC_SHARE_EXPIRY_DATE);
    MoveTo(*this, IDC_SHARE_EXPIRY_DATE, until.right + Scaled(10), picker.top);

    // The picker starts a month on, the same day and time (a day the month lacks runs on).
    SYSTEMTIME now{};
    // The picker has not been set yet, so it gives the current date and time it was created with.
    m_picker.GetTime(&now);
    SetPickerTime(ShareLinkMonthAhead(FromSystemTime(now, false)));
    SYSTEMTIME shown{};
    // Read back from the picker so that the default is the value it really holds. RestoreControls
    // shows this date when there is no expiry.
    m_picker.GetTime(&shown);
    m_llDefaultDate = FromSystemTime(shown, false);
    m_picker.EnableWindow(m_bHasExpiry);

    const ShareLinkRequest& r = *m_pRecord;
    // Set before the edit box is filled: filling it sends a change notice, and OnLinkNameChanged
    // would take the name for a user's edit if the two differed.
    m_strLinkName = r.strLinkName;
    // The name can be edited only for a combined request; otherwise the plain text takes the edit
    // box's place. Both get the name, so CollectSettings can read the edit box even while it is
    // hidden.
    m_editLinkName.ShowWindow(r.bCombinedRequest ? SW_SHOW : SW_HIDE);
    if (CWnd* name = GetDlgItem(IDC_SHARE_LINK_NAME_TEXT))
        name->ShowWindow(r.bCombinedRequest ? SW_HIDE : SW_SHOW);
    SetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, m_strLinkName);
    SetDlgItemText(IDC_SHARE_LINK_NAME_TEXT, m_strLinkName);
    m_editPassword.SetLimitText(16);
    m_strLinkUrl = r.strLinkUrl;

    // Upload is offered only for a combined request of exactly one folder and no files, and only
    // when the connection shows that the NAS can do it. Without a connection the box is hidden.
    bool upload = r.bCombinedRequest && host->m_nFolders == 1 && host->m_nFiles == 0;
    if (upload) {
        IConnectionService* connection = host->Connection();
        int order = 0;
        const bool newer = connection &&
                           NRXCompareVersion(L"4.2", connection->GetNasFirmwareVersion(), &order) &&
                           order >= 0;
        upload = newer || (connection && connection->IsShareLinkUploadSupported());
    }
    if (!upload) {
        if (CWnd* box = GetDlgItem(IDC_SHARE_UPLOAD))
            box->ShowWindow(SW_HIDE);
        // Each control moves up from where it stands now, so the date picker keeps the left edge
        // it was given above. The "More" button and its line are measured further down, after this
        // move.
        for (int id : kBelowUpload) {
            const CRect r2 = RectOf(*this, id);
            MoveTo(*this, id, r2.left, r2.top - SHARE_UPLOAD_ROW_PIXELS);
        }
    }

    // Made before the "More" button is measured, because its width is taken with this font.
    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_SHARE_VALID_UNTIL, IDC_SHARE_ALWAYS_VALID, IDC_SHARE_SSL, IDC_SHARE_UPLOAD,
                   IDC_SHARE_HOST_LABEL, IDC_SHARE_LINK_NAME_LABEL, IDC_SHARE_EXPIRY_LABEL,
                   IDC_SHARE_PASSWORD_LABEL, IDC_SHARE_MORE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    m_btnRandom.SizeToText();

    const int iconSize = Scaled(9);
    // Each call loads a new icon that is not shared; the TRUE given to SetImage makes the button
    // destroy its icons.
    const auto icon = [iconSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               iconSize, iconSize, LR_DEFAULTCOLOR));
    };
    m_btnMore.SetImage(icon(IDI_SHARE_MORE), TRUE, icon(IDI_SHARE_MORE_HOT));
    m_btnMore.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnMore.m_bTransparent = TRUE;
    m_btnMore.m_bRightImage = TRUE;
    CString more;
    m_btnMore.GetWindowText(more);
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_fontText);
    CRect moreRect = RectOf(*this, IDC_SHARE_MORE);
    // Room for the text, the icon at its right and some margin. With Scaled(36) at 36, a left edge
    // of 20 and text 80 wide give 20 + 80 + 36 + 1 = 137, and the line then starts at 138.
    moreRect.right = moreRect.left + dc.GetTextExtent(more).cx + Scaled(36) + 1;
    dc.SelectObject(old);
    Place(*this, IDC_SHARE_MORE, moreRect);
    CRect lineRect = RectOf(*this, IDC_SHARE_MORE_LINE);
    lineRect.left = moreRect.right + 1;
    Place(*this, IDC_SHARE_MORE_LINE, lineRect);
    m_line.m_clrLine = RGB(221, 221, 221);
    // Hidden until OnMore shows them. Their values are still set, collected and restored while
    // they are hidden.
    for (int id : kMoreSettings)
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(SW_HIDE);
    return TRUE;
}

// Fills the box once per set-up: a filled m_HostList makes later calls return at once, while an
// empty `hosts` leaves the page open to a later call. The session is checked with the main window
// before it is used.
void CShareSettingsUpdate::FillHostList(const std::vector<CString>& hosts) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!m_HostList.empty() || hosts.empty() || !window || !window->IsSessionValid(m_pSession) || !m_pRecord)
        return;
    m_comboHost.ResetContent();
    m_HostList.clear();
    IConnectionService* connection = m_pSession->GetConnection();
    CString own = connection ? connection->GetHostName() : CString();
    // The connection's own host name is added only if it is a valid host name, is not a cloud
    // device name and is not in `hosts` already. The last test ignores case: with "NAS1" in the
    // list, "nas1" is not added.
    bool ownCandidate =
        !own.IsEmpty() && !TelvaUtils::IsCloudDeviceName(own) && TelvaUtils::IsValidHostName(own);
    bool cloud = false;
    for (const CString& host : hosts) {
        if (host.CompareNoCase(own) == 0)
            ownCandidate = false;
        // The cloud host is held back here and inserted once after the loop, at position -1, which
        // puts it at the end even if the box sorts its items.
        if (host != kCloudLinkHost)
            m_comboHost.AddString(host);
        else
            cloud = true;
    }
    if (ownCandidate)
        m_comboHost.AddString(own);
    if (cloud)
        m_comboHost.InsertString(-1, kCloudLinkHost);
    m_HostList = hosts;
    // A record without a host stands for the cloud host. The first item that begins with the
    // wanted text, in any case, is selected, or else the first item of the box.
    const CString wanted = m_pRecord->strHost.IsEmpty() ? CString(kCloudLinkHost) : m_pRecord->strHost;
    int selected = -1;
    for (int i = 0; i < m_comboHost.GetCount() && selected < 0; ++i) {
        CString text;
        m_comboHost.GetLBText(i, text);
        if (text.Left(wanted.GetLength()).CompareNoCase(wanted) == 0)
            selected = i;
    }
    if (selected < 0 && m_comboHost.GetCount() > 0)
        selected = 0;
    m_comboHost.SetCurSel(selected);
    // SetCurSel sends no change notice, so the chosen host is read here; OnHostChanged compares
    // later choices with it.
    if (selected >= 0)
        m_comboHost.GetLBText(selected, m_strChosenHost);
    m_comboHost.AdjustItemHeights();
    m_strLinkUrl = m_pRecord->strLinkUrl;
    m_bSSL = m_pRecord->bSSL;
    CheckDlgButton(IDC_SHARE_SSL, m_bSSL ? BST_CHECKED : BST_UNCHECKED);
}

// The flag stays up even if the user puts the old value back; in the code here only
// RestoreControls lowers it.
void CShareSettingsUpdate::MarkModified() {
    m_bModified = TRUE;
    if (CShareFileMainDlg* host = Host())
        host->SetMainButton(SHARE_MODE_SETTINGS, TRUE);
}

void CShareSettingsUpdate::OnHostChanged() {
    const int selected = m_comboHost.GetCurSel();
    CString text;
    if (selected >= 0)
        m_comboHost.GetLBText(selected, text);
    if (text != m_strChosenHost)
        MarkModified();
}

void CShareSettingsUpdate::OnLinkNameChanged() {
    CString text;
    GetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, text);
    if (text != m_strLinkName)
        MarkModified();
}

void CShareSettingsUpdate::OnCheckChanged() {
    MarkModified();
}

// Has no old value to compare with, so text set by the program counts as a change too. That is how
// a random password marks the page modified.
void CShareSettingsUpdate::OnPasswordChanged() {
    MarkModified();
}

// Sets both boxes itself, so the two act as a pair: a click on the one already checked leaves it
// checked.
void CShareSettingsUpdate::OnValidUntil() {
    m_picker.EnableWindow(TRUE);
    CheckDlgButton(IDC_SHARE_ALWAYS_VALID, BST_UNCHECKED);
    CheckDlgButton(IDC_SHARE_VALID_UNTIL, BST_CHECKED);
    MarkModified();
}

void CShareSettingsUpdate::OnAlwaysValid() {
    m_picker.EnableWindow(FALSE);
    CheckDlgButton(IDC_SHARE_VALID_UNTIL, BST_UNCHECKED);
    CheckDlgButton(IDC_SHARE_ALWAYS_VALID, BST_CHECKED);
    MarkModified();
}

// Works one way: the button and its line give way to the settings, and RestoreControls does not
// fold them up again.
void CShareSettingsUpdate::OnMore() {
    m_btnMore.ShowWindow(SW_HIDE);
    m_line.ShowWindow(SW_HIDE);
    for (int id : kMoreSettings)
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(SW_SHOW);
}

void CShareSettingsUpdate::OnRandomPassword() {
    // A password nobody can work out from the time of the click: 12 characters of the
    // alphabet drawn from the system's random source (repeats allowed).
    constexpr int kAlphabet = 62;
    CString password;
    // 32 bytes are usually enough for the 12 characters; if too many are skipped, the loop draws
    // again.
    while (password.GetLength() < SHARE_RANDOM_PASSWORD_CHARS) {
        unsigned char bytes[32];
        // If the random source fails, the password box keeps what it had.
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            return;
        for (unsigned char byte : bytes) {
            // Bytes from 248 on would favour the first characters.
            if (byte >= 248 || password.GetLength() >= SHARE_RANDOM_PASSWORD_CHARS)
                continue;
            // 248 is 4 times 62, so the bytes 0 to 247 hit each character equally often. Byte 200
            // gives 200 % 62 = 14, the letter "E".
            password += kSharePasswordAlphabet[byte % kAlphabet];
        }
    }
    SetDlgItemText(IDC_SHARE_PASSWORD, password);
}

void CShareSettingsUpdate::OnRandom() {
    OnRandomPassword();
}

// Takes over the controls' state and returns whether anything was modified. The flag is left as it
// is, and the values stored here become the ones that later host and name edits are compared with.
BOOL CShareSettingsUpdate::CollectSettings() {
    const int selected = m_comboHost.GetCurSel();
    m_strChosenHost.Empty();
    if (selected >= 0)
        m_comboHost.GetLBText(selected, m_strChosenHost);
    m_bSSL = IsDlgButtonChecked(IDC_SHARE_SSL) == BST_CHECKED;
    m_bUpload = IsDlgButtonChecked(IDC_SHARE_UPLOAD) == BST_CHECKED;
    if (IsDlgButtonChecked(IDC_SHARE_VALID_UNTIL) == BST_CHECKED) {
        SYSTEMTIME picked{};
        m_picker.GetTime(&picked);
        // The expiry is the start of the picked day in local time, whatever time of day the picker
        // carries.
        m_llExpiry = FromSystemTime(picked, true);
        m_bHasExpiry = TRUE;
    } else {
        m_llExpiry = 0;
        m_bHasExpiry = FALSE;
    }
    GetDlgItemText(IDC_SHARE_PASSWORD, m_strPassword);
    GetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, m_strLinkName);
    return m_bModified;
}

// Puts back the values of the members, dropping edits made since they were last stored. A chosen
// host that is no longer in the box leaves the selection alone.
void CShareSettingsUpdate::RestoreControls() {
    for (int i = 0; i < m_comboHost.GetCount(); ++i) {
        CString text;
        m_comboHost.GetLBText(i, text);
        if (text == m_strChosenHost) {
            m_comboHost.SetCurSel(i);
            break;
        }
    }
    CheckDlgButton(IDC_SHARE_SSL, m_bSSL ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SHARE_UPLOAD, m_bUpload ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, m_strLinkName);
    CheckDlgButton(IDC_SHARE_VALID_UNTIL, m_bHasExpiry ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SHARE_ALWAYS_VALID, m_bHasExpiry ? BST_UNCHECKED : BST_CHECKED);
    m_picker.EnableWindow(m_bHasExpiry);
    SetPickerTime(m_llExpiry ? m_llExpiry : m_llDefaultDate);
    SetDlgItemText(IDC_SHARE_PASSWORD, m_strPassword);
    // Has to come last: setting the password text above sends a change notice, which raises the
    // flag again.
    m_bModified = FALSE;
}

// 0 means that no port is known, and BuildLinkUrl then makes no address for that host.
USHORT CShareSettingsUpdate::GetLinkPort(const CString& host, BOOL ssl) {
    CShareFileMainDlg* dialog = Host();
    if (host.IsEmpty() || !m_pSession || !dialog)
        return 0;
    return dialog->GetLinkPortForHost(host, ssl);
}

// Works from m_strChosenHost and m_bSSL, not from the controls. The cloud host uses the recorded
// link as it is; other hosts get a new address. An empty result leaves m_strLinkUrl at its earlier
// value.
CString CShareSettingsUpdate::BuildLinkUrl() {
    const CString scheme = m_bSSL ? L"https://" : L"http://";
    CString url;
    if (m_strChosenHost == kCloudLinkHost) {
        url = m_pRecord ? m_pRecord->strLinkUrl : CString();
    } else if (TelvaGetMainWindow() && !m_strChosenHost.IsEmpty() && m_pRecord) {
        CString prefix;
        if (!m_pRecord->strLinkPrefix.IsEmpty())
            prefix.Format(L"/%s", m_pRecord->strLinkPrefix);
        const int at = m_pRecord->strLinkUrl.Find(L"/share.cgi?ssid=");
        const USHORT port = GetLinkPort(m_strChosenHost, m_bSSL);
        if (at >= 0 && port) {
            const CString tail = m_pRecord->strLinkUrl.Mid(at);
            if (!tail.IsEmpty())
                url.Format(L"%s%s:%d%s%s", scheme, m_strChosenHost, port, prefix, tail);
        } else if (at < 0 && port && !m_pRecord->strSsid.IsEmpty()) {
            // The recorded link lacks that part, so the address is built from the record's ssid.
            url.Format(L"%s%s:%d%s/share.cgi?ssid=%s", scheme, m_strChosenHost, port, prefix,
                       m_pRecord->strSsid);
        }
    }
    if (!url.IsEmpty())
        m_strLinkUrl = url;
    return url;
}

BOOL CShareSettingsUpdate::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        // Enter acts as the host's main button. The message is posted, so the host handles it
        // after this key is done with, and TRUE keeps the key from the dialog's default handling,
        // which could close the page.
        if (CWnd* host = Host())
            host->PostMessage(WM_SHARE_MAIN_BUTTON);
        return TRUE;
    }
    // A click or key in the date picker may change the day.
    if (m_picker.GetSafeHwnd() && ::GetFocus() == m_picker.GetSafeHwnd() && (pMsg->message & 0xFF & 0x0D))
        MarkModified();
    return CNewShareLinkPage::PreTranslateMessage(pMsg);
}

HBRUSH CShareSettingsUpdate::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base class goes first and supplies the brush; the text colour is set after it so that
    // the colour chosen here holds.
    HBRUSH brush = CNewShareLinkPage::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SHARE_SSL:
    case IDC_SHARE_UPLOAD:
        pDC->SetTextColor(kCheck);
        break;
    case IDC_SHARE_PASSWORD:
    case IDC_SHARE_LINK_NAME_EDIT:
    case IDC_SHARE_LINK_NAME_TEXT:
    case IDC_SHARE_ALWAYS_VALID:
    case IDC_SHARE_VALID_UNTIL:
        pDC->SetTextColor(kText);
        break;
    case IDC_SHARE_PASSWORD_LABEL:
    case IDC_SHARE_LINK_NAME_LABEL:
    case IDC_SHARE_HOST_LABEL:
    case IDC_SHARE_EXPIRY_LABEL:
        pDC->SetTextColor(kLabel);
        break;
    default:
        break;
    }
    return brush;
}
