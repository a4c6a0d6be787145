/*
 * Keeps a shortcut's fields in memory and carries them to and from an INI text file. The text
 * setters flatten each value to one line through OneLine and mark the object changed; that lets
 * Save write one key per line and Load find the values again. One mutex guards the fields, the
 * current file name and the changed flag, while the reference count is atomic and needs no lock.
 * Objects come from MakeShellLink, which is registered during static initialization, and delete
 * themselves on their last Release.
 */
#include "ShellLink.h"

#include "CodePages.h"
#include "Crt.h"
#include "Files.h"
#include "Ini.h"
#include "LastError.h"
#include "Memory.h"

#include <cwchar>
#include <mutex>
#include <string>

// A const at namespace scope is private to its source file unless it was declared extern before,
// so these definitions rely on the header's extern declarations to be visible to other files.
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr wchar_t kSection[] = L"Shortcut";

// Cuts a text that does not fit and still answers S_OK: "abcdef" into a buffer of 4 gives n =
// min(6, 3) = 3, so "abc" and the terminator. The check for cch <= 0 keeps cch - 1 from turning
// into a huge size_t.
HRESULT Copy(const std::wstring& value, LPWSTR out, int cch) {
    if (!out || cch <= 0)
        return E_INVALIDARG;
    const size_t n = std::min(value.size(), static_cast<size_t>(cch - 1));
    wmemcpy(out, value.data(), n);
    out[n] = L'\0';
    return S_OK;
}

// The line format has no room for line breaks: they become blanks.
std::wstring OneLine(LPCWSTR text) {
    // A null text counts as empty. The description "a\r\nTarget=x" becomes "a  Target=x", so it
    // cannot start a second Target line in the file.
    std::wstring line = text ? text : L"";
    for (wchar_t& c : line)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return line;
}

// A missing key reads as empty text, and the buffer holds at most 4095 characters plus the
// terminator. It takes no lock, so Load can call it while holding m_lock.
std::wstring Read(LPCWSTR file, LPCWSTR key) {
    WCHAR value[4096] = {};
    GetPrivateProfileStringW(kSection, key, L"", value, 4096, file);
    return value;
}

HRESULT LastErrorResult() {
    // HRESULT_FROM_WIN32 turns 0 into S_OK, so a failure that set no error code, such as a short
    // write, is reported as ERROR_WRITE_FAULT instead.
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
}

