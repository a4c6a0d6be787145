#include "EnumNasShare.h"

#include "AccountDevices.h"
#include "FinderReply.h"
#include "LanInterfaces.h"
#include "MainWindowService.h"
#include "OzidDeviceAPI.h"
#include "ProgramVersion.h"
#include "TelvaUtils.h"

#include "Handles.h"
#include "Clock.h"
#include "Sync.h"
#include "Threads.h"
#include "User.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The PC's IPv4 addresses in the system's order, host order.
std::vector<DWORD> InterfaceAddresses() {
    sockaddr_in list[TELVA_MAX_IPV4_INTERFACES] = {};
    int count = 0;
    std::vector<DWORD> addresses;
    if (!GetIPv4InterfaceList(list, &count))
        return addresses;
    for (int i = 0; i < count && i < NAS_FINDER_MAX_INTERFACES; ++i)
        addresses.push_back(ntohl(list[i].sin_addr.s_addr));
    return addresses;
}

std::mutex g_defaultsLock;
NasFinderSettings* g_defaults = nullptr;

// Posts an entry to its receiver, which then owns it; a window that is gone cannot.
void PostEntry(HWND window, UINT message, NasFinderEntry* entry) {
    if (!window || !PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(entry)))
        delete entry;
}

} // namespace

// ---- SockBcast

