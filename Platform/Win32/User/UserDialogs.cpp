// Dialogs: templates (DLGTEMPLATE and DLGTEMPLATEEX), creation with the
// template's font and its base units, the modal loop, the default dialog
// procedure, keyboard navigation (IsDialogMessage) and the dialog-item helpers.
#include "UserInternal.h"
#include "UserResources.h"

#include "Format.h"
#include "LastError.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace win32::user {

namespace {

// Cursor over the raw template bytes: each read copies the value out and moves p past it. memcpy
// is used because a DWORD in the packed data may start at an address that is not a multiple of
// four.
struct Reader {
    const uint8_t* p;
    WORD Word() {
        WORD v;
        memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() { return *p++; }
    // Collects 16-bit units up to the zero, which is consumed too, so p is left on the next field.
    // An empty string still takes one WORD.
    std::wstring String() {
        std::u16string s;
        for (;;) {
            WORD c = Word();
            if (!c)
                break;
            s += static_cast<char16_t>(c);
        }
        return Utf16ToWide(s);
    }
    // A name or number: 0 none, 0xFFFF and a number, or a string.
    void NameOrOrdinal(std::wstring& name, WORD& ordinal, bool& isOrdinal) {
        WORD first;
        // Only peeks: if the field turns out to be a string, this WORD is its first character and
        // String() has to read it again.
        memcpy(&first, p, 2);
        isOrdinal = false;
        ordinal = 0;
        name.clear();
        if (first == 0) {
            p += 2;
        } else if (first == 0xFFFF) {
            p += 2;
            ordinal = Word();
            isOrdinal = true;
        } else {
            name = String();
        }
    }
    // Rounds the offset from base, not the address, up to a multiple of `to`, which must be a
    // power of two. With 4, offset 30 becomes (30 + 3) & ~3 = 32, and 32 stays 32.
    void Align(const uint8_t* base, size_t to) { p = base + ((p - base + to - 1) & ~(to - 1)); }
};

struct ItemTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::wstring className;
    WORD classAtom = 0;
    bool classIsAtom = false;
    std::wstring title;
    WORD titleOrdinal = 0;
    bool titleIsOrdinal = false;
    // Points into the caller's template and is not a copy, so the template memory must stay valid
    // until the control has been created.
    const uint8_t* extra = nullptr;
    WORD extraCount = 0;
};

// Common form of both template layouts. A plain template carries no weight, italic or charset, so
// those keep the defaults given here.
struct DialogTemplate {
    bool extended = false;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring menu;
    WORD menuOrdinal = 0;
    bool menuIsOrdinal = false;
    std::wstring className;
    WORD classOrdinal = 0;
    bool classIsOrdinal = false;
    std::wstring title;
    int pointSize = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    BYTE charset = DEFAULT_CHARSET;
    std::wstring face;
    std::vector<ItemTemplate> items;
};

// Fills t by reading the fields strictly in the order they lie in memory; a field read at the
// wrong width would shift everything after it.
bool Parse(const void* data, DialogTemplate& t) {
    const auto* base = static_cast<const uint8_t*>(data);
    Reader r{base};
    WORD version = r.Word();
    WORD signature = r.Word();
    WORD count = 0;
    // An extended template opens with the WORDs 1 and 0xFFFF. In a plain one the same four bytes
    // are the style.
    if (version == 1 && signature == 0xFFFF) {
        t.extended = true;
        r.Dword(); // help id
        t.exStyle = r.Dword();
        t.style = r.Dword();
    } else {
        // Rewinds, because the two WORDs just taken were the style. The plain layout also puts
        // style before extended style, the reverse of the extended one.
        r.p = base;
        t.style = r.Dword();
        t.exStyle = r.Dword();
    }
    count = r.Word();
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    r.NameOrOrdinal(t.menu, t.menuOrdinal, t.menuIsOrdinal);
    r.NameOrOrdinal(t.className, t.classOrdinal, t.classIsOrdinal);
    t.title = r.String();
    // The font fields are present only with DS_SETFONT. Reading them without it would eat into the
    // first item.
    if (t.style & DS_SETFONT) {
        t.pointSize = r.Word();
        if (t.extended) {
            t.weight = r.Word();
            t.italic = r.Byte() != 0;
            t.charset = r.Byte();
        }
        t.face = r.String();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a DWORD boundary counted from the template's start, whereas the
        // strings or extra data before it can end between two boundaries.
        r.Align(base, 4);
        ItemTemplate it;
        if (t.extended) {
            it.helpId = r.Dword();
            it.exStyle = r.Dword();
            it.style = r.Dword();
        } else {
            it.style = r.Dword();
            it.exStyle = r.Dword();
        }
        it.x = r.Short();
        it.y = r.Short();
        it.cx = r.Short();
        it.cy = r.Short();
        // The id is 32 bits wide in an extended template and 16 in a plain one.
        it.id = t.extended ? r.Dword() : r.Word();
        r.NameOrOrdinal(it.className, it.classAtom, it.classIsAtom);
        r.NameOrOrdinal(it.title, it.titleOrdinal, it.titleIsOrdinal);
        it.extraCount = r.Word();
        if (it.extraCount) {
            it.extra = r.p;
            r.p += it.extraCount;
        }
        t.items.push_back(it);
    }
    return true;
}

// Names for the class numbers a template may give instead of a string. Other numbers yield null,
// which the creation loop turns into an empty class name.
const wchar_t* AtomClass(WORD atom) {
    switch (atom) {
    case 0x0080:
        return L"Button";
    case 0x0081:
        return L"Edit";
    case 0x0082:
        return L"Static";
    case 0x0083:
        return L"ListBox";
    case 0x0084:
        return L"ScrollBar";
    case 0x0085:
        return L"ComboBox";
    default:
        return nullptr;
    }
}

// The caller must hold M().lock, and may use the result only while holding it. Null means either
// no such window or a window that has no dialog data yet.
DialogInfo* InfoLocked(HWND hwnd) {
    Window* w = FindLocked(hwnd);
    return w ? w->dialog.get() : nullptr;
}

// Measures the font in a memory DC; a null font stands for the system font. Width is the average
// over the 52 letters, height is the full text height.
void BaseUnitsOf(HFONT font, int& bx, int& by) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SIZE s{};
    GetTextExtentPoint32A(dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &s);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The previous font goes back in before the DC is deleted, so the caller's font is not left
    // selected and can be deleted later.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Halves with rounding up: an extent of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7 for a
    // true average of 6.5.
    bx = (s.cx / 26 + 1) / 2;
    by = tm.tmHeight;
}

LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

// Initialising this constant is what registers the class. DLGWINDOWEXTRA reserves the window bytes
// in which DWLP_DLGPROC and DWLP_MSGRESULT are kept.
const bool kDialogClass =
    RegisterSystemClass(L"#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, IDC_ARROW, 0);

// Looks at the control's own WS_VISIBLE bit, not at whether it shows on screen, so the first tab
// stop can be found while the dialog is still hidden.
bool IsTabStop(HWND h) {
    DWORD style = StyleOf(h);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Returns a copy of the child list, taken under the lock. Callers can then send messages without
// holding it, and a handler that adds or destroys controls does not disturb their loop.
std::vector<HWND> Children(HWND dlg) {
    std::vector<HWND> out;
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(dlg);
    if (w)
        for (uint32_t c : w->children)
            out.push_back(H(c));
    return out;
}

// `code` is the control's answer to WM_GETDLGCODE. Window existence is checked afterwards because
// handling that message may have destroyed the control.
bool IsPushButton(HWND h, UINT code) {
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0 && IsWindow(h);
}

// Leaves at most the buttons with this id drawn as default; an id that matches none clears the
// mark everywhere.
void SetDefaultButton(HWND dlg, UINT id) {
    for (HWND c : Children(dlg)) {
        UINT code = static_cast<UINT>(SendMessageW(c, WM_GETDLGCODE, 0, 0));
        if (!IsPushButton(c, code))
            continue;
        bool def = static_cast<UINT>(GetDlgCtrlID(c)) == id;
        // Restyles a button only when its present state differs from the wanted one, which spares
        // the others a redraw.
        if (def != ((code & DLGC_DEFPUSHBUTTON) != 0))
            SendMessageW(c, 0x00F4 /* BM_SETSTYLE */, def ? 1 /* BS_DEFPUSHBUTTON */ : 0 /* BS_PUSHBUTTON */,
                         TRUE);
    }
}

// Moves the focus and, for a control that reports DLGC_HASSETSEL, selects its whole text (0 to -1)
// so that typing replaces it. A null control is ignored, so callers can pass a search result
// straight in.
void FocusControl(HWND dlg, HWND control) {
    if (!control)
        return;
    UINT code = static_cast<UINT>(SendMessageW(control, WM_GETDLGCODE, 0, 0));
    SetFocus(control);
    if (code & DLGC_HASSETSEL)
        SendMessageW(control, 0x00B1 /* EM_SETSEL */, 0, -1);
}

// Whether the text marks `ch` as its mnemonic: the character after a single '&' ("&&" is an
// ampersand), compared without case.
bool HasMnemonic(const std::wstring& text, wchar_t ch) {
    // Stopping one short of the end means a trailing '&' marks nothing. In "R&&D &Save" the pair
    // is skipped as a unit and the answer depends on 'S'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&')
            continue;
        if (text[i + 1] == L'&') {
            ++i;
            continue;
        }
        // The first single '&' decides; any later one is not looked at.
        return ToUpper(text[i + 1]) == ToUpper(ch);
    }
    return false;
}

// Alt and a letter (or the letter alone while the focus is on a button) goes to the
// control that shows it as its mnemonic, the next one after the focus when several do: a
// button is clicked (a check box or radio button gets the focus first), a label gives the
// focus to the control after it. False when no control has the mnemonic.
bool DoMnemonic(HWND dlg, wchar_t ch) {
    constexpr DWORD kNoPrefix = 0x80; // SS_NOPREFIX: a label whose '&' is only an ampersand
    const std::vector<HWND> controls = Children(dlg);
    if (controls.empty())
        return false;
    const auto focus = std::find(controls.begin(), controls.end(), GetFocus());
    // Begins just after the focus and wraps, so the focused control is tried last. With five
    // controls and the focus at index 3 the order is 4, 0, 1, 2, 3. If the focus is elsewhere, the
    // search starts at 0.
    const size_t start = focus == controls.end() ? 0 : static_cast<size_t>(focus - controls.begin()) + 1;
    for (size_t n = 0; n < controls.size(); ++n) {
        const HWND c = controls[(start + n) % controls.size()];
        const DWORD style = StyleOf(c);
        if (!(style & WS_VISIBLE) || (style & WS_DISABLED) || !HasMnemonic(TextOf(c), ch))
            continue;
        const UINT code = static_cast<UINT>(SendMessageW(c, WM_GETDLGCODE, 0, 0));
        if (code & DLGC_STATIC) {
            // Tested only once the control has said it is static, since the low style bits mean
            // different things in different classes.
            if (style & kNoPrefix)
                continue;
            // The search for the label's control runs forward without wrapping. If no tab stop
            // follows, the focus stays put but the key still counts as used.
            const auto at = std::find(controls.begin(), controls.end(), c);
            for (auto next = at + 1; next != controls.end(); ++next)
                if (IsTabStop(*next)) {
                    FocusControl(dlg, *next);
                    break;
                }
            return true;
        }
        // A push button is clicked without being given the focus here; everything else receives it
        // first.
        if (!IsPushButton(c, code))
            FocusControl(dlg, c);
        if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON))
            SendMessageW(c, 0x00F5 /* BM_CLICK */, 0, 0);
        return true;
    }
    return false;
}

} // namespace

} // namespace win32::user

