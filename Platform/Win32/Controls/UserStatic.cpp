// The static control: text, icons and bitmaps, frames and rectangles,
// owner-drawn statics, SS_NOTIFY clicks.
#include "UserControls.h"
#include "UserInternal.h"
#include "UserResources.h"

#include "LastError.h"

namespace win32::user {

namespace {

// Paints and runs a control whose style picks its kind: owner-drawn, rectangle, frame, etched
// line, image or text. StaticProc attaches the state at WM_NCCREATE and drops it at WM_NCDESTROY;
// the helpers fetch it again from the window handle. An image comes from a resource named by the
// window's text, or from STM_SETICON and STM_SETIMAGE. Both ways store the handle with its type
// and let FitToImage resize the window before Paint draws. The type must match the handle, since
// Paint chooses the drawing call by it.
struct StaticState : ControlState {
    HANDLE image = nullptr;
    UINT imageType = IMAGE_ICON;
};

StaticState* State(HWND h) {
    return ControlOf<StaticState>(h);
}

// The SS_ types are numbers in the low bits, not flags: SS_RIGHT is 2 and SS_ICON is 3, so testing
// single bits would mix them up. Mask first, then compare the whole value.
UINT Type(HWND h) {
    return StyleOf(h) & SS_TYPEMASK;
}

// SS_ICON controls take the size of their icon unless they keep their own.
void FitToImage(HWND h) {
    StaticState* s = State(h);
    DWORD style = StyleOf(h);
    // SS_CENTERIMAGE places the image inside the present window and SS_REALSIZECONTROL stretches
    // it to the window, so with either style the window's size is the fixed part.
    if (!s || !s->image || (style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)))
        return;
    int w = 0, hh = 0;
    if (s->imageType == IMAGE_BITMAP) {
        BITMAP bm{};
        if (GetObjectW(s->image, sizeof(bm), &bm)) {
            w = bm.bmWidth;
            hh = bm.bmHeight;
        }
    } else if (auto px = ImageOf(s->image)) {
        w = px->width;
        hh = px->height;
    }
    // Both sizes are still 0 when the handle could not be read, and the window then keeps its size
    // instead of collapsing.
    if (w > 0 && hh > 0)
        SetWindowPos(h, nullptr, 0, 0, w, hh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Loads the image that a text names. Other types, a null name and an empty name leave the present
// image alone.
void LoadNamedImage(HWND h, LPCWSTR name) {
    StaticState* s = State(h);
    if (!s || !name)
        return;
    UINT type = Type(h);
    if (type != SS_ICON && type != SS_BITMAP)
        return;
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(h, GWLP_HINSTANCE));
    LPCWSTR res = name;
    // A leading 0xFFFF marks a resource number in the next character: {0xFFFF, 101} loads resource
    // 101, while "LOGO" is looked up by name.
    if (name[0] == 0xFFFF)
        res = MAKEINTRESOURCEW(name[1]);
    else if (!name[0])
        return;
    if (type == SS_ICON) {
        // LR_SHARED leaves the icon with the system, so it must not be destroyed here; zero sizes
        // with LR_DEFAULTSIZE ask for the system's icon size.
        s->image = LoadImageW(inst, res, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
        s->imageType = IMAGE_ICON;
    } else {
        s->image = LoadImageW(inst, res, IMAGE_BITMAP, 0, 0, 0);
        s->imageType = IMAGE_BITMAP;
    }
}

void Paint(HWND h) {
    DWORD style = StyleOf(h);
    UINT type = style & SS_TYPEMASK;
    StaticState* s = State(h);
    // The parent draws this kind, so the branch runs its own BeginPaint and EndPaint pair and
    // returns before ControlPaint is built. The DC in dis is valid only until EndPaint, hence the
    // synchronous SendMessageW.
    if (type == SS_OWNERDRAW) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        SelectControlFont(h, dc);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(ControlIdOf(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (style & WS_DISABLED) ? ODS_DISABLED : 0;
        dis.hwndItem = h;
        dis.hDC = dc;
        GetClientRect(h, &dis.rcItem);
        if (HWND parent = ParentOf(h))
            SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        EndPaint(h, &ps);
        return;
    }
    ControlPaint p(h, WM_CTLCOLORSTATIC);
    RECT r = p.client;
    switch (type) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
        int color = type == SS_BLACKRECT  ? COLOR_3DDKSHADOW
                    : type == SS_GRAYRECT ? COLOR_3DSHADOW
                                          : COLOR_3DHILIGHT;
        FillRect(p.dc, &r, GetSysColorBrush(color));
        return;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        int color = type == SS_BLACKFRAME  ? COLOR_3DDKSHADOW
                    : type == SS_GRAYFRAME ? COLOR_3DSHADOW
                                           : COLOR_3DHILIGHT;
        FrameRect(p.dc, &r, GetSysColorBrush(color));
        return;
    }
    case SS_ETCHEDHORZ:
        DrawEdge(p.dc, &r, EDGE_ETCHED, BF_TOP);
        return;
    case SS_ETCHEDVERT:
        DrawEdge(p.dc, &r, EDGE_ETCHED, BF_LEFT);
        return;
    case SS_ETCHEDFRAME:
        DrawEdge(p.dc, &r, EDGE_ETCHED, BF_RECT);
        return;
    default:
        break;
    }
    FillRect(p.dc, &r, p.brush);
    if (type == SS_ICON || type == SS_BITMAP) {
        if (!s || !s->image)
            return;
        // The client size is the fallback: it stays for SS_REALSIZECONTROL, which stretches the
        // image, and for a handle whose pixels ImageOf cannot give.
        int w = r.right, hh = r.bottom;
        if (auto px = ImageOf(s->image)) {
            if (!(style & SS_REALSIZECONTROL)) {
                w = px->width;
                hh = px->height;
            }
        }
        int x = 0, y = 0;
        if (style & SS_CENTERIMAGE) {
            // A 32 wide image in a 100 wide client starts at 34. A larger image gets a negative
            // start, so it is cropped on both sides.
            x = (r.right - w) / 2;
            y = (r.bottom - hh) / 2;
        }
        if (s->imageType == IMAGE_ICON)
            DrawIconEx(p.dc, x, y, static_cast<HICON>(s->image), w, hh, 0, nullptr, DI_NORMAL);
        else
            DrawStateW(p.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(s->image), 0, x, y, w, hh,
                       DST_BITMAP);
        return;
    }
    std::wstring text = TextOf(h);
    UINT fmt = DT_EXPANDTABS;
    if (type == SS_CENTER)
        fmt |= DT_CENTER;
    else if (type == SS_RIGHT)
        fmt |= DT_RIGHT;
    // For text, SS_CENTERIMAGE means vertical centring, and DT_VCENTER works only together with
    // DT_SINGLELINE.
    if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
        fmt |= DT_SINGLELINE;
    else if (style & SS_CENTERIMAGE)
        fmt |= DT_SINGLELINE | DT_VCENTER;
    else
        fmt |= DT_WORDBREAK;
    if (style & SS_NOPREFIX)
        fmt |= DT_NOPREFIX;
    if (style & SS_EDITCONTROL)
        fmt |= DT_EDITCONTROL;
    // The ellipsis styles are values under a mask too, so one applies at a time. Each of them
    // forces a single line.
    switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS:
        fmt |= DT_END_ELLIPSIS | DT_SINGLELINE;
        break;
    case SS_PATHELLIPSIS:
        fmt |= DT_PATH_ELLIPSIS | DT_SINGLELINE;
        break;
    case SS_WORDELLIPSIS:
        fmt |= DT_WORD_ELLIPSIS | DT_SINGLELINE;
        break;
    default:
        break;
    }
    // Set just before the text is drawn, so that grey replaces a text colour chosen earlier for
    // this DC.
    if (style & WS_DISABLED)
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(p.dc, text.c_str(), -1, &r, fmt);
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The state has to exist before State is called below. Messages that come before WM_NCCREATE
    // or after WM_NCDESTROY find it null.
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<StaticState>());
    StaticState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // A lpszName that is a bare 16-bit number is no pointer, and LoadNamedImage would read
        // through it.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            LoadNamedImage(h, cs->lpszName);
            FitToImage(h);
        }
        return 0;
    }
    case WM_NCHITTEST:
        // HTTRANSPARENT passes the mouse to the window beneath, so a label without SS_NOTIFY does
        // not swallow clicks meant for what it covers.
        return (StyleOf(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        if (StyleOf(h) & SS_NOTIFY)
            CommandParent(h, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDBLCLK:
        if (StyleOf(h) & SS_NOTIFY)
            CommandParent(h, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        if (StyleOf(h) & SS_NOTIFY)
            CommandParent(h, wParam ? STN_ENABLE : STN_DISABLE);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the background of texts and images itself; erasing first would make them
        // flicker.
        return 1;
    case WM_SETTEXT: {
        UINT type = Type(h);
        // For image types the new text is a resource name. DefWindowProcW still stores it
        // afterwards, so the window's text stays readable.
        if (type == SS_ICON || type == SS_BITMAP) {
            LoadNamedImage(h, reinterpret_cast<LPCWSTR>(lParam));
            FitToImage(h);
        }
        r = DefWindowProcW(h, msg, wParam, lParam);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case STM_SETICON:
    case STM_SETIMAGE: {
        if (!s)
            return 0;
        // The old handle goes back to the sender and is not destroyed here, so the sender decides
        // what becomes of it.
        HANDLE old = s->image;
        // STM_SETICON carries the icon in wParam; STM_SETIMAGE carries the type in wParam and the
        // handle in lParam.
        s->image = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wParam) : reinterpret_cast<HANDLE>(lParam);
        s->imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wParam);
        FitToImage(h);
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return s && s->imageType != IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_GETIMAGE:
        // A question for the wrong type gets 0: asking for IMAGE_BITMAP while an icon is set does
        // not hand out the icon's handle.
        return s && s->imageType == wParam ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_NCDESTROY:
        r = DefWindowProcW(h, msg, wParam, lParam);
        // Last, because this drops the state that s points to.
        SetControl(h, nullptr);
        return r;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Initialising this constant registers the class as the program loads. CS_DBLCLKS is needed for
// the double-click messages that become STN_DBLCLK.
const bool kRegistered =
    RegisterSystemClass(L"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), IDC_ARROW, 0);

} // namespace

} // namespace win32::user
