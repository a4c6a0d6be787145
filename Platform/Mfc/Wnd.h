// CWnd: a C++ object attached to a window. The window's messages go through the object's
// message map (AfxWndProc, WindowProc, OnWndMsg), commands and notifications are routed to
// the map's ON_COMMAND/ON_NOTIFY entries after the control that sent them has had its
// chance (reflection), and what no entry handles goes on to the window's previous procedure
// (Default, DefWindowProc). Windows are attached when the object creates them (CreateEx,
// a dialog's creation) or subclasses them (SubclassWindow, SubclassDlgItem, DDX_Control).
#pragma once

#include "AfxCore.h"
#include "AfxTypes.h"
#include "CString.h"

#include <typeinfo>

// Forward declarations are enough here because these classes appear only as pointers. A source
// file that calls through such a pointer has to include the class's own header first.
class CDC;
class CFont;
class CMenu;
class CScrollBar;
class CRgn;
class CDataExchange;

// The state of a message: the one being handled, for Default() and reflection.
struct AFX_CURRENT_MESSAGE {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// m_nFlags
#define WF_TOOLTIPS 0x0001
// Each WF_ value is a separate bit, so several can stand in m_nFlags at once: WF_MODALLOOP with
// WF_CONTINUEMODAL gives 0x0018. Set with | and clear with & ~, or the other states are lost.
#define WF_TEMPHIDE 0x0002
#define WF_STAYDISABLED 0x0004
#define WF_MODALLOOP 0x0008
#define WF_CONTINUEMODAL 0x0010
#define WF_OLECTLCONTAINER 0x0100
#define WF_TRACKINGTOOLTIPS 0x0400

// RunModalLoop
#define MLF_NOIDLEMSG 0x0001
// The MLF_ bits are arguments to RunModalLoop and share numbers with the WF_ bits (0x0001 is both
// MLF_NOIDLEMSG and WF_TOOLTIPS), so the two sets must not be mixed in one variable.
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// Windows calls this function itself, so the CALLBACK convention and the parameter list must stay
// exactly those of a WNDPROC.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// Calls pWnd->WindowProc with the current message set for the call.
LRESULT AfxCallWndProc(class CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// The class for windows CWnd creates without one of their own ("AfxWnd").
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    // This is explicit so that a handle does not silently become a CWnd. With an implicit
    // conversion, comparing a CWnd to an HWND would be ambiguous between operator== below and the
    // built-in comparison reached through operator HWND.
    explicit CWnd(HWND hWnd);
    ~CWnd() override;

    // Null while no window is attached. Code that may hold a null object pointer should ask
    // GetSafeHwnd instead of reading the field.
    HWND m_hWnd = nullptr;
    // MFC answers null for a null object here; the compiler may not assume `this` is set.
    operator HWND() const { return GetSafeHwnd(); }
    // Another thread may ask while the owner thread creates or destroys the window: the
    // handle is read as Attach and Detach write it, atomically.
    HWND GetSafeHwnd() const {
        // The empty asm emits no instruction, but it tells the compiler that self may have changed
        // in its register. Otherwise the compiler could reason that `this` is never null, drop the
        // test below, and make a call on a null object read from a bad address.
        const CWnd* self = this;
        asm("" : "+r"(self));
        // The answer is a snapshot: the owner thread may destroy the window right after the load,
        // so a caller on another thread must still expect a call on the handle to fail.
        return self ? __atomic_load_n(&self->m_hWnd, __ATOMIC_ACQUIRE) : nullptr;
    }
    // Equality is that of the handles, not of the objects: a permanent and a temporary object for
    // one window are equal, and so are two objects that have no window.
    bool operator==(const CWnd& wnd) const { return m_hWnd == wnd.m_hWnd; }
    bool operator!=(const CWnd& wnd) const { return m_hWnd != wnd.m_hWnd; }

    // z-order places for SetWindowPos.
    static const CWnd wndTop;
    // SetWindowPos takes a const CWnd*, so these are passed by address, as in &CWnd::wndBottom.
    // They stand for places in the order, not for windows that can be sent messages.
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // ---- attaching ----
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    // The window's object as a T: its own object when that is a T, else a temporary T (as
    // GetHeaderCtrl or GetEditControl answer), so a control's wrapper is never a CWnd
    // object taken for another class.
    template <class T> static T* FromHandleAs(HWND hWnd) {
        // The lambdas capture nothing, so they convert to plain function pointers and the lookup
        // itself can stay outside the template. T must be a complete class derived from CWnd with
        // a default constructor. For example, a window attached to a plain CWnd fails the
        // dynamic_cast when T is a header control, so a temporary T is used.
        return static_cast<T*>(FromHandleTyped(
            hWnd, typeid(T), []() -> CWnd* { return new T; },
            [](CWnd* w) { return dynamic_cast<T*>(w) != nullptr; }));
    }
    // The result has to be an object that isA accepts or that make built, because FromHandleAs
    // casts it to T* with static_cast and makes no further check.
    static CWnd* FromHandleTyped(HWND hWnd, const std::type_info& type, CWnd* (*make)(), bool (*isA)(CWnd*));
    static void DeleteTempMap();
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // A window subclassed here already exists, so its WM_NCCREATE and WM_CREATE have gone by and
    // OnCreate does not run for it. Set-up that such a window needs has to be done elsewhere.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // ---- creation ----
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                          LPVOID lpParam = nullptr);
    // A RECT holds edges while the overload above takes sizes: {10, 20, 110, 70} means 100 wide
    // and 50 high. A derived class that declares either CreateEx hides both unless it adds a using
    // declaration.
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    // The structure comes by non-const reference so that an override can change the style, class
    // or size before the window exists. As in MFC, returning FALSE abandons the creation.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    // As in MFC, this is the last call made for a destroyed window, and the place where an object
    // allocated with new may delete itself. An override that does so must touch no member
    // afterwards.
    virtual void PostNcDestroy();

