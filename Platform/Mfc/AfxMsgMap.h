// The ON_* macros of message maps (included by AfxCore.h). Each makes one entry whose
// function calls the handler with MFC's arguments, decoded from the message as MFC decodes
// them; handlers are named and typed as in MFC (OnTimer(UINT_PTR), OnCreate(LPCREATESTRUCT),
// OnCtlColor(CDC*, CWnd*, UINT), OnNotify handlers (NMHDR*, LRESULT*)...).
#pragma once

// One entry: the message, code and ids it answers, and the body that calls the handler with
// self_ (the object), nID_, wParam_, lParam_, pExtra_ and pResult_ in scope.
#define AFX_MSG_ENTRY_(message, code, id, lastId, registered, ...)                                           \
    {message,                                                                                                \
     code,                                                                                                   \
     id,                                                                                                     \
     lastId,                                                                                                 \
     registered,                                                                                             \
     [](CCmdTarget* pTarget_, UINT nID_, WPARAM wParam_, LPARAM lParam_, void* pExtra_,                      \
        LRESULT* pResult_) -> BOOL {                                                                         \
         auto* self_ = static_cast<ThisClass*>(pTarget_);                                                    \
         (void)self_;                                                                                        \
         (void)nID_;                                                                                         \
         (void)wParam_;                                                                                      \
         (void)lParam_;                                                                                      \
         (void)pExtra_;                                                                                      \
         (void)pResult_;                                                                                     \
         __VA_ARGS__                                                                                         \
     }},

// ---- window messages ----

#define ON_WM_CREATE()                                                                                       \
    AFX_MSG_ENTRY_(WM_CREATE, 0, 0, 0, nullptr,                                                              \
                   *pResult_ =                                                                               \
                       static_cast<LRESULT>(self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam_)));     \
                   return TRUE;)
// The handler's BOOL becomes the result unchanged. Here 0 makes the creation of the window fail,
// whereas WM_CREATE uses -1 for that.
#define ON_WM_NCCREATE()                                                                                     \
    AFX_MSG_ENTRY_(WM_NCCREATE, 0, 0, 0, nullptr,                                                            \
                   *pResult_ =                                                                               \
                       static_cast<LRESULT>(self_->OnNcCreate(reinterpret_cast<LPCREATESTRUCT>(lParam_)));   \
                   return TRUE;)
// The child windows still exist while the handler runs, because they are destroyed after their
// parent has had this message. Controls can therefore still be read here.
#define ON_WM_DESTROY()                                                                                      \
    AFX_MSG_ENTRY_(WM_DESTROY, 0, 0, 0, nullptr, self_->OnDestroy(); *pResult_ = 0; return TRUE;)
// This is the last message a window gets, and MFC objects often delete themselves in response to
// it. After the handler returns, the entry touches pResult_ but not self_, and that order has to
// stay.
#define ON_WM_NCDESTROY()                                                                                    \
    AFX_MSG_ENTRY_(WM_NCDESTROY, 0, 0, 0, nullptr, self_->OnNcDestroy(); *pResult_ = 0; return TRUE;)
// The casts to short keep positions left of or above the origin negative. With lParam 0xFFEC000A
// the handler gets x = 10 and y = -20; without the cast y would be 65516.
#define ON_WM_MOVE()                                                                                         \
    AFX_MSG_ENTRY_(WM_MOVE, 0, 0, 0, nullptr,                                                                \
                   self_->OnMove(static_cast<short>(LOWORD(lParam_)), static_cast<short>(HIWORD(lParam_)));  \
                   *pResult_ = 0; return TRUE;)
// Width and height are unsigned halves, so they are not sign-extended as WM_MOVE's are: lParam
// 0x01E00280 gives 640 by 480. wParam is the SIZE_* kind, and a minimised window reports 0 by 0.
#define ON_WM_SIZE()                                                                                         \
    AFX_MSG_ENTRY_(WM_SIZE, 0, 0, 0, nullptr,                                                                \
                   self_->OnSize(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));              \
                   *pResult_ = 0; return TRUE;)
// wParam holds two values: 0x00010001 means state 1 (WA_ACTIVE) with a non-zero minimised flag.
// The pointer made by FromHandle may be a temporary object, so a handler must not keep it after
// the message.
#define ON_WM_ACTIVATE()                                                                                     \
    AFX_MSG_ENTRY_(WM_ACTIVATE, 0, 0, 0, nullptr,                                                            \
                   self_->OnActivate(LOWORD(wParam_), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)),     \
                                     HIWORD(wParam_));                                                       \
                   *pResult_ = 0; return TRUE;)
// lParam is the id of the thread that owns the other application's window. Thread ids have 32
// bits, so the cast to DWORD loses nothing on 64-bit builds.
#define ON_WM_ACTIVATEAPP()                                                                                  \
    AFX_MSG_ENTRY_(WM_ACTIVATEAPP, 0, 0, 0, nullptr,                                                         \
                   self_->OnActivateApp(static_cast<BOOL>(wParam_), static_cast<DWORD>(lParam_));            \
                   *pResult_ = 0; return TRUE;)
// wParam names the window that loses the focus, and it is null when there was none, for example
// when the focus comes from another application.
#define ON_WM_SETFOCUS()                                                                                     \
    AFX_MSG_ENTRY_(WM_SETFOCUS, 0, 0, 0, nullptr,                                                            \
                   self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)));                     \
                   *pResult_ = 0; return TRUE;)
// Here wParam is the window that gains the focus, the reverse of WM_SETFOCUS. Moving the focus
// again from inside this handler disturbs a change that is still under way.
#define ON_WM_KILLFOCUS()                                                                                    \
    AFX_MSG_ENTRY_(WM_KILLFOCUS, 0, 0, 0, nullptr,                                                           \
                   self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)));                    \
                   *pResult_ = 0; return TRUE;)
// The window's enabled state has already changed when this arrives, so the handler can react to
// the change but cannot refuse it.
#define ON_WM_ENABLE()                                                                                       \
    AFX_MSG_ENTRY_(WM_ENABLE, 0, 0, 0, nullptr, self_->OnEnable(static_cast<BOOL>(wParam_)); *pResult_ = 0;  \
                   return TRUE;)
// No device context is passed. The handler gets its own through BeginPaint, which CPaintDC wraps;
// that also validates the update region, without which the system keeps sending WM_PAINT.
#define ON_WM_PAINT()                                                                                        \
    AFX_MSG_ENTRY_(WM_PAINT, 0, 0, 0, nullptr, self_->OnPaint(); *pResult_ = 0; return TRUE;)
// The icon a minimised window offers for dragging; the handler returns an HCURSOR.
#define ON_WM_QUERYDRAGICON()                                                                                \
    AFX_MSG_ENTRY_(WM_QUERYDRAGICON, 0, 0, 0, nullptr,                                                       \
                   *pResult_ = reinterpret_cast<LRESULT>(self_->OnQueryDragIcon());                          \
                   return TRUE;)