namespace {

CString DottedText(DWORD address) {
    CString text;
    text.Format(L"%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
    return text;
}

} // namespace

SockBcast::SockBcast(const NasFinderSettings& settings, const std::vector<DWORD>& ownAddresses, HWND window,
                     UINT message)
    : m_settings(settings), m_ownAddresses(ownAddresses), m_hWnd(window), m_uMessage(message) {}

BOOL SockBcast::CreateAndBind(DWORD address) {
    if (!Socket(SOCK_DGRAM, FD_READ))
        return FALSE;
    const int on = 1;
    return SetSockOpt(SO_REUSEADDR, &on, sizeof(on)) && Bind(m_settings.localPort, DottedText(address));
}

BOOL SockBcast::EnableBroadcast() {
    const int on = 1;
    return SetSockOpt(SO_BROADCAST, &on, sizeof(on));
}

BOOL SockBcast::SendProbe() {
    BYTE probe[16] = {};
    probe[10] = 1;
    SendTo(probe, sizeof(probe), m_settings.probePort, DottedText(m_settings.probeAddress));
    return TRUE;
}

void SockBcast::OnReceive(int nErrorCode) {
    (void)nErrorCode;
    BYTE reply[NAS_FINDER_MAX_REPLY] = {};
    sockaddr_in from{};
    int fromSize = sizeof(from);
    const int got = ReceiveFrom(reply, sizeof(reply), reinterpret_cast<SOCKADDR*>(&from), &fromSize);
    if (got == SOCKET_ERROR || got < FINDER_REPLY_HEAD_SIZE)
        return;
    const DWORD sender = ntohl(from.sin_addr.s_addr);
    // A NAS program running on this PC is not a NAS of the LAN.
    if (std::find(m_ownAddresses.begin(), m_ownAddresses.end(), sender) != m_ownAddresses.end())
        return;
    auto* entry = new NasFinderEntry;
    if (!ParseFinderReply(sender, reply, got, entry) || entry->strName.IsEmpty()) {
        delete entry;
        return;
    }
    entry->strMac.Format(L"%02x-%02x-%02x-%02x-%02x-%02x", reply[0], reply[1], reply[2], reply[3], reply[4],
                         reply[5]);
    PostEntry(m_hWnd, m_uMessage, entry);
}

// ---- CEnumNasShare

void CEnumNasShare::SetDefaultSettings(const NasFinderSettings& settings) {
    std::lock_guard<std::mutex> lock(g_defaultsLock);
    delete g_defaults;
    g_defaults = new NasFinderSettings(settings);
}

NasFinderSettings CEnumNasShare::DefaultSettings() {
    std::lock_guard<std::mutex> lock(g_defaultsLock);
    NasFinderSettings settings = g_defaults ? *g_defaults : NasFinderSettings();
    if (!settings.interfaces)
        settings.interfaces = InterfaceAddresses;
    return settings;
}

CEnumNasShare::CEnumNasShare() : CEnumNasShare(DefaultSettings()) {}

CEnumNasShare::CEnumNasShare(const NasFinderSettings& settings) : m_settings(settings) {
    if (!m_settings.interfaces)
        m_settings.interfaces = InterfaceAddresses;
}

CEnumNasShare::~CEnumNasShare() {
    StopAccountDevices();
    DeleteSockets();
    if (m_finder.m_bConnected.load())
        m_finder.SendFinish();
    // The reader ends here, before the callbacks' object goes.
    m_finder.Close();
    m_finder.m_bConnected = FALSE;
}

void CEnumNasShare::DeleteSockets() {
    for (auto& socket : m_sockets)
        socket.reset();
}

BOOL CEnumNasShare::StartFinderService() {
    if (!m_finder.m_bConnected.load()) {
        m_finder.Close();
        m_finder.SetStateCallback(&CEnumNasShare::OnFinderState, this);
        m_finder.SetDataCallback(&CEnumNasShare::OnFinderData, this);
        m_finder.Open(m_settings.servicePort, 0);
        m_finder.m_bConnected = m_finder.Start();
        if (!m_finder.m_bConnected.load())
            return FALSE;
    }
    return TRUE;
}

int CEnumNasShare::Start(HWND window) {
    m_interfaces = m_settings.interfaces ? m_settings.interfaces() : std::vector<DWORD>();
    if (m_interfaces.size() > NAS_FINDER_MAX_INTERFACES)
        m_interfaces.resize(NAS_FINDER_MAX_INTERFACES);
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
        m_sockets[i] =
            std::make_unique<SockBcast>(m_settings, m_interfaces, window, WM_TELVA_NAS_FINDER_ENTRY);
        if (!m_sockets[i]->CreateAndBind(m_interfaces[i])) {
            // The port is held on this PC: the program that holds it searches for us.
            DeleteSockets();
            // Set before the reader can run: its answers go there.
            m_hResultWnd = window;
            m_uResultMessage = WM_TELVA_NAS_FINDER_ENTRY;
            if (!StartFinderService())
                return -1;
            m_finder.SendFind();
            return 0;
        }
        if (m_sockets[i]->EnableBroadcast())
            m_sockets[i]->SendProbe();
    }
    return 0;
}

void CEnumNasShare::OnFinderState(void* context, CSocketManager*, int event) {
    if (event == FINDER_IPC_EVENT_LOST && context)
        static_cast<CEnumNasShare*>(context)->m_finder.m_bConnected = FALSE;
}

void CEnumNasShare::OnFinderData(void* context, CSocketManager* manager, CIPCCmd* command) {
    if (!command)
        return;
    if (manager)
        manager->RemoveCommand(command);
    auto* self = static_cast<CEnumNasShare*>(context);
    DWORD size = 0;
    if (self && command->GetCommand() == FINDER_IPC_FIND && command->GetSizeItem(&size) &&
        size >= FINDER_REPLY_HEAD_SIZE && size <= NAS_FINDER_MAX_REPLY) {
        BYTE raw[4] = {};
        int addressSize = sizeof(raw);
        BYTE reply[NAS_FINDER_MAX_REPLY] = {};
        int replySize = static_cast<int>(size);
        if (command->GetItem(FINDER_IPC_ITEM_ADDRESS, raw, &addressSize) && addressSize == 4 &&
            command->GetItem(FINDER_IPC_ITEM_REPLY, reply, &replySize)) {
            const DWORD address = static_cast<DWORD>(raw[0]) | static_cast<DWORD>(raw[1]) << 8 |
                                  static_cast<DWORD>(raw[2]) << 16 | static_cast<DWORD>(raw[3]) << 24;
            auto* entry = new NasFinderEntry;
            if (ParseFinderReply(address, reply, replySize, entry))
                PostEntry(self->m_hResultWnd, self->m_uResultMessage, entry);
            else
                delete entry;
        }
    }
    delete command;
}

