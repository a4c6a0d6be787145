// The windows tools/snapshot writes, built as the program builds them, over fakes.
#include "SnapshotWindows.h"

#include "ActivityCentreDlg.h"
#include "DBLog.h"
#include "LogCenterDlg.h"
#include "ReporttoVornDlg.h"
#include "AddNASDlg.h"
#include "AddNASSyncFolderDlg.h"
#include "AddSyncPairDlg.h"
#include "AutoTestDlg.h"
#include "AutoTestPages.h"
#include "AutoTestResource.h"
#include "FolderPairResource.h"
#include "InitConfig1_2.h"
#include "ConfigAuthDlg.h"
#include "PictureEx.h"
#include "SetupSpaceSavingDlg.h"
#include "ConfigConflictPolicyDlg.h"
#include "ConnectionTestDlg.h"
#include "ConnectionTestResource.h"
#include "ConnectOptionDlg.h"
#include "AuthChangeDlg.h"
#include "CameraImportConfigDlg.h"
#include "CameraImportPages.h"
#include "ImportResource.h"
#include "MachineRecord.h"
#include "UsbTreeSupport.h"
#include "InitConfig1.h"
#include "InitTwoStepAuth.h"
#include "PasswordPages.h"
#include "PendingSignInPages.h"
#include "PictureBytes.h"
#include "VerifyCodePages.h"
#include "SignInResource.h"
#include "LanguageSupport.h"
#include "EmptySyncFolderMessageBoxDlg.h"
#include "FakeApplication.h"
#include "FakeNorb.h"
#include "FilterByName.h"
#include "PathMap.h"
#include "SettingsResource.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FilterSettingDlg.h"
#include "FakeSession.h"
#include "FakePromptDialogs.h"
#include "HelpDlg.h"
#include "CheckUpdateDlg.h"
#include "CopyDlg.h"
#include "DownloadTelvaDlg.h"
#include "Icmp.h"
#include "ProcessInfo.h"
#include "LogoutDlg.h"
#include "EditConnectionDlg.h"
#include "EditConnectionRemindDlg.h"
#include "TelvaConnection.h"
#include "QuickStartDlg.h"
#include "RegionDlg.h"
#include "ScriptedShareManager.h"
#include "ShareFileAndEmail.h"
#include "ShareFileMainDlg.h"
#include "SharetoUserDlg.h"
#include "AcceptTeamFolderDlg.h"
#include "BrowseShareStatusDlg.h"
#include "ManFolderPairDlg.h"
#include "ModifyShareSettingsDlg.h"
#include "SharingCenter.h"
#include "ShareSettingsUpdate.h"
#include "SelectAdddressDlg.h"
#include "SelectiveSyncDlg.h"
#include "ConflictFileCheckDlg.h"
#include "PolicyResource.h"
#include "PolicySettingDlg.h"
#include "SpecialCharMappingDlg.h"
#include "SmartDeleteWarningDlg.h"
#include "DpiScale.h"
#include "TelvaMain.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaResource.h"
#include "PromptResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "TrayDialog.h"
#include "TrayPopupDialog.h"

#include "Afx.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <memory>

