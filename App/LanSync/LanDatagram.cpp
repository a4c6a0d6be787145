/*
 * Turns an announcement into encrypted datagrams, and a received datagram back into a checked
 * record. Writing and reading share one table of offsets, so moving or resizing a slot changes
 * both sides and breaks the exchange with clients that keep the old layout. Numbers travel as
 * decimal text, and a zero byte ends each text or number slot, which is why the writer starts from
 * zeroed buffers and the reader can tell an empty slot from a filled one. The reader checks the
 * clear bytes first, then decrypts, then compares identities, and stops at the first check that
 * fails.
 */
#include "LanDatagram.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include <cstdio>
#include <cstring>

namespace {

// Offsets of the body's fixed part; each text sits left-aligned in a zero-filled slot.
constexpr int kKind = 0;
// The slots adjoin, each starting where the one before it ends: 1 + 41 = 42, and so on to 163 + 3
// = 166, which is TELVA_LAN_BODY_FIXED_BYTES, where the UIDs begin. Widening one slot moves
// everything after it.
constexpr int kLocalUserUID = 1, kLocalUserUIDSlot = 41;
constexpr int kNasUID = 42, kNasCUID = 75, kNasUserUID = 108, kNasSlot = 33;
constexpr int kPort = 141, kPortSlot = 6;
constexpr int kStamp = 147, kStampSlot = 11;
constexpr int kType = 158, kTypeSlot = 2;
constexpr int kDevice = 160, kDeviceSlot = 2;
constexpr int kBusy = 162;
constexpr int kCount = 163, kCountSlot = 3;
// These offsets count from the start of the datagram, not of the body. The vector fills bytes 19
// to 34, byte 35 stays zero to end it, and the ciphertext starts at 36, the sum of the two header
// sizes.
constexpr int kVersion = 16, kVersionSlot = 3;
constexpr int kVector = 19, kVectorChars = 16;
constexpr int kCipher = 36;
constexpr int kDeviceTypePC = 1;

// The narrow text of an identifier; FALSE when it does not fit its slot with room for the
// zero that ends it (a longer one would spill into the next field) or is not plain ASCII.
BOOL SlotText(const CString& text, int slot, std::string& out) {
    out.clear();
    // With a slot of 41, 40 characters pass and 41 are refused. An empty text passes and leaves
    // its slot all zero.
    if (text.GetLength() >= slot)
        return FALSE;
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t ch = text[i];
        if (ch <= 0 || ch > 0x7E)
            return FALSE;
        out.push_back(static_cast<char>(ch));
    }
    return TRUE;
}

// Copies without checking the length and writes no ending zero: the text must have passed SlotText
// for this slot, and the body must have been zeroed.
void PutText(BYTE* body, int offset, const std::string& text) {
    memcpy(body + offset, text.data(), text.size());
}

// A value whose digits leave no room for the ending zero is not written at all, so the reader
// finds an empty slot instead of a cut number. Port 65535 takes 5 of its 6 bytes; a type of 10
// would not fit its 2.
void PutNumber(BYTE* body, int offset, int slot, long long value) {
    char text[24];
    const int n = snprintf(text, sizeof(text), "%lld", value);
    if (n > 0 && n < slot)
        memcpy(body + offset, text, static_cast<size_t>(n));
}

// A text field read up to its first zero inside its slot.
CString ReadText(const BYTE* body, int offset, int slot) {
    CString text;
    for (int i = 0; i < slot && body[offset + i]; ++i)
        text += static_cast<wchar_t>(body[offset + i]);
    return text;
}

// The decimal number at the start of a slot (0 when it starts with no digit).
long long ReadNumber(const BYTE* body, int offset, int slot) {
    // The scan ends at the first non-digit or at the slot's end, so a full slot needs no ending
    // zero. The widest slot read holds 11 digits, far too few to overflow this type.
    long long value = 0;
    for (int i = 0; i < slot && body[offset + i] >= '0' && body[offset + i] <= '9'; ++i)
        value = value * 10 + (body[offset + i] - '0');
    return value;
}

bool IsKeySize(int bytes) {
    return bytes == 16 || bytes == 24 || bytes == 32;
}

} // namespace

