// The settings pages of the program's page factory.
#include "AdvSettingDlg.h"
#include "TelvaPageDlg.h"
#include "InitConfig1.h"
#include "ModeSettingDlg.h"
#include "PageFactoryService.h"
#include "PersonalSettingDlg.h"
#include "PolicySettingDlg.h"
#include "ProxySettingDlg.h"
#include "SpaceSavingSettingDlg.h"

CTelvaPage* NewSettingsPage(int pageType, CTelvaPageDlg* container) {
    CTelvaPage* page = nullptr;
    switch (pageType) {
    case TELVA_PAGE_NAS_MODE:
        page = new CModeSettingDlg(container);
        break;
    case TELVA_PAGE_NAS_POLICY:
        page = new CPolicySettingDlg(container);
        break;
    case TELVA_PAGE_PERSONAL:
        page = new CPersonalSettingDlg(container);
        break;
    case TELVA_PAGE_ADVANCED:
        page = new CAdvSettingDlg(container);
        break;
    case TELVA_PAGE_PROXY:
        page = new CProxySettingDlg(container);
        break;
    case TELVA_PAGE_FREE_UP_SPACE:
        page = new SpaceSavingSettingDlg(container);
        break;
    default:
        return nullptr;
    }
    page->m_pContainer = container;
    return page;
}

BOOL SetSettingsPageConnection(CTelvaPage* page, IConnectionService* connection) {
    if (auto* mode = dynamic_cast<CModeSettingDlg*>(page)) {
        mode->m_pConnection = connection;
        return TRUE;
    }
    if (auto* policy = dynamic_cast<CPolicySettingDlg*>(page)) {
        policy->m_pConnection = connection;
        return TRUE;
    }
    return dynamic_cast<CAdvSettingDlg*>(page) || dynamic_cast<CPersonalSettingDlg*>(page) ||
           dynamic_cast<CProxySettingDlg*>(page) || dynamic_cast<SpaceSavingSettingDlg*>(page);
}
