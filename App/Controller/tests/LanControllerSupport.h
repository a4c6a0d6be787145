// What the controller's LAN tests share: a connection in LAN peer sync that records the
// announcements it is handed, interface lists of one loopback address, the bounded wait,
// and the bring-up of a controller's UDP thread and broadcast sockets.
#pragma once

#include "FakeSession.h"
#include "LanAnnouncerService.h"
#include "ProcessUDPThread.h"
#include "TelvaDlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
        ++m_nTouched;
        return m_identity;
    }
    int GetLanShareFolderIds(std::vector<CString>& list) override {
        list = m_shareFolderIds;
        return 1;
    }
    WORD GetLanSyncPort() const override {
        ++m_nTouched;
        return m_wPort.load();
    }
    BOOL IsLANSyncReady() const override {
        ++m_nTouched;
        return telvatest::FakeConnection::IsLANSyncReady();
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

private:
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

} // namespace lancontroller
