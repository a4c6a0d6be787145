/*
 * Starts COM for a thread, folding the success codes, S_FALSE included, into TRUE.
 */
#include "AfxDisp.h"

#include "Com.h"

BOOL AfxOleInit() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return SUCCEEDED(hr) ? TRUE : FALSE;
}
