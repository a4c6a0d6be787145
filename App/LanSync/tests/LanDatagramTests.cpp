// The LAN announcement datagram: what the writer lays out is what the reader gets back,
// the sizes and the cut into datagrams of 30, and every check the reader makes of a sender.
#include "LanDatagram.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Debug.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

// The sender-check test compares refusals with captured debug lines, so capture is switched on and
// the error and info bits are opened after the base set-up; TearDown undoes this before the base
// tear-down.
class LanDatagram : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    }
    void TearDown() override {
        SetTelvaDebugMask(0x0003);
        win32test::CaptureDebugOutput(false);
        TelvaTest::TearDown();
    }
};

// Writer and reader share this identity unless a test passes another: the writer sends its UIDs
// under its key, and the reader compares what arrives with the same values. The 40-character user
// UID leaves just the closing zero free in its slot of 41 bytes, and the key has the 16 characters
// of a 128-bit AES key.
LanAnnouncerIdentity Identity() {
    LanAnnouncerIdentity identity;
    identity.strLocalUserUID = L"0123456789012345678901234567890123456789"; // a full slot
    identity.strNASUID = L"nas-uid-0001";
    identity.strNASCUID = L"nas-cuid-0001";
    identity.strNASUserUID = L"user-uid-0001";
    identity.strKey = CStringA("k3y-of-16-bytes!");
    return identity;
}

LanAnnouncementHeader Header(int type = TELVA_LAN_ANNOUNCE_FULL) {
    LanAnnouncementHeader header;
    // The address begins with a zero byte, so it is copied by length; a string copy would stop at
    // once.
    memcpy(header.mac, "\x00\x11\x22\x33\x44\x55", 6);
    header.wPort = 18601;
    header.tEpoch = 1700000123;
    header.nType = type;
    header.bBusy = TRUE;
    return header;
}

CString Uid(int i) {
    CString uid;
    // Zero-padded to the 40 characters a UID takes in the body and different for each number, so a
    // lost, doubled or moved UID shows when two lists are compared. Uid(7) is 39 zeros and a 7.
    uid.Format(L"%040d", i);
    return uid;
}

std::vector<CString> Uids(int n) {
    std::vector<CString> list;
    for (int i = 0; i < n; ++i)
        list.push_back(Uid(i));
    return list;
}

LanDatagramVerdict Read(const std::string& datagram, UdpPeerInfo& peer,
                        const LanAnnouncerIdentity& receiver = Identity()) {
    return ParseLanDatagram(reinterpret_cast<const BYTE*>(datagram.data()), static_cast<int>(datagram.size()),
                            L"192.168.1.7", receiver, peer);
}

TEST_F(LanDatagram, WhatIsWrittenIsReadBackWithEveryField) {
    std::vector<std::string> datagrams;
    // Three UIDs make a body of 166 + 3 * 40 + 1 = 287 bytes. Padding takes it to 288, and the 36
    // bytes in front and the zero behind give a datagram of 325.
    ASSERT_TRUE(BuildLanDatagrams(Header(), Identity(), Uids(3), datagrams));
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string& d = datagrams[0];
    // The expected texts get explicit lengths because they contain zero bytes; built without one,
    // this literal would give an empty string.
    EXPECT_EQ(d.substr(0, 6), std::string("\x00\x11\x22\x33\x44\x55", 6));
    EXPECT_EQ(d.substr(6, 6), std::string("VT\0\0\x01\0", 6));
    // The literal is split because a zero escape followed directly by the digit 1 would be read as
    // one octal escape. The 1 lands on byte 16, where the reader looks for the version.
    EXPECT_EQ(d.substr(12, 7), std::string("\0\0\0\0"
                                           "1\0\0",
                                           7));
    EXPECT_EQ(d[35], '\0');
    EXPECT_EQ(d.back(), '\0');
    // 37 bytes are sent in plain: 36 before the cipher text and one zero after it. What remains
    // has to be whole AES blocks.
    EXPECT_EQ((d.size() - 37) % 16, 0u);

    UdpPeerInfo peer;
    ASSERT_EQ(Read(d, peer), LanDatagramVerdict::Accepted);
    EXPECT_EQ(peer.strAddress, L"192.168.1.7");
    EXPECT_EQ(peer.strLocalUserUID, Identity().strLocalUserUID) << "a text that fills its slot";
    EXPECT_EQ(peer.strNASUID, L"nas-uid-0001");
    EXPECT_EQ(peer.strNASCUID, L"nas-cuid-0001");
    EXPECT_EQ(peer.strNASUserUID, L"user-uid-0001");
    EXPECT_EQ(peer.wPort, 18601);
    EXPECT_EQ(peer.tLanSyncEpoch, 1700000123);
    EXPECT_EQ(peer.nKind, TELVA_LAN_ANNOUNCE_FULL);
    EXPECT_EQ(peer.nDeviceType, 1);
    EXPECT_TRUE(peer.bBusy);
    EXPECT_EQ(peer.ShareFolderUIDs, Uids(3));
}

