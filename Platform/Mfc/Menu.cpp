#include "Menu.h"

#include "AfxInternal.h"
#include "WinApp.h"
#include "Wnd.h"

IMPLEMENT_DYNCREATE(CMenu, CObject)

CMenu* CMenu::FromHandle(HMENU hMenu) {
    return afx::FromHandleAs<CMenu, HMENU>(afx::MapKind::Menu, hMenu,
                                           [](CMenu* m, HMENU h) { m->m_hMenu = h; });
}

CMenu* CMenu::FromHandlePermanent(HMENU hMenu) {
    return hMenu ? static_cast<CMenu*>(afx::FindPermanent(afx::MapKind::Menu, hMenu)) : nullptr;
}

void CMenu::DeleteTempMap() {
    afx::DeleteTemporaries(afx::MapKind::Menu);
}

BOOL CMenu::Attach(HMENU hMenu) {
    if (!hMenu)
        return FALSE;
    if (m_hMenu && m_hMenu != hMenu)
        DestroyMenu();
    m_hMenu = hMenu;
    afx::AddPermanent(afx::MapKind::Menu, hMenu, this);
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    if (h)
        afx::RemovePermanent(afx::MapKind::Menu, h, this);
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
    return LoadMenu(MAKEINTRESOURCEW(nIDResource));
}

BOOL CMenu::LoadMenu(LPCWSTR lpszResourceName) {
    return Attach(::LoadMenuW(AfxFindResourceHandle(lpszResourceName, RT_MENU), lpszResourceName));
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    int n = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
    std::wstring s(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    n = ::GetMenuStringW(m_hMenu, nIDItem, s.data(), static_cast<int>(s.size()), nFlags);
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    rString = s.c_str();
    return n;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, AfxSafeHwnd(pWnd), lpRect);
}

BOOL CMenu::TrackPopupMenuEx(UINT fuFlags, int x, int y, CWnd* pWnd, LPTPMPARAMS lptpm) {
    return ::TrackPopupMenuEx(m_hMenu, fuFlags, x, y, AfxSafeHwnd(pWnd), lptpm);
}
