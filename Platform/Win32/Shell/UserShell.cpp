/*
 * Answers a program's shell and common-dialog calls: message boxes, launches, file pickers and
 * notification-area icons. Boxes and pickers are not drawn here; a call takes the next scripted
 * answer, or falls back to a default, and is recorded. Launches are recorded too and, while
 * launchesRun is set, carried out through /bin/sh. Icon calls change a model keyed by window and
 * id; what the model accepts goes on to the desktop tray, whose clicks come back as posted
 * callback messages. One ShellState behind one lock holds the queues, records and icons, and
 * launching, posting and telling the desktop happen after that lock is released.
 */
#include "UserShell.h"

#include "Processes.h"
#include "ShellTray.h"

#include "CodePages.h"
#include "LastError.h"
#include "PathMap.h"
#include "TestHooks.h"
#include "Text.h"
#include "UserTestHooks.h"
#include "WinError.h"

#include <deque>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using win32test::MessageBoxCall;
using win32test::NotifyIconCall;
using win32test::NotifyIconState;
using win32test::PickerCall;
using win32test::ShellExecuteCall;

// The answer queues are consumed front first, one entry per call, while launchResult stays in
// force until it is set again. The call lists only grow until a reset. Whoever touches a field
// holds lock, which is not recursive, so code holding it must not call back into a function here
// that takes it.
struct ShellState {
    std::mutex lock;
    std::deque<int> boxAnswers;
    std::vector<MessageBoxCall> boxCalls;
    // An entry without a value is a scripted cancel, which differs from an empty queue only in
    // that it uses up one entry.
    std::deque<std::optional<std::wstring>> pickerAnswers;
    std::vector<PickerCall> pickerCalls;
    std::vector<ShellExecuteCall> launches;
    std::vector<win32test::FolderSelectionCall> folderSelections;
    INT_PTR launchResult = 42;
    bool launchesRun = true; // the product runs them; the tests' reset records them
    // Window and id together identify an icon, so two windows may both use id 1, and one window
    // may own several icons.
    std::map<std::pair<HWND, UINT>, NotifyIconState> icons;
    std::vector<NotifyIconCall> iconCalls;
    bool notifyAreaAvailable = true;
};

// Built on first use and never destroyed, so a thread still running while the process exits does
// not meet a dead mutex.
ShellState& S() {
    static ShellState* state = new ShellState;
    return *state;
}

// One value per thread, so a failed picker on one thread does not show up in CommDlgExtendedError
// on another.
thread_local DWORD t_commDlgError = 0;

const bool kResetRegistered = win32test::RegisterResetHook([] {
    // The desktop's items go first, outside the model's lock: the bus thread takes that lock
    // for a click it is handing on, and the reset waits for the thread.
    win32::tray::Shutdown();
    ShellState& s = S();
    std::lock_guard guard(s.lock);
    // The fields are put back one by one because the mutex makes ShellState unassignable; a field
    // added to the struct needs its own line here.
    s.boxAnswers.clear();
    s.boxCalls.clear();
    s.pickerAnswers.clear();
    s.pickerCalls.clear();
    s.launches.clear();
    s.folderSelections.clear();
    s.launchResult = 42;
    s.launchesRun = false;
    s.icons.clear();
    s.iconCalls.clear();
    s.notifyAreaAvailable = true;
});

std::wstring Text(LPCWSTR s) {
    return s ? std::wstring(s) : std::wstring();
}

// The buttons of a box in their order on screen; the default is MB_DEFBUTTONn of them.
std::vector<int> Buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        return {IDOK};
    }
}

// The program and its arguments for posix_spawn, the Windows quoting rules applied.
std::vector<std::string> SplitArguments(const std::wstring& line) {
    std::vector<std::string> out;
    for (const std::wstring& word : win32::SplitCommandLine(line))
        out.push_back(win32::WideToUtf8(word));
    return out;
}