TEST_F(LanDatagram, SizesAndTheCutIntoDatagramsOfThirty) {
    struct Case {
        int uids;
        std::vector<size_t> sizes;
    };
    // A body is 167 bytes plus 40 per UID, padded to the next multiple of 16, with 37 plain bytes
    // added. No UIDs: 167 becomes 176, and 213 in all, so an empty list still sends one datagram.
    // Thirty: 1367 becomes 1376, and 1413 in all. The 31st goes alone into a second datagram: 207
    // becomes 208, and 245 in all.
    for (const Case& c : {Case{0, {213}}, Case{30, {1413}}, Case{31, {1413, 245}}, Case{60, {1413, 1413}},
                          Case{61, {1413, 1413, 245}}}) {
        std::vector<std::string> datagrams;
        ASSERT_TRUE(BuildLanDatagrams(Header(), Identity(), Uids(c.uids), datagrams));
        std::vector<size_t> sizes;
        // A set drops repeats, so its size matches the number of datagrams just when no two of
        // them share a vector.
        std::set<std::string> vectors;
        std::vector<CString> back;
        for (const std::string& d : datagrams) {
            sizes.push_back(d.size());
            vectors.insert(d.substr(19, 16));
            UdpPeerInfo peer;
            ASSERT_EQ(Read(d, peer), LanDatagramVerdict::Accepted);
            back.insert(back.end(), peer.ShareFolderUIDs.begin(), peer.ShareFolderUIDs.end());
        }
        EXPECT_EQ(sizes, c.sizes) << c.uids << " UIDs";
        EXPECT_EQ(vectors.size(), datagrams.size()) << "each datagram its own vector";
        EXPECT_EQ(back, Uids(c.uids)) << "every UID once, in order";
    }
}

TEST_F(LanDatagram, TheWriterRefusesWhatWouldNotFitItsSlot) {
    // One output list serves all three refusals, so finding it empty at the end shows that none of
    // them left a datagram behind. The NAS UID slot is 33 bytes with its closing zero: 32
    // characters fit, 33 do not.
    std::vector<std::string> datagrams;
    LanAnnouncerIdentity identity = Identity();
    identity.strNASUID = L"012345678901234567890123456789012"; // 33 characters
    EXPECT_FALSE(BuildLanDatagrams(Header(), identity, Uids(1), datagrams));
    identity = Identity();
    identity.strKey = CStringA("short");
    EXPECT_FALSE(BuildLanDatagrams(Header(), identity, Uids(1), datagrams));
    EXPECT_FALSE(BuildLanDatagrams(Header(), Identity(), {L"not-forty"}, datagrams));
    EXPECT_TRUE(datagrams.empty());
}

