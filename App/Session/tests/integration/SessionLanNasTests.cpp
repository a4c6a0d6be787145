// A download a LAN peer serves, through the real engine and the NAS emulator: the peer is a
// folder tree the fake main window hands out as the connection to the node the file's
// stored list names. The peer's copy of the NAS's version is taken (no download from the
// NAS, one sync-log entry of kind 4); a copy of another size is refused and the file comes
// from the NAS.
#include "SessionNasRig.h"

#include "FileBytes.h"
#include "ShareManager.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utime.h>

namespace {

constexpr LONGLONG kSeconds = 1600000000;
constexpr ULONGLONG kFileTime = (kSeconds + 11644473600ULL) * 10000000ULL;

class SessionLanNas : public telvatest::SessionNasRig {
protected:
    void Prepare() override {
        m_connection.m_bSpecialCharFileSetting = FALSE;
        m_connection.m_bLANSyncReady = TRUE;
        m_connection.m_bLANSyncEnabled = TRUE;
        m_connection.m_llLANSyncMinSize = -1;
        m_connection.m_folderKeys["KEY1"] = "FKEY1";
    }
    void TearDown() override {
        if (m_peer)
            NorbCloseConnection(&m_peer, 1);
        m_connection.m_pShareManager = nullptr;
        SessionNasRig::TearDown();
    }
    // The pair's LAN store with one node, its peer tree holding `peerBytes` as the file
    // (written at `peerSeconds`), and the NAS holding `nasBytes`; the file's cached NAS
    // record names the node.
    void Arrange(const std::string& nasBytes, const std::string& peerBytes, LONGLONG peerSeconds = kSeconds) {
        CTelvaSession& s = *m_session;
        m_shares.Attach(&m_connection);
        m_shares.SetServer(L"127.0.0.1", static_cast<USHORT>(m_nas.HttpPort()));
        m_shares.SetConnectionHandle(m_nasTree);
        m_connection.m_pShareManager = &m_shares;

        const std::string nasFile = m_dir + "/nas/shares/Public/Sync/down.bin";
        telvatest::WriteFileBytes(nasFile, nasBytes);
        const utimbuf times{static_cast<time_t>(kSeconds), static_cast<time_t>(kSeconds)};
        ::utime(nasFile.c_str(), &times);
        std::filesystem::create_directories(m_dir + "/peer/KEY1");
        telvatest::WriteFileBytes(m_dir + "/peer/KEY1/down.bin", peerBytes);
        const utimbuf peerTimes{static_cast<time_t>(peerSeconds), static_cast<time_t>(peerSeconds)};
        ::utime((m_dir + "/peer/KEY1/down.bin").c_str(), &peerTimes);
        ASSERT_EQ(NorbOpenConnection(0, 2, W("peer"), L"", L"", 0, L"", L"", L"", L"", L"", L"", 0, 0, L"",
                                     L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                     nullptr, FALSE, nullptr, FALSE, nullptr, 0, &m_peer, nullptr, nullptr),
                  0);
        m_window.AddLanPeer(L"127.0.0.1", 9001, m_peer);

        s.m_strSyncingFolderHash = L"KEY1";
        LanEngineEntry node;
        node.strLocalUserUID = L"peer1";
        node.strAddress = L"127.0.0.1";
        node.wPort = 9001;
        s.Lock();
        s.m_LanEngineTable = {{L"KEY1", {node}}};
        s.Unlock();

        m_cache = CString(s.m_DestCachePathInfo.szConnectPath) + L"\\down.bin";
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(m_cache, 2, GENERIC_READ | GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                s.m_DestCachePathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        auto record = std::make_unique<NorbViewFileInfo>();
        record->ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(kFileTime);
        record->ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(kFileTime >> 32);
        record->llFileSize = static_cast<LONGLONG>(nasBytes.size());
        wcscpy(record->szLanEngines, L"peer1");
        ASSERT_EQ(
            NorbSetViewFileInfo(record.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_LAN_ENGINES),
            0);
        NorbCloseFile(&entry);
        m_nas.ClearJournal();
    }
    // The file's download job from the NAS tree, with the cache entry as its source cache;
    // waited for (bounded).
    void Download() {
        CTelvaSession& s = *m_session;
        SyncPathInfo src = s.m_DestPathInfo, dest = s.m_MonitoredPathInfo, cache = s.m_DestCachePathInfo;
        src.nScheme = 6;
        SetSyncPathText(src.szPath, L"/Public/Sync/down.bin");
        SetSyncPathText(dest.szPath, W("local/down.bin"));
        SetSyncPathText(cache.szPath, m_cache);
        ASSERT_EQ(s.StartSync(&src, nullptr, &dest, &cache, nullptr, s.m_strSynchronizingMarkerPath,
                              s.m_strErrorMarkerPath, s.m_strErrorIgnoreMarkerPath, s.m_strArchivePath,
                              s.m_strResumePath,
                              NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_SYNC_DOWNLOAD, 0,
                              TRUE),
                  1);
        for (int i = 0; i < 3000 && s.m_unRunningSyncJobs != 0; ++i)
            Sleep(5);
        ASSERT_EQ(s.m_unRunningSyncJobs, 0u);
        WaitJobs();
    }
    size_t Requests(const std::string& func, const std::string& text = "") const {
        size_t n = 0;
        for (const auto& e : m_nas.Journal())
            n += e.func == func && (text.empty() || e.rawQuery.find(text) != std::string::npos ||
                                    e.rawForm.find(text) != std::string::npos);
        return n;
    }

    CShareManager m_shares;
    HANDLE m_peer = nullptr;
    CString m_cache;
};

TEST_F(SessionLanNas, ThePeersCopyOfTheNasVersionIsTakenAndLogged) {
    Arrange("the NAS's own bytes", "the peer's own byte");
    Download();
    EXPECT_EQ(telvatest::ReadFileBytes(m_dir + "/local/down.bin"), "the peer's own byte");
    EXPECT_EQ(Requests("download"), 0u) << "nothing came from the NAS";
    EXPECT_EQ(Requests("orvel_write_log", "action=4"), 1u) << "the NAS learns the peer served it";
    const auto returned = m_window.LanReturns();
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].first, m_peer);
    EXPECT_EQ(returned[0].second, 0u) << "the connection goes back to the pool";
}

// The engine drops the peer's copy before it takes the file's place; the peer is dropped.
TEST_F(SessionLanNas, APeersCopyOfAnotherSizeOrTimeIsRefusedAndTheNasServesTheFile) {
    for (const auto& [peerBytes, peerSeconds] :
         {std::pair<std::string, LONGLONG>{"short", kSeconds}, {"the peer's own byte", kSeconds + 60}}) {
        SCOPED_TRACE(peerBytes);
        Arrange("the NAS's own bytes", peerBytes, peerSeconds);
        Download();
        EXPECT_EQ(telvatest::ReadFileBytes(m_dir + "/local/down.bin"), "the NAS's own bytes");
        EXPECT_EQ(Requests("download"), 1u);
        EXPECT_EQ(Requests("orvel_write_log"), 0u);
        const auto returned = m_window.LanReturns();
        ASSERT_FALSE(returned.empty());
        EXPECT_EQ(returned.back().second, 13u) << "the peer is dropped";
        NorbCloseConnection(&m_peer, 1);
    }
}

} // namespace