// A drive path such as C:\a.txt has a colon but no "://", so it is not taken for an address;
// "mailto:" counts only at the very start, and in lower case.
bool IsAddress(const std::wstring& file) {
    return file.find(L"://") != std::wstring::npos || file.rfind(L"mailto:", 0) == 0;
}

// Starts argv detached from this process (a shell in between is waited for, so no
// child is left behind); false when nothing could be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& directory) {
    // The directory arrives as $0 and the program with its arguments as "$@", so blanks or quotes
    // in them need no escaping and are not read as shell text. A failed cd is ignored and the
    // program starts in the inherited directory. The final & lets the shell exit at once instead
    // of staying for the program's lifetime.
    std::string script = "cd \"$0\" 2>/dev/null; exec \"$@\" </dev/null >/dev/null 2>&1 &";
    std::vector<std::string> args{"sh", "-c", script, directory.empty() ? "." : directory};
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<char*> cargs;
    // These pointers lead into the strings of args, so args must not grow or change from here
    // until posix_spawn has returned.
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, cargs.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; without the retry the shell would be left as a zombie and
    // status would still be 0, which reads as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // This is the exit status of the shell in between, not of the program, which runs on in the
    // background.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns 42 for success, as any value above 32 means success to ShellExecute callers, or an
// SE_ERR_ code, which they take as failure. Addresses are sorted out first because they are not
// paths and must not go through MapWindowsPath.
INT_PTR RunLaunch(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters,
                  const std::wstring& directory) {
    std::string dir;
    // A directory that cannot be mapped does not fail the launch; it counts as not given, and
    // SpawnDetached then uses the current one.
    if (!directory.empty() && win32::MapWindowsPath(directory, dir) != 0)
        dir.clear();
    if (IsAddress(file))
        return SpawnDetached({"xdg-open", win32::WideToUtf8(file)}, dir) ? 42 : SE_ERR_NOASSOC;
    std::string posix;
    if (win32::MapWindowsPath(file, posix) != 0)
        return SE_ERR_FNF;
    struct stat st {};
    if (stat(posix.c_str(), &st) != 0)
        return SE_ERR_FNF;
    // Directories often carry the execute bit as well, so the regular-file test is what sends a
    // folder to xdg-open instead of trying to run it.
    bool program = S_ISREG(st.st_mode) && access(posix.c_str(), X_OK) == 0;
    // Only these verbs start the file itself, and only this branch uses the parameters. Another
    // verb on an executable, such as "edit", goes to xdg-open like a document.
    if (program &&
        (verb.empty() || win32::EqualsNoCase(verb, L"open") || win32::EqualsNoCase(verb, L"runas"))) {
        std::vector<std::string> argv{posix};
        for (auto& a : SplitArguments(parameters))
            argv.push_back(a);
        return SpawnDetached(argv, dir) ? 42 : SE_ERR_ACCESSDENIED;
    }
    return SpawnDetached({"xdg-open", posix}, dir) ? 42 : SE_ERR_NOASSOC;
}

// Meant for results of 32 or less; callers test that first, since a success such as 42 would come
// out as ERROR_GEN_FAILURE.
DWORD LaunchError(INT_PTR result) {
    switch (result) {
    case SE_ERR_FNF:
        return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
        return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
        return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_NOASSOC:
        return 1155; // ERROR_NO_ASSOCIATION
    default:
        return ERROR_GEN_FAILURE;
    }
}

// The filter is a run of strings, each ended by a null, with an empty string closing the list.
// "Text\0*.txt\0\0" becomes "Text|*.txt"; a null pointer or an empty list gives an empty string.
std::wstring FilterText(LPCWSTR filter) {
    std::wstring out;
    if (!filter)
        return out;
    for (const wchar_t* p = filter; *p; p += wcslen(p) + 1) {
        if (!out.empty())
            out += L'|';
        out += p;
    }
    return out;
}

