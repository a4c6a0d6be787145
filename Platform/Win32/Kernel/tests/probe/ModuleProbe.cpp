// A library the module tests load by its Windows name ("Win32ModuleProbe.dll"). Its
// DllMain reports each call to the debugger output, where the tests read it.
#include "Win32.h"

#include <string>

BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
    // The module's own name, asked from inside DllMain as libraries do to find their folder.
    WCHAR path[MAX_PATH] = L"";
    GetModuleFileNameW(hinstDLL, path, MAX_PATH);
    std::wstring line = L"probe " + std::to_wstring(fdwReason) + L" " + path;
    OutputDebugStringW(line.c_str());
    WCHAR refuse[8];
    if (fdwReason == DLL_PROCESS_ATTACH && GetEnvironmentVariableW(L"TELVA_PROBE_REFUSE", refuse, 8))
        return FALSE;
    return TRUE;
}

extern "C" int ProbeAnswer() {
    return 42;
}
