// The NAS's known addresses measured against each other: one thread per candidate runs the
// address test, and the list is ordered by who answered, LAN addresses first.
#include "TelvaConnection.h"
#include "SharedFlag.h"

#include "MainWindowService.h"
#include "NRXIdentityRequests.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>

namespace {

bool Reachable(const PingAddressEntry& entry) {
    return entry.dwRoundTripTime != TELVA_PING_NOT_MEASURED;
}

bool SameAddress(const CString& a, const CString& b) {
    return a.GetLength() == b.GetLength() && a.CompareNoCase(b) == 0;
}

LONGLONG CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

LONGLONG ElapsedMs(LONGLONG start) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart ? (CounterNow() - start) * 1000 / frequency.QuadPart : 0;
}

} // namespace

bool IsUnusableAddress(const CString& address) {
    return address.IsEmpty() || address == L"255.255.255.255" || address == TELVA_RELAY_LOCAL_ADDRESS;
}

bool CTelvaConnection::CompareAddressEntry(const PingAddressEntry& a, const PingAddressEntry& b) {
    const bool ra = Reachable(a), rb = Reachable(b);
    if (ra != rb)
        return ra;
    if (!ra)
        return false;
    if (a.nType != b.nType && (a.nType == TELVA_ADDRESS_LAN || b.nType == TELVA_ADDRESS_LAN))
        return a.nType == TELVA_ADDRESS_LAN;
    return a.dwRoundTripTime < b.dwRoundTripTime;
}

DWORD CTelvaConnection::PingTimeMs() const {
    return m_pOwner ? m_pOwner->GetPingTime() : 3000;
}

CString CTelvaConnection::UserAgent() const {
    return m_pOwner ? m_pOwner->GetUserAgent() : CString();
}

void CTelvaConnection::ProxySettings(int& mode, CString& server, CString& userName, CString& password) const {
    mode = 0;
    server.Empty();
    userName.Empty();
    password.Empty();
    if (m_pOwner)
        m_pOwner->GetProxySettings(mode, server, userName, password);
}

void CTelvaConnection::CancelPingThreads(LPCWSTR caller) {
    // Cancelled threads finish their request, see the flag under the mutex and free their
    // own record; their handles stay listed until they have ended.
    Lock();
    if (!m_PingRecords.empty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::%s cancel ping thread num(%d)", m_strServerName,
                  caller, static_cast<int>(m_PingRecords.size()));
        for (PingThreadRecord* record : m_PingRecords)
            __atomic_store_n(&record->bCancel, 1, __ATOMIC_SEQ_CST);
        m_PingRecords.clear();
    }
    // Handles of threads that have ended are closed.
    std::erase_if(m_PingThreads, [](HANDLE thread) {
        if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(thread);
        return true;
    });
    Unlock();
}

void CTelvaConnection::JoinPingThreads(DWORD waitMs) {
    CancelPingThreads(L"Stop");
    Lock();
    std::vector<HANDLE> threads;
    threads.swap(m_PingThreads);
    Unlock();
    for (HANDLE thread : threads) {
        if (WaitForSingleObject(thread, waitMs) != WAIT_OBJECT_0 && !TerminateThread(thread, 0))
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::Stop(TerminateThread ping thread failed(%x))",
                      m_strServerName, GetLastError());
        CloseHandle(thread);
    }
}

unsigned CTelvaConnection::BeginPingPass(LPCWSTR caller) {
    CancelPingThreads(caller);
    Lock();
    const unsigned pass = ++m_unPingPass;
    m_bCollectingPingResults = TRUE;
    m_nFinishedPings = 0;
    m_PingResults.clear();
    m_strFirstValidAddress.Empty();
    Unlock();
    return pass;
}

PingThreadRecord* CTelvaConnection::NewPingRecord(const CString& address, USHORT port, USHORT securePort,
                                                  int type) {
    auto* record = new PingThreadRecord;
    record->strAddress = address;
    record->wPort = port;
    record->wSecurePort = securePort;
    record->pConnection = this;
    record->nType = type;
    record->bTls = m_bSecureConnect;
    record->strUserName = m_strUserName;
    record->strNASUID = m_strNASUID;
    record->strNASCUID = m_strNASCUID;
    record->strUserAgent = UserAgent();
    ProxySettings(record->nProxyMode, record->strProxyServer, record->strProxyUser, record->strProxyPassword);
    record->dwTimeLimitMs = PingTimeMs();
    return record;
}