// Shared by the open and save dialogs. It clears the thread's dialog error first, so a FALSE with
// error 0 tells the caller that the person cancelled, while a nonzero error means the call itself
// failed.
BOOL FilePicker(LPOPENFILENAMEW ofn, win32::PickerKind kind) {
    t_commDlgError = 0;
    // Sizes from the end of the older, shorter structure on are accepted, so fields from
    // pvReserved onward must not be read here. Bad input is turned away before AskPicker, so it
    // neither uses up a scripted answer nor leaves a record.
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEW, pvReserved) || !ofn->lpstrFile || !ofn->nMaxFile) {
        t_commDlgError = 0x0001; // CDERR_STRUCTSIZE
        return FALSE;
    }
    // Text already in the file buffer wins over the initial directory.
    std::wstring initial = ofn->lpstrFile[0] ? std::wstring(ofn->lpstrFile) : Text(ofn->lpstrInitialDir);
    auto answer = win32::AskPicker(kind, ofn->hwndOwner, Text(ofn->lpstrTitle), initial,
                                   FilterText(ofn->lpstrFilter), ofn->Flags);
    if (!answer)
        return FALSE;
    std::wstring path = *answer;
    size_t slash = path.find_last_of(L"\\/");
    size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    size_t dot = path.rfind(L'.');
    // A dot counts only inside the file name: in C:\v1.2\name the last dot is at 5 and the name
    // starts at 8, so there is no extension.
    bool hasExtension = dot != std::wstring::npos && dot >= nameStart;
    if (!hasExtension && kind == win32::PickerKind::SaveFile && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
        path += L'.';
        path += ofn->lpstrDefExt;
        // Points at the dot just added, even when the default extension holds dots itself:
        // C:\dir\a with "tar.gz" grows from 8 to 15 characters, and 15 - 6 - 1 = 8.
        dot = path.size() - wcslen(ofn->lpstrDefExt) - 1;
        hasExtension = true;
    }
    // The terminating null needs room too: a path of 12 characters needs nMaxFile of at least 13.
    // When it does not fit, the needed size goes into the start of the buffer in place of a path.
    if (path.size() + 1 > ofn->nMaxFile) {
        t_commDlgError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2)
            *reinterpret_cast<WORD*>(ofn->lpstrFile) = static_cast<WORD>(path.size() + 1);
        return FALSE;
    }
    wcscpy(ofn->lpstrFile, path.c_str());
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    // Both offsets count characters from the start of the path. C:\dir\a.txt gives a file offset
    // of 7 and an extension offset of 9; without an extension the latter points at the terminating
    // null.
    ofn->nFileExtension = static_cast<WORD>(hasExtension ? dot + 1 : path.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        std::wstring title = path.substr(nameStart);
        // A title that is too long is cut to fit with its null and does not fail the call, unlike
        // the full path above.
        title.resize(std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1));
        wcscpy(ofn->lpstrFileTitle, title.c_str());
    }
    return TRUE;
}

} // namespace

// ---- message boxes ----

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    std::vector<int> buttons = Buttons(uType);
    // The default-button bits start at bit 8, so MB_DEFBUTTON2 (0x100) gives index 1, which is
    // IDNO in an MB_YESNO box. An index past the last button, such as MB_DEFBUTTON3 with two
    // buttons, falls back to the first.
    size_t def = (uType & MB_DEFMASK) >> 8;
    int answer = buttons[def < buttons.size() ? def : 0];
    ShellState& s = S();
    std::lock_guard guard(s.lock);
    // A scripted answer is taken as it is, without a check that the box has such a button.
    if (!s.boxAnswers.empty()) {
        answer = s.boxAnswers.front();
        s.boxAnswers.pop_front();
    }
    s.boxCalls.push_back(
        {hWnd, Text(lpText), lpCaption ? Text(lpCaption) : std::wstring(L"Error"), uType, answer});
    return answer;
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    std::wstring text = lpText ? win32::AnsiToWide(lpText) : std::wstring();
    std::wstring caption = lpCaption ? win32::AnsiToWide(lpCaption) : std::wstring();
    // A null caption stays null instead of becoming an empty string, because MessageBoxW turns
    // only null into "Error".
    return MessageBoxW(hWnd, text.c_str(), lpCaption ? caption.c_str() : nullptr, uType);
}

int MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD) {
    return MessageBoxW(hWnd, lpText, lpCaption, uType);
}

// ---- launching ----

namespace win32 {

// Records the request and copies the settings under the lock, then launches without it, since
// RunLaunch waits for a child process. The record is made whether or not the launch runs or
// succeeds. When launches do not run, the scripted result is returned, even for an empty file
// name.
INT_PTR Launch(HWND owner, const std::wstring& verb, const std::wstring& file, const std::wstring& parameters,
               const std::wstring& directory, int show) {
    bool run;
    INT_PTR result;
    {
        ShellState& s = S();
        std::lock_guard guard(s.lock);
        s.launches.push_back({owner, verb, file, parameters, directory, show});
        run = s.launchesRun;
        result = s.launchResult;
    }
    if (run)
        result = file.empty() ? SE_ERR_FNF : RunLaunch(verb, file, parameters, directory);
    return result;
}

INT_PTR OpenFolderSelecting(const std::wstring& folder, const std::vector<std::wstring>& items) {
    bool run;
    INT_PTR result;
    {
        ShellState& s = S();
        std::lock_guard guard(s.lock);
        s.folderSelections.push_back({folder, items});
        run = s.launchesRun;
        result = s.launchResult;
    }
    // The file managers here take no selection from the command line: the folder opens.
    if (run)
        result = RunLaunch(L"open", folder, L"", L"");
    return result;
}

std::optional<std::wstring> AskPicker(PickerKind kind, HWND owner, const std::wstring& title,
                                      const std::wstring& initial, const std::wstring& filter, UINT flags) {
    ShellState& s = S();
    std::lock_guard guard(s.lock);
    PickerCall call;
    call.kind = kind == PickerKind::Folder     ? PickerCall::Kind::Folder
                : kind == PickerKind::OpenFile ? PickerCall::Kind::OpenFile
                                               : PickerCall::Kind::SaveFile;
    call.owner = owner;
    call.title = title;
    call.initial = initial;
    call.filter = filter;
    call.flags = flags;
    if (!s.pickerAnswers.empty()) {
        call.answer = s.pickerAnswers.front();
        s.pickerAnswers.pop_front();
    }
    // Recorded even when nobody answered, so the picker calls show cancelled dialogs as well.
    s.pickerCalls.push_back(call);
    return call.answer;
}

// Attaches to the most recent picker call, so it belongs after the AskPicker it describes; with no
// call recorded it does nothing.
void NotePickerStatus(const std::wstring& status) {
    ShellState& s = S();
    std::lock_guard guard(s.lock);
    if (!s.pickerCalls.empty())
        s.pickerCalls.back().status = status;
}

} // namespace win32

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd) {
    INT_PTR r =
        win32::Launch(hwnd, Text(lpOperation), Text(lpFile), Text(lpParameters), Text(lpDirectory), nShowCmd);
    if (r <= 32)
        SetLastError(LaunchError(r));
    return reinterpret_cast<HINSTANCE>(r);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
    // Only the exact structure size is accepted, unlike the notification calls, which take
    // several.
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    INT_PTR r = win32::Launch(pExecInfo->hwnd, Text(pExecInfo->lpVerb), Text(pExecInfo->lpFile),
                              Text(pExecInfo->lpParameters), Text(pExecInfo->lpDirectory), pExecInfo->nShow);
    // Set on failure as well, so the caller can read the SE_ERR_ code here next to the last error.
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(r);
    pExecInfo->hProcess = nullptr; // the started program is not this process's child
    if (r <= 32) {
        SetLastError(LaunchError(r));
        return FALSE;
    }
    return TRUE;
}