using namespace win32;
using namespace win32::user;

// Builds the window hidden, attaches its DialogInfo and procedure, creates the controls, sends
// WM_INITDIALOG and only then shows it. The order matters: each step relies on the ones before.
// Returns null on failure, and also when the dialog was destroyed during initialisation.
HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (!lpTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DialogTemplate t;
    if (!Parse(lpTemplate, t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The template's font at the screen's resolution gives the dialog units.
    HFONT font = nullptr;
    bool ownFont = false;
    if (t.style & DS_SETFONT) {
        int dpi = Screen().dpi;
        // The size was read as an unsigned WORD, so a value above 0x7FFF is taken as a negative
        // number and its magnitude used: 0xFFF8 gives 0x10000 - 0xFFF8 = 8.
        int points = t.pointSize > 0x7FFF ? 0x10000 - t.pointSize : t.pointSize;
        // A negative height asks for character height without the internal leading. 8 points at 96
        // dpi is 8 * 96 / 72, rounded to 11, so -11 is passed.
        font = CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, t.weight, t.italic, FALSE, FALSE, t.charset,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           t.face.c_str());
        ownFont = true;
    }
    int bx = 0, by = 0;
    BaseUnitsOf(font, bx, by);
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height. With bx = 6 and by = 13, 50 across is 75 pixels and 14 down is 23, as MulDiv
    // rounds.
    auto mapX = [&](int v) { return MulDiv(v, bx, 4); };
    auto mapY = [&](int v) { return MulDiv(v, by, 8); };

    // Visibility is held back so the dialog does not appear half built; t.style keeps the bit and
    // is consulted at the end.
    DWORD style = t.style & ~WS_VISIBLE;
    DWORD exStyle = t.exStyle;
    if (style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    // A DS_CONTROL dialog sits inside another window, so it becomes a child with no caption or
    // system menu. WS_CHILD also changes the positioning below, where a child's coordinates stay
    // relative to its parent.
    if (style & DS_CONTROL) {
        style &= ~(WS_CAPTION | WS_SYSMENU);
        style |= WS_CHILD;
        exStyle |= WS_EX_CONTROLPARENT;
    }
    // Position and size are mapped separately so that rounding does not make the width depend on
    // x. With bx = 6, a width of 1 is always 2 pixels, while mapX(2) - mapX(1) would be 1.
    RECT rect{mapX(t.x), mapY(t.y), mapX(t.x) + mapX(t.cx), mapY(t.y) + mapY(t.cy)};
    bool hasMenu = t.menuIsOrdinal || !t.menu.empty();
    // The template describes the client area. This grows the rectangle by the frame, caption and
    // menu, moving left and top outwards as well.
    AdjustWindowRectEx(&rect, style, hasMenu, exStyle);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    POINT pos{rect.left, rect.top};
    if (style & (DS_CENTER | DS_CENTERMOUSE)) {
        // Centres in the work area by default, over the owner's window if there is one, or in the
        // parent's client area for a child. In an area 1000 wide, a dialog of 400 starts 300 in.
        RECT area = Screen().workArea;
        if (hWndParent && !(style & WS_CHILD))
            GetWindowRect(hWndParent, &area);
        else if (hWndParent)
            GetClientRect(hWndParent, &area);
        pos = {area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2};
    } else if (hWndParent && !(style & WS_CHILD) && !(style & DS_ABSALIGN)) {
        // For an owned dialog the template position is relative to the owner's client area,
        // whereas a top-level window is placed in screen coordinates. DS_ABSALIGN says the
        // position is already on the screen.
        ClientToScreen(hWndParent, &pos);
    }
    HMENU menu = nullptr;
    if (hasMenu)
        menu = LoadMenuW(hInstance, t.menuIsOrdinal ? MAKEINTRESOURCEW(t.menuOrdinal) : t.menu.c_str());
    std::wstring className = t.classIsOrdinal ? L"" : t.className;
    // The class is an atom if the template gave a number, the named class if it gave a string, and
    // the standard dialog class if it gave neither.
    LPCWSTR cls =
        className.empty() ? (t.classIsOrdinal ? MAKEINTATOM(t.classOrdinal) : WC_DIALOG) : className.c_str();
    // Messages sent during this call arrive before the dialog has a DialogInfo or a dialog
    // procedure, which is why DefDlgProcW checks for both.
    HWND dlg = CreateWindowExW(exStyle, cls, t.title.c_str(), style, pos.x, pos.y, width, height, hWndParent,
                               menu, hInstance, reinterpret_cast<LPVOID>(dwInitParam));
    if (!dlg) {
        // No window has taken over the font yet, so it has to be deleted here.
        if (ownFont)
            DeleteObject(font);
        return nullptr;
    }
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(dlg);
        if (w) {
            // From here on ownFont makes the WM_NCDESTROY handler responsible for deleting the
            // font, so later failure paths only destroy the window.
            w->dialog = std::make_unique<DialogInfo>();
            w->dialog->font = font;
            w->dialog->ownFont = ownFont;
            w->dialog->baseX = bx;
            w->dialog->baseY = by;
        }
    }
    // Installed before WM_SETFONT is sent, so the dialog procedure gets to see that message too.
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(lpDialogFunc));
    if (font)
        SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (auto& it : t.items) {
        std::wstring itemClass =
            it.classIsAtom ? (AtomClass(it.classAtom) ? AtomClass(it.classAtom) : L"") : it.className;
        std::wstring title = it.title;
        // A numbered title is passed on as 0xFFFF followed by the number, the same form it has in
        // the template, so the control can tell it from ordinary text.
        if (it.titleIsOrdinal)
            title = std::wstring{static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(it.titleOrdinal)};
        RECT r{mapX(it.x), mapY(it.y), mapX(it.x) + mapX(it.cx), mapY(it.y) + mapY(it.cy)};
        // WS_EX_NOPARENTNOTIFY keeps the control from sending WM_PARENTNOTIFY to the dialog. For a
        // child window the menu argument carries the control id.
        HWND c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, itemClass.c_str(), title.c_str(),
                                 it.style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), hInstance,
                                 it.extraCount ? const_cast<uint8_t*>(it.extra) : nullptr);
        if (!c) {
            // With DS_NOFAILCREATE the dialog goes on without the control that failed.
            if (t.style & DS_NOFAILCREATE)
                continue;
            // Saved first, because destroying the dialog runs handlers that can change the last
            // error.
            DWORD error = GetLastError();
            DestroyWindow(dlg);
            SetLastError(error);
            return nullptr;
        }
        if (font)
            SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        UINT code = static_cast<UINT>(SendMessageW(c, WM_GETDLGCODE, 0, 0));
        // Records the button that Enter will press. If several controls report themselves as
        // default, the last one in the template wins.
        if (code & DLGC_DEFPUSHBUTTON) {
            std::lock_guard guard(M().lock);
            if (DialogInfo* info = InfoLocked(dlg))
                info->defId = it.id;
        }
    }
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    // A nonzero answer asks for the default focus; zero means the procedure has placed the focus
    // itself. The window is checked again because the procedure may have destroyed it.
    if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), dwInitParam) && IsWindow(dlg)) {
        // The control offered in wParam may have been destroyed by the procedure, in which case
        // the first tab stop is looked up afresh.
        HWND f = first && IsWindow(first) ? first : GetNextDlgTabItem(dlg, nullptr, FALSE);
        FocusControl(dlg, f);
    }
    if (IsWindow(dlg) && (t.style & WS_VISIBLE)) {
        // EndDialog may already have been called from WM_INITDIALOG; such a dialog must not flash
        // up on the screen.
        bool ended = false;
        {
            std::lock_guard guard(M().lock);
            if (DialogInfo* info = InfoLocked(dlg))
                ended = info->ended;
        }
        if (!ended)
            ShowWindow(dlg, SW_SHOWNORMAL);
    }
    return IsWindow(dlg) ? dlg : nullptr;
}

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    HRSRC res = FindResourceW(hInstance, lpTemplateName, RT_DIALOG);
    if (!res)
        return nullptr;
    // If this yields null, the indirect form rejects it with ERROR_INVALID_PARAMETER.
    auto* t = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(hInstance, res)));
    return CreateDialogIndirectParamW(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
}

