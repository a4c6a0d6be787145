/*
 * Runs a popup dialog that shows a list page by page, with a search box, a choice of page size and
 * paging buttons, while a worker thread does the loading. A new page, size or search first stops
 * the running worker, then stores the new value and calls StartLoad. RunLoad keeps at most one
 * worker at a time and puts up a wait box when the work outlasts a first short wait. The end of a
 * load is posted to the window with the load's number, so the page is filled on the dialog's own
 * thread and late messages of a replaced load are dropped.
 */
#include "SharePagedDlg.h"

#include "CentreResource.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareUsersResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "WaitDlg.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

using namespace telvaprompt;

namespace {

const COLORREF kText = RGB(47, 47, 47);
const COLORREF kTitle = RGB(51, 51, 51);
const COLORREF kPlaceholder = RGB(192, 192, 192);
const COLORREF kFolder = RGB(8, 86, 216);
const COLORREF kListFrame = RGB(201, 204, 207);
const COLORREF kLine = RGB(214, 214, 214);
const COLORREF kBand = RGB(240, 240, 240);

// Both limits count bytes in the ANSI code page, not characters. A name of 40 bytes or more keeps
// at most 36, which with the three dots makes 39 and so stays below the limit.
constexpr size_t kFolderNameBytes = 40;
constexpr size_t kFolderNameKeptBytes = 36;

HICON IconAt(UINT id, int width, int height) {
    return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, width,
                                           height, LR_DEFAULTCOLOR));
}

std::string ToAnsi(const CString& text) {
    // The length -1 makes the count include the terminating zero. The string is therefore sized
    // with it and cut back to the text at the end; a failed conversion gives an empty string.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Carries the work and its load number to the thread. RunLoad allocates it; once the thread has
// started, LoadWorker owns and deletes it.
struct LoadJob {
    std::function<void(int)> work;
    int load;
};

DWORD WINAPI LoadWorker(LPVOID parameter) {
    auto* job = static_cast<LoadJob*>(parameter);
    job->work(job->load);
    delete job;
    return 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CSharePagedDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_USERS_FIRST, &CSharePagedDlg::OnFirstPage)
ON_BN_CLICKED(IDC_USERS_PREVIOUS, &CSharePagedDlg::OnPrevPage)
ON_BN_CLICKED(IDC_USERS_NEXT, &CSharePagedDlg::OnNextPage)
ON_BN_CLICKED(IDC_USERS_LAST, &CSharePagedDlg::OnLastPage)
ON_BN_CLICKED(IDC_USERS_REFRESH, &CSharePagedDlg::OnRefresh)
ON_BN_CLICKED(IDC_USERS_CLOSE_BOX, &CSharePagedDlg::OnCloseBox)
ON_CBN_SELCHANGE(IDC_USERS_PER_PAGE, &CSharePagedDlg::OnPageSizeChange)
ON_EN_SETFOCUS(IDC_USERS_SEARCH, &CSharePagedDlg::OnSearchFocus)
ON_EN_KILLFOCUS(IDC_USERS_SEARCH, &CSharePagedDlg::OnSearchBlur)
ON_NOTIFY(LVN_ITEMCHANGING, IDC_USERS_LIST, &CSharePagedDlg::OnListItemChanging)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_SEARCH, &CSharePagedDlg::OnSearch)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_CLEAR, &CSharePagedDlg::OnSearchClear)
ON_MESSAGE(WM_SHARE_CLOSE_WAIT, &CSharePagedDlg::OnCloseWaitBox)
ON_MESSAGE(WM_SHARE_FILL_PAGE, &CSharePagedDlg::OnFillPage)
ON_MESSAGE(WM_SHARE_FIRST_LOAD, &CSharePagedDlg::OnFirstLoad)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSharePagedDlg::CSharePagedDlg(UINT templateId, CWnd* pParent) : CTelvaPopupDlg(templateId, pParent) {}

