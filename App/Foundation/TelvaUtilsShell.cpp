// The window and shell helpers the program's windows share: the program's message box,
// the folder browser, shortcuts, tooltips, scaled bitmaps and bringing a window to the
// front; a temporary file name and the address table's search by kind beside them.
#include "TelvaUtils.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"

#include "Files.h"
#include "Gdi.h"
#include "Registry.h"
#include "ShellItems.h"
#include "ShellLink.h"
#include "User.h"
#include "UserControls.h"
#include "UserShell.h"

namespace {

// Runs the box modally while the main window counts it as open.
int RunBox(CTelvaMessageBoxDlg& box) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (window)
        window->IncreaseOpenBoxCount();
    const INT_PTR result = box.DoModal();
    if (window)
        window->DecreaseOpenBoxCount();
    return static_cast<int>(result);
}

constexpr DWORD kPathChars = 2048;

} // namespace

int TelvaUtils::ShowMessageBox(LPCWSTR text, UINT titleId, UINT type, CWnd* parent, int countdown,
                               const CString* link) {
    CTelvaMessageBoxDlg box(titleId, text, type, parent, countdown, link);
    return RunBox(box);
}

int TelvaUtils::ShowMessageBoxEx(UINT textId, UINT titleId, UINT type, int unused, int countdown,
                                 const CString* link) {
    CTelvaMessageBoxDlg box(titleId, textId, type, unused, countdown, link);
    return RunBox(box);
}

BOOL TelvaUtils::OpenSyncedPath(HWND owner, const CString& path) {
    if (path.IsEmpty())
        return FALSE;
    static const wchar_t* const kRunnable[] = {L".exe", L".com", L".bat", L".cmd", L".scr",
                                               L".msi", L".lnk", L".ps1", L".vbs", L".js"};
    const DWORD attributes = GetFileAttributesW(path);
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const int dot = path.ReverseFind(L'.');
    const CString extension = dot > path.ReverseFind(L'\\') ? path.Mid(dot) : CString();
    bool runnable = false;
    for (const wchar_t* kind : kRunnable)
        runnable = runnable || extension.CompareNoCase(kind) == 0;
    if (!folder && runnable) {
        PIDLIST_ABSOLUTE item = ILCreateFromPathW(path);
        if (!item)
            return FALSE;
        const HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
        return SUCCEEDED(hr);
    }
    const INT_PTR result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(owner, L"open", path, nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

CString TelvaUtils::BrowseForFolder(const CString& initial, CString& chosen, HWND owner) {
    chosen.Empty();
    const CString title = TelvaLoadString(IDS_SELECT_FOLDER);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags =
        IsNewBrowseUI() ? (BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT | BIF_RETURNONLYFSDIRS) : BIF_RETURNONLYFSDIRS;
    info.lpfn = &BrowseFolderCallback;
    info.lParam = initial.IsEmpty() ? 0 : reinterpret_cast<LPARAM>(initial.GetString());
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        WCHAR path[kPathChars] = {};
        if (SHGetPathFromIDListEx(item, path, kPathChars, 0))
            chosen = path;
        CoTaskMemFree(item);
    }
    return chosen;
}

int CALLBACK TelvaUtils::BrowseFolderCallback(HWND browser, UINT message, LPARAM data, LPARAM initial) {
    if (message == BFFM_INITIALIZED && initial) {
        ::SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, initial);
    } else if (message == BFFM_SELCHANGED) {
        WCHAR path[kPathChars] = {};
        if (SHGetPathFromIDListEx(reinterpret_cast<PCIDLIST_ABSOLUTE>(data), path, kPathChars, 0))
            ::SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

BOOL TelvaUtils::IsNewBrowseUI() {
    const IApplicationService* app = TelvaGetApp();
    if (!app)
        return TRUE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, app->GetRegistryRoot(), L"UseNewBrowseUI", RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
        return TRUE;
    return static_cast<BOOL>(value);
}

HRESULT TelvaUtils::CreateShortcut(const CString& target, const CString& iconFile,
                                   const CString& shortcutFile, const CString& description, int iconIndex) {
    const HRESULT init = CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) {
        link->SetPath(target);
        link->SetDescription(description);
        link->SetIconLocation(iconFile, iconIndex);
        IPersistFile* file = nullptr;
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            hr = file->Save(shortcutFile, TRUE);
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return hr;
}

HWND TelvaUtils::CreateToolTip(HWND parent, int maxWidth, const CString& text, TOOLINFOW* record,
                               const RECT& rect) {
    HWND tip =
        ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
    if (!tip)
        return nullptr;
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_SUBCLASS | TTF_CENTERTIP;
    tool.hwnd = parent;
    tool.uId = 0;
    tool.rect = rect;
    tool.lpszText = const_cast<LPWSTR>(text.GetString());
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (maxWidth > 0)
        ::SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
    if (record)
        *record = tool;
    return tip;
}

HBITMAP TelvaUtils::ScaleBitmap(HBITMAP bitmap, int width, int height) {
    HDC source = ::CreateCompatibleDC(nullptr);
    HDC target = ::CreateCompatibleDC(nullptr);
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof(info), &info);
    HDC screen = ::GetDC(nullptr);
    HBITMAP scaled = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ oldSource = ::SelectObject(source, bitmap);
    HGDIOBJ oldTarget = ::SelectObject(target, scaled);
    ::StretchBlt(target, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    ::SelectObject(source, oldSource);
    ::SelectObject(target, oldTarget);
    ::DeleteDC(source);
    ::DeleteDC(target);
    return scaled;
}

void TelvaUtils::ForceForegroundWindow(HWND window) {
    const DWORD foreground = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
    const DWORD self = ::GetCurrentThreadId();
    ::AttachThreadInput(foreground, self, TRUE);
    ::BringWindowToTop(window);
    ::ShowWindow(window, SW_SHOW);
    ::AttachThreadInput(foreground, self, FALSE);
}

CString TelvaUtils::GetTempFileName(const CString& folder) {
    if (folder.IsEmpty())
        return CString();
    WCHAR path[MAX_PATH] = {};
    // The system keeps three letters of the prefix and makes the file, so the name stays ours.
    if (GetTempFileNameW(folder, L"telva", 0, path) == 0)
        return CString();
    return path;
}

int TelvaUtils::FindListItemById(int kind, std::vector<PingAddressEntry>* table, BOOL remove,
                                 BOOL removeAll) {
    if (!table || table->empty())
        return -1;
    int found = -1;
    for (size_t i = 0; i < table->size();) {
        if ((*table)[i].nKind != kind) {
            ++i;
            continue;
        }
        found = static_cast<int>(i);
        if (!remove)
            break;
        table->erase(table->begin() + static_cast<std::ptrdiff_t>(i));
        if (!removeAll)
            break;
    }
    return found;
}