    // ---- window state ----
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    // The static forms work on a bare handle without any CWnd object, and they have no default for
    // nFlags, so all four arguments must be given.
    static BOOL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    static BOOL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int nID);
    void SetWindowText(LPCWSTR lpszString);
    // nMaxCount includes the terminating null: a buffer of 16 holds at most 15 characters, and
    // longer text is cut. The CString overload spares the caller the sizing.
    int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* pMenu);
    CMenu* GetSystemMenu(BOOL bRevert) const;
    void DrawMenuBar();

    // ---- the window tree ----
    CWnd* GetParent() const;
    // The CWnd pointers returned in this group may be temporary objects, which go away when the
    // thread is next idle. Keep the HWND, not the pointer, for use in a later message.
    CWnd* SetParent(CWnd* pWndNewParent);
    CWnd* GetOwner() const;
    void SetOwner(CWnd* pOwnerWnd);
    CWnd* GetTopLevelParent() const;
    CWnd* GetParentOwner() const;
    CWnd* GetWindow(UINT nCmd) const;
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const;
    CWnd* GetTopWindow() const;
    CWnd* GetDlgItem(int nID) const;
    // This overload gives the bare handle, so no temporary object is needed for the control.
    void GetDlgItem(int nID, HWND* phWnd) const;
    CWnd* GetDescendantWindow(int nID, BOOL bOnlyPerm = FALSE) const;
    BOOL IsChild(const CWnd* pWnd) const;
    CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
    CWnd* GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
    static CWnd* FindWindow(LPCWSTR lpszClassName, LPCWSTR lpszWindowName);
    static CWnd* GetDesktopWindow();
    static CWnd* GetActiveWindow();
    static CWnd* GetForegroundWindow();
    static CWnd* GetFocus();
    static CWnd* GetCapture();
    static CWnd* WindowFromPoint(POINT point);
    static CWnd* GetSafeOwner(CWnd* pParent = nullptr, HWND* pWndTop = nullptr);
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE,
                                  BOOL bOnlyPerm = FALSE);

    // ---- messages ----
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Posting returns before the message is handled, so anything wParam or lParam points to must
    // outlive the call. A pointer to a local variable suits SendMessage only.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetDlgItemText(int nID, LPCWSTR lpszString);
    int GetDlgItemText(int nID, LPWSTR lpStr, int nMaxCount) const;
    int GetDlgItemText(int nID, CString& rString) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    // A failed conversion returns 0, which only lpTrans tells apart from a real 0. With bSigned
    // set, a negative number comes back in the UINT: -5 reads as 4294967291 until it is cast to
    // int.
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    static const MSG* GetCurrentMessage();
    BOOL IsDialogMessage(LPMSG lpMsg);

    // ---- geometry and visibility ----
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    // Both corners are converted: with the client origin at screen (100, 50), {120, 80, 220, 130}
    // becomes {20, 30, 120, 80}.
    void ScreenToClient(LPRECT lpRect) const;
    void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const;
    void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const;
    // For a child window the position is relative to the parent's client area, while GetWindowRect
    // answers in screen coordinates. Convert through the parent's ScreenToClient before passing
    // such a rectangle back.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    // The result tells whether the window was visible before, not whether the call succeeded.
    // EnableWindow likewise tells whether the window was disabled before.
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    // The :: is needed: without it the name would find this member, which takes no argument,
    // instead of the Windows function.
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    CWnd* SetFocus();
    CWnd* SetActiveWindow();
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    CWnd* SetCapture();
    BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl);
    // Once this succeeds the system owns the region, so the caller must neither delete nor reuse
    // hRgn.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw);
    int GetWindowRgn(HRGN hRgn) const;
    BOOL FlashWindow(BOOL bInvert);

    // ---- painting ----
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE);
    void ValidateRect(LPCRECT lpRect);
    void UpdateWindow();
    // The default flags repaint before the call returns, whereas Invalidate only marks the area
    // and leaves the painting to a later WM_PAINT.
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn* prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void SetRedraw(BOOL bRedraw = TRUE);
    BOOL GetUpdateRect(LPRECT lpRect, BOOL bErase = FALSE);
    CDC* GetDC();
    CDC* GetWindowDC();
    CDC* GetDCEx(CRgn* prgnClip, DWORD flags);
    // Pairs with GetDC, GetWindowDC and GetDCEx. A context from BeginPaint is given back with
    // EndPaint instead, using the same PAINTSTRUCT.
    int ReleaseDC(CDC* pDC);
    CDC* BeginPaint(LPPAINTSTRUCT lpPaint);
    void EndPaint(LPPAINTSTRUCT lpPaint);

    // ---- timers and scrolling ----
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
    // A WM_TIMER already in the queue is not removed, so OnTimer may still run once for this ID
    // afterwards.
    BOOL KillTimer(UINT_PTR nIDEvent);
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE);
    int GetScrollPos(int nBar) const;
    void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
    void GetScrollRange(int nBar, LPINT lpMinPos, LPINT lpMaxPos) const;
    BOOL SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE);
    BOOL GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL);
    // With a page size set, the thumb stops before the end of the range: for 0 to 99 and a page of
    // 10, the last position is 99 - 10 + 1 = 90.
    int GetScrollLimit(int nBar);
    void ShowScrollBar(UINT nBar, BOOL bShow = TRUE);
    void ScrollWindow(int xAmount, int yAmount, LPCRECT lpRect = nullptr, LPCRECT lpClipRect = nullptr);

    // ---- data exchange and modal loops ----
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // One override serves both directions: as in MFC, UpdateData(TRUE) moves control contents into
    // members and UpdateData(FALSE) moves members into controls. Code that belongs to one
    // direction must test the CDataExchange first.
    virtual void DoDataExchange(CDataExchange* pDX);
    int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // ---- message handling ----
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether the message was handled and what it answers are kept apart: the BOOL says the first,
    // *pResult carries the second. A handler can thus answer 0 without the message going on to
    // default processing.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE means the message has been consumed and must not be translated or dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
    BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    BOOL PreTranslateInput(LPMSG lpMsg);
    LRESULT Default();
    BOOL EnableToolTips(BOOL bEnable = TRUE);

    WNDPROC m_pfnSuper = nullptr;
    // Kept as a handle, not a CWnd pointer, so it does not depend on the life of a temporary
    // object.
    HWND m_hWndOwner = nullptr; // the window notifications go to, when not the parent
    UINT m_nFlags = 0;
    int m_nModalResult = 0;

