/*
 * Turns a CSIDL or a known-folder id into a table entry, has that entry resolved to a path, and
 * hands the path out in the caller's own buffer or in a fresh CoTaskMemAlloc block.
 */
#include "ShellFolders.h"

#include "LastError.h"
#include "Memory.h"

#include <cwchar>
#include <string>

HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
    if (!pszPath)
        return E_INVALIDARG;
    *pszPath = L'\0';
    // The flag bits share the integer with the folder number, so they are masked off for the
    // look-up and read from csidl again below.
    const win32::KnownFolder* entry = win32::KnownFolderByCsidl(csidl & ~CSIDL_FLAG_MASK);
    if (!entry)
        return E_INVALIDARG;
    std::wstring path;
    HRESULT hr = win32::ResolveKnownFolder(*entry, (csidl & CSIDL_FLAG_CREATE) != 0,
                                           (csidl & CSIDL_FLAG_DONT_VERIFY) != 0, path);
    if (FAILED(hr))
        return hr;
    // The terminator needs a place too: MAX_PATH - 1 characters is the longest path that fits.
    if (path.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    wmemcpy(pszPath, path.c_str(), path.size() + 1);
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate) {
    return SUCCEEDED(
        SHGetFolderPathW(hwndOwner, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, lpszPath));
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath) {
    if (!ppszPath)
        return E_INVALIDARG;
    *ppszPath = nullptr;
    const win32::KnownFolder* entry = win32::KnownFolderById(rfid);
    if (!entry)
        return E_INVALIDARG;
    std::wstring path;
    HRESULT hr = win32::ResolveKnownFolder(*entry, (dwFlags & KF_FLAG_CREATE) != 0,
                                           (dwFlags & KF_FLAG_DONT_VERIFY) != 0, path);
    // Every failure to resolve gives the same file-not-found HRESULT, whatever hr held.
    if (FAILED(hr))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    auto* out = static_cast<PWSTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(WCHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    wmemcpy(out, path.c_str(), path.size() + 1);
    *ppszPath = out;
    return S_OK;
}
