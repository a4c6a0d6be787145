#include "Dialog.h"

#include "AfxGdi.h"
#include "AfxInternal.h"
#include "WinApp.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_MESSAGE(WM_SETFONT, &CDialog::HandleSetFont)
END_MESSAGE_MAP()

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        CDialog* dlg = DYNAMIC_DOWNCAST(CDialog, CWnd::FromHandlePermanent(hWnd));
        return dlg ? dlg->OnInitDialog() : TRUE;
    }
    return FALSE;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
    if (IS_INTRESOURCE(lpszTemplateName)) {
        m_lpszTemplateName = lpszTemplateName;
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    } else if (lpszTemplateName) {
        m_templateName = lpszTemplateName;
        m_lpszTemplateName = m_templateName;
    }
}

CDialog::~CDialog() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
}

namespace {

// The template of a named resource, from the resource handle's module or the program's.
LPCDLGTEMPLATE FindTemplate(LPCWSTR name, HINSTANCE* inst) {
    *inst = AfxFindResourceHandle(name, RT_DIALOG);
    HRSRC res = FindResourceW(*inst, name, RT_DIALOG);
    HGLOBAL data = res ? LoadResource(*inst, res) : nullptr;
    return data ? static_cast<LPCDLGTEMPLATE>(LockResource(data)) : nullptr;
}

} // namespace

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    if (!m_nIDHelp)
        m_nIDHelp = nIDTemplate;
    return Create(m_lpszTemplateName, pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd) {
    if (!IS_INTRESOURCE(lpszTemplateName) && lpszTemplateName != m_lpszTemplateName) {
        m_templateName = lpszTemplateName;
        lpszTemplateName = m_templateName;
    }
    m_lpszTemplateName = lpszTemplateName;
    HINSTANCE inst = nullptr;
    LPCDLGTEMPLATE t = FindTemplate(lpszTemplateName, &inst);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    return CreateDlgIndirect(t, pParentWnd, inst);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
    m_lpDialogInit = lpDialogInit;
    return CreateDlgIndirect(lpDialogTemplate, pParentWnd, AfxGetResourceHandle());
}

BOOL CDialog::CreateIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd) {
    auto t = static_cast<LPCDLGTEMPLATE>(LockResource(hDialogTemplate));
    return t ? CreateIndirect(t, pParentWnd) : FALSE;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst) {
    if (!pParentWnd)
        pParentWnd = m_pParentWnd;
    if (!pParentWnd)
        pParentWnd = AfxGetMainWnd();
    m_nModalResult = -1;
    m_nFlags |= WF_CONTINUEMODAL;
    afx::HookWindowCreate(this);
    HWND hWnd =
        ::CreateDialogIndirectParamW(hInst, lpDialogTemplate, AfxSafeHwnd(pParentWnd), &AfxDlgProc, 0);
    DWORD error = GetLastError();
    if (!afx::UnhookWindowCreate())
        PostNcDestroy();
    // A dialog that ended in its WM_INITDIALOG (EndDialog there) is not kept.
    if (hWnd && !(m_nFlags & WF_CONTINUEMODAL)) {
        ::DestroyWindow(hWnd);
        hWnd = nullptr;
    }
    if (!hWnd)
        SetLastError(error);
    return hWnd != nullptr;
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
    m_lpDialogTemplate = lpDialogTemplate;
    m_pParentWnd = pParentWnd;
    m_lpDialogInit = lpDialogInit;
    return TRUE;
}

BOOL CDialog::InitModalIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd) {
    m_hDialogTemplate = hDialogTemplate;
    m_pParentWnd = pParentWnd;
    return TRUE;
}

HWND CDialog::PreModal() {
    CWnd* owner = GetSafeOwner(m_pParentWnd, &m_hWndTop);
    HWND top = owner ? owner->m_hWnd : nullptr;
    if (CWinThread* thread = AfxGetThread())
        thread->m_pActiveWnd = this;
    return top;
}

void CDialog::PostModal() {
    if (m_hWndTop)
        ::EnableWindow(m_hWndTop, TRUE);
    m_hWndTop = nullptr;
    if (CWinThread* thread = AfxGetThread())
        if (thread->m_pActiveWnd == this)
            thread->m_pActiveWnd = nullptr;
}

INT_PTR CDialog::DoModal() {
    LPCDLGTEMPLATE t = m_lpDialogTemplate;
    HINSTANCE inst = AfxGetResourceHandle();
    if (m_lpszTemplateName) {
        t = FindTemplate(m_lpszTemplateName, &inst);
    } else if (m_hDialogTemplate) {
        t = static_cast<LPCDLGTEMPLATE>(LockResource(m_hDialogTemplate));
    }
    if (!t)
        return -1;
    HWND parent = PreModal();
    bool enableParent = false;
    if (parent && parent != ::GetDesktopWindow() && ::IsWindowEnabled(parent)) {
        ::EnableWindow(parent, FALSE);
        enableParent = true;
    }
    if (CreateDlgIndirect(t, CWnd::FromHandle(parent), inst)) {
        if (m_nFlags & WF_CONTINUEMODAL) {
            DWORD flags = MLF_SHOWONIDLE;
            if (GetStyle() & DS_NOIDLEMSG)
                flags |= MLF_NOIDLEMSG;
            RunModalLoop(flags);
        }
        if (m_hWnd)
            SetWindowPos(nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (enableParent)
        ::EnableWindow(parent, TRUE);
    if (parent && m_hWnd && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(parent);
    DestroyWindow();
    PostModal();
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(nResult);
    ::EndDialog(m_hWnd, nResult);
}

void CDialog::NextDlgCtrl() const {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(AfxSafeHwnd(pWndCtrl)), 1);
}

void CDialog::SetDefID(UINT nID) {
    ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0);
}

DWORD CDialog::GetDefID() const {
    return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0));
}

