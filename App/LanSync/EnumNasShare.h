// The search for NAS devices on the LAN: a finder probe from every IPv4 address of the PC,
// each NAS's reply made into a NasFinderEntry and posted to the receiver window. When the
// finder port cannot be taken on this PC (another finder program holds it), that program's
// local finder service is asked instead, and its answers carry the same replies. For an
// account search the same entries come from the signed-in account's device list instead.
#pragma once

#include "AfxSock.h"
#include "FinderIPC.h"
#include "NasFinderEntry.h"

#include "WinTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#define NAS_FINDER_PORT 8097
#define NAS_FINDER_SERVICE_PORT 18097
#define NAS_FINDER_MAX_INTERFACES 20
// Replies are read to this many bytes.
#define NAS_FINDER_MAX_REPLY 4095

// Where a search sends from and to. The product uses the defaults; tests give loopback
// addresses and free ports, so that nothing leaves the machine.
struct NasFinderSettings {
    // The PC's IPv4 addresses, host order (first octet in the top byte), at most 20.
    std::function<std::vector<DWORD>()> interfaces;
    USHORT localPort = NAS_FINDER_PORT;
    DWORD probeAddress = 0xFFFFFFFFu; // the limited broadcast address
    USHORT probePort = NAS_FINDER_PORT;
    USHORT servicePort = NAS_FINDER_SERVICE_PORT;
};

// One datagram socket bound to one of the PC's addresses; its replies are read on the
// message loop of the thread that started the search.
class SockBcast : public CAsyncSocket {
public:
    SockBcast(const NasFinderSettings& settings, const std::vector<DWORD>& ownAddresses, HWND window,
              UINT message);

    // Creates the socket, lets others share the port and binds it to the address; FALSE when
    // any of the three fails.
    BOOL CreateAndBind(DWORD address);
    BOOL EnableBroadcast();
    // Sends the probe to the broadcast address at the finder port; TRUE.
    BOOL SendProbe();
    // Reads one reply and posts its entry; a reply from the PC itself, a short one or one
    // that is no finder reply is dropped.
    void OnReceive(int nErrorCode) override;

private:
    NasFinderSettings m_settings;
    std::vector<DWORD> m_ownAddresses;
    HWND m_hWnd;
    UINT m_uMessage;
};

class CEnumNasShare {
public:
    CEnumNasShare();
    explicit CEnumNasShare(const NasFinderSettings& settings);
    // Ends the search: a running account listing is stopped and waited for, the sockets are
    // closed and the finder service told it is over.
    ~CEnumNasShare();
    CEnumNasShare(const CEnumNasShare&) = delete;
    CEnumNasShare& operator=(const CEnumNasShare&) = delete;

    // Sends the probe from every address, or asks the finder service; 0, or -1 when neither
    // way is open. Entries reach the window later (WM_TELVA_NAS_FINDER_ENTRY, wParam 0).
    int Start(HWND window);
    void DeleteSockets();

    // Lists the signed-in account's devices to the window on a worker thread of normal
    // priority: one entry per device as `message` (wParam 0, lParam the entry), in the order
    // of OrderAccountDevices. `text` is what the add-NAS dialog was opened with: the account
    // whose tokens the controller keeps, or else the access token of a sign-in the dialog was
    // given. FALSE when the thread cannot be started.
    BOOL StartAccountDevices(HWND window, UINT message, const CString& text);
    // TRUE once every account listing this object started has ended (waits at most `ms`).
    BOOL WaitAccountDevices(DWORD ms);
    // The worker thread's procedure: ListAccountDevices of the object; 0.
    static unsigned __stdcall AccountDeviceThreadProc(void* discovery);
    // Asks the account service for the devices and posts one entry per device; an entry
    // the window cannot take is deleted. Nothing is posted when the request fails or the
    // account has no device, nor once the object is being deleted.
    void ListAccountDevices();

    // The settings new objects take (the product's defaults unless a test set others).
    static void SetDefaultSettings(const NasFinderSettings& settings);
    static NasFinderSettings DefaultSettings();

    static void OnFinderState(void* context, CSocketManager* manager, int event);
    static void OnFinderData(void* context, CSocketManager* manager, CIPCCmd* command);

private:
    BOOL StartFinderService();
    void StopAccountDevices();

    NasFinderSettings m_settings;
    std::vector<DWORD> m_interfaces;
    std::unique_ptr<SockBcast> m_sockets[NAS_FINDER_MAX_INTERFACES];
    CFinderIPCClient m_finder;
    HWND m_hResultWnd = nullptr;
    UINT m_uResultMessage = WM_TELVA_NAS_FINDER_ENTRY;
    CString m_strAccount; // the dialog's text; never logged

    // The account listings: the values above as they start (under the lock), their
    // threads, and the stop flag that reaches their requests.
    std::mutex m_accountLock;
    std::vector<HANDLE> m_accountThreads;
    LONG m_lAccountStop = 0;
};