// Splits the line by hand. For "C:\a b\x.exe" /q, quotes included, the program is C:\a b\x.exe and
// the parameters are /q. With no closing quote the rest of the line is the program and there are
// no parameters.
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    std::wstring line = lpCmdLine ? win32::AnsiToWide(lpCmdLine) : std::wstring();
    // The program is the first word (quoted when it holds blanks); the rest are its arguments.
    size_t i = 0;
    while (i < line.size() && line[i] == L' ')
        ++i;
    std::wstring program;
    if (i < line.size() && line[i] == L'"') {
        size_t end = line.find(L'"', i + 1);
        program = line.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1);
        i = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        size_t end = line.find(L' ', i);
        program = line.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
        i = end == std::wstring::npos ? line.size() : end;
    }
    while (i < line.size() && line[i] == L' ')
        ++i;
    INT_PTR r = win32::Launch(nullptr, L"", program, line.substr(i), L"", static_cast<int>(uCmdShow));
    if (r <= 32)
        return r == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : static_cast<UINT>(r);
    // Callers of WinExec take any value above 31 as success.
    return 33;
}

// ---- the notification area ----

namespace {

// The desktop learns what the model took (outside the model's lock: the tray layer looks at
// the icon's images).
void TellDesktop(DWORD message, const NotifyIconCall& call) {
    const NotifyIconState& st = call.data;
    const UINT f = call.flags;
    auto icon = [&](bool withPixmaps) {
        win32::tray::Icon i;
        i.hwnd = st.hwnd;
        i.id = st.id;
        // The images are built only for a new icon or a changed one, so an update of the tip alone
        // skips that work.
        if (withPixmaps)
            i.pixmaps = win32::tray::PixmapsOf(st.icon);
        i.tip = st.tip;
        i.hidden = st.hidden;
        return i;
    };
    switch (message) {
    case NIM_ADD:
        if (!win32::tray::Wanted())
            return;
        win32::tray::Added(icon(true));
        break;
    case NIM_MODIFY:
        if (!win32::tray::OnBus(st.hwnd, st.id))
            return;
        win32::tray::Changed(icon((f & NIF_ICON) != 0), (f & NIF_ICON) != 0, (f & NIF_TIP) != 0,
                             (f & NIF_STATE) != 0);
        break;
    case NIM_DELETE:
        win32::tray::Removed(st.hwnd, st.id);
        return;
    default:
        return;
    }
    // Reached only after a successful add or modify, and after the item itself was announced, so
    // the balloon has an icon to belong to.
    if (f & NIF_INFO)
        win32::tray::Balloon(st.hwnd, st.id, st.infoTitle, st.info, st.infoFlags, st.timeout);
}

// The icon's callback message for one event, shaped by the icon's version: version 4 carries
// the event and the id in lParam and the point in wParam. The version comes back too.
BOOL PostIconEvent(HWND hwnd, UINT id, UINT event, POINT anchor, UINT* version = nullptr) {
    NotifyIconState st;
    {
        std::lock_guard guard(S().lock);
        auto it = S().icons.find({hwnd, id});
        if (it == S().icons.end() || !it->second.callbackMessage)
            return FALSE;
        st = it->second;
    }
    if (version)
        *version = st.version;
    // For id 7, WM_LBUTTONDOWN (0x0201) and the point (100, 50), version 4 posts wParam 0x00320064
    // and lParam 0x00070201, which leaves only 16 bits for the id. Older versions post wParam 7
    // and lParam 0x0201, without the point.
    if (st.version >= NOTIFYICON_VERSION_4)
        return PostMessageW(hwnd, st.callbackMessage, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(event, id));
    return PostMessageW(hwnd, st.callbackMessage, id, event);
}

} // namespace

