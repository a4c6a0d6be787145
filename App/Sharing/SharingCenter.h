// CSharingCenter: the sharing centre's window, opened modally from the main page for one
// connection ("Shared with me" shown first when its invitation badge opened it). It is the
// program's borderless centre window (title band, close box, fitted to its monitor) around
// one CSharingCenterPage. Any way it ends first stops what the page's worker does, so a
// refresh cut short rebuilds nothing.
#pragma once

#include "ActivityCentreDlg.h"

class CSharingCenterPage;
class IPromptDialogService;

class CSharingCenter : public CActivityCentreDlg {
public:
    CSharingCenter(IConnectionService* connection, BOOL sharedWithMe, CWnd* parent,
                   IPromptDialogService* dialogs);

    CSharingCenterPage* SharingPage() const;

protected:
    std::unique_ptr<CTelvaPage> MakePage() override;
    bool EndsBelowClose() const override { return false; }
    void BeforeEnd() override;

    BOOL m_bSharedWithMe;
    IPromptDialogService* m_pDialogs;
};
