#include "LogCenterDlg.h"

#include "LogCenterPage.h"
#include "LogCenterResource.h"

CLogCenterDlg::CLogCenterDlg(IConnectionService* connection, CWnd* parent, IPromptDialogService* dialogs)
    : CActivityCentreDlg(IDD_LOG_CENTER_WINDOW, connection, parent), m_pDialogs(dialogs) {}

CLogCenterPage* CLogCenterDlg::LogPage() const {
    return dynamic_cast<CLogCenterPage*>(PageWindow());
}

std::unique_ptr<CTelvaPage> CLogCenterDlg::MakePage() {
    return std::make_unique<CLogCenterPage>(m_pConnection, this, m_pDialogs);
}

void CLogCenterDlg::BeforeEnd() {
    if (CLogCenterPage* page = LogPage())
        page->BeginClose();
}
