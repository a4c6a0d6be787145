// Shell items with their volatile property stores, and the recorded change notifications.
#include "ShellProperties.h"

#include "CloudFilterInternal.h"
#include "Memory.h"
#include "TestHooks.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

// Keeps volatile properties per item in one process-wide table and records change notifications
// beside them, both under one lock. SHCreateItemFromParsingName turns a path into a ShellItem
// keyed by the item's resolved path on disk, and GetPropertyStore on that item makes a
// PropertyStore for the same key. SetValue gathers changes inside the store, and Commit moves them
// into the table, where other stores of the item then see them. The registered reset hook empties
// the table and the notification list.
const PROPERTYKEY PKEY_LastSyncError = {
    {0xFCEFF153, 0xE839, 0x4CF3, {0xA9, 0xE7, 0xEA, 0x22, 0x83, 0x20, 0x94, 0xB8}}, 107};
const IID IID_IPropertyStore = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
const IID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
const IID IID_IShellItem2 = {0x7E9FB0D3, 0x919F, 0x4307, {0xAB, 0x2E, 0x9B, 0x18, 0x60, 0x31, 0x0C, 0x93}};

namespace {

// A kept value: the PROPVARIANT kinds the stores accept, the text owned here.
struct Value {
    VARTYPE vt = VT_EMPTY;
    ULONG number = 0;
    std::wstring text;
};

// Orders keys by the raw bytes of fmtid, then by pid. The order also decides what GetAt returns
// for an index: with one fmtid and the pids 5 and 107, index 0 is pid 5.
struct KeyLess {
    bool operator()(const PROPERTYKEY& a, const PROPERTYKEY& b) const {
        const int c = memcmp(&a.fmtid, &b.fmtid, sizeof(GUID));
        return c != 0 ? c < 0 : a.pid < b.pid;
    }
};

using Properties = std::map<PROPERTYKEY, Value, KeyLess>;

struct Shell {
    std::mutex lock;
    std::map<std::string, Properties> volatileProperties; // by the item's path on disk
    std::vector<win32test::ShellNotification> notifications;
};

Shell& TheShell() {
    // Built on first use, so it does not depend on the order of static initialization, and not
    // deleted, so it stays usable during static destruction.
    static Shell* shell = new Shell;
    return *shell;
}

// The reset drops committed values and notifications. Changes still pending in a live
// PropertyStore are not touched and can be committed afterwards.
const bool kRegistered = win32test::RegisterResetHook([] {
    Shell& s = TheShell();
    std::lock_guard guard(s.lock);
    s.volatileProperties.clear();
    s.notifications.clear();
});

bool ToValue(const PROPVARIANT& pv, Value& out) {
    out.vt = pv.vt;
    switch (pv.vt) {
    case VT_EMPTY:
        return true;
    case VT_I4:
    case VT_UI4:
    case VT_ERROR:
        // The three kinds share the union's 32 bits with ulVal, so one field serves them all: a
        // VT_I4 of -1 is kept as 0xFFFFFFFF and reads back as -1.
        out.number = pv.ulVal;
        return true;
    case VT_LPWSTR:
        // A null text is kept as an empty one. It stays VT_LPWSTR, so Commit stores it and does
        // not take it for a removal.
        out.text = pv.pwszVal ? pv.pwszVal : L"";
        return true;
    default:
        return false;
    }
}

HRESULT FromValue(const Value& v, PROPVARIANT* pv) {
    PropVariantInit(pv);
    pv->vt = v.vt;
    if (v.vt != VT_LPWSTR) {
        pv->ulVal = v.number;
        return S_OK;
    }
    // Counts the terminator, so "abc" takes four WCHARs. The copy belongs to the caller, who frees
    // it with PropVariantClear.
    const size_t bytes = (v.text.size() + 1) * sizeof(WCHAR);
    pv->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!pv->pwszVal) {
        // Without this a caller would find the text kind with a null pointer after the failure.
        pv->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
    }
    memcpy(pv->pwszVal, v.text.c_str(), bytes);
    return S_OK;
}