// A body as a key holder could send it, sealed with the receiver's key.
struct Body {
    // The defaults form a body the receiver accepts, so a test that changes one field can trace
    // the verdict to it. Numbers are kept as text so that an empty or out-of-range one can be
    // sent.
    char kind = 'E';
    std::string local = "peer-local", nas = "nas-uid-0001", cuid = "", user = "user-uid-0001", port = "18600",
                stamp = "1700000000", type = "1", device = "1", count = "1";
    char busy = '0';
    // Kept apart from count, so that a body can promise another number of UIDs than it carries.
    int uids = 1;

    // Lays the frame out by hand instead of calling BuildLanDatagrams, so the reader is tested
    // against offsets stated here and with bodies the writer need not be able to produce.
    std::string Seal(const LanAnnouncerIdentity& key = Identity()) const {
        // Bytes a text does not fill stay zero and so end it; an empty text leaves its slot all
        // zero, which is how the cases below express a missing field. put checks no length, so a
        // text must be shorter than the distance to the next offset: the port, from 141 to 147,
        // has room for 5 digits and the zero.
        std::string b(166, '\0');
        b[0] = kind;
        const auto put = [&b](int at, const std::string& text) {
            memcpy(b.data() + at, text.data(), text.size());
        };
        put(1, local);
        put(42, nas);
        put(75, cuid);
        put(108, user);
        put(141, port);
        put(147, stamp);
        put(158, type);
        put(160, device);
        b[162] = busy;
        put(163, count);
        for (int i = 0; i < uids; ++i)
            b += std::string(40, static_cast<char>('a' + i % 26));
        b.push_back('\0');
        BYTE vector[16];
        memcpy(vector, "00112233aabbccdd", 16);
        std::string cipher;
        // The key length goes in as bits: 16 characters are 128.
        TelvaUtils::AesEncrypt(
            key.strKey.GetLength() * 8, reinterpret_cast<const BYTE*>(key.strKey.GetString()),
            reinterpret_cast<const BYTE*>(b.data()), static_cast<int>(b.size()), vector, cipher);
        // The plain front of the frame. The vector at bytes 19 to 34 must be the one used for the
        // encryption above, or the reader would decrypt with another. The cipher text starts at
        // 36.
        std::string d(36, '\0');
        d[6] = 'V';
        d[7] = 'T';
        d[10] = 1;
        d[16] = '1';
        memcpy(d.data() + 19, "00112233aabbccdd", 16);
        return d + cipher + std::string(1, '\0');
    }
};

