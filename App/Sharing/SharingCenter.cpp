#include "SharingCenter.h"

#include "SharingCenterPage.h"
#include "SharingCenterResource.h"

CSharingCenter::CSharingCenter(IConnectionService* connection, BOOL sharedWithMe, CWnd* parent,
                               IPromptDialogService* dialogs)
    : CActivityCentreDlg(IDD_SHARING_CENTER, connection, parent), m_bSharedWithMe(sharedWithMe),
      m_pDialogs(dialogs) {}

CSharingCenterPage* CSharingCenter::SharingPage() const {
    return dynamic_cast<CSharingCenterPage*>(PageWindow());
}

std::unique_ptr<CTelvaPage> CSharingCenter::MakePage() {
    return std::make_unique<CSharingCenterPage>(m_pConnection, m_bSharedWithMe, this, m_pDialogs);
}

void CSharingCenter::BeforeEnd() {
    if (CSharingCenterPage* page = SharingPage())
        ::InterlockedExchange(&page->m_bStop, 1);
}