namespace win32::tray {

void PostClick(HWND hwnd, UINT id, bool right, POINT at) {
    // The pointer is where the person clicked: the program opens its pop-up or menu there.
    SetCursorPos(at.x, at.y);
    UINT version = 0;
    if (!PostIconEvent(hwnd, id, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, at, &version))
        return;
    // Programs get press, then release, and version 4 icons a closing NIN_SELECT or
    // WM_CONTEXTMENU. Each step looks the icon up again, so one deleted in between simply gets no
    // more messages.
    PostIconEvent(hwnd, id, right ? WM_RBUTTONUP : WM_LBUTTONUP, at);
    if (version >= NOTIFYICON_VERSION_4)
        PostIconEvent(hwnd, id, right ? WM_CONTEXTMENU : NIN_SELECT, at);
}

void PostBalloonEvent(HWND hwnd, UINT id, UINT event) {
    // A balloon event brings no point of its own, so the current pointer position stands in for
    // it.
    POINT at{};
    GetCursorPos(&at);
    PostIconEvent(hwnd, id, event, at);
}

} // namespace win32::tray

// Checks the call against the model, applies the fields named by uFlags, records the call with the
// resulting state, and tells the desktop once the lock is released. Refused calls are recorded
// too, with result FALSE, except those whose structure is null or too small.
BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    if (!lpData || lpData->cbSize < NOTIFYICONDATAW_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Fields past the caller's structure size are not there.
    auto has = [&](size_t end) { return lpData->cbSize >= end; };
    ShellState& s = S();
    std::unique_lock guard(s.lock);
    auto key = std::make_pair(lpData->hWnd, lpData->uID);
    auto it = s.icons.find(key);
    NotifyIconCall call;
    call.message = dwMessage;
    call.flags = lpData->uFlags;
    bool ok = s.notifyAreaAvailable;
    if (ok) {
        switch (dwMessage) {
        case NIM_ADD:
            // Adding an icon that already exists fails and leaves the old one as it was.
            ok = it == s.icons.end();
            if (ok) {
                it = s.icons.emplace(key, NotifyIconState{}).first;
                it->second.hwnd = lpData->hWnd;
                it->second.id = lpData->uID;
            }
            break;
        case NIM_MODIFY:
        case NIM_DELETE:
        case NIM_SETFOCUS:
        case NIM_SETVERSION:
            ok = it != s.icons.end();
            break;
        default:
            ok = false;
            break;
        }
    }
    if (ok && (dwMessage == NIM_ADD || dwMessage == NIM_MODIFY)) {
        NotifyIconState& st = it->second;
        UINT f = lpData->uFlags;
        if (f & NIF_MESSAGE)
            st.callbackMessage = lpData->uCallbackMessage;
        if (f & NIF_ICON)
            st.icon = lpData->hIcon;
        if (f & NIF_TIP) {
            // The older structure has a tip of 64 characters, the newer one 128. The bounded
            // length also keeps a tip without a terminating null from being read past its field.
            size_t max = has(NOTIFYICONDATAW_V2_SIZE) ? 128 : 64;
            st.tip.assign(lpData->szTip, wcsnlen(lpData->szTip, max));
        }
        // The mask names the bits to change: NIS_HIDDEN in dwState without the same bit in
        // dwStateMask leaves the icon as it is.
        if ((f & NIF_STATE) && has(offsetof(NOTIFYICONDATAW, szInfo)) && (lpData->dwStateMask & NIS_HIDDEN))
            st.hidden = (lpData->dwState & NIS_HIDDEN) != 0;
        if ((f & NIF_INFO) && has(NOTIFYICONDATAW_V2_SIZE)) {
            st.info.assign(lpData->szInfo, wcsnlen(lpData->szInfo, 256));
            st.infoTitle.assign(lpData->szInfoTitle, wcsnlen(lpData->szInfoTitle, 64));
            st.infoFlags = lpData->dwInfoFlags;
            st.timeout = lpData->uTimeout;
        }
    }
    // uVersion shares its storage with uTimeout, so it is read as a version only for this message.
    // A structure too short to hold it selects version 0.
    if (ok && dwMessage == NIM_SETVERSION)
        it->second.version = has(NOTIFYICONDATAW_V2_SIZE) ? lpData->uVersion : 0;
    // The copy must come before the erase below, so that the record of a NIM_DELETE still carries
    // the icon's last state. A call for an unknown icon records just its window and id.
    if (it != s.icons.end())
        call.data = it->second;
    else {
        call.data.hwnd = lpData->hWnd;
        call.data.id = lpData->uID;
    }
    if (ok && dwMessage == NIM_DELETE)
        s.icons.erase(it);
    call.result = ok ? TRUE : FALSE;
    s.iconCalls.push_back(call);
    if (!ok)
        SetLastError(s.notifyAreaAvailable ? ERROR_INVALID_PARAMETER : ERROR_TIMEOUT);
    const bool available = s.notifyAreaAvailable;
    // From here on only the local call is used; the iterator may go stale as soon as another
    // thread gets the lock.
    guard.unlock();
    if (ok && available)
        TellDesktop(dwMessage, call);
    return call.result;
}

