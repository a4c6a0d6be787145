// COM as far as the system calls it: IUnknown, the per-thread initialisation,
// CoCreateInstance of the classes the platform itself provides (the network list
// manager), registered by their class ids, and of in-process servers registered as
// Windows registers them: HKCR\CLSID\{...}\InprocServer32 (then the same key under
// Software\Classes of HKCU and HKLM) names the library, which is loaded with LoadLibraryW
// and asked through its DllGetClassObject; CoFreeUnusedLibraries frees the libraries whose
// DllCanUnloadNow agrees. Objects count their references and free themselves on the last
// Release.
#pragma once

#include "WinError.h"
#include "WinTypes.h"

#include <atomic>
#include <cstring>

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#define COINIT_DISABLE_OLE1DDE 0x4

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

extern const IID IID_IUnknown;

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// S_OK for the first initialisation of a thread, S_FALSE for each further one; every
// successful call wants its CoUninitialize. A thread keeps its first apartment kind:
// asking for the other one gives RPC_E_CHANGED_MODE.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// CO_E_NOTINITIALIZED on a thread without COM; REGDB_E_CLASSNOTREG for a class neither
// the platform provides nor the registry names; a library that cannot be loaded gives the
// HRESULT of its load error (0x8007007E for a missing one), one without DllGetClassObject
// CO_E_ERRORINDLL. The platform's classes refuse an outer object with
// CLASS_E_NOAGGREGATION; a server's factory decides for its own. E_NOINTERFACE when the
// class lacks the interface.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

typedef wchar_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef CLSID* LPCLSID;

#define CO_E_CLASSSTRING (static_cast<HRESULT>(0x800401F3u))
#define CO_E_ERRORINDLL (static_cast<HRESULT>(0x800401F9u))

extern const IID IID_IClassFactory;

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

// The entry points of an in-process server.
typedef HRESULT(STDMETHODCALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT(STDMETHODCALLTYPE* LPFNCANUNLOADNOW)();

// The class object of a registered in-process server (the same look-up as CoCreateInstance).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Frees each loaded server library whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; StringFromCLSID's text is freed
// with CoTaskMemFree. StringFromGUID2 answers the characters written with the terminator
// (39), or 0 when the buffer is shorter.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Reads the brace form in any letter case; CO_E_CLASSSTRING for any other text.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID* pguid);

namespace com {

// A reference-counted object of one interface (and IUnknown), for the platform's classes.
template <class Interface> class RefCounted : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, InterfaceId())) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;
    virtual const IID& InterfaceId() const = 0;

private:
    std::atomic<ULONG> m_refs{1};
};

// Makes one object of a class the platform provides, with one reference, or fails.
typedef HRESULT (*ClassMaker)(REFIID riid, void** ppv);
bool RegisterClass(REFCLSID clsid, ClassMaker maker);

} // namespace com

namespace win32test {
// Every object CoCreateInstance has made since the last platform reset.
size_t ComInstancesCreated();
// From now on CoCreateInstance of that class answers `hr` (S_OK: normal again).
void FailCoCreateInstance(REFCLSID clsid, HRESULT hr);
} // namespace win32test