// The entry reports the message as handled, so the window stays open unless the handler destroys
// it or calls the base version, whose default processing does so.
#define ON_WM_CLOSE()                                                                                        \
    AFX_MSG_ENTRY_(WM_CLOSE, 0, 0, 0, nullptr, self_->OnClose(); *pResult_ = 0; return TRUE;)
// The handler's BOOL is the answer to the system: FALSE objects to the end of the session. The
// reason flags in lParam are not passed on.
#define ON_WM_QUERYENDSESSION()                                                                              \
    AFX_MSG_ENTRY_(WM_QUERYENDSESSION, 0, 0, 0, nullptr,                                                     \
                   *pResult_ = static_cast<LRESULT>(self_->OnQueryEndSession());                             \
                   return TRUE;)
// Follows WM_QUERYENDSESSION with the outcome. FALSE means the session goes on after all, so a
// handler must look at the flag before it shuts anything down.
#define ON_WM_ENDSESSION()                                                                                   \
    AFX_MSG_ENTRY_(WM_ENDSESSION, 0, 0, 0, nullptr, self_->OnEndSession(static_cast<BOOL>(wParam_));         \
                   *pResult_ = 0; return TRUE;)
// A non-zero result says that the background is done. With 0 the window stays marked for erasing,
// and the fErase field seen by the next BeginPaint is set. The HDC belongs to the system, and the
// CDC is just a wrapper for it.
#define ON_WM_ERASEBKGND()                                                                                   \
    AFX_MSG_ENTRY_(WM_ERASEBKGND, 0, 0, 0, nullptr,                                                          \
                   *pResult_ = static_cast<LRESULT>(                                                         \
                       self_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam_))));                \
                   return TRUE;)
// The system sends this to top-level windows, so a handler that owns common controls has to pass
// it on to them if they are to pick up the new colours.
#define ON_WM_SYSCOLORCHANGE()                                                                               \
    AFX_MSG_ENTRY_(WM_SYSCOLORCHANGE, 0, 0, 0, nullptr, self_->OnSysColorChange(); *pResult_ = 0;            \
                   return TRUE;)
// lParam is 0 when the message comes from a ShowWindow call. Otherwise it is a status such as
// SW_PARENTCLOSING, which tells a handler that the parent caused the change.
#define ON_WM_SHOWWINDOW()                                                                                   \
    AFX_MSG_ENTRY_(WM_SHOWWINDOW, 0, 0, 0, nullptr,                                                          \
                   self_->OnShowWindow(static_cast<BOOL>(wParam_), static_cast<UINT>(lParam_));              \
                   *pResult_ = 0; return TRUE;)
// lParam is the name of the changed area and may be null, so a handler must test it before
// comparing. wParam is the SPI_* value when SystemParametersInfo made the change, and otherwise
// often 0.
#define ON_WM_SETTINGCHANGE()                                                                                \
    AFX_MSG_ENTRY_(WM_SETTINGCHANGE, 0, 0, 0, nullptr,                                                       \
                   self_->OnSettingChange(static_cast<UINT>(wParam_), reinterpret_cast<LPCWSTR>(lParam_));   \
                   *pResult_ = 0; return TRUE;)
// The message carries no time, so a handler has to read the clock itself.
#define ON_WM_TIMECHANGE()                                                                                   \
    AFX_MSG_ENTRY_(WM_TIMECHANGE, 0, 0, 0, nullptr, self_->OnTimeChange(); *pResult_ = 0; return TRUE;)
// Sent when something such as a modal dialog interrupts the window. A handler that has captured
// the mouse or is in the middle of a drag should end that here.
#define ON_WM_CANCELMODE()                                                                                   \
    AFX_MSG_ENTRY_(WM_CANCELMODE, 0, 0, 0, nullptr, self_->OnCancelMode(); *pResult_ = 0; return TRUE;)
// The hit-test code goes through short so that negative codes survive. HTERROR is -2 and arrives
// as 0xFFFE; the casts make it 0xFFFFFFFE, which equals HTERROR converted to UINT, while a plain
// LOWORD would give 65534. The high word is the mouse message that caused this. A result of TRUE
// stops further cursor processing.
#define ON_WM_SETCURSOR()                                                                                    \
    AFX_MSG_ENTRY_(WM_SETCURSOR, 0, 0, 0, nullptr,                                                           \
                   *pResult_ = static_cast<LRESULT>(self_->OnSetCursor(                                      \
                       CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)),                                    \
                       static_cast<UINT>(static_cast<short>(LOWORD(lParam_))), HIWORD(lParam_)));            \
                   return TRUE;)
// wParam is the top-level parent of the window being clicked, and the hit-test code is
// sign-extended as for WM_SETCURSOR. The int result is an MA_* code: MA_NOACTIVATE, for instance,
// leaves the window inactive but still lets the click through.
#define ON_WM_MOUSEACTIVATE()                                                                                \
    AFX_MSG_ENTRY_(WM_MOUSEACTIVATE, 0, 0, 0, nullptr,                                                       \
                   *pResult_ = static_cast<LRESULT>(self_->OnMouseActivate(                                  \
                       CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)),                                    \
                       static_cast<UINT>(static_cast<short>(LOWORD(lParam_))), HIWORD(lParam_)));            \
                   return TRUE;)
// Meant for MDI child windows, which get it when they are activated, moved or sized. There are no
// arguments to decode.
#define ON_WM_CHILDACTIVATE()                                                                                \
    AFX_MSG_ENTRY_(WM_CHILDACTIVATE, 0, 0, 0, nullptr, self_->OnChildActivate(); *pResult_ = 0; return TRUE;)
// The structure already holds the system's default limits, and the handler edits it in place. This
// message can come even before WM_NCCREATE, so a handler must not rely on anything set up in
// OnCreate.
#define ON_WM_GETMINMAXINFO()                                                                                \
    AFX_MSG_ENTRY_(WM_GETMINMAXINFO, 0, 0, 0, nullptr,                                                       \
                   self_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam_));                           \
                   *pResult_ = 0; return TRUE;)
// This goes to the owner of the control. wParam is the control's id, or 0 when a menu sent the
// message. The structure and its device context are valid just for the length of the call. TRUE
// tells the sender that the item was drawn.
#define ON_WM_DRAWITEM()                                                                                     \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_DRAWITEM, 0, 0, 0, nullptr,                                                                       \
        self_->OnDrawItem(static_cast<int>(wParam_), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam_));           \
        *pResult_ = TRUE; return TRUE;)
// The handler answers by filling in the item's size in the structure, not through a return value.
// For list and combo boxes with fixed item height this arrives while the control is being created,
// before WM_INITDIALOG reaches the dialog.
#define ON_WM_MEASUREITEM()                                                                                  \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_MEASUREITEM, 0, 0, 0, nullptr,                                                                    \
        self_->OnMeasureItem(static_cast<int>(wParam_), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam_));     \
        *pResult_ = TRUE; return TRUE;)
