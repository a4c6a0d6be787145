// SyncErrorCenterPage: the files and folders of one linked NAS's pairs that failed to sync
// and were set aside, in the order the pairs gave them until a column is sorted; the ticked
// ones are handed back to their pairs to sync again ("Resync").
#pragma once

#include "ActivityCentrePage.h"
#include "SyncErrorFileInfo.h"

#include <vector>

#define WM_TELVA_SYNC_ERROR_RELOAD (WM_USER + 2152)

class SyncErrorCenterPage : public CActivityCentrePage {
public:
    SyncErrorCenterPage(IConnectionService* connection, CWnd* host);

    const std::vector<SyncErrorFileInfo>& Rows() const { return m_rows; }

protected:
    void InitColumns() override;
    void ApplyColumnWidths() override;
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    const CString& RowName(int row) const override { return m_rows[static_cast<size_t>(row)].strFileName; }
    BOOL RowChecked(int row) const override { return m_rows[static_cast<size_t>(row)].nReserved != 0; }
    void SetRowChecked(int row, BOOL checked) override {
        m_rows[static_cast<size_t>(row)].nReserved = checked ? 1 : 0;
    }
    int LastSortKey() const override { return 4; }
    void SortRows(int key, bool flag) override;
    void FillItem(int item, int row) override;
    CentreActionItem ActionItem(int row) const override;
    void CollectFrom(IConnectionService& connection) override;
    void TakeCollected() override;
    void LayoutActionButtons() override;
    const wchar_t* HelpAddress() const override;
    UINT HelpTextId() const override;
    void EnableActions(BOOL enable) override;
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnResync();
    DECLARE_MESSAGE_MAP()

private:
    std::vector<SyncErrorFileInfo> m_rows;
    std::vector<SyncErrorFileInfo> m_collected; // the reload worker's
    CKestButton m_btnResync;
};
