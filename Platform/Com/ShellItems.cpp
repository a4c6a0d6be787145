/*
 * Implements item-id lists and the folder objects that walk them. ItemTexts and MakeList convert
 * between the packed list and a vector of texts, and PathOf joins such a vector into a Windows
 * path; nearly everything else is built on these three. A ShellFolder holds the texts leading from
 * the desktop to itself and does not change them, so binding to a child creates a new folder with
 * a longer vector. The flat functions at the end go through a temporary desktop folder to parse a
 * path, or decode a list directly to get one. A shared atomic counter follows the life of the
 * allocator and folder objects.
 */
#include "ShellItems.h"

#include "Files.h"
#include "MachineRecord.h"
#include "Memory.h"
#include "PathMap.h"
#include "ShellFolders.h"
#include "Text.h"
#include "UserShell.h"

#include <malloc.h>
#include <string>
#include <vector>

const IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellFolder = {0x000214E6, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

std::atomic<size_t> g_alive{0};

// The texts of a list's items, in order.
std::vector<std::wstring> ItemTexts(LPCITEMIDLIST pidl) {
    std::vector<std::wstring> out;
    if (!pidl)
        return out;
    const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
    for (;;) {
        USHORT cb;
        // The packed items carry no alignment guarantee, so the count is copied out rather than
        // read through a USHORT pointer.
        memcpy(&cb, p, sizeof(cb));
        if (cb < sizeof(USHORT))
            break;
        // The count includes its own two bytes: with 2-byte characters, "C:\" is stored with a
        // count of 8, and (8 - 2) / 2 gives 3 characters.
        const size_t chars = (cb - sizeof(USHORT)) / sizeof(WCHAR);
        std::wstring text(chars, L'\0');
        memcpy(text.data(), p + sizeof(USHORT), chars * sizeof(WCHAR));
        out.push_back(std::move(text));
        p += cb;
    }
    return out;
}

// The inverse of ItemTexts. The texts are stored without a terminating null, as the count gives
// their length, and a zero count closes the list. The caller owns the block; null means the
// allocation failed.
LPITEMIDLIST MakeList(const std::vector<std::wstring>& texts) {
    size_t bytes = sizeof(USHORT);
    for (const auto& t : texts)
        bytes += sizeof(USHORT) + t.size() * sizeof(WCHAR);
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
    if (!p)
        return nullptr;
    BYTE* w = p;
    for (const auto& t : texts) {
        const USHORT cb = static_cast<USHORT>(sizeof(USHORT) + t.size() * sizeof(WCHAR));
        memcpy(w, &cb, sizeof(cb));
        memcpy(w + sizeof(USHORT), t.data(), t.size() * sizeof(WCHAR));
        w += cb;
    }
    const USHORT end = 0;
    memcpy(w, &end, sizeof(end));
    return reinterpret_cast<LPITEMIDLIST>(p);
}

// Accepts a share by its two leading backslashes and a drive by its trailing one; a plain name has
// neither.
bool IsRootText(const std::wstring& text) {
    return (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') ||
           (!text.empty() && text.back() == L'\\');
}

// The path of a list of texts from the desktop; empty when the first text is no root.
std::wstring PathOf(const std::vector<std::wstring>& texts) {
    if (texts.empty() || !IsRootText(texts[0]))
        return {};
    std::wstring path = texts[0];
    for (size_t i = 1; i < texts.size(); ++i) {
        // A drive root brings its own backslash and a share does not: "C:\" and "Users" give
        // "C:\Users", "\\server\share" and "docs" give "\\server\share\docs".
        if (path.back() != L'\\')
            path += L'\\';
        path += texts[i];
    }
    return path;
}

std::wstring DesktopPath() {
    return win32::PosixToWindowsPath(win32::KnownFolderPosixPath(FOLDERID_Desktop));
}

HRESULT HresultOfLastError(DWORD error) {
    // HRESULT_FROM_WIN32(0) is S_OK, so a zero error is replaced to keep a failure from reading as
    // success.
    return HRESULT_FROM_WIN32(error ? error : ERROR_FILE_NOT_FOUND);
}

// Holds no memory of its own: blocks come from the task allocator and outlive this object's last
// Release.
class ShellMalloc : public com::RefCounted<IMalloc> {
public:
    ShellMalloc() { ++g_alive; }
    void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
    void STDMETHODCALLTYPE Free(void* pv) override { CoTaskMemFree(pv); }
    SIZE_T STDMETHODCALLTYPE GetSize(void* pv) override {
        return pv ? malloc_usable_size(pv) : static_cast<SIZE_T>(-1);
    }

protected:
    ~ShellMalloc() override { --g_alive; }
    const IID& InterfaceId() const override { return IID_IMalloc; }
};

class ShellFolder : public com::RefCounted<IShellFolder> {
public:
    // `items` are the texts of this folder's list from the desktop (none: the desktop).
    explicit ShellFolder(std::vector<std::wstring> items) : m_items(std::move(items)) { ++g_alive; }

    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten,
                                               PIDLIST_RELATIVE* ppidl, ULONG* attributes) override {
        if (!ppidl)
            return E_POINTER;
        *ppidl = nullptr;
        if (!name || !name[0])
            return E_INVALIDARG;
        std::wstring full;
        if (m_items.empty()) {
            const std::wstring_view n(name);
            // The desktop has no path to put in front of a name, so it takes only names starting
            // with a drive ("C:") or with two backslashes.
            const bool absolute =
                (n.size() >= 2 && n[1] == L':') || (n.size() >= 2 && n[0] == L'\\' && n[1] == L'\\');
            if (!absolute)
                return E_INVALIDARG;
            full = n;
        } else {
            full = PathOf(m_items);
            if (full.back() != L'\\')
                full += L'\\';
            full += name;
        }
        win32::ResolvedPath resolved;
        const DWORD error = win32::ResolveWindowsPath(full, resolved);
        if (error != 0)
            return HresultOfLastError(error);
        if (resolved.state != win32::PathState::Exists)
            return HresultOfLastError(resolved.state == win32::PathState::LastMissing ? ERROR_FILE_NOT_FOUND
                                                                                      : ERROR_PATH_NOT_FOUND);
        std::vector<std::wstring> texts;
        std::wstring root = resolved.windows.RootText();
        // Brings a drive root to the one form the lists use, an uppercase letter with a closing
        // backslash; IsRootText relies on that backslash.
        if (!resolved.windows.unc) {
            root[0] = win32::ToUpper(root[0]);
            root += L'\\';
        }
        texts.push_back(root);
        for (const auto& n : resolved.windows.names)
            texts.push_back(n);
        if (texts.size() < m_items.size())
            return E_INVALIDARG;
        // The path was resolved from its root, but the list must be relative to this folder, so
        // the folder's own texts are dropped. In "C:\Users" (two texts), parsing "a\b" resolves to
        // four texts and returns the last two. On the desktop nothing is dropped and the list is
        // absolute.
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(m_items.size()));
        if (attributes) {
            // Only these two bits are worked out here; other asked bits come back cleared.
            // GetAttributesOf gives the fuller set.
            ULONG have = SFGAO_FILESYSTEM;
            const DWORD a = GetFileAttributesW(full.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
                have |= SFGAO_FOLDER;
            *attributes &= have;
        }
        *ppidl = MakeList(texts);
        if (!*ppidl)
            return E_OUTOFMEMORY;
        // The name is parsed whole or not at all, so the count is its full length.
        if (eaten)
            *eaten = static_cast<ULONG>(wcslen(name));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx*, REFIID riid,
                                           void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        const std::vector<std::wstring> rel = ItemTexts(pidl);
        if (rel.empty())
            return E_INVALIDARG;
        if (!IsEqualIID(riid, IID_IShellFolder))
            return E_NOINTERFACE;
        // The new folder gets its own copy of the full chain, so it stays valid after this one is
        // released. A list of several items binds straight to the deepest folder.
        std::vector<std::wstring> items = m_items;
        items.insert(items.end(), rel.begin(), rel.end());
        const std::wstring path = PathOf(items);
        const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
        // Covers a chain that does not start at a root, an item that is gone and an item that is a
        // file.
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
            return E_FAIL;
        *ppv = static_cast<IShellFolder*>(new ShellFolder(std::move(items)));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF flags, STRRET* out) override {
        if (!out)
            return E_POINTER;
        const std::vector<std::wstring> rel = ItemTexts(pidl);
        // A display name belongs to a direct child, so a list of several items is refused, as is
        // an empty one.
        if (rel.size() != 1)
            return E_INVALIDARG;
        const std::wstring& item = rel[0];
        std::vector<std::wstring> items = m_items;
        items.push_back(item);
        std::wstring text;
        // For "a.txt" in "C:\Users", FORPARSING alone gives "C:\Users\a.txt"; with INFOLDER added
        // it gives "a.txt". The friendly drive or share name is used only on the desktop and only
        // without FORPARSING, as it could not be parsed back.
        if ((flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER)) {
            text = PathOf(items);
            if (text.empty())
                return E_INVALIDARG;
        } else if (m_items.empty() && IsRootText(item) && !(flags & SHGDN_FORPARSING)) {
            text = RootDisplayName(item);
        } else {
            text = item;
        }
        auto* w = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        if (!w)
            return E_OUTOFMEMORY;
        memcpy(w, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        out->uType = STRRET_WSTR;
        // Ownership of the text passes to the caller, who frees it with the task allocator.
        out->pOleStr = w;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                              SFGAOF* rgfInOut) override {
        if (!rgfInOut || (cidl && !apidl))
            return E_INVALIDARG;
        // Starts from the asked bits and lets each item take away those it lacks. The caller's
        // value is written only once every item has passed, so an error leaves it untouched; with
        // no items the asked bits come back as they were.
        SFGAOF common = *rgfInOut;
        for (UINT i = 0; i < cidl; ++i) {
            const std::vector<std::wstring> rel = ItemTexts(apidl[i]);
            if (rel.size() != 1)
                return E_INVALIDARG;
            std::vector<std::wstring> items = m_items;
            items.push_back(rel[0]);
            const std::wstring path = PathOf(items);
            const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
            if (a == INVALID_FILE_ATTRIBUTES)
                return E_INVALIDARG;
            common &= ItemAttributes(path, a, m_items.empty());
        }
        *rgfInOut = common;
        return S_OK;
    }

protected:
    ~ShellFolder() override { --g_alive; }
    const IID& InterfaceId() const override { return IID_IShellFolder; }

private:
    // `root` is true for items directly on the desktop, which are drives and shares; only those
    // are tested for being removable, since GetDriveTypeW expects a root path.
    static SFGAOF ItemAttributes(const std::wstring& path, DWORD a, bool root) {
        SFGAOF have = SFGAO_FILESYSTEM;
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
            have |= SFGAO_FOLDER;
            if (HasSubfolder(path))
                have |= SFGAO_HASSUBFOLDER;
        }
        // The length test requires a name before the extension, and the check below keeps a folder
        // whose name ends in ".lnk" from counting as a shortcut.
        const bool shortcut = path.size() > 4 && win32::EqualsNoCase(path.substr(path.size() - 4), L".lnk");
        if ((a & FILE_ATTRIBUTE_REPARSE_POINT) || (shortcut && !(a & FILE_ATTRIBUTE_DIRECTORY)))
            have |= SFGAO_LINK;
        if (a & FILE_ATTRIBUTE_HIDDEN)
            have |= SFGAO_HIDDEN | SFGAO_GHOSTED;
        if (a & FILE_ATTRIBUTE_READONLY)
            have |= SFGAO_READONLY;
        if (root && GetDriveTypeW(path.c_str()) == DRIVE_REMOVABLE)
            have |= SFGAO_REMOVABLE;
        return have;
    }

    // Stops at the first real subfolder. "." and ".." are skipped, as they would otherwise make an
    // empty folder look as if it had one.
    static bool HasSubfolder(const std::wstring& folder) {
        std::wstring pattern = folder;
        if (pattern.back() != L'\\')
            pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        bool found = false;
        do {
            const std::wstring_view name = data.cFileName;
            found = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..";
        } while (!found && FindNextFileW(find, &data));
        FindClose(find);
        return found;
    }

    static std::wstring RootDisplayName(const std::wstring& root) {
        if (root.size() >= 2 && root[0] == L'\\') {
            // The search starts after the two leading backslashes. In "\\server\share" it finds
            // index 8, which splits the text into "share" and "\\server" and gives "share
            // (\\server)".
            const size_t sep = root.find(L'\\', 2);
            if (sep == std::wstring::npos)
                return root;
            return root.substr(sep + 1) + L" (" + root.substr(0, sep) + L")";
        }
        const wchar_t letter = win32::ToUpper(root[0]);
        std::wstring label;
        const auto& drives = win32::Machine().drives;
        if (auto it = drives.find(letter); it != drives.end())
            label = it->second.label;
        if (label.empty())
            label = L"Local Disk";
        return label + L" (" + std::wstring(1, letter) + L":)";
    }

    std::vector<std::wstring> m_items;
};

} // namespace