// Comes for each removed item that has item data, which makes it the place to free whatever that
// data points to. The structure does not outlive the call.
#define ON_WM_DELETEITEM()                                                                                   \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_DELETEITEM, 0, 0, 0, nullptr,                                                                     \
        self_->OnDeleteItem(static_cast<int>(wParam_), reinterpret_cast<LPDELETEITEMSTRUCT>(lParam_));       \
        *pResult_ = TRUE; return TRUE;)
// The result orders two items: -1, 0 or 1 for before, equal or after. The cast to LRESULT is made
// from the handler's own return type, so a signed -1 stays -1.
#define ON_WM_COMPAREITEM()                                                                                  \
    AFX_MSG_ENTRY_(WM_COMPAREITEM, 0, 0, 0, nullptr,                                                         \
                   *pResult_ = static_cast<LRESULT>(self_->OnCompareItem(                                    \
                       static_cast<int>(wParam_), reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam_)));          \
                   return TRUE;)
// The structure describes a change that has not happened yet, and the handler may edit it. Setting
// SWP_NOSIZE in its flags, for example, keeps the present size.
#define ON_WM_WINDOWPOSCHANGING()                                                                            \
    AFX_MSG_ENTRY_(WM_WINDOWPOSCHANGING, 0, 0, 0, nullptr,                                                   \
                   self_->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// Here the change is already made and the structure is just information. Default processing of
// this message is what sends WM_SIZE and WM_MOVE, so those stop if the handler does not call its
// base version.
#define ON_WM_WINDOWPOSCHANGED()                                                                             \
    AFX_MSG_ENTRY_(WM_WINDOWPOSCHANGED, 0, 0, 0, nullptr,                                                    \
                   self_->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam_));                         \
                   *pResult_ = 0; return TRUE;)
// The data is readable just while the handler runs, because the system has mapped it from the
// sender, often another process. Anything needed later has to be copied. The handler's BOOL goes
// back to the sender.
#define ON_WM_COPYDATA()                                                                                     \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_COPYDATA, 0, 0, 0, nullptr,                                                                       \
        *pResult_ = static_cast<LRESULT>(self_->OnCopyData(                                                  \
            CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)), reinterpret_cast<COPYDATASTRUCT*>(lParam_))); \
        return TRUE;)
// CPoint splits lParam into two signed 16-bit halves, in screen coordinates: 0xFF9C0064 gives
// (100, -100). When the menu was asked for with the keyboard, lParam is -1 and the point is (-1,
// -1), so the handler has to choose a position itself.
#define ON_WM_CONTEXTMENU()                                                                                  \
    AFX_MSG_ENTRY_(WM_CONTEXTMENU, 0, 0, 0, nullptr,                                                         \
                   self_->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)), CPoint(lParam_)); \
                   *pResult_ = 0; return TRUE;)
// wParam says which style is changing: GWL_STYLE is -16 and GWL_EXSTYLE is -20, and the cast to
// int restores the sign. A handler may change styleNew before the window takes it.
#define ON_WM_STYLECHANGING()                                                                                \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_STYLECHANGING, 0, 0, 0, nullptr,                                                                  \
        self_->OnStyleChanging(static_cast<int>(wParam_), reinterpret_cast<LPSTYLESTRUCT>(lParam_));         \
        *pResult_ = 0; return TRUE;)
// The arguments are those of WM_STYLECHANGING, but the new style is already in force, so edits to
// the structure have no effect.
#define ON_WM_STYLECHANGED()                                                                                 \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_STYLECHANGED, 0, 0, 0, nullptr,                                                                   \
        self_->OnStyleChanged(static_cast<int>(wParam_), reinterpret_cast<LPSTYLESTRUCT>(lParam_));          \
        *pResult_ = 0; return TRUE;)
// When wParam is FALSE, lParam really points to a single RECT. It lies where rgrc[0] would be, so
// in that case the handler may touch rgrc[0] and nothing else in the structure. The result is
// fixed at 0, so the handler works through the rectangles and not through a return value.
#define ON_WM_NCCALCSIZE()                                                                                   \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_NCCALCSIZE, 0, 0, 0, nullptr,                                                                     \
        self_->OnNcCalcSize(static_cast<BOOL>(wParam_), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam_));      \
        *pResult_ = 0; return TRUE;)
// The point is in screen coordinates and can be negative on a monitor to the left of or above the
// main one. The result is an HT* code, which decides how the system treats the mouse there:
// HTCAPTION, for example, lets the user drag the window by that spot.
#define ON_WM_NCHITTEST()                                                                                    \
    AFX_MSG_ENTRY_(WM_NCHITTEST, 0, 0, 0, nullptr,                                                           \
                   *pResult_ = static_cast<LRESULT>(self_->OnNcHitTest(CPoint(lParam_)));                    \
                   return TRUE;)
// wParam, the region to be repainted, is not passed on, so a handler gets a window device context
// itself and draws the whole frame. The standard frame is missing unless the base version is
// called too.
#define ON_WM_NCPAINT()                                                                                      \
    AFX_MSG_ENTRY_(WM_NCPAINT, 0, 0, 0, nullptr, self_->OnNcPaint(); *pResult_ = 0; return TRUE;)
// When wParam is FALSE the result counts: TRUE lets the title bar go inactive, and FALSE prevents
// the change. When wParam is TRUE the system ignores the result.
#define ON_WM_NCACTIVATE()                                                                                   \
    AFX_MSG_ENTRY_(WM_NCACTIVATE, 0, 0, 0, nullptr,                                                          \
                   *pResult_ = static_cast<LRESULT>(self_->OnNcActivate(static_cast<BOOL>(wParam_)));        \
                   return TRUE;)
// The result is a set of DLGC_* flags: DLGC_WANTARROWS (0x01) with DLGC_WANTCHARS (0x80) gives
// 0x81. The dialog manager uses it to decide which keys it leaves to the control.
#define ON_WM_GETDLGCODE()                                                                                   \
    AFX_MSG_ENTRY_(WM_GETDLGCODE, 0, 0, 0, nullptr, *pResult_ = static_cast<LRESULT>(self_->OnGetDlgCode()); \
                   return TRUE;)