CSharePagedDlg::~CSharePagedDlg() {
    // After OnDestroy the handle is already null and this wait is skipped.
    if (m_hWorker) {
        ::WaitForSingleObject(m_hWorker, INFINITE);
        ::CloseHandle(m_hWorker);
    }
    for (CFont* font : {&m_fontText, &m_fontHeading, &m_fontRows, &m_fontHeader})
        font->DeleteObject();
    // The brushes live this long because OnCtlColor hands out their bare handles, which Windows
    // paints with while the controls exist.
    m_brWhiteBack.DeleteObject();
    m_brBand.DeleteObject();
}

// Forty one-byte characters come out as 36 and "...", while twenty two-byte characters come out as
// 18 and "...".
CString CSharePagedDlg::ShownFolderName(const CString& path) {
    CString name = TelvaUtils::GetLeafName(path, L'\\');
    const std::string ansi = ToAnsi(name);
    if (ansi.size() >= kFolderNameBytes) {
        // As many whole characters as the first bytes hold.
        CString cut;
        // The prefix is measured anew for each length because a character may take more than one
        // byte; cutting the ANSI text itself could split one.
        for (int i = 1; i <= name.GetLength() && ToAnsi(name.Left(i)).size() <= kFolderNameKeptBytes; ++i)
            cut = name.Left(i);
        name = cut + L"...";
    }
    // A static control takes a single "&" as the mark of an access key, so it is doubled to be
    // shown. This comes after the cut, so the added characters neither count towards the limit nor
    // get separated.
    name.Replace(L"&", L"&&");
    return name;
}

int CSharePagedDlg::PageCountFor(int total, int size) {
    if (total <= 0 || size <= 0)
        return 0;
    // A partly filled last page counts as a page: 41 entries at 20 a page give 2 + 1 = 3, and 40
    // give 2.
    return total / size + (total % size ? 1 : 0);
}

// Turns what the user typed into a page. With 5 pages, "9" gives 5, "-2" gives 5, and "0" or "abc"
// gives 1, since wcstoll returns 0 for text without a number. An empty box keeps the given page.
// With no pages at all a positive number gives 0, which the callers have to handle.
int CSharePagedDlg::PageFromBox(const CString& text, int page, int pageCount) {
    CString trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty())
        return page;
    // The number stays 64 bits wide until it has been compared with the page count; wcstoll limits
    // longer input to the largest value, which then ends at the last page.
    const long long n = wcstoll(trimmed, nullptr, 10);
    if (n <= 0)
        return n == 0 ? 1 : pageCount;
    return n > pageCount ? pageCount : static_cast<int>(n);
}

// Asks with a wait of zero, so it does not block. The handle alone does not tell, because it stays
// set after the thread has ended until WaitForWorker closes it.
BOOL CSharePagedDlg::IsLoading() const {
    return m_hWorker && ::WaitForSingleObject(m_hWorker, 0) == WAIT_TIMEOUT;
}

HWND CSharePagedDlg::WaitBoxWindow() const {
    return m_pWaitDlg ? m_pWaitDlg->GetSafeHwnd() : nullptr;
}