protected:
    // The default handlers: each does the window's default processing for its message, as
    // MFC's do (colour, drawing and scroll messages from controls are offered to the control
    // first).
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    // The two creation handlers refuse in different ways: OnNcCreate returns FALSE to stop the
    // creation, OnCreate returns -1 to stop it and 0 to go on.
    afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnMove(int x, int y);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnActivateApp(BOOL bActive, DWORD dwThreadID);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg void OnPaint();
    afx_msg void OnClose();
    afx_msg BOOL OnQueryEndSession();
    afx_msg void OnEndSession(BOOL bEnding);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSysColorChange();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnSettingChange(UINT uFlags, LPCWSTR lpszSection);
    afx_msg void OnTimeChange();
    afx_msg void OnCancelMode();
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
    afx_msg void OnChildActivate();
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnDeleteItem(int nIDCtl, LPDELETEITEMSTRUCT lpDeleteItemStruct);
    afx_msg int OnCompareItem(int nIDCtl, LPCOMPAREITEMSTRUCT lpCompareItemStruct);
    afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
    // Windows sends WM_SIZE and WM_MOVE from the default processing of this message. An override
    // that does not pass it on will stop OnSize and OnMove from being called.
    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
    afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    afx_msg void OnStyleChanging(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
    afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnNcPaint();
    afx_msg BOOL OnNcActivate(BOOL bActive);
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonUp(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDblClk(UINT nHitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcRButtonUp(UINT nHitTest, CPoint point);
    afx_msg void OnNcMouseLeave();
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnDeadChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    // The system uses the low four bits of nID itself, so mask before comparing: 0xF012 & 0xFFF0
    // is 0xF010, SC_MOVE.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    // pScrollBar is null when the window's own bar was used. The message carries the thumb
    // position in 16 bits, so 70000 would arrive as 4464; for long ranges ask GetScrollInfo.
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnInitMenu(CMenu* pMenu);
    afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    afx_msg void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu);
    afx_msg void OnEnterIdle(UINT nWhy, CWnd* pWho);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    // pt is in screen coordinates, unlike the point of OnMouseMove and the button handlers. zDelta
    // is signed, 120 to a notch and negative towards the user; fine wheels send smaller steps that
    // have to be added up.
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnMouseHWheel(UINT nFlags, short zDelta, CPoint pt);
    // WM_MOUSELEAVE comes only after TrackMouseEvent has asked for it, and each request is used up
    // by one message.
    afx_msg void OnMouseLeave();
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);
    afx_msg void OnSizing(UINT fwSide, LPRECT pRect);
    afx_msg void OnMoving(UINT fwSide, LPRECT pRect);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    afx_msg UINT OnPowerBroadcast(UINT nPowerEvent, LPARAM lEventData);
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg LRESULT OnThemeChanged();
    afx_msg void OnSessionChange(UINT nSessionState, UINT nId);
    afx_msg void OnDisplayChange(UINT nImageDepth, int cxScreen, int cyScreen);
    // The system does not delete the returned brush, so it must outlive the painting: hold it in a
    // member, not in a local object.
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()
};

// GetSafeHwnd of a pointer that may be null, without calling a member through null.
inline HWND AfxSafeHwnd(const CWnd* pWnd) {
    // The test is on an ordinary argument, which the compiler may not assume to be set, so it
    // needs no barrier like the one in GetSafeHwnd.
    return pWnd ? pWnd->m_hWnd : nullptr;
}

// The temporary objects of FromHandle (windows, device contexts, GDI objects, menus) live
// until the thread next goes idle, as in MFC.
void AfxDeleteTempObjects();
