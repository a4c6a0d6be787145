#include "FolderSettings.h"

#include "Files.h"
#include "Ini.h"
#include "LastError.h"
#include "ShellPaths.h"

#include <string>

namespace {

constexpr wchar_t kSection[] = L".ShellClassInfo";

HRESULT ErrorResult() {
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
}

} // namespace

HRESULT SHGetSetFolderCustomSettings(LPSHFOLDERCUSTOMSETTINGS pfcs, LPCWSTR pszPath, DWORD dwReadWrite) {
    if (!pfcs || pfcs->dwSize < sizeof(SHFOLDERCUSTOMSETTINGS) || !pszPath || !pszPath[0] ||
        !(dwReadWrite & (FCS_READ | FCS_FORCEWRITE)))
        return E_INVALIDARG;
    const DWORD attributes = GetFileAttributesW(pszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ErrorResult();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    std::wstring ini = pszPath;
    if (ini.back() != L'\\')
        ini += L'\\';
    ini += L"desktop.ini";

    if (dwReadWrite & FCS_FORCEWRITE) {
        if ((pfcs->dwMask & FCSM_ICONFILE) &&
            (!WritePrivateProfileStringW(kSection, L"IconFile", pfcs->pszIconFile ? pfcs->pszIconFile : L"",
                                         ini.c_str()) ||
             !WritePrivateProfileStringW(kSection, L"IconIndex", std::to_wstring(pfcs->iIconIndex).c_str(),
                                         ini.c_str())))
            return ErrorResult();
        if ((pfcs->dwMask & FCSM_INFOTIP) &&
            !WritePrivateProfileStringW(kSection, L"InfoTip", pfcs->pszInfoTip ? pfcs->pszInfoTip : L"",
                                        ini.c_str()))
            return ErrorResult();
        SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (!PathMakeSystemFolderW(pszPath))
            return ErrorResult();
        return S_OK;
    }

    if ((pfcs->dwMask & FCSM_ICONFILE) && pfcs->pszIconFile && pfcs->cchIconFile) {
        GetPrivateProfileStringW(kSection, L"IconFile", L"", pfcs->pszIconFile, pfcs->cchIconFile,
                                 ini.c_str());
        pfcs->iIconIndex = static_cast<int>(GetPrivateProfileIntW(kSection, L"IconIndex", 0, ini.c_str()));
    }
    if ((pfcs->dwMask & FCSM_INFOTIP) && pfcs->pszInfoTip && pfcs->cchInfoTip)
        GetPrivateProfileStringW(kSection, L"InfoTip", L"", pfcs->pszInfoTip, pfcs->cchInfoTip, ini.c_str());
    return S_OK;
}
