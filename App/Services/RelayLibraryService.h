// The relay library as the program binds it by name: the program reaches the NAS through
// its tunnels when no direct address answers. The binding object registers itself here
// for its life, bound or not; TelvaGetRelayLibrary() answers null when there is none.
// While the library is not bound every call answers as the library would not: no session
// (null), no connection mode (-1), no connect or tunnel (-200), no cloud information
// (null); the other calls do nothing.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// A relay session's state change, on the library's own thread: 1 new, 2 signalling, 3
// connecting, 4 connected, 5 disconnected, 6 failed, 7 authentication error.
typedef void (*RelayStateCallback)(int state, void* context);

// What the relay calls answer while the library is not bound.
#define TELVA_RELAY_UNBOUND (-200)

class IRelayLibraryService {
public:
    virtual ~IRelayLibraryService() = default;

    // The relay site of the account-service region: 8 for the second region, else 4.
    virtual void SetSite(int site) = 0;
    // The proxy the tunnels go through: "host:port" with its user name and password.
    virtual void SetProxy(const CString& address, const CString& userName, const CString& password) = 0;
    // Tunnels go direct again.
    virtual void UnsetProxy() = 0;

    // Every entry point of the library was found.
    virtual BOOL IsBound() const { return FALSE; }
    virtual void* CreateSession() { return nullptr; }
    // 1 peer-to-peer, 2 relay, 3 LAN, -1 none.
    virtual int GetConnectionMode(void* session) { return -1; }
    // 0 or -3 connected, -1 the token refused, another value a failure (8-bit texts).
    virtual int Connect(void* session, const char* deviceId, const char* accessToken) {
        return TELVA_RELAY_UNBOUND;
    }
    // The mapped local port when above 0.
    virtual int StartTunnel(void* session, int localPort, int servicePort) { return TELVA_RELAY_UNBOUND; }
    virtual void CloseSession(void* session) {}
    virtual void SetStateChangeCallback(void* session, RelayStateCallback callback, void* context) {}
    // The device's aggregate cloud information (8-bit JSON), released with FreeCloudInfo.
    virtual char* GetCloudInfo(const char* deviceName, const char* accessToken) { return nullptr; }
    virtual void FreeCloudInfo(char* text) {}
};

IRelayLibraryService* TelvaGetRelayLibrary();
void TelvaSetRelayLibrary(IRelayLibraryService* library);
