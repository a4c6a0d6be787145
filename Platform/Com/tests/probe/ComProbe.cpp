// A small in-process server the COM tests register and create through the registry: one
// class whose objects count themselves, aggregation supported, and DllCanUnloadNow that
// agrees only when no object lives and no lock is held.
#include "Com.h"

#include <atomic>

namespace {

// {C0DE0001-0000-4000-8000-00000000BEEF}
const CLSID kProbeClass = {0xC0DE0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBE, 0xEF}};

// One count for everything that keeps the server loaded: living probes, references to the factory
// and server locks. Each of them must be taken back before DllCanUnloadNow agrees.
std::atomic<long> g_live{0};

class Probe : public IUnknown {
public:
    explicit Probe(IUnknown* outer) : m_outer(outer) { ++g_live; }
    virtual ~Probe() { --g_live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    IUnknown* Outer() const { return m_outer; }

private:
    // Starts at 0, not 1: the QueryInterface in CreateInstance takes the first reference, the one
    // the caller gets.
    std::atomic<ULONG> m_refs{0};
    // Kept without AddRef, as COM aggregation asks, since an inner object holding its outer one
    // would form a cycle.
    IUnknown* m_outer;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that is never deleted, so its references go straight into
    // g_live. The 2 and 1 returned are fixed values, not counts.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++g_live, 2; }
    ULONG STDMETHODCALLTYPE Release() override { return --g_live, 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // COM lets an outer object ask only for IUnknown when it creates an inner one.
        if (outer && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        auto* probe = new Probe(outer);
        const HRESULT hr = probe->QueryInterface(riid, ppv);
        // No reference was taken on failure, so the probe is deleted directly; Release would take
        // the unsigned count below 0. The destructor also takes the probe out of g_live.
        if (FAILED(hr))
            delete probe;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++g_live : --g_live;
        return S_OK;
    }
};

Factory g_factory;

} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, kProbeClass))
        return CLASS_E_CLASSNOTAVAILABLE;
    // The reference given out here counts as well. Fetching the factory makes g_live 1 and
    // creating a probe makes it 2; releasing both brings it back to 0, and the server may be
    // unloaded.
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() {
    return g_live == 0 ? S_OK : S_FALSE;
}
