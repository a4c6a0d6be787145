/*
 * Implements the COM, local and global allocators on top of the C heap, with a shared helper that
 * reports failure through the last error. COM and local blocks are plain heap blocks, while a
 * global block starts behind a hidden size header, so it has to be released by GlobalFree and not
 * by the other two.
 */
#include "Memory.h"

#include "LastError.h"

#include <cstdlib>

namespace {

// malloc(0) may answer null; Windows gives a valid block for a zero size.
void* Allocate(SIZE_T bytes, bool zero) {
    void* p = zero ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

} // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    return Allocate(cb, false);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (!pv)
        return Allocate(cb, false);
    // A size of 0 is raised to 1 because realloc may otherwise free the block. On failure the old
    // block stays valid and still belongs to the caller.
    void* p = realloc(pv, cb ? cb : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

void CoTaskMemFree(LPVOID pv) {
    free(pv);
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    return Allocate(uBytes, (uFlags & LMEM_ZEROINIT) != 0);
}

HLOCAL LocalFree(HLOCAL hMem) {
    free(hMem);
    return nullptr;
}

// A global block keeps its size in front of it, for GlobalSize.
constexpr size_t kGlobalHeader = 16;

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    // A request for 100 bytes allocates 116 and returns the address 16 bytes in. The 16-byte
    // header keeps the alignment malloc gave on 64-bit Linux.
    auto* p = static_cast<unsigned char*>(Allocate(kGlobalHeader + dwBytes, (uFlags & GMEM_ZEROINIT) != 0));
    if (!p)
        return nullptr;
    *reinterpret_cast<SIZE_T*>(p) = dwBytes;
    return p + kGlobalHeader;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    // Steps back to the address the heap knows; null is skipped because subtracting the header
    // would make it a bogus pointer.
    if (hMem)
        free(static_cast<unsigned char*>(hMem) - kGlobalHeader);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    if (!hMem)
        SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    SetLastError(hMem ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    if (!hMem)
        return 0;
    return *reinterpret_cast<const SIZE_T*>(static_cast<const unsigned char*>(hMem) - kGlobalHeader);
}
