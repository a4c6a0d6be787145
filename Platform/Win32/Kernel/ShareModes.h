// Share modes between all opens of the process, keyed by device and inode, as Windows
// checks them: a new open is refused when what it asks to do (read, write, delete)
// is not shared by an open already there, or when what it shares does not cover what an
// open already there does. Opens that ask for no data access (attributes only) are never
// refused and never refuse others, though they count as opens of the file.
#pragma once

#include "FileStat.h"
#include "FileTypes.h"

#include <cstdint>

namespace win32::share {

// The access classes share modes guard, in the bit layout of FILE_SHARE_*.
constexpr DWORD kRead = FILE_SHARE_READ;
constexpr DWORD kWrite = FILE_SHARE_WRITE;
constexpr DWORD kDelete = FILE_SHARE_DELETE;
constexpr DWORD kAll = kRead | kWrite | kDelete;

// GENERIC_* rights turned into the specific file rights they stand for.
DWORD MapGenericAccess(DWORD desiredAccess);
// The access classes of specific rights (FILE_READ_DATA, FILE_WRITE_DATA, DELETE...).
DWORD AccessClasses(DWORD specificRights);

struct Key {
    uint64_t dev = 0;
    uint64_t ino = 0;
    static Key Of(const FileStat& st) { return {st.dev, st.ino}; }
};

// One registered open; released when the lease ends.
class Lease {
public:
    Lease() = default;
    ~Lease() { Release(); }
    Lease(Lease&& other) noexcept : m_key(other.m_key), m_id(other.m_id) { other.m_id = 0; }
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    void Release();

private:
    friend DWORD Acquire(Key, DWORD, DWORD, Lease&);
    Key m_key;
    uint64_t m_id = 0;
};

// Registers an open of `key`: 0, or 32 when it conflicts with an open already there.
DWORD Acquire(Key key, DWORD accessClasses, DWORD shareMode, Lease& lease);

// Checks a use (a delete, a rename) as if it were an open, without registering it: 0 or 32.
DWORD Check(Key key, DWORD accessClasses, DWORD shareMode);

// Whether any open of the process (of any access, attributes only included) holds `key`.
bool IsOpen(Key key);

} // namespace win32::share