// DDX_Control fails for an id the dialog template does not have, so a template used with this
// class needs all of these controls. IDOK is optional: OnInitDialog looks it up and is not
// bothered by its absence.
void CSharePagedDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_USERS_LIST, m_list);
    DDX_Control(pDX, IDC_USERS_SEARCH, m_editSearch);
    DDX_Control(pDX, IDC_USERS_PAGE, m_editPage);
    DDX_Control(pDX, IDC_USERS_PER_PAGE, m_comboPageSize);
    DDX_Control(pDX, IDC_USERS_FIRST, m_btnFirst);
    DDX_Control(pDX, IDC_USERS_PREVIOUS, m_btnPrevious);
    DDX_Control(pDX, IDC_USERS_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_USERS_LAST, m_btnLast);
    DDX_Control(pDX, IDC_USERS_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_USERS_CLOSE_BOX, m_btnCloseBox);
    DDX_Control(pDX, IDC_USERS_LINE_TOP, m_lineTop);
    DDX_Control(pDX, IDC_USERS_LINE_BOTTOM, m_lineBottom);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CSharePagedDlg::OnInitDialog() {
    // The base class comes first: its initialisation runs DoDataExchange, which attaches the
    // control members used below.
    CTelvaPopupDlg::OnInitDialog();
    ModifyStyleEx(WS_EX_APPWINDOW, 0);
    m_brWhiteBack.CreateSolidBrush(RGB(255, 255, 255));
    m_brBand.CreateSolidBrush(kBand);
    CString caption;
    GetDlgItemText(IDC_USERS_CAPTION, caption);
    SetWindowText(caption.IsEmpty() ? CString(L"Telva") : L"Telva - " + caption);
    EnableToolTips(TRUE);

    for (int size : {10, 20, 50, 75, 100}) {
        CString text;
        text.Format(L"%d", size);
        const int item = m_comboPageSize.AddString(text);
        // The size is kept as item data, from where OnPageSizeChange reads it without parsing the
        // text. The index is the one AddString returned, so the pair holds even in a sorted box.
        m_comboPageSize.SetItemData(item, static_cast<DWORD_PTR>(size));
    }
    m_comboPageSize.SetCurSel(0);
    // Has to match the entry selected above, because selecting by code sends no change notice that
    // would set it.
    m_nPageSize = 10;
    m_comboPageSize.AdjustItemHeights();

    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_INFOTIP);
    struct ImageButton {
        CMFCButton* button;
        UINT normal, hot, tip;
        int width;
    } const buttons[] = {
        {&m_btnRefresh, IDI_CENTRE_REFRESH, IDI_CENTRE_REFRESH_HOT, IDS_CENTRE_REFRESH, 17},
        {&m_btnFirst, IDI_CENTRE_FIRST, IDI_CENTRE_FIRST_HOT, IDS_CENTRE_FIRST_PAGE, 9},
        {&m_btnPrevious, IDI_CENTRE_PREVIOUS, IDI_CENTRE_PREVIOUS_HOT, IDS_CENTRE_PREVIOUS_PAGE, 7},
        {&m_btnNext, IDI_CENTRE_NEXT, IDI_CENTRE_NEXT_HOT, IDS_CENTRE_NEXT_PAGE, 8},
        {&m_btnLast, IDI_CENTRE_LAST, IDI_CENTRE_LAST_HOT, IDS_CENTRE_LAST_PAGE, 10},
    };
    for (const ImageButton& b : buttons) {
        const int w = Scaled(b.width), h = Scaled(14);
        // The TRUE hands the icons over to the button, which destroys them itself; nothing here
        // has to keep the handles.
        b.button->SetImage(IconAt(b.normal, w, h), TRUE, IconAt(b.hot, w, h));
        b.button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        b.button->m_bTransparent = TRUE;
        b.button->SetTooltip(TelvaLoadString(b.tip));
    }
    m_btnCloseBox.SetImage(IconAt(IDI_MESSAGE_BOX_CLOSE, Scaled(8), Scaled(8)), TRUE,
                           IconAt(IDI_MESSAGE_BOX_CLOSE_HOT, Scaled(8), Scaled(8)));
    m_btnCloseBox.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnCloseBox.m_bTransparent = TRUE;

    // The folder.
    if (m_Paths.size() == 1) {
        SetDlgItemText(IDC_USERS_FOLDER_LABEL, TelvaLoadString(IDS_SHARE_FOLDER_NAME));
        SetDlgItemText(IDC_USERS_FOLDER, ShownFolderName(m_Paths.front()));
    } else {
        // Several folders are shown as a number with the text after it, such as 3 for three paths.
        // The label in front keeps the text of the template.
        CString text;
        text.Format(L"%d %s", static_cast<int>(m_Paths.size()),
                    TelvaLoadString(IDS_SHARE_FOLDERS).GetString());
        SetDlgItemText(IDC_USERS_FOLDER, text);
    }

    m_nPage = 1;
    m_editPage.SetWindowText(L"1");
    m_strSearch.Empty();
    // FALSE means that the box holds only the hint text. The flag and m_strSearch are reset
    // together, so the hint is not taken for a search.
    m_bSearchHasText = FALSE;
    m_editSearch.SetWindowText(TelvaLoadString(IDS_CENTRE_SEARCH));
    SetSearchButton(CBtnCtrl::KindSearch);

    MakeTahoma(m_fontText, 13);
    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontRows, 26);
    LOGFONTW bold{};
    // The header font is the text font with only the weight changed, so a new text size carries
    // over to it.
    m_fontText.GetLogFont(&bold);
    bold.lfWeight = FW_BOLD;
    m_fontHeader.CreateFontIndirect(&bold);
    for (int id : {IDC_USERS_CAPTION, IDC_USERS_FOLDER_LABEL, IDC_USERS_FOLDER, IDC_USERS_FILTER_LABEL,
                   IDC_USERS_PAGE_LABEL, IDC_USERS_PAGE_COUNT, IDC_USERS_SHOW_LABEL})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    if (CWnd* heading = GetDlgItem(IDC_USERS_HEADING))
        heading->SetFont(&m_fontHeading, TRUE);
    m_list.SetFont(&m_fontRows, TRUE);
    // Comes after the list's font, because a list view passes its own font on to its header and
    // would replace this one.
    if (CHeaderCtrl* header = m_list.GetHeaderCtrl())
        header->SetFont(&m_fontHeader, TRUE);
    for (CLineStaticCtrl* line : {&m_lineTop, &m_lineBottom})
        line->m_clrLine = kLine;

    // Close keeps its size at the lower right; the close box is a small square in the band;
    // the folder's name follows its label.
    CRect client;
    GetClientRect(&client);
    m_btnCancel.SizeToText();
    // The button is measured after SizeToText, so its final width and height are kept while it
    // moves to the corner.
    CRect cancel = RectOf(*this, IDCANCEL);
    const int w = cancel.Width(), h = cancel.Height();
    cancel.right = client.right - Scaled(35);
    cancel.left = cancel.right - w;
    cancel.bottom = client.bottom - Scaled(25);
    cancel.top = cancel.bottom - h;
    Place(*this, IDCANCEL, cancel);
    if (CWnd* apply = GetDlgItem(IDOK)) {
        // FromHandlePermanent finds only an object already attached to the window. An Apply button
        // without a CKestButton of its own keeps the template's size and is merely moved.
        if (auto* button = dynamic_cast<CKestButton*>(CWnd::FromHandlePermanent(apply->GetSafeHwnd())))
            button->SizeToText();
        CRect a = RectOf(*this, IDOK);
        const int aw = a.Width();
        a.right = cancel.left - Scaled(10);
        a.left = a.right - aw;
        a.top = cancel.top;
        a.bottom = cancel.bottom;
        Place(*this, IDOK, a);
    }
    const int side = Scaled(10);
    const int top = (Scaled(28) - 8) / 2;
    Place(*this, IDC_USERS_CLOSE_BOX,
          CRect(client.right - Scaled(12) - side, top, client.right - Scaled(12), top + side));
    if (CWnd* label = GetDlgItem(IDC_USERS_FOLDER_LABEL)) {
        CString text;
        label->GetWindowText(text);
        CClientDC dc(label);
        // A fresh device context has the system font selected; without the label's own font the
        // measured width would be wrong. The old font goes back before the context is released.
        CFont* old = dc.SelectObject(&m_fontText);
        const CSize extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
        CRect r = RectOf(*this, IDC_USERS_FOLDER_LABEL);
        // The 2 pixels are slack against clipping. Unscaled, a label at 20 with 60 pixels of text
        // ends at 82, and the folder name starts at 92.
        r.right = r.left + extent.cx + 2;
        Place(*this, IDC_USERS_FOLDER_LABEL, r);
        const CRect folder = RectOf(*this, IDC_USERS_FOLDER);
        MoveTo(*this, IDC_USERS_FOLDER, r.right + Scaled(10), folder.top);
    }
    return TRUE;
}

