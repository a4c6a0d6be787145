#include "SmartDeleteCenterPage.h"

#include "CentreResource.h"
#include "CentreRows.h"
#include "DpiScale.h"
#include "SessionService.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"

BEGIN_MESSAGE_MAP(SmartDeleteCenterPage, CActivityCentrePage)
ON_MESSAGE(WM_TELVA_SMART_DELETE_RELOAD, &SmartDeleteCenterPage::OnReload)
ON_BN_CLICKED(IDC_CENTRE_RESTORE, &SmartDeleteCenterPage::OnRestore)
ON_BN_CLICKED(IDC_CENTRE_DELETE, &SmartDeleteCenterPage::OnDelete)
END_MESSAGE_MAP()

SmartDeleteCenterPage::SmartDeleteCenterPage(IConnectionService* connection, CWnd* host)
    : CActivityCentreRowsPage(IDD_SMART_DELETE_PAGE, connection, host, WM_TELVA_SMART_DELETE_RELOAD,
                              IDC_CENTRE_SMART_DELETE_LIST) {
    m_nSortKey = 5;
}

void SmartDeleteCenterPage::DoDataExchange(CDataExchange* pDX) {
    CActivityCentrePage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CENTRE_RESTORE, m_btnRestore);
    DDX_Control(pDX, IDC_CENTRE_DELETE, m_btnDelete);
}

BOOL SmartDeleteCenterPage::OnInitDialog() {
    CActivityCentrePage::OnInitDialog();
    return TRUE;
}

void SmartDeleteCenterPage::InitColumns() {
    m_list.InitSmartDeleteColumns();
}

void SmartDeleteCenterPage::ApplyColumnWidths() {
    CRect list;
    m_list.GetWindowRect(&list);
    const auto widths =
        centrerows::SmartDeleteColumnWidths(list.Width(), centrerows::ReadSmartDeleteWidths());
    for (int c = 0; c < 5; ++c)
        m_list.SetColumnWidth(c + 1, widths[static_cast<size_t>(c)]);
}

void SmartDeleteCenterPage::SortRows(int key, bool flag) {
    centrerows::SortSmartDeleteRows(m_rows, key, flag);
}

void SmartDeleteCenterPage::FillItem(int item, int row) {
    const SmartDeleteFileInfo& r = m_rows[static_cast<size_t>(row)];
    m_list.SetItemText(item, 1, centrerows::DoubledAmpersands(r.strFileName));
    m_list.SetItemText(item, 2, centrerows::Location(r.strLocalRootPath, r.strLocalPath));
    m_list.SetItemText(item, 3, centrerows::TypeText(r.bIsFolder, r.n64FileSize));
    m_list.SetItemText(item, 4, centrerows::TimeText(r.ftModifiedTime));
    m_list.SetItemText(item, 5, centrerows::TimeText(r.ftDeletedTime));
    SetItemLink(item, r.strLocalPath);
}

void SmartDeleteCenterPage::CollectFrom(IConnectionService& connection) {
    connection.GetSmartDeleteInfo(m_collected);
}

void SmartDeleteCenterPage::LayoutActionButtons() {
    CRect client;
    GetClientRect(&client);
    m_btnRestore.SizeToText();
    m_btnDelete.SizeToText();
    CRect del, restore;
    m_btnDelete.GetWindowRect(&del);
    ScreenToClient(&del);
    const int deleteWidth = del.Width();
    del.right = client.right - TelvaScaled(35);
    del.left = del.right - deleteWidth;
    m_btnDelete.MoveWindow(&del);
    m_btnRestore.GetWindowRect(&restore);
    ScreenToClient(&restore);
    const int restoreWidth = restore.Width();
    restore.right = del.left - TelvaScaled(10);
    restore.left = restore.right - restoreWidth;
    m_btnRestore.MoveWindow(&restore);
}

const wchar_t* SmartDeleteCenterPage::HelpAddress() const {
    return TELVA_HELP_SPACE_SAVING_URL;
}

UINT SmartDeleteCenterPage::HelpTextId() const {
    return IDS_SMART_DELETE_HELP;
}

void SmartDeleteCenterPage::EnableActions(BOOL enable) {
    m_btnRestore.EnableWindow(enable);
    m_btnDelete.EnableWindow(enable);
}

void SmartDeleteCenterPage::Act(UINT question, bool restore) {
    if (TelvaUtils::ShowMessageBox(TelvaLoadString(question), IDS_SMART_DELETE_CAPTION,
                                   MB_YESNO | MB_ICONQUESTION, this) != IDYES)
        return;
    RunAction([restore](ISessionService& session, const CentreActionItem& item) {
        if (restore)
            session.RestoreSmartDeletedItem(item.strPairRoot, item.strFullPath, item.bIsFolder);
        else
            session.DeleteSmartDeletedItemOnNAS(item.strPairRoot, item.strFullPath, item.bIsFolder);
    });
}

void SmartDeleteCenterPage::OnRestore() {
    Act(IDS_SMART_DELETE_RESTORE_QUESTION, true);
}

void SmartDeleteCenterPage::OnDelete() {
    Act(IDS_SMART_DELETE_DELETE_QUESTION, false);
}