// Checks the key, the identifiers and the UIDs before making anything, then builds, encrypts and
// frames one body per chunk of UIDs. Finished datagrams gather in a local list and reach the
// caller only at the end, so a failure in a later round never hands over part of an announcement.
BOOL BuildLanDatagrams(const LanAnnouncementHeader& header, const LanAnnouncerIdentity& identity,
                       const std::vector<CString>& shareFolderUIDs, std::vector<std::string>& datagrams) {
    datagrams.clear();
    const int keyBytes = identity.strKey.GetLength();
    if (!IsKeySize(keyBytes))
        return FALSE;
    std::string localUser, nas, nasC, nasUser;
    if (!SlotText(identity.strLocalUserUID, kLocalUserUIDSlot, localUser) ||
        !SlotText(identity.strNASUID, kNasSlot, nas) || !SlotText(identity.strNASCUID, kNasSlot, nasC) ||
        !SlotText(identity.strNASUserUID, kNasSlot, nasUser))
        return FALSE;
    // UIDs of exactly 40 characters need no separator: UID i starts at byte 40 * i, on which both
    // the slicing below and the reader depend.
    std::string joined;
    for (const CString& uid : shareFolderUIDs) {
        std::string text;
        if (uid.GetLength() != TELVA_LAN_UID_CHARS || !SlotText(uid, TELVA_LAN_UID_CHARS + 1, text))
            return FALSE;
        joined += text;
    }
    const BYTE* key = reinterpret_cast<const BYTE*>(identity.strKey.GetString());
    // This counts UIDs, while next is a byte offset into joined. For 70 UIDs the rounds take 30,
    // 30 and 10, starting at bytes 0, 1200 and 2400.
    size_t remaining = shareFolderUIDs.size();
    size_t next = 0;
    std::vector<std::string> made;
    // The condition is tested last so that an empty list still passes through once, with a count
    // of 0.
    do {
        const size_t chunk =
            remaining < TELVA_LAN_UIDS_PER_DATAGRAM ? remaining : TELVA_LAN_UIDS_PER_DATAGRAM;
        // Zeroed anew in each round, because the ends of the text fields and any slot left
        // unwritten rely on it. The largest body is 166 + 30 * 40 + 1 = 1367 bytes.
        BYTE body[TELVA_LAN_BODY_FIXED_BYTES + TELVA_LAN_UIDS_PER_DATAGRAM * TELVA_LAN_UID_CHARS + 1] = {};
        body[kKind] = 'E';
        PutText(body, kLocalUserUID, localUser);
        PutText(body, kNasUID, nas);
        PutText(body, kNasCUID, nasC);
        PutText(body, kNasUserUID, nasUser);
        PutNumber(body, kPort, kPortSlot, header.wPort);
        PutNumber(body, kStamp, kStampSlot, header.tEpoch);
        PutNumber(body, kType, kTypeSlot, header.nType);
        PutNumber(body, kDevice, kDeviceSlot, kDeviceTypePC);
        body[kBusy] = header.bBusy ? '1' : '0';
        // Counts the UIDs of this datagram, not of the whole announcement, since the reader
        // handles each datagram by itself.
        PutNumber(body, kCount, kCountSlot, static_cast<long long>(chunk));
        const size_t uidBytes = chunk * TELVA_LAN_UID_CHARS;
        memcpy(body + TELVA_LAN_BODY_FIXED_BYTES, joined.data() + next, uidBytes);
        next += uidBytes;
        const int bodyBytes = static_cast<int>(TELVA_LAN_BODY_FIXED_BYTES + uidBytes + 1);

        char vector[kVectorChars];
        if (!TelvaUtils::CreateRandomHashValue(vector, kVectorChars))
            return FALSE;
        // The cipher call advances its vector; the header carries the one it started with.
        BYTE chain[16];
        memcpy(chain, vector, sizeof(chain));
        std::string cipher;
        if (TelvaUtils::AesEncrypt(keyBytes * 8, key, body, bodyBytes, chain, cipher) <= 0)
            return FALSE;

        // The zero fill supplies the bytes not set below, among them the last one and byte 35;
        // were that one not zero, the reader would count 17 vector characters and refuse the
        // datagram. A full body of 1367 bytes pads to 1376, which gives 36 + 1376 + 1 = 1413.
        std::string datagram(static_cast<size_t>(kCipher) + cipher.size() + 1, '\0');
        memcpy(datagram.data(), header.mac, sizeof(header.mac));
        datagram[6] = 'V';
        datagram[7] = 'T';
        datagram[10] = 1; // the version word, little-endian
        datagram[kVersion] = '1';
        memcpy(datagram.data() + kVector, vector, kVectorChars);
        memcpy(datagram.data() + kCipher, cipher.data(), cipher.size());
        made.push_back(std::move(datagram));
        remaining -= chunk;
    } while (remaining > 0);
    datagrams.swap(made);
    return TRUE;
}