BOOL CTelvaConnection::StartPingThread(PingThreadRecord* record, int priority) {
    if (!record)
        return 0;
    // The thread is listed before it runs, so a cancel that comes meanwhile reaches it.
    Lock();
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0, &CTelvaConnection::PingAddressThreadProc, record, CREATE_SUSPENDED, nullptr));
    if (!thread) {
        Unlock();
        delete record;
        return 0;
    }
    record->hThread = thread;
    m_PingThreads.push_back(thread);
    m_PingRecords.push_back(record);
    Unlock();
    if (priority > 0)
        SetThreadPriority(thread, priority);
    ResumeThread(thread);
    return 1;
}

void CTelvaConnection::WaitPingPass(unsigned pass, int started, LPCWSTR caller) {
    const DWORD steps = PingTimeMs() / 100;
    for (DWORD i = 0; i < steps && !m_bClosing.Get() && m_nFinishedPings.load() != started; ++i) {
        TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaConnection(%s)::%s(nFinishPing:%d,nIPcount:%d and sleep(100))",
                  m_strServerName, caller, m_nFinishedPings.load(), started);
        Sleep(100);
    }
    // A pass that a newer one replaced (its pings cancelled) leaves the newer one collecting.
    Lock();
    if (m_unPingPass == pass)
        m_bCollectingPingResults = FALSE;
    Unlock();
}

DWORD CTelvaConnection::PingResultOf(const CString& key) {
    DWORD rtt = TELVA_PING_NOT_MEASURED;
    Lock();
    for (const auto& [address, time] : m_PingResults)
        if (SameAddress(address, key)) {
            rtt = time;
            break;
        }
    Unlock();
    return rtt;
}

