// Shell item-id lists and display-name answers for the local connection: the list of a
// path in the desktop folder, its parent and last item, the folder that holds an item,
// the text of a STRRET answer, and the display name of a path built from them.
//
// The desktop folder and the shell allocator are shared by the whole process: each is made
// on first use, every use holds a COM reference while it works, and the object goes when
// its last use lets go, to be made again by the next.
#pragma once

#include "ShellItems.h"

#include <string>

// An owned pointer; the derived class decides how the object is freed.
template <class T> class TSharedObject {
public:
    T* Get() const { return m_p; }
    bool IsNull() const { return m_p == nullptr; }

protected:
    TSharedObject() = default;
    explicit TSharedObject(T* p) : m_p(p) {}
    T* m_p = nullptr;
};

// One item-id list, allocated and freed with the shell allocator.
class CShellPidl : public TSharedObject<_ITEMIDLIST> {
public:
    CShellPidl() = default;
    // The list of a path in the desktop folder; null when the shell cannot parse it.
    explicit CShellPidl(LPCWSTR lpPath);
    // A copy of a list (or of the items from `pidl` on, for a pointer into a list).
    explicit CShellPidl(LPCITEMIDLIST pidl);
    CShellPidl(CShellPidl&& other) noexcept : TSharedObject(other.m_p) { other.m_p = nullptr; }
    CShellPidl& operator=(CShellPidl&& other) noexcept;
    ~CShellPidl();
    CShellPidl(const CShellPidl&) = delete;
    CShellPidl& operator=(const CShellPidl&) = delete;

    // The file-system path of the list (at most 260 characters), empty on failure.
    std::wstring GetPath() const;
    // The list's last non-empty item (the list itself when it holds at most one item).
    LPCITEMIDLIST LastItem() const;
    // The items before the last one, as a list of their own (empty for a single item).
    CShellPidl Parent() const;
    // Bytes of the items, without the terminator.
    static size_t Size(LPCITEMIDLIST pidl);

private:
    static LPITEMIDLIST Copy(LPCITEMIDLIST pidl, size_t bytes);
};

// A display-name answer of the shell and the item it belongs to.
class CShellString {
public:
    CShellString();
    ~CShellString();
    CShellString(const CShellString&) = delete;
    CShellString& operator=(const CShellString&) = delete;

    // Drops an earlier answer, keeps a copy of the item and hands out a STRRET for
    // IShellFolder::GetDisplayNameOf.
    STRRET* Prepare(LPCITEMIDLIST pidl);
    // The answer as text: a wide answer as it is, an ANSI one (at an offset in the item or
    // in the record itself) widened; empty for any other kind.
    std::wstring ToText() const;

private:
    void FreeAnswer();
    CShellPidl m_pidl;
    STRRET m_str;
};

// The shell's display name of a path (SHGDN flags); empty when any step fails.
std::wstring VShellDisplayName(LPCWSTR lpPath, SHGDNF flags);

// The process's shared shell objects, for the length of one use.
template <class I> class VShellUse {
public:
    VShellUse();
    ~VShellUse();
    VShellUse(const VShellUse&) = delete;
    VShellUse& operator=(const VShellUse&) = delete;
    I* operator->() const { return m_p; }
    I* Get() const { return m_p; }

private:
    I* m_p = nullptr;
};
using VDesktopFolder = VShellUse<IShellFolder>;
using VShellMalloc = VShellUse<IMalloc>;
