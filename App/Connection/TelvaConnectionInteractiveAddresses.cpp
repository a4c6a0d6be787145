// The address list an interactive sign-in leaves in the connection: the NAS's own report of
// its names and addresses (read when the page asks for it, or when nothing else names the
// NAS), merged with what the look-up, the typed address and the chosen NAS gave, and the
// ports that go with them.
#include "TelvaConnection.h"

#include "ShareManagerNasLayer.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include <memory>

namespace {

// wcsnlen stops at the capacity, so a field that fills its whole buffer without a terminating zero
// still gives a string of bounded length.
CString Text(const WCHAR* field, size_t capacity) {
    return CString(field, static_cast<int>(wcsnlen(field, capacity)));
}

// Cuts at the first colon: "nas:8080" gives "nas", and an address without a colon comes back
// unchanged.
CString WithoutPort(const CString& address) {
    const int colon = address.Find(L':');
    return colon >= 0 ? address.Left(colon) : address;
}

// An empty value matches nothing, not even another empty one. Without this, a typed address and a
// report field that are both missing would count as the same address.
bool Same(const CString& a, const CString& b) {
    return !a.IsEmpty() && a.CompareNoCase(b) == 0;
}

// The LAN and device-name types share the LAN kind; any other type, an unknown one included,
// counts as Internet.
int KindOfType(int type) {
    return type == TELVA_ADDRESS_LAN || type == TELVA_ADDRESS_DEVICE_NAME ? TELVA_ADDRESS_KIND_LAN
                                                                          : TELVA_ADDRESS_KIND_INTERNET;
}

// A usable address joins the list once; one listed already takes the new kind and type.
void Put(std::vector<PingAddressEntry>& list, const CString& address, int kind, int type) {
    if (!IsUnusableAddress(address))
        SetAddressEntry(list, address, kind, type);
}

// A DDNS or cloud host name outside the region-2 cloud domain.
void PutName(std::vector<PingAddressEntry>& list, const CString& name) {
    if (!TelvaUtils::IsCloudHostName(name, 2))
        Put(list, name, TELVA_ADDRESS_KIND_INTERNET, HostNameAddressType(name));
}

} // namespace

