// The dialogs the engine prompt thread shows for the sessions, the connections and the
// update check, as the prompt thread and the sessions see them: the fields filled before a
// dialog runs and the answer read back after it, and the one interface that runs them
// modally. The windows themselves belong to the dialog modules; a test answers through a
// scripted implementation of the same interface.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <map>
#include <string>
#include <vector>

struct NorbFileInfo;
class IConnectionService;
class ISessionService;

// The kinds of prompt the prompt thread is asked for (with a session, a connection, or
// none for the update check's notices 6 to 9); the connections queue theirs through the
// main window.
#define TELVA_PROMPT_CONFLICT_FILES 1
#define TELVA_PROMPT_CASE_CONFLICTS 2
#define TELVA_PROMPT_EMPTY_SYNC_FOLDER 3
#define TELVA_PROMPT_CONFLICT_POLICY 4 // which side's settings win
#define TELVA_PROMPT_CONFIG_AUTH 5     // the configuration password
#define TELVA_PROMPT_REMOVAL_FAILED 10

// The kinds of prompt dialog.
#define TELVA_PROMPT_DIALOG_CASE_CONFLICT 1   // names that differ only in case
#define TELVA_PROMPT_DIALOG_CONFLICT_FILE 2   // a file changed on both sides
#define TELVA_PROMPT_DIALOG_EMPTY_FOLDER 3    // a synchronised folder became empty
#define TELVA_PROMPT_DIALOG_CONFLICT_POLICY 4 // the conflict policy of a NAS configuration
#define TELVA_PROMPT_DIALOG_CONFIG_AUTH 5     // credentials of a NAS configuration request
#define TELVA_PROMPT_DIALOG_NOTICE 6          // a notice of the update check
#define TELVA_PROMPT_DIALOG_DOWNLOAD 7        // the download of a new version
#define TELVA_PROMPT_DIALOG_SHARING_CENTER 8  // the sharing centre of a connection
#define TELVA_PROMPT_DIALOG_DETAILS 9         // the main page's details balloon
// The dialogs the main page's commands open for a connection.
#define TELVA_PROMPT_DIALOG_LOGOUT 10          // the removal's confirmation
#define TELVA_PROMPT_DIALOG_EDIT_CONNECTION 11 // the edit-connection wizard
#define TELVA_PROMPT_DIALOG_EDIT_REMINDER 12   // the reminder before editing a connected one
#define TELVA_PROMPT_DIALOG_CONNECTION_TEST 13
#define TELVA_PROMPT_DIALOG_LOG_CENTER 14
#define TELVA_PROMPT_DIALOG_SYNC_ERRORS 15
#define TELVA_PROMPT_DIALOG_SMART_DELETE 16
#define TELVA_PROMPT_DIALOG_FOLDER_PAIRS 17
// The address picker of the share-link mail.
#define TELVA_PROMPT_DIALOG_SELECT_ADDRESS 18
// The problem report: the debug logs packed for the maker's support.
#define TELVA_PROMPT_DIALOG_SEND_LOGS 19
// The settings of a team folder the user shares ("Modify the Team Folder").
#define TELVA_PROMPT_DIALOG_MODIFY_SHARE 20
// The self-test wizard the advanced settings open (its first page, on the first connection).
#define TELVA_PROMPT_DIALOG_SELF_TEST 21
// The folders of a pair's NAS folder that come to this PC (the add and edit pair dialogs).
#define TELVA_PROMPT_DIALOG_SELECTIVE_SYNC 22

struct PromptDialog {
    explicit PromptDialog(int kind) : nKind(kind) {}
    virtual ~PromptDialog() = default;
    PromptDialog(const PromptDialog&) = delete;
    PromptDialog& operator=(const PromptDialog&) = delete;
    const int nKind;
};

// A group of names that differ only in case. Filled: the pair (whose local folder and NAS
// cache tree tell which new names are free), the NAS parent folder, the local item's path in
// its stored case (empty when there is none) and the leaf names of the NAS files and
// folders. Answered: old full path -> new full path for every listed item (an item the user
// kept maps to itself); local items joined to the local parent with a backslash, NAS items
// to the NAS parent with a slash.
struct CaseConflictPrompt : PromptDialog {
    CaseConflictPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_CASE_CONFLICT) {}
    ISessionService* pSession = nullptr;
    CString strNasParentPath, strLocalDisplayPath;
    std::vector<CString> NasFileNames, NasFolderNames;
    std::map<std::wstring, CString> FolderRenames, FileRenames;
};

