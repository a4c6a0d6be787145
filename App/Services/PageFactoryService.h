// What the page container asks of the windows that own its setup, preference and
// NAS-setting pages: a new page of a type, made with the container as its parent, and
// the connection a NAS-setting page edits. The owner of those pages implements it and
// registers itself; TelvaGetPageFactory() answers null while none is registered, and the
// container then makes no such page (the operation fails and is logged).
#pragma once

class CTelvaPage;
class CTelvaPageDlg;
class IConnectionService;

// The container's page types besides the main page (TELVA_PAGE_MAIN): NAS settings 3 to
// 5, setup 6 to 13, preferences 15 to 18.
#define TELVA_PAGE_NAS_MODE 3
#define TELVA_PAGE_NAS_POLICY 4
#define TELVA_PAGE_SETUP_FIRST 6
#define TELVA_PAGE_SETUP_PASSWORD 7
#define TELVA_PAGE_SETUP_QR_CODE 8
#define TELVA_PAGE_SETUP_APPROVE 9
#define TELVA_PAGE_SETUP_2AUTH_PASSWORD 10
#define TELVA_PAGE_SETUP_VERIFY_CODE 11
#define TELVA_PAGE_SETUP_TWO_STEP 12
#define TELVA_PAGE_SETUP_FOLDER_PAIRS 13
#define TELVA_PAGE_PROXY 15
#define TELVA_PAGE_PERSONAL 16
#define TELVA_PAGE_ADVANCED 17
#define TELVA_PAGE_FREE_UP_SPACE 18

class ITelvaPageFactory {
public:
    virtual ~ITelvaPageFactory() = default;

    // A new page object of the type, constructed with the container as its parent window
    // and not yet created; null when it cannot be made. The caller owns it and sets its
    // dialog id.
    virtual CTelvaPage* NewPage(int pageType, CTelvaPageDlg* container) = 0;
    // Gives a NAS-setting page (type 3 or 4) the connection it edits.
    virtual void SetPageConnection(CTelvaPage* page, IConnectionService* connection) = 0;
};

ITelvaPageFactory* TelvaGetPageFactory();
void TelvaSetPageFactory(ITelvaPageFactory* factory);
