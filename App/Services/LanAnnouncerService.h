// What the controller's LAN announcements ask of the connection in LAN peer sync, beside
// the connection's own interface: what an announcement says of it, the share folders it
// announces, the port they go to, and the hand-over of another client's checked
// announcement. A connection that offers LAN sync implements it too; the controller finds
// it on the connection it picked.
#pragma once

#include "CString.h"
#include "SessionService.h"
#include "WinTypes.h"

#include <vector>

// What this PC's LAN announcements say of a connection, and the key they are sealed with
// (the LAN-sync key the NAS gave the connection: its bytes, 16, 24 or 32 of them).
struct LanAnnouncerIdentity {
    CString strLocalUserUID, strNASUID, strNASCUID, strNASUserUID;
    CStringA strKey;
};

class ILanAnnouncerService {
public:
    virtual ~ILanAnnouncerService() = default;
    virtual LanAnnouncerIdentity GetLanAnnouncerIdentity() const = 0;
    // The 40-character share-folder UIDs of the running pairs: 0 when LAN sync is off for
    // the connection (the list then says nothing), else 1.
    virtual int GetLanShareFolderIds(std::vector<CString>& list) = 0;
    // The port the announcements use (the NAS's LAN-sync setting).
    virtual WORD GetLanSyncPort() const = 0;
    // A checked announcement of another client, handed to the pairs it names.
    virtual void DispatchUDPInfo(const LanAnnouncement& announcement) = 0;
};

// The connection's LAN-announcement side, or null when it has none.
inline ILanAnnouncerService* LanAnnouncerOf(IConnectionService* connection) {
    return dynamic_cast<ILanAnnouncerService*>(connection);
}
