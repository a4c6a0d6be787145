#include "ThreadToken.h"

#include "Handles.h"
#include "LastError.h"
#include "Modules.h"

namespace {
const bool kRegistered = win32::RegisterSystemProc(L"advapi32.dll", "OpenThreadToken", &OpenThreadToken);
} // namespace

BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
    (void)kRegistered;
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *TokenHandle = nullptr;
    if (!win32::LookupHandleAs<win32::KernelObject>(ThreadHandle, win32::ObjectKind::Thread))
        return FALSE; // 6 from the lookup
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}