// Works in three stages: get a report, build the new list in a local vector, then store list and
// cloud name together. The vector is built without the mutex, so a reader that takes the mutex
// finds the old list or the finished one, never a half-built one.
void CTelvaConnection::RebuildInteractiveAddresses(ConnectionLoginParams* p, LONG* cancel) {
    NasDomainAddressList report;
    // Without a request from the page, the NAS is asked only when both the cloud name and the
    // chosen LAN address are empty. Otherwise the report stays as constructed, and the look-up,
    // chosen and previous values below fill the gaps.
    if (p->bRefreshAddressList || (m_strCloudDNSAddress.IsEmpty() && p->ChosenNas.strLanAddress.IsEmpty())) {
        const int currentType = GetConnectType(m_strLoginAddress);
        // The engine is asked when the connection runs in auto-connect mode over an address that
        // is neither LAN nor a device name. In the other cases the share manager asks at the login
        // address and port.
        if (currentType != TELVA_ADDRESS_LAN && currentType != TELVA_ADDRESS_DEVICE_NAME && m_bAutoConnect) {
            auto info = std::make_unique<NorbConnectionInformation>();
            *info = NorbConnectionInformation{};
            // A failed query leaves the report as constructed, so the merge below runs the same
            // way as with no report at all.
            if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_ADDRESSES, m_strSlaveID,
                                             cancel, info.get()) == 0) {
                const NorbAddressInfo& a = info->addressInfo;
                report.strHostIP = Text(a.szHostAddress, NORB_TEXT);
                report.strExternalIP = Text(a.szExternalAddress, NORB_TEXT);
                report.strLocalIP = Text(a.szLocalAddress, NORB_TEXT);
                report.strLocalIPList = Text(a.szLocalAddressList, 2080);
                report.strMyNasHostName = Text(a.szCloudName, NORB_TEXT);
                report.strDDNSHostName = Text(a.szDDNSName, NORB_TEXT);
                report.strDDNSHostNameList = Text(a.szDDNSNameList, 2080);
                report.nPort = a.nHttpPort;
                report.nSSLPort = a.nHttpsPort;
                report.nExtPort = a.nExtHttpPort;
                report.nExtSSLPort = a.nExtHttpsPort;
            }
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection::TryConnect NorbGetConnectionInformation2(ExternalIP=%s)(HostIP=%s)"
                      L"(LocalIP=%s)(Halvane=%s)(DDNS=%s)",
                      report.strExternalIP, report.strHostIP, report.strLocalIP, report.strMyNasHostName,
                      report.strDDNSHostName);
        } else {
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Domain IP List Info start");
            // After a failure the report is replaced by a new one, so that nothing the call may
            // have filled in is merged.
            if (m_ShareManager.GetDomainIPList(m_DestPathInfo.hConnection, m_strLoginAddress, m_wPort, cancel,
                                               report) != 0)
                report = NasDomainAddressList();
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Domain IP List Info end");
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection::TryConnect GetDomainIPList(ExternalIP=%s)(HostIP=%s)(LocalIP=%s)"
                      L"(Halvane=%s)(DDNS=%s)",
                      report.strExternalIP, report.strHostIP, report.strLocalIP, report.strMyNasHostName,
                      report.strDDNSHostName);
        }
        // The port has to go before the host is compared with the external address and the names
        // below, which are compared as whole strings.
        report.strHostIP = WithoutPort(report.strHostIP);
        auto take = [](int reported, USHORT& stored, int& current) {
            // Takes a port from 1 to 65535 into both targets: 8080 replaces the stored and the
            // current port, while 0 or 70000 leaves both as they were.
            if (reported > 0 && reported <= 0xFFFF)
                stored = static_cast<USHORT>(current = reported);
        };
        take(report.nPort, m_usInternalHttpPort, m_nCurrentLanHttpPort);
        take(report.nSSLPort, m_usInternalHttpsPort, m_nCurrentLanHttpsPort);
        take(report.nExtPort, m_usExternalHttpPort, m_nCurrentWanHttpPort);
        take(report.nExtSSLPort, m_usExternalHttpsPort, m_nCurrentWanHttpsPort);
    }

    std::vector<CString> lanList, ddnsList;
    TelvaUtils::SplitByComma(report.strLocalIPList, lanList);
    TelvaUtils::SplitByComma(report.strDDNSHostNameList, ddnsList);
    const NasHostInfo& chosen = p->ChosenNas;
    const CString& host = report.strHostIP;
    Lock();
    // The old list and cloud name are copied under the mutex and used after it is released. The
    // old list serves only to carry a cloud name over when the NAS reports no names.
    const std::vector<PingAddressEntry> previous = m_Addresses;
    CString cloudDns = m_strCloudDNSAddress;
    Unlock();

    std::vector<PingAddressEntry> list;
    // The order of the steps from here on matters twice: a new address goes in where it is first
    // met, and a later Put of the same address overrides its kind and type. An address first put
    // as LAN and later as the external one ends as Internet and WAN.
    Put(list, m_strDeviceGateway, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    Put(list, report.strLocalIP, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    for (const CString& a : lanList)
        Put(list, a, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    int hostKind = 0, hostType = TELVA_ADDRESS_HOST_NAME;
    if (!IsUnusableAddress(host)) {
        // The host is first compared with what is known for certain, and GetConnectType decides
        // only when nothing matched. A cloud device name also becomes the connection's cloud name.
        if (TelvaUtils::IsCloudDeviceName(host)) {
            hostKind = TELVA_ADDRESS_KIND_INTERNET;
            hostType = TELVA_ADDRESS_CLOUD_NAME;
            cloudDns = host;
        } else if (Same(host, report.strExternalIP)) {
            hostKind = TELVA_ADDRESS_KIND_INTERNET;
            hostType = TELVA_ADDRESS_WAN;
        } else if (Same(host, report.strDDNSHostName)) {
            hostKind = TELVA_ADDRESS_KIND_INTERNET;
            hostType = HostNameAddressType(host);
        } else {
            hostType = GetConnectType(host);
            hostKind = KindOfType(hostType);
        }
        Put(list, host, hostKind, hostType);
    }
    // LAN addresses from the NAS itself take precedence. Those of the look-up and the chosen NAS
    // join only when the NAS reported none.
    const bool lanFromNas = !report.strLocalIP.IsEmpty() || !lanList.empty();
    if (!lanFromNas) {
        for (const CString& a : m_DeviceLanAddresses)
            Put(list, a, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
        Put(list, chosen.strLanAddress, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    }
    Put(list, m_strServerName, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_DEVICE_NAME);

    const CString& typed = m_strDefaultAddress;
    // An address already listed keeps its place, kind and type; only one still missing is
    // classified here.
    if (TelvaUtils::FindAddressEntry(typed, &list) < 0) {
        auto lanHost = [&] {
            for (const CString& a : m_DeviceLanAddresses)
                if (Same(typed, a))
                    return true;
            return false;
        };
        // The look-up's LAN addresses are tested again because they were not listed if the NAS
        // reported its own. A typed address among them is still marked as LAN this way, without
        // falling through to GetConnectType.
        if (TelvaUtils::IsCloudDeviceName(typed))
            Put(list, typed, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
        else if (Same(typed, report.strLocalIP) || Same(typed, m_strDeviceGateway) || lanHost())
            Put(list, typed, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
        else if (Same(typed, m_strDeviceWan) || Same(typed, chosen.strExternalAddress) ||
                 Same(typed, report.strExternalIP))
            Put(list, typed, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
        else if (Same(typed, host))
            Put(list, typed, hostKind, hostType);
        else {
            const int type = GetConnectType(typed);
            Put(list, typed, KindOfType(type), type);
        }
    }
    // Comes after the host was examined, so a cloud name reported in its own field wins over one
    // found as the host.
    if (TelvaUtils::IsCloudDeviceName(report.strMyNasHostName)) {
        Put(list, report.strMyNasHostName, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
        cloudDns = report.strMyNasHostName;
    }
    PutName(list, report.strDDNSHostName);
    for (const CString& name : ddnsList)
        PutName(list, name);
    // These fallback names are used only when the NAS reported no cloud name, no DDNS name and no
    // DDNS list. One reported name of any sort is enough to leave them out.
    if (report.strMyNasHostName.IsEmpty() && report.strDDNSHostName.IsEmpty() && ddnsList.empty()) {
        for (const CString& name : {m_strDeviceCloudName, chosen.strCloudName})
            if (TelvaUtils::IsCloudDeviceName(name))
                Put(list, name, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
        // The loop ends at the first cloud name, so at most one is carried over from the old list.
        for (const PingAddressEntry& e : previous)
            if (e.nType == TELVA_ADDRESS_CLOUD_NAME) {
                Put(list, e.strAddress, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
                break;
            }
    }
    PutName(list, chosen.strDdnsName);
    // A usable reported external address stands alone here; otherwise both the look-up's and the
    // chosen NAS's external addresses are offered.
    if (!IsUnusableAddress(report.strExternalIP)) {
        Put(list, report.strExternalIP, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
    } else {
        Put(list, m_strDeviceWan, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
        Put(list, chosen.strExternalAddress, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
    }
    for (const CString& name : m_DeviceDdnsNames)
        PutName(list, name);
    // Settles entries that still have the general host-name type. A recognised DDNS name becomes
    // Internet and DDNS; any other is logged and stays listed as it is.
    for (PingAddressEntry& e : list) {
        if (e.nType != TELVA_ADDRESS_HOST_NAME)
            continue;
        if (TelvaUtils::IsDdnsHostName(e.strAddress)) {
            e.nKind = TELVA_ADDRESS_KIND_INTERNET;
            e.nType = TELVA_ADDRESS_DDNS;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnectV11 %s Connect IP Type==UNKNOWN",
                      e.strAddress);
        }
    }
    // A cloud name known before or found above is kept. Only when there is none does the first one
    // in list order fill in.
    if (cloudDns.IsEmpty())
        for (const PingAddressEntry& e : list)
            if (e.nType == TELVA_ADDRESS_CLOUD_NAME) {
                cloudDns = e.strAddress;
                break;
            }

    // The chosen NAS's ports come before the reported ones; a zero never replaces a port.
    const USHORT lanHttps = chosen.usHttpsPort ? chosen.usHttpsPort : static_cast<USHORT>(report.nSSLPort);
    // With a chosen port of 5000 and a reported 8080 the result is 5000; with a chosen port of 0
    // it is 8080; with both 0 the stored port stays.
    const USHORT lanHttp = chosen.usHttpPort ? chosen.usHttpPort : static_cast<USHORT>(report.nPort);
    if (lanHttps)
        m_usInternalHttpsPort = lanHttps;
    if (lanHttp)
        m_usInternalHttpPort = lanHttp;
    if (report.nExtSSLPort > 0)
        m_usExternalHttpsPort = static_cast<USHORT>(report.nExtSSLPort);
    if (report.nExtPort > 0)
        m_usExternalHttpPort = static_cast<USHORT>(report.nExtPort);
    // Looked up in the finished list, since the steps above may have changed the entry's kind. An
    // address that is not listed counts as not LAN and takes an external port.
    const int typedIndex = TelvaUtils::FindAddressEntry(typed, &list);
    const bool typedLan =
        typedIndex >= 0 && list[static_cast<size_t>(typedIndex)].nKind == TELVA_ADDRESS_KIND_LAN;
    const USHORT schemePort = typedLan ? (p->bSSL ? m_usInternalHttpsPort : m_usInternalHttpPort)
                                       : (p->bSSL ? m_usExternalHttpsPort : m_usExternalHttpPort);
    if (schemePort)
        m_wPort = schemePort;

    Lock();
    m_Addresses = list;
    m_strCloudDNSAddress = cloudDns;
    Unlock();
    // Comes last, when the list, the cloud name and the ports are all stored and the mutex is
    // released.
    UpdateEngineAddressInfo();
}
