// The edit control, single- and multi-line, and the rich edit control kept as
// plain text: text and selection, typing and editing keys, the limit, read-only
// and password modes, margins and the formatting rectangle, undo,
// EN_UPDATE/EN_CHANGE.
#include "UserControls.h"
#include "UserInternal.h"

#include "CodePages.h"
#include "LastError.h"
#include "Text.h"

#include <algorithm>
#include <cwctype>

namespace win32::user {

namespace {

// Turns window messages into edits of the window's own text, which DefWindowProcW stores; this
// state holds the rest, such as selection, limit, flags and one undo copy. A user's edit goes
// through Insert or Erase, which work out the new text, move the caret and let SetText keep the
// old text, store the new one and notify the parent. A program's WM_SETTEXT takes another route
// that clears selection and undo. RichEditProc answers the rich-only messages and passes the
// others to EditProc, so both kinds share state and helpers. The state lives from WM_NCCREATE to
// WM_NCDESTROY.
struct EditState : ControlState {
    // selEnd is the caret end and may be the smaller one: with the anchor at 5, Shift+Left twice
    // gives selStart 5 and selEnd 3. Code that needs a range takes the min and max of the two.
    size_t selStart = 0;
    size_t selEnd = 0;
    // The end that stays put while Shift or the mouse extends the selection; a plain caret move
    // sets it to the caret.
    size_t anchor = 0;
    // Counted in wchar_t units, so a CR LF break uses two. Lowering it does not shorten text
    // already held.
    size_t limit = 32767;
    wchar_t password = 0;
    bool modified = false;
    // The whole text before the last SetText, meaningful only while canUndo is set. There is one
    // level, not a history.
    std::wstring undo;
    bool canUndo = false;
    int marginLeft = 0;
    int marginRight = 0;
    // While set, rect replaces both the client area and the margins in FormatRect.
    bool hasRect = false;
    RECT rect{};
    std::wstring cue;
    bool rich = false;
    DWORD eventMask = 0;
    // CLR_INVALID means no colour of its own: Paint then fills with the brush from ControlPaint.
    COLORREF background = CLR_INVALID;
    bool tracking = false;
};

EditState* State(HWND h) {
    return ControlOf<EditState>(h);
}

bool Multiline(HWND h) {
    return (StyleOf(h) & ES_MULTILINE) != 0;
}

std::wstring Text(HWND h) {
    return TextOf(h);
}

// Only EN_CHANGE from a rich edit is filtered. Its event mask starts at 0, so the parent hears of
// changes only after EM_SETEVENTMASK with ENM_CHANGE; the other codes go through for both kinds.
void Notify(HWND h, WORD code) {
    EditState* s = State(h);
    if (s && s->rich && code == EN_CHANGE && !(s->eventMask & ENM_CHANGE))
        return; // a rich edit reports changes only when asked to
    CommandParent(h, code);
}

// Replaces the text as the user's typing does: undo kept, EN_UPDATE and
// EN_CHANGE sent.
void SetText(HWND h, const std::wstring& text, bool notify) {
    EditState* s = State(h);
    if (s) {
        // Must come before the store below, because Text reads what the window holds now.
        s->undo = Text(h);
        s->canUndo = true;
    }
    // Goes straight to DefWindowProcW. Sent to the window instead, WM_SETTEXT would reach the
    // handler in EditProc, which zeroes the selection the caller has just set and drops the undo
    // copy.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    InvalidateRect(h, nullptr, TRUE);
    if (notify) {
        Notify(h, EN_UPDATE);
        Notify(h, EN_CHANGE);
    }
}

// The area text is laid out in, in client coordinates. Painting, hit testing and EM_POSFROMCHAR
// all start from it, so a change here moves the three together.
RECT FormatRect(HWND h) {
    EditState* s = State(h);
    RECT c;
    GetClientRect(h, &c);
    if (s && s->hasRect)
        return s->rect;
    if (s) {
        c.left += s->marginLeft;
        c.right -= s->marginRight;
    }
    return c;
}

// Inserts text at the selection, within the limit; false when nothing fitted.
bool Insert(HWND h, std::wstring add) {
    EditState* s = State(h);
    if (!s)
        return false;
    std::wstring text = Text(h);
    // The selection may be stored backwards, and an undo changes the text without moving it, so
    // both ends are ordered and then clamped to the present length.
    size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
    a = std::min(a, text.size());
    b = std::min(b, text.size());
    // Room counts the selected text as already gone. With limit 10, 8 characters and 3 of them
    // selected, 5 stay and 5 more fit; an insert of 7 is cut to 5 and reported with EN_MAXTEXT.
    // The comparison comes first because the unsigned subtraction would wrap when the text is
    // already over the limit.
    size_t room = s->limit > text.size() - (b - a) ? s->limit - (text.size() - (b - a)) : 0;
    bool cut = add.size() > room;
    if (cut)
        add.resize(room);
    // An empty insert over a selection still goes on, since it deletes the selected text; with no
    // selection there is nothing to change, so undo and the modified flag stay as they are.
    if (add.empty() && a == b) {
        if (cut)
            Notify(h, EN_MAXTEXT);
        return false;
    }
    text.replace(a, b - a, add);
    // Caret and flag are set before SetText, whose notifications run the parent's code: a handler
    // that asks for the selection then gets the new one.
    s->selStart = s->selEnd = s->anchor = a + add.size();
    s->modified = true;
    SetText(h, text, true);
    if (cut)
        Notify(h, EN_MAXTEXT);
    return true;
}

// Deletes the selection if there is one; otherwise the character after the caret (forward) or
// before it. It does not look at ES_READONLY, so callers test that first.
void Erase(HWND h, bool forward) {
    EditState* s = State(h);
    if (!s)
        return;
    std::wstring text = Text(h);
    size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
    if (a == b) {
        if (forward) {
            if (b >= text.size())
                return;
            // A CR LF pair goes as one, so no half break is left behind. In "a\r\nb", Delete at 1
            // removes two units and leaves "ab"; Backspace at 3 does the same from the other side.
            b += (b + 1 < text.size() && text[b] == L'\r' && text[b + 1] == L'\n') ? 2 : 1;
        } else {
            if (a == 0)
                return;
            a -= (a >= 2 && text[a - 2] == L'\r' && text[a - 1] == L'\n') ? 2 : 1;
        }
    }
    text.erase(a, b - a);
    s->selStart = s->selEnd = s->anchor = a;
    s->modified = true;
    SetText(h, text, true);
}

// Clamps both ends to the text, so callers may pass any size. The start becomes the anchor, and
// the end the caret, for a later Shift+arrow.
void Select(HWND h, size_t start, size_t end) {
    EditState* s = State(h);
    if (!s)
        return;
    size_t n = Text(h).size();
    s->selStart = std::min(start, n);
    s->selEnd = std::min(end, n);
    s->anchor = s->selStart;
    InvalidateRect(h, nullptr, FALSE);
}

// Splits at line feeds and leaves the CR out of the length: "ab\r\ncd" gives {0,2} and {4,2}. The
// loop runs one step past the last character to close the final line, so even an empty text yields
// one line, {0,0}, and callers may use size() - 1.
std::vector<std::pair<size_t, size_t>> Lines(const std::wstring& text) {
    std::vector<std::pair<size_t, size_t>> lines; // start, length
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == L'\n') {
            size_t end = i;
            if (end > start && text[end - 1] == L'\r')
                --end;
            lines.push_back({start, end - start});
            start = i + 1;
        }
    }
    return lines;
}

