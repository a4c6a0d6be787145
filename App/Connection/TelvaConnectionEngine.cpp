// The engine's copy of the connection's addresses and ports: written after a login and
// after the list changes, read back before the list is stored.
#include "TelvaConnection.h"

#include "MainWindowService.h"
#include "TelvaUtils.h"

#include <memory>

// Hands the engine the complete address record in one call: the entries from BuildEngineEntries
// and four ports. Without a connection handle there is nothing to update, so it returns at once.
// Each port passes through three stages, where a later one overrides an earlier one: the fallback
// chain, the live session's port, then the ports the user specified.
void CTelvaConnection::UpdateEngineAddressInfo() {
    if (!m_DestPathInfo.hConnection)
        return;
    auto record = std::make_unique<NorbAccessInfo>();
    *record = NorbAccessInfo{};
    std::vector<NorbAddressEntry> entries;
    BuildEngineEntries(*record, entries);

    // The ports: what the NAS reported this session, else what is stored, else (LAN only)
    // the host the last interactive login chose, else the defaults.
    const bool china = TelvaUtils::GetRegion() == 2;
    // Gives the first port from 1 to 65535, or 0 when the chain holds none: {0, 70000, 5005, 8080}
    // gives 5005.
    auto pick = [](std::initializer_list<int> chain) {
        for (int port : chain)
            if (port > 0 && port <= 0xFFFF)
                return port;
        return 0;
    };
    const NasHostInfo chosen = GetChosenHost();
    int lanHttp = pick({m_nCurrentLanHttpPort, m_usInternalHttpPort, chosen.usHttpPort, china ? 5000 : 8080});
    int lanHttps =
        pick({m_nCurrentLanHttpsPort, m_usInternalHttpsPort, chosen.usHttpsPort, china ? 5001 : 443});
    // The WAN chains end in the LAN results, so the LAN ports have to be worked out first. With no
    // WAN value known and a LAN port of 8080, the WAN port is 8080 too.
    int wanHttp = pick({m_nCurrentWanHttpPort, m_usExternalHttpPort, lanHttp});
    int wanHttps = pick({m_nCurrentWanHttpsPort, m_usExternalHttpsPort, lanHttps});
    // The port of a live session replaces just the one of the four that matches its route and
    // security: a secure LAN session on 5001 sets lanHttps alone. A relay session's port is left
    // out, as it belongs to neither the LAN nor the WAN set.
    if (m_bIsValidConnection.load() && m_wPort != 0) {
        const int type = m_nCurrentAddressType;
        const bool lan = type == TELVA_ADDRESS_LAN || type == TELVA_ADDRESS_DEVICE_NAME;
        const bool relay = type >= TELVA_ADDRESS_RELAY_P2P && type <= TELVA_ADDRESS_RELAY_UNKNOWN;
        if (!relay)
            (lan ? (m_bSecureConnect ? lanHttps : lanHttp) : (m_bSecureConnect ? wanHttps : wanHttp)) =
                m_wPort;
    }
    // A specified port of 0 means none was given for that side, and the value worked out above
    // stays.
    if (m_bUseSpecifyHttpPort) {
        lanHttp = m_usSpecifyLANHttpPort ? m_usSpecifyLANHttpPort : lanHttp;
        wanHttp = m_usSpecifyInternetHttpPort ? m_usSpecifyInternetHttpPort : wanHttp;
    }
    if (m_bUseSpecifyHttpsPort) {
        lanHttps = m_usSpecifyLANHttpsPort ? m_usSpecifyLANHttpsPort : lanHttps;
        wanHttps = m_usSpecifyInternetHttpsPort ? m_usSpecifyInternetHttpsPort : wanHttps;
    }
    record->nLanHttpPort = lanHttp;
    record->nLanHttpsPort = lanHttps;
    record->nWanHttpPort = wanHttp;
    record->nWanHttpsPort = wanHttps;
    DWORD mask = NORB_ADDRESS_ENTRIES | NORB_ADDRESS_HTTPS_PORTS | NORB_ADDRESS_HTTP_PORTS;
    // The mask names the fields that the record carries, so the tunnel bit is added only together
    // with a mapped port.
    if (m_dwKolmMappedPort != 0) {
        record->nTunnelPort = static_cast<int32_t>(m_dwKolmMappedPort);
        mask |= NORB_ADDRESS_TUNNEL_PORT;
    }
    NorbAccessNASInfo(m_DestPathInfo.hConnection, mask, 0, record.get());
}

// Asks the engine twice: first for the number of entries, then for the entries themselves, into
// storage made to that size. The list and the cloud address stay as they were on failure, but the
// ports are zeroed at the start and may already be filled when the entries turn out to be empty.
BOOL CTelvaConnection::ReadEngineAddressList(std::vector<PingAddressEntry>& list, CString& cloudAddress,
                                             int (&ports)[4]) {
    ports[0] = ports[1] = ports[2] = ports[3] = 0;
    if (!m_DestPathInfo.hConnection)
        return 0;
    auto record = std::make_unique<NorbAccessInfo>();
    *record = NorbAccessInfo{};
    if (NorbAccessNASInfo(m_DestPathInfo.hConnection, NORB_ADDRESS_COUNT, 1, record.get()) != 0 ||
        record->nEntryCount <= 0)
        return 0;
    // The record has room for 50 entries; a longer list is read as its first 50.
    const int count =
        record->nEntryCount < NORB_MAX_ADDRESS_ENTRIES ? record->nEntryCount : NORB_MAX_ADDRESS_ENTRIES;
    std::vector<NorbAddressEntry> entries(static_cast<size_t>(count));
    *record = NorbAccessInfo{};
    // The record holds pointers into the vector, so the vector must not be resized or released
    // before the second call has filled it.
    for (int i = 0; i < count; ++i)
        record->pEntries[i] = &entries[static_cast<size_t>(i)];
    record->nEntryCount = count;
    if (NorbAccessNASInfo(m_DestPathInfo.hConnection,
                          NORB_ADDRESS_ENTRIES | NORB_ADDRESS_HTTPS_PORTS | NORB_ADDRESS_HTTP_PORTS, 1,
                          record.get()) != 0)
        return 0;
    ports[0] = record->nLanHttpPort;
    ports[1] = record->nLanHttpsPort;
    ports[2] = record->nWanHttpPort;
    ports[3] = record->nWanHttpsPort;
    // The list may change between the two calls. With room for 12 entries and 15 reported, 12 are
    // read; with 9 reported, 9.
    const int filled = record->nEntryCount < count ? record->nEntryCount : count;
    if (filled <= 0)
        return 0;
    list.clear();
    for (int i = 0; i < filled; ++i) {
        const NorbAddressEntry& in = entries[static_cast<size_t>(i)];
        PingAddressEntry entry;
        // The length is bounded by the field size, so an address that fills the whole field
        // without a terminator is not read past its end.
        entry.strAddress = CString(in.szAddress, static_cast<int>(wcsnlen(in.szAddress, NORB_TEXT)));
        entry.nKind = TelvaUtils::MapConnectTypeToEngine(in.nKind);
        entry.nType = TelvaUtils::MapAddressTypeFromEngine(in.nType);
        entry.dwRoundTripTime = TELVA_PING_NOT_MEASURED;
        if (entry.nType == TELVA_ADDRESS_CLOUD_NAME)
            cloudAddress = entry.strAddress;
        list.push_back(entry);
    }
    return 1;
}
