#include "NewImportWizDialog.h"

#include "TelvaDebugLog.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CNewImportWizDialog, CDialog)
ON_WM_DESTROY()
ON_COMMAND(IDC_WIZARD_IMPORT, &CNewImportWizDialog::OnImport)
ON_COMMAND(IDC_WIZARD_BACK, &CNewImportWizDialog::OnBack)
ON_COMMAND(IDC_WIZARD_NEXT, &CNewImportWizDialog::OnNext)
END_MESSAGE_MAP()

CNewImportWizDialog::CNewImportWizDialog(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) {
    m_pageList.reserve(10);
}

CNewImportWizDialog::~CNewImportWizDialog() {
    RemoveAllPages();
}

int CNewImportWizDialog::AddPage(CNewImportWizPage* page, UINT nResourceID, int type) {
    if (!page || type < 1 || type > 6)
        return 0;
    m_pages.push_back(page);
    m_pageTypes.push_back(type);
    page->m_nResourceID = nResourceID;
    return 1;
}

void CNewImportWizDialog::ResetPageArrays() {
    m_bArrayMode = FALSE;
    m_pages.clear();
    m_pageTypes.clear();
    m_nPlaceholderId = 0;
    m_pFirstPage = nullptr;
}

CNewImportWizPage* CNewImportWizDialog::GetFirstPage() const {
    if (m_bArrayMode && !m_pages.empty())
        return m_pages.front();
    return m_pageList.empty() ? nullptr : m_pageList.front();
}

CNewImportWizPage* CNewImportWizDialog::GetActivePage() const {
    for (CNewImportWizPage* page : m_pages)
        if (page->m_bActive)
            return page;
    for (CNewImportWizPage* page : m_pageList)
        if (page->m_bActive)
            return page;
    return nullptr;
}

CNewImportWizPage* CNewImportWizDialog::FindPageOfType(int type) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pageTypes[i] == type)
            return m_pages[i];
    return nullptr;
}

CNewImportWizPage* CNewImportWizDialog::GetPageByResourceID(UINT nResourceID) const {
    if (m_bArrayMode)
        for (CNewImportWizPage* page : m_pages)
            if (page->m_nResourceID == nResourceID)
                return page;
    for (CNewImportWizPage* page : m_pageList)
        if (page->m_nResourceID == nResourceID)
            return page;
    return nullptr;
}

int CNewImportWizDialog::GetPageIndex(const CNewImportWizPage* page) const {
    const auto at = std::find(m_pageList.begin(), m_pageList.end(), page);
    return at == m_pageList.end() ? -1 : static_cast<int>(at - m_pageList.begin());
}

int CNewImportWizDialog::GetActivePageIndex() const {
    const CNewImportWizPage* active = GetActivePage();
    return active ? GetPageIndex(active) : -1;
}

BOOL CNewImportWizDialog::IsLastPage(const CNewImportWizPage* page) const {
    if (m_bArrayMode)
        return !m_pages.empty() && m_pages.back() == page;
    return !m_pageList.empty() && m_pageList.back() == page;
}