// ---- the account's devices

BOOL CEnumNasShare::StartAccountDevices(HWND window, UINT message, const CString& text) {
    std::lock_guard<std::mutex> lock(m_accountLock);
    // Threads that have ended give their handles back.
    std::erase_if(m_accountThreads, [](HANDLE thread) {
        if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(thread);
        return true;
    });
    m_hResultWnd = window;
    m_uResultMessage = message;
    m_strAccount = text;
    unsigned id = 0;
    auto thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CEnumNasShare::AccountDeviceThreadProc, this, 0, &id));
    if (!thread)
        return FALSE;
    m_accountThreads.push_back(thread);
    return TRUE;
}

BOOL CEnumNasShare::WaitAccountDevices(DWORD ms) {
    std::vector<HANDLE> threads;
    {
        std::lock_guard<std::mutex> lock(m_accountLock);
        threads = m_accountThreads;
    }
    const ULONGLONG end = GetTickCount64() + ms;
    for (HANDLE thread : threads) {
        const ULONGLONG now = GetTickCount64();
        if (WaitForSingleObject(thread, now < end ? static_cast<DWORD>(end - now) : 0) != WAIT_OBJECT_0)
            return FALSE;
    }
    return TRUE;
}

void CEnumNasShare::StopAccountDevices() {
    __atomic_store_n(&m_lAccountStop, 1, __ATOMIC_SEQ_CST);
    std::vector<HANDLE> threads;
    {
        std::lock_guard<std::mutex> lock(m_accountLock);
        threads.swap(m_accountThreads);
    }
    // The stop ends a request under way; the object goes only after its threads.
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

unsigned __stdcall CEnumNasShare::AccountDeviceThreadProc(void* discovery) {
    if (discovery)
        static_cast<CEnumNasShare*>(discovery)->ListAccountDevices();
    return 0;
}

void CEnumNasShare::ListAccountDevices() {
    HWND window = nullptr;
    UINT message = 0;
    CString text;
    {
        std::lock_guard<std::mutex> lock(m_accountLock);
        window = m_hResultWnd;
        message = m_uResultMessage;
        text = m_strAccount;
    }
    IMainWindowService* main = TelvaGetMainWindow();
    if (!main)
        return;
    // The tokens the controller keeps for the account, else the token the dialog was given.
    OzidTokenInfo tokens;
    tokens.strAccount = text;
    const CString accessToken =
        main->FindOzidTokens(&tokens) && !tokens.strAccessToken.IsEmpty() ? tokens.strAccessToken : text;
    CString version = main->GetClientVersion();
    if (version.IsEmpty())
        GetFileVersionText(version, FALSE);
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword;
    main->GetProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
    const int region = main->GetRegion();

    DWORD count = 0;
    OzidDeviceRecord** devices = nullptr;
    int status = 0;
    OzidAPIGetAllDeviceInfo(main->OzidHost(), accessToken, version, proxyMode, proxyServer, proxyUser,
                            proxyPassword, &m_lAccountStop, &status, &count, &devices);
    // Whatever the steps answered, the devices they gave are listed.
    for (const OzidDeviceRecord* device : OrderAccountDevices(devices, count)) {
        if (__atomic_load_n(&m_lAccountStop, __ATOMIC_SEQ_CST))
            break;
        auto* entry = new NasFinderEntry;
        FillAccountDeviceEntry(*device, region, *entry);
        PostEntry(window, message, entry);
    }
    FreeOzidDeviceInfoList(count, &devices);
}
