// Starting a fresh copy of the program, which waits for this one through the restart
// mutex.
#include "TelvaApp.h"

#include "CString.h"
#include "Modules.h"
#include "Processes.h"
#include "ShellPaths.h"
#include "Sync.h"

#include <atomic>
#include <cwchar>

namespace {
std::atomic<HANDLE> g_hRestartMutex{nullptr};
}

BOOL RelaunchProgram(LPCWSTR extraArguments) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, TELVA_RESTART_MUTEX_NAME);
    const DWORD error = GetLastError();
    if (mutex && (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)) {
        // Another relaunch is under way (in this process the mutex is already ours, so
        // the wait returns at once).
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    if (!mutex)
        return 0;
    if (HANDLE previous = g_hRestartMutex.exchange(mutex))
        CloseHandle(previous);
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    PathQuoteSpacesW(program);
    CString text;
    if (extraArguments && *extraArguments)
        text.Format(L"%s %s %s", program, L"--Restart", extraArguments);
    else
        text.Format(L"%s %s", program, L"--Restart");
    WCHAR commandLine[2048] = {};
    wcsncpy(commandLine, text, 2047);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const BOOL result =
        CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    if (result) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    // The mutex stays ours until the process ends.
    return result;
}

void CloseRestartMutex() {
    if (HANDLE mutex = g_hRestartMutex.exchange(nullptr)) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}
