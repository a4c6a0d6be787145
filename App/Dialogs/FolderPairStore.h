// Making a new folder pair live, as the add-pair dialog and the self-test both do: the
// pair's registry key and information folder are taken, its record is written, its session
// is made and, with its change monitor, started; the trigger event and the shell
// extension's list of folders follow. What went wrong is taken back: a key whose record
// could not be written or whose session could not be made is deleted with the pair's
// information folder.
#pragma once

#include "FolderPairInfo.h"

class IConnectionService;
class IMainWindowService;
class ISessionService;

enum class FolderPairStoreResult {
    Stored,         // the session runs (its change monitor may still have failed)
    NoKey,          // no pair key was free
    RegistryFailed, // the record could not be written
    SessionFailed,  // the connection made no session of it
};

struct FolderPairStoreOutcome {
    FolderPairStoreResult result = FolderPairStoreResult::NoKey;
    ISessionService* session = nullptr; // the new pair's session when stored
    BOOL monitorStarted = FALSE;        // its change monitor runs and the session was started
};

// `pair` comes with everything but its key path, number and information folder, which
// are filled in here. The system log names the pair's NAS folder by `loggedNasPath` when
// given (the self-test names the folder's full path), else by its share path.
FolderPairStoreOutcome TelvaStoreFolderPair(IMainWindowService* window, IConnectionService* connection,
                                            FolderPairInfo& pair, const CString* loggedNasPath = nullptr);