// For the non-client mouse messages wParam is a hit-test code such as HTCAPTION, not the MK_* key
// flags, and the point is in screen coordinates instead of client ones.
#define ON_WM_NCMOUSEMOVE()                                                                                  \
    AFX_MSG_ENTRY_(WM_NCMOUSEMOVE, 0, 0, 0, nullptr,                                                         \
                   self_->OnNcMouseMove(static_cast<UINT>(wParam_), CPoint(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// Default processing of this press is what starts moving, sizing and the caption buttons. A
// handler that does not call its base version turns those off for the spots it handles.
#define ON_WM_NCLBUTTONDOWN()                                                                                \
    AFX_MSG_ENTRY_(WM_NCLBUTTONDOWN, 0, 0, 0, nullptr,                                                       \
                   self_->OnNcLButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
                   *pResult_ = 0; return TRUE;)
// May not follow each WM_NCLBUTTONDOWN: when the press starts a move or size loop, that loop takes
// the release for itself. A handler must not depend on matched pairs.
#define ON_WM_NCLBUTTONUP()                                                                                  \
    AFX_MSG_ENTRY_(WM_NCLBUTTONUP, 0, 0, 0, nullptr,                                                         \
                   self_->OnNcLButtonUp(static_cast<UINT>(wParam_), CPoint(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// Comes without the CS_DBLCLKS class style, which the client-area double clicks need. On the
// caption, default processing maximises or restores the window.
#define ON_WM_NCLBUTTONDBLCLK()                                                                              \
    AFX_MSG_ENTRY_(WM_NCLBUTTONDBLCLK, 0, 0, 0, nullptr,                                                     \
                   self_->OnNcLButtonDblClk(static_cast<UINT>(wParam_), CPoint(lParam_));                    \
                   *pResult_ = 0; return TRUE;)
// The first argument is the hit-test code, so a handler can tell a right click on the caption
// (HTCAPTION, 2) from one on the border.
#define ON_WM_NCRBUTTONDOWN()                                                                                \
    AFX_MSG_ENTRY_(WM_NCRBUTTONDOWN, 0, 0, 0, nullptr,                                                       \
                   self_->OnNcRButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
                   *pResult_ = 0; return TRUE;)
// Default processing turns this release into WM_CONTEXTMENU, so a handler that does not call its
// base version also keeps that message from coming.
#define ON_WM_NCRBUTTONUP()                                                                                  \
    AFX_MSG_ENTRY_(WM_NCRBUTTONUP, 0, 0, 0, nullptr,                                                         \
                   self_->OnNcRButtonUp(static_cast<UINT>(wParam_), CPoint(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// Arrives just after a request through TrackMouseEvent with TME_LEAVE and TME_NONCLIENT. Each
// request is good for one message and has to be renewed.
#define ON_WM_NCMOUSELEAVE()                                                                                 \
    AFX_MSG_ENTRY_(WM_NCMOUSELEAVE, 0, 0, 0, nullptr, self_->OnNcMouseLeave(); *pResult_ = 0; return TRUE;)
// lParam is split into the repeat count and the flags. For the left arrow key held down,
// 0x414B0001 gives a count of 1 and flags 0x414B: scan code 0x4B, 0x0100 for an extended key and
// 0x4000 because the key was already down.
#define ON_WM_KEYDOWN()                                                                                      \
    AFX_MSG_ENTRY_(WM_KEYDOWN, 0, 0, 0, nullptr,                                                             \
                   self_->OnKeyDown(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));           \
                   *pResult_ = 0; return TRUE;)
// The split is that of WM_KEYDOWN. On release the count is 1 and the flags have 0x8000 and 0x4000
// set: the A key with scan code 0x1E gives lParam 0xC01E0001 and flags 0xC01E.
#define ON_WM_KEYUP()                                                                                        \
    AFX_MSG_ENTRY_(WM_KEYUP, 0, 0, 0, nullptr,                                                               \
                   self_->OnKeyUp(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));             \
                   *pResult_ = 0; return TRUE;)
// wParam is a character, not a virtual key. In a Unicode window it is one UTF-16 unit, so U+1F600
// comes as two messages, 0xD83D and then 0xDE00, which the handler has to join.
#define ON_WM_CHAR()                                                                                         \
    AFX_MSG_ENTRY_(WM_CHAR, 0, 0, 0, nullptr,                                                                \
                   self_->OnChar(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));              \
                   *pResult_ = 0; return TRUE;)
// The character is an accent waiting for its letter. The combined character follows as an ordinary
// WM_CHAR, so a handler that inserted this one as well would double the accent.
#define ON_WM_DEADCHAR()                                                                                     \
    AFX_MSG_ENTRY_(WM_DEADCHAR, 0, 0, 0, nullptr,                                                            \
                   self_->OnDeadChar(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));          \
                   *pResult_ = 0; return TRUE;)
// Comes for keys pressed with Alt and for F10. With Alt down the flags contain 0x2000. Default
// processing provides Alt+F4 and the menu keys, so a handler should pass on to its base version
// the keys it does not use.
#define ON_WM_SYSKEYDOWN()                                                                                   \
    AFX_MSG_ENTRY_(WM_SYSKEYDOWN, 0, 0, 0, nullptr,                                                          \
                   self_->OnSysKeyDown(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));        \
                   *pResult_ = 0; return TRUE;)
// Default processing opens the menu bar when Alt is released on its own, so that stops working if
// the handler keeps the message from its base version.
#define ON_WM_SYSKEYUP()                                                                                     \
    AFX_MSG_ENTRY_(WM_SYSKEYUP, 0, 0, 0, nullptr,                                                            \
                   self_->OnSysKeyUp(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));          \
                   *pResult_ = 0; return TRUE;)
// A character typed with Alt held. Default processing looks it up among the menu mnemonics, so
// here too unused characters belong with the base version.
#define ON_WM_SYSCHAR()                                                                                      \
    AFX_MSG_ENTRY_(WM_SYSCHAR, 0, 0, 0, nullptr,                                                             \
                   self_->OnSysChar(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));           \
                   *pResult_ = 0; return TRUE;)
// The system uses the low four bits of wParam itself, and they are passed on unmasked. A handler
// has to compare nID & 0xFFF0: dragging the caption can send 0xF012, which masks to 0xF010,
// SC_MOVE. lParam stays raw because its meaning depends on the command.
#define ON_WM_SYSCOMMAND()                                                                                   \
    AFX_MSG_ENTRY_(WM_SYSCOMMAND, 0, 0, 0, nullptr,                                                          \
                   self_->OnSysCommand(static_cast<UINT>(wParam_), lParam_);                                 \
                   *pResult_ = 0; return TRUE;)
// The timer id keeps its full pointer width, so a pointer used as an id survives on 64-bit builds.
// WM_TIMER has low priority and missed ticks are merged, so handlers cannot count time by counting
// calls.
#define ON_WM_TIMER()                                                                                        \
    AFX_MSG_ENTRY_(WM_TIMER, 0, 0, 0, nullptr, self_->OnTimer(static_cast<UINT_PTR>(wParam_));               \
                   *pResult_ = 0; return TRUE;)
// wParam 0x00640005 gives code 5 (SB_THUMBTRACK) and position 100. The position has just 16 bits:
// 70000 arrives as 4464, so larger ranges need GetScrollInfo. lParam is null when the window's own
// scroll bar sent the message, not a control.
#define ON_WM_HSCROLL()                                                                                      \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_HSCROLL, 0, 0, 0, nullptr,                                                                        \
        self_->OnHScroll(LOWORD(wParam_), HIWORD(wParam_),                                                   \
                         reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))));  \
        *pResult_ = 0; return TRUE;)
