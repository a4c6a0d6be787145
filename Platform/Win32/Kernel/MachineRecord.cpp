/*
 * Holds the process-wide machine record and decides which network adapters and broadcast addresses
 * the program sees. Values set in the record win; otherwise, with a home folder set, they come
 * from its network file, parsed afresh by ReadHomeNetwork. An empty optional tells the caller to
 * use the real network. Tests change the record in place, and a registered hook restores its
 * defaults. Nothing here locks the record.
 */
#include "MachineRecord.h"

#include "Places.h"
#include "TestHooks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace win32 {

namespace {
// Created on first use, so static initialisers elsewhere may ask for it in any order, and never
// deleted, so it outlives static destructors.
MachineRecord& Record() {
    static MachineRecord* record = new MachineRecord;
    return *record;
}

const bool kRegistered = win32test::RegisterResetHook([] { win32test::ResetMachineRecord(); });
} // namespace

const MachineRecord& Machine() {
    return Record();
}

namespace {

bool IsDottedIPv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool ParseMac(const std::string& text, std::vector<uint8_t>& mac) {
    unsigned b[6];
    char tail = 0;
    // The trailing %c detects extra text: "02:00:00:00:00:02" converts exactly 6 items, while the
    // same address followed by "x" converts 7 and is refused.
    if (sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    mac.clear();
    for (unsigned v : b) {
        // %x also accepts longer numbers, so "100" would read as 256; each part has to fit one
        // byte.
        if (v > 0xFF)
            return false;
        mac.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// A broadcast reaches the test's clients only: loopback, or an address of one of this
// machine's interfaces (a network namespace's own, in a test that made one); never an
// address elsewhere on a network.
bool IsOnThisMachine(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
    // The top byte in host order is the first number of the address, so all of 127.x.x.x counts as
    // loopback.
    if ((ntohl(address.s_addr) >> 24) == 127)
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // An interface may have no address at all, hence the null test before its family is read.
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address.s_addr;
    freeifaddrs(list);
    return found;
}

// The file is a few lines; what lies past this is not read (it is read at every broadcast).
constexpr std::streamsize kMostHomeNetworkBytes = 64 * 1024;

} // namespace

HomeNetwork ReadHomeNetwork() {
    HomeNetwork network;
    const std::string& home = Places().home;
    if (home.empty())
        return network;
    std::ifstream in(home + "/machine-network.txt");
    if (!in)
        return network;
    // Set as soon as the file opens, so an empty file still counts as present and yields empty
    // lists.
    network.present = true;
    std::string text(static_cast<size_t>(kMostHomeNetworkBytes), '\0');
    in.read(text.data(), kMostHomeNetworkBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    // A line cut at the limit is not taken (its address could read as another).
    if (in.gcount() == kMostHomeNetworkBytes && in.peek() != std::ifstream::traits_type::eof())
        text.resize(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n'));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "adapter") {
            AdapterRecord adapter;
            std::string mac;
            words >> adapter.ipAddress >> adapter.ipMask >> mac >> adapter.name;
            // Missing fields leave empty strings, which fail these checks, so a short line is
            // skipped like a malformed one.
            if (!IsDottedIPv4(adapter.ipAddress) || !IsDottedIPv4(adapter.ipMask) ||
                !ParseMac(mac, adapter.mac))
                continue;
            // The number counts the adapters accepted so far: an unnamed first adapter is "eth0",
            // and skipped lines use up no number.
            if (adapter.name.empty())
                adapter.name = "eth" + std::to_string(network.adapters.size());
            adapter.description = std::wstring(adapter.name.begin(), adapter.name.end());
            adapter.gateway = "0.0.0.0";
            network.adapters.push_back(adapter);
        } else if (kind == "broadcast") {
            std::string address;
            // Addresses are judged one by one, so a refused one does not drop the rest of its
            // line.
            while (words >> address)
                if (IsDottedIPv4(address) && IsOnThisMachine(address))
                    network.broadcastGroup.push_back(address);
        }
    }
    return network;
}

std::optional<std::vector<AdapterRecord>> ConfiguredAdapters() {
    const MachineRecord& machine = Record();
    // A list that is set but empty also counts as an answer: the machine then has no adapters.
    if (machine.adapters)
        return machine.adapters;
    if (Places().home.empty())
        return std::nullopt;
    return ReadHomeNetwork().adapters;
}

std::optional<std::vector<std::string>> BroadcastGroup() {
    // The home folder is tested before the record, unlike in ConfiguredAdapters, so a group set in
    // the record has no effect without it.
    if (Places().home.empty())
        return std::nullopt;
    const MachineRecord& machine = Record();
    if (machine.broadcastGroup)
        return machine.broadcastGroup;
    return ReadHomeNetwork().broadcastGroup;
}

} // namespace win32

namespace win32test {
win32::MachineRecord& MachineRecordForTest() {
    return win32::Record();
}
void ResetMachineRecord() {
    // Assigns over the same object, so references handed out earlier stay valid and see the
    // defaults.
    win32::Record() = win32::MachineRecord();
}
} // namespace win32test
