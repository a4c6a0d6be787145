// The folder browser (SHBrowseForFolderW): a hidden window for the callback to talk to,
// the answer a test scripted, and the chosen folder's item list.
#include "ShellItems.h"

#include "Files.h"
#include "Memory.h"
#include "User.h"
#include "UserShell.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>

namespace {

constexpr const wchar_t* kBrowserClass = L"TelvaFolderBrowser";

// What the callback told the browser window.
struct BrowserState {
    std::wstring selection; // BFFM_SETSELECTION, as a path
    std::wstring status;    // BFFM_SETSTATUSTEXT
};

std::wstring PathOfList(LPCITEMIDLIST pidl) {
    std::wstring path(32768, L'\0');
    if (!SHGetPathFromIDListEx(pidl, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
        return {};
    path.resize(wcslen(path.c_str()));
    return path;
}

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<BrowserState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE:
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        break;
    case BFFM_SETSELECTIONW:
        if (state && lParam) {
            state->selection = wParam ? std::wstring(reinterpret_cast<LPCWSTR>(lParam))
                                      : PathOfList(reinterpret_cast<LPCITEMIDLIST>(lParam));
        }
        return TRUE;
    case BFFM_SETSTATUSTEXTW:
        if (state) {
            state->status = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            win32::NotePickerStatus(state->status);
        }
        return TRUE;
    case BFFM_ENABLEOK:
    case BFFM_SETOKTEXT:
    case BFFM_SETEXPANDED:
        return TRUE;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterBrowserClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &BrowserProc;
        wc.lpszClassName = kBrowserClass;
        return RegisterClassExW(&wc) != 0;
    }();
    return registered;
}

std::wstring LastName(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 >= path.size())
        return path;
    return path.substr(slash + 1);
}

} // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
    if (!lpbi || !RegisterBrowserClass())
        return nullptr;
    BrowserState state;
    HWND browser = CreateWindowExW(0, kBrowserClass, lpbi->lpszTitle, WS_POPUP, 0, 0, 0, 0, lpbi->hwndOwner,
                                   nullptr, nullptr, &state);
    if (!browser)
        return nullptr;
    if (lpbi->lpfn)
        lpbi->lpfn(browser, BFFM_INITIALIZED, 0, lpbi->lParam);
    std::wstring initial = state.selection;
    if (initial.empty() && lpbi->pidlRoot)
        initial = PathOfList(lpbi->pidlRoot);
    std::optional<std::wstring> answer =
        win32::AskPicker(win32::PickerKind::Folder, lpbi->hwndOwner, lpbi->lpszTitle ? lpbi->lpszTitle : L"",
                         initial, L"", lpbi->ulFlags);
    if (!state.status.empty())
        win32::NotePickerStatus(state.status);
    PIDLIST_ABSOLUTE chosen = answer ? ILCreateFromPathW(answer->c_str()) : nullptr;
    if (chosen && (lpbi->ulFlags & BIF_RETURNONLYFSDIRS)) {
        // Only a folder of the file system can be taken.
        DWORD attributes = GetFileAttributesW(answer->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CoTaskMemFree(chosen);
            chosen = nullptr;
        }
    }
    if (chosen) {
        if (lpbi->lpfn)
            lpbi->lpfn(browser, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(chosen), lpbi->lParam);
        if (lpbi->pszDisplayName) {
            std::wstring name = LastName(PathOfList(chosen));
            size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
            wmemcpy(lpbi->pszDisplayName, name.c_str(), n);
            lpbi->pszDisplayName[n] = 0;
        }
    }
    DestroyWindow(browser);
    return chosen;
}
