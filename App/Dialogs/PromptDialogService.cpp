/*
 * Turns a prompt object into a dialog and writes the answer back into that same prompt. DoModal
 * picks the case by nKind, settles the question through TellUnasked when WaitsForPerson says no,
 * and otherwise fills a dialog on the stack and hands it to Run. Run keeps the dialog's window in
 * m_running while the dialog lives, which is how Close, Raise and PostToDialog reach it; m_lock
 * guards that map and m_closeAsked. The help popups take a separate path: Show, Hide, IsShown,
 * PopupOf and Release work on m_popups without the lock, so they belong on the opener's thread.
 */
#include "PromptDialogService.h"

#include "ActivityCentreDlg.h"
#include "AutoTestDlg.h"
#include "AutoTestPages.h"
#include "LogCenterDlg.h"
#include "ReporttoVornDlg.h"
#include "CaseConflictDlg.h"
#include "CheckUpdateDlg.h"
#include "ConfigAuthDlg.h"
#include "ConfigConflictPolicyDlg.h"
#include "ConflictFileCheckDlg.h"
#include "DownloadTelvaDlg.h"
#include "ConnectionTestDlg.h"
#include "EditConnectionDlg.h"
#include "EditConnectionRemindDlg.h"
#include "EmptySyncFolderMessageBoxDlg.h"
#include "HelpDlg.h"
#include "LogoutDlg.h"
#include "MainWindowService.h"
#include "ManFolderPairDlg.h"
#include "ModifyShareSettingsDlg.h"
#include "PromptResource.h"
#include "SelectAdddressDlg.h"
#include "SelectiveSyncDlg.h"
#include "SessionService.h"
#include "TelvaConnection.h"
#include "SharingCenter.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Text.h"
#include "UserDisplay.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// One line: no line break of a name or path may split what is told.
CString OneLine(CString text) {
    // Each character is replaced on its own, so a CR LF pair becomes two spaces and a text of two
    // lines stays readable as one.
    text.Replace(L"\r", L" ");
    text.Replace(L"\n", L" ");
    return text;
}

} // namespace

// Both are defaulted here and not in the header, where CHelpDlg is only declared: destroying the
// unique_ptrs of m_popups needs the complete class from HelpDlg.h.
CTelvaPromptDialogs::CTelvaPromptDialogs() = default;
CTelvaPromptDialogs::~CTelvaPromptDialogs() = default;

// Has to agree with the cases of DoModal: a kind added there needs its line here as well.
// TELVA_PROMPT_DIALOG_DETAILS is the one kind listed here that DoModal has no case for, because
// Show puts it on the screen without waiting for an answer.
BOOL CTelvaPromptDialogs::Serves(int dialogKind) const {
    switch (dialogKind) {
    case TELVA_PROMPT_DIALOG_CASE_CONFLICT:
    case TELVA_PROMPT_DIALOG_CONFLICT_FILE:
    case TELVA_PROMPT_DIALOG_LOGOUT:
    case TELVA_PROMPT_DIALOG_CONFLICT_POLICY:
    case TELVA_PROMPT_DIALOG_EMPTY_FOLDER:
    case TELVA_PROMPT_DIALOG_DETAILS:
    case TELVA_PROMPT_DIALOG_NOTICE:
    case TELVA_PROMPT_DIALOG_DOWNLOAD:
    case TELVA_PROMPT_DIALOG_SYNC_ERRORS:
    case TELVA_PROMPT_DIALOG_SMART_DELETE:
    case TELVA_PROMPT_DIALOG_CONNECTION_TEST:
    case TELVA_PROMPT_DIALOG_SELECT_ADDRESS:
    case TELVA_PROMPT_DIALOG_LOG_CENTER:
    case TELVA_PROMPT_DIALOG_SEND_LOGS:
    case TELVA_PROMPT_DIALOG_CONFIG_AUTH:
    case TELVA_PROMPT_DIALOG_SHARING_CENTER:
    case TELVA_PROMPT_DIALOG_SELECTIVE_SYNC:
    case TELVA_PROMPT_DIALOG_FOLDER_PAIRS:
    case TELVA_PROMPT_DIALOG_MODIFY_SHARE:
    case TELVA_PROMPT_DIALOG_EDIT_CONNECTION:
    case TELVA_PROMPT_DIALOG_EDIT_REMINDER:
    case TELVA_PROMPT_DIALOG_SELF_TEST:
        return TRUE;
    default:
        return FALSE;
    }
}