// A view of one item's properties plus this store's own uncommitted changes. Reads merge the two;
// changes that are not committed are lost with the store.
class PropertyStore : public com::RefCounted<IPropertyStore> {
public:
    PropertyStore(std::string item, bool writable) : m_item(std::move(item)), m_writable(writable) {}

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) override {
        if (!cProps)
            return E_POINTER;
        *cProps = static_cast<DWORD>(Current().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
        if (!pkey)
            return E_POINTER;
        // Works on a private copy, so the iterator stays valid without the locks. Each call merges
        // afresh, so an index may name another key once a change is set or committed.
        const Properties all = Current();
        if (iProp >= all.size())
            return E_INVALIDARG;
        auto it = all.begin();
        std::advance(it, iProp);
        *pkey = it->first;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
        if (!pv)
            return E_POINTER;
        const Properties all = Current();
        auto it = all.find(key);
        return FromValue(it == all.end() ? Value() : it->second, pv);
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) override {
        if (!m_writable)
            return STG_E_ACCESSDENIED;
        Value v;
        if (!ToValue(propvar, v))
            return STG_E_INVALIDPARAMETER;
        std::lock_guard guard(m_lock);
        // The last value set for a key wins. VT_EMPTY is kept as an entry too, because Commit and
        // Current need it to know what to remove.
        m_pending[key] = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override {
        if (!m_writable)
            return STG_E_ACCESSDENIED;
        Shell& s = TheShell();
        // Takes the store's lock and the shared one together, without a deadlock whichever order
        // other threads use. Holding both makes the whole batch visible at once.
        std::scoped_lock guard(m_lock, s.lock);
        Properties& kept = s.volatileProperties[m_item];
        for (auto& [key, value] : m_pending) {
            if (value.vt == VT_EMPTY)
                kept.erase(key);
            else
                kept[key] = value;
        }
        // The lookup above creates an entry even when nothing is kept in the end. Dropping it ends
        // the life of the reference kept, which must not be used below.
        if (kept.empty())
            s.volatileProperties.erase(m_item);
        m_pending.clear();
        return S_OK;
    }

protected:
    const IID& InterfaceId() const override { return IID_IPropertyStore; }

private:
    // What the item holds with this store's changes not committed yet.
    Properties Current() {
        Shell& s = TheShell();
        std::scoped_lock guard(m_lock, s.lock);
        auto it = s.volatileProperties.find(m_item);
        Properties all = it == s.volatileProperties.end() ? Properties() : it->second;
        for (auto& [key, value] : m_pending) {
            if (value.vt == VT_EMPTY)
                all.erase(key);
            else
                all[key] = value;
        }
        return all;
    }

    const std::string m_item;
    const bool m_writable;
    std::mutex m_lock;
    Properties m_pending;
};

class ShellItem : public com::RefCounted<IShellItem2> {
public:
    ShellItem(std::string item, std::wstring path) : m_item(std::move(item)), m_path(std::move(path)) {}

    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) override {
        if (!ppszName)
            return E_POINTER;
        *ppszName = nullptr;
        if (sigdnName != SIGDN_FILESYSPATH)
            return E_INVALIDARG;
        return SHStrDupW(m_path.c_str(), ppszName);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // The base class is given just the id of IShellItem2 through InterfaceId, so the parent
        // interface is answered here.
        if (ppv && IsEqualIID(riid, IID_IShellItem)) {
            *ppv = static_cast<IShellItem*>(this);
            AddRef();
            return S_OK;
        }
        return RefCounted::QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid,
                                               void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!(flags & GPS_VOLATILEPROPERTIESONLY))
            return E_INVALIDARG;
        // The read-write bit alone decides whether SetValue and Commit work: 0x4002 gives a
        // writable store, 0x4000 a read-only one.
        auto* store = new PropertyStore(m_item, flags & GPS_READWRITE);
        const HRESULT hr = store->QueryInterface(riid, ppv);
        // Gives up the creator's reference. The caller's own comes from QueryInterface; if that
        // failed, the store ends here.
        store->Release();
        return hr;
    }

protected:
    const IID& InterfaceId() const override { return IID_IShellItem2; }

private:
    const std::string m_item;
    const std::wstring m_path; // as it was parsed
};

} // namespace

HRESULT PropVariantClear(PROPVARIANT* pvar) {
    if (!pvar)
        return S_OK;
    if (pvar->vt == VT_LPWSTR)
        CoTaskMemFree(pvar->pwszVal);
    // Zeroes the pointer along with the kind, so clearing the same value twice does not free the
    // text twice.
    PropVariantInit(pvar);
    return S_OK;
}

HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv) {
    (void)kRegistered;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!pszPath)
        return E_INVALIDARG;
    cloudfilter::Item item;
    if (DWORD e = cloudfilter::ItemOfPath(pszPath, item))
        return HRESULT_FROM_WIN32(e);
    // One item whatever form of its path names it.
    char buf[PATH_MAX];
    // The resolved path is the key of the property table, so a link and its target share their
    // properties. If the path cannot be resolved, the unresolved form serves as the key.
    std::string key = realpath(item.posix.c_str(), buf) ? std::string(buf) : item.posix;
    auto* shellItem = new ShellItem(std::move(key), pszPath);
    const HRESULT hr = shellItem->QueryInterface(riid, ppv);
    shellItem->Release();
    return hr;
}

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2) {
    win32test::ShellNotification n;
    n.event = wEventId;
    n.flags = uFlags;
    // The low byte holds the kind of the items and higher bits are modifiers: SHCNF_PATHW with
    // SHCNF_FLUSH is 0x1005 and still matches. For other kinds the pointers are not read as text
    // and both items stay empty.
    if ((uFlags & 0xFF) == SHCNF_PATHW) {
        if (dwItem1)
            n.item1 = static_cast<LPCWSTR>(dwItem1);
        if (dwItem2)
            n.item2 = static_cast<LPCWSTR>(dwItem2);
    }
    Shell& s = TheShell();
    std::lock_guard guard(s.lock);
    s.notifications.push_back(std::move(n));
}

namespace win32test {

std::vector<ShellNotification> ShellNotifications() {
    Shell& s = TheShell();
    std::lock_guard guard(s.lock);
    return s.notifications;
}

} // namespace win32test