LOGFONTW FontOf(HWND h) {
    LOGFONTW lf{};
    GetObjectW(ControlFont(h), sizeof(lf), &lf);
    return lf;
}

// Walks the advances and picks the nearer gap between characters. With 8-pixel characters starting
// at 0, x = 3 gives index 0 and x = 4 gives 1; past the last one it returns the line's length.
size_t CharFromX(HWND h, const std::wstring& line, int x) {
    LOGFONTW lf = FontOf(h);
    int pos = FormatRect(h).left;
    for (size_t i = 0; i < line.size(); ++i) {
        int w = gdi::CharAdvance(lf, line[i]);
        if (x < pos + w / 2)
            return i;
        pos += w;
    }
    return line.size();
}

size_t CharFromPoint(HWND h, POINT p) {
    std::wstring text = Text(h);
    auto lines = Lines(text);
    TEXTMETRICW tm;
    gdi::MetricsOf(FontOf(h), tm);
    RECT fr = FormatRect(h);
    size_t line = 0;
    if (Multiline(h) && tm.tmHeight > 0 && p.y > fr.top)
        line = std::min(static_cast<size_t>((p.y - fr.top) / tm.tmHeight), lines.size() - 1);
    auto [start, len] = lines[line];
    return start + CharFromX(h, text.substr(start, len), p.x);
}

