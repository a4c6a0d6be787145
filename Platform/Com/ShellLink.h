// Shortcuts: the shell link object (CLSID_ShellLink) with its IShellLinkW and IPersistFile
// sides. A shortcut here is a small text file of the link's fields (a "[Shortcut]"
// section of an INI file: target, arguments, working folder, description, icon file and
// index), which Load reads back; nothing resolves or follows it.
#pragma once

#include "Com.h"

#ifndef OLESTR_DEFINED
#define OLESTR_DEFINED
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
#endif

extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkW;
extern const IID IID_IPersistFile;

struct IShellLinkW : IUnknown {
    // The target path; S_FALSE with an empty buffer when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, void* pfd, DWORD fFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR pszArgs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;

protected:
    ~IShellLinkW() = default;
};

#define STGM_READ 0x00000000L

struct IPersistFile : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
    // S_OK when the object changed since it was last saved or loaded, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
    // The HRESULT of the Win32 error when the file cannot be read, E_FAIL for a file that
    // is no shortcut.
    virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    // Writes the shortcut (a null name: the current file); with fRemember the file becomes
    // the current one. The HRESULT of the Win32 error when it cannot be written.
    virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) = 0;
    // The current file (task allocator), or S_FALSE and null when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) = 0;

protected:
    ~IPersistFile() = default;
};
