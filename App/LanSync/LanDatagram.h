// The LAN announcement datagram: how this PC tells the other clients of the same NAS that it
// serves LAN peers (its server's port, whether it is busy) and which share folders it holds,
// and how an announcement of another client is read back and checked.
//
// A 16-byte clear header (the sender's hardware address, "VT", a version word), a 20-byte
// inner header (the protocol version and the initialisation vector as text), then the body
// encrypted with AES-CBC under the LAN-sync key the NAS hands its clients, and one zero
// byte. Only clients holding the same key from the same NAS understand each other.
#pragma once

#include "CString.h"
#include "LanAnnouncerService.h"
#include "WinTypes.h"

#include <string>
#include <vector>

// Announcement types: every share folder held now, those added, those removed.
#define TELVA_LAN_ANNOUNCE_FULL 1
#define TELVA_LAN_ANNOUNCE_ADDED 2
#define TELVA_LAN_ANNOUNCE_REMOVED 3

#define TELVA_LAN_HEADER_BYTES 16
#define TELVA_LAN_INNER_HEADER_BYTES 20
#define TELVA_LAN_BODY_FIXED_BYTES 166
#define TELVA_LAN_UID_CHARS 40
#define TELVA_LAN_UIDS_PER_DATAGRAM 30
// The largest datagram the writer makes: 30 UIDs, padded.
#define TELVA_LAN_DATAGRAM_MAX_BYTES 1413

// An announcement of another client as the reader found it: the sender's address, what it
// said of itself, its announcement type and the share-folder UIDs it named.
struct UdpPeerInfo {
    CString strAddress;
    CString strLocalUserUID, strNASUID, strNASCUID, strNASUserUID;
    WORD wPort = 0;
    INT32 tLanSyncEpoch = 0;
    INT32 nKind = 0;
    INT32 nDeviceType = 0;
    BOOL bBusy = FALSE;
    std::vector<CString> ShareFolderUIDs;
};

// The record the pairs take.
LanAnnouncement ToLanAnnouncement(const UdpPeerInfo& peer);

// What one announcement says of this PC besides its folders.
struct LanAnnouncementHeader {
    BYTE mac[6] = {};
    WORD wPort = 0;     // the local LAN-peer server's port
    INT32 tEpoch = 0;   // seconds since 1970 of the last full announcement
    int nType = 0;      // TELVA_LAN_ANNOUNCE_*
    BOOL bBusy = FALSE; // the local server reports itself busy
};

// The datagrams of one announcement, 30 UIDs each (one datagram for an empty list), each
// with a fresh initialisation vector. FALSE, with none made, when the key is not 16, 24 or
// 32 bytes, an identifier is longer than its slot, a UID is not 40 characters, or no
// random vector could be made.
BOOL BuildLanDatagrams(const LanAnnouncementHeader& header, const LanAnnouncerIdentity& identity,
                       const std::vector<CString>& shareFolderUIDs, std::vector<std::string>& datagrams);

// Why a datagram was not handed on (the logged refusals write their line with the sender's
// address; the others are dropped silently).
enum class LanDatagramVerdict {
    Accepted,
    TooShort,        // shorter than both headers
    BadVersion,      // logged
    BadVector,       // the vector text is not 16 characters, or the body too short
    BadCipherLength, // the ciphertext is not a whole number of blocks
    Undecryptable,   // no plaintext (a key of a wrong size among others)
    BadKind,         // the body does not start with 'E'
    OtherNasCUID,    // both NAS CUIDs are known and differ
    NoNasUID,        // logged
    OtherNas,        // made for another NAS
    NoLocalUserUID,  // logged
    NoNasUserUID,    // logged
    OtherNasUser,    // made for another user of the NAS
    NoPort,          // logged
    ZeroPort,        // logged
    NoTimestamp,     // logged
    NoType,          // logged
    NoDeviceType,    // logged
    NoFolderCount,   // logged (accepted for type 3)
};

// Reads and checks one received datagram (with its clear header) against the receiving
// connection's identity and key; on Accepted `peer` holds the announcement.
LanDatagramVerdict ParseLanDatagram(const BYTE* bytes, int length, const CString& senderAddress,
                                    const LanAnnouncerIdentity& receiver, UdpPeerInfo& peer);
