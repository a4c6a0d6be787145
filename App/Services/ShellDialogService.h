// The windows the controller opens for the shell's and the tray's requests, each on a
// user-interface thread of its own, which belong to their subsystems (the sharing dialogs,
// the camera import, the smart-delete warning). The controller asks for a new thread object
// of a kind, made suspended with its automatic deletion off and its fields set; it resumes
// the thread, and joins and deletes it on the thread's end message. The owner of those
// windows registers itself; while none is registered no such window opens.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

class CWinThread;
class ISessionService;

// The end messages the threads post to the controller's window (wParam their exit code,
// lParam the thread's id).
#define WM_TELVA_CAMERA_IMPORT_ENDED (WM_USER + 1503)
#define WM_TELVA_SHARE_USER_ENDED (WM_USER + 1506)
#define WM_TELVA_SHARE_FILE_USER_ENDED (WM_USER + 1507)
// The thread message that asks a share thread to close its dialog and end.
#define TELVA_SHARE_THREAD_MSG_CLOSE 2724

class IShellDialogService {
public:
    virtual ~IShellDialogService() = default;

    // Sharing a folder with NAS users (10,000,000-byte stack); the pair that holds it, or
    // null.
    virtual CWinThread* NewShareUserThread(const CString& path, HWND mainWindow,
                                           ISessionService* session) = 0;
    // A share link for items of one folder: their names, a second list, the folder.
    virtual CWinThread* NewShareFileUserThread(const std::vector<CString>& names,
                                               const std::vector<CString>& second, const CString& folder,
                                               HWND mainWindow, ISessionService* session) = 0;
    // Importing from a camera's drive ("" from the program's menu, `fromMenu` 1) into the
    // default folder's pair (20,000,000-byte stack).
    virtual CWinThread* NewCameraImportThread(ISessionService* defaultSession, const CString& drive,
                                              BOOL fromMenu, HWND mainWindow) = 0;
    // The smart-delete warning (its text given), modal: TRUE when the user ticked
    // "Do not remind me again.".
    virtual BOOL RunSmartDeleteWarning(const CString& text) = 0;
};

IShellDialogService* TelvaGetShellDialogs();
void TelvaSetShellDialogs(IShellDialogService* dialogs);
