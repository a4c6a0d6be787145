/*
 * Fills in what the shared rows page leaves to its kind of centre: four text columns, their
 * sorting, and one action button. CollectFrom gathers rows into m_collected, while SortRows and
 * FillItem work on m_rows. The button's click goes through RunAction, which is given the call that
 * asks a session to retry one item.
 */
#include "SyncErrorCenterPage.h"

#include "CentreResource.h"
#include "CentreRows.h"
#include "DpiScale.h"
#include "SessionService.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"

BEGIN_MESSAGE_MAP(SyncErrorCenterPage, CActivityCentrePage)
ON_MESSAGE(WM_TELVA_SYNC_ERROR_RELOAD, &SyncErrorCenterPage::OnReload)
ON_BN_CLICKED(IDC_CENTRE_RESYNC, &SyncErrorCenterPage::OnResync)
END_MESSAGE_MAP()

SyncErrorCenterPage::SyncErrorCenterPage(IConnectionService* connection, CWnd* host)
    : CActivityCentreRowsPage(IDD_SYNC_ERROR_PAGE, connection, host, WM_TELVA_SYNC_ERROR_RELOAD,
                              IDC_CENTRE_SYNC_ERROR_LIST) {
    // The rows keep the order the pairs gave them until a column is clicked.
    m_nSortKey = 5;
}

void SyncErrorCenterPage::DoDataExchange(CDataExchange* pDX) {
    CActivityCentrePage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CENTRE_RESYNC, m_btnResync);
}

void SyncErrorCenterPage::InitColumns() {
    m_list.InitSyncErrorColumns();
}

// The scroll bar's width is taken off whether or not the bar shows: a 617-pixel list with a
// 17-pixel bar shares out 600. The widths count from 0 but go to columns 1 to 4, so column 0 keeps
// its own.
void SyncErrorCenterPage::ApplyColumnWidths() {
    CRect list;
    m_list.GetWindowRect(&list);
    const int available = list.Width() - ::GetSystemMetrics(SM_CXVSCROLL);
    const auto widths = centrerows::SyncErrorColumnWidths(available, centrerows::ReadSyncErrorWidths());
    for (int c = 0; c < 4; ++c)
        m_list.SetColumnWidth(c + 1, widths[static_cast<size_t>(c)]);
}

void SyncErrorCenterPage::SortRows(int key, bool flag) {
    centrerows::SortSyncErrorRows(m_rows, key, flag);
}

// `item` is the line in the list and `row` the index into m_rows, which must be in range. The link
// gets the plain local path, not the cell's text.
void SyncErrorCenterPage::FillItem(int item, int row) {
    const SyncErrorFileInfo& r = m_rows[static_cast<size_t>(row)];
    m_list.SetItemText(item, 1, centrerows::DoubledAmpersands(r.strFileName));
    m_list.SetItemText(item, 2, centrerows::Location(r.strLocalRootPath, r.strLocalPath));
    m_list.SetItemText(item, 3, r.strErrorOrigin);
    m_list.SetItemText(item, 4, r.strErrorDescription);
    SetItemLink(item, r.strLocalPath);
}

void SyncErrorCenterPage::CollectFrom(IConnectionService& connection) {
    connection.GetSyncErrorFileInfo(m_collected);
}

void SyncErrorCenterPage::LayoutActionButtons() {
    CRect client;
    GetClientRect(&client);
    // Must come before the rectangle is read, as the width kept below is the fitted one.
    m_btnResync.SizeToText();
    CRect resync;
    m_btnResync.GetWindowRect(&resync);
    ScreenToClient(&resync);
    const int width = resync.Width();
    // Only left and right change: at scale 1, a 90-pixel button in an 800-pixel client area spans
    // 675 to 765.
    resync.right = client.right - TelvaScaled(35);
    resync.left = resync.right - width;
    m_btnResync.MoveWindow(&resync);
}

const wchar_t* SyncErrorCenterPage::HelpAddress() const {
    return TELVA_HELP_SYNC_ERRORS_URL;
}

UINT SyncErrorCenterPage::HelpTextId() const {
    return IDS_SYNC_ERROR_HELP;
}

void SyncErrorCenterPage::EnableActions(BOOL enable) {
    m_btnResync.EnableWindow(enable);
}

void SyncErrorCenterPage::OnResync() {
    RunAction([](ISessionService& session, const CentreActionItem& item) {
        session.RetrySyncErrorFile(item.strPairRoot, item.strFullPath, item.bIsFolder);
    });
}