// Decoded as WM_HSCROLL is. The position has a meaning just for SB_THUMBPOSITION and
// SB_THUMBTRACK; for codes such as SB_LINEDOWN the handler works out the new position itself. The
// system does not move the thumb, so the handler has to set it.
#define ON_WM_VSCROLL()                                                                                      \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_VSCROLL, 0, 0, 0, nullptr,                                                                        \
        self_->OnVScroll(LOWORD(wParam_), HIWORD(wParam_),                                                   \
                         reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))));  \
        *pResult_ = 0; return TRUE;)
// Sent once when the user enters the menu, before a popup opens. WM_INITMENUPOPUP is the finer
// choice, since it comes for each popup.
#define ON_WM_INITMENU()                                                                                     \
    AFX_MSG_ENTRY_(WM_INITMENU, 0, 0, 0, nullptr,                                                            \
                   self_->OnInitMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam_)));                   \
                   *pResult_ = 0; return TRUE;)
// The low word is the position of the item that opens the popup, and the high word tells whether
// it is the window menu: lParam 0x00010002 means position 2 and TRUE. Items are usually enabled or
// ticked here, just before they show.
#define ON_WM_INITMENUPOPUP()                                                                                \
    AFX_MSG_ENTRY_(WM_INITMENUPOPUP, 0, 0, 0, nullptr,                                                       \
                   self_->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam_)),               \
                                          LOWORD(lParam_), static_cast<BOOL>(HIWORD(lParam_)));              \
                   *pResult_ = 0; return TRUE;)
// For an item that opens a popup the low word is its position, not a command id; MF_POPUP in the
// flags tells which. Flags of 0xFFFF with a null menu mean that the menu has closed. The HMENU is
// passed raw, without a CMenu.
#define ON_WM_MENUSELECT()                                                                                   \
    AFX_MSG_ENTRY_(WM_MENUSELECT, 0, 0, 0, nullptr,                                                          \
                   self_->OnMenuSelect(LOWORD(wParam_), HIWORD(wParam_), reinterpret_cast<HMENU>(lParam_));  \
                   *pResult_ = 0; return TRUE;)
// Goes to the owner while a modal dialog or a menu waits for input. wParam tells which of the two,
// MSGF_DIALOGBOX or MSGF_MENU, and lParam is the dialog, or the window that holds the menu.
#define ON_WM_ENTERIDLE()                                                                                    \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_ENTERIDLE, 0, 0, 0, nullptr,                                                                      \
        self_->OnEnterIdle(static_cast<UINT>(wParam_), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)));   \
        *pResult_ = 0; return TRUE;)
// The point is in client coordinates. While the mouse is captured it can lie outside the window,
// so the signs matter: lParam 0x0032FFFB gives (-5, 50).
#define ON_WM_MOUSEMOVE()                                                                                    \
    AFX_MSG_ENTRY_(WM_MOUSEMOVE, 0, 0, 0, nullptr,                                                           \
                   self_->OnMouseMove(static_cast<UINT>(wParam_), CPoint(lParam_));                          \
                   *pResult_ = 0; return TRUE;)
// wParam holds the MK_* flags of the buttons and keys that are down: 0x0009 is MK_LBUTTON (1) with
// MK_CONTROL (8).
#define ON_WM_LBUTTONDOWN()                                                                                  \
    AFX_MSG_ENTRY_(WM_LBUTTONDOWN, 0, 0, 0, nullptr,                                                         \
                   self_->OnLButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// The flags no longer contain MK_LBUTTON, as the button is already up. If the user lets go outside
// the window, the message comes here just when the mouse was captured on the press.
#define ON_WM_LBUTTONUP()                                                                                    \
    AFX_MSG_ENTRY_(WM_LBUTTONUP, 0, 0, 0, nullptr,                                                           \
                   self_->OnLButtonUp(static_cast<UINT>(wParam_), CPoint(lParam_));                          \
                   *pResult_ = 0; return TRUE;)
// Needs the CS_DBLCLKS class style. It replaces the second WM_LBUTTONDOWN, so a double click
// arrives as down, up, double click, up, and the single-click handler has already run once.
#define ON_WM_LBUTTONDBLCLK()                                                                                \
    AFX_MSG_ENTRY_(WM_LBUTTONDBLCLK, 0, 0, 0, nullptr,                                                       \
                   self_->OnLButtonDblClk(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
                   *pResult_ = 0; return TRUE;)
// The flags include MK_RBUTTON (2) during the press. Context menus are better shown from
// WM_CONTEXTMENU, which also covers the keyboard.
#define ON_WM_RBUTTONDOWN()                                                                                  \
    AFX_MSG_ENTRY_(WM_RBUTTONDOWN, 0, 0, 0, nullptr,                                                         \
                   self_->OnRButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// Default processing makes WM_CONTEXTMENU out of this release. If the handler does not call its
// base version, an ON_WM_CONTEXTMENU handler gets nothing from the right button.
#define ON_WM_RBUTTONUP()                                                                                    \
    AFX_MSG_ENTRY_(WM_RBUTTONUP, 0, 0, 0, nullptr,                                                           \
                   self_->OnRButtonUp(static_cast<UINT>(wParam_), CPoint(lParam_));                          \
                   *pResult_ = 0; return TRUE;)
// Like the left double click it needs CS_DBLCLKS and stands in for the second press. A
// WM_RBUTTONUP still follows it.
#define ON_WM_RBUTTONDBLCLK()                                                                                \
    AFX_MSG_ENTRY_(WM_RBUTTONDBLCLK, 0, 0, 0, nullptr,                                                       \
                   self_->OnRButtonDblClk(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
                   *pResult_ = 0; return TRUE;)
// The flag for this button is MK_MBUTTON (0x10), so with Shift (0x04) held wParam is 0x14.
#define ON_WM_MBUTTONDOWN()                                                                                  \
    AFX_MSG_ENTRY_(WM_MBUTTONDOWN, 0, 0, 0, nullptr,                                                         \
                   self_->OnMButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_));                        \
                   *pResult_ = 0; return TRUE;)
// As for the other buttons, the flags show the state after the release, so MK_MBUTTON is no longer
// among them.
#define ON_WM_MBUTTONUP()                                                                                    \
    AFX_MSG_ENTRY_(WM_MBUTTONUP, 0, 0, 0, nullptr,                                                           \
                   self_->OnMButtonUp(static_cast<UINT>(wParam_), CPoint(lParam_));                          \
                   *pResult_ = 0; return TRUE;)
// Takes the place of the second WM_MBUTTONDOWN when the class has CS_DBLCLKS; without that style
// two ordinary presses arrive.
#define ON_WM_MBUTTONDBLCLK()                                                                                \
    AFX_MSG_ENTRY_(WM_MBUTTONDBLCLK, 0, 0, 0, nullptr,                                                       \
                   self_->OnMButtonDblClk(static_cast<UINT>(wParam_), CPoint(lParam_));                      \
                   *pResult_ = 0; return TRUE;)
// Sent after TrackMouseEvent was called with TME_HOVER and the mouse has then rested for the hover
// time. Tracking ends with the message, so the handler asks again if it wants another.
#define ON_WM_MOUSEHOVER()                                                                                   \
    AFX_MSG_ENTRY_(WM_MOUSEHOVER, 0, 0, 0, nullptr,                                                          \
                   self_->OnMouseHover(static_cast<UINT>(wParam_), CPoint(lParam_));                         \
                   *pResult_ = 0; return TRUE;)
// The high word is a signed distance: wParam 0xFF880008 gives -120, one notch towards the user,
// with MK_CONTROL held. Without the cast to short it would be 65416. The point is in screen
// coordinates, unlike that of WM_MOUSEMOVE. The handler's own answer becomes the result.
#define ON_WM_MOUSEWHEEL()                                                                                   \
    AFX_MSG_ENTRY_(WM_MOUSEWHEEL, 0, 0, 0, nullptr,                                                          \
                   *pResult_ = static_cast<LRESULT>(self_->OnMouseWheel(                                     \
                       LOWORD(wParam_), static_cast<short>(HIWORD(wParam_)), CPoint(lParam_)));              \
                   return TRUE;)
// Positive distances mean to the right. This handler returns nothing and the result is fixed at 0,
// where ON_WM_MOUSEWHEEL passes the handler's answer on.
#define ON_WM_MOUSEHWHEEL()                                                                                  \
    AFX_MSG_ENTRY_(                                                                                          \
        WM_MOUSEHWHEEL, 0, 0, 0, nullptr,                                                                    \
        self_->OnMouseHWheel(LOWORD(wParam_), static_cast<short>(HIWORD(wParam_)), CPoint(lParam_));         \
        *pResult_ = 0; return TRUE;)
// Like WM_MOUSEHOVER it has to be requested through TrackMouseEvent, here with TME_LEAVE, and one
// request gives one message. A common place for the request is the first WM_MOUSEMOVE.
#define ON_WM_MOUSELEAVE()                                                                                   \
    AFX_MSG_ENTRY_(WM_MOUSELEAVE, 0, 0, 0, nullptr, self_->OnMouseLeave(); *pResult_ = 0; return TRUE;)
// wParam is passed whole, as its halves differ in meaning: 0x03E90001 reports WM_CREATE (1) of the
// child with id 1001. lParam stays raw because it is a window handle for creation and destruction
// but a point for mouse clicks.
#define ON_WM_PARENTNOTIFY()                                                                                 \
    AFX_MSG_ENTRY_(WM_PARENTNOTIFY, 0, 0, 0, nullptr,                                                        \
                   self_->OnParentNotify(static_cast<UINT>(wParam_), lParam_);                               \
                   *pResult_ = 0; return TRUE;)
// The rectangle is the drag rectangle in screen coordinates, and the handler may change it to
// limit the size. wParam is the WMSZ_* edge being dragged, which tells which sides to adjust.
#define ON_WM_SIZING()                                                                                       \
    AFX_MSG_ENTRY_(WM_SIZING, 0, 0, 0, nullptr,                                                              \
                   self_->OnSizing(static_cast<UINT>(wParam_), reinterpret_cast<LPRECT>(lParam_));           \
                   *pResult_ = TRUE; return TRUE;)
// The handler may move the rectangle, for example to keep the window on the screen. The TRUE
// result says that the message was processed.
#define ON_WM_MOVING()                                                                                       \
    AFX_MSG_ENTRY_(WM_MOVING, 0, 0, 0, nullptr,                                                              \
                   self_->OnMoving(static_cast<UINT>(wParam_), reinterpret_cast<LPRECT>(lParam_));           \
                   *pResult_ = TRUE; return TRUE;)
// lParam is the window that gains the capture. The message comes even when this window calls
// ReleaseCapture itself, so cleaning up a drag here covers both the normal and the interrupted
// end.
#define ON_WM_CAPTURECHANGED()                                                                               \
    AFX_MSG_ENTRY_(WM_CAPTURECHANGED, 0, 0, 0, nullptr,                                                      \
                   self_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)));               \
                   *pResult_ = 0; return TRUE;)
