// The SysLink control: a text with links marked as <a href="..." id="...">text</a>. It
// draws the links in the hot-track colour, underlined, and tells its parent NM_CLICK (or
// NM_RETURN from the keyboard) with the link's index, id and address.
#include "UserControls.h"
#include "UserInternal.h"

#include "Text.h"

#include <algorithm>

namespace win32::user {

namespace {

// Turns marked-up text into a display text and a list of links, then draws it and finds links
// under the mouse. Parse runs at WM_CREATE and on WM_SETTEXT and fixes each link's character
// range; Layout turns those ranges into rectangles, and painting, hit testing and the ideal height
// all go through it so that they agree. SysLinkProc keeps the focused and pressed links as indexes
// into the list and reports to the parent through Fill and NotifyLink. The rectangles hold for the
// width of the last layout, so they are rebuilt before use.
struct Link {
    std::wstring id;
    std::wstring url;
    UINT state = LIS_ENABLED;
    size_t start = 0; // in the display text
    size_t length = 0;
    std::vector<RECT> rects; // where its words were drawn
};

struct LinkState : ControlState {
    std::wstring display;
    std::vector<Link> links;
    int focus = -1;
    int pressed = -1; // the link the left button went down on
};

LinkState* State(HWND h) {
    return ControlOf<LinkState>(h);
}

// Finds the name in a lower-case copy but cuts the value from the original, so an address keeps
// its case; this relies on ToLower keeping character positions. In a href="home" the key is found
// at 2 and the quote at 7, and the closing quote at 12 gives the 4 characters from 8. Without a
// closing quote the value runs to the tag's end, and a missing attribute gives an empty string.
std::wstring Attribute(const std::wstring& tag, const wchar_t* name) {
    std::wstring lower = ToLower(tag);
    std::wstring key = std::wstring(name) + L"=";
    size_t at = lower.find(key);
    if (at == std::wstring::npos)
        return {};
    size_t v = at + key.size();
    if (v < tag.size() && (tag[v] == L'"' || tag[v] == L'\'')) {
        wchar_t q = tag[v];
        size_t end = tag.find(q, v + 1);
        return tag.substr(v + 1, end == std::wstring::npos ? std::wstring::npos : end - v - 1);
    }
    // An unquoted value ends at the next blank.
    size_t end = tag.find_first_of(L" >", v);
    return tag.substr(v, end == std::wstring::npos ? std::wstring::npos : end - v);
}

// Splits markup into display text and links. "See <a>here</a>." becomes "See here." with one link
// at start 4, length 4. Whatever is not a link tag stays in the text as written, including other
// tags, a < without its > and an <a> inside an open link.
void Parse(LinkState& s, const std::wstring& markup) {
    s.display.clear();
    s.links.clear();
    size_t i = 0;
    Link* open = nullptr;
    while (i < markup.size()) {
        if (markup[i] == L'<') {
            size_t end = markup.find(L'>', i);
            if (end != std::wstring::npos) {
                std::wstring tag = markup.substr(i + 1, end - i - 1);
                std::wstring lower = ToLower(tag);
                // The blank in "a " keeps tags such as <abbr> from passing as links.
                if (!open && (lower == L"a" || lower.rfind(L"a ", 0) == 0)) {
                    Link l;
                    l.url = Attribute(tag, L"href");
                    l.id = Attribute(tag, L"id");
                    l.start = s.display.size();
                    s.links.push_back(l);
                    // A pointer into the vector is sound here because no link is added while one
                    // is open, so the vector cannot move under it.
                    open = &s.links.back();
                    i = end + 1;
                    continue;
                }
                if (open && lower == L"/a") {
                    open->length = s.display.size() - open->start;
                    open = nullptr;
                    i = end + 1;
                    continue;
                }
            }
        }
        s.display += markup[i++];
    }
    // A link that is never closed runs to the end of the text.
    if (open)
        open->length = s.display.size() - open->start;
}

// Makes a new font at every call; the caller has to delete it.
HFONT UnderlinedFont(HWND h) {
    LOGFONTW lf{};
    GetObjectW(ControlFont(h), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    return CreateFontIndirectW(&lf);
}

// Lays the text out word by word (wrapping at the client's width) and draws it when dc is
// given; the links learn where their words are.
int Layout(HWND h, LinkState& s, HDC dc, bool draw, int width) {
    for (auto& l : s.links)
        l.rects.clear();
    HDC measure = dc ? dc : GetDC(h);
    HGDIOBJ oldFont = SelectControlFont(h, measure);
    HFONT under = UnderlinedFont(h);
    TEXTMETRICW tm{};
    GetTextMetricsW(measure, &tm);
    int x = 0, y = 0;
    size_t i = 0;
    bool enabled = !(StyleOf(h) & WS_DISABLED);
    while (i < s.display.size()) {
        if (s.display[i] == L'\n') {
            x = 0;
            y += tm.tmHeight;
            ++i;
            continue;
        }
        // A run: a word or the blanks after it, inside one link or outside all.
        int link = -1;
        for (size_t k = 0; k < s.links.size(); ++k)
            if (i >= s.links[k].start && i < s.links[k].start + s.links[k].length)
                link = static_cast<int>(k);
        size_t end = i;
        bool blank = s.display[i] == L' ';
        // A run also ends where a link begins or ends, since font and colour change there; the
        // full stop after a link is a run of its own.
        while (end < s.display.size() && s.display[end] != L'\n' && (s.display[end] == L' ') == blank) {
            int other = -1;
            for (size_t k = 0; k < s.links.size(); ++k)
                if (end >= s.links[k].start && end < s.links[k].start + s.links[k].length)
                    other = static_cast<int>(k);
            if (other != link)
                break;
            ++end;
        }
        std::wstring run = s.display.substr(i, end - i);
        SelectObject(measure, link >= 0 ? static_cast<HGDIOBJ>(under) : static_cast<HGDIOBJ>(ControlFont(h)));
        SIZE sz{};
        GetTextExtentPoint32W(measure, run.c_str(), static_cast<int>(run.size()), &sz);
        // With width 100, a 30 wide word at x 80 would reach 110, so it starts the next line. At x
        // 0 it stays, as a word wider than the control would not fit on any line.
        if (!blank && x > 0 && width > 0 && x + sz.cx > width) {
            x = 0;
            y += tm.tmHeight;
        }
        RECT r{x, y, x + sz.cx, y + tm.tmHeight};
        // Blanks get no rectangle, so the gap between two words of a link does not react to the
        // mouse.
        if (link >= 0 && !blank)
            s.links[static_cast<size_t>(link)].rects.push_back(r);
        if (draw && !(blank && x == 0)) {
            COLORREF color = !enabled    ? GetSysColor(COLOR_GRAYTEXT)
                             : link >= 0 ? GetSysColor(COLOR_HOTLIGHT)
                                         : GetSysColor(COLOR_WINDOWTEXT);
            SetTextColor(measure, color);
            ExtTextOutW(measure, r.left, r.top, 0, nullptr, run.c_str(), static_cast<UINT>(run.size()),
                        nullptr);
        }
        // Blanks at the start of a line take no room and are not drawn, so lines begin flush left.
        if (!(blank && x == 0))
            x += sz.cx;
        i = end;
    }
    // The old font goes back first: a font still selected into a DC must not be deleted.
    SelectObject(measure, oldFont);
    DeleteObject(under);
    if (!dc)
        ReleaseDC(h, measure);
    return y + tm.tmHeight;
}

// Lays out afresh for the present client width, so the answer is right even after a resize that
// has not been painted yet. Gives -1 when no link's word is under the point.
int LinkAt(HWND h, LinkState& s, POINT p) {
    RECT c = ClientRectOf(h);
    Layout(h, s, nullptr, false, c.right);
    for (size_t k = 0; k < s.links.size(); ++k)
        for (const RECT& r : s.links[k].rects)
            if (PtInRect(&r, p))
                return static_cast<int>(k);
    return -1;
}

// The index must be valid. Focus is not kept in the link's own state but added here from s.focus.
void Fill(const LinkState& s, int index, LITEM& item) {
    const Link& l = s.links[static_cast<size_t>(index)];
    item.iLink = index;
    item.state = l.state | (index == s.focus ? LIS_FOCUSED : 0);
    wcsncpy(item.szID, l.id.c_str(), MAX_LINKID_TEXT - 1);
    // wcsncpy writes no terminator when the source fills the room, so the last place is set by
    // hand.
    item.szID[MAX_LINKID_TEXT - 1] = 0;
    wcsncpy(item.szUrl, l.url.c_str(), L_MAX_URL_LENGTH - 1);
    item.szUrl[L_MAX_URL_LENGTH - 1] = 0;
}

void NotifyLink(HWND h, LinkState& s, int index, UINT code) {
    NMLINK nm{};
    Fill(s, index, nm.item);
    nm.item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
    // hdr is the first member of NMLINK, so the parent can cast the NMHDR it gets back to the
    // whole structure.
    NotifyParent(h, code, &nm.hdr);
}

} // namespace

LRESULT CALLBACK SysLinkProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<LinkState>());
    LinkState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
    case WM_CREATE:
        // DefWindowProcW stored the window's text during WM_NCCREATE, so it can be read by now.
        Parse(*s, TextOf(h));
        return 0;
    case WM_NCDESTROY:
        // This drops the state; s must not be used on the way to DefWindowProcW.
        SetControl(h, nullptr);
        break;
    case WM_SETTEXT: {
        LRESULT done = DefWindowProcW(h, msg, wParam, lParam);
        // The window's text keeps the markup, while s keeps the parsed form.
        Parse(*s, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
        InvalidateRect(h, nullptr, TRUE);
        return done;
    }
    case WM_GETDLGCODE:
        // Without DLGC_WANTTAB a dialog would take Tab for itself and WM_KEYDOWN could not step
        // through the links.
        return DLGC_WANTTAB | DLGC_WANTCHARS;
    case WM_PAINT: {
        ControlPaint p(h, WM_CTLCOLORSTATIC);
        if (!(StyleOf(h) & LWS_TRANSPARENT))
            FillRect(p.dc, &p.client, p.brush);
        SetBkMode(p.dc, TRANSPARENT);
        Layout(h, *s, p.dc, true, p.client.right);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR: {
        POINT pt{};
        GetCursorPos(&pt);
        ScreenToClient(h, &pt);
        if (LinkAt(h, *s, pt) >= 0) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_LBUTTONDOWN: {
        int k = LinkAt(h, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        s->pressed = k;
        if (k >= 0) {
            // Set before SetFocus, because WM_SETFOCUS picks the first link when none has the
            // focus yet.
            s->focus = k;
            SetFocus(h);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        // A link is clicked by a press and a release on it; a release alone activates
        // nothing (a window that takes the press for itself keeps the link quiet).
        int k = LinkAt(h, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // The test for k >= 0 matters: a press and a release that both miss would otherwise match
        // as -1 and -1.
        const bool pressedHere = k >= 0 && k == s->pressed;
        s->pressed = -1;
        if (pressedHere && (s->links[static_cast<size_t>(k)].state & LIS_ENABLED)) {
            // Marked before the parent is told, so the notification already carries LIS_VISITED.
            // Nothing touches s afterwards, as the parent may destroy the control in its handler.
            s->links[static_cast<size_t>(k)].state |= LIS_VISITED;
            NotifyLink(h, *s, k, NM_CLICK);
        }
        return 0;
    }
    case WM_SETFOCUS:
        // The keyboard reaches the first link when the control gets the focus.
        if (s->focus < 0 && !s->links.empty())
            s->focus = 0;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN && !(StyleOf(h) & LWS_IGNORERETURN) && s->focus >= 0)
            NotifyLink(h, *s, s->focus, NM_RETURN);
        else if (wParam == VK_TAB && !s->links.empty())
            s->focus = (s->focus + 1) % static_cast<int>(s->links.size());
        return 0;
    case LM_HITTEST: {
        auto* info = reinterpret_cast<LHITTESTINFO*>(lParam);
        if (!info)
            return FALSE;
        int k = LinkAt(h, *s, info->pt);
        if (k < 0)
            return FALSE;
        Fill(*s, k, info->item);
        return TRUE;
    }
    case LM_GETITEM:
    case LM_SETITEM: {
        auto* item = reinterpret_cast<LITEM*>(lParam);
        if (!item || !(item->mask & LIF_ITEMINDEX) || item->iLink < 0 ||
            item->iLink >= static_cast<int>(s->links.size()))
            return FALSE;
        Link& l = s->links[static_cast<size_t>(item->iLink)];
        if (msg == LM_GETITEM) {
            Fill(*s, item->iLink, *item);
            return TRUE;
        }
        // Bits outside stateMask keep their value: an enabled link (2) given mask 4 and state 4
        // becomes 6, enabled and visited.
        if (item->mask & LIF_STATE)
            l.state = (l.state & ~item->stateMask) | (item->state & item->stateMask);
        if (item->mask & LIF_ITEMID)
            l.id = item->szID;
        if (item->mask & LIF_URL)
            l.url = item->szUrl;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case LM_GETIDEALHEIGHT: {
        // A wParam of 0 asks about the present client width.
        int width = wParam ? static_cast<int>(wParam) : ClientRectOf(h).right;
        int height = Layout(h, *s, nullptr, false, width);
        if (auto* size = reinterpret_cast<SIZE*>(lParam)) {
            int right = 0;
            for (auto& l : s->links)
                for (auto& rr : l.rects)
                    right = std::max<int>(right, rr.right);
            // The width given back is at least the one asked about; a 130 wide link word at width
            // 100 makes it 130.
            size->cx = std::max(right, width);
            size->cy = height;
        }
        return height;
    }
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

const bool kRegistered = RegisterSystemClass(WC_LINK, SysLinkProc, CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