void CDialog::MapDialogRect(LPRECT lpRect) const {
    ::MapDialogRect(m_hWnd, lpRect);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE; // the focus goes to the first control
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (CWnd::PreTranslateMessage(pMsg))
        return TRUE;
    // Escape in a multi-line edit still cancels the dialog.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_CANCEL) &&
        (GetWindowLongW(pMsg->hwnd, GWL_STYLE) & ES_MULTILINE)) {
        wchar_t cls[16] = {};
        GetClassNameW(pMsg->hwnd, cls, 16);
        if (wcscasecmp(cls, L"Edit") == 0) {
            HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
            if (!cancel || ::IsWindowEnabled(cancel)) {
                SendMessage(WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            }
        }
    }
    return PreTranslateInput(pMsg);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    PreInitDialog();
    return Default(); // the dialog procedure calls OnInitDialog
}

LRESULT CDialog::HandleSetFont(WPARAM wParam, LPARAM) {
    OnSetFont(CFont::FromHandle(reinterpret_cast<HFONT>(wParam)));
    return Default();
}

// ---- CDialogEx ----

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL bRepaint) {
    m_brBkgr.DeleteObject();
    if (color != static_cast<COLORREF>(-1))
        m_brBkgr.CreateSolidBrush(color);
    if (bRepaint && m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CDialogEx::SetBackgroundImage(HBITMAP hBitmap, BackgroundLocation location, BOOL bAutoDestroy,
                                   BOOL bRepaint) {
    if (m_bAutoDestroyBmp && m_hBkgrBitmap && m_hBkgrBitmap != hBitmap)
        ::DeleteObject(m_hBkgrBitmap);
    m_hBkgrBitmap = hBitmap;
    m_BkgrLocation = location;
    m_bAutoDestroyBmp = bAutoDestroy;
    m_sizeBkgrBitmap = CSize(0, 0);
    BITMAP bm{};
    if (hBitmap && ::GetObjectW(hBitmap, sizeof(bm), &bm))
        m_sizeBkgrBitmap = CSize(bm.bmWidth, bm.bmHeight);
    if (bRepaint && m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

BOOL CDialogEx::OnEraseBkgnd(CDC* pDC) {
    if (!m_brBkgr.GetSafeHandle() && !m_hBkgrBitmap)
        return CDialog::OnEraseBkgnd(pDC);
    CRect client;
    GetClientRect(client);
    if (m_brBkgr.GetSafeHandle())
        pDC->FillRect(client, &m_brBkgr);
    if (m_hBkgrBitmap && m_sizeBkgrBitmap.cx > 0 && m_sizeBkgrBitmap.cy > 0) {
        CDC mem;
        mem.CreateCompatibleDC(pDC);
        HGDIOBJ old = ::SelectObject(mem, m_hBkgrBitmap);
        int w = m_sizeBkgrBitmap.cx;
        int h = m_sizeBkgrBitmap.cy;
        if (m_BkgrLocation == BACKGR_TILE) {
            for (int y = 0; y < client.bottom; y += h)
                for (int x = 0; x < client.right; x += w)
                    pDC->BitBlt(x, y, w, h, &mem, 0, 0, SRCCOPY);
        } else {
            int x = (m_BkgrLocation == BACKGR_TOPRIGHT || m_BkgrLocation == BACKGR_BOTTOMRIGHT)
                        ? client.right - w
                        : 0;
            int y = (m_BkgrLocation == BACKGR_BOTTOMLEFT || m_BkgrLocation == BACKGR_BOTTOMRIGHT)
                        ? client.bottom - h
                        : 0;
            pDC->BitBlt(x, y, w, h, &mem, 0, 0, SRCCOPY);
        }
        ::SelectObject(mem, old);
    }
    return TRUE;
}

HBRUSH CDialogEx::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if ((m_brBkgr.GetSafeHandle() || m_hBkgrBitmap) && nCtlColor == CTLCOLOR_STATIC && pWnd) {
        wchar_t cls[32] = {};
        GetClassNameW(AfxSafeHwnd(pWnd), cls, 32);
        if (wcscasecmp(cls, L"Button") == 0) {
            pDC->SetBkMode(TRANSPARENT);
            return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
        }
        if (wcscasecmp(cls, L"Static") == 0) {
            pDC->SetBkMode(TRANSPARENT);
            if (m_brBkgr.GetSafeHandle() && !m_hBkgrBitmap)
                return static_cast<HBRUSH>(m_brBkgr.GetSafeHandle());
            return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
        }
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CDialogEx::OnDestroy() {
    if (m_bAutoDestroyBmp && m_hBkgrBitmap) {
        ::DeleteObject(m_hBkgrBitmap);
        m_hBkgrBitmap = nullptr;
    }
    CDialog::OnDestroy();
}
