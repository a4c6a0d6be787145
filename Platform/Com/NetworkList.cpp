#include "NetworkList.h"

#include "MachineRecord.h"
#include "TestHooks.h"

#include <mutex>

const CLSID CLSID_NetworkListManager = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
const IID IID_INetworkListManager = {
    0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

namespace {

struct Answer {
    std::mutex lock;
    std::optional<int> connectivity;
    HRESULT failure = S_OK;
};

Answer& Connectivity() {
    static Answer* answer = new Answer;
    return *answer;
}

class NetworkListManager : public com::RefCounted<INetworkListManager> {
public:
    HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* out) override {
        if (!out)
            return E_POINTER;
        auto& a = Connectivity();
        std::lock_guard guard(a.lock);
        if (FAILED(a.failure))
            return a.failure;
        const int value = a.connectivity ? *a.connectivity
                                         : (win32::Machine().networkAlive ? NLM_CONNECTIVITY_IPV4_INTERNET
                                                                          : NLM_CONNECTIVITY_DISCONNECTED);
        *out = static_cast<NLM_CONNECTIVITY>(value);
        return S_OK;
    }

protected:
    const IID& InterfaceId() const override { return IID_INetworkListManager; }
};

HRESULT MakeManager(REFIID riid, void** ppv) {
    auto* manager = new NetworkListManager;
    const HRESULT hr = manager->QueryInterface(riid, ppv);
    manager->Release();
    return hr;
}

const bool kRegistered = com::RegisterClass(CLSID_NetworkListManager, &MakeManager) &&
                         win32test::RegisterResetHook([] { win32test::SetNetworkConnectivity({}); });

} // namespace

namespace win32test {

void SetNetworkConnectivity(std::optional<int> connectivity, HRESULT failure) {
    auto& a = Connectivity();
    std::lock_guard guard(a.lock);
    a.connectivity = connectivity;
    a.failure = failure;
}

} // namespace win32test
