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

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    return Allocate(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    free(hMem);
    return nullptr;
}