// Leaves out the NAS identifiers, which ParseLanDatagram has already compared with the receiver's.
LanAnnouncement ToLanAnnouncement(const UdpPeerInfo& peer) {
    LanAnnouncement announcement;
    announcement.nKind = peer.nKind;
    announcement.texts = peer.ShareFolderUIDs;
    announcement.strAddress = peer.strAddress;
    announcement.strLocalUserUID = peer.strLocalUserUID;
    announcement.wPort = peer.wPort;
    announcement.tLanSyncEpoch = peer.tLanSyncEpoch;
    announcement.nDeviceType = peer.nDeviceType;
    announcement.bBusy = peer.bBusy;
    return announcement;
}

// The peer is filled field by field as the checks pass, so after a refusal it may hold part of an
// announcement; only Accepted makes it usable.
LanDatagramVerdict ParseLanDatagram(const BYTE* bytes, int length, const CString& senderAddress,
                                    const LanAnnouncerIdentity& receiver, UdpPeerInfo& peer) {
    peer = UdpPeerInfo();
    if (!bytes || length < TELVA_LAN_HEADER_BYTES + TELVA_LAN_INNER_HEADER_BYTES)
        return LanDatagramVerdict::TooShort;
    const int version = static_cast<int>(ReadNumber(bytes, kVersion, kVersionSlot));
    if (version != 1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid version(%s)(%d)", senderAddress,
                  version);
        return LanDatagramVerdict::BadVersion;
    }
    int vectorChars = 0;
    // The count may reach 17, so a text that runs on past 16 characters is refused just like a
    // shorter one. The furthest byte read is 35, inside the 36 required above.
    while (vectorChars <= kVectorChars && bytes[kVector + vectorChars])
        ++vectorChars;
    if (vectorChars != kVectorChars || length - kCipher <= TELVA_LAN_BODY_FIXED_BYTES)
        return LanDatagramVerdict::BadVector;
    // A ciphertext cut short or padded out would make the decryption read past the datagram
    // or the blocks slip; whole blocks only.
    const int cipherBytes = length - kCipher - 1;
    // The closing zero byte is already taken off: a datagram of 1413 bytes leaves 1376, which is
    // 86 blocks.
    if (cipherBytes % 16 != 0)
        return LanDatagramVerdict::BadCipherLength;
    const int keyBytes = receiver.strKey.GetLength();
    if (!IsKeySize(keyBytes))
        return LanDatagramVerdict::Undecryptable;
    BYTE chain[16];
    memcpy(chain, bytes + kVector, sizeof(chain));
    std::string plain;
    if (TelvaUtils::AesDecrypt(bytes + kCipher, cipherBytes, keyBytes * 8,
                               reinterpret_cast<const BYTE*>(receiver.strKey.GetString()), chain,
                               plain) <= 0 ||
        plain.size() < TELVA_LAN_BODY_FIXED_BYTES)
        return LanDatagramVerdict::Undecryptable;
    const BYTE* body = reinterpret_cast<const BYTE*>(plain.data());
    if (body[kKind] != 'E')
        return LanDatagramVerdict::BadKind;

    peer.strAddress = senderAddress;
    peer.strNASCUID = ReadText(body, kNasCUID, kNasSlot);
    // Compared only when both sides know a CUID; otherwise the NAS UID below decides alone.
    if (!peer.strNASCUID.IsEmpty() && !receiver.strNASCUID.IsEmpty() &&
        peer.strNASCUID != receiver.strNASCUID)
        return LanDatagramVerdict::OtherNasCUID;
    peer.strNASUID = ReadText(body, kNasUID, kNasSlot);
    if (peer.strNASUID.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid NAS UID(%s)", senderAddress);
        return LanDatagramVerdict::NoNasUID;
    }
    if (peer.strNASUID != receiver.strNASUID)
        return LanDatagramVerdict::OtherNas;
    peer.strLocalUserUID = ReadText(body, kLocalUserUID, kLocalUserUIDSlot);
    if (peer.strLocalUserUID.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid local user UID(%s)", senderAddress);
        return LanDatagramVerdict::NoLocalUserUID;
    }
    peer.strNASUserUID = ReadText(body, kNasUserUID, kNasSlot);
    if (peer.strNASUserUID.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid NAS user UID(%s)", senderAddress);
        return LanDatagramVerdict::NoNasUserUID;
    }
    // Peers serve each other files of the account's share folders: a client signed in as
    // another user of the NAS is not a peer of this one.
    if (peer.strNASUserUID != receiver.strNASUserUID)
        return LanDatagramVerdict::OtherNasUser;
    // A zero first byte means the field was not sent, while a port sent as 0 is refused separately
    // below. The timestamp, type, device type and count are probed in the same way.
    if (!body[kPort]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid port(%s)", senderAddress);
        return LanDatagramVerdict::NoPort;
    }
    peer.wPort = static_cast<WORD>(ReadNumber(body, kPort, kPortSlot));
    if (peer.wPort == 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid port(%s)(%d)", senderAddress,
                  static_cast<int>(peer.wPort));
        return LanDatagramVerdict::ZeroPort;
    }
    if (!body[kStamp]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket Invalid timestamp(%s)", senderAddress);
        return LanDatagramVerdict::NoTimestamp;
    }
    peer.tLanSyncEpoch = static_cast<INT32>(ReadNumber(body, kStamp, kStampSlot));
    if (!body[kType]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket type(%s)", senderAddress);
        return LanDatagramVerdict::NoType;
    }
    peer.nKind = static_cast<int>(ReadNumber(body, kType, kTypeSlot));
    if (!body[kDevice]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket device type(%s)", senderAddress);
        return LanDatagramVerdict::NoDeviceType;
    }
    peer.nDeviceType = static_cast<int>(ReadNumber(body, kDevice, kDeviceSlot));
    // Any other value leaves the peer not busy, and a busy peer is still accepted.
    if (body[kBusy] == '1') {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::ProcessUDPPacket Server Busy(%s)", senderAddress);
        peer.bBusy = TRUE;
    }
    if (!body[kCount]) {
        if (peer.nKind == TELVA_LAN_ANNOUNCE_REMOVED)
            return LanDatagramVerdict::Accepted;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ProcessUDPPacket share folder num(%s)", senderAddress);
        return LanDatagramVerdict::NoFolderCount;
    }
    // A plaintext of 1367 bytes has 1201 after the fixed part, enough for 30 UIDs (1200) but not
    // for 31 (1240). A count of 31 would therefore yield no UIDs at all, and the datagram would
    // still be Accepted.
    const long long count = ReadNumber(body, kCount, kCountSlot);
    // A count that promises more than the datagram carries hands the peer on without folders.
    if (count > 0 &&
        count * TELVA_LAN_UID_CHARS <= static_cast<long long>(plain.size()) - TELVA_LAN_BODY_FIXED_BYTES)
        for (long long i = 0; i < count; ++i) {
            // No zero separates the UIDs, so each is cut out by its width and not with ReadText.
            CString uid;
            const BYTE* at = body + TELVA_LAN_BODY_FIXED_BYTES + i * TELVA_LAN_UID_CHARS;
            for (int c = 0; c < TELVA_LAN_UID_CHARS; ++c)
                uid += static_cast<wchar_t>(at[c]);
            peer.ShareFolderUIDs.push_back(uid);
        }
    return LanDatagramVerdict::Accepted;
}
