// The paired-folder manager on a pair in sync end to end: the program's connection holds the
// fixture's running session, so the manager's actions reach it the way they do in the
// program. A pause stops the pair (a file written meanwhile stays on the PC), a resume starts
// it again (the file reaches the NAS); a removal closes the pair and takes its row while
// every file of the user's folder stays as it was, also when the removal comes while the
// pair is still carrying a batch of new files.
#include "SyncPair.h"

#include "ManFolderPairDlg.h"
#include "TelvaConnection.h"

#include "ControlTestSupport.h"
#include "FakePromptDialogs.h"

#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

class ManagePairsOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        telvatest::SyncPairOptions options;
        options.dwPollingIntervalMs = 500;
        // The pair learns its folder's real path on the NAS at its start, as from the NAS's
        // list of syncing folders; the manager lists only pairs that know it.
        pair.connection.m_strSyncingFolderFullPath = L"/share/CACHEDEV1_DATA/Public/Sync";
        ASSERT_TRUE(pair.Start(ScratchFolder("pair"), options)) << pair.Error();
        pair.Write("kept.txt", "kept");
        ASSERT_TRUE(pair.RunUntilQuiet());
        pair.ExpectTreesEqual();

        // The program's connection holding the fixture's session (the fixture keeps it).
        ConnectionLinkInfo link;
        link.unConnectionID = 2;
        link.nEnabled = 1;
        link.strServerName = L"nas";
        link.strRegPath = L"SOFTWARE\\Vorn\\Telva\\ConnectionInfo\\2";
        link.strPCName = L"PC-1";
        link.strIPAddress = L"127.0.0.1";
        link.strNasID = L"uid-1";
        link.strNasSUID = L"nas-1";
        link.strLocalUserID = L"local-1";
        link.strUserName = L"ann";
        link.strPassword = L"secret";
        link.usPort = 8080;
        m_connection = std::make_unique<CTelvaConnection>(&pair.window);
        ASSERT_TRUE(m_connection->Open(&link, 2));
        m_connection->m_Sessions.Add(pair.session->GetSessionID(),
                                     std::shared_ptr<ISessionService>(pair.session.get(), [](ISessionService*) {}));
        pair.window.m_connections.push_back(m_connection.get());
        m_app.m_pMainWnd = &m_host;
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        std::erase(pair.window.m_connections, m_connection.get());
        if (m_connection) {
            m_connection->Lock();
            while (m_connection->m_Sessions.GetCount() > 0)
                m_connection->m_Sessions.TakeAt(0);
            m_connection->Unlock();
        }
        pair.Stop();
        m_connection.reset();
        ControlTest::TearDown();
    }

    using Step = std::function<void(CManFolderPairDlg&)>;
    // Runs the manager of the program's connection and each step once it is idle (no action
    // running, no other window open). Bounded: steps left after 60 s end it with -2.
    INT_PTR Drive(std::vector<Step> steps) {
        CManFolderPairDlg dialog(m_connection.get(), nullptr, &m_prompts, &m_host);
        auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
        auto alive = std::make_shared<bool>(true);
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 60000;
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [&dialog, queue, alive, thread, deadline, self, this] {
            if (!*alive || !dialog.m_hWnd)
                return;
            const bool ready = !dialog.IsWorking() && pair.window.OpenDialogs().size() <= 1;
            if (ready && !queue->empty()) {
                Step step = queue->front();
                queue->pop_front();
                step(dialog);
            } else if ((ready && queue->empty()) || GetTickCount64() >= deadline) {
                if (dialog.m_hWnd && (dialog.m_nFlags & WF_CONTINUEMODAL))
                    dialog.EndDialog(-2);
                return;
            }
            if (auto again = self.lock())
                win32test::WhenIdle(thread, *again);
        };
        win32test::WhenIdle(thread, *poll);
        const INT_PTR result = dialog.DoModal();
        *alive = false;
        EXPECT_TRUE(queue->empty()) << queue->size() << " steps left undone";
        return result;
    }
    static void ClickCell(CManFolderPairDlg& dialog, int row, int column) {
        const int cell[2] = {row, column};
        ::SendMessageW(dialog.m_hWnd, WM_TELVA_LIST_CLICK, reinterpret_cast<WPARAM>(&dialog.PairList()),
                       reinterpret_cast<LPARAM>(cell));
    }
    static FolderPairItem* Row(CManFolderPairDlg& dialog, int row) {
        return reinterpret_cast<FolderPairItem*>(dialog.PairList().GetItemData(row));
    }
    // The removal's confirmation answered OK.
    void ConfirmRemoval() {
        m_prompts.Script(TELVA_PROMPT_DIALOG_LOGOUT, [](PromptDialog&) -> INT_PTR { return IDOK; });
    }
    // Whether the file reached the NAS within the bound.
    bool OnNasWithin(const std::string& rel, const std::string& bytes, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (telvatest::ReadFileBytes(pair.NasDisk(rel)) == bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return telvatest::ReadFileBytes(pair.NasDisk(rel)) == bytes;
    }

    telvatest::SyncPair pair;
    CWinApp m_app{L"Telva"};
    telvatest::FakePromptDialogs m_prompts;
    std::unique_ptr<CTelvaConnection> m_connection;
};

