// A connection in LAN peer sync for a controller of the LAN tests and benchmarks, on either
// side of a peer download: this PC's identity, the share folder's key, and the pair's answer
// to a peer that asks for a file (held when the pair folder has it at the size asked).
#pragma once

#include "FakeSession.h"
#include "LanAnnouncerService.h"
#include "Norb.h"
#include "VHttpServerRecords.h"

#include <mutex>
#include <string>
#include <vector>

namespace lanpeer {

inline const std::string kKey = "0123456789abcdef0123456789ABCDEF";

class PeerConnection : public telvatest::FakeConnection, public ILanAnnouncerService {
public:
    PeerConnection() {
        m_identity.strLocalUserUID = L"this-user";
        m_identity.strNASUID = L"nas-uid";
        m_identity.strNASUserUID = L"nas-user";
        m_strPCName = L"THIS-PC";
        m_strNASUID = L"nas-uid";
        m_strNASCUID = L"nas-cuid";
        m_bLANSyncReady = TRUE;
        m_bLANSyncActive = true;
        m_folderKeys["sf1"] = kKey;
        m_llLANSyncMinSize = 1;
        SetReady(true);
    }
    LanAnnouncerIdentity GetLanAnnouncerIdentity() const override { return m_identity; }
    int GetLanShareFolderIds(std::vector<CString>& list) override {
        list.clear();
        return 1;
    }
    WORD GetLanSyncPort() const override { return m_wLanSyncPort; }
    void DispatchUDPInfo(const LanAnnouncement& announcement) override {
        std::lock_guard guard(m_announcementLock);
        m_announcements.push_back(announcement);
    }
    std::vector<LanAnnouncement> Announcements() {
        std::lock_guard guard(m_announcementLock);
        return m_announcements;
    }
    void FindLANSyncFile(const CStringA& key, const CString& path, int* result, LPWSTR*, HANDLE* file,
                         CString* localPath, CString* viewPath, LONGLONG size, LONGLONG) override {
        CString name = path.Mid(1);
        name.Replace(L'/', L'\\');
        const CString local = m_root + L"\\" + name;
        HANDLE h = nullptr;
        LONGLONG held = -1;
        if (key != "sf1" || NorbOpenFile(local, 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, FALSE, FALSE,
                                         L"", nullptr, &h) != 0) {
            *result = VHTTP_STATUS_NOT_HELD;
            return;
        }
        NorbGetFileSize(h, nullptr, &held);
        *result = held == size ? VHTTP_STATUS_OK : VHTTP_STATUS_NOT_HELD;
        if (file && *result == VHTTP_STATUS_OK)
            *file = h;
        else
            NorbCloseFile(&h);
        if (localPath)
            *localPath = local;
        if (viewPath)
            viewPath->Empty();
    }

    LanAnnouncerIdentity m_identity;
    CString m_root;
    WORD m_wLanSyncPort = 18600;

private:
    std::mutex m_announcementLock;
    std::vector<LanAnnouncement> m_announcements;
};

} // namespace lanpeer