TEST_F(LanDatagram, EachSenderCheckRefuses) {
    using V = LanDatagramVerdict;
    struct Case {
        const char* what;
        std::function<void(Body&)> change;
        V verdict;
        const wchar_t* line; // the logged refusal, or null for a silent one
    };
    // 65536 is one past the 16-bit range and comes out as 0, so it shares the verdict and the log
    // line of port 0.
    const Case cases[] = {
        {"another NAS", [](Body& b) { b.nas = "nas-uid-0002"; }, V::OtherNas, nullptr},
        {"no NAS", [](Body& b) { b.nas = ""; }, V::NoNasUID, L"Invalid NAS UID(192.168.1.7)"},
        {"another NAS CUID", [](Body& b) { b.cuid = "other-cuid"; }, V::OtherNasCUID, nullptr},
        {"another NAS user", [](Body& b) { b.user = "user-uid-0002"; }, V::OtherNasUser, nullptr},
        {"no NAS user", [](Body& b) { b.user = ""; }, V::NoNasUserUID, L"Invalid NAS user UID(192.168.1.7)"},
        {"no local user", [](Body& b) { b.local = ""; }, V::NoLocalUserUID, L"Invalid local user UID("},
        {"no port", [](Body& b) { b.port = ""; }, V::NoPort, L"Invalid port(192.168.1.7)"},
        {"port 0", [](Body& b) { b.port = "0"; }, V::ZeroPort, L"Invalid port(192.168.1.7)(0)"},
        {"port past 16 bits", [](Body& b) { b.port = "65536"; }, V::ZeroPort,
         L"Invalid port(192.168.1.7)(0)"},
        {"no stamp", [](Body& b) { b.stamp = ""; }, V::NoTimestamp, L"Invalid timestamp("},
        {"no type", [](Body& b) { b.type = ""; }, V::NoType, L"ProcessUDPPacket type("},
        {"no device type", [](Body& b) { b.device = ""; }, V::NoDeviceType, L"ProcessUDPPacket device type("},
        {"no count, type 1", [](Body& b) { b.count = ""; }, V::NoFolderCount, L"share folder num("},
        {"another kind", [](Body& b) { b.kind = 'F'; }, V::BadKind, nullptr},
    };
    for (const Case& c : cases) {
        Body body;
        c.change(body);
        // Cleared for each case: both zero-port cases expect the same line, and a leftover from
        // the first would satisfy the second.
        win32test::ClearDebugOutput();
        UdpPeerInfo peer;
        EXPECT_EQ(Read(body.Seal(), peer), c.verdict) << c.what;
        bool logged = false;
        for (const std::wstring& line : win32test::DebugOutput())
            logged = logged || (c.line && line.find(c.line) != std::wstring::npos);
        EXPECT_EQ(logged, c.line != nullptr) << c.what;
    }

    UdpPeerInfo peer;
    EXPECT_EQ(Read(Body().Seal(), peer), V::Accepted) << "the unchanged body passes";
    // CUIDs are compared when both sides have one. Here the receiver's is empty; in the unchanged
    // body above the sender's was, and that passed too.
    LanAnnouncerIdentity receiver = Identity();
    receiver.strNASCUID.Empty();
    Body other;
    other.cuid = "other-cuid";
    EXPECT_EQ(Read(other.Seal(), peer, receiver), V::Accepted) << "a receiver without a CUID takes any";
    // Text decrypted with the wrong key is garbage that may fail at one check or another, so the
    // test asks for a refusal without naming the verdict.
    LanAnnouncerIdentity stranger = Identity();
    stranger.strKey = CStringA("another-key-0016");
    EXPECT_NE(Read(Body().Seal(stranger), peer), V::Accepted) << "another key";
}

TEST_F(LanDatagram, FolderCountRulesAndMalformedFrames) {
    using V = LanDatagramVerdict;
    UdpPeerInfo peer;
    // The same missing count in a type 1 body is NoFolderCount in the table of the test above.
    Body removed;
    removed.type = "3";
    removed.count = "";
    removed.uids = 0;
    ASSERT_EQ(Read(removed.Seal(), peer), V::Accepted) << "type 3 without a count";
    EXPECT_TRUE(peer.ShareFolderUIDs.empty());
    // Five UIDs promised and one carried: the sender is still accepted, but the one that is
    // present is not taken either.
    Body promising;
    promising.count = "5";
    ASSERT_EQ(Read(promising.Seal(), peer), V::Accepted);
    EXPECT_TRUE(peer.ShareFolderUIDs.empty()) << "more promised than carried: no UIDs";

    // An accepted frame of 245 bytes, from which the malformed ones below are made. Its first 35
    // bytes are one short of the plain front.
    const std::string good = Body().Seal();
    EXPECT_EQ(Read(good.substr(0, 35), peer), V::TooShort);
    std::string version = good;
    version[16] = '2';
    EXPECT_EQ(Read(version, peer), V::BadVersion);
    // Byte 30 lies inside the vector, and a zero there is refused before the body counts.
    std::string vector = good;
    vector[30] = '\0';
    EXPECT_EQ(Read(vector, peer), V::BadVector);
    // Less the 37 plain bytes, the cut frame of 244 leaves 207 and the lengthened one of 250
    // leaves 213; neither divides by 16.
    EXPECT_EQ(Read(good.substr(0, good.size() - 1), peer), V::BadCipherLength) << "a cut block";
    EXPECT_EQ(Read(good + std::string(5, '\0'), peer), V::BadCipherLength);
}

} // namespace