// Worked out afresh at each question, so a change of m_bAskWithoutDisplay counts from the next
// prompt on. When it is set, the display is not looked at.
BOOL CTelvaPromptDialogs::WaitsForPerson() const {
    return m_bAskWithoutDisplay || win32::display::Active();
}

// Only reports; the caller returns the matching result itself, so the answer text and the returned
// value have to be kept in step by hand. The question goes through OneLine because it can hold
// names and paths, while the answers are fixed texts.
void CTelvaPromptDialogs::TellUnasked(const CString& question, const CString& answer) {
    const CString line = L"Telva asked: " + OneLine(question) + L" - answered: " + answer + L" (no display)";
    // The line is passed as an argument and not as the format, so a percent sign in a folder name
    // is printed as it is. The same holds for fputs below.
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaPromptDialogs: %s", line.GetString());
    const std::string text = win32::WideToUtf8(line.GetString()) + "\n";
    fputs(text.c_str(), stderr);
    // Flushed at once, so that a program reading the stream sees the line when the question is
    // answered and not when a buffer fills.
    fflush(stderr);
}

// Blocks until the dialog ends and returns its result; what the person entered is copied from the
// dialog into the prompt after Run, while the dialog still exists. The static_casts below rest on
// nKind matching the prompt's real class, so whoever makes a prompt must set both together. Where
// dynamic_cast is used, a mismatch gives null and the case answers IDCANCEL.
INT_PTR CTelvaPromptDialogs::DoModal(PromptDialog& prompt) {
    switch (prompt.nKind) {
    case TELVA_PROMPT_DIALOG_CASE_CONFLICT: {
        // Worked out without asking anyone, display or not.
        auto* asked = dynamic_cast<CaseConflictPrompt*>(&prompt);
        if (!asked)
            return IDCANCEL;
        // The dialog class serves here only for its renaming logic: it gets the two name lists, is
        // never run, and so has no entry in m_running that Close could find.
        CCaseConflictDlg pass;
        pass.m_pSession = asked->pSession;
        pass.m_strNASParentPath = asked->strNasParentPath;
        pass.m_strLocalPath = asked->strLocalDisplayPath;
        pass.m_arrConflictFiles = asked->NasFileNames;
        pass.m_arrConflictFolders = asked->NasFolderNames;
        pass.ResolveCaseConflict();
        // Results of an earlier pass are dropped first, because emplace keeps an entry that
        // already exists and would hold on to an old new-name for the same file.
        asked->FolderRenames.clear();
        asked->FileRenames.clear();
        for (const auto& [from, to] : pass.m_mapFolderRename)
            asked->FolderRenames.emplace(std::wstring(from.GetString()), to);
        for (const auto& [from, to] : pass.m_mapFileRename)
            asked->FileRenames.emplace(std::wstring(from.GetString()), to);
        // IDOK means that there is at least one rename to carry out, of a folder or of a file;
        // with both maps empty the caller gets IDCANCEL.
        return asked->FolderRenames.empty() && asked->FileRenames.empty() ? IDCANCEL : IDOK;
    }
    case TELVA_PROMPT_DIALOG_CONFLICT_FILE: {
        auto* asked = dynamic_cast<ConflictFilePrompt*>(&prompt);
        if (!asked)
            return IDCANCEL;
        if (!WaitsForPerson()) {
            // Escape leaves this question open: the file waits for a person.
            TellUnasked(L"\"File Content Conflict\" of " + asked->strLocalParent + L"\\" + asked->strFileName,
                        L"none, the conflict stays for later");
            return IDCANCEL;
        }
        CConflictFileCheckDlg dialog;
        dialog.m_bFirstNotice = asked->bFirstTime ? 1 : 0;
        dialog.m_strFileName = asked->strFileName;
        dialog.m_strLocalFolder = asked->strLocalParent;
        // The dialog gets the stop flag, the two file infos, the session and the connection as
        // plain pointers, so the prompt's maker has to keep them alive until Run returns.
        dialog.m_pStopFlag = asked->pClosing;
        dialog.m_pLocalInfo = asked->pLocalInfo;
        dialog.m_pNasInfo = asked->pNasInfo;
        dialog.m_pSession = asked->pSession;
        dialog.m_pConnection = asked->pConnection;
        dialog.m_pDialogs = this;
        const INT_PTR result = Run(prompt, dialog);
        // The action counts only with IDOK. A dialog that was closed or escaped gives 0, even if
        // an action had been picked in it before.
        asked->nChoice = result == IDOK ? dialog.m_nConflictAction : 0;
        return result;
    }
    case TELVA_PROMPT_DIALOG_LOGOUT: {
        auto& logout = static_cast<ConnectionDialogPrompt&>(prompt);
        // Reduces the mode to the two forms of the dialog: 0 stays 0 for the folder pair's
        // removal, and any other mode, say 2, becomes 1 for the removal of a NAS.
        const int kind = logout.nMode == 0 ? 0 : 1;
        if (!WaitsForPerson()) {
            TellUnasked(kind == 0 ? CString(L"delete the sync tasks of a folder pair")
                                  : L"remove the NAS " + logout.strName + L" from Telva",
                        L"Cancel, nothing removed");
            return IDCANCEL;
        }
        // FromHandle gives a CWnd for the owner's window that may be a temporary one, so it is
        // looked up right before use and not kept. Without an owner handle the dialog gets null.
        CLogoutDlg dialog(kind, logout.strName, logout.hOwner ? CWnd::FromHandle(logout.hOwner) : nullptr);
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_EDIT_REMINDER: {
        // Answered with IDOK, unlike the questions that would change or remove something: this is
        // a reminder, and IDCANCEL would stop an edit nobody objected to.
        if (!WaitsForPerson()) {
            TellUnasked(L"the reminder that editing a connected NAS reconnects it", L"OK, shown again next time");
            return IDOK;
        }
        auto& remind = static_cast<ConnectionDialogPrompt&>(prompt);
        CEditConnectionRemindDlg dialog(remind.hOwner ? CWnd::FromHandle(remind.hOwner) : nullptr);
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_EDIT_CONNECTION: {
        auto& edit = static_cast<ConnectionDialogPrompt&>(prompt);
        if (!WaitsForPerson()) {
            // The connection may be null in this prompt, so the name is read only after a test;
            // the line then ends with an empty name.
            TellUnasked(L"edit the connection of " +
                            (edit.pConnection ? edit.pConnection->GetDisplayName() : CString()),
                        L"Cancel, nothing changed");
            return IDCANCEL;
        }
        // The connection and the pCancelled pointer are handed on as they are and have to outlive
        // the dialog.
        CCEditConnectionDlg dialog(edit.pConnection, edit.pCancelled,
                                   edit.hOwner ? CWnd::FromHandle(edit.hOwner) : nullptr);
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_EMPTY_FOLDER: {
        auto& empty = static_cast<EmptySyncFolderPrompt&>(prompt);
        // The text to show also tells which side lost its files: this one id stands for the NAS,
        // and any other id is taken as the local folder. A new text for the NAS side would have to
        // be added here.
        const bool nasEmptied = empty.unTextId == IDS_PROMPT_NAS_FILES_MISSING;
        if (!WaitsForPerson()) {
            TellUnasked(CString(nasEmptied ? L"the NAS folder " : L"the local folder ") +
                            (nasEmptied ? empty.strNasPath : empty.strLocalPath) + L" lost its files",
                        L"Pause, the pair is paused");
            return IDCANCEL;
        }
        CEmptySyncFolderMessageBoxDlg dialog;
        (nasEmptied ? dialog.m_bNasEmpty : dialog.m_bLocalEmpty) = 1;
        // Exactly one of the two flags is set above. Both paths are given all the same, whichever
        // side was emptied.
        dialog.SetMessage(empty.unTextId);
        dialog.m_strShareFolder = empty.strNasPath;
        dialog.m_strDataPath = empty.strLocalPath;
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_CONFLICT_POLICY: {
        auto& policy = static_cast<ConflictPolicyPrompt&>(prompt);
        if (!WaitsForPerson()) {
            // Escape leaves this question open: nobody chooses, and nothing is changed.
            TellUnasked(L"\"Conflicts in Settings\" of " + policy.strConnectionName,
                        L"none, the settings stay as they are");
            return IDCANCEL;
        }
        CConfigConflictPolicyDlg dialog;
        const INT_PTR result = Run(prompt, dialog);
        // As with the file conflict, the choice is taken over only with IDOK; any other end of the
        // dialog gives 0.
        policy.nPolicy = result == IDOK ? dialog.m_nChoice : 0;
        return result;
    }
    case TELVA_PROMPT_DIALOG_NOTICE: {
        auto& notice = static_cast<NoticePrompt&>(prompt);
        // The notice text itself goes into the log line here, since there is no window that could
        // show it. Only in update mode is there something to decline.
        if (!WaitsForPerson()) {
            TellUnasked(notice.strTitle + L": " + notice.strText,
                        notice.nUpdateMode ? CString(L"Cancel, no update") : CString(L"OK"));
            return IDCANCEL;
        }
        CheckUpdateDlg dialog;
        // The texts and both options are set before Run, because the window is created inside
        // DoModal and is set up from what the object holds then.
        dialog.SetVersionInfo(notice.strTitle, notice.strText, notice.strCaption);
        dialog.m_nUpdateMode = notice.nUpdateMode;
        dialog.m_bHideCheckBox = notice.bHideCheckBox;
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_DOWNLOAD: {
        auto& download = static_cast<DownloadPrompt&>(prompt);
        if (!WaitsForPerson()) {
            TellUnasked(L"download the new version", L"Cancel, nothing downloaded");
            return IDCANCEL;
        }
        CDownloadTelvaDlg dialog;
        dialog.m_arrDownloadURLs = download.Addresses;
        const INT_PTR result = Run(prompt, dialog);
        // File and error text are copied whatever the result is, so that the caller can also tell
        // why a download that did not end with IDOK failed.
        download.strDownloadedFile = dialog.m_strDownloadedFile;
        download.nErrorString = dialog.m_nErrorString;
        return result;
    }
    // Two kinds share the case because they take the same prompt and the same unasked answer;
    // nKind alone decides which window opens.
    case TELVA_PROMPT_DIALOG_SMART_DELETE:
    case TELVA_PROMPT_DIALOG_SYNC_ERRORS: {
        auto& centre = static_cast<ConnectionDialogPrompt&>(prompt);
        const bool smartDelete = prompt.nKind == TELVA_PROMPT_DIALOG_SMART_DELETE;
        if (!WaitsForPerson()) {
            const CString name = centre.pConnection ? centre.pConnection->GetDisplayName() : CString();
            TellUnasked(CString(smartDelete ? L"the smart-delete centre of " : L"the sync-error centre of ") +
                            name,
                        L"closed, nothing changed");
            return IDCANCEL;
        }
        CWnd* owner = centre.hOwner ? CWnd::FromHandle(centre.hOwner) : nullptr;
        // The two windows are separate classes, so each branch makes its own object and its own
        // instance of the Run template instead of sharing one variable.
        if (smartDelete) {
            SmartDeleteDlg window(centre.pConnection, owner);
            return Run(prompt, window);
        }
        SyncErrorDlg window(centre.pConnection, owner);
        return Run(prompt, window);
    }
    case TELVA_PROMPT_DIALOG_LOG_CENTER: {
        // This window can be opened without a connection; the log line then leaves out the "of
        // ..." part.
        auto& centre = static_cast<ConnectionDialogPrompt&>(prompt);
        if (!WaitsForPerson()) {
            TellUnasked(L"the file update center" +
                            (centre.pConnection ? L" of " + centre.pConnection->GetDisplayName() : CString()),
                        L"closed, nothing changed");
            return IDCANCEL;
        }
        // The service passes itself along, so the window has a way to ask for further prompts
        // while it is open.
        CLogCenterDlg window(centre.pConnection, centre.hOwner ? CWnd::FromHandle(centre.hOwner) : nullptr,
                             this);
        return Run(prompt, window);
    }
    case TELVA_PROMPT_DIALOG_CONFIG_AUTH: {
        auto& auth = static_cast<ConfigAuthPrompt&>(prompt);
        // Read once and kept, so the branch before the dialog, m_bNoPerson and the report after it
        // all go by the same answer.
        const BOOL person = WaitsForPerson();
        const CString name = auth.pConnection ? auth.pConnection->GetDisplayName() : CString();
        // Without a person only the password the connection holds can be checked.
        if (!person && auth.strText.IsEmpty()) {
            TellUnasked(L"the management password of " + name, L"Cancel, no password given");
            return IDCANCEL;
        }
        CConfigAuthDlg dialog;
        // The dialog needs the concrete connection class; for a connection of another class, or a
        // null one, the pointer is null.
        dialog.m_pConnection = dynamic_cast<CTelvaConnection*>(auth.pConnection);
        dialog.m_strVerifiedPassword = auth.strText;
        dialog.m_bNoPerson = !person;
        const INT_PTR result = Run(prompt, dialog);
        // IDOK alone is not enough: m_nResult must be 0 as well. Only then is the password handed
        // back, with nValue 0 as the sign of success.
        if (result == IDOK && dialog.m_nResult == 0) {
            auth.strText = dialog.m_strVerifiedPassword;
            auth.nValue = 0;
            return IDOK;
        }
        if (!person)
            TellUnasked(L"the management password of " + name, L"Cancel, the password held was refused");
        // On a failed check the password is wiped from the prompt and nValue is -1, so the caller
        // cannot go on with a text that was refused.
        auth.strText.Empty();
        auth.nValue = -1;
        // An IDOK whose m_nResult was not 0 is turned into IDCANCEL, so IDOK from this case always
        // means a verified password. Other results pass unchanged.
        return result == IDOK ? IDCANCEL : result;
    }
    case TELVA_PROMPT_DIALOG_SHARING_CENTER: {
        auto* asked = dynamic_cast<SharingCenterPrompt*>(&prompt);
        if (!asked) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaPromptDialogs::DoModal a sharing centre without its connection");
            return IDCANCEL;
        }
        SharingCenterPrompt& sharing = *asked;
        if (!WaitsForPerson()) {
            TellUnasked(L"the sharing center of " +
                            (sharing.pConnection ? sharing.pConnection->GetDisplayName() : CString()),
                        L"closed, nothing changed");
            return IDCANCEL;
        }
        // The start value becomes a yes or no: 1 gives true, and 0 or 2 both give false. This
        // window is opened without an owner.
        CSharingCenter window(sharing.pConnection, sharing.nStartValue == 1, nullptr, this);
        return Run(prompt, window);
    }
    case TELVA_PROMPT_DIALOG_SEND_LOGS: {
        if (!WaitsForPerson()) {
            TellUnasked(L"send logs to the technical support team", L"Close, nothing saved");
            return IDCANCEL;
        }
        CReporttoVornDlg dialog;
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_CONNECTION_TEST: {
        auto& test = static_cast<ConnectionDialogPrompt&>(prompt);
        if (!WaitsForPerson()) {
            TellUnasked(L"the connection test of " +
                            (test.pConnection ? test.pConnection->GetDisplayName() : CString()),
                        L"Close, nothing tested");
            return IDCANCEL;
        }
        CConnectionTestDlg dialog(test.hOwner ? CWnd::FromHandle(test.hOwner) : nullptr);
        dialog.m_pConnection = test.pConnection;
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_SELECT_ADDRESS: {
        auto& picker = static_cast<SelectAddressPrompt&>(prompt);
        // Emptied before anything is asked, so that a Cancel, or an answer without a display,
        // leaves no addresses of an earlier choice behind.
        picker.Chosen.clear();
        if (!WaitsForPerson()) {
            TellUnasked(L"the addresses to mail the share link to", L"Cancel, no address chosen");
            return IDCANCEL;
        }
        CSelectAdddressDlg dialog;
        const INT_PTR result = Run(prompt, dialog);
        if (result == IDOK)
            picker.Chosen = dialog.m_arrSelected;
        return result;
    }
    case TELVA_PROMPT_DIALOG_MODIFY_SHARE: {
        auto* asked = dynamic_cast<ModifySharePrompt*>(&prompt);
        if (!asked)
            return IDCANCEL;
        if (!WaitsForPerson()) {
            // Only the first path names the folder in the line. The list is tested before front()
            // is called, which is undefined for an empty vector.
            TellUnasked(
                L"the members of the team folder " +
                    (asked->Paths.empty() ? CString() : TelvaUtils::GetLeafName(asked->Paths.front(), L'\\')),
                L"Cancel, nothing changed");
            return IDCANCEL;
        }
        CModifyShareSettingsDlg dialog;
        dialog.m_Paths = asked->Paths;
        dialog.m_pSession = asked->pSession;
        // The dialog takes its paths, its session and the two ids one by one, since it never sees
        // the prompt itself; all must be set before Run creates the window.
        dialog.SetShareIDs(asked->strNasId, asked->strShareId);
        dialog.m_bNoAppWindow = asked->bNoAppWindow ? 1 : 0;
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_FOLDER_PAIRS: {
        auto& pairs = static_cast<ConnectionDialogPrompt&>(prompt);
        if (!WaitsForPerson()) {
            TellUnasked(L"manage the paired folders of " +
                            (pairs.pConnection ? pairs.pConnection->GetDisplayName() : CString()),
                        L"Close, nothing changed");
            return IDCANCEL;
        }
        // The pairs window also receives this service, for the prompts it raises itself, along
        // with the connection and the pCancelled pointer.
        CManFolderPairDlg dialog(pairs.pConnection, pairs.pCancelled, this,
                                 pairs.hOwner ? CWnd::FromHandle(pairs.hOwner) : nullptr);
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_SELF_TEST: {
        auto& test = static_cast<ConnectionDialogPrompt&>(prompt);
        if (!WaitsForPerson()) {
            TellUnasked(L"the self-test of " +
                            (test.pConnection ? test.pConnection->GetDisplayName() : CString()),
                        L"Cancel, nothing tested");
            return IDCANCEL;
        }
        CAutoTestDlg dialog(test.hOwner ? CWnd::FromHandle(test.hOwner) : nullptr);
        dialog.m_pConnection = test.pConnection;
        // The page keeps a pointer to the wizard, while the wizard takes over ownership of the
        // page. Both end with this block, after Run has returned.
        dialog.AppendPage(std::make_unique<CAutoTestPage1>(&dialog));
        // The main window routes the connection's checks, the state changes and the memory
        // alarm to the wizard while it runs.
        IMainWindowService* window = TelvaGetMainWindow();
        // The main window pointer is captured by value. Run wraps this callback and calls it
        // first, with the window and later with null, so the main window's record is cleared when
        // the wizard goes.
        dialog.m_onWindow = [window](HWND hwnd) {
            if (window)
                window->SetSelfTestWindow(hwnd);
        };
        return Run(prompt, dialog);
    }
    case TELVA_PROMPT_DIALOG_SELECTIVE_SYNC: {
        auto* asked = dynamic_cast<SelectiveSyncPrompt*>(&prompt);
        if (!asked)
            return IDCANCEL;
        SelectiveSyncPrompt& selective = *asked;
        if (!WaitsForPerson()) {
            TellUnasked(L"the folders of " + selective.strNasFolder + L" to sync on this PC",
                        L"Cancel, the selection stays as it was");
            return IDCANCEL;
        }
        CSelectiveSyncDlg dialog;
        dialog.m_pConnection = selective.pConnection;
        dialog.m_strNasFolder = selective.strNasFolder;
        dialog.m_strShareKey = selective.strShareKey;
        dialog.m_bEditMode = selective.bEditMode;
        // A copy of the list as the opener gave it. The dialog only holds a pointer to it, so it
        // must live in this scope until Run is over, and it stays apart from selective.Excluded,
        // which is rewritten below.
        const std::vector<CString> opener = selective.Excluded;
        dialog.m_pOpenerList = &opener;
        const INT_PTR result = Run(prompt, dialog);
        // Both lists are replaced together and only with IDOK; after a Cancel the prompt still
        // holds the selection it came with.
        if (result == IDOK) {
            selective.Excluded = dialog.m_arrExcluded;
            selective.Selected = dialog.m_arrSelected;
        }
        return result;
    }
    default:
        // A prompt of kind TELVA_PROMPT_DIALOG_DETAILS also ends here if it is passed to DoModal
        // instead of Show.
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPromptDialogs::DoModal no dialog of kind %d; answered IDCANCEL",
                  prompt.nKind);
        return IDCANCEL;
    }
}

// A template and not a method taking a base class, because m_onWindow is a member of each dialog
// kind and the wizard host has its own. The service must outlive the dialog, as the callback holds
// this and the prompt's address.
template <class Dialog>
INT_PTR CTelvaPromptDialogs::Run(PromptDialog& prompt, Dialog& dialog) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The null entry says "starting, no window yet". Close needs it: between here and the
        // creation of the window it finds the prompt and can leave its wish in m_closeAsked.
        m_running[&prompt] = nullptr;
    }
    // A dialog's own use of the window comes first (the self-test names it to the main
    // window).
    dialog.m_onWindow = [this, &prompt, own = std::move(dialog.m_onWindow)](HWND hwnd) {
        // The inner callback runs before the lock is taken, so it may call back into this service;
        // std::mutex cannot be locked twice by one thread.
        if (own)
            own(hwnd);
        std::lock_guard<std::mutex> hold(m_lock);
        // Called with null when the window goes. The entry then stays with a null handle, and
        // nothing is posted to a dead window while DoModal is still returning.
        m_running[&prompt] = hwnd;
        // A close asked before the window was there ends it as soon as it runs.
        if (hwnd && m_closeAsked.erase(&prompt))
            ::PostMessageW(hwnd, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    };
    // The lock must not be held here: the callback above locks it on this same thread, and Close
    // has to get through while the dialog is open.
    const INT_PTR result = dialog.DoModal();
    std::lock_guard<std::mutex> hold(m_lock);
    m_running.erase(&prompt);
    // A Close that came after the window was gone has put the prompt in m_closeAsked again. Left
    // there, it would end the next dialog run for the same prompt at once.
    m_closeAsked.erase(&prompt);
    return result;
}

// Null means either that the prompt has no dialog running or that its window is not made yet;
// callers treat the two alike. The handle is a snapshot, as the lock is released on return.
HWND CTelvaPromptDialogs::WindowOf(const PromptDialog& prompt) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_running.find(&prompt);
    return found == m_running.end() ? nullptr : found->second;
}

// Never waits for the dialog to end. With a window the close message is posted; during start-up
// the wish is stored for Run's callback; for a prompt that is not running nothing happens, and
// nothing is remembered.
void CTelvaPromptDialogs::Close(PromptDialog& prompt) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_running.find(&prompt);
    if (found == m_running.end())
        return;
    if (found->second)
        ::PostMessageW(found->second, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    else
        m_closeAsked.insert(&prompt);
}

// FALSE when there is no window yet or any more, or when the post itself fails. TRUE says only
// that the message was queued, not that it was handled.
BOOL CTelvaPromptDialogs::PostToDialog(PromptDialog& prompt, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = WindowOf(prompt);
    return hwnd && ::PostMessageW(hwnd, message, wParam, lParam);
}

void CTelvaPromptDialogs::Raise(PromptDialog& prompt) {
    if (HWND hwnd = WindowOf(prompt))
        ::SetForegroundWindow(hwnd);
}

// Modeless: returns as soon as the popup is on the screen. Calling it again for the same prompt
// reuses the window and gives it the new text and place.
BOOL CTelvaPromptDialogs::Show(PromptDialog& prompt) {
    if (prompt.nKind != TELVA_PROMPT_DIALOG_DETAILS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaPromptDialogs::Show no window of kind %d", prompt.nKind);
        return FALSE;
    }
    auto& details = static_cast<DetailsBalloonPrompt&>(prompt);
    // The key is the prompt's address, and operator[] makes an empty entry on first use. The
    // opener has to call Release before its prompt goes, or a later prompt at the same address
    // would find this popup.
    std::unique_ptr<CHelpDlg>& popup = m_popups[&prompt];
    CWnd* owner = details.hOwner ? CWnd::FromHandle(details.hOwner) : nullptr;
    if (!popup) {
        popup = std::make_unique<CHelpDlg>();
        if (!popup->Create(owner)) {
            // The entry stays but is null again, so the next Show tries once more; Hide, Release
            // and IsShown test for such an entry.
            popup.reset();
            return FALSE;
        }
    }
    popup->m_nLinkAction = details.nLinkKind;
    popup->m_pNotifyWnd = owner;
    popup->SetLinkText(details.strText);
    const RECT& r = details.rcPlace;
    // ShowAt takes a size and not a corner: a place of left 100, top 50, right 400, bottom 250 is
    // passed as 100, 50, 300, 200.
    popup->ShowAt(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return TRUE;
}

// The window is kept, so the next Show need not create it again; Release is what ends it.
void CTelvaPromptDialogs::Hide(PromptDialog& prompt) {
    const auto found = m_popups.find(&prompt);
    if (found != m_popups.end() && found->second && found->second->GetSafeHwnd())
        found->second->ShowWindow(SW_HIDE);
}

void CTelvaPromptDialogs::Release(PromptDialog& prompt) {
    const auto found = m_popups.find(&prompt);
    if (found == m_popups.end())
        return;
    // The window is destroyed while its CHelpDlg still exists, and only then does erase delete the
    // object.
    if (found->second && found->second->GetSafeHwnd())
        found->second->DestroyWindow();
    m_popups.erase(found);
}

// False as well for a prompt that was never shown, for one whose popup could not be created and
// for one that is hidden.
BOOL CTelvaPromptDialogs::IsShown(const PromptDialog& prompt) const {
    const auto found = m_popups.find(&prompt);
    return found != m_popups.end() && found->second && found->second->GetSafeHwnd() &&
           found->second->IsWindowVisible();
}

// The popup stays owned by m_popups, so the pointer is good only until Release for the same
// prompt.
CHelpDlg* CTelvaPromptDialogs::PopupOf(const PromptDialog& prompt) const {
    const auto found = m_popups.find(&prompt);
    return found == m_popups.end() ? nullptr : found->second.get();
}
