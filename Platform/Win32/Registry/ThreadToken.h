// The token of a thread. Threads here never impersonate another user, so a thread has no
// token of its own: its effective token is the process token, as on Windows for a thread
// that does not impersonate.
#pragma once

#include "Security.h"

// Always fails with ERROR_NO_TOKEN for a live thread (ERROR_INVALID_HANDLE for a handle
// that is no thread); the caller then opens the process token.
BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