void CTelvaConnection::StartPingAddress(std::vector<PingAddressEntry>* list, USHORT* pPort,
                                        BOOL bUseSecurePort) {
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping start");
    CancelPingThreads(L"StartPingAddress");
    Lock();
    std::vector<PingAddressEntry> entries = list ? *list : m_Addresses;
    Unlock();
    USHORT pingPort = pPort && *pPort ? *pPort : m_wPort;
    const LONGLONG start = CounterNow();

    // The address the connection would use by itself runs first and at the highest
    // normal priority, so that it tends to answer first.
    CString preferred;
    if (m_bAutoConnect || m_strDefaultAddress.IsEmpty()) {
        if (m_strLoginAddress != TELVA_RELAY_LOCAL_ADDRESS)
            preferred = m_strLoginAddress;
    } else {
        preferred = m_strDefaultAddress;
    }
    const int preferredType = preferred.IsEmpty() ? 0 : GetConnectType(preferred);
    if (m_bSecureConnect ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort) {
        const int index = TelvaUtils::FindAddressEntry(preferred, &entries);
        pingPort = index >= 0 ? GetPortForType(entries[static_cast<size_t>(index)].nKind, m_bSecureConnect)
                              : GetPortForAddress(preferred, m_bSecureConnect);
    }

    const unsigned pass = BeginPingPass(L"StartPingAddress");
    auto securePortOf = [&](USHORT port, int kind) -> USHORT {
        if (!bUseSecurePort)
            return 0;
        return m_bSecureConnect ? port : GetPortForType(kind, 1);
    };
    int started = 0;
    if (!preferred.IsEmpty() && (preferredType == TELVA_ADDRESS_LAN ||
                                 preferredType == TELVA_ADDRESS_DEVICE_NAME || !m_bAutoConnect)) {
        const int kind = GetAddressKind(preferred);
        started +=
            StartPingThread(NewPingRecord(preferred, pingPort, securePortOf(pingPort, kind), preferredType),
                            THREAD_PRIORITY_HIGHEST);
        const USHORT typePort = GetPortForAddress(preferred, m_bSecureConnect);
        if (typePort != pingPort)
            started += StartPingThread(
                NewPingRecord(preferred, typePort, securePortOf(typePort, kind), preferredType), 0);
    }
    if (m_bAutoConnect) {
        for (const PingAddressEntry& entry : entries) {
            if (m_bClosing.Get())
                break;
            if (entry.strAddress.IsEmpty() || SameAddress(entry.strAddress, preferred))
                continue;
            const USHORT kindPort = GetPortForType(entry.nKind, m_bSecureConnect);
            USHORT port = kindPort;
            if (SameAddress(entry.strAddress, m_strLoginAddress) && pingPort)
                port = pingPort;
            started += StartPingThread(
                NewPingRecord(entry.strAddress, port, securePortOf(port, entry.nKind), entry.nType), 0);
            if (port != kindPort)
                started += StartPingThread(NewPingRecord(entry.strAddress, kindPort,
                                                         securePortOf(kindPort, entry.nKind), entry.nType),
                                           0);
        }
    }
    WaitPingPass(pass, started, L"StartPingAddress");

    std::vector<PingAddressEntry> reachable, unreachable;
    bool holdPreferred = false;
    PingAddressEntry held;
    for (PingAddressEntry entry : entries) {
        if (m_bClosing.Get())
            break;
        entry.dwRoundTripTime = PingResultOf(entry.strAddress);
        if (!Reachable(entry)) {
            TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaConnection(%s)::StartPingAddress(Re-order :Addr=%s,RTT=%d)",
                      m_strServerName, entry.strAddress, entry.dwRoundTripTime);
            unreachable.push_back(entry);
        } else if (!holdPreferred && !preferred.IsEmpty() && SameAddress(entry.strAddress, preferred)) {
            TELVA_LOG(TELVA_LOG_DETAIL,
                      L"CTelvaConnection(%s)::StartPingAddress(Keep-order :Host Name Addr=%s,RTT=%d)",
                      m_strServerName, entry.strAddress, entry.dwRoundTripTime);
            held = entry;
            holdPreferred = true;
        } else {
            TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaConnection(%s)::StartPingAddress(Keep-order :Addr=%s,RTT=%d)",
                      m_strServerName, entry.strAddress, entry.dwRoundTripTime);
            reachable.push_back(entry);
        }
    }
    std::sort(reachable.begin(), reachable.end(), &CTelvaConnection::CompareAddressEntry);
    std::vector<PingAddressEntry> ordered;
    if (holdPreferred && held.nType == TELVA_ADDRESS_LAN)
        ordered.push_back(held);
    bool inserted = !holdPreferred || held.nType == TELVA_ADDRESS_LAN;
    for (const PingAddressEntry& entry : reachable) {
        if (!inserted && entry.nType != TELVA_ADDRESS_LAN) {
            ordered.push_back(held);
            inserted = true;
        }
        ordered.push_back(entry);
    }
    if (!inserted)
        ordered.push_back(held);
    ordered.insert(ordered.end(), unreachable.begin(), unreachable.end());

    if (!m_bClosing.Get()) {
        Lock();
        // Entries the closing check cut off are kept as they were.
        const size_t taken = ordered.size();
        if (taken < entries.size())
            ordered.insert(ordered.end(), entries.begin() + static_cast<std::ptrdiff_t>(taken),
                           entries.end());
        (list ? *list : m_Addresses) = ordered;
        Unlock();
    }
    if (pPort)
        *pPort = m_wPort;
    TELVA_LOG(TELVA_LOG_TIMING,
              L" CTelvaConnection(%s)::StartPingAddress TotalProcessTime(Halvane) = %lld ms", m_strServerName,
              ElapsedMs(start));
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping end");
}

void CTelvaConnection::InitStartPingAddress(std::vector<PingAddressEntry>* list) {
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping start");
    Lock();
    std::vector<PingAddressEntry> entries = list ? *list : m_Addresses;
    Unlock();
    const LONGLONG start = CounterNow();
    const unsigned pass = BeginPingPass(L"InitStartPingAddress");
    Lock();
    m_nPingMode = 1;
    Unlock();
    int started = 0;
    for (const PingAddressEntry& entry : entries) {
        if (m_bClosing.Get())
            break;
        const int colon = entry.strAddress.Find(L':');
        if (colon <= 0)
            continue;
        const int port = _wtoi(entry.strAddress.Mid(colon + 1));
        if (port <= 0 || port > 0xFFFF)
            continue;
        started += StartPingThread(
            NewPingRecord(entry.strAddress.Left(colon), static_cast<USHORT>(port), 0, entry.nType), 0);
    }
    WaitPingPass(pass, started, L"InitStartPingAddress");

    std::vector<PingAddressEntry> reachable, unreachable;
    for (PingAddressEntry entry : entries) {
        if (m_bClosing.Get())
            break;
        entry.dwRoundTripTime = PingResultOf(entry.strAddress);
        const bool up = Reachable(entry);
        TELVA_LOG(TELVA_LOG_DETAIL,
                  up ? L"CTelvaConnection(%s)::InitStartPingAddress(Keep-order :Addr=%s,RTT=%d)"
                     : L"CTelvaConnection(%s)::InitStartPingAddress(Re-order :Addr=%s,RTT=%d)",
                  m_strServerName, entry.strAddress, entry.dwRoundTripTime);
        (up ? reachable : unreachable).push_back(entry);
    }
    std::sort(reachable.begin(), reachable.end(), &CTelvaConnection::CompareAddressEntry);
    // The region's other default port comes first within each group.
    const bool china = TelvaUtils::GetRegion() == 2;
    CString port;
    port.Format(L"%d", china ? (m_bSecureConnect ? 443 : 8080) : (m_bSecureConnect ? 5001 : 5000));
    for (std::vector<PingAddressEntry>* group : {&reachable, &unreachable}) {
        const auto it = std::find_if(group->begin(), group->end(),
                                     [&](const PingAddressEntry& e) { return e.strAddress.Find(port) >= 0; });
        if (it != group->end())
            std::rotate(group->begin(), it, it + 1);
    }
    reachable.insert(reachable.end(), unreachable.begin(), unreachable.end());
    Lock();
    m_nPingMode = 0;
    if (!m_bClosing.Get() && reachable.size() == entries.size())
        (list ? *list : m_Addresses) = reachable;
    Unlock();
    TELVA_LOG(TELVA_LOG_TIMING,
              L" CTelvaConnection(%s)::InitStartPingAddress TotalProcessTime(Halvane) = %lld ms",
              m_strServerName, ElapsedMs(start));
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping end");
}