// What lParam means depends on the event in wParam; for DBT_DEVNODES_CHANGED it is 0, so it must
// not be used as a pointer before the event is checked. The handler's result can grant or deny a
// request to remove a device.
#define ON_WM_DEVICECHANGE()                                                                                 \
    AFX_MSG_ENTRY_(WM_DEVICECHANGE, 0, 0, 0, nullptr,                                                        \
                   *pResult_ = static_cast<LRESULT>(                                                         \
                       self_->OnDeviceChange(static_cast<UINT>(wParam_), static_cast<DWORD_PTR>(lParam_)));  \
                   return TRUE;)
// lParam goes through unchanged because it is a pointer for some events only, such as
// PBT_POWERSETTINGCHANGE, where it leads to a POWERBROADCAST_SETTING.
#define ON_WM_POWERBROADCAST()                                                                               \
    AFX_MSG_ENTRY_(WM_POWERBROADCAST, 0, 0, 0, nullptr,                                                      \
                   *pResult_ =                                                                               \
                       static_cast<LRESULT>(self_->OnPowerBroadcast(static_cast<UINT>(wParam_), lParam_));   \
                   return TRUE;)
// The message is WM_HELP; the macro and handler take their name from the HELPINFO structure
// instead. It arrives when F1 is pressed, and the structure tells which control or menu item the
// help is for.
#define ON_WM_HELPINFO()                                                                                     \
    AFX_MSG_ENTRY_(WM_HELP, 0, 0, 0, nullptr,                                                                \
                   *pResult_ =                                                                               \
                       static_cast<LRESULT>(self_->OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam_)));        \
                   return TRUE;)
// Theme handles opened earlier are out of date when this arrives, so a handler closes and reopens
// them. The result comes from the handler.
#define ON_WM_THEMECHANGED()                                                                                 \
    AFX_MSG_ENTRY_(WM_THEMECHANGED, 0, 0, 0, nullptr,                                                        \
                   *pResult_ = static_cast<LRESULT>(self_->OnThemeChanged());                                \
                   return TRUE;)
// Reaches just those windows that were registered with WTSRegisterSessionNotification. wParam is
// the event, such as WTS_SESSION_LOCK, and lParam is the session id, which fits in 32 bits.
#define ON_WM_WTSSESSION_CHANGE()                                                                            \
    AFX_MSG_ENTRY_(WM_WTSSESSION_CHANGE, 0, 0, 0, nullptr,                                                   \
                   self_->OnSessionChange(static_cast<UINT>(wParam_), static_cast<UINT>(lParam_));           \
                   *pResult_ = 0; return TRUE;)
// wParam is the colour depth in bits per pixel. The new screen size is in lParam: 0x04380780 is
// 1920 by 1080.
#define ON_WM_DISPLAYCHANGE()                                                                                \
    AFX_MSG_ENTRY_(WM_DISPLAYCHANGE, 0, 0, 0, nullptr,                                                       \
                   self_->OnDisplayChange(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_));     \
                   *pResult_ = 0; return TRUE;)

