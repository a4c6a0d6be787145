// The sign-in of a NAS tree: the arguments of NorbOpenConnection that a NAS open takes.
#pragma once

#include "Norb.h"

namespace norb {

struct NasOpen {
    LPCWSTR url = nullptr;
    LPCWSTR user = nullptr;
    LPCWSTR password = nullptr;
    int32_t proxyMode = 0;
    LPCWSTR proxyServer = nullptr;
    LPCWSTR proxyUser = nullptr;
    LPCWSTR proxyPassword = nullptr;
    LPCWSTR computerName = nullptr;
    LPCWSTR userUID = nullptr;
    LPCWSTR loginUID = nullptr;
    int32_t deviceType = 0;
    int32_t option = 0;
    LPCWSTR nasUserUID = nullptr;
    LPCWSTR nasUID = nullptr;
    LPCWSTR nasCUID = nullptr;
    LPCWSTR nasUserCUID = nullptr;
    int32_t* reached = nullptr;
    LONG* cancel = nullptr;
    LPCWSTR version = nullptr;
    LPCWSTR clientVersion = nullptr;
    LPCWSTR userAgent = nullptr;
    LPCWSTR forwardedFor = nullptr;
    LPCWSTR token = nullptr;
    LPCWSTR slave = nullptr;
    DWORD* timeoutMs = nullptr;
    BOOL region = FALSE;
    NorbLoginState* loginState = nullptr;
    BOOL waitWhileBusy = FALSE;
    NorbStatusProc status = nullptr;
    UINT statusContext = 0;
    NorbProxyInfo* proxyInfo = nullptr;
    NorbAddressInfo* addressInfo = nullptr;
    HANDLE* out = nullptr;
};

// Signs the NAS in and makes the tree: 0 and its handle in *out, else the code.
int OpenNasTree(const NasOpen& open);

} // namespace norb
