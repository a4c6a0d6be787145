// One client of the shell extension's pipe: a user-interface thread that the pipe server
// starts for each connected client and that deletes itself when its loop ends, and its
// worker, which reads one fixed-size request at a time, runs its command and writes one
// fixed-size reply. The worker owns the pipe instance: it disconnects and closes it before
// it tells its thread to end.
//
// Queries are answered on the worker from the controller's connections and pairs; what
// belongs to the main thread is posted to the controller's window with a heap copy of the
// path, which the handler frees.
#pragma once

#include "TelvaPipeProtocol.h"

#include "Afx.h"
#include "CString.h"
#include "WinTypes.h"

#include <atomic>

class CTelvaDlg;

// The thread messages of a client's thread: start the worker, end the loop (exit code 2),
// and stop the worker after its current request.
#define TELVA_PIPE_MSG_START_WORKER 2024
#define TELVA_PIPE_MSG_QUIT 2025
#define TELVA_PIPE_MSG_STOP 4025

// The controller's window messages of the shell's commands (lParam a heap copy of the path).
#define WM_TELVA_SHARE_FILE_REQUEST (WM_USER + 602)
#define WM_TELVA_DELETE_ARCHIVED (WM_USER + 1508)
#define WM_TELVA_RESTORE_ARCHIVED (WM_USER + 1509)
#define WM_TELVA_SHELL_PATH_COMMAND (WM_USER + 1510)
// The shell's post to the main page, carried to the controller's thread (lParam: a heap copy
// of the NAS's unique id, freed by the handler).
#define WM_TELVA_SHELL_MAIN_PAGE (WM_USER + 1539)
// lParam the connection whose NAS recycle bin opens in the browser.
#define WM_TELVA_OPEN_NAS_RECYCLE_BIN (WM_USER + 1513)
// wParam 0 shows the smart-delete warning unless the user switched it off.
#define WM_TELVA_SMART_DELETE_WARNING (WM_USER + 1520)

class CInstanceThread : public CWinThread {
    DECLARE_DYNCREATE(CInstanceThread)
public:
    CInstanceThread() = default;

    // Set by the server before the thread runs.
    HWND m_hMainWnd = nullptr;
    HANDLE m_hPipe = nullptr; // the worker's from the hand-over on
    CTelvaDlg* m_pController = nullptr;
    std::atomic<BOOL> m_bStop{FALSE};
    CString m_strPath; // the path of the request being served
    HANDLE m_hWorker = nullptr;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The worker procedure; its parameter is the CInstanceThread.
    static unsigned __stdcall CreatePipe(void* param);
    // Runs one request's command on the reply (its result preset to -1 by the caller).
    static void RunCommand(CTelvaDlg& controller, HWND window, const TelvaPipeRequest& request,
                           TelvaPipeReply& reply);

protected:
    void OnStartWorker(WPARAM wParam, LPARAM lParam);
    void OnQuit(WPARAM wParam, LPARAM lParam);
    void OnStop(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void Serve();
};
