// CNewImportWizDialog: the host of a stand-alone wizard. It owns its pages, shows one at a
// time at the top-left corner of a hidden placeholder control and drives Back, Next, Import
// and Cancel through the pages' hooks. In list mode (the import and self-test wizards) the
// derived host appends its pages to the page list and deletes them itself; in array mode
// (the edit-connection wizard) the host keeps a page and a type code per page, creates
// and deletes them, and finds the login page (type 1) and the verification-code page (type
// 6) by their codes. Pages post their commands to the host as its buttons would.
#pragma once

#include "NewImportWizPage.h"

#include <vector>

class IConnectionService;

#define IDC_WIZARD_BACK 12323
#define IDC_WIZARD_NEXT 12324
#define IDC_WIZARD_IMPORT 1387

class CNewImportWizDialog : public CDialog {
public:
    CNewImportWizDialog(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CNewImportWizDialog() override;

    // Array mode: appends the page with its dialog id and type code (1 to 6); 0 for a null
    // page or another code, else 1.
    int AddPage(CNewImportWizPage* page, UINT nResourceID, int type);
    // Leaves array mode and forgets both arrays, the placeholder and the first page.
    void ResetPageArrays();
    CNewImportWizPage* GetFirstPage() const;
    CNewImportWizPage* GetActivePage() const;
    CNewImportWizPage* FindLoginPage() const { return FindPageOfType(1); }
    CNewImportWizPage* FindVerifyPage() const { return FindPageOfType(6); }
    CNewImportWizPage* GetPageByResourceID(UINT nResourceID) const;
    // The position in the page list, -1 when not listed.
    int GetActivePageIndex() const;
    int GetPageIndex(const CNewImportWizPage* page) const;

    // Makes the page's window when it has none, leaves the page shown and shows this one;
    // FALSE when a step fails or a hook refuses.
    BOOL ActivatePage(CNewImportWizPage* page);
    BOOL ShowFirstPage(BOOL bHideAll);
    // List mode: takes the page out of the list (its object stays the derived host's).
    BOOL RemovePage(UINT nResourceID);
    // Destroys and deletes the array pages and leaves array mode.
    void RemoveAllPages();
    void ShowNextButton(BOOL bShow);
    // Array mode without the sign-in: the active page's answer to Next, logged when the
    // wizard stays.
    BOOL DoWizardNext();
    // Array mode: makes and lists the edit-connection wizard's six pages for the connection
    // and the opener's engine-query context, and shows the first; nothing in array mode.
    void CreateEditConnPages(IConnectionService* connection, void* queryContext);
    // Next in array mode: the edit wizard's sign-in driver, by the type of the page shown.
    void DoEditConnNext();

    // The page list (list mode).
    std::vector<CNewImportWizPage*> m_pageList;
    UINT m_nPlaceholderId = 0;
    std::vector<int> m_pageTypes;
    std::vector<CNewImportWizPage*> m_pages;
    CNewImportWizPage* m_pFirstPage = nullptr;
    BOOL m_bArrayMode = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnImport();
    afx_msg void OnBack();
    afx_msg void OnNext();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CNewImportWizPage* FindPageOfType(int type) const;
    BOOL IsLastPage(const CNewImportWizPage* page) const;
    void ShowButton(int id, BOOL show);
    // Hides the shown page after its OnKillActive agreed; TRUE also when none is shown.
    BOOL LeaveActivePage();
    // Destroys the page's window after its hooks agreed; TRUE when it is gone.
    BOOL DestroyPageWindow(CNewImportWizPage* page);
};