HRESULT SHGetMalloc(IMalloc** ppMalloc) {
    if (!ppMalloc)
        return E_INVALIDARG;
    *ppMalloc = new ShellMalloc;
    return S_OK;
}

HRESULT SHGetDesktopFolder(IShellFolder** ppshf) {
    if (!ppshf)
        return E_INVALIDARG;
    *ppshf = new ShellFolder({});
    return S_OK;
}

// The buffer is emptied before the list is decoded, so a failure past the null checks leaves an
// empty string, not old contents.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
    if (!pidl || !pszPath)
        return FALSE;
    pszPath[0] = 0;
    const std::vector<std::wstring> texts = ItemTexts(pidl);
    const std::wstring path = texts.empty() ? DesktopPath() : PathOf(texts);
    // One place is needed for the terminating null, so the longest path that fits has MAX_PATH - 1
    // characters.
    if (path.empty() || path.size() >= MAX_PATH)
        return FALSE;
    memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath, DWORD cchPath, int) {
    // A zero size is refused first, because the next step already writes one character.
    if (!pidl || !pszPath || cchPath == 0)
        return FALSE;
    pszPath[0] = 0;
    const std::vector<std::wstring> texts = ItemTexts(pidl);
    const std::wstring path = texts.empty() ? DesktopPath() : PathOf(texts);
    if (path.empty() || path.size() >= cchPath)
        return FALSE;
    memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR pszPath) {
    if (!pszPath || !pszPath[0])
        return nullptr;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)))
        return nullptr;
    // ParseDisplayName takes a writable string, so it is given a copy instead of the caller's
    // constant text.
    std::wstring path(pszPath);
    PIDLIST_RELATIVE pidl = nullptr;
    HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &pidl, nullptr);
    // The list is a separate allocation and does not depend on the folder that parsed it.
    desktop->Release();
    return SUCCEEDED(hr) ? pidl : nullptr;
}

