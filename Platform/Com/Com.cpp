#include "Com.h"

#include "LastError.h"
#include "Memory.h"
#include "Modules.h"
#include "Registry.h"
#include "TestHooks.h"
#include "Text.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <sys/random.h>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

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
    // The server libraries loaded for their classes, by the path the registry gave.
    std::map<std::wstring, HMODULE> servers;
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

namespace {

std::wstring GuidText(REFGUID g) {
    wchar_t text[40];
    swprintf(text, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The library registered for a class, as HKEY_CLASSES_ROOT merges the user's and the
// machine's classes: empty when none is.
std::wstring ServerPath(REFCLSID clsid) {
    const std::wstring key = L"CLSID\\" + GuidText(clsid) + L"\\InprocServer32";
    const std::pair<HKEY, std::wstring> places[] = {{HKEY_CURRENT_USER, L"Software\\Classes\\" + key},
                                                    {HKEY_CLASSES_ROOT, key},
                                                    {HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + key}};
    for (const auto& [root, path] : places) {
        HKEY server = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS)
            continue;
        wchar_t value[1024] = {};
        DWORD type = 0, bytes = sizeof(value) - sizeof(wchar_t);
        const LSTATUS status =
            RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
        RegCloseKey(server);
        if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && value[0])
            return value;
    }
    return std::wstring();
}

// The class object of a registered server, its library loaded (once) and kept.
HRESULT ServerClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    const std::wstring path = ServerPath(rclsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = nullptr;
    {
        auto& r = Classes();
        std::lock_guard guard(r.lock);
        auto it = r.servers.find(path);
        if (it != r.servers.end())
            module = it->second;
    }
    if (!module) {
        module = LoadLibraryW(path.c_str());
        if (!module)
            return HRESULT_FROM_WIN32(GetLastError());
        auto& r = Classes();
        std::lock_guard guard(r.lock);
        auto [it, added] = r.servers.emplace(path, module);
        if (!added) {
            FreeLibrary(module);
            module = it->second;
        }
    }
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!get)
        return CO_E_ERRORINDLL;
    return get(rclsid, riid, ppv);
}

} // namespace

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD, LPVOID, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (t_apartment.count == 0)
        return CO_E_NOTINITIALIZED;
    return ServerClassObject(rclsid, riid, ppv);
}

void CoFreeUnusedLibraries() {
    std::vector<std::pair<std::wstring, HMODULE>> servers;
    {
        auto& r = Classes();
        std::lock_guard guard(r.lock);
        servers.assign(r.servers.begin(), r.servers.end());
    }
    for (const auto& [path, module] : servers) {
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        if (!canUnload || canUnload() != S_OK)
            continue;
        {
            auto& r = Classes();
            std::lock_guard guard(r.lock);
            r.servers.erase(path);
        }
        FreeLibrary(module);
    }
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (t_apartment.count == 0)
        return CO_E_NOTINITIALIZED;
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
    if (!maker) {
        IClassFactory* factory = nullptr;
        HRESULT hr = ServerClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        hr = factory->CreateInstance(pUnkOuter, riid, ppv);
        factory->Release();
        return hr;
    }
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    const HRESULT hr = maker(riid, ppv);
    if (SUCCEEDED(hr)) {
        auto& r = Classes();
        std::lock_guard guard(r.lock);
        ++r.created;
    }
    return hr;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz)
        return E_INVALIDARG;
    const std::wstring text = GuidText(rclsid);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) {
        *lplpsz = nullptr;
        return E_OUTOFMEMORY;
    }
    wmemcpy(out, text.c_str(), text.size() + 1);
    *lplpsz = out;
    return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    const std::wstring text = GuidText(rguid);
    if (!lpsz || cchMax < static_cast<int>(text.size()) + 1)
        return 0;
    wmemcpy(lpsz, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!lpsz || !pclsid)
        return E_INVALIDARG;
    const std::wstring text = lpsz;
    static const char kForm[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != sizeof(kForm) - 1)
        return CO_E_CLASSSTRING;
    uint8_t digits[16];
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] != 'X') {
            if (text[i] != static_cast<wchar_t>(kForm[i]))
                return CO_E_CLASSSTRING;
            continue;
        }
        const wchar_t c = text[i];
        int v = c >= L'0' && c <= L'9'   ? c - L'0'
                : c >= L'a' && c <= L'f' ? c - L'a' + 10
                : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                         : -1;
        if (v < 0)
            return CO_E_CLASSSTRING;
        if (n % 2 == 0)
            digits[n / 2] = static_cast<uint8_t>(v << 4);
        else
            digits[n / 2] |= static_cast<uint8_t>(v);
        ++n;
    }
    CLSID id{};
    id.Data1 =
        (uint32_t(digits[0]) << 24) | (uint32_t(digits[1]) << 16) | (uint32_t(digits[2]) << 8) | digits[3];
    id.Data2 = static_cast<uint16_t>((digits[4] << 8) | digits[5]);
    id.Data3 = static_cast<uint16_t>((digits[6] << 8) | digits[7]);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = digits[8 + i];
    *pclsid = id;
    return S_OK;
}

HRESULT CoCreateGuid(GUID* pguid) {
    if (!pguid)
        return E_INVALIDARG;
    uint8_t bytes[16];
    if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
        return E_FAIL;
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // the standard variant
    pguid->Data1 =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    pguid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    pguid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        pguid->Data4[i] = bytes[8 + i];
    return S_OK;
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
