// The log centre's window: borderless and modal, a grey title band with "File Update Center"
// and a small close box, dragged by the band, and below it the file-update page, made once
// the window has initialised. It fits itself on its monitor and keeps the page sized to its
// client area. Whichever way it ends, the page is told first, so a running restore stops.
#pragma once

#include "ActivityCentreDlg.h"

class CLogCenterPage;
class IPromptDialogService;

class CLogCenterDlg : public CActivityCentreDlg {
public:
    // `dialogs` shows the list's help pop-up (null: none is shown).
    CLogCenterDlg(IConnectionService* connection, CWnd* parent, IPromptDialogService* dialogs);
    CLogCenterPage* LogPage() const;

protected:
    std::unique_ptr<CTelvaPage> MakePage() override;
    bool EndsBelowClose() const override { return false; }
    void BeforeEnd() override;

    IPromptDialogService* m_pDialogs;
};