void CSharePagedDlg::SetSearchButton(int kind) {
    if (kind == CBtnCtrl::KindClear) {
        const int side = Scaled(8);
        m_editSearch.SetButtonImage(kind, IconAt(IDI_MESSAGE_BOX_CLOSE, side, side),
                                    IconAt(IDI_MESSAGE_BOX_CLOSE_HOT, side, side), nullptr);
    } else {
        const int side = Scaled(15);
        m_editSearch.SetButtonImage(kind, IconAt(IDI_CENTRE_SEARCH, side, side),
                                    IconAt(IDI_CENTRE_SEARCH_HOT, side, side), nullptr);
    }
}

IConnectionService* CSharePagedDlg::Connection() const {
    return m_pSession ? m_pSession->GetConnection() : nullptr;
}

// Without a session, or without a main window to ask, the answer is FALSE. The pointer being set
// is not enough: the main window decides whether the session still holds.
BOOL CSharePagedDlg::SessionValid() const {
    IMainWindowService* window = TelvaGetMainWindow();
    return m_pSession && window && window->IsSessionValid(m_pSession);
}

// Names are compared without regard to case, so "Admin" matches "admin". An empty name matches
// nobody, even when the connection has no user name either.
BOOL CSharePagedDlg::IsCurrentUser(const CString& name) const {
    IConnectionService* connection = Connection();
    return connection && !name.IsEmpty() && name.CompareNoCase(connection->GetUserName()) == 0;
}