namespace snapshot {

namespace {

// Marks the window and its children as out of date and paints them before returning; the messages
// that painting causes are served as well, so that the drawing recorded is complete when the
// window is shot.
void DrawNow(CWnd& window) {
    window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    win32test::UiDriver().Settle();
}

// The same for a window whose background is drawn when it is erased.
void EraseAndDrawNow(CWnd& window) {
    // RDW_ERASE has an effect just together with RDW_INVALIDATE; it makes the window draw its
    // background anew before its content. Without it such a window would be shot over whatever its
    // last erase left.
    window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    win32test::UiDriver().Settle();
}

// Serves this thread's messages until `done` (false when it is not so within 30 s: a
// worker of the window on a loaded machine can take seconds).
bool ServedUntil(const std::function<bool()>& done) {
    const ULONGLONG giveUp = ::GetTickCount64() + 30000;
    for (;;) {
        // Messages are served before the first question, so an answer that is already waiting
        // counts at once. The condition is also asked before the time, so it still wins when it
        // comes true in the last round.
        win32test::UiDriver().Settle();
        if (done())
            return true;
        if (::GetTickCount64() >= giveUp)
            return false;
        ::Sleep(1);
    }
}

// Shoots a modal dialog once its loop is idle, then ends it.
template <class Dialog>
bool ShootModal(const std::function<bool(const std::string&, HWND)>& shoot, const std::string& name,
                Dialog& dialog) {
    // Stays false when the call-back does not get to run, so a dialog that did not come up counts
    // as a failure.
    bool ok = false;
    // Registered before DoModal, which does not return until the dialog has ended. The call-back
    // works on this function's locals by reference, which DoModal keeps alive meanwhile.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        DrawNow(dialog);
        ok = shoot(name, dialog.m_hWnd);
        // Comes after the shot, because the caller's function needs the window to exist while it
        // renders or compares it.
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    return ok;
}

// The same for a window whose background is drawn when it is erased: erased and drawn anew
// just before it is shot.
template <class Dialog>
bool ShootModalErased(const std::function<bool(const std::string&, HWND)>& shoot, const std::string& name,
                      Dialog& dialog) {
    bool ok = false;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        // What opening the dialog has left in the queue is served first, so that its effect is in
        // the picture and does not come after it.
        win32test::UiDriver().Settle();
        EraseAndDrawNow(dialog);
        ok = shoot(name, dialog.m_hWnd);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    return ok;
}

} // namespace

// Builds the windows one after the other and calls `shoot` with the name and handle of each while
// it exists. The order is part of the contract, as the tests compare the names with a fixed list.
// A shot that fails turns the result to false but does not stop the run, and what a window needs
// is set on the shared fakes just before it and mostly taken back after.
bool ShootWindows(const std::function<bool(const std::string& name, HWND window)>& shoot) {
    // In the lines below the shot stands to the left of `&& ok`, so it is taken even when an
    // earlier one has failed. Turned round, the first failure would skip the windows after it.
    bool ok = true;
    CWinApp app(L"Telva");
    telvatest::FakeMainWindow window;
    // The two connections are owned here; the fake main window is given plain pointers to them.
    // `office` gathers facts through the whole run, and many later windows are opened on it.
    auto office = std::make_unique<telvatest::FakeConnection>();
    office->m_unConnectionID = 1;
    office->m_strDisplayName = L"Office NAS";
    auto home = std::make_unique<telvatest::FakeConnection>();
    home->m_unConnectionID = 2;
    home->m_strDisplayName = L"Home NAS";
    window.m_connections = {office.get(), home.get()};
    // The office NAS is connected and up to date, with its quota nearly used up and two
    // share invitations waiting; the home NAS is paused.
    for (telvatest::FakeConnection* c : {office.get(), home.get()}) {
        c->m_strUserName = L"ann";
        c->m_strPCName = L"ANN-LAPTOP";
        c->m_pageFacts.bEnabled = TRUE;
        c->m_pageFacts.bFirstConnectDone = TRUE;
    }
    office->GetNasPathInfo()->hConnection = reinterpret_cast<HANDLE>(0x10);
    office->m_nWaitedShareItems = 2;
    office->m_pageFacts.bConnected = TRUE;
    office->m_pageFacts.nStatusKind = 3;
    office->m_pageFacts.strStatusText = L"Up to date";
    office->m_pageFacts.bSSL = TRUE;
    office->m_pageFacts.strAddressTypeName = L"LAN";
    office->m_pageFacts.strServerName = L"OfficeNAS";
    office->m_pageFacts.strConfiguredAddress = L"192.168.1.20";
    office->m_pageFacts.bQuotaKnown = TRUE;
    // The three quota facts agree: 730 GiB used and 70 free make 800, and 730 of 800 is 91.25
    // percent. The LL is needed, since 730 shifted by 30 does not fit into 32 bits.
    office->m_pageFacts.fQuotaPercent = 91.25f;
    office->m_pageFacts.llQuotaUsed = 730LL << 30;
    office->m_pageFacts.llQuotaFree = 70LL << 30;
    home->m_pageFacts.nStatusKind = 5;
    home->m_pageFacts.strStatusText = L"Paused";
    home->m_pageFacts.strConfiguredAddress = L"home.vorn-relays.com";

    // The main window showing its main page.
    CTelvaMain page;
    telvatest::FakePromptDialogs dialogs;
    page.m_pDialogs = &dialogs;
    CTrayDialog tray(IDD_TELVA_DIALOG, nullptr);
    // The page is registered before the main window is created, because creating it is what gives
    // the page its window: the check below asks for that and for the tray pop-up.
    tray.m_MainPages.Add(TELVA_PAGE_MAIN, &page);
    tray.m_nAnchorId = IDC_TITLE_STRIP;
    app.m_pMainWnd = &tray;
    // The one failure that ends the run early: the windows that follow need the main window, its
    // pop-up or its main page. The application lets go of the main window first, as that one is
    // destroyed before it.
    if (!tray.Create(IDD_TELVA_DIALOG, nullptr) || !tray.m_pTrayPopup || !page.GetSafeHwnd()) {
        std::fprintf(stderr, "telva_snapshot: the main window could not be made\n");
        app.m_pMainWnd = nullptr;
        return false;
    }
    // Makes the page build its list from the connections set up above, before it is shown and
    // drawn.
    page.SendMessage(WM_TELVA_MAIN_REBUILD);
    tray.ShowWindow(SW_SHOWNORMAL);
    win32test::UiDriver().Settle();
    DrawNow(tray);
    ok = shoot("main-page", tray.m_hWnd) && ok;
    // Hidden and not destroyed, as the setup, sign-in and settings pages further down are shown in
    // this same window.
    tray.ShowWindow(SW_HIDE);

    // The tray pop-up with files going up and down.
    TransferItem up, down;
    up.strPath = L"C:\\Users\\ann\\Telva\\Holiday\\beach.jpg";
    up.strTimeText = L"00:00:40";
    up.strSpeedText = L"2.40 MB/s";
    up.dProgress = 35;
    down.strPath = L"C:\\Users\\ann\\Telva\\Reports\\2026 budget.xlsx";
    down.nKind = TRANSFER_ITEM_DOWNLOAD;
    down.strTimeText = L"00:02:10";
    down.strSpeedText = L"860 KB/s";
    down.dProgress = 70;
    // The transfers are given to the fake main window first; the message to the pop-up below then
    // makes it take them up before it is drawn.
    window.SetTransfers({{11, up}, {12, down}});
    CTrayPopupDialog& popup = *tray.m_pTrayPopup;
    popup.ShowWindow(SW_SHOWNORMAL);
    win32test::UiDriver().Settle();
    popup.SendMessage(WM_TELVA_TRAY_SYNCING_FILES, 0, 0);
    DrawNow(popup);
    ok = shoot("tray-popup", popup.m_hWnd) && ok;
    popup.ShowWindow(SW_HIDE);

    // The message box, drawn once its modal loop is idle.
    CTelvaMessageBoxDlg box(IDS_SELECT_FOLDER,
                            L"Choose the folder on this computer that Telva keeps in step with the NAS.",
                            MB_OKCANCEL | MB_ICONINFORMATION, nullptr, 0);
    // Tells whether the call-back ran at all. Without it a box whose loop did not come to rest
    // would leave `ok` untouched and pass.
    bool shown = false;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        DrawNow(box);
        shown = true;
        ok = shoot("message-box", box.m_hWnd) && ok;
        box.EndDialog(IDOK);
    });
    box.DoModal();
    ok = ok && shown;

    // The prompts and the first start's questions and guides.
    CLogoutDlg logout(1, L"Office NAS");
    ok = ShootModal(shoot, "logout", logout) && ok;
    // The reminder before a connected NAS is edited, and the edit wizard's first page on a
    // connection at a LAN address.
    CEditConnectionRemindDlg remind;
    ok = ShootModal(shoot, "edit-remind", remind) && ok;
    {
        // This wizard is opened on a real connection object and not on a fake one, so it is filled
        // from a record as a stored connection would be. Its id 3 keeps clear of 1 and 2, which
        // the two fakes have.
        ConnectionLinkInfo settings;
        settings.unConnectionID = 3;
        settings.nEnabled = 1;
        settings.strServerName = L"OfficeNAS";
        settings.strPCName = L"ANN-LAPTOP";
        settings.strIPAddress = L"192.168.1.20";
        settings.strNasID = L"uid-3";
        settings.strNasSUID = L"suid-3";
        settings.strLocalUserID = L"local-3";
        settings.strUserName = L"ann";
        settings.usPort = 8080;
        CTelvaConnection edited(&window);
        if (edited.Open(&settings, 3)) {
            edited.m_strDisplayAddress = settings.strIPAddress;
            // In the main window's list just for the time of the dialog: `edited` ends with this
            // block, and the list would be left with a pointer to it.
            window.m_connections.push_back(&edited);
            CCEditConnectionDlg edit(&edited, nullptr);
            ok = ShootModalErased(shoot, "edit-connection", edit) && ok;
            window.m_connections.pop_back();
        } else {
            ok = false;
        }
    }
    CConfigConflictPolicyDlg policy;
    ok = ShootModal(shoot, "conflict-policy", policy) && ok;
    CEmptySyncFolderMessageBoxDlg empty;
    empty.m_bLocalEmpty = 1;
    empty.SetMessage(IDS_PROMPT_LOCAL_FILES_MISSING);
    empty.m_strShareFolder = L"/home/.Telva";
    empty.m_strDataPath = L"C:\\Users\\ann\\Telva";
    ok = ShootModal(shoot, "empty-folder", empty) && ok;
    CRegionDlg region;
    ok = ShootModal(shoot, "region", region) && ok;
    CQuickStartDlg quick;
    ok = ShootModal(shoot, "quick-start", quick) && ok;
    CCloudQuickStartDlg whatsNew;
    ok = ShootModal(shoot, "whats-new", whatsNew) && ok;

    // The add-NAS list in account mode with the account's devices, one of each relation
    // (the account service is not asked: the fake names no host).
    CAddNASDlg addNas;
    addNas.m_bAccountMode = TRUE;
    // The address of the first device below, so that the list has an entry to preselect.
    addNas.m_strPreselectMac = L"24-5E-BE-01-02-03";
    // The devices are sent once the dialog's loop is idle, because the messages need its window.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        const struct {
            const wchar_t *name, *display, *model, *firmware, *mac, *organization;
            int relation;
        } devices[] = {
            {L"OfficeNAS", L"office (Global)", L"TS-464", L"5.1.0.2399", L"24-5E-BE-01-02-03", L"-", 1},
            {L"HomeNAS", L"home (Global)", L"TS-233", L"5.0.1 (20230101)", L"24-5E-BE-04-05-06", L"-", 2},
            {L"StudioNAS", L"studio (China)", L"TS-873A", L"4.5.4.2012", L"24-5E-BE-07-08-09", L"Vorn Studio",
             3},
        };
        for (const auto& d : devices) {
            // A heap object of its own goes with each message and is not freed here: the dialog
            // has it from then on. A local variable would be gone while the list still showed it.
            auto* e = new NasFinderEntry;
            e->strName = d.name;
            e->strDisplayName = d.display;
            e->strModel = d.model;
            e->strFirmware = d.firmware;
            e->strMac = d.mac;
            e->strOrganization = d.organization;
            e->nRelation = d.relation;
            addNas.SendMessage(WM_TELVA_NAS_FINDER_ENTRY, 0, reinterpret_cast<LPARAM>(e));
        }
        DrawNow(addNas);
        ok = shoot("add-nas", addNas.m_hWnd) && ok;
        addNas.EndDialog(IDCANCEL);
    });
    addNas.DoModal();

    // The share-link dialog for two photos and a folder of the office NAS's pair, its link
    // made: the mail page, then the settings page with its hosts.
    telvatest::ScriptedShareManager links;
    // The answers of the scripted share manager are in place before the dialog asks for its link,
    // since the dialog's work starts as soon as it is open.
    links.m_strLinkUrl = L"https://office.vorn-relays.com/share.cgi?ssid=7f3a9c21";
    links.m_strSsid = L"7f3a9c21";
    links.m_strLinkName = L"Holiday";
    office->m_pShareManager = &links;
    office->m_strCurrentAddress = L"192.168.1.20";
    FolderPairInfo pair;
    pair.strMonitoredPath = L"C:\\Users\\ann\\Telva\\";
    telvatest::FakeSession pairSession(office.get(), pair);
    // The session has to count as valid while the share dialogs work on it; this is taken back
    // after the last of them.
    window.SetSessionValid(&pairSession, true);
    {
        CShareFileMainDlg share;
        CShareFileAndEmail mail(&share);
        CShareSettingsUpdate settings(&share);
        share.m_Items.Add(L"beach.jpg", SHARE_ITEM_FILE);
        share.m_Items.Add(L"dunes.jpg", SHARE_ITEM_FILE);
        share.m_Items.Add(L"Holiday", SHARE_ITEM_FOLDER);
        // The counts are kept apart from the items, so they have to match the two files and one
        // folder added above.
        share.m_nFiles = 2;
        share.m_nFolders = 1;
        share.m_pSession = &pairSession;
        share.m_pDialogs = &dialogs;
        share.m_strBaseFolder = L"C:\\Users\\ann\\Telva\\";
        settings.m_pSession = &pairSession;
        // The order matters: the mail page is first, and OnSettingsTab later changes to the second
        // one.
        share.m_Pages = {&mail, &settings};
        const ULONGLONG deadline = GetTickCount64() + 30000;
        bool drawn = false;
        // Puts itself back in the idle queue until the mail page shows. Returning to the dialog's
        // loop between two looks is what lets the answer about the link be served; a loop in here
        // would hold it up.
        std::function<void()> poll = [&] {
            // The dialog is gone: the chain ends here without a shot, and `drawn` stays false.
            if (!share.m_hWnd)
                return;
            // Drawn once the link is made and the mail page shows.
            if (!mail.m_bVisible && GetTickCount64() < deadline) {
                win32test::WhenIdle(GetCurrentThreadId(), poll);
                return;
            }
            // Also reached when the deadline has passed, so that a link that does not come costs
            // 30 seconds and not the whole run; the picture then shows what is there.
            DrawNow(share);
            drawn = shoot("share-link", share.m_hWnd);
            share.OnSettingsTab();
            DrawNow(share);
            // The second picture comes from the same open dialog, so the link made for the first
            // one serves both. Either failing makes the result false.
            drawn = shoot("share-link-settings", share.m_hWnd) && drawn;
            share.EndDialog(IDCANCEL);
        };
        win32test::WhenIdle(GetCurrentThreadId(), poll);
        share.DoModal();
        ok = drawn && ok;
    }
    // Sharing the pair's "Holiday" folder with users of the office NAS, two of them ticked,
    // and the members of that team folder.
    links.m_users.clear();
    // One list feeds both the users to choose from and the members of the team folder, so the
    // three dialogs that follow show the same people.
    const struct {
        const wchar_t *name, *description;
        int telvaUser;
    } people[] = {{L"ann", L"Administrator", 1},
                  {L"ben", L"Design", 1},
                  {L"cleo", L"Sales", 1},
                  {L"dan", L"", 0},
                  {L"eve", L"Support", 1}};
    for (const auto& p : people) {
        ShareUserEntry user;
        user.strName = p.name;
        user.strDescription = p.description;
        user.bTelvaUser = p.telvaUser;
        links.m_users.push_back(user);
        ShareMemberEntry member;
        member.strName = p.name;
        member.strDescription = p.description;
        member.bTelvaUser = p.telvaUser;
        // Gives the members three different states: ben has 32 and cleo 8, the values the sharing
        // centre below uses for a joined folder and a waiting invitation; the other three have 16.
        member.nEventStatus = p.name[0] == L'b' ? 32 : p.name[0] == L'c' ? 8 : 16;
        links.m_members.push_back(member);
    }
    office->m_strUserName = L"ann";
    office->m_bSyncServer402 = TRUE;
    // Shoots one of the sharing dialogs that fill their list from a worker. `before` runs after
    // the list is filled and before the drawing, so it may change rows.
    const auto shootPaged = [&](CSharePagedDlg& paged, const char* name,
                                const std::function<void()>& before) {
        bool drawn = false;
        const ULONGLONG deadline = GetTickCount64() + 30000;
        std::function<void()> poll = [&] {
            if (!paged.m_hWnd)
                return;
            // An empty list counts as not ready too, so the dialog is not shot in a moment when
            // nothing is loading but no row has come in either. After the deadline it is shot as
            // it is.
            if ((paged.IsLoading() || paged.IsWaiting() || paged.UserList().GetItemCount() == 0) &&
                GetTickCount64() < deadline) {
                win32test::WhenIdle(GetCurrentThreadId(), poll);
                return;
            }
            before();
            DrawNow(paged);
            drawn = shoot(name, paged.m_hWnd);
            paged.EndDialog(IDCANCEL);
        };
        win32test::WhenIdle(GetCurrentThreadId(), poll);
        paged.DoModal();
        ok = drawn && ok;
    };
    {
        CSharetoUserDlg users({L"C:\\Users\\ann\\Telva\\Holiday"}, &pairSession);
        shootPaged(users, "share-to-users", [&] {
            // The mark is added to the cell's state and leaves its other bits alone. Nothing is
            // redrawn by this; the drawing that follows in shootPaged shows it.
            for (int row : {1, 4})
                users.UserList().GetCell(row, 0).m_nState |= ListCtrlEx::CellChecked;
        });
    }
    {
        CBrowseShareStatusDlg status;
        status.m_Paths = {L"C:\\Users\\ann\\Telva\\Holiday"};
        status.m_pSession = &pairSession;
        status.m_strNasID = L"N1";
        status.m_strShareID = L"S1";
        shootPaged(status, "share-status", [] {});
    }
    // The members of that team folder as its owner changes them.
    {
        CModifyShareSettingsDlg members;
        members.m_Paths = {L"C:\\Users\\ann\\Telva\\Holiday"};
        members.m_pSession = &pairSession;
        members.SetShareIDs(L"N1", L"S1");
        shootPaged(members, "share-settings", [] {});
    }
    // The share dialogs are done with the session. The device import turns it on again for its own
    // time.
    window.SetSessionValid(&pairSession, false);
    // The office NAS's two folder pairs, the second one paused.
    {
        const struct {
            UINT32 id;
            const wchar_t *share, *local;
            int running, privilege;
        } pairs[] = {{11, L"/Projects", L"C:\\Users\\ann\\Projects", 1, 2},
                     {12, L"/Media", L"C:\\Users\\ann\\Media", 0, 1}};
        // Owns the sessions while the connection holds plain pointers to them. They are therefore
        // taken out of the connection before this block ends.
        std::vector<std::unique_ptr<telvatest::FakeSession>> sessions;
        for (const auto& p : pairs) {
            FolderPairInfo info;
            info.unConnectionID = 1;
            info.unSessionID = p.id;
            info.nEnable = 1;
            info.nSyncStatus = p.running;
            info.strShareFolderPath = p.share;
            // The alias is the share's name without its slash, "/Projects" becoming "Projects";
            // the full path puts the volume in front: "/share/CACHEDEV1_DATA/Projects".
            info.strShareFolderAlias = CString(p.share).Mid(1);
            info.strShareFolderFullPath = CString(L"/share/CACHEDEV1_DATA") + p.share;
            info.strMonitoredPath = p.local;
            sessions.push_back(std::make_unique<telvatest::FakeSession>(office.get(), info));
            sessions.back()->Open(info);
            SessionStateValues state;
            state.nPrivilege = p.privilege;
            state.dwStateCode = 3;
            sessions.back()->SetState(state);
            office->AddSession(sessions.back().get());
        }
        CManFolderPairDlg manage(office.get(), nullptr, &dialogs);
        ok = ShootModalErased(shoot, "manage-pairs", manage) && ok;
        for (const auto& session : sessions)
            office->RemoveSession(session.get());
    }
    // The connection test of a NAS that passed its check, after a speed test.
    telvatest::FakeConnection tested;
    tested.m_strDisplayName = L"Office NAS";
    tested.SetReady(true);
    // Listed just while the dialog runs and taken off again below, so the windows after it see the
    // two connections of the start.
    window.m_connections.push_back(&tested);
    CConnectionTestDlg test;
    test.m_pConnection = &tested;
    // Keeps whether the check finished, so that a dialog shot before its verdict does not count as
    // a success.
    bool checked = false;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        // The check runs on its worker; its verdict comes as a message.
        for (int i = 0; i < 5000 && !::IsWindowEnabled(::GetDlgItem(test.m_hWnd, IDC_CONNTEST_START)); ++i) {
            // This call runs inside the dialog's loop and holds it up, so the worker's verdict
            // would stay in the queue if the messages were not taken out here. The start button
            // becoming enabled is the sign that the check is over; 5000 rounds of at least 2 ms
            // limit the wait.
            MSG msg{};
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::Sleep(2);
        }
        // Asked again, because the loop may also have ended by its count.
        checked = ::IsWindowEnabled(::GetDlgItem(test.m_hWnd, IDC_CONNTEST_START)) != FALSE;
        // The speeds are not measured: both bars are set to full and the two results are sent as
        // the dialog's own messages, told apart by an lParam of 0 and 1. That way the figures are
        // the same at each run.
        test.m_UploadProgress.dPercent = 100;
        test.m_DownloadProgress.dPercent = 100;
        test.SendMessage(WM_TELVA_CONNTEST_SHOW_SPEED, 12800, 0);
        test.SendMessage(WM_TELVA_CONNTEST_SHOW_SPEED, 10752, 1);
        // Its first paint has been served meanwhile: the whole dialog is drawn again.
        test.Invalidate(TRUE);
        DrawNow(test);
        ok = shoot("connection-test", test.m_hWnd) && ok;
        test.EndDialog(IDCANCEL);
    });
    test.DoModal();
    ok = ok && checked;
    window.m_connections.pop_back();

    // The setup wizard's first page in the main window, filled in, its login under way;
    // then the connection options it opens.
    {
        CInitConfig1 first(&tray);
        first.m_strPCName = L"ANN-LAPTOP";
        // The page's controls exist once it has been activated, so its fields are filled after
        // this and not before.
        if (tray.ActivatePage(&first)) {
            ::SetFocus(::GetDlgItem(first.m_hWnd, IDC_INIT1_ADDRESS));
            first.SetDlgItemText(IDC_INIT1_ADDRESS, L"192.168.1.20");
            ::SetFocus(::GetDlgItem(first.m_hWnd, IDC_INIT1_USER));
            first.SetDlgItemText(IDC_INIT1_USER, L"ann");
            ::SetFocus(::GetDlgItem(first.m_hWnd, IDC_INIT1_PC_NAME));
            first.CheckDlgButton(IDC_INIT1_SECURE, BST_CHECKED);
            if (CWnd* busy = first.GetDlgItem(IDC_INIT1_BUSY))
                busy->ShowWindow(SW_SHOW);
            first.ShowMessageId(IDS_STATUS_CONNECTING, TRUE);
            tray.ShowWindow(SW_SHOWNORMAL);
            win32test::UiDriver().Settle();
            DrawNow(tray);
            ok = shoot("setup-page-one", tray.m_hWnd) && ok;
            tray.ShowWindow(SW_HIDE);
        } else {
            ok = false;
        }
        // The main page is made the active one before the wizard's page is destroyed, so the main
        // window does not keep a page without a window. The page may have no window when
        // activating it has failed.
        tray.ActivatePage(&page);
        if (first.GetSafeHwnd())
            first.DestroyWindow();
    }
    CConnectOptionDlg options(TRUE);
    options.m_bSpecifyPort = TRUE;
    options.m_nLanPort = 5001;
    options.m_nWanPort = 8443;
    ok = ShootModalErased(shoot, "connection-options", options) && ok;

    // The sign-in pages after the first one, each in the main window: the password page after
    // a refused password, the classic two-step page, the two-step password page; and the
    // chooser of another method with five of them.
    const auto shootPage = [&](CTelvaPage& signIn, const char* name, const std::function<void()>& fill) {
        // Shoots a sign-in page inside the main window. `fill` runs after the page is activated,
        // since it writes into controls that do not exist earlier; what a page must know before,
        // such as the method of the code page, is set by the caller.
        if (!tray.ActivatePage(&signIn)) {
            ok = false;
            return;
        }
        fill();
        tray.ShowWindow(SW_SHOWNORMAL);
        win32test::UiDriver().Settle();
        DrawNow(tray);
        ok = shoot(name, tray.m_hWnd) && ok;
        tray.ShowWindow(SW_HIDE);
        // The same order as for the wizard's first page: back to the main page, then the window of
        // this one is destroyed, so that its object can end with its block.
        tray.ActivatePage(&page);
        signIn.DestroyWindow();
    };
    {
        CInitPasswordConfig password(&tray);
        shootPage(password, "password-page", [&] {
            password.SetDlgItemText(IDC_SIGNIN_NAS_LINE, L"192.168.1.20 (OfficeNAS)");
            password.SetDlgItemText(IDC_SIGNIN_USER, L"ann");
            // The refused password is shown by giving the page a login result directly; no server
            // is asked.
            password.ShowLoginResult(314, CString(), 0);
            ::SetFocus(nullptr);
            password.m_body.m_box.ShowPlaceholder();
        });
    }
    {
        CInitTwoStepAuth twoStep(&tray);
        shootPage(twoStep, "two-step-page", [&] { twoStep.SetDlgItemText(IDC_SIGNIN_CODE, L"271828"); });
    }
    {
        CInit2AuthPWDConfig twoStepPassword(&tray);
        shootPage(twoStepPassword, "two-step-password", [] {});
    }
    // The timed sign-in pages: the security code typed with its countdown, the QR code the
    // emulator's sessions show, the number of an approval request in its last minute.
    {
        CInitVerifyCodeConfig verify(&tray);
        verify.SetMethod(4);
        shootPage(verify, "verify-code", [&] {
            verify.SetDlgItemText(IDC_SIGNIN_VERIFY_CODE, L"271828");
            // The timer's handler is called by hand right after the count is set. The text then
            // comes from a known number, and the picture does not depend on how long the page has
            // been open.
            verify.m_body.m_nCountdown = 139;
            verify.m_body.OnTimer(2);
        });
    }
    {
        CInitQRCodeConfig qr(&tray);
        shootPage(qr, "qr-code", [&] {
            const auto png = telvatest::MakeQrLikePng();
            qr.SetDlgItemText(IDC_SIGNIN_TITLE, TelvaLoadString(IDS_SIGNIN_PASSWORDLESS_TITLE));
            // Built from begin and end, not from a C string: a PNG holds zero bytes, and the text
            // would otherwise end at the first of them.
            qr.ShowQRCode(std::string(png.begin(), png.end()), L"qs-1");
        });
    }
    {
        CInitApproveLoginConfig approve(&tray);
        shootPage(approve, "approve-login", [&] {
            approve.SetDlgItemText(IDC_SIGNIN_TITLE, TelvaLoadString(IDS_SIGNIN_PASSWORDLESS_TITLE));
            approve.ShowVerifyCode(L"4837", L"as-1");
            // Set and ticked by hand as for the security code, here with a count just above one
            // minute.
            approve.m_body.m_nCountdown = 61;
            approve.m_body.OnTimer(2);
        });
    }
    // 0x1F has its five lowest bits set, one for each of the five methods the chooser offers.
    CAuthChangeDlg chooser(0x1F, 0);
    ok = ShootModalErased(shoot, "two-step-choice", chooser) && ok;

    // Choosing the folder pairs, on the scripted engine over a folder standing for the NAS:
    // the setup's folder-pair page with the home folder and a read-only share's folder,
    // their sizes known; the add-sync-pair dialog as that page's edit opens it; the NAS
    // folder picker with a share opened, its paired folder greyed and another chosen.
    {
        const char* home = std::getenv("TELVA_HOME");
        // The folder lies in the run's own home, which the snapshot tool makes anew and removes at
        // its end; without that setting it falls back to /tmp.
        const std::string nas = std::string(home ? home : "/tmp") + "/snapshot-pairs-nas";
        for (const char* folder :
             {"home/.Telva", "Public/Photos/2025", "Public/Projects/Site", "Public/Scans", "Media/Clips"})
            std::filesystem::create_directories(nas + "/" + folder);
        for (const auto& [file, size] :
             {std::pair<const char*, std::uintmax_t>{"Public/Projects/plan.pdf", 2411724},
              {"Public/Projects/Site/index.html", 18022}}) {
            // Creates the file if need be; the stream is a temporary, so it is closed by the end
            // of this statement. The next line then gives the file its length without writing that
            // much: 2411724 bytes are 2.3 MiB and 18022 are 17.6 KiB.
            std::ofstream(nas + "/" + file, std::ios::binary | std::ios::app).flush();
            std::filesystem::resize_file(nas + "/" + file, size);
        }
        // The engine answers for the address added here from the folder made above, so the dialogs
        // list real directories and count real sizes without a NAS.
        fakenorb::Script engine;
        const std::wstring url = L"http://pairs.test:5000";
        engine.AddNas(url, win32::PosixToWindowsPath(nas));
        HANDLE tree = nullptr;
        // `tree` receives the open connection. It starts as null, so the end of the block can tell
        // whether there is something to close.
        NorbOpenConnection(4, 0, url.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"", L"",
                           L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"", nullptr, FALSE,
                           nullptr, 1, nullptr, 0, &tree, nullptr, nullptr);
        telvatest::FakeConnection setup;
        setup.m_nasRecord.hConnection = tree;
        setup.m_nasRecord.wPathSymbol = L'/';
        setup.m_nasRecord.nConnectionType = 4;
        setup.m_nasRecord.nPathType = 4;
        setup.m_strServerName = L"OfficeNAS";
        setup.m_strDisplayName = L"Office NAS";
        setup.SetReady(true);
        const auto folder = [](const wchar_t* path, const wchar_t* name, int privilege) {
            SyncingFolderEntry entry;
            entry.nValid = 1;
            entry.nPrivilege = privilege;
            entry.strFolderPath = path;
            entry.strFolderName = name;
            entry.strRealPath = CString(L"/share/CACHEDEV1_DATA") + path;
            return entry;
        };
        setup.m_syncingFolderEntries = {folder(L"/home/.Telva", L"/home/.Telva", 2),
                                        folder(L"/Public", L"Public", 2), folder(L"/Media", L"Media", 1)};
        // The setup pages take their connection from the main window. The one it had before is
        // kept and put back at the end, as `setup` ends with this block.
        IConnectionService* before = window.ExchangeSetupConnection(&setup);
        {
            CInitConfig1_2 pairs(&tray);
            const auto item = [](const wchar_t* share, const wchar_t* sub, const wchar_t* alias,
                                 int privilege, const wchar_t* local, LONGLONG size) {
                // Allocated here and handed to the page's list of items, which holds it from then
                // on; this function does not free it.
                auto* pair = new FolderPairItem;
                pair->Reset();
                pair->m_strShareFolderPath = share;
                pair->m_strShareSubFolderPath = sub;
                pair->m_strShareFolderFullPath = CString(L"/share/CACHEDEV1_DATA") + share;
                pair->m_strShareFolderAlias = alias;
                // The home folder is told by its path, which is the same one that the folder list
                // of the connection starts with.
                pair->m_bHomeFolder = CString(share) == L"/home/.Telva";
                pair->m_nPrivilege = privilege;
                pair->m_strMonitoredPath = local;
                pair->m_llFolderSize = size;
                pair->m_nSelected = 1;
                return pair;
            };
            // The sizes are given, so the page need not wait for a count. They stand for simple
            // figures: 1395864371 bytes are 1.3 GiB and 4939212390 are 4.6 GiB.
            pairs.m_Items = {
                item(L"/home/.Telva", L"", L"/home/.Telva", 2, L"C:\\Users\\ann\\Telva", 1395864371LL),
                item(L"/Media", L"/Clips", L"Media", 1, L"C:\\Users\\ann\\Videos\\Clips", 4939212390LL)};
            if (tray.ActivatePage(&pairs)) {
                tray.ShowWindow(SW_SHOWNORMAL);
                win32test::UiDriver().Settle();
                ::SetFocus(::GetDlgItem(pairs.m_hWnd, IDC_INIT2_FINISH));
                win32test::UiDriver().Settle();
                DrawNow(tray);
                ok = shoot("setup-page-two", tray.m_hWnd) && ok;
                tray.ShowWindow(SW_HIDE);
            } else {
                ok = false;
            }
            // Done whether the page came up or not, so the next window finds the main page active.
            tray.ActivatePage(&page);
            if (pairs.GetSafeHwnd())
                pairs.DestroyWindow();
        }
        {
            CAddSyncPairDlg pair;
            pair.m_pConnection = &setup;
            pair.m_bWizard = 1;
            pair.m_bMayChangeLocal = pair.m_bMayChangeNas = 1;
            pair.m_pDialogs = &dialogs;
            pair.m_strShareFolderPath = L"/Public";
            pair.m_strShareSubFolderPath = L"/Projects";
            pair.m_strShareFolderFullPath = L"/share/CACHEDEV1_DATA/Public";
            pair.m_strShareFolderAlias = L"Public";
            pair.m_nPrivilege = 2;
            pair.m_strLocalFolder = L"C:\\Users\\ann\\Projects";
            // Counted from the chosen folder: "/Site" means Public/Projects/Site, one of the
            // folders made above.
            pair.m_NotSyncFolders = {L"/Site"};
            // Drawn once the size of the NAS folder is shown.
            const ULONGLONG deadline = GetTickCount64() + 30000;
            // `drawn` carries the result out of the call-back; should the dialog close without a
            // shot, it is still false.
            bool drawn = false;
            std::function<void()> poll = [&] {
                if (!pair.m_hWnd)
                    return;
                // A negative size means that the count has not come in yet. The short sleep before
                // the next look keeps this from taking a whole processor while the worker counts.
                if (pair.m_llFolderSize < 0 && GetTickCount64() < deadline) {
                    ::Sleep(1);
                    win32test::WhenIdle(GetCurrentThreadId(), poll);
                    return;
                }
                win32test::UiDriver().Settle();
                EraseAndDrawNow(pair);
                drawn = shoot("add-sync-pair", pair.m_hWnd);
                pair.EndDialog(IDCANCEL);
            };
            win32test::WhenIdle(GetCurrentThreadId(), poll);
            pair.DoModal();
            ok = drawn && ok;
        }
        {
            CAddNASSyncFolderDlg picker;
            picker.m_pConnection = &setup;
            picker.m_bWizard = 1;
            // This folder exists below Public, so opening that share shows a paired folder beside
            // the one that is chosen.
            picker.m_PairedPaths = {L"/Public/Photos"};
            // Once the root is listed, "Public" is opened and "Projects" chosen.
            int tries = 0;
            bool drawn = false;
            std::function<void()> poll = [&] {
                if (!picker.m_hWnd)
                    return;
                CSelectiveSyncTreeCtrl& folders = picker.m_tree;
                SelectiveSyncTreeItem* root = folders.GetRecord(folders.GetRootItem());
                // A root without a record is treated like one still being listed. 20000 looks of
                // at least 1 ms put a limit on the wait, after which the picker is shot as it is.
                if ((!root || !root->bChildrenLoaded) && ++tries < 20000) {
                    ::Sleep(1);
                    win32test::WhenIdle(GetCurrentThreadId(), poll);
                    return;
                }
                // Looks through the direct children by their label and gives null when the name is
                // not there, for instance when the folder above has not been listed.
                const auto child = [&](HTREEITEM parent, const wchar_t* name) -> HTREEITEM {
                    for (HTREEITEM c = folders.GetChildItem(parent); c; c = folders.GetNextSiblingItem(c))
                        if (folders.GetItemText(c) == name)
                            return c;
                    return nullptr;
                };
                if (HTREEITEM pub = child(folders.GetRootItem(), L"Public")) {
                    // Sent, not posted, and followed by serving the queue, so that the children of
                    // Public are in the tree before "Projects" is looked for among them.
                    picker.SendMessage(WM_TELVA_TREE_LOAD_CHILDREN, 0, reinterpret_cast<LPARAM>(pub));
                    win32test::UiDriver().Settle();
                    if (HTREEITEM chosen = child(pub, L"Projects")) {
                        // Two separate steps: the selection marks the row, and the message below
                        // stands for the click on its box, which chooses the folder.
                        folders.SelectItem(chosen);
                        picker.SendMessage(WM_TELVA_TREE_CHECK_CLICK, 0, reinterpret_cast<LPARAM>(chosen));
                    }
                }
                win32test::UiDriver().Settle();
                EraseAndDrawNow(picker);
                drawn = shoot("nas-folder-picker", picker.m_hWnd);
                picker.EndDialog(IDCANCEL);
            };
            win32test::WhenIdle(GetCurrentThreadId(), poll);
            picker.DoModal();
            ok = drawn && ok;
        }
        // Undone in this order: the main window gets its earlier setup connection back before the
        // engine's one is closed.
        window.ExchangeSetupConnection(before);
        if (tree)
            NorbCloseConnection(&tree, 0);
    }

    // The help popup beside the main page's status.
    CHelpDlg help;
    if (help.Create(&page)) {
        help.m_nLinkAction = 4;
        help.SetLinkText(L"The NAS cannot be reached. Check that it is on and connected, then "
                         L"<a>reconnect</a>");
        // The popup's size follows the scale, 282 by 134 becoming 564 by 268 at 192 dpi, so that
        // its scaled text fits. The position is left in plain pixels.
        help.ShowAt(300, 200, static_cast<int>(282 * TelvaGetDpiScale()),
                    static_cast<int>(134 * TelvaGetDpiScale()));
        win32test::UiDriver().Settle();
        DrawNow(help);
        ok = shoot("help-popup", help.m_hWnd) && ok;
        help.ShowWindow(SW_HIDE);
    } else {
        ok = false;
    }

    // The update notice of a newer version.
    CheckUpdateDlg notice;
    notice.SetVersionInfo(TelvaLoadString(IDS_PROMPT_CLIENT_TITLE) + L"5.1.2",
                          L"A newer version (5.1.3.1101) of Telva is available.", L"Telva");
    notice.m_nUpdateMode = 1;
    ok = ShootModal(shoot, "update-notice", notice) && ok;

    // The download under way: its host does not answer the echo (the dialog waits out the
    // echo's time-out after the picture), and the bar stands where the test puts it.
    win32test::SetEchoAnswer("127.0.0.9", -1);
    // The download address names the host whose echo was set to give no answer just above, so the
    // dialog stays in its waiting state and nothing is fetched.
    CDownloadTelvaDlg download;
    download.m_arrDownloadURLs = {L"https://127.0.0.9/downloads/Telva-5.1.3.exe"};
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        // Puts the bar at 40 by hand, as no download moves it. This comes once the loop is idle,
        // when the control exists.
        download.SendDlgItemMessage(IDC_DOWNLOAD_PROGRESS, PBM_SETPOS, 40, 0);
        DrawNow(download);
        ok = shoot("update-download", download.m_hWnd) && ok;
        download.EndDialog(IDCANCEL);
    });
    download.DoModal();
    // The answer is set for the whole process; it is cleared so that it does not reach other users
    // of the echo.
    win32test::ClearEchoAnswers();

    // The centres of the office NAS: items smart delete keeps on the NAS, and 250 failed
    // items (the first of three pages).
    FolderPairInfo centrePair;
    centrePair.unSessionID = 11;
    centrePair.strMonitoredPath = L"C:\\Users\\Ann\\Sync\\";
    // Stays with the office NAS beyond this block of windows: the two centres and the update
    // history work with it. It is taken out just for the self-test and put back after it.
    telvatest::FakeSession docs(office.get(), centrePair);
    docs.m_strErrorIgnorePath = L"V:\\ignored";
    office->AddSession(&docs);
    // The fields are year, month, day of the week, day, hour, minute, second and millisecond: 12
    // May 2026, 9:30. The day of the week is ignored when this is turned into a file time, so 0
    // will do.
    SYSTEMTIME base{2026, 5, 0, 12, 9, 30, 0, 0};
    FILETIME when{};
    SystemTimeToFileTime(&base, &when);
    const struct {
        const wchar_t* path;
        LONGLONG size;
        BOOL folder;
    } kept[] = {{L"Reports\\Q1 summary.docx", 48213, FALSE},
                {L"Reports\\Q2 & Q3 plan.xlsx", 130560, FALSE},
                {L"Photos\\2025 Trip", 0, TRUE},
                {L"notes.txt", 0, FALSE},
                {L"Design\\logo-final2.png", 2202009, FALSE}};
    int minute = 0;
    for (const auto& k : kept) {
        SmartDeleteFileInfo row;
        row.unConnectionID = 1;
        row.unFolderPairID = 11;
        row.bIsFolder = k.folder;
        row.strLocalRootPath = centrePair.strMonitoredPath;
        row.strLocalPath = centrePair.strMonitoredPath + k.path;
        // The part after the last backslash, "Q1 summary.docx" for the first row. The root ends
        // with a backslash, so this also works for "notes.txt", which lies directly in it.
        row.strFileName = row.strLocalPath.Mid(row.strLocalPath.ReverseFind(L'\\') + 1);
        row.n64FileSize = k.size;
        ULARGE_INTEGER t{};
        t.LowPart = when.dwLowDateTime;
        t.HighPart = when.dwHighDateTime;
        // File times count in steps of 100 ns, ten million to the second. Each row lies 37 minutes
        // after the one before: the first at 10:07, the fifth at 12:35. The sum is made on the
        // 64-bit value so that a carry from the low half reaches the high one.
        t.QuadPart += static_cast<ULONGLONG>(++minute) * 37 * 60 * 10000000ULL;
        row.ftDeletedTime = FILETIME{t.LowPart, t.HighPart};
        row.ftModifiedTime = when;
        docs.m_smartDeleteEntries.push_back(row);
    }
    // At 100 rows a page these make pages of 100, 100 and 50, so the first page is full and there
    // is a next one to offer.
    for (int i = 1; i <= 250; ++i) {
        SyncErrorFileInfo row;
        row.unConnectionID = 1;
        row.unFolderPairID = 11;
        row.strLocalRootPath = centrePair.strMonitoredPath;
        row.strFileName.Format(L"scan-%03d.pdf", i);
        // Each third file lies in the root and the others in Archive: scan-003 is in the root,
        // scan-004 is not.
        row.strLocalPath = centrePair.strMonitoredPath + (i % 3 ? L"Archive\\" : L"") + row.strFileName;
        // Each fourth row is an error on this computer, with the long text to show how the column
        // copes; the rest come from the NAS. The two expressions use the same test, so origin and
        // text fit together.
        row.strErrorOrigin = i % 4 ? L"NAS" : L"Local";
        row.strErrorDescription = i % 4 ? L"Access denied" : L"The filename or file extension is too long.";
        docs.m_syncErrorEntries.push_back(row);
    }
    SmartDeleteDlg smartDelete(office.get(), &page);
    ok = ShootModalErased(shoot, "smart-delete-centre", smartDelete) && ok;
    SyncErrorDlg syncErrors(office.get(), &page);
    ok = ShootModalErased(shoot, "sync-error-centre", syncErrors) && ok;
    SmartDeleteWarningDlg warning;
    warning.m_strMessage = TelvaLoadString(IDS_SMART_DELETE_WARNING);
    ok = ShootModalErased(shoot, "smart-delete-warning", warning) && ok;

    // The sharing centre of the office NAS on "Shared with me": one invitation waiting and
    // one team folder joined; then accepting the invitation.
    {
        FolderPairInfo homeInfo;
        homeInfo.unSessionID = 12;
        homeInfo.strMonitoredPath = L"C:\\Users\\ann\\Telva\\";
        homeInfo.strShareFolderPath = L"/home/.Telva";
        telvatest::FakeSession homePair(office.get(), homeInfo);
        homePair.SetPair(L"C:\\Users\\ann\\Telva\\", L"/home/.Telva/");
        homePair.m_strNasRootPath = L"/home/.Telva/";
        // Added next to the pair of the centres, with an id of its own. It is a local of this
        // block, so it is removed again below, together with the team folder flag and the
        // invitations.
        office->AddSession(&homePair);
        office->m_bTeamFolder = TRUE;
        window.SetSessionValid(&homePair, true);
        // Makes one record of a folder shared with "ann". The status belongs to the receiver's
        // entry and not to the folder, so the same folder could stand differently for somebody
        // else.
        const auto invited = [](const wchar_t* name, const wchar_t* owner, const wchar_t* shareId,
                                int status) {
            TeamFolderRecord f;
            f.strTeamFolderPath = CString(L"/share/.team_folder/") + shareId + L"/";
            f.strLabel = L"N1";
            f.strPath = CString(L"/home/.Telva/") + name;
            f.strOwner = owner;
            f.strShareID = shareId;
            f.strNasID = L"N1";
            TeamFolderReceiver me;
            me.strName = L"ann";
            me.strFolder = name;
            me.nStatus = status;
            f.receivers.push_back(me);
            return f;
        };
        // 8 is the invitation still waiting, 32 the folder already joined.
        links.m_sharedWithMe = {invited(L"Budget 2026", L"ben", L"S21", 8),
                                invited(L"Design", L"cleo", L"S22", 32)};
        CSharingCenter centre(office.get(), TRUE, &page, nullptr);
        ok = ShootModalErased(shoot, "sharing-centre", centre) && ok;
        CAcceptTeamFolderDlg accept(&page);
        accept.m_strName = L"Budget 2026";
        // The invitation with status 8 from the list above, so that both pictures tell of the same
        // folder.
        accept.m_strShareID = L"S21";
        accept.m_pSession = &homePair;
        ok = ShootModalErased(shoot, "accept-team-folder", accept) && ok;
        // The session stops being valid and leaves the connection before it goes out of scope;
        // otherwise the windows after this one would find a dead session there.
        window.SetSessionValid(&homePair, false);
        office->RemoveSession(&homePair);
        office->m_bTeamFolder = FALSE;
        links.m_sharedWithMe.clear();
    }

    // The address picker of the share-link mail over a few contacts, one of them ticked.
    window.m_contacts = {L"ann@example.com", L"bob@example.org", L"cy@example.net"};
    CSelectAdddressDlg picker;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        win32test::UiDriver().Settle();
        // The second contact is ticked after the queue has been served, when the list has its
        // rows.
        picker.List().SetCellCheck(1, 0, 1);
        EraseAndDrawNow(picker);
        ok = shoot("select-address", picker.m_hWnd) && ok;
        picker.EndDialog(IDCANCEL);
    });
    picker.DoModal();

    // The file update center over a history of the office pair's changes, one failed; and
    // the problem report.
    WCHAR temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The name is what matters here: the file of that name is deleted, and the history is kept
    // under it with ".db" added.
    const CString historyFile = TelvaUtils::GetTempFileName(temp);
    if (!historyFile.IsEmpty()) {
        ::DeleteFileW(historyFile);
        {
            // The history lives in an inner block, so it has ended before its files are deleted.
            // Those are the database and the two files that SQLite keeps beside it in write-ahead
            // mode.
            CDBLog history;
            history.InitDBLog(historyFile + L".db", 0);
            const struct {
                const wchar_t *folder, *name;
                int operation, from, result;
            } changes[] = {{L"\\Reports", L"Q1 summary.docx", 4, 1, 0},
                           {L"\\Reports", L"Q2 & Q3 plan.xlsx", 1, 2, 0},
                           {L"\\", L"notes.txt", 2, 1, 0},
                           {L"\\Photos", L"2025 Trip", 5, 2, 0},
                           {L"\\Design", L"logo-final2.png", 1, 1, 1},
                           {L"\\", L"Old drafts", 6, 2, 0}};
            std::vector<FileUpdateRecord> rows;
            int second = 0;
            for (const auto& c : changes) {
                FileUpdateRecord r;
                r.nConnectionID = 1;
                r.nSessionID = 11;
                r.nResult = c.result;
                r.strSrcDir = centrePair.strMonitoredPath;
                r.strShareFolder = L"/home/Sync";
                r.strFolderPath = c.folder;
                r.strFileName = c.name;
                r.nOperation = c.operation;
                r.nUpdateFrom = c.from;
                // The changes lie 97 seconds apart: 09:30:00, 09:31:37 and so on to 09:38:05 for
                // the sixth, so the minutes stay below 60 without a carry into the hour.
                r.strDateTime.Format(L"2026-05-12 09:%02d:%02d", 30 + second / 60, second % 60);
                second += 97;
                rows.push_back(r);
            }
            history.WriteLog(rows);
            // Lent to the main window for as long as the dialog is open and taken back before the
            // history ends.
            window.m_pHistory = &history;
            CLogCenterDlg logCenter(office.get(), &page, nullptr);
            ok = ShootModalErased(shoot, "log-center", logCenter) && ok;
            window.m_pHistory = nullptr;
        }
        for (const wchar_t* suffix : {L".db", L".db-wal", L".db-shm"})
            ::DeleteFileW(historyFile + suffix);
    }
    CReporttoVornDlg sendLogs;
    ok = ShootModalErased(shoot, "send-logs", sendLogs) && ok;

    // The settings: the advanced and personal preference pages and the office NAS's sync
    // page in the main window, the proxy and free-up-space pages (the policy page is a
    // stand-in).
    {
        telvatest::FakeApplication application;
        CLanguageSupport languages;
        languages.m_AvailableLanguages = {0x0409, 0x0407};
        languages.m_wCurrentLangId = 0x0409;
        application.m_pLanguages = &languages;
        // The application and, below, the page factory are global pointers to locals of this
        // block, so both are set back to null at its end.
        TelvaSetApp(&application);
        telvatest::FakePageFactory others;
        CTelvaPageFactory pages(&others);
        TelvaSetPageFactory(&pages);
        // Defaults first, then the few values the pictures need; the other way round the defaults
        // would wipe those out.
        window.m_currentSettings.SetDefaults();
        window.m_currentSettings.nRegion = 1;
        window.m_localFolders = {L"C:\\Users\\ann\\Telva"};
        window.m_currentSettings.strDefaultFolder = L"C:\\Users\\ann\\Telva";
        window.m_nLanSyncChoice = 1;
        // `ready`, when given, is what the page waits for from its own worker before it is
        // shot.
        const auto shootPage = [&](const char* name, const std::function<bool(CTelvaPage&)>& ready = {}) {
            tray.ShowWindow(SW_SHOWNORMAL);
            win32test::UiDriver().Settle();
            if (ready) {
                CTelvaPage* shown = tray.GetActivePage();
                // A page that is missing or whose worker does not answer is reported and fails the
                // run, but the window is still shot, so the picture can show where it stopped.
                if (!shown || !ServedUntil([&] { return ready(*shown); })) {
                    std::fprintf(stderr, "%s: the page's worker did not answer\n", name);
                    ok = false;
                }
            }
            // The focus on the page's Cancel, with a display as without one.
            if (CTelvaPage* shown = tray.GetActivePage())
                ::SetFocus(::GetDlgItem(shown->m_hWnd, 1469));
            // The change of focus is served before the last drawing, so the button is drawn in its
            // final state.
            win32test::UiDriver().Settle();
            EraseAndDrawNow(tray);
            ok = shoot(name, tray.m_hWnd) && ok;
            tray.ShowWindow(SW_HIDE);
        };
        tray.CreatePreferencePages(TELVA_PAGE_ADVANCED);
        shootPage("settings-advanced");
        // Changes to the other page within the same set of pages, so the settings are the same for
        // both pictures.
        tray.SwitchPreferencePage(0, TELVA_PAGE_PERSONAL);
        shootPage("settings-personal");
        // The pages are destroyed before the settings change and created again after it, so the
        // next picture is drawn from the new values and not from what an old page has already
        // read.
        tray.DestroyPreferencePages();
        // A manual proxy; a free-up running beside the automatic one.
        GlobalSettingInfo& proxy = window.m_currentSettings;
        proxy.nProxyMode = 2;
        proxy.strProxyServer = L"proxy.example.org";
        proxy.nProxyPort = 3128;
        tray.CreatePreferencePages(TELVA_PAGE_PROXY);
        shootPage("settings-proxy");
        tray.DestroyPreferencePages();
        // These flags describe the state of the whole program, so they are taken back after this
        // picture; the settings of the mode stay.
        window.m_bCloudFilesSupported = TRUE;
        window.m_bFreeUpRoundActive = TRUE;
        window.m_currentSettings.bEnableFreeUpSpace = 1;
        window.m_currentSettings.nFreeUpSpaceMode = 2;
        tray.CreatePreferencePages(TELVA_PAGE_FREE_UP_SPACE);
        // Without the busy picture, whose frame depends on the moment: the display and the
        // picture are shot apart.
        if (CTelvaPage* freeUp = tray.GetPage(TELVA_PAGE_FREE_UP_SPACE))
            if (auto* busy = dynamic_cast<CPictureEx*>(
                    CWnd::FromHandlePermanent(::GetDlgItem(freeUp->m_hWnd, 1105)))) {
                // Stopped before it is hidden, so that no further frame is drawn in the meantime.
                busy->StopAnimation();
                busy->ShowWindow(SW_HIDE);
            }
        shootPage("settings-free-up-space");
        tray.DestroyPreferencePages();
        window.m_bFreeUpRoundActive = FALSE;
        window.m_bCloudFilesSupported = FALSE;
        office->m_nasSettings.nSyncModeType = 2;
        tray.CreateNASSettingPages(office.get());
        shootPage("settings-sync");
        // The Policy tab of a NAS with special characters, the option on.
        office->m_strSyncServiceVersion = L"5.0.1";
        office->m_nasSettings.nSpecialCharFile = 1;
        office->m_nasSettings.nConflictPolicy = 5;
        tray.SwitchNASSettingPage(0, TELVA_PAGE_NAS_POLICY);
        // The sharing list is greyed until the page's query has the NAS's policy: shot
        // once the answer is in.
        shootPage("policy-settings", [](CTelvaPage& page) {
            // A control that is not there counts as not ready, so the wait ends with a message and
            // not with a picture of the wrong page.
            const HWND sharing = ::GetDlgItem(page.m_hWnd, IDC_POLICY_SHARING);
            return sharing && ::IsWindowEnabled(sharing);
        });
        // The pages go first and the main page comes back, while the factory and the application
        // they may ask for are still set; the two pointers are cleared after that.
        tray.DestroyNASSettingPages();
        tray.SetMainPage();
        TelvaSetPageFactory(nullptr);
        TelvaSetApp(nullptr);
    }
    // The office NAS's file filter, and the management password it asks for; then the name
    // page with the program's patterns and a row chosen.
    for (const char* name : {"filter-setting", "filter-by-name"}) {
        // Both pictures come from the same dialog built twice: the first as it opens, the second
        // after the default patterns have been asked for.
        const bool defaults = std::string(name) == "filter-by-name";
        CFilterByName names;
        // The patterns stand in one text, parted by tabs; these are five.
        names.m_strFilterText = L"*.~*\t*.part*\tthumbs.db\t*.tmp\t*.temp";
        CFilterByType types;
        CFilterSettingDlg filter;
        filter.AddPage(&names);
        filter.AddPage(&types);
        // The indexes follow the order in which the pages were added: the name page is 0, the type
        // page 1. Changing one calls for changing the other.
        filter.m_nByNameIndex = 0;
        filter.m_nByTypeIndex = 1;
        filter.m_pConnection = office.get();
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            if (defaults) {
                // The notification code of a click is 0, so the bare control id is already a full
                // click message. It goes to the page that owns the button, not to the dialog
                // around it.
                names.SendMessage(WM_COMMAND, IDC_FNAME_DEFAULT);
                // The third row, chosen after the defaults have filled the list. Focus and
                // selection are set together, as a click would do.
                names.m_listFilter.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED,
                                                LVIS_SELECTED | LVIS_FOCUSED);
            }
            // The focus on Cancel, with a display as without one.
            ::SetFocus(::GetDlgItem(filter.m_hWnd, IDCANCEL));
            win32test::UiDriver().Settle();
            EraseAndDrawNow(filter);
            ok = shoot(name, filter.m_hWnd) && ok;
            filter.EndDialog(IDCANCEL);
        });
        filter.DoModal();
    }
    // A pair's folders to sync on this PC, on the scripted engine over a folder standing for
    // the NAS: some ticked, some not, one ticked in part.
    {
        const char* home = std::getenv("TELVA_HOME");
        // Another folder than the one of the pair pages above, so the files made there do not show
        // up in this tree.
        const std::string nas = std::string(home ? home : "/tmp") + "/snapshot-nas";
        for (const char* folder :
             {"Pair/Documents", "Pair/Music/Live", "Pair/Music/Studio", "Pair/Photos", "Pair/Projects"})
            std::filesystem::create_directories(nas + "/" + folder);
        fakenorb::Script engine;
        const std::wstring url = L"http://nas.test:5000";
        engine.AddNas(url, win32::PosixToWindowsPath(nas));
        HANDLE tree = nullptr;
        NorbOpenConnection(4, 0, url.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"", L"",
                           L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"", nullptr, FALSE,
                           nullptr, 1, nullptr, 0, &tree, nullptr, nullptr);
        telvatest::FakeConnection pair;
        pair.m_nasRecord.hConnection = tree;
        pair.m_nasRecord.wPathSymbol = L'/';
        pair.m_strServerName = L"Office NAS";
        // These two give the three states of the tree: Music is ticked in part because Live is
        // left out and Studio is not, Photos is not ticked, and Documents and Projects are.
        const std::vector<CString> excluded = {L"/Music/Live", L"/Photos"};
        CSelectiveSyncDlg selective;
        selective.m_pConnection = &pair;
        selective.m_strNasFolder = L"/Pair";
        // The dialog gets a pointer to the list, so the list is declared before it and outlives
        // it.
        selective.m_pOpenerList = &excluded;
        // Once the root is listed, /Music is opened; once that is listed, the picture.
        auto look = std::make_shared<std::function<void()>>();
        // The function has to put itself back in the queue, so it needs a way to itself. A shared
        // pointer held inside its own target would keep it alive for good; the weak one does not,
        // and `look` holds it until after DoModal.
        std::weak_ptr<std::function<void()>> again = look;
        int tries = 0;
        *look = [&, again] {
            const bool quiet = selective.m_hWnd && !selective.IsListing();
            // One finished listing is the root's, so now the folder Music is opened; the request
            // is posted and is served once this call has returned. The second listing is that of
            // Music, and the picture is due.
            if (quiet && selective.ListedPosts() == 1) {
                CSelectiveSyncTreeCtrl& folders = selective.Tree();
                for (HTREEITEM c = folders.GetChildItem(folders.GetRootItem()); c;
                     c = folders.GetNextSiblingItem(c))
                    if (CString(folders.GetRecord(c)->szPath) == L"/Music")
                        selective.PostMessage(WM_TELVA_TREE_LOAD_CHILDREN, 0, reinterpret_cast<LPARAM>(c));
            } else if ((quiet && selective.ListedPosts() >= 2) || ++tries > 20000) {
                // Also reached after 20000 rounds, so a listing that does not end leads to a
                // picture of what is there and not to a run that hangs.
                win32test::UiDriver().Settle();
                ::SetFocus(::GetDlgItem(selective.m_hWnd, IDCANCEL));
                EraseAndDrawNow(selective);
                ok = shoot("selective-sync", selective.m_hWnd) && ok;
                selective.EndDialog(IDCANCEL);
                return;
            }
            ::Sleep(1);
            if (auto next = again.lock())
                win32test::WhenIdle(GetCurrentThreadId(), *next);
        };
        win32test::WhenIdle(GetCurrentThreadId(), *look);
        selective.DoModal();
        if (tree)
            NorbCloseConnection(&tree, 0);
    }
    // The device import wizard: a camera card's one page, and the portable device's wizard
    // on its last page, over a USB tree of its own (the device on port 2 of a hub).
    {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("telva-snapshot-usb-" + std::to_string(::getpid()));
        // The process number in the name keeps runs at the same time apart. What an earlier
        // process with that number may have left is removed, as the tree must start empty.
        std::filesystem::remove_all(root);
        usbtest::FakeUsbTree tree(root.string());
        tree.Bus(1, 4);
        const std::string hub = tree.Hub("usb1", 2, 0x05E3, 0x0617, 3, 4);
        // Makes one removable drive: a folder that holds its files, a record of its size and free
        // space, and the drive letter mapped to that folder. The folder is returned so that the
        // USB tree can tie a device to the drive.
        const auto drive = [&](wchar_t letter, ULONGLONG total, ULONGLONG free) {
            const std::string folder = (root / "mnt" / std::string(1, static_cast<char>(letter))).string();
            std::filesystem::create_directories(folder);
            win32::DriveRecord record{DRIVE_REMOVABLE, L"FAT32", L"MIBBLE"};
            record.totalBytes = total;
            record.freeBytes = free;
            win32test::MachineRecordForTest().drives[letter] = record;
            win32test::MapDrive(letter, folder);
            return folder;
        };
        const std::string internal = drive(L'E', 64ull << 30, 16ull << 30);
        tree.Storage(hub, 3, "sdb", 8, 16, internal);
        tree.Storage(hub, 2, "sdc", 8, 32, drive(L'F', 32ull << 30, 24ull << 30));
        std::filesystem::create_directories(internal + "/.upload");
        // The id the wizard shows as its source: MB0001. It has to be on the drive before the
        // wizard opens and looks for a device.
        std::ofstream(internal + "/.upload/.XB_ID") << "MB0001\n";
        // The camera card: a drive with a letter but no place in the USB tree, which is what sets
        // it apart from the portable device on E.
        drive(L'G', 16ull << 30, 12ull << 30);
        // Put in place after the hub and its drives are complete, so that the detection meets the
        // whole tree.
        tree.Install();
        // `from` is the drive the wizard starts on and `nexts` the number of times Next is pressed
        // before the picture: none for the card with its single page, three for the device.
        const auto shootWizard = [&](const char* name, const wchar_t* from, int nexts) {
            CCameraImportDlg intro;
            CCameraImportConfigDlg wizard(&tray);
            wizard.m_pMainWindow = &window;
            wizard.m_pImportSession = &pairSession;
            wizard.m_pageList.push_back(&intro);
            wizard.m_strDrive = from;
            // Served until the detection is done and the page that Next leads to is shown.
            const auto settle = [&](const CNewImportWizPage* before) {
                // Waits for two things: that another page than `before` is active and that the
                // detection thread is gone. With null for `before` this is the first page coming
                // up. The count limits the wait to 5000 rounds of at least 1 ms.
                for (int i = 0; i < 5000 && (wizard.GetActivePage() == before || wizard.m_hDetectThread);
                     ++i) {
                    ::Sleep(1);
                    win32test::UiDriver().Settle();
                }
            };
            win32test::WhenIdle(GetCurrentThreadId(), [&] {
                settle(nullptr);
                for (int i = 0; i < nexts; ++i) {
                    CNewImportWizPage* before = wizard.GetActivePage();
                    // Each press is followed by waiting for the page it leads to. Without that the
                    // next press could still reach the old page and be lost.
                    wizard.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
                    settle(before);
                }
                EraseAndDrawNow(wizard);
                ok = shoot(name, wizard.m_hWnd) && ok;
                wizard.EndDialog(IDCANCEL);
            });
            wizard.DoModal();
        };
        window.SetSessionValid(&pairSession, true);
        // The pages name the server, so it gets one for these two pictures; the earlier name is
        // kept and put back for the windows after them.
        const CString serverName = office->m_strServerName;
        office->m_strServerName = L"OfficeNAS";
        shootWizard("device-import-card", L"G:\\", 0);
        shootWizard("device-import-wizard", L"E:\\", 3);
        office->m_strServerName = serverName;
        window.SetSessionValid(&pairSession, false);
        // Undone from the top down: the device source is taken away, then the letters and their
        // records, and at last the folder they pointed to.
        win32test::SetDeviceTreeSource({}, {});
        for (wchar_t letter : {L'E', L'F', L'G'}) {
            win32test::MapDrive(letter, std::string());
            win32test::MachineRecordForTest().drives.erase(letter);
        }
        std::filesystem::remove_all(root);
    }
    // The office NAS's files with special characters, sorted by their NAS names.
    {
        telvatest::FakeSession pair(office.get(), FolderPairInfo());
        // Builds a row from the folder and the two names. The local path uses the Windows name,
        // because that is how the file lies on this computer.
        const auto row = [](const wchar_t* folder, const wchar_t* nas, const wchar_t* windows) {
            SpecialCharFileInfo r;
            r.strShownPath = CString(L"Telva\\") + folder;
            r.strNasName = nas;
            r.strWindowsName = windows;
            r.strLocalPath = CString(L"C:\\Users\\ann\\Telva\\") + folder + windows;
            return r;
        };
        // Windows does not allow characters such as the colon in a name, so the local name has the
        // full-width form, U+FF1A for the colon. The last name is written in pieces because a hex
        // escape takes in the hex digits that follow it, and the b and e of "best" are such
        // digits.
        pair.m_specialCharRows = {row(L"Reports\\", L"Q3: draft?.docx", L"Q3\xFF1A draft\xFF1F.docx"),
                                  row(L"", L"a|b.txt", L"a\xFF5Cb.txt"),
                                  row(L"Photos\\", L"<best>.jpg",
                                      L"\xFF1C"
                                      L"best\xFF1E.jpg")};
        office->m_strSyncServiceVersion = L"5.0.1";
        office->m_bSpecialCharFileSetting = TRUE;
        office->AddSession(&pair);
        CSpecialCharMappingDlg special(office.get());
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            // The rows are loaded before they are sorted; both messages are sent, so each has done
            // its work when the next line runs.
            special.SendMessage(WM_TELVA_SPECIAL_CHAR_RELOAD, 0, 1);
            special.SendMessage(WM_TELVA_SPECIAL_CHAR_SORT, 0, 1);
            ::SetFocus(::GetDlgItem(special.m_hWnd, IDCANCEL));
            win32test::UiDriver().Settle();
            EraseAndDrawNow(special);
            ok = shoot("special-char-files", special.m_hWnd) && ok;
            special.EndDialog(IDCANCEL);
        });
        special.DoModal();
        // The session ends with this block, so the connection must not keep it.
        office->RemoveSession(&pair);
    }
    // A file changed on both sides, the first time one is asked about.
    {
        NorbFileInfo local{}, nas{};
        SYSTEMTIME st{2026, 5, 0, 14, 9, 30, 0, 0};
        SystemTimeToFileTime(&st, &local.ftLastWriteTime);
        // The NAS copy is two hours younger than the local one, 11:30 against 9:30, and the sizes
        // differ as well, so the two sides can be told apart in the picture.
        st.wHour = 11;
        SystemTimeToFileTime(&st, &nas.ftLastWriteTime);
        local.llFileSize = 48213;
        nas.llFileSize = 51107;
        CConflictFileCheckDlg conflict;
        conflict.m_strFileName = L"Budget 2026.xlsx";
        conflict.m_strLocalFolder = L"C:\\Users\\ann\\Telva\\Finance";
        conflict.m_pLocalInfo = &local;
        conflict.m_pNasInfo = &nas;
        conflict.m_pConnection = office.get();
        conflict.m_bFirstNotice = 1;
        ok = ShootModalErased(shoot, "conflict-file", conflict) && ok;
    }
    // A camera card's import under way: the counted totals in, the fifth of twelve pictures
    // coming over.
    {
        // Allocated because it is a modeless window: once created it is ended by destroying the
        // window, and there is no delete on that way. Just when creating it fails is it deleted
        // here.
        auto* copy = new CCopyModelessDlg;
        SyncPathInfo source{}, target{};
        SetSyncPathText(source.szPath, L"E:\\DCIM\\");
        SetSyncPathText(target.szPath, L"C:\\Users\\ann\\Telva\\Camera Uploads");
        copy->m_pSource = &source;
        copy->m_pTarget = &target;
        copy->m_strStatusText = L"Synchronizing the selected files...";
        if (copy->Create(IDD_COPY_PROGRESS, nullptr)) {
            // In this block `window` is the copy window's handle and hides the fake main window of
            // the same name. The shot and the messages use it.
            const HWND window = copy->m_hWnd;
            copy->ShowWindow(SW_SHOW);
            // The totals come while the counting window runs, as they come from it: the copy
            // window takes them only then (its thread may take a while to come up).
            if (!ServedUntil([&] { return copy->m_pCalcThread && copy->m_pCalcThread->m_pWindow.load(); })) {
                std::fprintf(stderr, "copy-progress: the counting window did not come up\n");
                ok = false;
            }
            // Sends the address of its own copy of the record. That is enough because SendMessage
            // returns after the window has dealt with it; a posted message would find the copy
            // gone.
            const auto report = [&](UINT code, BackJobProgressRecord record) {
                ::SendMessageW(window, WM_JOB_PROGRESS, code, reinterpret_cast<LPARAM>(&record));
            };
            BackJobProgressRecord totals;
            totals.nForwarded = 1;
            totals.dwFileCount = 12;
            // Twelve files of 2300000 bytes, 27600000 in all; the progress below is measured
            // against this.
            totals.llTotalBytes = 12ll * 2300000;
            report(NORB_COUNT_TOTALS, totals);
            // Counting is over: its thread is told to stop, and its end reaches the window. A
            // thread message sent before the counting thread has its queue is lost, so the
            // stop is sent again until the window hears of the end (bounded by time: on a
            // loaded machine or a display that thread can take seconds to come up).
            const DWORD counting = copy->m_pCalcThread ? copy->m_pCalcThread->m_nThreadID : 0;
            const ULONGLONG giveUp = ::GetTickCount64() + 60000;
            // Zero makes the first stop go out at once; after that it is repeated at most every
            // 100 ms, while the loop itself turns about every 2 ms and keeps the window's messages
            // moving.
            ULONGLONG nextStop = 0;
            while (!copy->m_bCountDone && ::GetTickCount64() < giveUp) {
                if (counting && ::GetTickCount64() >= nextStop) {
                    ::PostThreadMessageW(counting, WM_CALC_CANCEL, 0, 0);
                    nextStop = ::GetTickCount64() + 100;
                }
                MSG msg;
                // The end of the counting reaches the window as a message of this thread, so the
                // loop would wait in vain if it did not serve them.
                while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
                ::Sleep(2);
            }
            report(NORB_IMPORT_COPY_BEGIN, BackJobProgressRecord{});
            BackJobProgressRecord file;
            file.strCurrentPath = L"E:\\DCIM\\100PHOTO\\IMG_0005.JPG";
            file.dwFilesDone = 4;
            // Four files are 9200000 bytes. Half of the fifth, 1150000, is added below, which
            // gives 10350000 of 27600000 or 37.5 percent. The reports go in the order of a real
            // copy: a file complete, the next one entered, then its progress.
            file.llBytesDone = 4ll * 2300000;
            report(NORB_COPY_FILE_COMPLETE, file);
            file.llBytesDone += 1150000;
            report(NORB_COPY_FILE_ENTER, file);
            report(NORB_COPY_FILE_PROGRESS, file);
            DrawNow(*copy);
            ok = shoot("copy-progress", window) && ok;
            copy->DestroyWindow();
        } else {
            delete copy;
            ok = false;
        }
    }
    CConfigAuthDlg password;
    ok = ShootModalErased(shoot, "management-password", password) && ok;
    SetupSpaceSavingDlg spaceSaving;
    ok = ShootModalErased(shoot, "space-saving-prompt", spaceSaving) && ok;
    // The self-test wizard on the office NAS: its choice of test, a login run after its
    // first reconnect, and an adding-paired-folder run after its first addition. The clock
    // stands at a fixed moment, so that its times and the reconnect's duration are the same
    // at every run.
    {
        // The self-test changes a good deal on the shared connection; what it needs back is kept
        // here or set again at the end of the block.
        const CString serverName = office->m_strServerName;
        office->m_strServerName = L"OfficeNAS";
        office->m_trayValues.nStateCode = 3;
        office->SetReady(false);
        office->m_syncingFolderEntries.clear();
        // The centres' pair has no NAS folder of its own, so it would cover every folder the
        // test may pick: it is out of the connection for this shoot.
        office->RemoveSession(&docs);
        // The second folder is put in front on purpose of the picture: the run's report names
        // TelvaAutoTest1, so it does not simply take the first entry of the list.
        for (const wchar_t* name : {L"TelvaAutoTest2", L"TelvaAutoTest1"}) {
            SyncingFolderEntry entry;
            entry.nPrivilege = 2;
            entry.strFolderName = name;
            entry.strFolderPath = CString(L"/") + name;
            entry.strRealPath = CString(L"/share/CACHEDEV1_DATA/") + name;
            office->m_syncingFolderEntries.push_back(entry);
        }
        // Puts a session into state 3 as soon as its directory monitor is made, so a pair the test
        // adds is up at once and no engine is needed. The cast holds because the sessions here are
        // fakes.
        window.m_onCreateDirMonitor = [](ISessionService* session) {
            SessionStateValues values;
            values.dwStateCode = 3;
            static_cast<telvatest::FakeSession*>(session)->SetState(values);
            return TRUE;
        };
        // From here on time moves just when the test moves it, so timers and measured durations
        // come out the same on a slow machine. The date is 31 December 2026, 9:30.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        SYSTEMTIME moment{2026, 12, 4, 31, 9, 30, 0, 0};
        FILETIME fixed{};
        SystemTimeToFileTime(&moment, &fixed);
        win32test::FixSystemTime(fixed);
        // A 32-bit program's 2 GB, of which 1.25 GB are free.
        win32test::SetAvailableVirtualMemory((5ull << 30) / 4);
        // `drive` takes the wizard to the state to be shown. It runs in the idle call-back, when
        // the first page is up, and the messages it causes are served before the drawing.
        const auto shootSelfTest = [&](const char* name, const std::function<void(CAutoTestDlg&)>& drive) {
            CAutoTestDlg wizard(&tray);
            wizard.m_pConnection = office.get();
            wizard.AppendPage(std::make_unique<CAutoTestPage1>(&wizard));
            win32test::WhenIdle(GetCurrentThreadId(), [&] {
                win32test::UiDriver().Settle();
                drive(wizard);
                win32test::UiDriver().Settle();
                EraseAndDrawNow(wizard);
                ok = shoot(name, wizard.m_hWnd) && ok;
                wizard.EndDialog(IDCANCEL);
            });
            wizard.DoModal();
        };
        // Presses Next and serves what follows, so the caller can go straight on with the controls
        // of the new page.
        const auto next = [](CAutoTestDlg& wizard) {
            wizard.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
            win32test::UiDriver().Settle();
        };
        // Fills a field on a page found by its resource id; when the wizard does not have that
        // page, nothing is written.
        const auto field = [](CAutoTestDlg& wizard, UINT page, int id, const wchar_t* text) {
            if (CNewImportWizPage* p = wizard.GetPageByResourceID(page))
                ::SetWindowTextW(::GetDlgItem(p->GetSafeHwnd(), id), text);
            win32test::UiDriver().Settle();
        };
        shootSelfTest("self-test-choice", [](CAutoTestDlg&) {});
        shootSelfTest("self-test-login", [&](CAutoTestDlg& wizard) {
            next(wizard);
            // The first Next leads to the page of values, this sets three runs on it, and the
            // second Next starts the test.
            field(wizard, IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RUNS, L"3");
            next(wizard);
            // The reconnect's report 1.23 s after it was asked for.
            win32test::UiDriver().AdvanceClock(1234);
            // The sign that the connection is back, sent by hand; the time the report shows is
            // what the clock was moved by since the test asked for it.
            wizard.SendMessage(WM_AUTOTEST_CONNECT_STATUS, 0, 1);
            win32test::UiDriver().Settle();
        });
        shootSelfTest("self-test-pairs", [&](CAutoTestDlg& wizard) {
            // Picks the second kind of test. Setting the selection by message sends the page no
            // notice of a change, so the choice has its effect when Next is pressed.
            if (CNewImportWizPage* choice = wizard.GetPageByResourceID(IDD_AUTOTEST_CHOICE))
                ::SendMessageW(::GetDlgItem(choice->GetSafeHwnd(), IDC_AUTOTEST_KIND), CB_SETCURSEL, 1, 0);
            next(wizard);
            field(wizard, IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_ROOT, L"C:\\Users\\ann\\TelvaAutoTest");
            std::vector<UINT32> ids;
            // The total counts the pairs that are there already, so two are added to their number:
            // with one pair in place the field gets 3. That leaves the run two to make, and the
            // picture shows it after the first.
            office->GetSessionIDList(ids);
            field(wizard, IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_TOTAL,
                  std::to_wstring(ids.size() + 2).c_str());
            next(wizard);
            // The first addition's timer waits the shortest time a timer waits.
            win32test::UiDriver().AdvanceClock(USER_TIMER_MINIMUM);
            win32test::UiDriver().Settle();
        });
        // Memory, system time and clock are settings of the whole process and go back to the real
        // ones; a clock left under manual control would stand still for whatever comes after.
        win32test::SetAvailableVirtualMemory(std::nullopt);
        win32test::SetSystemTimeOffset(0);
        win32test::SetClockMode(win32test::ClockMode::Real());
        window.m_onCreateDirMonitor = nullptr;
        office->m_syncingFolderEntries.clear();
        // Back in the connection as it was before the self-test, along with the state and the
        // server name.
        office->AddSession(&docs);
        office->m_trayValues.nStateCode = 0;
        office->m_strServerName = serverName;
    }

    app.m_pMainWnd = nullptr;
    // Destroyed by hand while the objects the windows point to still exist: the share manager and
    // the centres' session are declared after the main window and would otherwise end before it.
    tray.DestroyWindow();
    return ok;
}

} // namespace snapshot
