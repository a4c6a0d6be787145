// SmartDeleteCenterPage: the items deleted on this device that smart delete keeps on the
// NAS, for one linked NAS at a time, newest deletion first; the ticked ones go back to the
// device ("Restore to device") or are deleted on the NAS too ("Delete from NAS"), each after
// its question.
#pragma once

#include "ActivityCentrePage.h"
#include "SmartDeleteInfo.h"

#include <vector>

#define WM_TELVA_SMART_DELETE_RELOAD (WM_USER + 2145)

class SmartDeleteCenterPage : public CActivityCentreRowsPage<SmartDeleteFileInfo> {
public:
    SmartDeleteCenterPage(IConnectionService* connection, CWnd* host);

protected:
    void InitColumns() override;
    void ApplyColumnWidths() override;
    int LastSortKey() const override { return 5; }
    void SortRows(int key, bool flag) override;
    void FillItem(int item, int row) override;
    void CollectFrom(IConnectionService& connection) override;
    void LayoutActionButtons() override;
    const wchar_t* HelpAddress() const override;
    UINT HelpTextId() const override;
    void EnableActions(BOOL enable) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnRestore();
    afx_msg void OnDelete();
    DECLARE_MESSAGE_MAP()

private:
    // Asks the question; on Yes hands the counted rows to `act` and reloads.
    void Act(UINT question, bool restore);

    CKestButton m_btnRestore, m_btnDelete;
};