// One conflicting file. Filled: the pair and its connection (which keeps the conflict
// policy that "Don't ask me again" saves), whether this is the first conflict ever asked
// about, the pair's closing flag, the local parent folder and the file's name, the two
// sides' file information, and how many conflicts wait. Answered: the choice 1 to 4 (1
// rename the files on the computer, 2 rename the files on the NAS, 3 replace the files on
// the NAS, 4 replace the files on the computer).
struct ConflictFilePrompt : PromptDialog {
    ConflictFilePrompt() : PromptDialog(TELVA_PROMPT_DIALOG_CONFLICT_FILE) {}
    ISessionService* pSession = nullptr;
    IConnectionService* pConnection = nullptr;
    BOOL bFirstTime = FALSE;
    LONG* pClosing = nullptr;
    CString strLocalParent, strFileName;
    const NorbFileInfo* pLocalInfo = nullptr;
    const NorbFileInfo* pNasInfo = nullptr;
    UINT unPending = 0;
    int nChoice = 0;
};

// A synchronised folder that lost its files on one side: the pair's NAS and local paths and
// the text (string id) of the side. The answer is the dialog's result.
struct EmptySyncFolderPrompt : PromptDialog {
    EmptySyncFolderPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_EMPTY_FOLDER) {}
    CString strNasPath, strLocalPath;
    UINT unTextId = 0;
};

// The conflict policy a NAS configuration asks for: answered 1 or 2, 0 when none was chosen.
struct ConflictPolicyPrompt : PromptDialog {
    ConflictPolicyPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_CONFLICT_POLICY) {}
    CString strConnectionName;
    int nPolicy = 0;
};

// The management password of a connection's NAS, which the NAS wants before some of its
// clients' settings change: in, the password the connection holds, tried first; out, on
// IDOK, the password the NAS accepted and its verdict (0).
struct ConfigAuthPrompt : PromptDialog {
    ConfigAuthPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_CONFIG_AUTH) {}
    IConnectionService* pConnection = nullptr;
    CString strText;
    int nValue = 0;
};

// A notice of the update check: title (the headline), text (the message, a part between
// "<a>" and "</a>" a link) and caption (the product's name), the notice's option flag (1
// for a manual check), whether it offers the update (Update and Cancel, else OK only) and
// whether it leaves out the "Don't ask me again" box.
struct NoticePrompt : PromptDialog {
    NoticePrompt() : PromptDialog(TELVA_PROMPT_DIALOG_NOTICE) {}
    CString strTitle, strText, strCaption;
    int nOption = 0;
    int nUpdateMode = 0;
    int bHideCheckBox = 0;
};

// The download of a new version from the list of addresses: the file it wrote, or the
// error string id when it failed (0: none).
struct DownloadPrompt : PromptDialog {
    DownloadPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_DOWNLOAD) {}
    std::vector<CString> Addresses;
    CString strDownloadedFile;
    int nErrorString = 0;
};

// The sharing centre of a connection, run modally from the main page: the connection and
// the start value (0, or 1 when the NAS list's invitation badge opened it).
struct SharingCenterPrompt : PromptDialog {
    SharingCenterPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_SHARING_CENTER) {}
    IConnectionService* pConnection = nullptr;
    int nStartValue = 0;
};

// The details balloon of the main page, shown without a modal loop beside the cursor: its
// text with <a> links, what a link does (1 release the login-retry wait, 2 edit the
// connection, 3 the proxy settings, 4 reconnect, 5 tell the owner, 7 sync the folders now,
// 8 edit ("1") or reconnect ("2"), 9 check the folders' state again, 10 the tutorial page),
// the page its links post to, and its place in screen coordinates. Any link closes it.
struct DetailsBalloonPrompt : PromptDialog {
    DetailsBalloonPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_DETAILS) {}
    CString strText;
    int nLinkKind = 0;
    HWND hOwner = nullptr;
    RECT rcPlace{};
};

