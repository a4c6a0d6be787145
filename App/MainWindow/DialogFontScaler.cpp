#include "DialogFontScaler.h"

#include "TelvaDebugLog.h"

#include <cstring>
#include <optional>

namespace {

// The fixed parts of an extended template and of its items.
constexpr size_t kHeaderSize = 26; // version, signature, help id, styles, count, x, y, cx, cy
constexpr size_t kStyleAt = 12;
constexpr size_t kCountAt = 16;
constexpr size_t kCxAt = 22;
constexpr size_t kCyAt = 24;
constexpr size_t kItemSize = 24; // help id, styles, x, y, cx, cy, id
constexpr size_t kItemXAt = 12;
constexpr size_t kItemIdAt = 20;

// A template's bytes read from the front; every read past the end fails, as the
// language files a template may come from are files on disk.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, size_t size, size_t at = 0) : m_data(data), m_size(size), m_at(at) {}

    size_t At() const { return m_at; }
    bool Word(WORD& v) {
        if (!m_data || m_at > m_size || m_size - m_at < 2)
            return false;
        memcpy(&v, m_data + m_at, 2);
        m_at += 2;
        return true;
    }
    bool Byte(BYTE& v) {
        if (!m_data || m_at >= m_size)
            return false;
        v = m_data[m_at++];
        return true;
    }
    bool Skip(size_t n) {
        if (m_at > m_size || m_size - m_at < n)
            return false;
        m_at += n;
        return true;
    }
    // A text of 16-bit units up to its terminator.
    bool Text(CString* out) {
        std::u16string text;
        for (;;) {
            WORD c = 0;
            if (!Word(c))
                return false;
            if (c == 0)
                break;
            text.push_back(static_cast<char16_t>(c));
        }
        if (out)
            *out = win32::Utf16ToWide(text).c_str();
        return true;
    }
    // A menu, class or title entry: 0 (none), 0xFFFF and an ordinal, or a text. `present`
    // tells whether the entry names something.
    bool NameOrOrdinal(bool* present = nullptr) {
        WORD first = 0;
        if (!Word(first))
            return false;
        if (present)
            *present = first != 0;
        if (first == 0)
            return true;
        if (first == 0xFFFF) {
            WORD ordinal = 0;
            return Word(ordinal);
        }
        m_at -= 2;
        return Text(nullptr);
    }
    bool Align4() {
        const size_t aligned = (m_at + 3) & ~size_t(3);
        if (aligned > m_size)
            return false;
        m_at = aligned;
        return true;
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at;
};

template <class T> T Read(const BYTE* p, size_t at) {
    T v;
    memcpy(&v, p + at, sizeof(T));
    return v;
}

bool IsExtended(const BYTE* p, size_t size) {
    return p && size >= kHeaderSize && Read<WORD>(p, 0) == 1 && Read<WORD>(p, 2) == 0xFFFF;
}

// Reads past the menu, class and title entries; `hasMenu` says whether there is a menu.
std::optional<TemplateReader> AfterTitle(const BYTE* p, size_t size, bool& hasMenu) {
    if (!IsExtended(p, size))
        return std::nullopt;
    TemplateReader r(p, size, kHeaderSize);
    if (!r.NameOrOrdinal(&hasMenu) || !r.NameOrOrdinal() || !r.Text(nullptr))
        return std::nullopt;
    return r;
}

int Converted(short units, int base, double factor) {
    return static_cast<int>(units * base * factor + 0.5);
}

} // namespace

DialogFontScaler::~DialogFontScaler() {
    Detach();
}

WORD DialogFontScaler::GetItemCount(const BYTE* pTemplate, size_t size) {
    return IsExtended(pTemplate, size) ? Read<WORD>(pTemplate, kCountAt) : 0;
}

size_t DialogFontScaler::GetFirstItem(const BYTE* pTemplate, size_t size) {
    bool hasMenu = false;
    auto r = AfterTitle(pTemplate, size, hasMenu);
    if (!r)
        return 0;
    if (Read<DWORD>(pTemplate, kStyleAt) & DS_SETFONT) {
        // Point size, weight, italic and character set, then the face name.
        if (!r->Skip(6) || !r->Text(nullptr))
            return 0;
    }
    if (!r->Align4())
        return 0;
    return r->At();
}

BOOL DialogFontScaler::GetTemplateFont(const BYTE* pTemplate, size_t size, WORD& wPointSize, BOOL& bHasMenu,
                                       WORD& wWeight, BYTE& bItalic, CString& strFaceName) {
    bool hasMenu = false;
    auto r = AfterTitle(pTemplate, size, hasMenu);
    if (!r)
        return FALSE;
    bHasMenu = hasMenu ? TRUE : FALSE;
    if (!(Read<DWORD>(pTemplate, kStyleAt) & DS_SETFONT)) {
        wPointSize = 8;
        wWeight = FW_NORMAL;
        bItalic = 0;
        strFaceName = L"Tahoma";
        return TRUE;
    }
    BYTE charSet = 0;
    return r->Word(wPointSize) && r->Word(wWeight) && r->Byte(bItalic) && r->Byte(charSet) &&
           r->Text(&strFaceName);
}