void ILFree(PIDLIST_RELATIVE pidl) {
    CoTaskMemFree(pidl);
}

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE pidlFolder, UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                   DWORD) {
    if (!pidlFolder || (cidl && !apidl))
        return E_INVALIDARG;
    std::vector<std::wstring> texts = ItemTexts(pidlFolder);
    std::vector<std::wstring> selected;
    // Splits the item from its folder: "C:\", "Users", "a.txt" selects "C:\Users\a.txt" and leaves
    // "C:\Users" to open. A lone root is refused, as no folder would remain.
    if (cidl == 0) {
        const std::wstring item = PathOf(texts);
        if (item.empty() || texts.size() < 2)
            return E_INVALIDARG;
        selected.push_back(item);
        texts.pop_back();
    }
    const std::wstring folder = texts.empty() ? DesktopPath() : PathOf(texts);
    if (folder.empty())
        return E_INVALIDARG;
    for (UINT i = 0; i < cidl; ++i) {
        const std::vector<std::wstring> child = ItemTexts(apidl[i]);
        if (child.size() != 1)
            return E_INVALIDARG;
        // Adds a backslash only where the folder lacks one, so a child of "C:\" does not get two.
        selected.push_back(folder + (folder.back() == L'\\' ? L"" : L"\\") + child[0]);
    }
    const INT_PTR result = win32::OpenFolderSelecting(folder, selected);
    // Follows the ShellExecute convention, where values above 32 mean success. Of the rest, only
    // SE_ERR_FNF is told apart; other codes are reported as access denied.
    return result > 32
               ? S_OK
               : HRESULT_FROM_WIN32(result == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
}

HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl) {
    if (!ppidl)
        return E_INVALIDARG;
    *ppidl = nullptr;
    WCHAR path[MAX_PATH] = {};
    const HRESULT hr = SHGetFolderPathW(hwnd, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr))
        return hr;
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    PIDLIST_RELATIVE list = nullptr;
    // Parsing requires the folder to exist, so a folder whose path is known but which is missing
    // on disk fails here with the parser's HRESULT, and *ppidl stays null.
    const HRESULT parsed = desktop->ParseDisplayName(hwnd, nullptr, path, nullptr, &list, nullptr);
    desktop->Release();
    if (FAILED(parsed))
        return parsed;
    *ppidl = list;
    return S_OK;
}

namespace win32test {

// A snapshot that counts allocators and folders together; comparing it before and after a piece of
// work shows references that were not released.
size_t ShellObjectsAlive() {
    return g_alive.load();
}

} // namespace win32test
