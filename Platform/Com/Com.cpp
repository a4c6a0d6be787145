#include "Com.h"

#include "TestHooks.h"

#include <map>
#include <mutex>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct Apartment {
    int count = 0;
    DWORD kind = 0;
};
thread_local Apartment t_apartment;

struct Registry {
    std::mutex lock;
    std::vector<std::pair<CLSID, com::ClassMaker>> classes;
    std::vector<std::pair<CLSID, HRESULT>> failures;
    size_t created = 0;
};

Registry& Classes() {
    static Registry* registry = new Registry;
    return *registry;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& r = Classes();
    std::lock_guard guard(r.lock);
    r.failures.clear();
    r.created = 0;
});

} // namespace

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    const DWORD kind = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.count > 0 && t_apartment.kind != kind)
        return RPC_E_CHANGED_MODE;
    t_apartment.kind = kind;
    return t_apartment.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_apartment.count > 0)
        --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (t_apartment.count == 0)
        return CO_E_NOTINITIALIZED;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    com::ClassMaker maker = nullptr;
    {
        auto& r = Classes();
        std::lock_guard guard(r.lock);
        for (const auto& [clsid, hr] : r.failures)
            if (IsEqualCLSID(clsid, rclsid) && hr != S_OK)
                return hr;
        for (const auto& [clsid, m] : r.classes)
            if (IsEqualCLSID(clsid, rclsid))
                maker = m;
    }
    if (!maker)
        return REGDB_E_CLASSNOTREG;
    const HRESULT hr = maker(riid, ppv);
    if (SUCCEEDED(hr)) {
        auto& r = Classes();
        std::lock_guard guard(r.lock);
        ++r.created;
    }
    return hr;
}

namespace com {

bool RegisterClass(REFCLSID clsid, ClassMaker maker) {
    auto& r = Classes();
    std::lock_guard guard(r.lock);
    r.classes.emplace_back(clsid, maker);
    return true;
}

} // namespace com

namespace win32test {

size_t ComInstancesCreated() {
    auto& r = Classes();
    std::lock_guard guard(r.lock);
    return r.created;
}

void FailCoCreateInstance(REFCLSID clsid, HRESULT hr) {
    auto& r = Classes();
    std::lock_guard guard(r.lock);
    std::erase_if(r.failures, [&](const auto& f) { return IsEqualCLSID(f.first, clsid); });
    r.failures.emplace_back(clsid, hr);
}

} // namespace win32test
