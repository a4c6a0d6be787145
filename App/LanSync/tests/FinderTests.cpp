// The LAN search: the replies of a loopback responder made into entries (and the ones that
// are no finder replies dropped), and the finder service's stream over a loopback server.
// Everything stays on 127.0.0.0/8; every wait is bounded.
#include "EnumNasShare.h"
#include "FinderReply.h"

#include "TestEnv.h"

#include "User.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// ---- finder replies

Bytes Head(const Bytes& mac = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}, WORD kind = 1, WORD wide = 0) {
    // The head is 16 bytes, with the items right behind it: the MAC address at 0 to 5, the kind at
    // 10 and 11 with the low byte first, and the wide flag at 14. The defaults make a head that is
    // accepted, so a test changes only what it is about.
    Bytes b(16, 0);
    std::copy(mac.begin(), mac.end(), b.begin());
    b[10] = static_cast<BYTE>(kind);
    b[11] = static_cast<BYTE>(kind >> 8);
    b[14] = static_cast<BYTE>(wide);
    return b;
}

// An item is a tag byte, a length byte and the data, so the data may have at most 255 bytes.
void Short(Bytes& b, BYTE tag, const Bytes& data) {
    b.push_back(tag);
    b.push_back(static_cast<BYTE>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

void Extended(Bytes& b, DWORD tag, const Bytes& data) {
    // The extended form is an ordinary item with tag 202 whose data starts with a four-byte tag
    // and a second length. The outer length therefore is 5 more than the inner one: tag 263 with
    // four bytes of data becomes 202, 9, 07 01 00 00, 4 and the data, which itself can be 250
    // bytes at most.
    b.push_back(202);
    b.push_back(static_cast<BYTE>(5 + data.size()));
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<BYTE>(tag >> (8 * i)));
    b.push_back(static_cast<BYTE>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

// No terminating zero is added; the item's length alone marks the end of the text.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// The low byte comes first, so 8080 (0x1F90) becomes 90 1F 00 00.
Bytes Le32(DWORD v) {
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// The MAC address is written in lower case here, and tests that expect upper case convert it.
// Numbers left out are expected to be 0.
struct ExpectedEntry {
    std::string mac, reported, ddns, cloud, model, firmware, item9;
    int port = 0, sslPort = 0, item32 = 0;
};

// For a kept reply `what` must equal the text of its item 1, because the tests look the entry up
// by that name.
struct ReplyCase {
    const char* what;
    Bytes bytes;
    bool kept;
    ExpectedEntry expected; // for a kept one; name is `what`
};

std::vector<ReplyCase> ReplyTable() {
    std::vector<ReplyCase> table;
    {
        // Every item read, the extended form among them; both edition bits: "h" wins.
        Bytes b = Head();
        Short(b, 1, Text("full"));
        // 0x43 is read by its halves as "4.3", the 2 follows directly, and the text runs up to the
        // zero byte: "4.32build". The edition's letter goes in front.
        Short(b, 2, {0x43, 2, 'b', 'u', 'i', 'l', 'd', 0});
        Short(b, 9, Text("nine"));
        Short(b, 32, Le32(7));
        Short(b, 53, Le32(8080));
        Short(b, 73, Text("TS-453"));
        Extended(b, 263, Le32(443));
        Extended(b, 552, Text("cloud-a"));
        Extended(b, 553, {10, 1, 2, 5});
        Extended(b, 554, Text("a.example.net"));
        // 0x50000 is 0x10000, which gives "h", together with 0x40000, which alone gives "c" as in
        // the next reply.
        Extended(b, 634, Le32(0x50000));
        table.push_back({"full",
                         b,
                         true,
                         {"00-11-22-aa-bb-cc", "10.1.2.5", "a.example.net", "cloud-a", "TS-453", "h4.32build",
                          "nine", 8080, 443, 7}});
    }
    {
        // The dotted form with a build; a zero byte in the reported address leaves it out;
        // the "w" head; "c" edition.
        Bytes b = Head({1, 2, 3, 4, 5, 6}, 1, 1);
        Short(b, 1, Text("dotted"));
        // 254 in the second byte puts a dot in place of a number, and the text stops at its zero,
        // so the q's are lost. With the edition, the "w" and the text of item 622 this makes "c" +
        // "w" + "4.3" + "." + "xy" + ".20260101".
        Short(b, 2, {0x43, 254, 'x', 'y', 0, 'q', 'q', 'q'});
        // The model comes from item 40 here, while the reply above brings it in item 73.
        Short(b, 40, Text("TS-x"));
        Extended(b, 553, {10, 0, 7, 5});
        Extended(b, 622, Text("20260101"));
        Extended(b, 634, Le32(0x40000));
        table.push_back(
            {"dotted", b, true, {"01-02-03-04-05-06", "", "", "", "TS-x", "cw4.3.xy.20260101", ""}});
    }
    {
        // A short firmware item with a note and no model: the model becomes "NAS".
        Bytes b = Head({9, 9, 9, 9, 9, 9});
        Short(b, 1, Text("noted"));
        // Two bytes with no text behind them are enough: 0x51 and 3 give "5.13", and item 45 is
        // added in brackets.
        Short(b, 2, {0x51, 3});
        Short(b, 45, Text("beta"));
        table.push_back({"noted", b, true, {"09-09-09-09-09-09", "", "", "", "NAS", "5.13 (beta)", ""}});
    }
    {
        Bytes b = Head({0, 0, 0, 0, 0, 0});
        // The reply has a proper name, so the all-zero MAC address is the one reason left to drop
        // it.
        Short(b, 1, Text("zero-mac"));
        table.push_back({"zero-mac", b, false, {}});
    }
    {
        // Apart from the kind, which must be 1, this reply is in order.
        Bytes b = Head(Bytes{1, 1, 1, 1, 1, 1}, 2);
        Short(b, 1, Text("kind-2"));
        table.push_back({"kind-2", b, false, {}});
    }
    {
        Bytes b = Head();
        // The reply is well formed, but without item 1 there is no name to list it under.
        Short(b, 73, Text("no-name"));
        table.push_back({"no-name", b, false, {}});
    }
    {
        // The name's item claims more bytes than arrived.
        Bytes b = Head();
        Short(b, 1, Text("truncated"));
        // The length byte still says 9, but only six letters of the name are left.
        b.resize(b.size() - 3);
        table.push_back({"truncated", b, false, {}});
    }
    {
        // An item after the name runs past the end.
        Bytes b = Head();
        Short(b, 1, Text("overrun"));
        // Item 73 announces 200 bytes and one follows. The name before it was read in full, yet
        // the whole reply has to go, not just the bad item.
        b.push_back(73);
        b.push_back(200);
        b.push_back('x');
        table.push_back({"overrun", b, false, {}});
    }
    {
        // An extended item whose own length exceeds the one it is wrapped in.
        Bytes b = Head();
        Short(b, 1, Text("garbled"));
        // The outer length of 5 is used up by the tag 552 (0x228) and the inner length byte, which
        // leaves no room for the 9 bytes that one claims.
        b.insert(b.end(), {202, 5, 0x28, 0x02, 0, 0, 9});
        table.push_back({"garbled", b, false, {}});
    }
    // One byte short of a head, so there is nothing to read items from.
    table.push_back({"head-only-15", Bytes(15, 1), false, {}});
    return table;
}

void ExpectEntry(const NasFinderEntry& e, const char* name, const ExpectedEntry& x, const char* address) {
    // Names the reply in every failure below, since several entries go through this one function.
    SCOPED_TRACE(name);
    EXPECT_EQ(CStringA(e.strName), name);
    // This is the address the reply came from or was reported for by the finder service, which is
    // not the one the device states about itself in strReportedAddress.
    EXPECT_EQ(CStringA(e.strAddress), address);
    EXPECT_EQ(CStringA(e.strMac), x.mac.c_str());
    EXPECT_EQ(CStringA(e.strReportedAddress), x.reported.c_str());
    EXPECT_EQ(CStringA(e.strDdnsName), x.ddns.c_str());
    EXPECT_EQ(CStringA(e.strCloudName), x.cloud.c_str());
    EXPECT_EQ(CStringA(e.strModel), x.model.c_str());
    EXPECT_EQ(CStringA(e.strFirmware), x.firmware.c_str());
    EXPECT_EQ(CStringA(e.strItem9Text), x.item9.c_str());
    EXPECT_EQ(e.nFileManagerPort, x.port);
    EXPECT_EQ(e.nFileManagerSslPort, x.sslPort);
    EXPECT_EQ(e.nItem32Value, x.item32);
    // A device found by search is listed with relation 1, and the names that only account devices
    // have stay empty.
    EXPECT_EQ(e.nRelation, 1);
    EXPECT_TRUE(e.strShortName.IsEmpty() && e.strDisplayName.IsEmpty() && e.strOrganization.IsEmpty());
}

// ---- loopback sockets

int BoundSocket(int type, const char* address, USHORT port = 0, bool reuse = false) {
    // Port 0 lets the system pick a free port, which PortOf then reads back. Without `reuse` the
    // socket holds its address and port alone, which the tests with a held finder port depend on.
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reuse)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    // The descriptor is closed before returning, so a caller that gets -1 has nothing to release.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

USHORT PortOf(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// A port that is free on 127.0.0.1 for the kind of socket (taken and given back).
USHORT FreePort(int type) {
    const int fd = BoundSocket(type, "127.0.0.1");
    const USHORT port = PortOf(fd);
    close(fd);
    return port;
}

DWORD Loopback(int last) {
    // The address is in host byte order: 2 gives 0x7F000002, which is 127.0.0.2.
    return 0x7F000000u | static_cast<DWORD>(last);
}

// The window stands in for the dialog that receives the search's entries. Each arrives as a
// pointer in a posted message, and the fixture owns it from the moment PumpEntries takes it out of
// the queue.
class FinderTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_window =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        // Entries go first, then the window, and the base class last, the reverse of the setup.
        for (auto& e : m_entries)
            delete e;
        DestroyWindow(m_window);
        TelvaTest::TearDown();
    }
    // The entries posted to the window, until `count` have come or 5 s have passed.
    void PumpEntries(size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The inner loop empties the queue before the count is looked at again, so entries beyond
        // `count` that are already waiting are collected too. The tests then compare the exact
        // number and notice a surplus.
        while (m_entries.size() < count && std::chrono::steady_clock::now() < end) {
            MSG msg{};
            // The sockets' notifications come through this thread's loop as well.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == m_window && msg.message == WM_TELVA_NAS_FINDER_ENTRY)
                    m_entries.push_back(reinterpret_cast<NasFinderEntry*>(msg.lParam));
                else
                    DispatchMessageW(&msg);
            }
            // Gives the responder or service thread time to run instead of spinning on an empty
            // queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    NasFinderSettings LoopbackSettings(USHORT probePort, USHORT servicePort) const {
        NasFinderSettings s;
        s.interfaces = [] { return std::vector<DWORD>{Loopback(1)}; };
        s.localPort = m_localPort;
        s.probeAddress = Loopback(2);
        s.probePort = probePort;
        s.servicePort = servicePort;
        return s;
    }

    HWND m_window = nullptr;
    // Picked once for each test, so that a test which occupies the finder port and the search that
    // wants it mean the same number.
    USHORT m_localPort = FreePort(SOCK_DGRAM);
    std::vector<NasFinderEntry*> m_entries;
};

TEST_F(FinderTest, TheRepliesOfALoopbackResponderBecomeEntriesAndTheOthersAreDropped) {
    const int responder = BoundSocket(SOCK_DGRAM, "127.0.0.2");
    const int ownAddress = BoundSocket(SOCK_DGRAM, "127.0.0.1");
    ASSERT_GE(responder, 0);
    ASSERT_GE(ownAddress, 0);
    const auto table = ReplyTable();
    size_t kept = 0;
    for (const auto& c : table)
        kept += c.kept ? 1 : 0;
    // Sent after the table: once it is in, whatever came before it has been handled.
    Bytes last = Head();
    // A datagram that gets dropped leaves no trace to wait for, so this known good reply serves as
    // the end mark.
    Short(last, 1, Text("last"));

    std::thread answer([&] {
        pollfd p{responder, POLLIN, 0};
        // The wait is limited so that the join below returns even if no probe is ever sent.
        if (poll(&p, 1, 5000) != 1)
            return;
        BYTE probe[64];
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        // `from` is the search's own socket, and all the replies have to go back there.
        const ssize_t got =
            recvfrom(responder, probe, sizeof(probe), 0, reinterpret_cast<sockaddr*>(&from), &size);
        // The probe is laid out like a reply's head: an all-zero MAC address, kind 1 in byte 10
        // and no items. If it differs nothing is sent, and the test fails for lack of entries.
        const BYTE expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        if (got != 16 || memcmp(probe, expected, 16) != 0)
            return;
        // A NAS program on the PC itself answers first; it is not listed.
        const Bytes own = table[0].bytes;
        // This is a reply that would be kept if it came from elsewhere. Were its sender's address
        // not checked, there would be one entry more than kept + 1.
        sendto(ownAddress, own.data(), own.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        for (const auto& c : table)
            sendto(responder, c.bytes.data(), c.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        sendto(responder, last.data(), last.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    });
    {
        CEnumNasShare search(LoopbackSettings(PortOf(responder), FreePort(SOCK_STREAM)));
        ASSERT_EQ(search.Start(m_window), 0);
        // Three replies of the table are kept, so with the end mark four entries are awaited.
        PumpEntries(kept + 1);
        // Joined while the search still exists, so its socket is open for everything the thread
        // sends.
        answer.join();
    }
    ASSERT_EQ(m_entries.size(), kept + 1);
    // Nothing from the table may come in behind the end mark.
    EXPECT_EQ(CStringA(m_entries.back()->strName), "last");
    std::map<std::string, NasFinderEntry*> byName;
    for (auto* e : m_entries)
        byName[std::string(CStringA(e->strName))] = e;
    for (const auto& c : table) {
        if (!c.kept) {
            EXPECT_EQ(byName.count(c.what), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(byName.count(c.what), 1u) << c.what;
        ExpectedEntry x = c.expected;
        // The LAN path gives the MAC address in lower case.
        ExpectEntry(*byName[c.what], c.what, x, "127.0.0.2");
    }
    close(responder);
    close(ownAddress);
}

TEST_F(FinderTest, ParsingKeepsTheMacAddressInUpperCaseAndReadsNoFurtherThanTheReply) {
    const auto table = ReplyTable();
    for (const auto& c : table) {
        NasFinderEntry e;
        // An exact-length copy, so that the sanitizers see any read past it.
        auto* copy = new BYTE[c.bytes.size()];
        memcpy(copy, c.bytes.data(), c.bytes.size());
        const BOOL parsed = ParseFinderReply(0x0A000009, copy, static_cast<int>(c.bytes.size()), &e);
        delete[] copy;
        // Success alone doesn't make an entry: a reply counts as kept only if it parsed and also
        // has a name.
        EXPECT_EQ(parsed && !e.strName.IsEmpty(), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(CStringA(e.strMac), CStringA(CString(c.expected.mac.c_str()).MakeUpper())) << c.what;
            EXPECT_EQ(CStringA(e.strAddress), "10.0.0.9");
        }
    }
    // Texts are cut to the reader's buffer and stay terminated.
    Bytes b = Head();
    Short(b, 1, Text("abcdef"));
    // Filled with letters beforehand, so the text can only end after "abc" if the terminator was
    // really written. Four places hold three characters and the zero, and the return value counts
    // just the characters.
    WCHAR text[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(GetFinderItemText(b.data(), static_cast<int>(b.size()), 1, text, 4), 3);
    EXPECT_STREQ(text, L"abc");
}

// ---- the finder service

Bytes Message(DWORD header, DWORD command, const std::vector<std::pair<DWORD, Bytes>>& items) {
    // Every item is a four-byte key, a four-byte size and the data, with numbers low byte first.
    Bytes body;
    for (const auto& [key, data] : items) {
        auto k = Le32(key), n = Le32(static_cast<DWORD>(data.size()));
        body.insert(body.end(), k.begin(), k.end());
        body.insert(body.end(), n.begin(), n.end());
        body.insert(body.end(), data.begin(), data.end());
    }
    Bytes m;
    // Five numbers make a 20-byte head: header, length, command, item count and body size. The
    // length counts what follows it, that is 12 bytes for the last three numbers plus the body, so
    // a message without items says 12.
    for (DWORD v : {header, static_cast<DWORD>(12 + body.size()), command, static_cast<DWORD>(items.size()),
                    static_cast<DWORD>(body.size())}) {
        auto w = Le32(v);
        m.insert(m.end(), w.begin(), w.end());
    }
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes FindAnswer(const Bytes& reply, DWORD address, DWORD size) {
    // Item 255 states the reply's size apart from the data in item 254, which lets a test send a
    // size that doesn't match. Item 253 is the address of the device that replied.
    return Message(0, 101, {{255, Le32(size)}, {253, Le32(address)}, {254, reply}});
}

bool ReadExactly(int fd, BYTE* buffer, size_t size, int timeoutMs) {
    // A stream may deliver the bytes in any split, so reading goes on until `size` is reached. The
    // timeout applies to each wait, not to the whole, and a closed connection ends it with false.
    for (size_t done = 0; done < size;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return false;
        const ssize_t got = recv(fd, buffer + done, size - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

DWORD CommandOf(const BYTE* m) {
    // The command is the third number of the head, after the header and the length.
    return m[8] | m[9] << 8 | m[10] << 16 | m[11] << 24;
}

TEST_F(FinderTest, WhenTheFinderPortIsHeldTheFinderServiceSearchesAndItsAnswersBecomeEntries) {
    // Held without sharing, as the other finder program holds it.
    const int held = BoundSocket(SOCK_DGRAM, "127.0.0.1", m_localPort);
    ASSERT_GE(held, 0);
    const int listener = BoundSocket(SOCK_STREAM, "127.0.0.1");
    // Listening starts before the search does, so its connection is queued even if the thread has
    // not reached accept yet.
    ASSERT_EQ(listen(listener, 1), 0);
    const auto table = ReplyTable();
    const Bytes full = table[0].bytes, dotted = table[1].bytes, noted = table[2].bytes;
    // Written by the service thread and read only after the join; it stays 0 if no closing message
    // arrived.
    DWORD finish = 0;

    std::thread service([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return;
        const int c = accept(listener, nullptr, nullptr);
        // The request has no items, so it is exactly the 20-byte head, with command 101.
        BYTE find[20];
        if (!ReadExactly(c, find, 20, 5000) || CommandOf(find) != 101) {
            close(c);
            return;
        }
        Bytes stream;
        auto add = [&](const Bytes& m) { stream.insert(stream.end(), m.begin(), m.end()); };
        add(Message(7, 101, {{254, full}})); // another header value: not ours
        Bytes bad = Message(0, 101, {});
        // Byte 4 is the low byte of the length, which would be 12 for a message without items. The
        // good answers behind it must still be found.
        bad[4] = 99; // a length that does not fit: skipped
        add(bad);
        add(FindAnswer(full, Loopback(9), 0)); // a reply size of 0: ignored
        add(FindAnswer(full, 0xC0A80105, static_cast<DWORD>(full.size())));
        add(FindAnswer(dotted, 0xC0A80106, static_cast<DWORD>(dotted.size())));
        send(c, stream.data(), stream.size(), MSG_NOSIGNAL); // several in one piece
        const Bytes last = FindAnswer(noted, 0xC0A80107, static_cast<DWORD>(noted.size()));
        // Heads, keys and data are all cut apart this way, so the search must keep partial input
        // until a message is complete.
        for (BYTE byte : last) // and one in many pieces
            send(c, &byte, 1, MSG_NOSIGNAL);
        BYTE end[20];
        // Waits for the search to be destroyed, which sends the closing message, again a bare
        // head.
        if (ReadExactly(c, end, 20, 5000))
            finish = CommandOf(end);
        close(c);
    });
    {
        // No one listens on the probe port; the entries can come only through the service's
        // connection.
        CEnumNasShare search(LoopbackSettings(FreePort(SOCK_DGRAM), PortOf(listener)));
        ASSERT_EQ(search.Start(m_window), 0);
        // Five messages arrived in one piece and one in fragments, but the first three of them may
        // not become entries.
        PumpEntries(3);
        // The service stays silent from here: ending the search must not wait for it.
    }
    service.join();
    EXPECT_EQ(finish, 102u) << "the service is told the search is over";
    ASSERT_EQ(m_entries.size(), 3u);
    const char* addresses[] = {"192.168.1.5", "192.168.1.6", "192.168.1.7"};
    for (size_t i = 0; i < 3; ++i) {
        ExpectedEntry x = table[i].expected;
        // Entries that come by way of the service have the MAC address in upper case, unlike those
        // of the direct search.
        x.mac = std::string(CStringA(CString(x.mac.c_str()).MakeUpper()));
        // The order must be that of the stream, since entry i is compared with row i and address
        // i.
        ExpectEntry(*m_entries[i], table[i].what, x, addresses[i]);
    }
    close(listener);
    close(held);
}

TEST_F(FinderTest, WithTheFinderPortHeldAndNoFinderServiceNoServerCanBeLocated) {
    const int held = BoundSocket(SOCK_DGRAM, "127.0.0.1", m_localPort);
    ASSERT_GE(held, 0);
    // The service port was free a moment ago and has no listener, so with the finder port taken
    // neither way to search is open and Start reports -1.
    CEnumNasShare search(LoopbackSettings(FreePort(SOCK_DGRAM), FreePort(SOCK_STREAM)));
    EXPECT_EQ(search.Start(m_window), -1);
    close(held);
}

} // namespace
