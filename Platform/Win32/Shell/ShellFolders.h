// The shell's special folders (CSIDL and known-folder ids), answered from where the
// per-user places keep them (KnownFolders.h).
#pragma once

#include "KnownFolders.h"

// pszPath holds MAX_PATH characters. A folder that does not exist gives E_FAIL unless
// CSIDL_FLAG_CREATE (or CSIDL_FLAG_DONT_VERIFY) is given; an unknown CSIDL E_INVALIDARG.
// The folders Windows always has exist on first use; only the user's own XDG folders
// outside TELVA_HOME are left to the flag.
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);
// *ppszPath is allocated with CoTaskMemAlloc (null on failure; free it in any case).
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath);