unsigned __stdcall CTelvaConnection::PingAddressThreadProc(void* param) {
    auto* record = static_cast<PingThreadRecord*>(param);
    const LONGLONG start = CounterNow();
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping %s:%d start", record->strAddress, record->wPort);
    int identified = 0;
    const int result =
        NRXValidIP(record->strAddress, record->wPort, record->wSecurePort, record->bTls, record->strUserName,
                   record->strNASUID, record->strNASCUID, record->strUserAgent, record->nProxyMode,
                   record->strProxyServer, record->strProxyUser, record->strProxyPassword, L"", &identified,
                   &record->bCancel, static_cast<int>(record->dwTimeLimitMs), nullptr, nullptr, 0);
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Ping %s:%d end", record->strAddress, record->wPort);
    const LONGLONG elapsed = ElapsedMs(start);

    // The cancel flag is set under the connection mutex, and the connection outlives its
    // ping threads (Stop joins them), so it is read under the mutex too.
    CTelvaConnection* c = record->pConnection;
    c->Lock();
    if (__atomic_load_n(&record->bCancel, __ATOMIC_SEQ_CST)) {
        c->Unlock();
        delete record;
        return 0;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::PingAddressThreadProc NRXValidIP(%s)(%x)(%lld)",
              c->m_strServerName, record->strAddress, result, elapsed);
    // A host that shows another certificate than the one pinned for it is not the NAS:
    // only the expected NAS, or any host in the host-and-port pass, and a redirect count.
    const bool answered = result == 0 && (identified || c->m_nPingMode == 1);
    const bool reachable = answered || result == 17;
    if (reachable && c->m_bCollectingPingResults.load()) {
        CString key = record->strAddress;
        if (c->m_nPingMode == 1)
            key.Format(L"%s:%d", record->strAddress, record->wPort);
        const bool listed = std::any_of(c->m_PingResults.begin(), c->m_PingResults.end(),
                                        [&](const auto& r) { return SameAddress(r.first, key); });
        if (!listed)
            c->m_PingResults.emplace_back(key, static_cast<DWORD>(elapsed));
        if (c->m_nPingMode == 1) {
            if (c->m_strFirstValidAddress.IsEmpty())
                c->m_strFirstValidAddress = key;
        } else {
            const CString& inUse = c->m_bAutoConnect && c->m_strLoginAddress != TELVA_RELAY_LOCAL_ADDRESS
                                       ? c->m_strLoginAddress
                                       : c->m_strDefaultAddress;
            if (SameAddress(record->strAddress, inUse) && record->wPort != c->m_wPort)
                c->m_wPort = record->wPort;
            if (answered && c->m_strFirstValidAddress.IsEmpty() &&
                (record->nType == TELVA_ADDRESS_LAN || record->nType == TELVA_ADDRESS_DEVICE_NAME ||
                 !c->m_bAutoConnect))
                c->m_strFirstValidAddress = record->strAddress;
        }
    }
    ++c->m_nFinishedPings;
    std::erase(c->m_PingRecords, record);
    c->Unlock();
    delete record;
    return 0;
}

