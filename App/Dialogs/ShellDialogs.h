// The program's windows for the controller's shell and tray requests. Of them the program
// has the smart-delete reminder; the sharing dialogs' and the camera import's threads are
// not among its windows yet, so their requests open nothing. Without a display nobody can
// answer the reminder: it is answered as its close box answers it (remind again), with a log
// line and one line on the standard error.
#pragma once

#include "ShellDialogService.h"

#include <atomic>

class CTelvaShellDialogs : public IShellDialogService {
public:
    CWinThread* NewShareUserThread(const CString& path, HWND mainWindow, ISessionService* session) override;
    CWinThread* NewShareFileUserThread(const std::vector<CString>& names, const std::vector<CString>& second,
                                       const CString& folder, HWND mainWindow,
                                       ISessionService* session) override;
    CWinThread* NewCameraImportThread(ISessionService* defaultSession, const CString& drive, BOOL fromMenu,
                                      HWND mainWindow) override;
    BOOL RunSmartDeleteWarning(const CString& text) override;

    // Whether the reminder runs for a person while there is no display (the tests drive it).
    std::atomic<bool> m_bAskWithoutDisplay{false};
};