CString CSharePagedDlg::DomainTypeText(const ShareDomainEntry& domain) {
    return domain.strNetBIOS + L" " + TelvaLoadString(IDS_SHARE_USERS);
}

// Rebuilds the entries behind the local users and restores a selection by its text, since
// positions may change. positions receives the box index and the NetBIOS name of each domain
// entered. With an empty domain list one general entry for domain users is added and positions
// stays empty.
void CSharePagedDlg::RebuildUserTypes(CKestComboBox& box, int localIndex,
                                      const std::vector<ShareDomainEntry>& domains, bool remembered,
                                      std::vector<std::pair<int, CString>>& positions) {
    CString selected;
    if (box.GetCurSel() >= 0)
        box.GetLBText(box.GetCurSel(), selected);
    // The last index that survives. If the local users entry is not in the box, this is -1 and the
    // box is emptied completely.
    const int keep =
        localIndex >= 0 && box.FindStringExact(-1, TelvaLoadString(IDS_SHARE_LOCAL_USERS)) >= 0 ? localIndex : -1;
    // Goes from the end backwards, because deleting an entry moves the later ones down.
    for (int i = box.GetCount() - 1; i > keep; --i)
        box.DeleteString(i);
    // Serves as the default when there is no connection; it matches neither remembered choice
    // below, so the earlier selection stays.
    int type = 1;
    CString text;
    if (IConnectionService* connection = Connection())
        connection->GetTeamFolderUserChoice(type, text);
    {
        std::lock_guard guard(m_cacheLock);
        positions.clear();
        if (!domains.empty()) {
            for (size_t i = 0; i < domains.size(); ++i) {
                const ShareDomainEntry& d = domains[i];
                if (d.strDomain.IsEmpty() || d.strNetBIOS.IsEmpty())
                    continue;
                // A domain without names is skipped but still counts in i, so the index is limited
                // to the end of the box. With localIndex 0 and the second of three domains
                // skipped, the third asks for 3 and gets 2. Each insert thus lands at the end, and
                // the positions recorded before it stay right.
                const int at = std::min(localIndex + static_cast<int>(i) + 1, box.GetCount());
                positions.emplace_back(box.InsertString(at, DomainTypeText(d)), d.strNetBIOS);
                if (remembered && type == 3 && !text.IsEmpty() && d.strNetBIOS == text)
                    selected = DomainTypeText(d);
            }
        } else {
            box.InsertString(localIndex + 1, TelvaLoadString(IDS_SHARE_DOMAIN_USERS));
            if (remembered && type == 2)
                selected = TelvaLoadString(IDS_SHARE_DOMAIN_USERS);
        }
    }
    // The first entry is chosen when the earlier or remembered text is no longer in the box.
    int chosen = 0;
    for (int i = 0; !selected.IsEmpty() && i < box.GetCount(); ++i) {
        CString item;
        box.GetLBText(i, item);
        if (item.CompareNoCase(selected) == 0) {
            chosen = i;
            break;
        }
    }
    // SetCurSel sends no CBN_SELCHANGE, so rebuilding the box does not set off the handler for a
    // user's choice.
    box.SetCurSel(chosen);
    box.AdjustItemHeights();
}

