#include "ShellDialogs.h"

#include "SmartDeleteWarningDlg.h"
#include "TelvaDebugLog.h"

#include "Text.h"
#include "UserDisplay.h"

#include <cstdio>
#include <string>

CWinThread* CTelvaShellDialogs::NewShareUserThread(const CString&, HWND, ISessionService*) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaShellDialogs: no window for sharing a folder");
    return nullptr;
}

CWinThread* CTelvaShellDialogs::NewShareFileUserThread(const std::vector<CString>&,
                                                       const std::vector<CString>&, const CString&, HWND,
                                                       ISessionService*) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaShellDialogs: no window for a share link");
    return nullptr;
}

CWinThread* CTelvaShellDialogs::NewCameraImportThread(ISessionService*, const CString&, BOOL, HWND) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaShellDialogs: no window for a camera import");
    return nullptr;
}

BOOL CTelvaShellDialogs::RunSmartDeleteWarning(const CString& text) {
    if (!m_bAskWithoutDisplay && !win32::display::Active()) {
        CString line = L"Telva asked: " + text + L" - answered: OK, reminded again next time (no display)";
        line.Replace(L"\r", L" ");
        line.Replace(L"\n", L" ");
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaShellDialogs: %s", line.GetString());
        const std::string out = win32::WideToUtf8(line.GetString()) + "\n";
        fputs(out.c_str(), stderr);
        fflush(stderr);
        return FALSE;
    }
    SmartDeleteWarningDlg dialog(nullptr);
    dialog.m_strMessage = text;
    dialog.DoModal();
    return dialog.m_bDoNotRemind;
}
