#include "IpHelper.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "Modules.h"
#include "Places.h"
#include "Text.h"
#include "WinError.h"

#include <cerrno>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Adapter {
    win32::AdapterRecord record;
    UINT type = MIB_IF_TYPE_ETHERNET;
    DWORD index = 0;
};

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<uint8_t> ParseMac(const std::string& text) {
    std::vector<uint8_t> mac;
    unsigned value = 0;
    int digits = 0;
    for (char c : text + ":") {
        if (c == ':') {
            if (digits)
                mac.push_back(static_cast<uint8_t>(value));
            value = 0;
            digits = 0;
        } else if (isxdigit(static_cast<unsigned char>(c))) {
            value = value * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : (tolower(c) - 'a' + 10));
            ++digits;
        }
    }
    return mac;
}

// The default gateway of each interface, from the kernel's IPv4 routing table.
std::string GatewayOf(const std::string& name) {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        char iface[64];
        unsigned destination = 0, gateway = 0;
        if (sscanf(line.c_str(), "%63s %x %x", iface, &destination, &gateway) == 3 && name == iface &&
            destination == 0) {
            in_addr address;
            address.s_addr = gateway;
            return inet_ntoa(address);
        }
    }
    return "0.0.0.0";
}

std::vector<Adapter> MachineInterfaces() {
    std::vector<Adapter> adapters;
    DIR* dir = opendir("/sys/class/net");
    if (!dir)
        return adapters;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string base = "/sys/class/net/" + name;
        // ARPHRD_ETHER (1) covers wired and wireless cards; loopback and tunnels are not adapters here.
        if (ReadLine(base + "/type") != "1")
            continue;
        Adapter a;
        a.record.name = name;
        a.record.description = win32::Utf8ToWide(name);
        a.record.mac = ParseMac(ReadLine(base + "/address"));
        a.record.ipAddress = "0.0.0.0";
        a.record.ipMask = "0.0.0.0";
        a.record.gateway = GatewayOf(name);
        struct stat st;
        a.type = stat((base + "/wireless").c_str(), &st) == 0 ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
        a.index = if_nametoindex(name.c_str());
        adapters.push_back(a);
    }
    closedir(dir);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            for (Adapter& a : adapters)
                if (a.record.name == i->ifa_name && a.record.ipAddress == "0.0.0.0") {
                    char text[INET_ADDRSTRLEN];
                    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                              sizeof(text));
                    a.record.ipAddress = text;
                    if (i->ifa_netmask) {
                        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr, text,
                                  sizeof(text));
                        a.record.ipMask = text;
                    }
                }
        }
        freeifaddrs(list);
    }
    return adapters;
}

std::vector<Adapter> CurrentAdapters() {
    if (const auto configured = win32::ConfiguredAdapters()) {
        std::vector<Adapter> adapters;
        DWORD index = 1;
        for (const auto& record : *configured) {
            Adapter a;
            a.record = record;
            a.index = index++;
            adapters.push_back(a);
        }
        return adapters;
    }
    return MachineInterfaces();
}

void CopyText(char* out, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

void FillAddress(IP_ADDR_STRING& out, const std::string& address, const std::string& mask) {
    CopyText(out.IpAddress.String, sizeof(out.IpAddress.String), address.empty() ? "0.0.0.0" : address);
    CopyText(out.IpMask.String, sizeof(out.IpMask.String), mask.empty() ? "0.0.0.0" : mask);
}

const bool kRegistered = win32::RegisterSystemProc(L"iphlpapi.dll", "GetAdaptersInfo", &GetAdaptersInfo);

} // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
    (void)kRegistered;
    if (!SizePointer)
        return ERROR_INVALID_PARAMETER;
    const std::vector<Adapter> adapters = CurrentAdapters();
    if (adapters.empty())
        return ERROR_NO_DATA;
    const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (!AdapterInfo || *SizePointer < needed) {
        *SizePointer = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    memset(AdapterInfo, 0, needed);
    for (size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& a = adapters[i];
        IP_ADAPTER_INFO& out = AdapterInfo[i];
        out.Next = i + 1 < adapters.size() ? &AdapterInfo[i + 1] : nullptr;
        out.ComboIndex = a.index;
        out.Index = a.index;
        CopyText(out.AdapterName, sizeof(out.AdapterName), a.record.name);
        CopyText(out.Description, sizeof(out.Description), win32::WideToUtf8(a.record.description));
        out.AddressLength =
            static_cast<UINT>(std::min<size_t>(a.record.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        if (out.AddressLength)
            memcpy(out.Address, a.record.mac.data(), out.AddressLength);
        out.Type = a.type;
        FillAddress(out.IpAddressList, a.record.ipAddress, a.record.ipMask);
        FillAddress(out.GatewayList, a.record.gateway, "");
        FillAddress(out.DhcpServer, "", "");
        FillAddress(out.PrimaryWinsServer, "", "");
        FillAddress(out.SecondaryWinsServer, "", "");
    }
    return ERROR_SUCCESS;
}

DWORD GetIPv4InterfaceAddresses(std::vector<DWORD>& addresses) {
    addresses.clear();
    if (const auto configured = win32::ConfiguredAdapters()) {
        for (const auto& record : *configured) {
            in_addr address{};
            if (record.loopback || record.pointToPoint ||
                inet_pton(AF_INET, record.ipAddress.c_str(), &address) != 1 || address.s_addr == 0)
                continue;
            addresses.push_back(address.s_addr);
        }
        return ERROR_SUCCESS;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return win32::ErrorFromErrno(errno);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
            continue;
        addresses.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return ERROR_SUCCESS;
}