// One of the dialogs the main page opens for a connection (null: all connections, for the
// log centre), run modally: the removal's mode and the connection's name for the
// confirmation, the page's cancelled flag for the edit wizard and the folder-pair manager,
// and the window that owns it.
struct ConnectionDialogPrompt : PromptDialog {
    explicit ConnectionDialogPrompt(int kind) : PromptDialog(kind) {}
    IConnectionService* pConnection = nullptr;
    int nMode = 0;
    CString strName;
    BOOL* pCancelled = nullptr;
    HWND hOwner = nullptr;
};

// The contacts' addresses to mail a share link to: answered IDOK with the addresses chosen,
// in the order shown.
struct SelectAddressPrompt : PromptDialog {
    SelectAddressPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_SELECT_ADDRESS) {}
    std::vector<CString> Chosen;
};

// The settings of a team folder the user shares: the pair that holds it, its local path
// (the path list), the NAS id and the share id, and whether its window has a task-bar
// button of its own (the sharing centre's has none). IDOK when the sharing changed.
struct ModifySharePrompt : PromptDialog {
    ModifySharePrompt() : PromptDialog(TELVA_PROMPT_DIALOG_MODIFY_SHARE) {}
    ISessionService* pSession = nullptr;
    std::vector<CString> Paths;
    CString strNasId, strShareId;
    BOOL bNoAppWindow = TRUE;
    void SetShareIds(const CString& nasId, const CString& shareId) {
        strNasId = nasId;
        strShareId = shareId;
    }
};

// The folders of a pair's NAS folder that are left out on this PC. Filled: the pair's
// connection, its NAS folder (an absolute NAS path), the share key of that folder, whether an
// existing pair is edited, and the pair's exclusion list (folder paths relative to the NAS
// folder, beginning with "/"; "/" alone: nothing comes, empty: everything). Answered on IDOK:
// the new exclusion list and the folders chosen again; on any other answer both lists are as
// they were filled.
struct SelectiveSyncPrompt : PromptDialog {
    SelectiveSyncPrompt() : PromptDialog(TELVA_PROMPT_DIALOG_SELECTIVE_SYNC) {}
    IConnectionService* pConnection = nullptr;
    CString strNasFolder, strShareKey;
    BOOL bEditMode = FALSE;
    std::vector<CString> Excluded;
    std::vector<CString> Selected;
};

class IPromptDialogService {
public:
    virtual ~IPromptDialogService() = default;
    // Runs the dialog of the prompt modally on the calling thread (a user-interface thread,
    // whose messages it serves meanwhile): IDOK with the answer fields filled, IDCANCEL, or
    // the dialog's own result (2 for a download the user stopped).
    virtual INT_PTR DoModal(PromptDialog& prompt) = 0;
    // Ends the prompt's running dialog as its close box does: the close is posted to the
    // dialog, so any thread may ask while the dialog runs.
    virtual void Close(PromptDialog& prompt) = 0;
    // Brings the prompt's running dialog to the foreground.
    virtual void Raise(PromptDialog& prompt) = 0;
    // Posts a message to the prompt's running dialog: FALSE when none runs.
    virtual BOOL PostToDialog(PromptDialog& prompt, UINT message, WPARAM wParam, LPARAM lParam) {
        (void)prompt;
        (void)message;
        (void)wParam;
        (void)lParam;
        return FALSE;
    }
    // Shows the prompt's dialog without a modal loop (made on first use) and returns;
    // FALSE when it cannot be shown. Hide hides it again; IsShown tells whether it shows.
    virtual BOOL Show(PromptDialog& prompt) {
        (void)prompt;
        return FALSE;
    }
    virtual void Hide(PromptDialog& prompt) { (void)prompt; }
    // The prompt's shown dialog is no longer wanted (its owner goes): it is destroyed.
    virtual void Release(PromptDialog& prompt) { (void)prompt; }
    // Whether the dialogs of a kind are run at all; the prompt thread leaves a request whose
    // dialog is not served queued and serves the next one.
    virtual BOOL Serves(int dialogKind) const {
        (void)dialogKind;
        return TRUE;
    }
    // Whether a person answers: FALSE when the program has no display and each question is
    // answered at once as its Escape answers it (one that Escape leaves open: unanswered).
    virtual BOOL WaitsForPerson() const { return TRUE; }
    virtual BOOL IsShown(const PromptDialog& prompt) const {
        (void)prompt;
        return FALSE;
    }
};
