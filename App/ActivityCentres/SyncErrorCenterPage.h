// SyncErrorCenterPage: the files and folders of one linked NAS's pairs that failed to sync
// and were set aside, in the order the pairs gave them until a column is sorted; the ticked
// ones are handed back to their pairs to sync again ("Resync").
#pragma once

#include "ActivityCentrePage.h"
#include "SyncErrorFileInfo.h"

#include <vector>

#define WM_TELVA_SYNC_ERROR_RELOAD (WM_USER + 2152)

class SyncErrorCenterPage : public CActivityCentreRowsPage<SyncErrorFileInfo> {
public:
    SyncErrorCenterPage(IConnectionService* connection, CWnd* host);

protected:
    void InitColumns() override;
    void ApplyColumnWidths() override;
    int LastSortKey() const override { return 4; }
    void SortRows(int key, bool flag) override;
    void FillItem(int item, int row) override;
    void CollectFrom(IConnectionService& connection) override;
    void LayoutActionButtons() override;
    const wchar_t* HelpAddress() const override;
    UINT HelpTextId() const override;
    void EnableActions(BOOL enable) override;
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnResync();
    DECLARE_MESSAGE_MAP()

private:
    CKestButton m_btnResync;
};