void DialogFontScaler::MeasureBaseUnits(HDC hDC, HFONT hFont, int& nBaseX, int& nBaseY) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    HGDIOBJ old = ::SelectObject(hDC, hFont);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(hDC, &tm);
    SIZE extent{};
    ::GetTextExtentPoint32A(hDC, kLetters, 52, &extent);
    nBaseY = tm.tmHeight;
    nBaseX = (extent.cx / 26 + 1) / 2;
    ::SelectObject(hDC, old);
}

void DialogFontScaler::Attach(HINSTANCE hInstance, HWND hDlg, int nTemplateId, double dDpi) {
    if (m_hDlg)
        Detach();
    m_nTemplateId = nTemplateId;
    m_hInstance = hInstance;
    m_hDlg = hDlg;

    HRSRC found = ::FindResourceW(hInstance, MAKEINTRESOURCEW(nTemplateId), RT_DIALOG);
    HGLOBAL loaded = found ? ::LoadResource(hInstance, found) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    const size_t size = found ? ::SizeofResource(hInstance, found) : 0;
    WORD points = 0, weight = 0;
    BYTE italic = 0;
    BOOL hasMenu = FALSE;
    CString face;
    if (!bytes || !GetTemplateFont(bytes, size, points, hasMenu, weight, italic, face)) {
        TelvaDebugLog(TELVA_LOG_ERROR, L"DialogFontScaler::Attach template %d cannot be read", nTemplateId);
        return;
    }
    // The compiler writes a size given in negative points as its 16-bit complement.
    const int pointSize = points > 0x7FFF ? 0x10000 - points : points;
    const int height = -static_cast<int>(pointSize * dDpi / 72.0 + 0.5);
    m_hFont = ::CreateFontW(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face);
    HDC dc = m_hFont ? ::GetDC(hDlg) : nullptr;
    if (!dc) {
        TelvaDebugLog(TELVA_LOG_ERROR, L"DialogFontScaler::Attach no device context for template %d",
                      nTemplateId);
        if (m_hFont)
            ::DeleteObject(m_hFont);
        m_hFont = nullptr;
        return;
    }
    int bx = 0, by = 0;
    MeasureBaseUnits(dc, m_hFont, bx, by);
    ::ReleaseDC(hDlg, dc);

    // The dialog: its client area from where it is now, grown to the window the styles make.
    RECT client{};
    ::GetClientRect(hDlg, &client);
    POINT corners[2] = {{client.left, client.top},
                        {client.left + Converted(Read<short>(bytes, kCxAt), bx, 0.25),
                         client.top + Converted(Read<short>(bytes, kCyAt), by, 0.125)}};
    ::ClientToScreen(hDlg, &corners[0]);
    ::ClientToScreen(hDlg, &corners[1]);
    RECT window{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    // The frame is the window's: the dialog manager adds to the template's styles (a
    // modal frame becomes WS_EX_DLGMODALFRAME), and the client area must come out at the
    // template's size.
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(hDlg, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(hDlg, GWL_EXSTYLE));
    ::AdjustWindowRectEx(&window, style, hasMenu, exStyle);
    // A child dialog (a page) is moved in its parent's coordinates, to the same place on
    // the screen.
    HWND parent = (style & WS_CHILD) ? ::GetParent(hDlg) : nullptr;
    if (parent)
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&window), 2);
    ::MoveWindow(hDlg, window.left, window.top, window.right - window.left, window.bottom - window.top, TRUE);

    // The controls, in template order. Each is searched in z-order after the one found for
    // the item before, so controls sharing an id (-1) are matched one after another; the
    // first item without its control ends the pass.
    const WORD count = GetItemCount(bytes, size);
    TemplateReader items(bytes, size, GetFirstItem(bytes, size));
    HWND from = ::GetWindow(hDlg, GW_CHILD);
    for (WORD i = 0; i < count && items.At() != 0; ++i) {
        const size_t at = items.At();
        if (!items.Skip(kItemSize) || !items.NameOrOrdinal() || !items.NameOrOrdinal())
            break;
        WORD extra = 0;
        if (!items.Word(extra) || !items.Skip(extra))
            break;
        const DWORD id = Read<DWORD>(bytes, at + kItemIdAt);
        HWND child = from;
        while (child && static_cast<DWORD>(::GetDlgCtrlID(child)) != id)
            child = ::GetWindow(child, GW_HWNDNEXT);
        if (!child)
            break;
        const short x = Read<short>(bytes, at + kItemXAt), y = Read<short>(bytes, at + kItemXAt + 2);
        const short cx = Read<short>(bytes, at + kItemXAt + 4), cy = Read<short>(bytes, at + kItemXAt + 6);
        ::MoveWindow(child, Converted(x, bx, 0.25), Converted(y, by, 0.125), Converted(cx, bx, 0.25),
                     Converted(cy, by, 0.125), TRUE);
        from = ::GetWindow(child, GW_HWNDNEXT);
        if (i + 1 < count && !items.Align4())
            break;
    }
    ::DeleteObject(m_hFont);
    m_hFont = nullptr;
}

void DialogFontScaler::Detach() {
    if (!m_hDlg)
        return;
    m_hDlg = nullptr;
    m_hFont = nullptr;
}