// Runs the work on a thread and returns FALSE only when none was started. TRUE does not mean that
// the work has finished or succeeded: after a cancel the worker may still be running, and its
// handle stays in m_hWorker for the next wait.
BOOL CSharePagedDlg::RunLoad(std::function<void(int)> work, DWORD firstWaitMs, BOOL showCancel) {
    WaitForWorker();
    // A dialog that is closing (a close came while the last load ran) loads nothing more.
    if (!m_hWnd || !(m_nFlags & WF_CONTINUEMODAL))
        return FALSE;
    // Cleared only once the previous worker has ended; earlier, it would take back that worker's
    // order to stop.
    __atomic_store_n(&m_lAbort, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&m_lUserCancel, 0, __ATOMIC_RELEASE);
    // The new number is set before the thread exists. From here on, messages still queued from
    // earlier loads no longer match.
    auto* job = new LoadJob{std::move(work), ++m_nLoad};
    m_hWorker = ::CreateThread(nullptr, 0, LoadWorker, job, 0, nullptr);
    if (!m_hWorker) {
        delete job;
        return FALSE;
    }
    // This wait handles no messages. Work that ends within it shows no box, and its posted
    // messages are dealt with after the return.
    if (::WaitForSingleObject(m_hWorker, firstWaitMs) != WAIT_TIMEOUT)
        return TRUE;
    CWaitDlg wait(this, nullptr, showCancel);
    wait.SetMessage(TelvaLoadString(IDS_SHARE_WAITING));
    // Points to a local object, so it is set only while DoModal runs and OnCloseWaitBox can reach
    // the box.
    m_pWaitDlg = &wait;
    // A worker that has ended just now left its message waiting: it ends the box.
    const INT_PTR answer = wait.DoModal();
    m_pWaitDlg = nullptr;
    if (answer == IDCANCEL) {
        // The user's cancel sets both flags, whereas StopWorker sets only m_lAbort; this keeps the
        // two reasons for stopping apart.
        __atomic_store_n(&m_lUserCancel, 1, __ATOMIC_RELEASE);
        __atomic_store_n(&m_lAbort, 1, __ATOMIC_RELEASE);
    }
    return TRUE;
}

// Posts instead of sending, because the dialog's thread may be blocked in WaitForWorker and a sent
// message would leave both threads waiting. The close is posted before the fill, so the box is
// told to end first.
void CSharePagedDlg::PostLoadEnd(int load, BOOL fill) {
    ::PostMessageW(m_hWnd, WM_SHARE_CLOSE_WAIT, static_cast<WPARAM>(load), 0);
    if (fill)
        ::PostMessageW(m_hWnd, WM_SHARE_FILL_PAGE, static_cast<WPARAM>(load), 0);
}

// Blocks until the thread has ended, however long that takes, and handles no messages meanwhile.
// Nulling the handle makes a second call harmless.
void CSharePagedDlg::WaitForWorker() {
    if (!m_hWorker)
        return;
    while (::WaitForSingleObject(m_hWorker, 500) == WAIT_TIMEOUT) {
    }
    ::CloseHandle(m_hWorker);
    m_hWorker = nullptr;
}

// The flag is set before the wait, so the worker can notice it and end early instead of doing all
// of its work.
void CSharePagedDlg::StopWorker() {
    __atomic_store_n(&m_lAbort, 1, __ATOMIC_RELEASE);
    WaitForWorker();
}