unsigned __stdcall CTelvaConnection::PingAddressListThreadProc(void* param) {
    static_cast<CTelvaConnection*>(param)->StartPingAddress(nullptr, nullptr, 1);
    return 0;
}

unsigned __stdcall CTelvaConnection::InitPingThreadProc(void* param) {
    static_cast<CTelvaConnection*>(param)->InitStartPingAddress(nullptr);
    return 0;
}

BOOL CTelvaConnection::StartPingRoundThread() {
    Lock();
    if (m_hPingRoundThread) {
        // One round at a time: an ended round's handle is closed first.
        if (WaitForSingleObject(m_hPingRoundThread, 0) != WAIT_OBJECT_0) {
            Unlock();
            return 1;
        }
        CloseHandle(m_hPingRoundThread);
        m_hPingRoundThread = nullptr;
    }
    m_hPingRoundThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaConnection::PingAddressListThreadProc, this, 0, nullptr));
    const BOOL started = m_hPingRoundThread != nullptr;
    Unlock();
    return started;
}

void CTelvaConnection::UpdateAddressList(DWORD optionMask, NorbAccessInfo* record, DWORD* options, BOOL bPing,
                                         LONG* cancel) {
    const LONGLONG start = CounterNow();
    CString cloudName;
    Lock();
    for (const PingAddressEntry& entry : m_Addresses)
        if (TelvaUtils::IsCloudDeviceName(entry.strAddress)) {
            cloudName = entry.strAddress;
            break;
        }
    Unlock();
    const bool lookUp = !cloudName.IsEmpty() &&
                        (m_bAutoConnect || (m_strDefaultAddress.CompareNoCase(cloudName) == 0 &&
                                            (m_nDefaultAddressType == 0 || m_nDefaultAddressType == 7) &&
                                            !m_strOzidEmail.IsEmpty()));
    if (lookUp) {
        RelayOpenArgs args;
        args.strUserName = m_strUserName;
        args.strPassword = m_strPassword;
        args.strPCName = m_strPCName;
        args.strLocalUserUID = m_strLocalUserUID;
        args.strUserAgent = UserAgent();
        args.bTls = m_bSecureConnect;
        args.wPort = m_wPort;
        args.pCancel = cancel;
        int result = 0;
        GetDeviceInformationV11(optionMask, 4, 0, cloudName, args, nullptr, nullptr, nullptr, &result);
        Lock();
        auto set = [this](const CString& address, int kind, int type, LPCWSTR line, bool first) {
            if (IsUnusableAddress(address))
                return;
            TELVA_LOG(TELVA_LOG_INFO, line, m_strServerName, address);
            SetAddressEntry(m_Addresses, address, kind, type, first);
        };
        set(m_strDeviceGateway, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN,
            L"CTelvaConnection(%s)::UpdateAddressList GetDeviceInformation(GetWayIP=%s)", true);
        for (const CString& address : m_DeviceLanAddresses)
            set(address, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN,
                L"CTelvaConnection(%s)::UpdateAddressList GetDeviceInformation(LANIP=%s)", false);
        set(m_strDeviceCloudName, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME,
            L"CTelvaConnection(%s)::UpdateAddressList GetDeviceInformation(Halvane=%s)", false);
        set(m_strDeviceWan, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN,
            L"CTelvaConnection(%s)::UpdateAddressList GetDeviceInformation(WANIP=%s)", false);
        const DWORD mapped = m_dwKolmMappedPort;
        Unlock();
        if (record && options) {
            *options |= 4 | 2 | 8;
            record->nLanHttpPort = m_nCurrentLanHttpPort;
            record->nLanHttpsPort = m_nCurrentLanHttpsPort;
            record->nWanHttpPort = m_nCurrentWanHttpPort;
            record->nWanHttpsPort = m_nCurrentWanHttpsPort;
            record->nTunnelPort = static_cast<int32_t>(mapped);
        }
        TELVA_LOG(TELVA_LOG_TIMING,
                  L"CTelvaConnection(%s)::UpdateAddressList TotalProcessTime(Halvane) = %lld ms",
                  m_strServerName, ElapsedMs(start));
    }
    CancelPingThreads(L"UpdateAddressList");
    if (m_bClosing.Get() || !bPing || FlagSet(cancel))
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::UpdateAddressList StartPingAddress", m_strServerName);
    StartPingAddress(nullptr, nullptr, 1);
}
