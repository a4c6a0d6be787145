#include "ShellPidl.h"

#include "CodePages.h"

#include <cstring>
#include <mutex>

namespace {

template <class I> struct SharedSlot {
    std::mutex lock;
    I* p = nullptr;
};

template <class I> SharedSlot<I>& Slot() {
    static SharedSlot<I>* slot = new SharedSlot<I>;
    return *slot;
}

HRESULT Make(IShellFolder** pp) {
    return SHGetDesktopFolder(pp);
}
HRESULT Make(IMalloc** pp) {
    return SHGetMalloc(pp);
}

USHORT ItemSize(const BYTE* p) {
    USHORT cb;
    memcpy(&cb, p, sizeof(cb));
    return cb;
}

} // namespace

// The slot is locked around every make, reference and release: uses on several threads
// (file objects asking for display names) must not race on the shared pointer.
template <class I> VShellUse<I>::VShellUse() {
    auto& slot = Slot<I>();
    std::lock_guard guard(slot.lock);
    if (!slot.p) {
        if (FAILED(Make(&slot.p)))
            slot.p = nullptr;
        m_p = slot.p; // the reference of the making serves this use
        return;
    }
    slot.p->AddRef();
    m_p = slot.p;
}

template <class I> VShellUse<I>::~VShellUse() {
    if (!m_p)
        return;
    auto& slot = Slot<I>();
    std::lock_guard guard(slot.lock);
    if (m_p->Release() == 0 && slot.p == m_p)
        slot.p = nullptr;
}

template class VShellUse<IShellFolder>;
template class VShellUse<IMalloc>;

size_t CShellPidl::Size(LPCITEMIDLIST pidl) {
    if (!pidl)
        return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
    size_t total = 0;
    for (USHORT cb = ItemSize(p); cb != 0; cb = ItemSize(p + total)) {
        total += cb;
    }
    return total;
}

LPITEMIDLIST CShellPidl::Copy(LPCITEMIDLIST pidl, size_t bytes) {
    VShellMalloc malloc;
    if (!malloc.Get())
        return nullptr;
    auto* copy = static_cast<BYTE*>(malloc->Alloc(bytes + sizeof(USHORT)));
    if (!copy)
        return nullptr;
    if (bytes)
        memcpy(copy, pidl, bytes);
    memset(copy + bytes, 0, sizeof(USHORT));
    return reinterpret_cast<LPITEMIDLIST>(copy);
}

CShellPidl::CShellPidl(LPCWSTR lpPath) {
    if (!lpPath || !lpPath[0])
        return;
    VDesktopFolder desktop;
    if (!desktop.Get())
        return;
    std::wstring path = lpPath;
    PIDLIST_RELATIVE pidl = nullptr;
    if (SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &pidl, nullptr)))
        m_p = pidl;
}

CShellPidl::CShellPidl(LPCITEMIDLIST pidl) {
    if (pidl)
        m_p = Copy(pidl, Size(pidl));
}

CShellPidl& CShellPidl::operator=(CShellPidl&& other) noexcept {
    if (this != &other) {
        CShellPidl old(std::move(*this));
        m_p = other.m_p;
        other.m_p = nullptr;
    }
    return *this;
}

CShellPidl::~CShellPidl() {
    if (!m_p)
        return;
    VShellMalloc malloc;
    if (malloc.Get())
        malloc->Free(m_p);
}

std::wstring CShellPidl::GetPath() const {
    WCHAR path[MAX_PATH];
    if (!m_p || !SHGetPathFromIDListW(m_p, path))
        return {};
    return path;
}

LPCITEMIDLIST CShellPidl::LastItem() const {
    if (!m_p)
        return nullptr;
    const BYTE* p = reinterpret_cast<const BYTE*>(m_p);
    const BYTE* last = p;
    for (size_t at = 0; ItemSize(p + at) != 0; at += ItemSize(p + at))
        last = p + at;
    return reinterpret_cast<LPCITEMIDLIST>(last);
}

CShellPidl CShellPidl::Parent() const {
    CShellPidl parent;
    if (!m_p)
        return parent;
    const size_t before =
        static_cast<size_t>(reinterpret_cast<const BYTE*>(LastItem()) - reinterpret_cast<const BYTE*>(m_p));
    parent.m_p = Copy(m_p, before);
    return parent;
}

CShellString::CShellString() {
    memset(&m_str, 0, sizeof(m_str));
}

CShellString::~CShellString() {
    FreeAnswer();
}

void CShellString::FreeAnswer() {
    if (m_str.uType == STRRET_WSTR && m_str.pOleStr) {
        VShellMalloc malloc;
        if (malloc.Get())
            malloc->Free(m_str.pOleStr);
    }
    memset(&m_str, 0, sizeof(m_str));
}

STRRET* CShellString::Prepare(LPCITEMIDLIST pidl) {
    FreeAnswer();
    // A copy by the items' own sizes: the item may lie inside a longer list, which the
    // allocator cannot measure.
    m_pidl = CShellPidl(pidl);
    m_str.uType = STRRET_WSTR;
    return &m_str;
}

std::wstring CShellString::ToText() const {
    switch (m_str.uType) {
    case STRRET_WSTR:
        return m_str.pOleStr ? m_str.pOleStr : L"";
    case STRRET_OFFSET: {
        const size_t size = CShellPidl::Size(m_pidl.Get());
        if (!m_pidl.Get() || m_str.uOffset >= size)
            return {};
        const char* text = reinterpret_cast<const char*>(m_pidl.Get()) + m_str.uOffset;
        return win32::AnsiToWide(std::string_view(text, strnlen(text, size - m_str.uOffset)));
    }
    case STRRET_CSTR:
        return win32::AnsiToWide(std::string_view(m_str.cStr, strnlen(m_str.cStr, sizeof(m_str.cStr))));
    default:
        return {};
    }
}

std::wstring VShellDisplayName(LPCWSTR lpPath, SHGDNF flags) {
    CShellPidl pidl(lpPath);
    if (pidl.IsNull())
        return {};
    CShellPidl parent = pidl.Parent();
    if (parent.IsNull())
        return {};
    VDesktopFolder desktop;
    if (!desktop.Get())
        return {};
    IShellFolder* folder = nullptr;
    if (CShellPidl::Size(parent.Get()) == 0) {
        folder = desktop.Get();
        folder->AddRef();
    } else if (FAILED(desktop->BindToObject(parent.Get(), nullptr, IID_IShellFolder,
                                            reinterpret_cast<void**>(&folder))) ||
               !folder) {
        return {};
    }
    CShellString answer;
    const HRESULT hr = folder->GetDisplayNameOf(pidl.LastItem(), flags, answer.Prepare(pidl.LastItem()));
    folder->Release();
    return SUCCEEDED(hr) ? answer.ToText() : std::wstring();
}
