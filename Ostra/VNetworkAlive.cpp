#include "VHelpers.h"

#include "NetworkList.h"
#include "NetworkState.h"
#include "OstraLog.h"

int IsConnectionAlive() {
    DWORD flags = 0;
    if (IsNetworkAlive(&flags) && InternetGetConnectedState(&flags, 0))
        return 1;
    if (!VIsVistaOrLater())
        return 0;
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"IsConnectionAlive GetConnectivity");
    // The apartment is left initialised: the calling thread keeps asking.
    CoInitialize(nullptr);
    INetworkListManager* manager = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                  reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || !manager) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"IsConnectionAlive CoCreateInstance failed(%x)", hr);
        return 0;
    }
    int alive = 0;
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    hr = manager->GetConnectivity(&connectivity);
    if (FAILED(hr)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"IsConnectionAlive GetConnectivity failed(%x)", hr);
    } else {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"IsConnectionAlive GetConnectivity(%d)", static_cast<int>(connectivity));
        alive = connectivity != NLM_CONNECTIVITY_DISCONNECTED &&
                        connectivity != (NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC)
                    ? 1
                    : 0;
    }
    manager->Release();
    return alive;
}

bool VIsVistaOrLater() {
    static const bool vistaOrLater = [] {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        if (!GetVersionExW(&info))
            return false;
        return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 6;
    }();
    return vistaOrLater;
}
