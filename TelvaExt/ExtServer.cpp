#include "ExtServer.h"

#include "Com.h"
#include "ExtRegistration.h"
#include "TelvaShellExt.h"

#include <new>

const CLSID CLSID_TelvaShellExt = {
    0x17affcaf, 0x2e65, 0x4b1b, {0x98, 0xa1, 0xa7, 0xb3, 0xb4, 0xd8, 0xad, 0x36}};
const CLSID CLSID_TelvaVerb[4] = {
    {0x7AC7D11E, 0x4A45, 0x45F8, {0xB5, 0xFC, 0xBD, 0xA8, 0x0E, 0xAB, 0x0F, 0xBB}},
    {0xAC456064, 0xB5B6, 0x437E, {0xA5, 0x41, 0x16, 0x04, 0xDE, 0x3A, 0x59, 0xDA}},
    {0x7A9D6039, 0x26D8, 0x4C24, {0x88, 0xEE, 0x7E, 0x35, 0xD5, 0x0D, 0xF2, 0x93}},
    {0x76BC2997, 0x1E56, 0x49DE, {0xAB, 0x96, 0x28, 0xEE, 0x56, 0x38, 0x48, 0xF8}},
};
const IID IID_ITelvaExt = {0x5662252D, 0x8897, 0x491A, {0xAE, 0x69, 0x8D, 0x7C, 0x3E, 0x7E, 0x83, 0x97}};
const GUID LIBID_TELVAEXTLib = {0x13722FD8, 0x9AC3, 0x4FE2, {0x9B, 0x94, 0x02, 0x7C, 0x62, 0x6D, 0xFA, 0xC4}};

namespace {

std::atomic<long> g_moduleLocks{0};
std::atomic<long> g_serverRefs{0};

// The class factory of the overlay identifiers: it remembers the class id it was made for
// and tells it to the objects it makes for the overlay interface. It holds one module lock
// while anybody holds it.
class CComClassFactoryFolder final : public IClassFactory, public ITelvaExt {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
            *ppv = static_cast<IClassFactory*>(this);
        else if (IsEqualIID(riid, IID_ITelvaExt))
            *ppv = static_cast<ITelvaExt*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        const ULONG refs = ++m_refs;
        if (refs == 1)
            ModuleLock();
        return refs;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG refs = --m_refs;
        if (refs == 0) {
            ModuleUnlock();
            delete this;
        }
        return refs;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        HRESULT hr = CTelvaShellExt::CreateInstance(outer, riid, ppv);
        if (FAILED(hr) || !IsEqualIID(riid, IID_IShellIconOverlayIdentifier))
            return hr;
        // The object learns which of the four overlays it stands for.
        ITelvaExt* ext = nullptr;
        const HRESULT query =
            static_cast<IUnknown*>(*ppv)->QueryInterface(IID_ITelvaExt, reinterpret_cast<void**>(&ext));
        if (FAILED(query))
            return query;
        ext->Configure(m_clsid, static_cast<IClassFactory*>(this));
        ext->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Configure(REFCLSID refclsid, void*) override {
        m_clsid = refclsid;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
    CLSID m_clsid{};
};

// The class factory of the verbs.
class CClassFactory final : public com::RefCounted<IClassFactory> {
public:
    CClassFactory(int verb, VerbCreator creator) : m_verb(verb), m_creator(creator) { ServerAddRef(); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_creator(m_verb, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ServerAddRef() : ServerRelease();
        return S_OK;
    }

private:
    ~CClassFactory() override { ServerRelease(); }
    const IID& InterfaceId() const override { return IID_IClassFactory; }

    int m_verb;
    VerbCreator m_creator;
};

} // namespace

void ModuleLock() {
    ++g_moduleLocks;
}
void ModuleUnlock() {
    --g_moduleLocks;
}
long ModuleLockCount() {
    return g_moduleLocks;
}
void ServerAddRef() {
    ++g_serverRefs;
}
void ServerRelease() {
    --g_serverRefs;
}
long ServerRefCount() {
    return g_serverRefs;
}

HRESULT GetTelvaClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsOverlayClsid(rclsid)) {
        auto* factory = new (std::nothrow) CComClassFactoryFolder;
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(riid, ppv);
        if (SUCCEEDED(hr)) {
            ITelvaExt* ext = nullptr;
            hr = factory->QueryInterface(IID_ITelvaExt, reinterpret_cast<void**>(&ext));
            if (SUCCEEDED(hr)) {
                ext->Configure(rclsid, nullptr);
                ext->Release();
            }
        }
        factory->Release();
        return hr;
    }
    for (int verb = 0; verb < 4; ++verb)
        if (IsEqualCLSID(rclsid, CLSID_TelvaVerb[verb])) {
            auto* factory = new (std::nothrow) CClassFactory(verb, &CreateExplorerCommandVerb);
            if (!factory)
                return E_OUTOFMEMORY;
            const HRESULT hr = factory->QueryInterface(riid, ppv);
            factory->Release();
            return hr;
        }
    // The module's own class when it is not one of the overlay identifiers.
    if (IsEqualCLSID(rclsid, CLSID_TelvaShellExt)) {
        auto* factory = new (std::nothrow) CComClassFactoryFolder;
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadTelvaExt() {
    return g_moduleLocks == 0 && g_serverRefs == 0 ? S_OK : S_FALSE;
}