TEST_F(ManagePairsOnTheEmulator, APauseStopsThePairAndAResumeStartsIt) {
    ASSERT_EQ(Drive({[&](CManFolderPairDlg& d) {
                         ASSERT_EQ(d.PairList().GetItemCount(), 1);
                         ClickCell(d, 0, CManFolderPairDlg::ColPause);
                     },
                     [&](CManFolderPairDlg& d) {
                         ASSERT_TRUE(Row(d, 0));
                         EXPECT_EQ(Row(d, 0)->m_bSyncEnabled, 0);
                         EXPECT_EQ(Row(d, 0)->m_strStatusText, CString(L"Sync paused"));
                         d.EndDialog(IDCANCEL);
                     }}),
              IDCANCEL);
    EXPECT_FALSE(pair.session->GetSyncStatus()) << "the pair itself is paused";

    // Written while paused: it stays on the PC (a few polling periods and the monitor's
    // settling go by).
    pair.Write("while-paused.txt", "later");
    EXPECT_FALSE(OnNasWithin("while-paused.txt", "later", 6000)) << "a paused pair carried a file";

    // The manager opened again shows the pair paused and resumes it.
    ASSERT_EQ(Drive({[&](CManFolderPairDlg& d) {
                         ASSERT_EQ(d.PairList().GetItemCount(), 1);
                         ASSERT_TRUE(Row(d, 0));
                         EXPECT_EQ(Row(d, 0)->m_bSyncEnabled, 0);
                         ClickCell(d, 0, CManFolderPairDlg::ColPause);
                     },
                     [&](CManFolderPairDlg& d) {
                         ASSERT_TRUE(Row(d, 0));
                         EXPECT_EQ(Row(d, 0)->m_bSyncEnabled, 1);
                         d.EndDialog(IDCANCEL);
                     }}),
              IDCANCEL);
    EXPECT_TRUE(pair.session->GetSyncStatus());
    EXPECT_TRUE(OnNasWithin("while-paused.txt", "later", 60000)) << "the resumed pair did not carry the file";
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.ExpectTreesEqual();
}

// The removal closes the pair: the row and the connection's pair are gone, nothing of the
// local folder is touched, what reached the NAS is whole, and the closed pair carries nothing
// more. The removal comes while the pair is carrying a batch of new files (each put into the
// folder whole, as a program that saves by renaming does).
TEST_F(ManagePairsOnTheEmulator, ARemovalTakesThePairAndNothingOfTheUsersFiles) {
    const std::string staging = pair.LocalRoot() + "/../staging";
    std::filesystem::create_directories(staging);
    telvatest::WriteFileBytes(staging + "/big.bin", std::string(8 << 20, 'b'));
    for (int i = 0; i < 40; ++i)
        telvatest::WriteFileBytes(staging + "/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    pair.MakeFolder("batch");
    ASSERT_EQ(::rename((staging + "/big.bin").c_str(), pair.LocalDisk("big.bin").c_str()), 0);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        ASSERT_EQ(::rename((staging + "/" + name).c_str(), pair.LocalDisk("batch/" + name).c_str()), 0);
    }
    const auto before = telvatest::SyncPair::TreeOf(pair.LocalRoot());
    ConfirmRemoval();
    ASSERT_EQ(Drive({[&](CManFolderPairDlg& d) {
                         ASSERT_EQ(d.PairList().GetItemCount(), 1);
                         ClickCell(d, 0, CManFolderPairDlg::ColRemove);
                     },
                     [&](CManFolderPairDlg& d) {
                         EXPECT_EQ(d.ItemCount(), 0u);
                         EXPECT_EQ(d.PairList().GetItemCount(), 0);
                         d.EndDialog(IDCANCEL);
                     }}),
              IDCANCEL);
    std::vector<UINT32> left;
    m_connection->GetSessionIDList(left);
    EXPECT_TRUE(left.empty()) << "the connection still holds the pair";
    EXPECT_FALSE(pair.session->m_hPollingThread) << "the removed pair still polls";

    // The user's folder is as the user left it, every file whole.
    EXPECT_EQ(telvatest::SyncPair::TreeOf(pair.LocalRoot()), before);
    // What reached the NAS is whole; the removed pair carries nothing after it.
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    std::printf("removed with %zu of %zu items on the NAS\n", nas.size(), before.size());
    for (const auto& [path, content] : nas) {
        const auto local = before.find(path);
        EXPECT_TRUE(local != before.end() && local->second == content) << "on the NAS only or cut: " << path;
    }
    pair.Write("after-removal.txt", "x");
    EXPECT_FALSE(OnNasWithin("after-removal.txt", "x", 4000)) << "the removed pair carried a file";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("kept.txt")), "kept");
}

} // namespace
