#include "SettingsPageSupport.h"

#include "PromptDialogSupport.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"

#include <algorithm>

using namespace telvaprompt;

namespace telvasettings {

namespace {

bool Holds(std::initializer_list<int> ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

PageFonts::~PageFonts() {
    for (CFont* font : {&title, &tabBold, &tab, &text})
        font->DeleteObject();
}

void SetUpPage(CTelvaBaseSettingPage& page, PageFonts& fonts, std::initializer_list<UINT> tabs,
               std::initializer_list<int> tabTypes, int activeTab, std::initializer_list<int> textIds) {
    page.m_tabIds.assign(tabs.begin(), tabs.end());
    page.m_tabPageTypes.assign(tabTypes.begin(), tabTypes.end());
    MakeTahoma(fonts.title, 20);
    MakeTahoma(fonts.tab, 14);
    MakeTahoma(fonts.text, 13);
    fonts.tabBold.CreateFont(-Scaled(14), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    if (CWnd* title = page.GetDlgItem(IDC_SETTINGS_TITLE))
        title->SetFont(&fonts.title, TRUE);
    int index = 0;
    for (UINT id : tabs) {
        if (CWnd* tab = page.GetDlgItem(static_cast<int>(id)))
            tab->SetFont(index == activeTab ? &fonts.tabBold : &fonts.tab, TRUE);
        ++index;
    }
    for (int id : textIds)
        if (CWnd* control = page.GetDlgItem(id))
            control->SetFont(&fonts.text, TRUE);

    CRect client;
    page.GetClientRect(&client);
    const CRect cancel = RectOf(page, IDC_SETTINGS_CANCEL);
    const CRect apply = RectOf(page, IDC_SETTINGS_APPLY);
    const CRect ok = RectOf(page, IDC_SETTINGS_OK);
    const int bottom = client.bottom - Scaled(25);
    const int cancelLeft = client.right - Scaled(35) - cancel.Width();
    const int applyLeft = cancelLeft - Scaled(8) - apply.Width();
    MoveTo(page, IDC_SETTINGS_CANCEL, cancelLeft, bottom - cancel.Height());
    MoveTo(page, IDC_SETTINGS_APPLY, applyLeft, bottom - apply.Height());
    MoveTo(page, IDC_SETTINGS_OK, applyLeft - Scaled(8) - ok.Width(), bottom - ok.Height());
    // Nothing is to be saved until a setting is edited.
    if (CWnd* applyButton = page.GetDlgItem(IDC_SETTINGS_APPLY))
        applyButton->EnableWindow(page.m_pContainer && page.m_pContainer->m_bSettingsChanged);
}

int TextWidth(CWnd& control) {
    CString text;
    control.GetWindowText(text);
    CSize size(0, 0);
    if (CDC* dc = control.GetDC()) {
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(control.SendMessage(WM_GETFONT));
        HGDIOBJ old = font ? ::SelectObject(dc->GetSafeHdc(), font) : nullptr;
        size = dc->GetTextExtent(text);
        if (old)
            ::SelectObject(dc->GetSafeHdc(), old);
        control.ReleaseDC(dc);
    }
    return size.cx;
}

void PaintTabLines(CTelvaBaseSettingPage& page, CDC& dc, int activeTab) {
    const CRect separator = RectOf(page, IDC_SETTINGS_SEPARATOR);
    if (!separator.IsRectEmpty() || separator.Width() > 0) {
        CRect client;
        page.GetClientRect(&client);
        dc.FillSolidRect(CRect(separator.left, separator.top, client.right - Scaled(20), separator.top + 1),
                         RGB(221, 221, 221));
    }
    if (activeTab < 0 || activeTab >= static_cast<int>(page.m_tabIds.size()))
        return;
    const CRect tab = RectOf(page, static_cast<int>(page.m_tabIds[static_cast<size_t>(activeTab)]));
    if (tab.Width() > 0)
        dc.FillSolidRect(CRect(tab.left, separator.top - Scaled(2), tab.right, separator.top + 1),
                         RGB(26, 100, 225));
}

HBRUSH ControlColour(CTelvaBaseSettingPage& page, CDC* pDC, CWnd* pWnd, std::initializer_list<int> labels,
                     std::initializer_list<int> descriptions) {
    const int id = pWnd && pWnd != &page ? pWnd->GetDlgCtrlID() : 0;
    if (id == 0)
        return nullptr;
    COLORREF colour = RGB(47, 47, 47);
    if (Holds(labels, id))
        colour = RGB(102, 102, 102);
    else if (Holds(descriptions, id))
        colour = RGB(119, 119, 119);
    else if ((pWnd->GetStyle() & 0xF) == BS_AUTOCHECKBOX)
        colour = pWnd->SendMessage(BM_GETCHECK) == BST_CHECKED ? RGB(47, 47, 47) : RGB(119, 119, 119);
    else if (id != IDC_SETTINGS_TITLE)
        return nullptr;
    pDC->SetTextColor(colour);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(page.m_brBackground.GetSafeHandle());
}

} // namespace telvasettings
