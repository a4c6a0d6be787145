// Test-only hooks of the window layer: the screen a test plays, the answers of the modal
// helpers (message boxes, pickers, pop-up menus), the recorders of the shell calls (launches,
// the notification-area icon), the owner-thread check and the thread idle hooks. Product
// code never includes this header. The platform reset (win32test::ResetPlatform) puts every
// hook back: 96 DPI, a 1920 x 1080 screen with a bottom task bar, Windows 10's colours, no
// scripted answers, empty records, launches recorded instead of run, and the owner-thread
// check stopping the test at the first violation.
#pragma once

#include "User.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win32test {

// ---- the screen ----
struct ScreenConfig {
    int dpi = 96; // LOGPIXELSX and LOGPIXELSY
    RECT bounds{0, 0, 1920, 1080};
    RECT workArea{0, 0, 1920, 1040};
    RECT taskbar{0, 1040, 1920, 1080}; // the "Shell_TrayWnd" window's rectangle
    POINT cursor{0, 0};
    UINT doubleClickTime = 500;
};
void SetScreen(const ScreenConfig& screen);
ScreenConfig GetScreen();
void SetDpi(int dpi);
void SetSysColor(int index, COLORREF color);
// Overrides one GetSystemMetrics answer (the others follow the DPI).
void SetSystemMetric(int index, int value);

// ---- the clipboard ----
// The text on the clipboard (CF_UNICODETEXT, or CF_TEXT converted), nullopt when there is none.
std::optional<std::wstring> ClipboardText();
std::vector<UINT> ClipboardFormats();
// Another program holds the clipboard open: OpenClipboard fails with ERROR_ACCESS_DENIED.
void SetClipboardHeldElsewhere(bool held);

// ---- the owner-thread check ----
// A window's state changes only on its owner thread. A change asked from another thread
// (SetWindowPos, ShowWindow, EnableWindow, SetWindowLong, SetProp, InvalidateRect, scroll
// bars...) is a fault: Fatal stops the program with a message (the default in tests),
// Record keeps a description for TakeUiThreadViolations, Off lets it pass (the product:
// the change is carried out on the owner thread, as Windows does).
enum class UiThreadCheck { Off, Record, Fatal };
void SetUiThreadCheck(UiThreadCheck mode);
std::vector<std::string> TakeUiThreadViolations();

// ---- idle ----
// Runs `action` on the thread the next time it waits for messages with nothing to do (in
// any message loop, a modal one included). A test whose windows live on its own thread
// drives a modal dialog this way. When the action took messages itself (the driver runs the
// messages of its input), the wait returns (GetMessage with a WM_NULL), so the loop around
// it sees what they changed, a dialog that ended among them included.
void WhenIdle(DWORD threadId, std::function<void()> action);
// The number of times the thread has gone idle (blocked in a message wait with nothing to
// do) so far, and a wait in real time until it is idle again after that count.
uint64_t IdleCount(DWORD threadId);
bool WaitIdle(DWORD threadId, uint64_t afterCount, DWORD timeoutMs);
bool IsIdle(DWORD threadId);
// The earliest due time (on the clock, in nanoseconds as win32::ClockNowNs) of the window and
// thread timers of a thread (0: of any thread of the process), or -1 when there is none.
LONGLONG NextTimerDueNs(DWORD threadId = 0);
// The period in milliseconds of a window's timer (as SetTimer kept it), or -1 when the
// window has no timer of that id.
LONGLONG WindowTimerPeriodMs(HWND hWnd, UINT_PTR id);
// The threads of this process that own windows or timers.
std::vector<DWORD> UiThreads();
// Runs fn on the thread (which must take messages) and waits for it.
void RunOnThread(DWORD threadId, const std::function<void()>& fn);
// Queues fn to run on the thread the next time it takes messages.
bool PostToThread(DWORD threadId, std::function<void()> fn);

// ---- message boxes ----
struct MessageBoxCall {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
    int answer = 0;
};
// The answers of the next MessageBox calls, in order. Without one a box answers its
// default button.
void ScriptMessageBox(int answer);
std::vector<MessageBoxCall> MessageBoxCalls();