// WM_CTLCOLORMSGBOX ... WM_CTLCOLORSTATIC come to one handler with the CTLCOLOR_* type.
#define CTLCOLOR_MSGBOX 0
// The numbers follow the order of the messages: WM_CTLCOLORMSGBOX is 0x0132 and WM_CTLCOLOREDIT is
// 0x0133, so the distance between them is this 1. Changing a value would break that
// correspondence.
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
// For this type the window is the dialog itself and the brush paints its background, not that of a
// control.
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
// WM_CTLCOLORSTATIC is 0x0138, six after the first. Read-only and disabled edit controls report
// this type too, not CTLCOLOR_EDIT.
#define CTLCOLOR_STATIC 6
// nID_ carries the CTLCOLOR_* type here instead of a command id. The handler sets text colours on
// the control's device context and returns the background brush. The control uses that brush after
// the handler has returned, so the handler must not return one that is about to be destroyed.
#define ON_WM_CTLCOLOR()                                                                                     \
    AFX_MSG_ENTRY_(WM_CTLCOLOR, 0, 0, 0, nullptr,                                                            \
                   *pResult_ = reinterpret_cast<LRESULT>(                                                    \
                       self_->OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam_)),                    \
                                         CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)), nID_));          \
                   return TRUE;)

// ---- any message ----
#define ON_MESSAGE(message, memberFxn)                                                                       \
    AFX_MSG_ENTRY_(message, 0, 0, 0, nullptr, *pResult_ = (self_->*(memberFxn))(wParam_, lParam_);           \
                   return TRUE;)
// The number of a registered message is known at run time, not when the table is written, so the
// entry stores the address of the variable that holds it. 0xC000 is the start of the range for
// such messages and marks the entry; it is not the message itself. The variable has to live as
// long as the map.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                                   \
    AFX_MSG_ENTRY_(0xC000, 0, 0, 0, &nMessageVariable, *pResult_ = (self_->*(memberFxn))(wParam_, lParam_);  \
                   return TRUE;)
// For messages posted to a thread, not a window. Nobody waits for an answer to those, so whatever
// the handler returns is dropped and the result is 0.
#define ON_THREAD_MESSAGE(message, memberFxn)                                                                \
    AFX_MSG_ENTRY_(message, 0, 0, 0, nullptr, (self_->*(memberFxn))(wParam_, lParam_); *pResult_ = 0;        \
                   return TRUE;)
// Joins the two forms above: the number is found through the variable's address, as in
// ON_REGISTERED_MESSAGE, and the handler's return value is dropped, as in ON_THREAD_MESSAGE.
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn)                                            \
    AFX_MSG_ENTRY_(0xC000, 0, 0, 0, &nMessageVariable, (self_->*(memberFxn))(wParam_, lParam_);              \
                   *pResult_ = 0; return TRUE;)

// ---- commands (WM_COMMAND) ----
#define ON_COMMAND(id, memberFxn)                                                                            \
    AFX_MSG_ENTRY_(WM_COMMAND, CN_COMMAND, id, id, nullptr, (self_->*(memberFxn))(); return TRUE;)
// The handler gets the id and decides by its BOOL whether the command is finished. With FALSE the
// entry counts as not having handled it, so the search for a handler can go on; ON_COMMAND answers
// TRUE in any case.
#define ON_COMMAND_EX(id, memberFxn)                                                                         \
    AFX_MSG_ENTRY_(WM_COMMAND, CN_COMMAND, id, id, nullptr, return (self_->*(memberFxn))(nID_);)
// Both ends belong to the range: with 100 and 109 one handler serves ten ids, and nID_ tells it
// which of them came. The ids must be consecutive, as ids in between that mean something else
// would be caught too.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                              \
    AFX_MSG_ENTRY_(WM_COMMAND, CN_COMMAND, id, idLast, nullptr, (self_->*(memberFxn))(nID_); return TRUE;)
// Matches a notification code and one control id, which fills both ends of the id range. The
// handler gets no arguments, and pResult_ is left untouched, as in the other command entries.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                               \
    AFX_MSG_ENTRY_(WM_COMMAND, static_cast<UINT>(wNotifyCode), id, id, nullptr, (self_->*(memberFxn))();     \
                   return TRUE;)
// One handler for the same notification from a run of controls. It needs the id as an argument,
// since the entry gives it no other way to tell which control sent the notification.
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn)                                                 \
    AFX_MSG_ENTRY_(WM_COMMAND, static_cast<UINT>(wNotifyCode), id, idLast, nullptr,                          \
                   (self_->*(memberFxn))(nID_);                                                              \
                   return TRUE;)

// BN_CLICKED is 0, the same code that a menu item's WM_COMMAND carries, so a button and a menu
// item with the same id look alike apart from lParam.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
// Most buttons send this just with the BS_NOTIFY style; radio and owner-drawn buttons send it
// without.
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
// Needs the BS_NOTIFY style on the button, or the handler is not called.
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
// Depends on BS_NOTIFY as well, like its counterpart for gaining the focus.
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// Sent after the new text is on the screen. Setting the text from code can send it too, so a
// handler that changes the same control needs a guard against calling itself.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// Sent before the changed text is drawn, which makes it the place to resize the control to fit;
// EN_CHANGE follows once the text shows.
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
// A common point for checking what was typed. Showing a message box here moves the focus again and
// can set off further notifications.
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
// The inserted text went over the limit, or did not fit in a control that does not scroll, and was
// cut short.
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// Reports a click in the edit control's own scroll bar, before the screen is updated. It comes as
// a command and not as WM_HSCROLL to the parent.
#define ON_EN_HSCROLL(id, memberFxn) ON_CONTROL(EN_HSCROLL, id, memberFxn)
#define ON_EN_VSCROLL(id, memberFxn) ON_CONTROL(EN_VSCROLL, id, memberFxn)
// Comes when the user changes the selection, not when code calls SetCurSel, so code that selects
// an item has to do the follow-up work itself. The edit field may still show the old text at this
// point.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// Applies to combo boxes whose list stays open (CBS_SIMPLE), because in the others the first click
// closes the list.
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// Sent after the typed text shows. A combo box with the CBS_DROPDOWNLIST style has no edit field
// and does not send it.
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
// The counterpart of EN_UPDATE: it comes before the typed text is drawn, and CBN_EDITCHANGE comes
// after.
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
// The list is about to open, so a handler can fill it here and save the work when nobody opens it.
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
// The user has confirmed a choice in the list. Unlike CBN_SELCHANGE it is not sent for items
// merely passed over with the arrow keys while the list is open.
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
// The user left the list without confirming, for example with Esc, so any preview made on
// CBN_SELCHANGE can be undone here.
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
// LBN_SELCHANGE and CBN_SELCHANGE are both 1, so this expands to the same entry as
// ON_CBN_SELCHANGE. The control id is what keeps the two apart.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
// The list box needs the LBS_NOTIFY style for this. The first click has already caused its own
// LBN_SELCHANGE.
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
// Means that the selection was cancelled, which is different from LBN_SELCHANGE with another item.
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
// Static controls stay silent about clicks unless they have the SS_NOTIFY style. STN_CLICKED is 0,
// like BN_CLICKED.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
// Depends on SS_NOTIFY too. Its code is 1, the same as LBN_SELCHANGE, so again the id has to be
// distinct.
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
#define ON_STN_ENABLE(id, memberFxn) ON_CONTROL(STN_ENABLE, id, memberFxn)
#define ON_STN_DISABLE(id, memberFxn) ON_CONTROL(STN_DISABLE, id, memberFxn)

