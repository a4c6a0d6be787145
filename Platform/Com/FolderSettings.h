// A folder's own icon and info tip as Explorer reads them: the ".ShellClassInfo" section of
// the folder's hidden "desktop.ini", with the folder marked as a system folder so that
// Explorer looks there.
#pragma once

#include "Com.h"

#define FCS_READ 0x00000001
#define FCS_FORCEWRITE 0x00000002
#define FCS_WRITE (FCS_READ | FCS_FORCEWRITE)

#define FCSM_INFOTIP 0x00000004
#define FCSM_ICONFILE 0x00000010

typedef struct {
    DWORD dwSize;
    DWORD dwMask; // the FCSM_* fields read or written
    void* pvid;
    LPWSTR pszWebViewTemplate;
    DWORD cchWebViewTemplate;
    LPWSTR pszWebViewTemplateVersion;
    LPWSTR pszInfoTip;
    DWORD cchInfoTip;
    CLSID* pclsid;
    DWORD dwFlags;
    LPWSTR pszIconFile;
    DWORD cchIconFile; // with FCS_READ: the room of pszIconFile in characters
    int iIconIndex;
    LPWSTR pszLogo;
    DWORD cchLogo;
} SHFOLDERCUSTOMSETTINGS, *LPSHFOLDERCUSTOMSETTINGS;

// FCS_READ fills the asked fields from the folder's settings (empty texts when it has
// none); FCS_FORCEWRITE writes them and marks the folder. E_INVALIDARG for a bad record
// or path, the HRESULT of the Win32 error for a folder that is missing or cannot be
// written.
HRESULT SHGetSetFolderCustomSettings(LPSHFOLDERCUSTOMSETTINGS pfcs, LPCWSTR pszPath, DWORD dwReadWrite);
