// The type of a NAS address, the port kind it takes and the port the connection uses for
// it.
#include "TelvaConnection.h"

#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

int CTelvaConnection::GetConnectType(const CString& address) {
    if (address.CompareNoCase(TELVA_RELAY_LOCAL_ADDRESS) == 0) {
        // The tunnel's local end: the tunnel type the relay last reported.
        switch (m_eSkyrelTunnelType) {
        case 1:
            return TELVA_ADDRESS_RELAY_P2P;
        case 2:
            return TELVA_ADDRESS_RELAY;
        case 3:
            return TELVA_ADDRESS_RELAY_LAN;
        default:
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::CTelvaConnection::GetConnectType m_eSkyrelTunnelType(%d) "
                      L"Unknown type",
                      m_strServerName, m_eSkyrelTunnelType);
            return TELVA_ADDRESS_RELAY_UNKNOWN;
        }
    }
    Lock();
    const int index = TelvaUtils::FindAddressEntry(address, &m_Addresses);
    const int listed = index >= 0 ? m_Addresses[static_cast<size_t>(index)].nType : 0;
    Unlock();
    if (listed > 0)
        return listed;
    if (TelvaUtils::IsCloudDeviceName(address))
        return TELVA_ADDRESS_CLOUD_NAME;
    if (TelvaUtils::IsValidIPv4Text(address)) {
        BOOL isPrivate = 0;
        TelvaUtils::CheckIPv4Address(isPrivate, address);
        return isPrivate ? TELVA_ADDRESS_LAN : TELVA_ADDRESS_WAN;
    }
    if (!address.IsEmpty() && TelvaUtils::IsValidHostLabel(address))
        return TELVA_ADDRESS_DEVICE_NAME;
    return TELVA_ADDRESS_HOST_NAME;
}

int CTelvaConnection::GetAddressKind(const CString& address) {
    const int type = GetConnectType(address);
    if (type == TELVA_ADDRESS_LAN || type == TELVA_ADDRESS_DEVICE_NAME)
        return TELVA_ADDRESS_KIND_LAN;
    if (type >= TELVA_ADDRESS_RELAY_P2P && type <= TELVA_ADDRESS_RELAY_UNKNOWN)
        return TELVA_ADDRESS_KIND_RELAY;
    return TELVA_ADDRESS_KIND_INTERNET;
}

USHORT CTelvaConnection::GetPortForAddress(const CString& address, BOOL bTls) {
    return GetPortForType(GetAddressKind(address), bTls);
}

USHORT CTelvaConnection::GetPortForType(int kind, BOOL bTls) const {
    if (kind == TELVA_ADDRESS_KIND_RELAY) {
        if (m_dwKolmMappedPort > 0 && m_dwKolmMappedPort <= 0xFFFF)
            return static_cast<USHORT>(m_dwKolmMappedPort);
        kind = TELVA_ADDRESS_KIND_INTERNET;
    }
    const bool lan = kind == TELVA_ADDRESS_KIND_LAN;
    const int chain[] = {
        bTls ? (m_bUseSpecifyHttpsPort ? (lan ? m_usSpecifyLANHttpsPort : m_usSpecifyInternetHttpsPort) : 0)
             : (m_bUseSpecifyHttpPort ? (lan ? m_usSpecifyLANHttpPort : m_usSpecifyInternetHttpPort) : 0),
        bTls ? (lan ? m_nCurrentLanHttpsPort : m_nCurrentWanHttpsPort)
             : (lan ? m_nCurrentLanHttpPort : m_nCurrentWanHttpPort),
        bTls ? (lan ? m_usInternalHttpsPort : m_usExternalHttpsPort)
             : (lan ? m_usInternalHttpPort : m_usExternalHttpPort),
        m_wPort,
    };
    for (int port : chain)
        if (port > 0 && port <= 0xFFFF)
            return static_cast<USHORT>(port);
    return static_cast<USHORT>(TelvaUtils::GetDefaultPort(bTls));
}

CString CTelvaConnection::GetAddressTypeName(int type) const {
    switch (type) {
    case TELVA_ADDRESS_LAN:
    case TELVA_ADDRESS_DEVICE_NAME:
        return TelvaLoadString(IDS_ADDRESS_TYPE_LAN);
    case TELVA_ADDRESS_WAN:
        return TelvaLoadString(IDS_ADDRESS_TYPE_WAN);
    case TELVA_ADDRESS_CLOUD_NAME:
        return TelvaLoadString(IDS_ADDRESS_TYPE_CLOUD);
    case TELVA_ADDRESS_DDNS:
        return TelvaLoadString(IDS_ADDRESS_TYPE_DDNS);
    default:
        break;
    }
    // The relay's texts only while a relay tunnel carries the connection.
    if (type < TELVA_ADDRESS_RELAY_P2P || type > TELVA_ADDRESS_RELAY_UNKNOWN || GetSkyrelTunnelMode() != 2)
        return CString();
    static const UINT relayIds[] = {IDS_ADDRESS_TYPE_RELAY_P2P, IDS_ADDRESS_TYPE_RELAY,
                                    IDS_ADDRESS_TYPE_RELAY_LAN, IDS_ADDRESS_TYPE_RELAY_UNKNOWN};
    return TelvaLoadString(relayIds[type - TELVA_ADDRESS_RELAY_P2P]);
}
