// The library frame: the set-up entry, the platform check and the diagnostics.
#include "CloudFileInternal.h"

#include <cstdio>
#include <type_traits>

namespace telvacloud {

void WriteDiagnostic(const std::wstring& line) {
    const std::string text = win32::WideToUtf8(line);
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

std::wstring AddLongPathPrefix(const std::wstring& path) {
    if (path.size() < 5 || path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    return L"\\\\?\\" + path;
}

} // namespace telvacloud

// The library needs no set-up: one function serves both names.
extern "C" void vcInit() {}
extern "C" void vcUninit() __attribute__((alias("vcInit")));

// Cloud files need the platform of Windows 10 1809 (build 17763) or later.
BOOL vcSupportCloudFiles() {
    CF_PLATFORM_INFO info{};
    return SUCCEEDED(CfGetPlatformInfo(&info)) && info.BuildNumber >= 17763 ? TRUE : FALSE;
}

// Each export has the type its callers bind it as.
#define TELVA_BOUND_AS(name) static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name)
TELVA_BOUND_AS(vcInit);
TELVA_BOUND_AS(vcUninit);
TELVA_BOUND_AS(vcRegisterSyncRoot);
TELVA_BOUND_AS(vcIsRegisteredSyncRoot);
TELVA_BOUND_AS(vcUnregisterSyncRoot);
TELVA_BOUND_AS(vcConnectSyncRoot);
TELVA_BOUND_AS(vcDisconnectSyncRoot);
TELVA_BOUND_AS(vcCreatePlaceholder);
TELVA_BOUND_AS(vcConvertToPlaceholder);
TELVA_BOUND_AS(vcRevertPlaceholderByPath);
TELVA_BOUND_AS(vcUpdatePlaceholder);
TELVA_BOUND_AS(vcUpdatePlaceholderByPath);
TELVA_BOUND_AS(vcGetPlaceholderInfo);
TELVA_BOUND_AS(vcGetPlaceholderInfoByPath);
TELVA_BOUND_AS(vcHydratePlaceholder);
TELVA_BOUND_AS(vcHydratePlaceholderByPath);
TELVA_BOUND_AS(vcDehydratePlaceholder);
TELVA_BOUND_AS(vcSetPinState);
TELVA_BOUND_AS(vcSetPinStateByPath);
TELVA_BOUND_AS(vcSetInSyncState);
TELVA_BOUND_AS(vcSetInSyncStateByPath);
TELVA_BOUND_AS(vcExecuteAction);
TELVA_BOUND_AS(vcReportTransferState);
TELVA_BOUND_AS(vcSupportCloudFiles);
TELVA_BOUND_AS(vcIsSyncRootRegistered);
TELVA_BOUND_AS(vcSetErrorStatus);
TELVA_BOUND_AS(vcRemoveErrorStatus);
TELVA_BOUND_AS(vcGetSyncRootId);