void Paint(HWND h) {
    EditState* s = State(h);
    DWORD style = StyleOf(h);
    // A read-only or disabled plain edit asks the parent for static colours; a rich edit keeps the
    // edit colours in both cases.
    bool grey = (style & (ES_READONLY | WS_DISABLED)) && !(s && s->rich);
    ControlPaint p(h, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    HBRUSH brush = p.brush;
    HBRUSH own = nullptr;
    if (s && s->rich && s->background != CLR_INVALID)
        brush = own = CreateSolidBrush(s->background);
    FillRect(p.dc, &p.client, brush);
    // Only the brush made here is deleted; the one in p.brush was not created by this function.
    if (own)
        DeleteObject(own);
    std::wstring text = Text(h);
    // Masked one for one, so the drawn text keeps its length. The stored text is not touched.
    if (s && s->password)
        text.assign(text.size(), s->password);
    RECT r = FormatRect(h);
    if (style & WS_DISABLED)
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
    // The cue shows only in an empty control without focus, which is why WM_SETFOCUS and
    // WM_KILLFOCUS both invalidate.
    if (text.empty() && s && !s->cue.empty() && GetFocus() != h) {
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
        text = s->cue;
    }
    UINT fmt = DT_NOPREFIX | DT_EXPANDTABS;
    if (style & ES_CENTER)
        fmt |= DT_CENTER;
    else if (style & ES_RIGHT)
        fmt |= DT_RIGHT;
    if (style & ES_MULTILINE)
        fmt |= DT_WORDBREAK | DT_EDITCONTROL;
    else
        fmt |= DT_SINGLELINE;
    DrawTextW(p.dc, text.c_str(), -1, &r, fmt);
}

// Declared ahead because RichEditProc hands its unhandled messages to it.
LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK RichEditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // Made before the message reaches EditProc, which creates a plain state only when it finds
        // none.
        auto state = std::make_unique<EditState>();
        state->rich = true;
        state->limit = 32767;
        SetControl(h, std::move(state));
    }
    EditState* s = State(h);
    switch (msg) {
    case EM_SETEVENTMASK: {
        DWORD old = s ? s->eventMask : 0;
        if (s)
            s->eventMask = static_cast<DWORD>(lParam);
        return old;
    }
    case EM_GETEVENTMASK:
        return s ? s->eventMask : 0;
    case EM_SETBKGNDCOLOR: {
        COLORREF old = s && s->background != CLR_INVALID ? s->background : GetSysColor(COLOR_WINDOW);
        // A nonzero wParam asks for the system colour, so lParam is ignored and the own colour is
        // dropped.
        if (s)
            s->background = wParam ? CLR_INVALID : static_cast<COLORREF>(lParam);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    // Accepted without effect, since the text has no formatting to change.
    case EM_SETCHARFORMAT:
    case EM_SETTARGETDEVICE:
    case EM_AUTOURLDETECT:
        return msg == EM_AUTOURLDETECT ? 0 : TRUE;
    case EM_EXLIMITTEXT:
        if (s)
            s->limit = lParam ? static_cast<size_t>(lParam) : 32767;
        return 0;
    case EM_EXGETSEL: {
        auto* cr = reinterpret_cast<CHARRANGE*>(lParam);
        if (cr && s) {
            cr->cpMin = static_cast<LONG>(std::min(s->selStart, s->selEnd));
            cr->cpMax = static_cast<LONG>(std::max(s->selStart, s->selEnd));
        }
        return 0;
    }
    case EM_EXSETSEL: {
        auto* cr = reinterpret_cast<CHARRANGE*>(lParam);
        if (cr) {
            size_t n = TextOf(h).size();
            // A negative position stands for the end of the text: {0, -1} on five characters
            // selects 0 to 5, and {-1, -1} puts the caret at 5.
            size_t a = cr->cpMin < 0 ? n : static_cast<size_t>(cr->cpMin);
            size_t b = cr->cpMax < 0 ? n : static_cast<size_t>(cr->cpMax);
            Select(h, a, b);
        }
        return s ? static_cast<LRESULT>(std::max(s->selStart, s->selEnd)) : 0;
    }
    case EM_SETTEXTEX: {
        auto* st = reinterpret_cast<SETTEXTEX*>(wParam);
        std::wstring text;
        // The structure's codepage decides how lParam is read: wide characters for 1200, UTF-8 for
        // CP_UTF8, ANSI otherwise or when no structure is given. A null lParam means empty text.
        if (lParam) {
            if (st && st->codepage == 1200)
                text = reinterpret_cast<LPCWSTR>(lParam);
            else
                text = st && st->codepage == CP_UTF8 ? Utf8ToWide(reinterpret_cast<const char*>(lParam))
                                                     : AnsiToWide(reinterpret_cast<const char*>(lParam));
        }
        // With ST_SELECTION the text replaces the selection and obeys the limit through Insert;
        // otherwise it replaces everything. Both ways keep an undo copy.
        if (st && (st->flags & ST_SELECTION))
            Insert(h, text);
        else
            SetText(h, text, true);
        return 1;
    }
    case EM_GETTEXTLENGTHEX:
        return static_cast<LRESULT>(TextOf(h).size());
    default:
        return EditProc(h, msg, wParam, lParam);
    }
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE && !State(h)) {
        auto state = std::make_unique<EditState>();
        if (StyleOf(h) & ES_PASSWORD)
            state->password = L'*';
        SetControl(h, std::move(state));
    }
    EditState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
    switch (msg) {
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // In a dialog, Enter would normally press the default button. Claiming the message for a
        // multi-line edit with ES_WANTRETURN lets the key arrive here as a new line.
        if (Multiline(h) && lParam) {
            auto* m = reinterpret_cast<MSG*>(lParam);
            if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN && (StyleOf(h) & ES_WANTRETURN))
                code |= DLGC_WANTMESSAGE;
        }
        return code;
    }
    case WM_SETTEXT: {
        std::wstring text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        if (s && text.size() > s->limit && !s->rich)
            text.resize(s->limit);
        // A text set by the program is a fresh start: caret at 0, not modified, nothing to undo.
        if (s) {
            s->selStart = s->selEnd = s->anchor = 0;
            s->modified = false;
            s->canUndo = false;
        }
        DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        InvalidateRect(h, nullptr, TRUE);
        // A single-line edit reports a text set by the program too, as Windows
        // does.
        if (!Multiline(h)) {
            Notify(h, EN_UPDATE);
            Notify(h, EN_CHANGE);
        }
        return TRUE;
    }
    case WM_CHAR: {
        if (!s)
            return 0;
        wchar_t c = static_cast<wchar_t>(wParam);
        bool readOnly = (StyleOf(h) & ES_READONLY) != 0;
        // Handled before the read-only test, because selecting does not change the text.
        if (c == 1) { // Ctrl+A
            Select(h, 0, Text(h).size());
            return 0;
        }
        if (readOnly)
            return 0;
        if (c == L'\b') {
            Erase(h, false);
            return 0;
        }
        // Either character becomes a full CR LF, the form that Erase treats as one unit. This
        // comes before the ES_NUMBER test, so a digits-only multi-line edit still takes line
        // breaks.
        if (c == L'\r' || c == L'\n') {
            if (Multiline(h))
                Insert(h, L"\r\n");
            return 0;
        }
        if (c == L'\t' && !Multiline(h))
            return 0;
        if (c < 0x20 && c != L'\t')
            return 0;
        DWORD style = StyleOf(h);
        if ((style & ES_NUMBER) && !iswdigit(c)) {
            MessageBeep(0);
            return 0;
        }
        if (style & ES_UPPERCASE)
            c = ToUpper(c);
        else if (style & ES_LOWERCASE)
            c = ToLower(c);
        Insert(h, std::wstring(1, c));
        return 0;
    }
    case WM_KEYDOWN: {
        if (!s)
            return 0;
        bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        size_t n = Text(h).size();
        // The arrows move the selEnd side. With anchor 3, Shift+Right twice leaves selStart 3 and
        // selEnd 5; without Shift, all three values become the new caret.
        size_t caret = s->selEnd;
        switch (wParam) {
        case VK_DELETE:
            if (!(StyleOf(h) & ES_READONLY))
                Erase(h, true);
            return 0;
        case VK_LEFT:
            caret = caret ? caret - 1 : 0;
            break;
        case VK_RIGHT:
            caret = std::min(caret + 1, n);
            break;
        case VK_HOME:
            caret = 0;
            break;
        case VK_END:
            caret = n;
            break;
        default:
            return 0;
        }
        s->selEnd = caret;
        if (!shift)
            s->selStart = s->anchor = caret;
        else
            s->selStart = s->anchor;
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        SetFocus(h);
        if (!s)
            return 0;
        size_t at = CharFromPoint(h, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        s->selStart = s->selEnd = s->anchor = at;
        s->tracking = true;
        // Capture keeps mouse moves and the button release coming here when the pointer leaves the
        // control during a drag.
        SetCapture(h);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s && s->tracking) {
            s->selEnd = CharFromPoint(h, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            s->selStart = s->anchor;
        }
        return 0;
    case WM_LBUTTONUP:
        if (s && s->tracking) {
            s->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (s) {
            std::wstring text = Text(h);
            size_t at = CharFromPoint(h, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            // Grows both ways to the nearest white space: in "ab cd" a double click at 4 selects 3
            // to 5. It needs CS_DBLCLKS on the window class to arrive at all.
            size_t a = at, b = at;
            while (a > 0 && !iswspace(text[a - 1]))
                --a;
            while (b < text.size() && !iswspace(text[b]))
                ++b;
            Select(h, a, b);
        }
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(h, nullptr, FALSE);
        Notify(h, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, FALSE);
        Notify(h, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CLEAR:
        // The selection test matters: without one, Erase would delete the character after the
        // caret.
        if (s && !(StyleOf(h) & ES_READONLY) && s->selStart != s->selEnd)
            Erase(h, true);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        if (s && s->canUndo) {
            // A copy is needed because SetText overwrites s->undo with the current text before it
            // stores its argument. That swap also makes a second undo bring the undone text back.
            std::wstring back = s->undo;
            SetText(h, back, true);
            return TRUE;
        }
        return FALSE;
    case EM_CANUNDO:
        return s && s->canUndo;
    case EM_EMPTYUNDOBUFFER:
        if (s)
            s->canUndo = false;
        return 0;
    case EM_GETSEL: {
        if (!s)
            return 0;
        DWORD a = static_cast<DWORD>(std::min(s->selStart, s->selEnd));
        DWORD b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = a;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = b;
        // The return value has 16 bits for each end, so larger positions are capped at 65535; the
        // two pointers receive the full values.
        return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    case EM_SETSEL: {
        size_t n = Text(h).size();
        int a = static_cast<int>(wParam), b = static_cast<int>(lParam);
        if (a == -1) {
            // -1 removes the selection and keeps the caret.
            if (s)
                Select(h, s->selEnd, s->selEnd);
            return 0;
        }
        size_t sa = static_cast<size_t>(std::max(a, 0));
        // A negative end means the end of the text, so 0 and -1 select everything.
        size_t sb = b < 0 ? n : static_cast<size_t>(b);
        Select(h, sa, sb);
        return 0;
    }
    case EM_REPLACESEL:
        if (s && !(StyleOf(h) & ES_READONLY)) {
            std::wstring add = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            Insert(h, add);
        } else if (s) {
            Insert(h, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
        }
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the largest limit, which differs between multi-line and single-line edits.
        if (s)
            s->limit = wParam ? static_cast<size_t>(wParam) : (Multiline(h) ? 0xFFFFFFFFu : 0x7FFFFFFEu);
        return 0;
    case EM_GETLIMITTEXT:
        return s ? static_cast<LRESULT>(s->limit) : 0;
    case EM_SETREADONLY: {
        DWORD style = StyleOf(h);
        // Read-only lives in the window style alone; the typing handlers and Paint read it from
        // there, so there is no second flag to keep in step.
        SetWindowLongPtrW(h, GWL_STYLE,
                          static_cast<LONG_PTR>(wParam ? (style | ES_READONLY)
                                                       : (style & ~static_cast<DWORD>(ES_READONLY))));
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        if (s) {
            s->password = static_cast<wchar_t>(wParam);
            DWORD style = StyleOf(h);
            SetWindowLongPtrW(h, GWL_STYLE,
                              static_cast<LONG_PTR>(wParam ? (style | ES_PASSWORD)
                                                           : (style & ~static_cast<DWORD>(ES_PASSWORD))));
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    case EM_GETPASSWORDCHAR:
        return s ? s->password : 0;
    case EM_GETMODIFY:
        return s && s->modified;
    case EM_SETMODIFY:
        if (s)
            s->modified = wParam != 0;
        return 0;
    case EM_SETMARGINS:
        if (s) {
            // Only the margins named in wParam change. EC_USEFONTINFO gives a fixed 2 pixels here;
            // other values are read as signed 16-bit numbers.
            if (wParam & EC_LEFTMARGIN)
                s->marginLeft = LOWORD(lParam) == EC_USEFONTINFO ? 2 : static_cast<short>(LOWORD(lParam));
            if (wParam & EC_RIGHTMARGIN)
                s->marginRight = HIWORD(lParam) == EC_USEFONTINFO ? 2 : static_cast<short>(HIWORD(lParam));
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    case EM_GETMARGINS:
        return s ? MAKELONG(s->marginLeft, s->marginRight) : 0;
    case EM_GETRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = FormatRect(h);
        return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
        if (s) {
            if (lParam) {
                s->rect = *reinterpret_cast<RECT*>(lParam);
                if (wParam == 1) { // relative to the current rectangle
                    RECT cur = FormatRect(h);
                    OffsetRect(&s->rect, cur.left, cur.top);
                }
                s->hasRect = true;
            } else {
                s->hasRect = false;
            }
            // EM_SETRECTNP differs only in leaving out the redraw. A null rectangle in either
            // message returns the layout to the client area and margins.
            if (msg == EM_SETRECT)
                InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    case EM_GETLINECOUNT:
        return Multiline(h) ? static_cast<LRESULT>(Lines(Text(h)).size()) : 1;
    case EM_LINEINDEX: {
        auto lines = Lines(Text(h));
        int line = static_cast<int>(wParam);
        if (line < 0) {
            size_t caret = s ? s->selEnd : 0;
            // The end of a line counts as part of it, so a caret just before the break still finds
            // its own line.
            for (auto& l : lines)
                if (caret >= l.first && caret <= l.first + l.second)
                    return static_cast<LRESULT>(l.first);
            return 0;
        }
        return static_cast<size_t>(line) < lines.size()
                   ? static_cast<LRESULT>(lines[static_cast<size_t>(line)].first)
                   : -1;
    }
    case EM_LINELENGTH: {
        auto lines = Lines(Text(h));
        // wParam is a character position, not a line number; a negative one means the caret.
        size_t at = static_cast<int>(wParam) < 0 ? (s ? s->selEnd : 0) : static_cast<size_t>(wParam);
        for (auto& l : lines)
            if (at >= l.first && at <= l.first + l.second)
                return static_cast<LRESULT>(l.second);
        return 0;
    }
    case EM_LINEFROMCHAR: {
        auto lines = Lines(Text(h));
        size_t at = static_cast<int>(wParam) < 0 ? (s ? s->selEnd : 0) : static_cast<size_t>(wParam);
        for (size_t i = 0; i < lines.size(); ++i)
            if (at <= lines[i].first + lines[i].second)
                return static_cast<LRESULT>(i);
        return static_cast<LRESULT>(lines.size() - 1);
    }
    case EM_GETLINE: {
        auto lines = Lines(Text(h));
        auto* buf = reinterpret_cast<LPWSTR>(lParam);
        if (!buf || wParam >= lines.size())
            return 0;
        // The caller passes the buffer's capacity in its first WORD, so it has to be read before
        // the copy overwrites it. No terminating null is written; the return value is the length.
        WORD max = *reinterpret_cast<WORD*>(buf);
        std::wstring text = Text(h).substr(lines[wParam].first, lines[wParam].second);
        size_t n = std::min<size_t>(max, text.size());
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buf);
        return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE:
        return 0;
    case EM_SCROLLCARET:
        return TRUE;
    case EM_SETTABSTOPS:
        return TRUE;
    case EM_POSFROMCHAR: {
        std::wstring text = Text(h);
        size_t at = std::min(static_cast<size_t>(wParam), text.size());
        auto lines = Lines(text);
        LOGFONTW lf = FontOf(h);
        TEXTMETRICW tm;
        gdi::MetricsOf(lf, tm);
        RECT fr = FormatRect(h);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (at <= lines[i].first + lines[i].second) {
                int x = fr.left + gdi::Extent(lf, text.substr(lines[i].first, at - lines[i].first)).cx;
                int y = fr.top + static_cast<int>(i) * tm.tmHeight;
                return MAKELONG(x, y);
            }
        }
        return -1;
    }
    case EM_CHARFROMPOS: {
        size_t at = CharFromPoint(h, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        auto lines = Lines(Text(h));
        size_t line = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (at >= lines[i].first)
                line = i;
        return MAKELONG(static_cast<WORD>(at), static_cast<WORD>(line));
    }
    case EM_SETCUEBANNER:
        if (s)
            s->cue = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case EM_GETCUEBANNER: {
        if (!s || !wParam)
            return FALSE;
        auto* buf = reinterpret_cast<LPWSTR>(wParam);
        // lParam counts the terminating null: with 4 and a cue of 10 characters, three are copied
        // and the null follows.
        size_t n = std::min<size_t>(s->cue.size(), lParam > 0 ? static_cast<size_t>(lParam) - 1 : 0);
        std::copy(s->cue.begin(), s->cue.begin() + static_cast<std::ptrdiff_t>(n), buf);
        buf[n] = 0;
        return TRUE;
    }
    case WM_NCDESTROY:
        // Default handling runs first, while the state still exists. After SetControl, s must not
        // be used, so this returns instead of reaching the second DefWindowProcW call below.
        r = DefWindowProcW(h, msg, wParam, lParam);
        SetControl(h, nullptr);
        return r;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Registration is the initialiser of a namespace-scope constant, so it runs during static
// initialisation without an explicit call.
const bool kEdit =
    RegisterSystemClass(L"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), IDC_IBEAM, 0);
// The three rich class names share one procedure and behave alike.
const bool kRich20 =
    RegisterSystemClass(L"RichEdit20W", RichEditProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), IDC_IBEAM, 0);
const bool kRich20A =
    RegisterSystemClass(L"RichEdit20A", RichEditProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), IDC_IBEAM, 0);
const bool kRich50 =
    RegisterSystemClass(L"RICHEDIT50W", RichEditProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), IDC_IBEAM, 0);

} // namespace

} // namespace win32::user
