/*
 * Gives the filter pages their white look and builds the page of rules by size, time and kind. The
 * base class makes one white brush in OnInitDialog and answers colour requests with it; the type
 * page calls the base first and then changes only the text colour. The type page sets fonts before
 * it lays out its controls, since the layout measures their texts. The host pointer must be set
 * before the window is made, because the lock is decided while the page initialises.
 */
#include "FilterSettingPage.h"

#include "FilterSettingDlg.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "SettingsResource.h"

#include "DataExchange.h"

using namespace telvaprompt;

namespace {

// The type page's controls, in the order of their rows.
constexpr int kTypeControls[] = {
    IDC_FTYPE_MAX_SIZE, IDC_FTYPE_MODIFY_TIME, IDC_FTYPE_MUSIC,       IDC_FTYPE_VIDEO, IDC_FTYPE_PICTURE,
    IDC_FTYPE_DOCUMENT, IDC_FTYPE_TEMPORARY,   IDC_FTYPE_APPLICATION, IDC_FTYPE_SIZE,  IDC_FTYPE_DATE};

// Gives the width of the text alone, in pixels. The control's own font has to be selected, since a
// new device context starts with the system font and would give another width; the check mark and
// margins are for the caller to add.
int TextWidth(CWnd& control) {
    CString text;
    control.GetWindowText(text);
    CClientDC dc(&control);
    CFont* old = dc.SelectObject(control.GetFont());
    const int width = dc.GetTextExtent(text).cx;
    dc.SelectObject(old);
    return width;
}

} // namespace

BEGIN_MESSAGE_MAP(CFilterSettingPage, CBkDialogST)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CFilterSettingPage::OnInitDialog() {
    CBkDialogST::OnInitDialog();
    // A page object can get a second window after its first was destroyed, and the brush object
    // must be empty before a new brush is created in it.
    m_brWhite.DeleteObject();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    return TRUE;
}

// The returned brush stays the page's property: Windows paints with it but does not delete it, so
// it has to live as long as the controls do.
HBRUSH CFilterSettingPage::OnCtlColor(CDC* pDC, CWnd*, UINT) {
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkColor(RGB(255, 255, 255));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

BOOL CFilterSettingPage::OnEraseBkgnd(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(255, 255, 255));
    // Tells Windows that the background is done, so the default erase does not follow.
    return TRUE;
}

// ---- CFilterByType ----

BEGIN_MESSAGE_MAP(CFilterByType, CFilterSettingPage)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFilterByType::CFilterByType(CWnd* pParent) : CFilterSettingPage(IDD_FILTER_BY_TYPE, pParent) {}

CFilterByType::~CFilterByType() {
    m_fontText.DeleteObject();
    m_fontSmall.DeleteObject();
}

void CFilterByType::DoDataExchange(CDataExchange* pDX) {
    CFilterSettingPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FTYPE_SIZE, m_editSize);
}

BOOL CFilterByType::OnInitDialog() {
    CFilterSettingPage::OnInitDialog();
    // A NAS that keeps the file filter for itself and offers no management password locks
    // the page.
    IConnectionService* connection = m_pHost ? m_pHost->m_pConnection : nullptr;
    if (connection) {
        const NasConfigPermissions p = connection->GetNasConfigPermissions();
        // All three values must match. Only the input controls in kTypeControls are disabled; the
        // labels keep their normal look.
        if (p.nManagerMode == 1 && p.nUseManagerPassword == 0 && p.nBlackFileFilter == 0)
            for (int id : kTypeControls)
                if (CWnd* control = GetDlgItem(id))
                    control->EnableWindow(FALSE);
    }
    MakeTahoma(m_fontText, 13);
    MakeTahoma(m_fontSmall, 12);
    for (int id :
         {IDC_FTYPE_SIZE_LABEL, IDC_FTYPE_TIME_LABEL, IDC_FTYPE_TYPE_LABEL, IDC_FTYPE_EXCLUDE_LABEL,
          IDC_FTYPE_SIZE_UNIT, IDC_FTYPE_MAX_SIZE, IDC_FTYPE_MODIFY_TIME, IDC_FTYPE_MUSIC, IDC_FTYPE_VIDEO,
          IDC_FTYPE_PICTURE, IDC_FTYPE_DOCUMENT, IDC_FTYPE_TEMPORARY, IDC_FTYPE_APPLICATION})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    for (int id : {IDC_FTYPE_SIZE, IDC_FTYPE_DATE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontSmall, TRUE);
    // Has to follow the font changes, because the boxes are fitted to their texts in the fonts
    // just set.
    LayoutControls();
    return TRUE;
}

void CFilterByType::LayoutControls() {
    // Each box as wide as its text plus 20 px; the size box 10 px after its box and 30 px
    // high, the unit after it; the date button 10 px after its box.
    const auto fit = [this](int id) {
        CWnd* control = GetDlgItem(id);
        // A control that does not exist gives an empty rectangle, so whatever is placed after it
        // is measured from 0.
        if (!control)
            return CRect();
        CRect rc = RectOf(*this, id);
        rc.right = rc.left + TextWidth(*control) + Scaled(20);
        Place(*this, id, rc);
        return rc;
    };
    // With Scaled leaving its values as they are, a box at 20 with a text 90 wide ends at 20 + 90
    // + 20 = 130. A size box 60 wide then runs from 140 to 200, and its unit starts at 220.
    const CRect size = fit(IDC_FTYPE_MAX_SIZE);
    CRect edit = RectOf(*this, IDC_FTYPE_SIZE);
    edit = CRect(size.right + Scaled(10), edit.top, size.right + Scaled(10) + edit.Width(),
                 edit.top + Scaled(30));
    Place(*this, IDC_FTYPE_SIZE, edit);
    const CRect unit = RectOf(*this, IDC_FTYPE_SIZE_UNIT);
    MoveTo(*this, IDC_FTYPE_SIZE_UNIT, edit.right + Scaled(20), unit.top);
    const CRect time = fit(IDC_FTYPE_MODIFY_TIME);
    const CRect date = RectOf(*this, IDC_FTYPE_DATE);
    MoveTo(*this, IDC_FTYPE_DATE, time.right + Scaled(10), date.top);
    // These boxes only change width; nothing is placed after them.
    for (int id : {IDC_FTYPE_MUSIC, IDC_FTYPE_VIDEO, IDC_FTYPE_PICTURE, IDC_FTYPE_DOCUMENT,
                   IDC_FTYPE_TEMPORARY, IDC_FTYPE_APPLICATION})
        fit(id);
}

HBRUSH CFilterByType::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH brush = CFilterSettingPage::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    switch (id) {
    case IDC_FTYPE_SIZE_LABEL:
    case IDC_FTYPE_TIME_LABEL:
    case IDC_FTYPE_TYPE_LABEL:
        pDC->SetTextColor(RGB(102, 102, 102));
        break;
    case IDC_FTYPE_EXCLUDE_LABEL:
        pDC->SetTextColor(RGB(47, 47, 47));
        break;
    default:
        // The low four bits of a button's style hold its type as a number and not as separate
        // flags, so they are masked out and compared whole. Check boxes get a lighter text while
        // disabled.
        if (pWnd && (pWnd->GetStyle() & 0xF) == BS_AUTOCHECKBOX)
            pDC->SetTextColor(pWnd->IsWindowEnabled() ? RGB(47, 47, 47) : RGB(119, 119, 119));
        break;
    }
    return brush;
}