class ShellLink final : public IShellLinkW, public IPersistFile {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        // Both bases bring their own IUnknown, and COM compares that pointer to tell objects
        // apart, so IID_IUnknown must lead to the same base whichever interface is asked.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellLinkW)) {
            *ppv = static_cast<IShellLinkW*>(this);
        } else if (IsEqualIID(riid, IID_IPersistFile)) {
            *ppv = static_cast<IPersistFile*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because m_refs no longer exists after the delete.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, void*, DWORD) override {
        std::lock_guard guard(m_lock);
        const HRESULT hr = Copy(m_target, pszFile, cch);
        return FAILED(hr) ? hr : m_target.empty() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) override { return Set(m_target, pszFile); }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) override {
        return Get(m_description, pszName, cch);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) override { return Set(m_description, pszName); }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) override {
        return Get(m_workingDirectory, pszDir, cch);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) override {
        return Set(m_workingDirectory, pszDir);
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) override {
        return Get(m_arguments, pszArgs, cch);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR pszArgs) override { return Set(m_arguments, pszArgs); }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) override {
        std::lock_guard guard(m_lock);
        if (!piIcon)
            return E_INVALIDARG;
        *piIcon = m_iconIndex;
        return Copy(m_iconFile, pszIconPath, cch);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR pszIconPath, int iIcon) override {
        // Path and index change under one lock, so GetIconLocation cannot pair the path of one
        // call with the index of another.
        std::lock_guard guard(m_lock);
        m_iconFile = OneLine(pszIconPath);
        m_iconIndex = iIcon;
        m_dirty = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
        if (!pClassID)
            return E_POINTER;
        *pClassID = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override {
        std::lock_guard guard(m_lock);
        return m_dirty ? S_OK : S_FALSE;
    }
    // The checks come before the first assignment, so a refused file leaves the fields and the
    // current file as they were.
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD) override {
        if (!pszFileName)
            return E_INVALIDARG;
        if (GetFileAttributesW(pszFileName) == INVALID_FILE_ATTRIBUTES)
            return LastErrorResult();
        // The names arrive as a list of terminated strings and the comparison stops at the first
        // terminator: [Shortcut], in any letter case, must be the first section.
        WCHAR sections[64] = {};
        GetPrivateProfileSectionNamesW(sections, 64, pszFileName);
        if (_wcsicmp(sections, kSection) != 0)
            return E_FAIL;
        std::lock_guard guard(m_lock);
        m_target = Read(pszFileName, L"Target");
        m_arguments = Read(pszFileName, L"Arguments");
        m_workingDirectory = Read(pszFileName, L"WorkingDirectory");
        m_description = Read(pszFileName, L"Description");
        m_iconFile = Read(pszFileName, L"IconFile");
        m_iconIndex = static_cast<int>(GetPrivateProfileIntW(kSection, L"IconIndex", 0, pszFileName));
        m_file = pszFileName;
        m_dirty = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) override {
        std::lock_guard guard(m_lock);
        const std::wstring file = pszFileName ? std::wstring(pszFileName) : m_file;
        if (file.empty())
            return E_INVALIDARG;
        std::wstring text = std::wstring(L"[") + kSection + L"]\r\n";
        text += L"Target=" + m_target + L"\r\n";
        text += L"Arguments=" + m_arguments + L"\r\n";
        text += L"WorkingDirectory=" + m_workingDirectory + L"\r\n";
        text += L"Description=" + m_description + L"\r\n";
        text += L"IconFile=" + m_iconFile + L"\r\n";
        text += L"IconIndex=" + std::to_wstring(m_iconIndex) + L"\r\n";
        // The converted text can have another length than the wide one, so the write and the check
        // for a short write both count bytes.
        const std::string bytes = win32::WideToAnsi(text);
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return LastErrorResult();
        DWORD written = 0;
        const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        // The error is read before CloseHandle, which could replace it.
        const HRESULT hr = ok && written == bytes.size() ? S_OK : LastErrorResult();
        CloseHandle(h);
        if (SUCCEEDED(hr)) {
            m_dirty = false;
            if (fRemember)
                m_file = file;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override {
        if (!ppszFileName)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        *ppszFileName = nullptr;
        if (m_file.empty())
            return S_FALSE;
        // The extra character is the terminator: a name of 8 characters needs room for 9. The
        // caller frees the copy with CoTaskMemFree.
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((m_file.size() + 1) * sizeof(WCHAR)));
        if (!copy)
            return E_OUTOFMEMORY;
        wmemcpy(copy, m_file.c_str(), m_file.size() + 1);
        *ppszFileName = copy;
        return S_OK;
    }

private:
    // Private, so that an object can end only through Release.
    ~ShellLink() = default;

    HRESULT Get(const std::wstring& field, LPWSTR out, int cch) {
        std::lock_guard guard(m_lock);
        return Copy(field, out, cch);
    }
    HRESULT Set(std::wstring& field, LPCWSTR value) {
        std::lock_guard guard(m_lock);
        field = OneLine(value);
        m_dirty = true;
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::wstring m_target, m_arguments, m_workingDirectory, m_description, m_iconFile, m_file;
    int m_iconIndex = 0;
    bool m_dirty = false;
};

// The new object starts with one reference, held here. A successful query makes it 2 and the
// Release leaves the caller's 1; after a failed query the Release takes it to 0 and deletes the
// object.
HRESULT MakeShellLink(REFIID riid, void** ppv) {
    auto* link = new ShellLink;
    const HRESULT hr = link->QueryInterface(riid, ppv);
    link->Release();
    return hr;
}

const bool kRegistered = com::RegisterClass(CLSID_ShellLink, &MakeShellLink);

} // namespace