// Runs a modal dialog: creates it, disables the owner, pumps messages until EndDialog sets the
// ended flag, then destroys the window. Returns the value given to EndDialog, or -1 if creation or
// the message loop fails.
INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    // The owner is raised to its top-level window, since disabling only a child would leave the
    // rest of that window usable.
    HWND owner = hWndParent ? GetAncestor(hWndParent, GA_ROOT) : nullptr;
    HWND dlg = CreateDialogIndirectParamW(hInstance, hDialogTemplate, owner, lpDialogFunc, dwInitParam);
    if (!dlg)
        return -1;
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    {
        std::lock_guard guard(M().lock);
        if (DialogInfo* info = InfoLocked(dlg))
            info->modal = true;
    }
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    // Copies the current result and tells whether to stop. A dialog that was destroyed without
    // EndDialog also counts as ended, and `result` then keeps its previous value.
    auto ended = [&](INT_PTR& result) {
        std::lock_guard guard(M().lock);
        DialogInfo* info = InfoLocked(dlg);
        if (!info)
            return true;
        result = info->result;
        return info->ended;
    };
    INT_PTR result = -1;
    // A modal dialog is shown even if its template lacks WS_VISIBLE. If WM_INITDIALOG already
    // ended it, both this and the loop are skipped.
    if (!ended(result))
        ShowWindow(dlg, SW_SHOWNORMAL);
    const bool noIdle = (StyleOf(dlg) & DS_NOIDLEMSG) != 0;
    while (!ended(result)) {
        MSG m;
        // The owner is told about idling only when the queue is empty, just before GetMessageW
        // would block, and not at all with DS_NOIDLEMSG.
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE) && owner && !noIdle)
            SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
        BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r == -1) {
            result = -1;
            break;
        }
        if (r == 0) {
            PostQuitMessage(static_cast<int>(m.wParam)); // the loop above ours sees it too
            result = -1;
            break;
        }
        // TRUE means the message has been dealt with, including dispatch, so only messages for
        // windows outside the dialog are dispatched here.
        if (!IsDialogMessageW(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Enabled before the dialog is destroyed: a disabled window cannot be activated, so activation
    // could otherwise pass to some other window.
    if (ownerWasEnabled && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    return result;
}

INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    HRSRC res = FindResourceW(hInstance, lpTemplateName, RT_DIALOG);
    if (!res)
        return -1;
    auto* t = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(hInstance, res)));
    return DialogBoxIndirectParamW(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
}