// ---- file pickers ----

BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn) {
    return FilePicker(lpofn, win32::PickerKind::OpenFile);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn) {
    return FilePicker(lpofn, win32::PickerKind::SaveFile);
}

DWORD CommDlgExtendedError() {
    return t_commDlgError;
}

// ---- test hooks ----

namespace win32test {

void ScriptMessageBox(int answer) {
    std::lock_guard guard(S().lock);
    S().boxAnswers.push_back(answer);
}

std::vector<MessageBoxCall> MessageBoxCalls() {
    std::lock_guard guard(S().lock);
    return S().boxCalls;
}

void ScriptPicker(std::optional<std::wstring> answer) {
    std::lock_guard guard(S().lock);
    S().pickerAnswers.push_back(std::move(answer));
}

std::vector<PickerCall> PickerCalls() {
    std::lock_guard guard(S().lock);
    return S().pickerCalls;
}

std::vector<ShellExecuteCall> ShellExecuteCalls() {
    std::lock_guard guard(S().lock);
    return S().launches;
}

// Used only while launches are recorded and not run; it then also applies to OpenFolderSelecting.
void ScriptShellExecuteResult(INT_PTR result) {
    std::lock_guard guard(S().lock);
    S().launchResult = result;
}

std::vector<FolderSelectionCall> FolderSelectionCalls() {
    std::lock_guard guard(S().lock);
    return S().folderSelections;
}

void SetShellLaunchesRun(bool run) {
    std::lock_guard guard(S().lock);
    S().launchesRun = run;
}

std::vector<NotifyIconCall> NotifyIconCalls() {
    std::lock_guard guard(S().lock);
    return S().iconCalls;
}

// Returns copies in key order, by window and then id, not in the order the icons were added.
std::vector<NotifyIconState> NotifyIcons() {
    std::lock_guard guard(S().lock);
    std::vector<NotifyIconState> out;
    for (auto& [key, st] : S().icons)
        out.push_back(st);
    return out;
}

// While this is false, well-formed Shell_NotifyIconW calls fail with ERROR_TIMEOUT and change
// nothing; icons already in the model stay.
void SetNotifyAreaAvailable(bool available) {
    std::lock_guard guard(S().lock);
    S().notifyAreaAvailable = available;
}

// The icons must be gone before the broadcast, because a program that answers TaskbarCreated with
// NIM_ADD would be refused while its old entry still exists.
void RestartNotifyArea() {
    {
        std::lock_guard guard(S().lock);
        S().icons.clear();
    }
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
}

// Posts exactly one message along the path desktop clicks take, but does not move the pointer or
// add the release and select messages of PostClick.
BOOL PostNotifyIconEvent(HWND hwnd, UINT id, UINT event, POINT anchor) {
    return PostIconEvent(hwnd, id, event, anchor);
}

} // namespace win32test
