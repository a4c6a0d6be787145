// The tests a local folder chosen for a folder pair must pass (A to I), shared by the setup
// wizard's folder-pair page, the add-sync-pair dialog and the folder-pair manager, and what
// they ask of the cloud-files library (which the space-saving choices of the add-pair dialog
// ask too).
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <functional>
#include <vector>

// The cloud-files library as the folder-pair dialogs use it: the program's library by
// default (Program()); a test gives its own answers.
struct FolderPairCloudFiles {
    // The main window exists and the cloud-files library is bound.
    std::function<bool()> isBound;
    // The folder is (in) a placeholder of some provider.
    std::function<bool(const CString&)> isPlaceholder;
    // The folder lies in a sync root; the state -1 another provider's, else whether this
    // program's root is still registered (0: a root left behind).
    std::function<BOOL(const CString&, LONG*)> isRegisteredSyncRoot;
    // Turns the folder's placeholders back into plain files: 0 on success.
    std::function<HRESULT(const CString&)> revertPlaceholders;
    // Registers and unregisters the folder as a sync root of the program's provider.
    std::function<int(const CString&, const CString&, const CString&)> registerSyncRoot;
    std::function<int(const CString&, const CString&)> unregisterSyncRoot;

    static FolderPairCloudFiles Program();
};

// The outcome of the checks: the message's string id (0: the folder passes) and the
// letter of the check that refused it.
struct LocalFolderVerdict {
    UINT unMessageId = 0;
    char chCheck = 0;
    explicit operator bool() const { return unMessageId == 0; }
};

// The system folders no pair may lie in: the expansions of "%WinDir%", "%ProgramW6432%"
// and "%ProgramFiles%", each with a final backslash (an empty one left out).
std::vector<CString> RefusedLocalLocations();

// Applies the checks A to I in order to the folder (without a final separator). `pending`
// are the local folders of the other pairs of the same wizard or dialog; `logPrefix` begins
// the log line of a refusal ("CAddSyncPairDlg::OnBnClickedAddLocalFolder"). A check whose
// query fails lets the folder pass that check; the file the checks open is closed on every
// path.
LocalFolderVerdict CheckLocalFolder(const CString& folder, const std::vector<CString>& pending,
                                    const std::vector<CString>& refused, const FolderPairCloudFiles& cloud,
                                    LPCWSTR logPrefix);

// The text begins with the root and then a separator, or is the root (without its final
// separator), compared without case: the data folder's own tree.
bool IsInsideFolder(const CString& path, const CString& root);
