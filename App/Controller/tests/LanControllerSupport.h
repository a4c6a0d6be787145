// What the controller's LAN tests share: a connection in LAN peer sync that records the
// announcements it is handed, interface lists of one loopback address, the bounded wait,
// the bring-up of a controller's UDP thread and broadcast sockets, and the removal of a NAS
// while the controller is inside a call of its connection.
#pragma once

#include "FakeSession.h"
#include "LanAnnouncerService.h"
#include "ProcessUDPThread.h"
#include "TelvaDlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lancontroller {

class FakeLanConnection : public telvatest::FakeConnection, public ILanAnnouncerService {
public:
    FakeLanConnection() {
        m_identity.strLocalUserUID = L"local-user-a";
        m_identity.strNASUID = L"nas-uid-1";
        m_identity.strNASUserUID = L"nas-user-1";
        m_identity.strKey = CStringA("0123456789abcdef0123456789abcdef");
        m_bLANSyncReady = TRUE;
        m_bLANSyncActive = true;
        m_lanSyncState.bSupported = TRUE;
        SetReady(true);
    }
    LanAnnouncerIdentity GetLanAnnouncerIdentity() const override {
        Look();
        ++m_nTouched;
        return m_identity;
    }
    int GetLanShareFolderIds(std::vector<CString>& list) override {
        list = m_shareFolderIds;
        return 1;
    }
    WORD GetLanSyncPort() const override {
        Look();
        ++m_nTouched;
        return m_wPort.load();
    }
    BOOL IsLANSyncReady() const override {
        Look();
        ++m_nTouched;
        return telvatest::FakeConnection::IsLANSyncReady();
    }
    void DisableLANSync() override {
        Look();
        telvatest::FakeConnection::DisableLANSync();
    }
    void ForEachSession(const std::function<void(ISessionService*)>& visit) override {
        Look();
        ++m_nTouched;
        telvatest::FakeConnection::ForEachSession(visit);
    }
    void DispatchUDPInfo(const LanAnnouncement& announcement) override {
        ++m_nTouched;
        std::lock_guard guard(m_lock);
        m_dispatched.push_back(announcement);
    }
    std::vector<LanAnnouncement> Dispatched() {
        std::lock_guard guard(m_lock);
        return m_dispatched;
    }

    LanAnnouncerIdentity m_identity;
    std::vector<CString> m_shareFolderIds;
    std::atomic<WORD> m_wPort{18600};
    // Calls from the controller's LAN side, on any thread.
    mutable std::atomic<int> m_nTouched{0};
    // Runs first in the controller's LAN-side calls (a test holds the caller there).
    std::function<void()> m_onLook;

private:
    void Look() const {
        if (m_onLook)
            m_onLook();
    }
    std::mutex m_lock;
    std::vector<LanAnnouncement> m_dispatched;
};

// An interface list of the one address (host order).
template <uint32_t Address> BOOL OneAddress(sockaddr_in* list, int* count) {
    list[0] = {};
    list[0].sin_addr.s_addr = htonl(Address);
    *count = 1;
    return TRUE;
}

inline BOOL AnyAddress(const in_addr&) {
    return TRUE;
}

// True as soon as `done` answers true (bounded): a question about state that other threads
// go on changing is not asked again after it was answered.
template <class Done> bool WaitUntil(Done done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The controller's sockets come up on its UDP thread from the given addresses, its
// announcements going to `target`.
inline void BringUp(CTelvaDlg& dlg, BOOL (*addresses)(sockaddr_in*, int*), const CString& target) {
    dlg.m_pfnGetInterfaceList = addresses;
    dlg.m_pfnIsLanAddress = &AnyAddress;
    dlg.m_strBroadcastAddress = target;
    dlg.StartProcessUDPThread();
    ASSERT_NE(dlg.m_pProcessUDPThread.load(), nullptr);
    ASSERT_EQ(dlg.StartProcessUDPPacketThread(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return dlg.m_pProcessUDPThread.load()->m_nThreadID != 0; }));
    // Posted once: a second socket rebuild could come after a test has begun to close the
    // controller.
    bool posted = false;
    ASSERT_TRUE(WaitUntil([&] {
        return posted || (posted = dlg.m_pProcessUDPThread.load()->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 0,
                                                                                     1) != FALSE);
    }));
    ASSERT_TRUE(WaitUntil([&] { return dlg.m_nBroadcastSockets.load() == 1; }));
}

// A NAS logged out while the controller is inside a call of its connection: the call waits
// there (bounded) until the connection has left the controller's list, then a little for it
// to be freed. A caller that keeps the connection from deletion for as long as it uses it
// makes the removal wait for it instead, and the call comes back with the connection alive.
class RemovalDuringUse {
public:
    // Arms the connection: its first call from now on waits.
    void Arm(CTelvaDlg& dlg, telvatest::FakeConnection& connection, std::function<void()>& hook) {
        connection.m_pDestroyed = m_destroyed;
        IConnectionService* watched = &connection;
        hook = [this, owner = &dlg, watched] {
            // The hook's own storage may go with the connection: nothing of it is read later.
            RemovalDuringUse* self = this;
            CTelvaDlg* dlg = owner;
            IConnectionService* connection = watched;
            if (self->m_entered.exchange(true))
                return;
            const auto listed = [&] {
                const CTelvaDlg::ConnectionWalk walk(*dlg);
                const auto& all = walk.Connections();
                return std::find(all.begin(), all.end(), connection) != all.end();
            };
            WaitUntil([&] { return !listed(); }, 10000);
            WaitUntil([&] { return self->m_destroyed->load(); }, 500);
            self->m_goneWhileUsed = self->m_destroyed->load();
        };
    }
    // Waits until the armed call is under way.
    bool Entered() {
        return WaitUntil([&] { return m_entered.load(); });
    }
    bool GoneWhileUsed() const { return m_goneWhileUsed.load(); }
    bool Destroyed() const { return m_destroyed->load(); }

private:
    std::atomic<bool> m_entered{false}, m_goneWhileUsed{false};
    std::shared_ptr<std::atomic<bool>> m_destroyed = std::make_shared<std::atomic<bool>>(false);
};

} // namespace lancontroller
