/*
 * Turns a static control into a clickable link. The hit test lets the mouse messages reach the
 * control, a click runs the action for m_nLinkKind and sets m_bVisited, and the repaint that
 * follows asks CtlColor for the new colour.
 */
#include "TextHyperlink.h"

#include "MainWindowService.h"
#include "TelvaServiceDomains.h"
#include "TelvaUtils.h"

#include "UserShell.h"

IMPLEMENT_DYNAMIC(TextHyperlink, CStatic)

BEGIN_MESSAGE_MAP(TextHyperlink, CStatic)
ON_WM_NCHITTEST()
ON_WM_SETCURSOR()
ON_WM_CTLCOLOR_REFLECT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TextHyperlink::TextHyperlink() : m_hLinkCursor(::LoadCursorW(nullptr, IDC_HAND)) {}

TextHyperlink::~TextHyperlink() {
    m_fontUnderline.DeleteObject();
}

LRESULT TextHyperlink::OnNcHitTest(CPoint) {
    // A static is transparent to the mouse unless it says otherwise.
    return HTCLIENT;
}

BOOL TextHyperlink::OnSetCursor(CWnd*, UINT, UINT) {
    // Returning TRUE ends the handling of the message, so the hand is not replaced by a default
    // cursor.
    m_hPrevCursor = ::SetCursor(m_hLinkCursor);
    return TRUE;
}

HBRUSH TextHyperlink::CtlColor(CDC* pDC, UINT) {
    pDC->SetTextColor(m_bVisited ? m_clrVisited : m_clrLink);
    if (m_bUnderline) {
        // Made once from the font the window has at that moment and then kept, so the control's
        // font must be set before its first paint. If the window reports no font, the text is
        // drawn without an underline.
        if (!m_fontUnderline.GetSafeHandle()) {
            LOGFONTW font{};
            const auto current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
            if (current && ::GetObjectW(current, sizeof(font), &font) == sizeof(font)) {
                font.lfUnderline = 1;
                m_fontUnderline.CreateFontIndirect(&font);
            }
        }
        if (m_fontUnderline.GetSafeHandle())
            pDC->SelectObject(&m_fontUnderline);
    }
    // Transparent text and a hollow brush let the parent's background show through.
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void TextHyperlink::OnLButtonDown(UINT, CPoint) {
    // The action's outcome is not examined: the link turns visited even when nothing was started.
    RunAction();
    m_bVisited = TRUE;
    ::ReleaseCapture();
    Invalidate(TRUE);
}

void TextHyperlink::RunAction() {
    switch (m_nLinkKind) {
    case TEXT_LINK_AUTOPLAY_SETTINGS:
        // The hidden window is only the console that cmd.exe would open; the settings page itself
        // still appears.
        if (TelvaUtils::IsWin10Later())
            ::WinExec("cmd.exe /c Start ms-settings:autoplay", SW_HIDE);
        else
            ::WinExec("C:\\Windows\\System32\\control.exe /name Microsoft.autoplay", SW_SHOWNORMAL);
        break;
    case TEXT_LINK_CHECK_UPDATE:
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->CheckUpdateNow(1);
        break;
    case TEXT_LINK_NOTIFY_PARENT:
        // Posted rather than sent, so the click handler has finished with this control before the
        // parent reacts.
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_TELVA_TEXT_LINK_CLICKED, 0, 0);
        break;
    case TEXT_LINK_WEB_SITE:
        ::ShellExecuteW(m_hWnd, L"open", TELVA_WEB_SITE_URL, nullptr, nullptr, SW_SHOWNORMAL);
        break;
    default:
        break;
    }
}
