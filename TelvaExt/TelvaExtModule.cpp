// The library's entry points, as Explorer calls them.
#include "ExtRegistration.h"
#include "ExtServer.h"
#include "ExtSettings.h"
#include "IconBitmapCache.h"

#include <new>

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        InitModuleSettings(reinterpret_cast<HMODULE>(hinstDLL));
        // Failures here are not reported: the library always loads.
        RegisterOverlayIdentifiers();
        g_pIconBitmapCache = new (std::nothrow) IconBitmapCache;
        DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(hinstDLL));
    } else if (fdwReason == DLL_PROCESS_DETACH) {
        ClearOverlayIdentifiers();
        CloseChangeStampMapping();
        delete g_pIconBitmapCache;
        g_pIconBitmapCache = nullptr;
    }
    return TRUE;
}

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return GetTelvaClassObject(rclsid, riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() {
    return CanUnloadTelvaExt();
}

extern "C" HRESULT DllRegisterServer() {
    return RegisterTelvaExt();
}

extern "C" HRESULT DllUnregisterServer() {
    return UnregisterTelvaExt();
}