// ---- pickers ----
struct PickerCall {
    enum class Kind { Folder, OpenFile, SaveFile };
    Kind kind = Kind::Folder;
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initial; // folder or file name offered
    std::wstring filter;  // file pickers: the filter pairs joined by '|'
    UINT flags = 0;       // the folder browser's BIF_* flags, the file pickers' OFN_* flags
    std::wstring status;  // the folder browser: the status text its callback set last
    std::optional<std::wstring> answer;
};
// The answer of the next picker: a path, or nullopt for Cancel. Without one a picker is
// cancelled.
void ScriptPicker(std::optional<std::wstring> answer);
std::vector<PickerCall> PickerCalls();

// ---- pop-up menus ----
struct PopupMenuCall {
    HWND owner = nullptr;
    POINT point{};
    UINT flags = 0;
    std::vector<UINT> ids;           // the items' command ids (0 for separators and pop-ups)
    std::vector<std::wstring> texts; // their texts
    std::vector<UINT> states;        // MF_GRAYED, MF_CHECKED...
    UINT answer = 0;
};
// The command chosen in the next TrackPopupMenu (0: dismissed).
void ScriptPopupMenu(UINT command);
std::vector<PopupMenuCall> PopupMenuCalls();

// ---- shell launches ----
struct ShellExecuteCall {
    HWND owner = nullptr;
    std::wstring verb;
    std::wstring file;
    std::wstring parameters;
    std::wstring directory;
    int show = 0;
};
std::vector<ShellExecuteCall> ShellExecuteCalls();
// A folder opened with items selected in it (SHOpenFolderAndSelectItems): full paths.
struct FolderSelectionCall {
    std::wstring folder;
    std::vector<std::wstring> items;
};
std::vector<FolderSelectionCall> FolderSelectionCalls();
// The result of the next launches (> 32 success, else an SE_ERR_* code); 42 by default.
void ScriptShellExecuteResult(INT_PTR result);
// Launches really run (xdg-open or the program) instead of being recorded.
void SetShellLaunchesRun(bool run);

// ---- the notification area ----
struct NotifyIconState {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::wstring tip;
    std::wstring info;
    std::wstring infoTitle;
    DWORD infoFlags = 0;
    UINT timeout = 0;
    UINT version = 0;
    bool hidden = false;
};
struct NotifyIconCall {
    DWORD message = 0; // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION, NIM_SETFOCUS
    UINT flags = 0;    // NIF_* of the call
    NotifyIconState data;
    BOOL result = FALSE;
};
std::vector<NotifyIconCall> NotifyIconCalls();
// The icons shown now.
std::vector<NotifyIconState> NotifyIcons();
// Makes Shell_NotifyIcon fail (as when the task bar is not there yet).
void SetNotifyAreaAvailable(bool available);
// Explorer starts again: every icon is gone, and the "TaskbarCreated" message is posted to
// every top-level window.
void RestartNotifyArea();
// What the user does to an icon (WM_LBUTTONDBLCLK, WM_RBUTTONUP, NIN_BALLOONUSERCLICK...):
// its callback message is posted to its window as the icon's version shapes it. FALSE for
// an icon that is not there or has no callback message.
BOOL PostNotifyIconEvent(HWND hwnd, UINT id, UINT event, POINT anchor = {0, 0});

// ---- the display ----
// Hands the display what the calling thread's windows show now, as when the thread waits
// for messages, and waits until it is on the X server; false without a display or after
// `ms`.
bool FlushDisplay(DWORD ms = 10000);
// The X window that mirrors a top-level window, 0 for none.
uint32_t DisplayWindowOf(HWND hwnd);
// Runs on the display's thread each time it is about to send a frame (null: nothing).
void SetDisplayBeforeSending(std::function<void()> hook);
// How many times the display has applied window states handed to it so far.
uint64_t DisplayStatesApplied();

// ---- the end of the session ----
// The next SIGTERM or SIGINT counts again as the first (after EnableEndSessionSignals).
void RearmEndSessionSignals();

} // namespace win32test