LRESULT CSharePagedDlg::OnCloseWaitBox(WPARAM wParam, LPARAM) {
    // Without the comparison, a message left over from a load that ended without a box would close
    // the box of the next load.
    if (static_cast<int>(wParam) == m_nLoad && m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

LRESULT CSharePagedDlg::OnFillPage(WPARAM wParam, LPARAM) {
    // The answer of a load a newer one replaced is not shown.
    if (static_cast<int>(wParam) == m_nLoad)
        FillPage();
    return 0;
}

LRESULT CSharePagedDlg::OnFirstLoad(WPARAM, LPARAM) {
    FirstLoad();
    return 0;
}

// Brings the page number into range before anything shows it: page 7 of 5 becomes 5. With no pages
// it becomes 0.
void CSharePagedDlg::UpdatePagingControls() {
    {
        std::lock_guard guard(m_cacheLock);
        if (m_nPage >= m_nPageCount)
            m_nPage = m_nPageCount;
    }
    CString count;
    // The resource text is the format string, so in each language it must take exactly one
    // integer.
    count.Format(TelvaLoadString(IDS_CENTRE_PAGE_COUNT), m_nPageCount);
    SetDlgItemText(IDC_USERS_PAGE_COUNT, count);
    if (CWnd* label = GetDlgItem(IDC_USERS_PAGE_COUNT))
        label->Invalidate();
    CString page;
    page.Format(L"%d", m_nPage);
    m_editPage.SetWindowText(page);
    // Needed because page 0 of an empty list also differs from 1 and would otherwise enable First
    // and Previous.
    const BOOL any = m_nPageCount > 0;
    m_btnFirst.EnableWindow(any && m_nPage != 1);
    m_btnPrevious.EnableWindow(any && m_nPage != 1);
    m_btnNext.EnableWindow(any && m_nPage < m_nPageCount);
    m_btnLast.EnableWindow(any && m_nPage < m_nPageCount);
}

// The worker is stopped before the page changes, so no load runs across the change.
void CSharePagedDlg::GoToPage(int page) {
    StopWorker();
    m_nPage = page;
    StartLoad(0);
}

void CSharePagedDlg::OnFirstPage() {
    if (m_nPage != 1)
        GoToPage(1);
}

void CSharePagedDlg::OnPrevPage() {
    if (m_nPage > 1)
        GoToPage(m_nPage - 1);
}

void CSharePagedDlg::OnNextPage() {
    if (m_nPage < m_nPageCount)
        GoToPage(m_nPage + 1);
}

void CSharePagedDlg::OnLastPage() {
    if (m_nPage != m_nPageCount)
        GoToPage(m_nPageCount);
}

void CSharePagedDlg::OnRefresh() {
    // PrepareRefresh can refuse, and then neither the running load nor the page is touched.
    if (!PrepareRefresh())
        return;
    CString text;
    m_editPage.GetWindowText(text);
    text.Trim();
    // An empty box means page 1 here, unlike Enter in the page box, which keeps the current page.
    int page = text.IsEmpty() ? 1 : PageFromBox(text, m_nPage, m_nPageCount);
    // With no pages known, a typed 4 comes back as 0; it is raised to 1 so that the list can be
    // asked for again.
    if (page < 1)
        page = 1;
    StopWorker();
    m_nPage = page;
    StartLoad(1);
}

void CSharePagedDlg::OnPageSizeChange() {
    const int item = m_comboPageSize.GetCurSel();
    if (item < 0)
        return;
    StopWorker();
    m_nPageSize = static_cast<int>(m_comboPageSize.GetItemData(item));
    // A page number stands for other rows once the size changes, so paging starts over at 1.
    m_nPage = 1;
    m_editPage.SetWindowText(L"1");
    StartLoad(0);
}

// Catches Enter in the two edit boxes before the dialog takes it for its default button; TRUE ends
// the handling of the key.
BOOL CSharePagedDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        if (pMsg->hwnd == m_editPage.GetSafeHwnd()) {
            CString text;
            m_editPage.GetWindowText(text);
            const int target = PageFromBox(text, m_nPage, m_nPageCount);
            CString shown;
            shown.Format(L"%d", m_nPage);
            // The box shows the current page again first, so that input which leads to no other
            // page does not stay in it.
            m_editPage.SetWindowText(shown);
            if (target != m_nPage && target > 0)
                GoToPage(target);
            return TRUE;
        }
        if (pMsg->hwnd == m_editSearch.GetSafeHwnd()) {
            // Takes the same way as the search message of the edit box and runs OnSearch after the
            // key has been dealt with.
            PostMessage(WM_TELVA_SEARCH_EDIT_SEARCH, 0, CBtnCtrl::KindSearch);
            return TRUE;
        }
    }
    return CTelvaPopupDlg::PreTranslateMessage(pMsg);
}