// Does not destroy the dialog. It stores the result, sets the flag the modal loop tests and hides
// the window; the loop does the destroying.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    HWND owner = nullptr;
    {
        std::lock_guard guard(M().lock);
        DialogInfo* info = InfoLocked(hDlg);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        info->ended = true;
        info->result = nResult;
        Window* w = FindLocked(hDlg);
        if (w && w->owner)
            owner = H(w->owner);
    }
    // Done outside the lock, because enabling a window sends messages, and before hiding, so that
    // the owner can take over the activation.
    if (owner)
        EnableWindow(owner, TRUE);
    if (IsWindowVisible(hDlg))
        SetWindowPos(hDlg, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(hDlg, WM_NULL, 0, 0); // wakes the modal loop
    return TRUE;
}

// Offers each message to the dialog procedure first. A nonzero return means handled; zero leads to
// the default treatment below.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
    if (proc) {
        // Cleared so that a procedure returning TRUE without setting a result answers 0 and not
        // the value left by an earlier message.
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(hDlg, Msg, wParam, lParam);
        if (r) {
            // For these messages the procedure's return value is itself the answer, such as the
            // brush for a WM_CTLCOLOR message. For the others it means only "handled", and the
            // answer is in DWLP_MSGRESULT.
            switch (Msg) {
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_QUERYDRAGICON:
            case WM_INITDIALOG:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                return r;
            default:
                // The procedure may have destroyed the dialog, and its window bytes with it.
                return IsWindow(hDlg) ? GetWindowLongPtrW(hDlg, DWLP_MSGRESULT) : 0;
            }
        }
    }
    switch (Msg) {
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Sent to the dialog itself, so the dialog procedure can choose the background brush. If
        // none comes back, the default one is used.
        HBRUSH b = reinterpret_cast<HBRUSH>(
            SendMessageW(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
        if (!b)
            b = reinterpret_cast<HBRUSH>(
                DefWindowProcW(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
        RECT r;
        GetClientRect(hDlg, &r);
        FillRect(dc, &r, b);
        return 1;
    }
    case WM_SETFONT: {
        std::lock_guard guard(M().lock);
        if (DialogInfo* info = InfoLocked(hDlg))
            info->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard guard(M().lock);
        DialogInfo* info = InfoLocked(hDlg);
        return info ? reinterpret_cast<LRESULT>(info->font) : 0;
    }
    // Deactivation remembers the focused control if it belongs to the dialog; otherwise the
    // earlier memory stays. Activation falls through and restores it.
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND f = GetFocus();
            std::lock_guard guard(M().lock);
            if (DialogInfo* info = InfoLocked(hDlg))
                if (f && IsChild(hDlg, f))
                    info->savedFocus = Id(f);
            return 0;
        }
        [[fallthrough]];
    case WM_SETFOCUS: {
        uint32_t saved = 0;
        {
            std::lock_guard guard(M().lock);
            if (DialogInfo* info = InfoLocked(hDlg))
                saved = info->savedFocus;
        }
        // The remembered control is used only if it still exists and is a visible, enabled tab
        // stop; otherwise the first tab stop gets the focus.
        HWND target = saved && IsWindow(H(saved)) && IsTabStop(H(saved))
                          ? H(saved)
                          : GetNextDlgTabItem(hDlg, nullptr, FALSE);
        if (target)
            SetFocus(target);
        return 0;
    }
    // Closing is turned into a press of Cancel, and the dialog procedure decides what follows. A
    // disabled Cancel button blocks it; with no such button the command is sent with a null
    // control.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hDlg, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0 /* BN_CLICKED */),
                         reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        // A nonzero low word of lParam means wParam is the control itself. Otherwise wParam gives
        // the direction, nonzero for backwards.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
        FocusControl(hDlg, target);
        return 0;
    }
    case DM_GETDEFID: {
        std::lock_guard guard(M().lock);
        DialogInfo* info = InfoLocked(hDlg);
        // The id is in the low word and DC_HASDEFID in the high word. An id of 0 counts as no
        // default and returns plain 0.
        return info && info->defId ? MAKELONG(info->defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
        {
            std::lock_guard guard(M().lock);
            if (DialogInfo* info = InfoLocked(hDlg))
                info->defId = static_cast<UINT>(wParam);
        }
        // Called after the lock is released, since it sends messages to the controls.
        SetDefaultButton(hDlg, static_cast<UINT>(wParam));
        return TRUE;
    }
    // The controls have been destroyed by this point, so none of them still draws with the font.
    // Its handle is fetched before the default handling of the window's last message.
    case WM_NCDESTROY: {
        HFONT font = nullptr;
        {
            std::lock_guard guard(M().lock);
            DialogInfo* info = InfoLocked(hDlg);
            if (info && info->ownFont)
                font = info->font;
        }
        if (font)
            DeleteObject(font);
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
    default:
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
}

// Returns TRUE once the message has been fully processed, either as a navigation key or by
// dispatching it at the bottom, so the caller must not dispatch it again. FALSE means it belongs
// to some other window.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!hDlg || !lpMsg || !IsWindow(hDlg))
        return FALSE;
    if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd))
        return FALSE;
    HWND target = lpMsg->hwnd;
    switch (lpMsg->message) {
    case WM_KEYDOWN: {
        // The key and the message go along with the question, so a control can claim some keys and
        // leave others to the dialog.
        UINT code = static_cast<UINT>(
            SendMessageW(target, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg)));
        if (code & DLGC_WANTMESSAGE)
            break;
        switch (lpMsg->wParam) {
        case VK_TAB:
            // This leaves only the inner switch; the key then reaches the control through the
            // dispatch at the end.
            if (code & DLGC_WANTTAB)
                break;
            // Goes through a message and not a direct call, so the dialog procedure can intercept
            // the move.
            SendMessageW(hDlg, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            bool back = lpMsg->wParam == VK_LEFT || lpMsg->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(hDlg, GetFocus(), back);
            if (next) {
                UINT nextCode = static_cast<UINT>(SendMessageW(next, WM_GETDLGCODE, 0, 0));
                FocusControl(hDlg, next);
                // Arrowing onto a radio button also selects it.
                if (nextCode & DLGC_RADIOBUTTON)
                    SendMessageW(next, 0x00F5 /* BM_CLICK */, 0, 0);
            }
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            // Sent even when the dialog has no Cancel button; the control handle is then null.
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_RETURN: {
            // A focused push button takes Enter for itself, then the default button, and IDOK
            // serves if there is neither.
            UINT id = IDOK;
            if (IsPushButton(target, code)) {
                id = static_cast<UINT>(GetDlgCtrlID(target));
            } else {
                LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID)
                    id = LOWORD(def);
            }
            HWND button = GetDlgItem(hDlg, static_cast<int>(id));
            // A disabled button is not pressed: the key beeps and is used up, so it does not reach
            // the focused control either.
            if (button && !IsWindowEnabled(button)) {
                MessageBeep(0);
                return TRUE;
            }
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        UINT code = static_cast<UINT>(
            SendMessageW(target, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg)));
        if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE))
            break;
        // Tab, Enter and Escape do their work on WM_KEYDOWN. Their characters are swallowed here
        // so that a control which did not ask for them does not receive them.
        if ((lpMsg->wParam == L'\t' && !(code & DLGC_WANTTAB)) || lpMsg->wParam == L'\r' ||
            lpMsg->wParam == 0x1B)
            return TRUE;
        // A letter without Alt acts as a mnemonic only while a button has the focus, so typing in
        // an edit control is unaffected. Space is left out and goes to the control.
        if (lpMsg->wParam > L' ' &&
            (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON)) &&
            DoMnemonic(hDlg, static_cast<wchar_t>(lpMsg->wParam)))
            return TRUE;
        break;
    }
    case WM_SYSCHAR:
        // Without a matching control the message is dispatched as usual, so default handling can
        // still try the menu.
        if (DoMnemonic(hDlg, static_cast<wchar_t>(lpMsg->wParam)))
            return TRUE;
        break;
    default:
        break;
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hDlg);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only direct children are searched, and the first one wins if several share an id.
    for (uint32_t c : w->children) {
        Window* child = FindLocked(c);
        if (child && static_cast<int>(child->controlId) == nIDDlgItem)
            return H(c);
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SetWindowTextW(c, lpString) : FALSE;
}

