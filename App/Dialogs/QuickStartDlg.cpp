#include "QuickStartDlg.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "GuideResource.h"
#include "MainWindowService.h"
#include "SysLinkCtrl.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "UserShell.h"
#include "WinApp.h"

#include <cmath>

namespace {

const std::vector<GuideStep> kQuickStartSteps = {
    {IDS_GUIDE_WELCOME, IDS_GUIDE_WELCOME_TEXT, {755, 780, 785, 790}},
    {IDS_GUIDE_SPACE_SAVING, IDS_GUIDE_SPACE_SAVING_TEXT, {813, 820, 821, 822}},
    {IDS_GUIDE_LAN_SYNC, IDS_GUIDE_LAN_SYNC_TEXT, {357, 781, 786, 791}},
    {IDS_GUIDE_NEW_DESIGN, IDS_GUIDE_NEW_DESIGN_TEXT, {756, 782, 787, 792}},
    {IDS_GUIDE_SMART_DELETE, IDS_GUIDE_SMART_DELETE_TEXT, {757, 783, 788, 793}},
    {IDS_GUIDE_FILEHALL, IDS_GUIDE_FILEHALL_TEXT, {758, 784, 789, 794}},
};

const std::vector<GuideStep> kCloudSteps = {
    {IDS_GUIDE_SPACE_SAVING, IDS_GUIDE_CLOUD_SPACE_SAVING_TEXT, {814, 823, 824, 825}},
    {IDS_GUIDE_CLOUD_ONLINE_ONLY, IDS_GUIDE_CLOUD_ONLINE_ONLY_TEXT, {815, 826, 827, 828}},
    {IDS_GUIDE_CLOUD_PAIRED_FOLDERS, IDS_GUIDE_CLOUD_PAIRED_FOLDERS_TEXT, {816, 795, 796, 797}},
};

// The maker's tutorial page that the space-saving guide's text links to.
constexpr wchar_t kTutorialPath[] = L"/go/how-to/tutorial/con_show.php?cid=501";

int Scaled(double value, double s) {
    return static_cast<int>(value * s);
}

void ShowControl(CWnd& dialog, int id, bool show) {
    if (CWnd* control = dialog.GetDlgItem(id))
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

// ---------------------------------------------------------------------------------------
// What both guides share

BEGIN_MESSAGE_MAP(CGuideDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_GUIDE_BACK, &CGuideDlg::OnBack)
ON_BN_CLICKED(IDC_GUIDE_NEXT, &CGuideDlg::OnNext)
ON_BN_CLICKED(IDC_GUIDE_FINISH, &CGuideDlg::OnFinish)
ON_BN_CLICKED(IDC_GUIDE_CLOSE, &CGuideDlg::OnFinish)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CGuideDlg::CGuideDlg(UINT templateId, std::vector<GuideStep> steps, CWnd* pParent)
    : CTelvaPopupDlg(templateId, pParent), m_Steps(std::move(steps)) {}

CGuideDlg::~CGuideDlg() {
    if (m_hPicture)
        ::DeleteObject(m_hPicture);
    m_fontTitle.DeleteObject();
    m_fontText.DeleteObject();
    m_fontCaption.DeleteObject();
}

BOOL CGuideDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    const double s = TelvaGetDpiScale();
    const struct {
        CFont* font;
        int height;
        int id;
    } fonts[] = {{&m_fontTitle, 18, IDC_GUIDE_TITLE},
                 {&m_fontText, 14, IDC_GUIDE_TEXT},
                 {&m_fontCaption, 13, IDC_GUIDE_CAPTION}};
    for (const auto& f : fonts) {
        f.font->CreateFont(-Scaled(f.height, s), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
        if (CWnd* control = GetDlgItem(f.id); control && f.font->GetSafeHandle())
            control->SetFont(f.font, TRUE);
    }
    m_nStep = 1;
    ShowStep(true);
    CenterWindow();
    return TRUE;
}

CRect CGuideDlg::ControlRect(int id) {
    CRect r;
    if (CWnd* control = GetDlgItem(id)) {
        control->GetWindowRect(&r);
        ScreenToClient(&r);
    }
    return r;
}

void CGuideDlg::PlaceButton(int id, int left, int top, int width) {
    CWnd* button = GetDlgItem(id);
    if (!button)
        return;
    const CRect r = ControlRect(id);
    button->SetWindowPos(nullptr, left, top, width ? width : r.Width(), r.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
    button->ShowWindow(SW_SHOW);
}

void CGuideDlg::ShowStepTexts() {
    const GuideStep& step = m_Steps[static_cast<size_t>(m_nStep - 1)];
    const double s = TelvaGetDpiScale();
    const auto wrap = [this](int id, const CString& text, int top) {
        CWnd* control = GetDlgItem(id);
        if (!control)
            return top;
        control->SetWindowText(text);
        CRect r = ControlRect(id);
        CRect measured(r.left, top, r.right, top);
        CClientDC dc(control);
        CFont* old = dc.SelectObject(control->GetFont());
        dc.DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        dc.SelectObject(old);
        const int height = text.IsEmpty() ? r.Height() : measured.Height();
        control->SetWindowPos(nullptr, r.left, top, r.Width(), height, SWP_NOZORDER | SWP_NOACTIVATE);
        return top + height;
    };
    const CRect title = ControlRect(IDC_GUIDE_TITLE);
    const int below = wrap(IDC_GUIDE_TITLE, TelvaLoadString(step.unTitle), title.top);
    const CString text = TelvaLoadString(step.unText);
    if (!text.IsEmpty())
        wrap(IDC_GUIDE_TEXT, text, below + Scaled(15, s));
    Invalidate();
}

void CGuideDlg::SetPicture(UINT pictureId, SIZE size) {
    m_unPictureId = 0;
    m_szPicture = SIZE{0, 0};
    if (!pictureId)
        return;
    HBITMAP picture = static_cast<HBITMAP>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(pictureId),
                                                        IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    // A missing picture leaves the control as it was; the step still shows its texts.
    if (!picture)
        return;
    if (size.cx > 0 && size.cy > 0) {
        HBITMAP scaled = TelvaUtils::ScaleBitmap(picture, size.cx, size.cy);
        ::DeleteObject(picture);
        picture = scaled;
        if (!picture)
            return;
    } else {
        BITMAP info{};
        ::GetObjectW(picture, sizeof(info), &info);
        size = SIZE{info.bmWidth, info.bmHeight};
    }
    if (CWnd* control = GetDlgItem(IDC_GUIDE_PICTURE))
        control->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    if (m_hPicture)
        ::DeleteObject(m_hPicture);
    m_hPicture = picture;
    m_unPictureId = pictureId;
    m_szPicture = size;
}

void CGuideDlg::OnBack() {
    if (m_nStep > 1) {
        --m_nStep;
        ShowStep(false);
    }
}

void CGuideDlg::OnNext() {
    if (m_nStep < GetLastStep()) {
        ++m_nStep;
        ShowStep(false);
    }
}

void CGuideDlg::OnFinish() {
    EndDialog(IDOK);
}

HBRUSH CGuideDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_GUIDE_CAPTION || id == IDC_GUIDE_TEXT || id == IDC_GUIDE_TITLE) {
        pDC->SetTextColor(id == IDC_GUIDE_TITLE ? RGB(47, 47, 47) : RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    }
    return OtherControlColor(pDC, nCtlColor, base);
}

// ---------------------------------------------------------------------------------------
// The quick start

BEGIN_MESSAGE_MAP(CQuickStartDlg, CGuideDlg)
ON_BN_CLICKED(IDC_GUIDE_SKIP, &CQuickStartDlg::OnSkip)
END_MESSAGE_MAP()

CQuickStartDlg::CQuickStartDlg(CWnd* pParent) : CGuideDlg(IDD_QUICK_START, kQuickStartSteps, pParent) {}

BOOL CQuickStartDlg::OnInitDialog() {
    CGuideDlg::OnInitDialog();
    const double s = TelvaGetDpiScale();
    // The close button: a 10-pixel square 12 pixels from the right in the caption strip.
    if (CWnd* close = GetDlgItem(IDC_GUIDE_CLOSE)) {
        CRect client;
        GetClientRect(&client);
        const int size = Scaled(10, s);
        close->SetWindowPos(nullptr, client.right - Scaled(12, s) - size, (Scaled(28, s) - size) / 2, size,
                            size, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

void CQuickStartDlg::PickPicture(const GuideStep& step, double s, UINT& pictureId, SIZE& size) {
    size = SIZE{0, 0};
    if (s <= 1.0) {
        pictureId = step.unPictures[0];
        return;
    }
    if (s == 1.25 || s == 1.5 || s == 2.0) {
        pictureId = step.unPictures[s == 1.25 ? 1 : s == 1.5 ? 2 : 3];
        return;
    }
    pictureId = step.unPictures[s < 1.25 ? 1 : s < 1.5 ? 2 : 3];
    size = SIZE{Scaled(762, s), Scaled(300, s)};
}

void CQuickStartDlg::ShowStep(bool) {
    const double s = TelvaGetDpiScale();
    CRect client;
    GetClientRect(&client);
    const int gap = Scaled(8, s);
    const int side = Scaled(35, s);
    const int bottom = client.bottom - Scaled(25, s);
    const auto height = [this](int id) { return ControlRect(id).Height(); };
    const auto width = [this](int id) { return ControlRect(id).Width(); };
    const int top = bottom - height(IDC_GUIDE_NEXT);
    const int last = GetLastStep();
    // The button at the bottom right, Back to its left; Skip at the bottom left until the
    // last step.
    const int right = m_nStep == last ? IDC_GUIDE_FINISH : IDC_GUIDE_NEXT;
    const int rightLeft = client.right - side - width(right);
    PlaceButton(right, rightLeft, top);
    ShowControl(*this, right == IDC_GUIDE_NEXT ? IDC_GUIDE_FINISH : IDC_GUIDE_NEXT, false);
    if (m_nStep > 1)
        PlaceButton(IDC_GUIDE_BACK, rightLeft - gap - width(IDC_GUIDE_BACK), top);
    else
        ShowControl(*this, IDC_GUIDE_BACK, false);
    if (m_nStep < last)
        PlaceButton(IDC_GUIDE_SKIP, client.left + side, top);
    else
        ShowControl(*this, IDC_GUIDE_SKIP, false);

    UINT picture = 0;
    SIZE size{};
    PickPicture(m_Steps[static_cast<size_t>(m_nStep - 1)], s, picture, size);
    SetPicture(picture, size);
    ShowStepTexts();
}

void CQuickStartDlg::OnSkip() {
    m_nStep = GetLastStep();
    ShowStep(false);
}

// ---------------------------------------------------------------------------------------
// The space-saving guide

BEGIN_MESSAGE_MAP(CCloudQuickStartDlg, CGuideDlg)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CCloudQuickStartDlg::OnLinkClick)
END_MESSAGE_MAP()

CCloudQuickStartDlg::CCloudQuickStartDlg(CWnd* pParent)
    : CGuideDlg(IDD_CLOUD_QUICK_START, kCloudSteps, pParent) {}

void CCloudQuickStartDlg::DoDataExchange(CDataExchange* pDX) {
    CGuideDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GUIDE_TEXT, m_linkText);
}

BOOL CCloudQuickStartDlg::OnInitDialog() {
    CGuideDlg::OnInitDialog();
    ShowControl(*this, IDC_GUIDE_CLOSE, false);
    return TRUE;
}

void CCloudQuickStartDlg::PickPicture(const GuideStep& step, double s, SIZE panel, UINT& pictureId,
                                      SIZE& size) {
    size = SIZE{0, 0};
    pictureId = 0;
    if (s <= 1.0)
        pictureId = step.unPictures[0];
    else if (s <= 2.0) {
        pictureId = step.unPictures[s <= 1.25 ? 1 : s <= 1.5 ? 2 : 3];
        size = panel;
    }
}

void CCloudQuickStartDlg::ShowStep(bool first) {
    const double s = TelvaGetDpiScale();
    // The picture panel on the left, below the caption strip; at the first step the window
    // ends 1 pixel below it.
    const SIZE panel{Scaled(500, s), Scaled(572, s)};
    const int panelTop = Scaled(28, s) + 2;
    if (CWnd* picture = GetDlgItem(IDC_GUIDE_PICTURE))
        picture->SetWindowPos(nullptr, 1, panelTop, panel.cx, panel.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    CRect window;
    GetWindowRect(&window);
    if (first)
        SetWindowPos(nullptr, 0, 0, window.Width(), panelTop + panel.cy + 1,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect client;
    GetClientRect(&client);

    // The buttons in the right-hand panel: Next alone, centred, at the first step; Back and
    // 10 pixels right of it Next, or a 120-pixel Finish at the last.
    const int panelRight = 1 + panel.cx;
    const int middle = panelRight + (client.right - panelRight) / 2;
    const int buttonTop = client.bottom - Scaled(25, s) - ControlRect(IDC_GUIDE_NEXT).Height();
    const int last = GetLastStep();
    const int gap = Scaled(10, s);
    if (m_nStep == 1) {
        PlaceButton(IDC_GUIDE_NEXT, middle - Scaled(60, s), buttonTop);
        ShowControl(*this, IDC_GUIDE_BACK, false);
        ShowControl(*this, IDC_GUIDE_FINISH, false);
    } else {
        const int backLeft = middle - gap / 2 - ControlRect(IDC_GUIDE_BACK).Width();
        PlaceButton(IDC_GUIDE_BACK, backLeft, buttonTop);
        const int nextLeft = backLeft + ControlRect(IDC_GUIDE_BACK).Width() + gap;
        if (m_nStep == last) {
            PlaceButton(IDC_GUIDE_FINISH, nextLeft, buttonTop, Scaled(120, s));
            ShowControl(*this, IDC_GUIDE_NEXT, false);
        } else {
            PlaceButton(IDC_GUIDE_NEXT, nextLeft, buttonTop);
            ShowControl(*this, IDC_GUIDE_FINISH, false);
        }
    }
    // The dot of the step shown is enabled and drawn large, the others disabled.
    const int dots[] = {IDC_GUIDE_DOT_1, IDC_GUIDE_DOT_2, IDC_GUIDE_DOT_3};
    for (int i = 0; i < 3; ++i) {
        CWnd* dot = GetDlgItem(dots[i]);
        if (!dot)
            continue;
        const bool current = i + 1 == m_nStep;
        dot->EnableWindow(current);
        const int cx = Scaled(current ? 30 : 18, s), cy = Scaled(18, s);
        HICON icon = static_cast<HICON>(::LoadImageW(
            AfxGetResourceHandle(), MAKEINTRESOURCEW(current ? IDI_GUIDE_DOT_CURRENT : IDI_GUIDE_DOT_OTHER),
            IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
        if (icon)
            dot->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }

    UINT picture = 0;
    SIZE size{};
    PickPicture(m_Steps[static_cast<size_t>(m_nStep - 1)], s, panel, picture, size);
    SetPicture(picture, size);
    ShowStepTexts();
}

LRESULT CCloudQuickStartDlg::OnLinkClick(WPARAM, LPARAM lParam) {
    if (reinterpret_cast<CWnd*>(lParam) == &m_linkText)
        ShellExecuteW(nullptr, L"open", CString(TELVA_WEB_SITE_URL) + kTutorialPath, nullptr, nullptr,
                      SW_SHOWNORMAL);
    return 0;
}