// ---- notifications (WM_NOTIFY) ----
#define AFX_NOTIFY_ARGS_ static_cast<AFX_NOTIFY*>(pExtra_)->pNMHDR, static_cast<AFX_NOTIFY*>(pExtra_)->pResult
// Notification codes are mostly negative, and the cast to UINT gives them the form stored in the
// entry: NM_CLICK is -2 and becomes 0xFFFFFFFE. pExtra_ must point to an AFX_NOTIFY here. The
// handler answers by writing through the LRESULT pointer it receives; the entry itself does not
// set a result.
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                                                \
    AFX_MSG_ENTRY_(WM_NOTIFY, static_cast<UINT>(wNotifyCode), id, id, nullptr,                               \
                   (self_->*(memberFxn))(AFX_NOTIFY_ARGS_);                                                  \
                   return TRUE;)
// The handler also gets the id, and its BOOL decides whether the notification is finished. FALSE
// leaves it open for another handler, which is separate from the LRESULT that goes back to the
// control.
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn)                                                             \
    AFX_MSG_ENTRY_(WM_NOTIFY, static_cast<UINT>(wNotifyCode), id, id, nullptr,                               \
                   return (self_->*(memberFxn))(nID_, AFX_NOTIFY_ARGS_);)
// One handler for a run of controls, with both end ids included. It gets the id before the two
// usual arguments and counts as having handled the message whatever it does.
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn)                                                  \
    AFX_MSG_ENTRY_(WM_NOTIFY, static_cast<UINT>(wNotifyCode), id, idLast, nullptr,                           \
                   (self_->*(memberFxn))(nID_, AFX_NOTIFY_ARGS_);                                            \
                   return TRUE;)
// The range form of ON_NOTIFY_EX. The handler's signature is the same as there, so one function
// can serve in both macros.
#define ON_NOTIFY_EX_RANGE(wNotifyCode, id, idLast, memberFxn)                                               \
    AFX_MSG_ENTRY_(WM_NOTIFY, static_cast<UINT>(wNotifyCode), id, idLast, nullptr,                           \
                   return (self_->*(memberFxn))(nID_, AFX_NOTIFY_ARGS_);)

// ---- reflected to the control that sent them ----
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn)                                                            \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,               \
                   (self_->*(memberFxn))(AFX_NOTIFY_ARGS_);                                                  \
                   return TRUE;)
// The BOOL lets a control look at its own notification and still leave it to the parent: FALSE
// means not handled. With ON_NOTIFY_REFLECT the parent's handler is not reached.
#define ON_NOTIFY_REFLECT_EX(wNotifyCode, memberFxn)                                                         \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,               \
                   return (self_->*(memberFxn))(AFX_NOTIFY_ARGS_);)
// WM_REFLECT_BASE shifts the message number, so a control's own reflected notifications cannot be
// mistaken for WM_COMMAND messages sent to it by its children. The ids are 0 because the control
// is the sender and needs no id to find itself.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn)                                                           \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,              \
                   (self_->*(memberFxn))();                                                                  \
                   return TRUE;)
// As in the notification form, FALSE from the handler passes the command on to the parent. A
// reusable control would use this one so that the dialog can still have its own handler.
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn)                                                        \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,              \
                   return (self_->*(memberFxn))();)
// Built on the form that reports the message as handled, so a parent's ON_EN_CHANGE for the same
// control is not called. ON_CONTROL_REFLECT_EX with EN_CHANGE leaves that choice to the handler.
#define ON_EN_CHANGE_REFLECT(memberFxn) ON_CONTROL_REFLECT(EN_CHANGE, memberFxn)
// A reflected colour handler that answers no brush leaves the message to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                             \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, nullptr,                                          \
                   HBRUSH brush_ = self_->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam_)), nID_);   \
                   *pResult_ = reinterpret_cast<LRESULT>(brush_); return brush_ != nullptr;)
// The control draws its own items. The id in wParam is dropped, as the control is the one that
// sent it, and the method called is DrawItem, not the parent's OnDrawItem.
#define ON_WM_DRAWITEM_REFLECT()                                                                             \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_DRAWITEM, 0, 0, 0, nullptr,                                          \
                   self_->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam_));                             \
                   *pResult_ = TRUE; return TRUE;)
// The control can answer just if its object is attached when the message comes. Controls made from
// a dialog template send it during creation, so one that is subclassed later has already missed
// it.
#define ON_WM_MEASUREITEM_REFLECT()                                                                          \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_MEASUREITEM, 0, 0, 0, nullptr,                                       \
                   self_->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam_));                       \
                   *pResult_ = TRUE; return TRUE;)
// The order that CompareItem gives (-1, 0 or 1) is passed on without a cast, so a negative int
// widens to a negative LRESULT.
#define ON_WM_COMPAREITEM_REFLECT()                                                                          \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_COMPAREITEM, 0, 0, 0, nullptr,                                       \
                   *pResult_ = self_->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam_));           \
                   return TRUE;)
// Lets a control that allocated the item data free it too, without help from the parent.
#define ON_WM_DELETEITEM_REFLECT()                                                                           \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_DELETEITEM, 0, 0, 0, nullptr,                                        \
                   self_->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam_));                         \
                   *pResult_ = TRUE; return TRUE;)
// The scroll bar handles its own movement, so the control pointer that ON_WM_HSCROLL passes is
// left out. The position is again 16 bits wide.
#define ON_WM_HSCROLL_REFLECT()                                                                              \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_HSCROLL, 0, 0, 0, nullptr,                                           \
                   self_->HScroll(LOWORD(wParam_), HIWORD(wParam_));                                         \
                   *pResult_ = 0; return TRUE;)
// Takes the code and the position from wParam as the horizontal form does: 0x00320004 means
// SB_THUMBPOSITION at 50.
#define ON_WM_VSCROLL_REFLECT()                                                                              \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_VSCROLL, 0, 0, 0, nullptr,                                           \
                   self_->VScroll(LOWORD(wParam_), HIWORD(wParam_));                                         \
                   *pResult_ = 0; return TRUE;)
// The arguments are those of ON_WM_PARENTNOTIFY, with lParam raw because it may be a handle or a
// point, but the receiver is the child that the event concerns.
#define ON_WM_PARENTNOTIFY_REFLECT()                                                                         \
    AFX_MSG_ENTRY_(WM_REFLECT_BASE + WM_PARENTNOTIFY, 0, 0, 0, nullptr,                                      \
                   self_->ParentNotify(static_cast<UINT>(wParam_), lParam_);                                 \
                   *pResult_ = 0; return TRUE;)
