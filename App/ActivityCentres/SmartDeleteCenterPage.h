// SmartDeleteCenterPage: the items deleted on this device that smart delete keeps on the
// NAS, for one linked NAS at a time, newest deletion first; the ticked ones go back to the
// device ("Restore to device") or are deleted on the NAS too ("Delete from NAS"), each after
// its question.
#pragma once

#include "ActivityCentrePage.h"
#include "SmartDeleteInfo.h"

#include <vector>

#define WM_TELVA_SMART_DELETE_RELOAD (WM_USER + 2145)

class SmartDeleteCenterPage : public CActivityCentrePage {
public:
    SmartDeleteCenterPage(IConnectionService* connection, CWnd* host);

    const std::vector<SmartDeleteFileInfo>& Rows() const { return m_rows; }

protected:
    void InitColumns() override;
    void ApplyColumnWidths() override;
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    const CString& RowName(int row) const override { return m_rows[static_cast<size_t>(row)].strFileName; }
    BOOL RowChecked(int row) const override { return m_rows[static_cast<size_t>(row)].nReserved != 0; }
    void SetRowChecked(int row, BOOL checked) override {
        m_rows[static_cast<size_t>(row)].nReserved = checked ? 1 : 0;
    }
    int LastSortKey() const override { return 5; }
    void SortRows(int key, bool flag) override;
    void FillItem(int item, int row) override;
    CentreActionItem ActionItem(int row) const override;
    void CollectFrom(IConnectionService& connection) override;
    void TakeCollected() override;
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

    std::vector<SmartDeleteFileInfo> m_rows;
    std::vector<SmartDeleteFileInfo> m_collected; // the reload worker's
    CKestButton m_btnRestore, m_btnDelete;
};
