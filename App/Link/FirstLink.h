// The first-use link of a NAS: sign in to it with a user's password as the setup wizard's
// sign-in does, then hand the new connection, with the pair of a local folder and the
// user's home sync folder on the NAS, to the controller's configuration store
// (`CTelvaDlg::AddConnection`), which stores both as the program loads them at its next
// start. A link that is already stored is found and left alone, so linking twice adds
// nothing. The controller given is one of this process, not the running program's: it
// stores the connection and does not start it; the program does at its start.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class CTelvaDlg;

struct FirstLinkRequest {
    CString strAddress; // the NAS as typed: an address or host name, no port
    USHORT usPort = 0;
    BOOL bSecure = TRUE;
    CString strUserName;
    CString strPassword;
    CString strLocalFolder; // a Windows path ("Z:\home\ann\Telva")
    CString strNasFolder;   // the NAS folder to pair ("/Public"); empty: the home sync folder
};

enum class FirstLinkResult {
    Linked,        // stored now
    AlreadyLinked, // this NAS and folder were paired before; nothing changed
    FolderTaken,   // this NAS is paired with another local folder, or the folder with another NAS
    SignInFailed,  // the NAS did not let the user in, or could not be reached
    StoreFailed,   // the configuration store refused the connection or its pair
};

struct FirstLinkOutcome {
    FirstLinkResult result = FirstLinkResult::StoreFailed;
    CString strNasFolder;   // the pair's NAS folder ("/home/.Telva")
    CString strOtherFolder; // FolderTaken: the local folder or NAS paired already
    int nEngineCode = 0;    // SignInFailed: the engine's answer
    CString strMessage;     // SignInFailed: the program's own words for it
};

// Links the NAS of the request through `dlg`, whose registry root and information-folder
// root are set. Blocks for the sign-in (bounded by the engine's time-outs).
FirstLinkOutcome TelvaFirstLink(CTelvaDlg& dlg, const FirstLinkRequest& request);