void CNewImportWizDialog::ShowButton(int id, BOOL show) {
    if (CWnd* button = GetDlgItem(id))
        button->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CNewImportWizDialog::ShowNextButton(BOOL bShow) {
    ShowButton(IDC_WIZARD_NEXT, bShow);
}

BOOL CNewImportWizDialog::LeaveActivePage() {
    CNewImportWizPage* active = GetActivePage();
    if (!active)
        return TRUE;
    if (!active->OnKillActive())
        return FALSE;
    active->ShowWindow(SW_HIDE);
    active->m_bActive = FALSE;
    return TRUE;
}

BOOL CNewImportWizDialog::ActivatePage(CNewImportWizPage* page) {
    if (!page)
        return FALSE;
    if (!page->GetSafeHwnd()) {
        if (!page->CreatePage(this))
            return FALSE;
        page->m_bCreated = TRUE;
        page->m_pHost = this;
        if (!page->OnCreatePage())
            return FALSE;
    }
    if (CNewImportWizPage* active = GetActivePage(); active && active != page) {
        if (!active->OnKillActive())
            return FALSE;
        active->ShowWindow(SW_HIDE);
        active->m_bActive = FALSE;
    }
    if (CWnd* placeholder = m_nPlaceholderId ? GetDlgItem(m_nPlaceholderId) : nullptr) {
        CRect rc;
        placeholder->GetWindowRect(&rc);
        ScreenToClient(&rc);
        page->SetWindowPos(nullptr, rc.left + 1, rc.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    page->EnableWindow(TRUE);
    page->ShowWindow(SW_SHOW);
    page->Invalidate();
    page->UpdateWindow();
    page->OnSetActive();
    page->m_bActive = TRUE;
    return TRUE;
}

BOOL CNewImportWizDialog::ShowFirstPage(BOOL bHideAll) {
    CNewImportWizPage* first = GetFirstPage();
    if (!LeaveActivePage())
        return FALSE;
    ShowButton(IDC_WIZARD_BACK, FALSE);
    if (bHideAll) {
        ShowButton(IDC_WIZARD_IMPORT, FALSE);
        ShowButton(IDC_WIZARD_NEXT, FALSE);
    } else if (m_pageList.size() > 1) {
        ShowButton(IDC_WIZARD_IMPORT, FALSE);
        ShowButton(IDC_WIZARD_NEXT, TRUE);
    } else {
        ShowButton(IDC_WIZARD_IMPORT, TRUE);
        ShowButton(IDC_WIZARD_NEXT, FALSE);
    }
    return ActivatePage(first);
}

BOOL CNewImportWizDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    ShowFirstPage(TRUE);
    return TRUE;
}

void CNewImportWizDialog::OnNext() {
    if (m_bArrayMode) {
        DoEditConnNext();
        return;
    }
    CNewImportWizPage* active = GetActivePage();
    if (!active)
        return;
    const int answer = active->OnWizardNext();
    CNewImportWizPage* target = nullptr;
    if (answer == -1)
        return;
    if (answer == 0) {
        const int at = GetPageIndex(active);
        if (at >= 0 && at + 1 < static_cast<int>(m_pageList.size()))
            target = m_pageList[at + 1];
    } else {
        target = GetPageByResourceID(static_cast<UINT>(answer));
    }
    if (!target || !ActivatePage(target))
        return;
    if (IsLastPage(target)) {
        ShowButton(IDC_WIZARD_NEXT, FALSE);
        ShowButton(IDC_WIZARD_IMPORT, TRUE);
    }
    ShowButton(IDC_WIZARD_BACK, TRUE);
}

void CNewImportWizDialog::OnBack() {
    CNewImportWizPage* active = GetActivePage();
    if (!active)
        return;
    const int answer = active->OnWizardBack();
    CNewImportWizPage* target = nullptr;
    if (answer == -1)
        return;
    if (answer == 0) {
        const int at = GetPageIndex(active);
        if (at > 0)
            target = m_pageList[at - 1];
    } else {
        target = GetPageByResourceID(static_cast<UINT>(answer));
    }
    if (!target)
        return;
    // Leaving a later sign-in page for another one: the login page's thread must have
    // ended first, or its outcome would reach a page no longer shown.
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == target && m_pageTypes[i] >= 2 && m_pageTypes[i] <= 6) {
            if (CNewImportWizPage* login = FindLoginPage())
                login->WaitForConnectThread();
            break;
        }
    if (!ActivatePage(target))
        return;
    if (target == GetFirstPage())
        ShowButton(IDC_WIZARD_BACK, FALSE);
    ShowButton(IDC_WIZARD_IMPORT, FALSE);
    ShowButton(IDC_WIZARD_NEXT, TRUE);
}

void CNewImportWizDialog::OnImport() {
    if (CNewImportWizPage* active = GetActivePage(); active && !active->OnKillActive())
        return;
    const std::vector<CNewImportWizPage*>& pages = m_bArrayMode ? m_pages : m_pageList;
    for (CNewImportWizPage* page : pages)
        if (page->m_bCreated && !page->OnWizardFinish())
            return;
    if (m_bArrayMode)
        RemoveAllPages();
    UpdateData(TRUE);
    EndDialog(IDC_WIZARD_IMPORT);
}

void CNewImportWizDialog::OnCancel() {
    if (m_bArrayMode) {
        for (CNewImportWizPage* page : m_pages) {
            if (!page->m_bCreated)
                continue;
            if (!page->OnQueryCancel())
                return;
            // The login page agreed: its sign-in thread ends before the pages go.
            if (page == m_pages.front())
                page->WaitForConnectThread();
        }
        RemoveAllPages();
    } else {
        for (CNewImportWizPage* page : m_pageList)
            if (page->m_bCreated && !page->OnQueryCancel())
                return;
    }
    EndDialog(IDCANCEL);
}

BOOL CNewImportWizDialog::DestroyPageWindow(CNewImportWizPage* page) {
    if (!page->GetSafeHwnd() || !page->OnKillActive())
        return FALSE;
    page->OnDestroyPage();
    page->DestroyWindow();
    page->m_bCreated = FALSE;
    page->m_bActive = FALSE;
    return TRUE;
}

BOOL CNewImportWizDialog::RemovePage(UINT nResourceID) {
    const auto at = std::find_if(m_pageList.begin(), m_pageList.end(),
                                 [&](const CNewImportWizPage* p) { return p->m_nResourceID == nResourceID; });
    if (at == m_pageList.end())
        return FALSE;
    CNewImportWizPage* page = *at;
    m_pageList.erase(at);
    DestroyPageWindow(page);
    return TRUE;
}

void CNewImportWizDialog::RemoveAllPages() {
    while (!m_pages.empty()) {
        CNewImportWizPage* page = m_pages.front();
        DestroyPageWindow(page);
        // A page that refused still goes: its window goes with the object.
        delete page;
        m_pages.erase(m_pages.begin());
        m_pageTypes.erase(m_pageTypes.begin());
    }
    m_pFirstPage = nullptr;
    m_bArrayMode = FALSE;
}

BOOL CNewImportWizDialog::DoWizardNext() {
    CNewImportWizPage* active = GetActivePage();
    if (!active)
        return FALSE;
    const int answer = active->OnWizardNext();
    CNewImportWizPage* target = nullptr;
    if (answer == -1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CNewImportWizDialog::DoWizardNext(result=%d)", answer);
        return FALSE;
    }
    if (answer != 0) {
        target = GetPageByResourceID(static_cast<UINT>(answer));
        if (!target) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CNewImportWizDialog::DoWizardNext GetPageByResourceID get null page");
            return FALSE;
        }
    } else {
        const auto at = std::find(m_pages.begin(), m_pages.end(), active);
        if (at == m_pages.end() || at + 1 == m_pages.end()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CNewImportWizDialog::DoWizardNext the current page was the last page");
            return FALSE;
        }
        target = *(at + 1);
    }
    if (!ActivatePage(target)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CNewImportWizDialog::DoWizardNext ActivatePage failed");
        return FALSE;
    }
    return TRUE;
}

void CNewImportWizDialog::OnDestroy() {
    RemoveAllPages();
    for (CNewImportWizPage* page : m_pageList)
        if (page->m_bCreated)
            DestroyPageWindow(page);
    CDialog::OnDestroy();
}