LRESULT CSharePagedDlg::OnSearch(WPARAM, LPARAM) {
    // Only the hint is shown and no search is in force. If one is in force, an emptied box goes
    // on, so that erasing the text ends the search.
    if (!m_bSearchHasText && m_strSearch.IsEmpty())
        return 0;
    const CString text = TelvaSearchBoxText(m_editSearch, m_bSearchHasText);
    // The same text again loads nothing; Refresh is the way to read the list anew.
    if (text == m_strSearch)
        return 0;
    StopWorker();
    m_strSearch = text;
    SetSearchButton(text.IsEmpty() ? CBtnCtrl::KindSearch : CBtnCtrl::KindClear);
    m_nPage = 1;
    StartLoad(0);
    return 0;
}

LRESULT CSharePagedDlg::OnSearchClear(WPARAM, LPARAM) {
    if (m_strSearch.IsEmpty())
        return 0;
    StopWorker();
    m_strSearch.Empty();
    // The button, the box and m_strSearch change together; otherwise the button would still offer
    // to clear a search that has ended.
    SetSearchButton(CBtnCtrl::KindSearch);
    TelvaSearchBoxCleared(m_editSearch, m_bSearchHasText);
    m_nPage = 1;
    StartLoad(0);
    return 0;
}

void CSharePagedDlg::OnSearchFocus() {
    TelvaSearchBoxEnter(m_editSearch, m_bSearchHasText);
}

void CSharePagedDlg::OnSearchBlur() {
    TelvaSearchBoxLeave(m_editSearch, m_bSearchHasText);
}

void CSharePagedDlg::OnCloseBox() {
    EndDialog(IDCANCEL);
}

// TRUE refuses whatever change the notice announces, focus and check state included.
void CSharePagedDlg::OnListItemChanging(NMHDR*, LRESULT* pResult) {
    // Rows are never selected.
    *pResult = TRUE;
}

BOOL CSharePagedDlg::OnEraseBkgnd(CDC*) {
    // The whole face is painted with WM_PAINT.
    return TRUE;
}

void CSharePagedDlg::OnPaint() {
    CPaintDC dc(this);
    DrawFrame(*this, dc);
    if (m_list.GetSafeHwnd()) {
        CRect list;
        m_list.GetWindowRect(&list);
        ScreenToClient(&list);
        // Grown by one pixel on each side, since the list window covers its own rectangle and
        // would hide a frame drawn there.
        list.InflateRect(1, 1);
        CBrush frame;
        frame.CreateSolidBrush(kListFrame);
        dc.FrameRect(&list, &frame);
        frame.DeleteObject();
    }
}

// Goes from the special case to the general one: the search box and the caption are picked by id
// before the rule for all static texts. Each background colour set here matches the returned
// brush, or the text would stand on a patch of another colour.
HBRUSH CSharePagedDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_USERS_SEARCH) {
        pDC->SetTextColor(m_bSearchHasText ? kText : kPlaceholder);
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brWhiteBack.GetSafeHandle());
    }
    if (nCtlColor == CTLCOLOR_DLG)
        return static_cast<HBRUSH>(m_brWhiteBack.GetSafeHandle());
    if (id == IDC_USERS_CAPTION) {
        pDC->SetBkColor(kBand);
        pDC->SetTextColor(kTitle);
        return static_cast<HBRUSH>(m_brBand.GetSafeHandle());
    }
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(id == IDC_USERS_FOLDER ? kFolder : id == IDC_USERS_CAPTION ? kTitle : kText);
        return static_cast<HBRUSH>(m_brWhiteBack.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}

void CSharePagedDlg::OnDestroy() {
    // The worker is stopped while the window still exists, so the messages it posts at its end
    // have a valid target.
    StopWorker();
    m_list.DeleteAllItems();
    CTelvaPopupDlg::OnDestroy();
}
