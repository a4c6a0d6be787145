/*
 * Holds the process-wide pointers to the application and LAN server services, and reads settings
 * that fall back to a default. Both pointers are null until set; storing with release and loading
 * with acquire lets a thread that sees a pointer also see the object as it was before the store.
 */
#include "ApplicationService.h"

#include "Ini.h"
#include "LanServerService.h"

#include <atomic>
#include <cstdint>
#include <cwchar>

namespace {
std::atomic<IApplicationService*> g_app{nullptr};
}

IApplicationService* TelvaGetApp() {
    return g_app.load(std::memory_order_acquire);
}

void TelvaSetApp(IApplicationService* app) {
    g_app.store(app, std::memory_order_release);
}

CString TelvaGetRegistryRoot() {
    const IApplicationService* app = TelvaGetApp();
    const CString root = app ? app->GetRegistryRoot() : CString();
    return root.IsEmpty() ? CString(TELVA_DEFAULT_REG_ROOT) : root;
}

int TelvaReadMaxLogCount(const CString& programFolder) {
    const CString iniPath = programFolder + L"Config\\Main.ini";
    WCHAR value[64] = {};
    GetPrivateProfileStringW(L"Main", L"MaxLogCount", L"", value, 64, iniPath);
    // No limit, or one that is not a positive count, would let the history trim away every
    // row it writes: those take the default.
    const long count = std::wcstol(value, nullptr, 10);
    // "abc", "0" and "-5" all take the default, while "250 rows" gives 250 because parsing stops
    // at the blank. The upper bound keeps the cast from cutting a 64-bit long.
    return count > 0 && count <= INT32_MAX ? static_cast<int>(count) : TELVA_DEFAULT_MAX_LOG_COUNT;
}

namespace {
std::atomic<ILanServerService*> g_lanServer{nullptr};
}

ILanServerService* TelvaGetLanServer() {
    return g_lanServer.load(std::memory_order_acquire);
}

void TelvaSetLanServer(ILanServerService* server) {
    g_lanServer.store(server, std::memory_order_release);
}