// A missing control leaves an empty string in the buffer, provided there is room for the
// terminator.
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    if (!c) {
        if (lpString && cchMax > 0)
            lpString[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, lpString, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
    // not.
    std::wstring text =
        bSigned ? std::to_wstring(static_cast<int>(uValue)) : std::to_wstring(static_cast<unsigned>(uValue));
    return SetDlgItemTextW(hDlg, nIDDlgItem, text.c_str());
}

// Accepts spaces, a sign if bSigned, digits and trailing spaces. Zero is returned both for failure
// and for the text "0", and only lpTranslated tells them apart.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    if (lpTranslated)
        *lpTranslated = FALSE;
    wchar_t buf[64] = {};
    if (!GetDlgItemTextW(hDlg, nIDDlgItem, buf, 64) && !GetDlgItem(hDlg, nIDDlgItem))
        return 0;
    const wchar_t* p = buf;
    while (*p == L' ')
        ++p;
    bool negative = false;
    if (bSigned && (*p == L'-' || *p == L'+')) {
        negative = *p == L'-';
        ++p;
    }
    if (!iswdigit(*p))
        return 0;
    unsigned long long v = 0;
    while (iswdigit(*p)) {
        v = v * 10 + static_cast<unsigned>(*p - L'0');
        // Checking after each digit keeps v far from overflowing 64 bits, however long the number.
        if (v > 0xFFFFFFFFull)
            return 0;
        ++p;
    }
    while (*p == L' ')
        ++p;
    // Anything left after the trailing spaces, as in "12a", makes the whole text invalid.
    if (*p)
        return 0;
    // The negative range reaches one further: "-2147483648" is accepted and "2147483648" is not.
    if (bSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return 0;
    if (lpTranslated)
        *lpTranslated = TRUE;
    // Negated in 64 bits, because 2147483648 does not fit a signed 32-bit value; the result is
    // then cut to 0x80000000.
    return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    if (!c)
        return FALSE;
    SendMessageW(c, 0x00F1 /* BM_SETCHECK */, uCheck, 0);
    // TRUE means only that the control was found.
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    // 0 stands for an unchecked button and equally for a missing one.
    return c ? static_cast<UINT>(SendMessageW(c, 0x00F0 /* BM_GETCHECK */, 0, 0)) : 0;
}

// Sets or clears each child whose id lies in the range, both ends included. If nIDCheckButton is
// outside the range, the whole group ends up cleared.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    for (HWND c : Children(hDlg)) {
        int id = GetDlgCtrlID(c);
        if (id >= nIDFirstButton && id <= nIDLastButton)
            SendMessageW(c, 0x00F1 /* BM_SETCHECK */, id == nIDCheckButton ? 1 : 0, 0);
    }
    return TRUE;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    auto kids = Children(hDlg);
    if (kids.empty())
        return nullptr;
    // Reversing the list lets one forward walk serve both directions. For A, B, C going back from
    // A, the list is C, B, A, the start is 3, and 3 % 3 leads to C.
    if (bPrevious)
        std::reverse(kids.begin(), kids.end());
    size_t start = 0;
    if (hCtl) {
        auto it = std::find(kids.begin(), kids.end(), hCtl);
        // A null or unknown hCtl starts at the beginning, which gives the first tab stop, or the
        // last one when going backwards.
        start = it == kids.end() ? 0 : static_cast<size_t>(it - kids.begin()) + 1;
    }
    for (size_t i = 0; i < kids.size(); ++i) {
        HWND c = kids[(start + i) % kids.size()];
        if (IsTabStop(c))
            return c;
    }
    // Reached when there is no tab stop at all; the caller gets back what it passed, possibly
    // null.
    return hCtl;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    auto kids = Children(hDlg);
    if (kids.empty())
        return nullptr;
    auto it = std::find(kids.begin(), kids.end(), hCtl);
    if (it == kids.end())
        return GetNextDlgTabItem(hDlg, nullptr, bPrevious);
    // The group: from the nearest WS_GROUP control at or before hCtl to the next
    // one.
    size_t index = static_cast<size_t>(it - kids.begin());
    size_t first = index;
    // Controls ahead of the first WS_GROUP form a group that starts at index 0.
    while (first > 0 && !(StyleOf(kids[first]) & WS_GROUP))
        --first;
    size_t last = index + 1;
    while (last < kids.size() && !(StyleOf(kids[last]) & WS_GROUP))
        ++last;
    size_t n = last - first;
    for (size_t step = 1; step <= n; ++step) {
        // Wraps within the group. Adding n keeps the unsigned subtraction from going below zero:
        // with first = 2, n = 4 and index = 2, one step back is 2 + (0 + 4 - 1) % 4 = 5. The last
        // step returns to hCtl itself.
        size_t i = bPrevious ? first + (index - first + n - step) % n : first + (index - first + step) % n;
        DWORD style = StyleOf(kids[i]);
        // WS_TABSTOP is not required, since the arrow keys must also reach group members that Tab
        // skips.
        if ((style & WS_VISIBLE) && !(style & WS_DISABLED))
            return kids[i];
    }
    return hCtl;
}

// Converts dialog units to pixels in place, using the base units stored when the dialog was
// created. A window without dialog data fails and leaves the rectangle unchanged.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
    if (!lpRect)
        return FALSE;
    int bx = 0, by = 0;
    {
        std::lock_guard guard(M().lock);
        DialogInfo* info = InfoLocked(hDlg);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        bx = info->baseX;
        by = info->baseY;
    }
    lpRect->left = MulDiv(lpRect->left, bx, 4);
    lpRect->right = MulDiv(lpRect->right, bx, 4);
    lpRect->top = MulDiv(lpRect->top, by, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, by, 8);
    return TRUE;
}

// Measures the system font, so the result can differ from the units of a dialog that has its own
// font. Width is in the low word, height in the high word.
LONG GetDialogBaseUnits() {
    int bx = 0, by = 0;
    BaseUnitsOf(nullptr, bx, by);
    return MAKELONG(bx, by);
}
