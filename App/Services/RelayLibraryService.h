// The relay library as the connection manager loads it by name: the program reaches the
// NAS through its tunnels when no direct address answers. The connection manager registers
// the loaded library here; TelvaGetRelayLibrary() answers null while it is not loaded, and
// callers then leave the relay alone.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class IRelayLibraryService {
public:
    virtual ~IRelayLibraryService() = default;

    // The relay site of the account-service region: 8 for the second region, else 4.
    virtual void SetSite(int site) = 0;
    // The proxy the tunnels go through: "host:port" with its user name and password.
    virtual void SetProxy(const CString& address, const CString& userName, const CString& password) = 0;
    // Tunnels go direct again.
    virtual void UnsetProxy() = 0;
};

IRelayLibraryService* TelvaGetRelayLibrary();
void TelvaSetRelayLibrary(IRelayLibraryService* library);
