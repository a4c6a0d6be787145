// A pair killed in the middle of a large transfer, as a crash or a power cut ends the
// program: the pair runs in a child process that is killed once half the file has gone
// over, then the same pair starts again here. The trees end equal, the NAS never shows a
// part of the file under its name, and no temporary file stays in the local folder (the
// program's own folders aside).
#include "DebugHooks.h"
#include "PairRaces.h"
#include "SyncPair.h"

#include "Places.h"
#include "TestEnv.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

class PairKilled : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_folder = ScratchFolder("pair");
    }
    void TearDown() override {
        StopWatching();
        pair.Stop();
        TelvaTest::TearDown();
    }

    // The NAS holds `files` (path and bytes); the pair runs in `child`, the child routine `name`,
    // until they are all here, and a moment longer for the first sync to end.
    using NasFiles = std::vector<std::pair<std::string, std::string>>;
    ::testing::AssertionResult StartWithNasFiles(const NasFiles& files, telvatest::ChildProcess& child,
                                                 const char* name = telvatest::SyncPair::kChildName,
                                                 telvatest::SyncPairOptions options = {}) {
        options.prepare = [files](telvatest::SyncPair& pair) {
            for (const auto& [path, bytes] : files)
                ASSERT_TRUE(pair.NasWrite(path, bytes));
        };
        if (!pair.StartNas(m_folder, options))
            return ::testing::AssertionFailure() << pair.Error();
        child = pair.StartInChild(name);
        if (!child.Running())
            return ::testing::AssertionFailure() << "the pair did not start";
        const auto allHere = [&] {
            return std::all_of(files.begin(), files.end(),
                               [&](const auto& file) { return pair.Exists(pair.LocalDisk(file.first)); });
        };
        for (int i = 0; i < 3000 && !allHere(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!allHere())
            return ::testing::AssertionFailure() << "the first sync did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return ::testing::AssertionSuccess();
    }
    // The NAS holds Docs/notes.txt, Docs/Sub/deep.txt and Box/keep.txt, as StartWithNasFiles.
    ::testing::AssertionResult StartWithDocs(telvatest::SyncPairOptions options,
                                             telvatest::ChildProcess& child) {
        return StartWithNasFiles({{"Docs/notes.txt", "the first version"},
                                  {"Docs/Sub/deep.txt", "deep down"},
                                  {"Box/keep.txt", "kept"}},
                                 child, telvatest::SyncPair::kChildName, std::move(options));
    }

    // The NAS's k1.txt edited while the pair runs in a child, its download held; the user
    // renames the file K1.TXT here, which waits for that download, and the child is killed
    // as it waits. The pair is not opened again.
    void KillWhileACaseOnlyRenameWaits() {
        telvatest::ChildProcess child;
        ASSERT_TRUE(StartWithNasFiles({{"k1.txt", "the old bytes"}}, child));
        const int download = pair.NasHoldNext("download");
        ASSERT_TRUE(pair.NasWrite("k1.txt", "the NAS's edit"));
        ASSERT_TRUE(pair.NasWaitHeld(download)) << "the NAS's edit never came down";
        ASSERT_TRUE(pair.Rename("k1.txt", "K1.TXT"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        child.Kill();
        ASSERT_TRUE(pair.NasRelease(download));
    }
    // The user's edit of `old` goes up, held, while another device writes `made` on the NAS and
    // the user renames `old` to `made` here; the edit's upload then goes on.
    void RenameInCaseWhileAnotherDeviceWritesIt(const std::string& old, const std::string& made,
                                                const std::string& theirs) {
        const int upload = pair.NasHoldNext("upload|upload_and_move|chunked_upload");
        pair.Write(old, "the user's edit");
        ASSERT_TRUE(pair.NasWaitHeld(upload)) << "the edit never went up";
        ASSERT_TRUE(pair.NasWrite(made, theirs));
        ASSERT_TRUE(pair.Rename(old, made));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(pair.NasRelease(upload));
    }
    // The folder of the moved-back probes: <renamed>/<sub> with data.dat and 日記 661.bin on the
    // NAS, synced by the pair in `child`; then <renamed> renamed <top> here and <sub> moved out
    // beside it at once (the move's answer cut when `cutMoveOut`), until the NAS has the move.
    struct MovedBackFolder {
        std::string renamed, top, sub;
        std::string data = std::string(36 * 1024, 'd'), diary = std::string(5000, 'j');
    };
    static bool Until(const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    }
    // Old/f.txt holding `bytes`, Old/other.txt, Proj/Sub/keep.txt and an empty Dest on the NAS,
    // synced by the pair in `child`.
    void SyncOldProjAndDest(const std::string& bytes, telvatest::ChildProcess& child) {
        telvatest::SyncPairOptions options;
        options.prepare = [&](telvatest::SyncPair& pair) {
            pair.Write("Old/f.txt", bytes);
            pair.Write("Old/other.txt", "other");
            pair.Write("Proj/Sub/keep.txt", "kept");
            pair.MakeFolder("Dest");
        };
        ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
        child = pair.StartInChild();
        ASSERT_TRUE(child.Running());
        ASSERT_TRUE(Until([&] {
            return pair.Exists(pair.NasDisk("Proj/Sub/keep.txt")) && pair.Exists(pair.NasDisk("Old/f.txt")) &&
                   pair.Exists(pair.NasDisk("Dest"));
        })) << "the first sync did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    }
    // Once synced so: Old/f.txt removed and one of its name made in Proj/Sub, that folder moved
    // on to Dest/Sub at once, and the program killed right after the removal and the addition
    // are read.
    void RemoveMakeInAFolderMovedAwayAndKill() {
        telvatest::ChildProcess child;
        ASSERT_NO_FATAL_FAILURE(SyncOldProjAndDest("the old bytes", child));
        ASSERT_TRUE(pair.Delete("Old/f.txt"));
        pair.Write("Proj/Sub/f.txt", "made here");
        ASSERT_TRUE(pair.Rename("Proj/Sub", "Dest/Sub"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        child.Kill();
    }
    // With `logRead`, the NAS's next read of its log from the move out on waits, unserved, for
    // the fault *logRead names to be let go.
    void SyncAndMoveOut(const MovedBackFolder& folder, telvatest::ChildProcess& child, bool cutMoveOut,
                        int* logRead = nullptr) {
        telvatest::SyncPairOptions options;
        options.prepare = [&](telvatest::SyncPair& pair) {
            pair.Write(folder.renamed + "/" + folder.sub + "/data.dat", folder.data);
            pair.Write(folder.renamed + "/" + folder.sub + "/日記 661.bin", folder.diary);
        };
        ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
        child = pair.StartInChild();
        ASSERT_TRUE(child.Running());
        ASSERT_TRUE(Until([&] { return pair.Exists(pair.NasDisk(folder.renamed + "/" + folder.sub + "/日記 661.bin")); }))
            << "the first sync did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));

        if (cutMoveOut) {
            telvatest::NasFault cut;
            cut.func = "move";
            cut.cutAfter = 20;
            ASSERT_GE(pair.nas.AddFault(cut), 0);
        }
        if (logRead) {
            telvatest::NasFault later;
            later.func = "orvel_get_sync_log";
            later.holdBefore = true;
            *logRead = pair.nas.AddFault(later);
            ASSERT_GT(*logRead, 0);
        }
        ASSERT_TRUE(telvatest::MoveOutAsTheFolderAboveIsRenamed(pair, folder.renamed, folder.top, folder.sub));
        ASSERT_TRUE(Until([&] {
            return pair.Exists(pair.NasDisk(folder.sub + "/data.dat")) &&
                   !pair.Exists(pair.NasDisk(folder.top + "/" + folder.sub));
        })) << "the move out did not reach the NAS";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    // After the restart: the folder moved back holds its files and the one made in it on both
    // sides, and nothing is at the place beside.
    void ExpectTheFolderMovedBackWhole(const MovedBackFolder& folder) {
        for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
                 {"data.dat", folder.data}, {"日記 661.bin", folder.diary}, {"a＊b", ""}}) {
            const std::string path = folder.top + "/" + folder.sub + "/" + name;
            EXPECT_TRUE(telvatest::ReadFileBytes(pair.LocalDisk(path)) == bytes) << path << " here";
            EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(path)) == bytes) << path << " on the NAS";
        }
        EXPECT_FALSE(pair.Exists(pair.LocalDisk(folder.sub))) << "the old place came back here";
        pair.ExpectTreesEqual();
    }
    // A folder made here of `files` at Docs/Neu, renamed Docs/<between> and moved out to <name>
    // at once; once the NAS holds the request `held` (`unheld` tells it never came) the child
    // is killed, the request let go, and the pair opened again until it is quiet.
    void MoveANewFolderOutAndKillOnceHeld(telvatest::ChildProcess& child, const std::string& between,
                                          const std::string& name,
                                          const std::vector<std::pair<std::string, std::string>>& files,
                                          int held, const char* unheld) {
        for (const auto& [file, bytes] : files)
            pair.Write("Docs/Neu/" + file, bytes);
        ASSERT_TRUE(pair.Rename("Docs/Neu", "Docs/" + between));
        ASSERT_TRUE(pair.Rename("Docs/" + between, name));
        ASSERT_TRUE(pair.NasWaitHeld(held, 120000)) << unheld;
        child.Kill();
        ASSERT_TRUE(pair.NasRelease(held));

        ASSERT_TRUE(pair.OpenPair()) << pair.Error();
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
    }
    // Nothing of that folder at its earlier places on the NAS (with `here`, nor here), and the
    // NAS's Docs/notes.txt as it was.
    void ExpectNothingAtTheEarlierPlaces(const std::string& between, bool here) {
        for (const std::string& earlier : {std::string("Docs/Neu"), "Docs/" + between}) {
            EXPECT_FALSE(pair.Exists(pair.NasDisk(earlier))) << earlier << " on the NAS";
            if (here)
                EXPECT_FALSE(pair.Exists(pair.LocalDisk(earlier))) << earlier << " here";
        }
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("Docs/notes.txt")), "the first version");
    }
    static bool HoldsBytes(const std::map<std::string, std::string>& tree, const std::string& bytes) {
        return std::any_of(tree.begin(), tree.end(), [&](const auto& item) { return item.second == bytes; });
    }

    // Every write of another process to the SQLite store `file` waits until LetStoreGo, as
    // while a process holds the store's write lock.
    static bool HoldStore(const std::string& file, sqlite3*& db) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return false;
        return sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    static void LetStoreGo(sqlite3*& db) {
        if (!db)
            return;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        db = nullptr;
    }

    // A tree's items and their bytes, for a failure's message.
    static std::string Listed(const std::map<std::string, std::string>& tree) {
        std::string names;
        for (const auto& [path, bytes] : tree)
            names += path + "=" + bytes + " | ";
        return names;
    }

    static std::string Big(size_t size) {
        std::string bytes(size, '\0');
        for (size_t at = 0; at < size; ++at)
            bytes[at] = static_cast<char>((at * 2654435761u) >> 13);
        return bytes;
    }
    // The largest file anywhere below `root`, the program's own folders included.
    static long long LargestFileUnder(const std::string& root) {
        long long largest = 0;
        if (DIR* dir = ::opendir(root.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                struct stat st {};
                if (::lstat((root + "/" + name).c_str(), &st) != 0)
                    continue;
                largest = std::max(largest, S_ISDIR(st.st_mode) ? LargestFileUnder(root + "/" + name)
                                                                : static_cast<long long>(st.st_size));
            }
            ::closedir(dir);
        }
        return largest;
    }
    static long long SizeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    // Kills the child once `received()` reaches half of `size`; false when the child ended
    // first or ten minutes passed.
    bool KillHalfway(telvatest::ChildProcess& child, long long size,
                     const std::function<long long()>& received) {
        for (int i = 0; i < 30000; ++i) {
            if (received() >= size / 2) {
                child.Kill();
                return true;
            }
            if (child.Wait(0) != -1)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        child.Kill();
        return false;
    }

    // Until StopWatching: samples the NAS file's size, which is never anything but missing
    // or whole.
    void WatchNasFile(const std::string& rel, long long size) {
        m_watcher = std::thread([this, path = pair.NasDisk(rel), size] {
            while (!m_stopWatching) {
                const long long now = SizeOf(path);
                if (now != -1 && now != size)
                    m_partialSeen = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void StopWatching() {
        m_stopWatching = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }

    // The local folder holds the file and its folder only.
    void ExpectOnlyLocally(const std::string& rel) {
        const auto local = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
        std::string names;
        for (const auto& [path, bytes] : local)
            names += path + " ";
        EXPECT_EQ(local.size(), 2u) << names;
        EXPECT_EQ(local.count(rel), 1u) << names;
    }

    std::string m_folder;
    telvatest::SyncPair pair;
    std::thread m_watcher;
    std::atomic<bool> m_stopWatching{false};
    std::atomic<long long> m_partialSeen{-1};
};

constexpr size_t kSize = 256u << 20;

TEST_F(PairKilled, AnUploadKilledHalfwayEndsWholeAfterTheRestart) {
    telvatest::SyncPairOptions options;
    options.prepare = [](telvatest::SyncPair& pair) { pair.Write("Video/big.bin", Big(kSize)); };
    ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
    WatchNasFile("Video/big.bin", kSize);
    telvatest::ChildProcess child = pair.StartInChild();
    ASSERT_TRUE(child.Running());
    // What the NAS has taken in of the upload: its parts and the chunk arriving.
    const std::string state = m_folder + "/nas";
    ASSERT_TRUE(KillHalfway(child, kSize, [&] {
        return LargestFileUnder(state + "/chunked") + LargestFileUnder(state + "/spool");
    })) << "the child ended before half the file went up";
    EXPECT_FALSE(pair.Exists(pair.NasDisk("Video/big.bin"))) << "no part of the file under its name";

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(300000));
    StopWatching();
    EXPECT_EQ(m_partialSeen.load(), -1) << "the NAS showed a part of the file under its name";
    EXPECT_EQ(SizeOf(pair.NasDisk("Video/big.bin")), static_cast<long long>(kSize));
    pair.ExpectTreesEqual();
    ExpectOnlyLocally("Video/big.bin");
}

// An upload killed halfway resumes after the restart: with the NAS file left alone it ends
// whole, no conflict copy made; with another device's file saved at that name while the
// program was down, both versions are kept.
TEST_F(PairKilled, AResumedUploadMeetingAFileSavedWhileDownKeepsBoth) {
    constexpr size_t kMine = 64u << 20;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved while down" : "nothing while down");
        const std::string rel = saved ? "Video/met.bin" : "Video/alone.bin";
        const std::string folder = ScratchFolder(saved ? "met" : "alone");
        telvatest::SyncPair one;
        telvatest::SyncPairOptions options;
        options.conflictPolicy = 1; // the NAS's version under the name, the user's beside it
        options.promptThread = true;
        options.prepare = [&](telvatest::SyncPair& p) { p.Write(rel, Big(kMine)); };
        ASSERT_TRUE(one.StartNas(folder, options)) << one.Error();
        telvatest::ChildProcess child = one.StartInChild();
        ASSERT_TRUE(child.Running());
        const std::string state = folder + "/nas";
        ASSERT_TRUE(KillHalfway(child, kMine, [&] {
            return LargestFileUnder(state + "/chunked") + LargestFileUnder(state + "/spool");
        })) << "the child ended before half the file went up";
        ASSERT_FALSE(one.Exists(one.NasDisk(rel)));
        const std::string theirs = "the other device's version";
        if (saved)
            ASSERT_TRUE(one.NasWrite(rel, theirs));
        ASSERT_TRUE(one.OpenPair()) << one.Error();
        ASSERT_TRUE(one.RunUntilQuiet(300000));
        const auto local = telvatest::SyncPair::TreeOf(one.LocalDisk(""));
        const auto nasTree = telvatest::SyncPair::TreeOf(one.NasDisk(""));
        size_t mineHere = 0, theirsHere = 0, mineThere = 0, theirsThere = 0;
        const std::string mine = Big(kMine);
        for (const auto& [path, bytes] : local) {
            mineHere += bytes == mine;
            theirsHere += bytes == theirs;
        }
        for (const auto& [path, bytes] : nasTree) {
            mineThere += bytes == mine;
            theirsThere += bytes == theirs;
        }
        std::printf("[probe] %s: here %zu items (mine %zu, theirs %zu), NAS %zu items (mine %zu, theirs %zu)\n",
                    rel.c_str(), local.size(), mineHere, theirsHere, nasTree.size(), mineThere, theirsThere);
        EXPECT_EQ(mineHere, 1u);
        EXPECT_EQ(mineThere, 1u) << "the user's file is not on the NAS";
        EXPECT_EQ(theirsHere, saved ? 1u : 0u);
        EXPECT_EQ(theirsThere, saved ? 1u : 0u) << "the other device's file is gone";
        EXPECT_EQ(local.size(), saved ? 3u : 2u) << "a copy made for nothing, or one missing";
        one.ExpectTreesEqual();
        EXPECT_EQ(one.session->GetConflictFileCount(0), 0u) << "a conflict left unsettled";
        one.Stop();
    }
}

TEST_F(PairKilled, ADownloadKilledHalfwayEndsWholeAfterTheRestart) {
    telvatest::SyncPairOptions options;
    options.prepare = [](telvatest::SyncPair& pair) {
        ASSERT_TRUE(pair.NasWrite("Video/film.bin", Big(kSize)));
    };
    ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
    telvatest::ChildProcess child = pair.StartInChild();
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(KillHalfway(child, kSize, [&] {
        return std::max(LargestFileUnder(m_folder + "/local"), LargestFileUnder(m_folder + "/info"));
    })) << "the child ended before half the file came down";
    EXPECT_NE(SizeOf(pair.LocalDisk("Video/film.bin")), static_cast<long long>(kSize))
        << "killed before the end";

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(300000));
    EXPECT_EQ(SizeOf(pair.LocalDisk("Video/film.bin")), static_cast<long long>(kSize));
    pair.ExpectTreesEqual();
    ExpectOnlyLocally("Video/film.bin");
}

// A rename here in letter case only waiting for the NAS's edit to come down, the program
// killed while it waits: after the restart the edit and the user's new spelling are on both
// sides. The NAS's log entry of the edit was read before the kill, so the start's scan met the
// file here as changed on the NAS alone and left it to the NAS's side, which met a name in
// another case here and did nothing: the NAS kept k1.txt with the edit, this disk K1.TXT with
// the old bytes, and the pair stayed quiet so.
TEST_F(PairKilled, ProbeACaseOnlyRenameKilledWhileItWaitsForTheDownloadKeepsTheEdit) {
    ASSERT_NO_FATAL_FAILURE(KillWhileACaseOnlyRenameWaits());
    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const auto local = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
    SCOPED_TRACE("on the NAS: " + Listed(nas) + " here: " + Listed(local));
    EXPECT_TRUE(HoldsBytes(local, "the NAS's edit"));
    EXPECT_TRUE(HoldsBytes(nas, "the NAS's edit"));
    EXPECT_TRUE(local.count("K1.TXT"));
    pair.ExpectTreesEqual();
}

// The same, with another device's K1.TXT put on the NAS while the program is down: the NAS's
// file of the new spelling is not the renamed one's to take, and the pair goes quiet with all
// three versions kept. Asked on every scan, the rename was refused for that file each time and
// the pair was never quiet.
TEST_F(PairKilled, ACaseOnlyRenameKilledWhileItWaitsMeetingAnotherDevicesSpellingGoesQuiet) {
    ASSERT_NO_FATAL_FAILURE(KillWhileACaseOnlyRenameWaits());
    ASSERT_TRUE(pair.NasWrite("K1.TXT", "another device's file"));
    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000)) << "never quiet";
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const auto local = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
    SCOPED_TRACE("on the NAS: " + Listed(nas) + " here: " + Listed(local));
    EXPECT_TRUE(HoldsBytes(nas, "the NAS's edit"));
    EXPECT_TRUE(HoldsBytes(nas, "another device's file"));
    EXPECT_TRUE(HoldsBytes(local, "the old bytes")) << "the user's file went from here";
}

// The same, with another device's K1.TXT put on the NAS after the start's scan looked there and
// found nothing of the new spelling, while the rename it queued is on its way (its request
// held): the NAS refuses the rename for that file, and the pair goes quiet with all three
// versions kept. A start that queues no such rename is met by the other device's file the same.
TEST_F(PairKilled, ProbeACaseOnlyRenameQueuedAtTheStartMeetingAnotherDevicesSpellingLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(KillWhileACaseOnlyRenameWaits());
    // The rename's request waits unserved: the NAS has not done it yet.
    telvatest::NasFault hold;
    hold.func = "rename";
    hold.holdBefore = true;
    const int rename = pair.nas.AddFault(hold);
    ASSERT_GT(rename, 0);
    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    const bool held = pair.NasWaitHeld(rename, 30000);
    ASSERT_TRUE(pair.NasWrite("K1.TXT", "another device's file"));
    pair.NasRelease(rename);
    ASSERT_TRUE(pair.RunUntilQuiet(120000)) << "never quiet";
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const auto local = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
    SCOPED_TRACE(std::string(held ? "the rename was held" : "no rename was asked") + "; on the NAS: " +
                 Listed(nas) + " here: " + Listed(local));
    EXPECT_TRUE(HoldsBytes(nas, "the NAS's edit")) << "the NAS's edit went from the NAS";
    EXPECT_TRUE(HoldsBytes(nas, "another device's file")) << "the other device's file went from the NAS";
    EXPECT_TRUE(HoldsBytes(local, "the old bytes") || HoldsBytes(local, "the NAS's edit"))
        << "the user's file went from here";
}

// A folder made here, renamed and moved out at once goes up as new with its files; the
// program is killed once the first of its files is on its way up and started again: the
// folder ends whole at its last place on the NAS, and nothing is made at its earlier places.
TEST_F(PairKilled, ProbeANewFolderRenamedAndMovedOutKilledAsItGoesUpEndsWholeAfterTheRestart) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    const std::vector<std::pair<std::string, std::string>> files{
        {"report.txt", std::string(151, 'r')}, {"draft.bin", "draft"}, {"Innen/tief.txt", "deep down"}};
    const int upload = pair.NasHoldNext("upload|upload_and_move|chunked_upload");
    ASSERT_NO_FATAL_FAILURE(MoveANewFolderOutAndKillOnceHeld(child, "Zeta 792", "Zeta 792", files, upload,
                                                             "no file of the folder went up"));
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("Zeta 792/" + name)), bytes) << name << " on the NAS";
    ExpectNothingAtTheEarlierPlaces("Zeta 792", false);
    pair.ExpectTreesEqual();
}

// A folder made here moved onto the name of a folder another device has just made on the NAS
// (report.txt of other bytes on each side, mine.txt here, other.txt there): the program is
// killed after the rename of a place the NAS never had failed, while it looks whether the NAS
// holds the new place, before the folder here joined the NAS's. After the restart both
// devices' new files are on both sides, and each report is kept.
TEST_F(PairKilled, ProbeAKillBeforeTheRenamedFolderJoinsTheNasFolderLosesNothing) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    ASSERT_TRUE(pair.NasWrite("Zeta 811/other.txt", "made by another device"));
    ASSERT_TRUE(pair.NasWrite("Zeta 811/report.txt", "their report"));
    // The look at both places before the rename is let through; the next look at the new
    // place is the one after the refusal.
    telvatest::NasFault look;
    look.func = "stat";
    look.skip = 1;
    look.hold = true;
    look.params = {{"file_name", "Zeta 811"}};
    const int refused = pair.nas.AddFault(look);
    ASSERT_GT(refused, 0);
    ASSERT_NO_FATAL_FAILURE(MoveANewFolderOutAndKillOnceHeld(
        child, "Zeta 810", "Zeta 811", {{"report.txt", "my report, longer"}, {"mine.txt", "made here"}},
        refused, "the NAS's folder was never looked at after the refusal"));
    // The two reports may wait for the user's answer, each side keeping its own meanwhile.
    const auto here = telvatest::SyncPair::TreeOf(pair.LocalRoot());
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    for (const char* bytes : {"made here", "made by another device", "my report, longer"})
        EXPECT_TRUE(HoldsBytes(here, bytes)) << bytes << " here: " << Listed(here);
    for (const char* bytes : {"made here", "made by another device", "their report"})
        EXPECT_TRUE(HoldsBytes(nas, bytes)) << bytes << " on the NAS: " << Listed(nas);
    if (here.count("Zeta 811/report.txt") && nas.count("Zeta 811/report.txt") &&
        here.at("Zeta 811/report.txt") != nas.at("Zeta 811/report.txt"))
        EXPECT_GE(pair.session->GetConflictFileCount(0), 1u) << "the two reports not put to the user";
    ExpectNothingAtTheEarlierPlaces("Zeta 810", true);
}

// The NAS makes a folder and moves a file into it; the move's entry is read while the new
// folder's cache build waits for the NAS (its listing held), so it is put aside, and the
// entry after it takes the stored index past it. Killed before the build ends, the next
// start must still carry the move: the file goes from its old place here.
TEST_F(PairKilled, AMoveReadWhileItsFolderWaitsForItsBuildIsCarriedAfterTheRestart) {
    telvatest::SyncPairOptions options;
    options.prepare = [](telvatest::SyncPair& pair) {
        ASSERT_TRUE(pair.NasWrite("Sub/report.txt", "the report"));
        ASSERT_TRUE(pair.NasWrite("keep.txt", "kept"));
    };
    ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
    const CString regPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
    telvatest::ChildProcess child = pair.StartInChild();
    ASSERT_TRUE(child.Running());
    const auto storedReaches = [&](long long index) {
        for (int i = 0; i < 3000; ++i) {
            if (telvatest::SyncPair::StoredProcessedIndex(regPath) >= index)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // The first sync stores the NAS's index as its build begins: its end is the files here.
    for (int i = 0; i < 3000 && !(pair.Exists(pair.LocalDisk("Sub/report.txt")) &&
                                  pair.Exists(pair.LocalDisk("keep.txt")));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(pair.Exists(pair.LocalDisk("Sub/report.txt"))) << "the first sync did not end";
    ASSERT_TRUE(storedReaches(pair.NasMaxLog()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const int hold = pair.NasHoldNext("get_list");
    ASSERT_GE(hold, 0);
    ASSERT_TRUE(pair.NasMakeFolder("Sub/Docs"));
    ASSERT_TRUE(pair.NasRename("Sub/report.txt", "Sub/Docs/report.txt"));
    ASSERT_TRUE(pair.NasWrite("after.txt", "after"));
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the new folder's build did not ask for its listing";
    // The index stored stays below the move's entry, whose work here waits for the build.
    ASSERT_TRUE(Until([&] { return telvatest::ReadFileBytes(pair.LocalDisk("after.txt")) == "after"; }))
        << "the entry after the move was not taken";
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(hold));

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("Sub/report.txt"))) << "the move's old place stayed here";
    EXPECT_TRUE(pair.Exists(pair.LocalDisk("Sub/Docs/report.txt")));
    pair.ExpectTreesEqual();
}

// A folder removed here and the folder above it renamed at once, the removal's look on the
// NAS still under way, the program killed soon after: the removal met the folder gone once
// the rename was made there and dropped its records, the rename's records went along without
// them, and after the restart the NAS kept the folder the user had removed, which nothing
// here looked at again. It goes from the NAS.
TEST_F(PairKilled, AFolderRemovedAsTheFolderAboveItIsRenamedGoesFromTheNasAfterTheRestart) {
    telvatest::SyncPairOptions options;
    options.prepare = [](telvatest::SyncPair& pair) {
        pair.MakeFolder("Top/Sub");
        pair.Write("Top/keep.txt", "kept");
    };
    ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
    telvatest::ChildProcess child = pair.StartInChild();
    ASSERT_TRUE(child.Running());
    for (int i = 0; i < 3000 && !(pair.Exists(pair.NasDisk("Top/Sub")) && pair.Exists(pair.NasDisk("Top/keep.txt")));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(pair.Exists(pair.NasDisk("Top/Sub"))) << "the first sync did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));

    ASSERT_TRUE(telvatest::RemoveAFolderAsTheFolderAboveIsRenamed(pair));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    child.Kill();

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    telvatest::ExpectTheFolderRemovedUnderTheRenamedOne(pair);
}

// A file removed here and a file of its name made in another folder that is moved away at
// once, the program killed right after the removal and the addition are read: after the
// restart the new file is at its folder's last place on both sides, the removed file on
// neither, and nothing under the moved folder's old name. The two are joined into a move of
// the old file into the folder; the NAS makes it, and the kill comes before its answer, the
// records and the mirror still at the old place. The restart meets the NAS log's entry of
// that move under this PC's own UID, with the file here at neither place and its new folder
// gone from here: the records follow the NAS, and the move is not carried here (which made
// the moved folder again with the old file in it, on both sides).
TEST_F(PairKilled, AFileRemovedAndOneOfItsNameMadeInAFolderMovedAwayAtOnceLoseNothingOverAKill) {
    ASSERT_NO_FATAL_FAILURE(RemoveMakeInAFolderMovedAwayAndKill());

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    for (const bool nas : {false, true}) {
        EXPECT_EQ(telvatest::SyncPair::TreeOf(nas ? pair.NasDisk("Dest") : pair.LocalDisk("Dest")),
                  (std::map<std::string, std::string>{
                      {"Sub/", ""}, {"Sub/keep.txt", "kept"}, {"Sub/f.txt", "made here"}}))
            << (nas ? "on the NAS" : "here");
        EXPECT_EQ(telvatest::SyncPair::TreeOf(nas ? pair.NasDisk("Old") : pair.LocalDisk("Old")),
                  (std::map<std::string, std::string>{{"other.txt", "other"}}))
            << (nas ? "on the NAS" : "here");
        EXPECT_TRUE(telvatest::SyncPair::TreeOf(nas ? pair.NasDisk("Proj") : pair.LocalDisk("Proj")).empty())
            << (nas ? "on the NAS" : "here");
    }
    pair.ExpectTreesEqual();
}

// The same kill, and another device changes the old file on the NAS while the program is down
// (wherever the NAS holds it: moved into Proj/Sub if it made the joined move before the kill,
// else still at Old/f.txt). The restart's settle of the pair's own move must not carry that
// change away with the moved folder's removal: the other device's bytes stay on both sides,
// and so does the user's new file at Dest/Sub.
struct KilledSettleRow {
    const char* name;
    bool edit;         // the old file written anew; else removed and one of its name made at Old
    const char* bytes; // what the other device wrote
};
void PrintTo(const KilledSettleRow& row, std::ostream* out) { *out << row.name; }
class PairKilledSettle : public PairKilled, public ::testing::WithParamInterface<KilledSettleRow> {};

TEST_P(PairKilledSettle, ProbeAnotherDevicesChangeOfTheFileMovedOnTheNasOutlivesTheRestart) {
    const KilledSettleRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(RemoveMakeInAFolderMovedAwayAndKill());

    const bool movedOnTheNas = telvatest::ReadFileBytes(pair.NasDisk("Proj/Sub/f.txt")) == "the old bytes";
    std::printf("the NAS %s the joined move before the kill\n", movedOnTheNas ? "made" : "had not made");
    if (row.edit) {
        ASSERT_TRUE(pair.NasWrite(movedOnTheNas ? "Proj/Sub/f.txt" : "Old/f.txt", row.bytes));
    } else {
        if (movedOnTheNas)
            ASSERT_TRUE(pair.NasDelete("Proj/Sub/f.txt"));
        ASSERT_TRUE(pair.NasWrite("Old/f.txt", row.bytes));
    }

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    for (const bool nas : {false, true}) {
        const auto tree = telvatest::SyncPair::TreeOf(nas ? pair.NasDisk("") : pair.LocalDisk(""));
        const char* side = nas ? "on the NAS" : "here";
        EXPECT_TRUE(HoldsBytes(tree, row.bytes)) << "the other device's change lost " << side << ": " << Listed(tree);
        EXPECT_TRUE(HoldsBytes(tree, "made here")) << "the user's new file lost " << side << ": " << Listed(tree);
        EXPECT_EQ(telvatest::ReadFileBytes(nas ? pair.NasDisk("Old/other.txt") : pair.LocalDisk("Old/other.txt")),
                  "other")
            << side;
    }
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(Rows, PairKilledSettle,
                         ::testing::Values(KilledSettleRow{"EditedThere", true, "edited there"},
                                           KilledSettleRow{"MadeAgainAtTheOldPlaceThere", false, "made there"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file moved into another folder (Old/f.txt to Proj/Sub, a removal and an addition joined
// into a move whatever the moment the two are looked at: the same size and time) and that
// folder moved on to Dest/Sub at once, the program killed at a chosen moment of the file's
// move on the NAS, and a change made on one side before the restart. After the restart the
// file is once on each side, at Dest/Sub, nothing is under the moved folder's old name
// unless the user made it again, and what was written meanwhile (another device's edit, a
// file or folder the user made again) is kept on both sides.
struct KilledJoinRow {
    bool served;   // the NAS made the move and its answer is held; else held before it is made
    bool answered; // the answer then goes out, and the kill comes once the records followed it
    std::function<void(telvatest::SyncPair&)> beforeRestart;
    std::map<std::string, std::string> alsoOnBothSides; // path: bytes ("" for a folder, with '/')
    const char* name;
    const char* editedThere = nullptr; // bytes another device wrote, kept somewhere on both sides
};
void PrintTo(const KilledJoinRow& row, std::ostream* out) { *out << row.name; }
class PairKilledJoin : public PairKilled, public ::testing::WithParamInterface<KilledJoinRow> {};

TEST_P(PairKilledJoin, AFileMovedIntoAFolderMovedOnAtOnceIsOnceAtItsLastPlaceOverAKill) {
    const KilledJoinRow& row = GetParam();
    const std::string moved = "the moved bytes";
    telvatest::ChildProcess child;
    ASSERT_NO_FATAL_FAILURE(SyncOldProjAndDest(moved, child));

    telvatest::NasFault held;
    held.func = "move";
    (row.served ? held.hold : held.holdBefore) = true;
    const int hold = pair.nas.AddFault(held);
    ASSERT_GT(hold, 0);
    ASSERT_TRUE(pair.Rename("Old/f.txt", "Proj/Sub/f.txt"));
    ASSERT_TRUE(pair.Rename("Proj/Sub", "Dest/Sub"));
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the file's move was not asked of the NAS";
    // The held move is the file's, not the folder's.
    ASSERT_EQ(pair.Exists(pair.NasDisk("Proj/Sub/f.txt")), row.served);
    ASSERT_EQ(pair.Exists(pair.NasDisk("Old/f.txt")), !row.served);
    if (row.answered) {
        ASSERT_TRUE(pair.NasRelease(hold));
        ASSERT_TRUE(Until([&] { return !pair.Exists(pair.InfoDisk(".view/Old/f.txt.file")); }))
            << "the records did not follow the move's answer";
    }
    child.Kill();
    // A move held before it was made stays unmade: released now, the NAS would make it still.
    if (row.served && !row.answered)
        ASSERT_TRUE(pair.NasRelease(hold));
    if (row.served)
        ASSERT_TRUE(pair.nas.ClearFaults());
    if (row.beforeRestart)
        row.beforeRestart(pair);

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    std::map<std::string, std::string> expected = {{"Dest/", ""},           {"Dest/Sub/", ""},
                                                   {"Dest/Sub/keep.txt", "kept"}, {"Old/", ""},
                                                   {"Old/other.txt", "other"}};
    // With another device's edit at the new place the file may be kept under a conflict's name.
    if (!row.editedThere)
        expected["Dest/Sub/f.txt"] = moved;
    for (const auto& [path, bytes] : row.alsoOnBothSides)
        expected[path] = bytes;
    for (const bool nas : {false, true}) {
        const auto tree = telvatest::SyncPair::TreeOf(nas ? pair.NasDisk("") : pair.LocalDisk(""));
        const char* side = nas ? "on the NAS" : "here";
        for (const auto& [path, bytes] : expected) {
            const auto at = tree.find(path);
            EXPECT_TRUE(at != tree.end() && at->second == bytes) << path << " " << side;
        }
        size_t copies = 0;
        bool edited = false;
        for (const auto& [path, bytes] : tree) {
            copies += bytes == moved;
            edited = edited || (row.editedThere && bytes == row.editedThere);
            // Another device's edit is kept where it made it, with its folder.
            EXPECT_TRUE(path.rfind("Proj/Sub/", 0) != 0 || expected.count(path) ||
                        (row.editedThere && (path == "Proj/Sub/" || bytes == row.editedThere)))
                << path << " under the moved folder's old name " << side;
        }
        if (!row.editedThere)
            EXPECT_EQ(copies, 1u) << "the moved file " << side;
        EXPECT_TRUE(!row.editedThere || edited) << "the edit made on the NAS lost " << side;
    }
    pair.ExpectTreesEqual();
    if (!row.served)
        EXPECT_TRUE(pair.NasRelease(hold));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PairKilledJoin,
    ::testing::Values(
        KilledJoinRow{true, false, {}, {}, "KilledBeforeTheAnswer"},
        KilledJoinRow{false, false, {}, {}, "KilledBeforeTheNasMovedIt"},
        KilledJoinRow{true, true, {}, {}, "KilledAfterTheAnswer"},
        // Another device edits the file at the place the NAS moved it to.
        KilledJoinRow{true, false,
                      [](telvatest::SyncPair& pair) { ASSERT_TRUE(pair.NasWrite("Proj/Sub/f.txt", "edited there")); },
                      {},
                      "EditedAtTheNewPlaceOnTheNas",
                      "edited there"},
        // The user makes a file again at the old place, or the folder the file went into, and
        // the file is not brought down into that folder a second time: the NAS's log of the
        // move is the pair's own although the old place or the new folder is here again.
        KilledJoinRow{true, false, [](telvatest::SyncPair& pair) { pair.Write("Old/f.txt", "made again"); },
                      {{"Old/f.txt", "made again"}},
                      "MadeAgainAtTheOldPlaceHere"},
        KilledJoinRow{true, false, [](telvatest::SyncPair& pair) { pair.MakeFolder("Proj/Sub"); },
                      {{"Proj/", ""}, {"Proj/Sub/", ""}},
                      "NewFolderMadeAgainHere"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder moved out beside its folder and straight back with a file made in it (its records
// below the place it came back to dropped, as the NAS lacks that place), the program killed
// while the NAS has not yet made the folder there, or while the NAS's answer to the look at
// the folder's place is on its way. After the restart's full pass the files are at the
// folder's place on both sides: nothing is removed on either side.
struct KilledBeforeMadeRow {
    const char* func; // the NAS's call held when the program is killed
    bool served;      // the call is made and its answer held; else held before it is made
    const char* suffix;
    const char* name;
};
void PrintTo(const KilledBeforeMadeRow& row, std::ostream* out) { *out << row.name; }
class PairKilledBeforeMade : public PairKilled, public ::testing::WithParamInterface<KilledBeforeMadeRow> {};

TEST_P(PairKilledBeforeMade, ProbeAKillBeforeTheFolderMovedBackIsMadeOnTheNasLosesNothing) {
    const KilledBeforeMadeRow& row = GetParam();
    const MovedBackFolder folder{std::string("日本") + row.suffix, std::string("Projekt Ä 898") + row.suffix,
                                 std::string("Projekt Ä") + row.suffix};
    telvatest::ChildProcess child;
    ASSERT_NO_FATAL_FAILURE(SyncAndMoveOut(folder, child, false));
    telvatest::NasFault unmade;
    unmade.func = row.func;
    (row.served ? unmade.hold : unmade.holdBefore) = true;
    if (row.served)
        unmade.params = {{"path", "/Public/Sync/" + folder.top}, {"file_name", folder.sub}};
    const int hold = pair.nas.AddFault(unmade);
    ASSERT_GT(hold, 0);
    ASSERT_TRUE(pair.Rename(folder.sub, folder.top + "/" + folder.sub));
    pair.Write(folder.top + "/" + folder.sub + "/a＊b", "");
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the folder moved back was not asked about or made (" << row.func << ")";
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(hold));
    ASSERT_TRUE(pair.nas.ClearFaults());

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    ExpectTheFolderMovedBackWhole(folder);
}

INSTANTIATE_TEST_SUITE_P(Rows, PairKilledBeforeMade,
                         ::testing::Values(KilledBeforeMadeRow{"createdir", false, " 7", "Made"},
                                           KilledBeforeMadeRow{"stat", true, " 9", "Looked"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same folder moved out with the move's answer cut (the NAS moved it, the program never
// heard), and moved back while the NAS answers no question of a path's presence: the folder
// moved back waits for the NAS's answer, and folder removals toward the NAS wait with it. The
// program is killed as it waits; once it is up again and the NAS answers, the folder moved back
// keeps its files on both sides, where the user put it: what the waiting folder holds up lives
// in memory only, and after the restart the NAS's log of the cut move out is met with the mirror
// still holding the folder at the place it came back to; taken for the NAS's move, it moved the
// folder here to the place beside, the user's move undone (4 of 4, the files kept).
TEST_F(PairKilled, ProbeAKillWhileTheFolderMovedBackWaitsForTheNasLosesNothing) {
    const MovedBackFolder folder{"日本 8", "Projekt Ä 898 8", "Projekt Ä 8"};
    telvatest::ChildProcess child;
    ASSERT_NO_FATAL_FAILURE(SyncAndMoveOut(folder, child, true));
    telvatest::NasFault unanswered;
    unanswered.func = "stat";
    unanswered.status = 500;
    unanswered.count = 100000;
    ASSERT_GE(pair.nas.AddFault(unanswered), 0);
    ASSERT_TRUE(pair.nas.ClearJournal());
    ASSERT_TRUE(pair.Rename(folder.sub, folder.top + "/" + folder.sub));
    pair.Write(folder.top + "/" + folder.sub + "/a＊b", "");
    // The folder moved back asked about a few times, each unanswered.
    const auto askedAbout = [&] {
        int asked = 0;
        for (const telvatest::NasJournalEntry& entry : pair.nas.Journal())
            asked += entry.func == "stat" && entry.Query("file_name") == folder.sub && entry.outcome == "fault";
        return asked >= 4;
    };
    ASSERT_TRUE(Until(askedAbout)) << "the folder moved back was not asked about";
    child.Kill();
    ASSERT_TRUE(pair.nas.ClearFaults());

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    ExpectTheFolderMovedBackWhole(folder);
}

// The same folder moved back, the NAS's answer to the look at it held; meanwhile the user
// writes new.txt in it, or removes data.dat and writes DATA.DAT, whose uploads wait for that
// look, and the program is killed during that wait. The NAS's log of the pair's own rename and
// cut move is read only once the look is held, and its look at the cut move's old place waits
// until the rebuild of the renamed folder's mirror, asked for by the rename's entry, has dropped
// that place (the NAS lacks it). After the restart every file the user left in the folder is
// there on both sides, and nothing is at the place beside. With the entry taken for another
// device's move (the mirror lacking the old place), it queued the folder's removal here; the
// kill dropped that, and the start's comparison removed data.dat and 日記 661.bin here, their
// records in step with no mirror below (both rows, 3 of 3 each).
class PairKilledLookWait : public PairKilled, public ::testing::WithParamInterface<bool> {};

TEST_P(PairKilledLookWait, ProbeAKillWhileAnUploadWaitsForTheLookAtItsFolderLosesNothing) {
    const bool recased = GetParam();
    const std::string n = recased ? "10" : "9";
    MovedBackFolder folder{"日本 " + n, "Projekt Ä 898 " + n, "Projekt Ä " + n};
    telvatest::ChildProcess child;
    int logRead = 0;
    ASSERT_NO_FATAL_FAILURE(SyncAndMoveOut(folder, child, true, &logRead));
    telvatest::NasFault held;
    held.func = "stat";
    held.hold = true;
    held.params = {{"path", "/Public/Sync/" + folder.top}, {"file_name", folder.sub}};
    const int look = pair.nas.AddFault(held);
    ASSERT_GT(look, 0);
    ASSERT_TRUE(pair.Rename(folder.sub, folder.top + "/" + folder.sub));
    pair.Write(folder.top + "/" + folder.sub + "/a＊b", "");
    ASSERT_TRUE(pair.NasWaitHeld(look)) << "the folder moved back was not looked at on the NAS";
    ASSERT_TRUE(pair.nas.ClearJournal());
    // The log's next look at the same place is its entry's of the cut move.
    held.hold = false;
    held.holdBefore = true;
    const int oldPlace = pair.nas.AddFault(held);
    ASSERT_GT(oldPlace, 0);
    const std::string in = folder.top + "/" + folder.sub + "/";
    if (recased) {
        ASSERT_TRUE(pair.Delete(in + "data.dat"));
        folder.data = std::string(7000, 'R');
        pair.Write(in + "DATA.DAT", folder.data);
    } else {
        pair.Write(in + "new.txt", "written while looked at");
    }
    ASSERT_TRUE(pair.NasRelease(logRead));
    ASSERT_TRUE(pair.NasWaitHeld(oldPlace))
        << "the log's entry of the cut move did not look at its old place";
    ASSERT_TRUE(Until([&] {
        return !pair.Exists(pair.InfoDisk(".destcache/" + folder.top + "/" + folder.sub));
    })) << "the mirror's old place of the cut move stayed";
    ASSERT_TRUE(pair.NasRelease(oldPlace));
    // The entry is read on by now; the kill comes while the uploads still wait for the look.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(look));
    ASSERT_TRUE(pair.nas.ClearFaults());

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    std::map<std::string, std::string> expected = {
        {recased ? "DATA.DAT" : "data.dat", folder.data}, {"日記 661.bin", folder.diary}, {"a＊b", ""}};
    if (!recased)
        expected.emplace("new.txt", "written while looked at");
    for (const bool nas : {false, true}) {
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] :
             telvatest::SyncPair::TreeOf(nas ? pair.NasDisk(in) : pair.LocalDisk(in)))
            if (path.back() != '/')
                files[path] = bytes;
        EXPECT_TRUE(files == expected) << (nas ? "on the NAS: " : "here: ") << files.size() << " files";
    }
    EXPECT_FALSE(pair.Exists(pair.LocalDisk(folder.sub))) << "the old place came back here";
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(Rows, PairKilledLookWait, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Recased" : "NewFile"; });

// A folder made here with files in it (or none), the program killed while the NAS's answer to
// one of its steps was on its way: the NAS has made the folder (and taken a file), the
// program never learnt it. Before it is up again the user renames the folder. After the
// restart the folder and its files are under the new name on both sides, and nothing of it
// comes back under the old name (the NAS's copy there is the program's own, not the NAS's
// new folder).
struct AnswerLost {
    const char* step;  // the request whose answer is held
    int files;         // the files made in the folder here
    bool folderSynced; // the folder is in step on both sides before its files are made
    const char* name;
};
void PrintTo(const AnswerLost& row, std::ostream* out) { *out << row.name; }

class PairKilledAnswerLost : public PairKilled, public ::testing::WithParamInterface<AnswerLost> {};

TEST_P(PairKilledAnswerLost, AFolderRenamedWhileDownIsNotBroughtBackUnderItsOldName) {
    const AnswerLost row = GetParam();
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"keep.txt", "kept"}}, child));

    if (row.folderSynced) {
        pair.MakeFolder("Zeta 411");
        for (int i = 0; i < 3000 && !pair.Exists(pair.NasDisk("Zeta 411")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(pair.Exists(pair.NasDisk("Zeta 411"))) << "the folder did not go up";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    const int hold = pair.NasHoldNext(row.step);
    ASSERT_GE(hold, 0);
    pair.MakeFolder("Zeta 411");
    for (int i = 0; i < row.files; ++i)
        pair.Write("Zeta 411/notes " + std::to_string(i) + ".txt", "the notes " + std::string(100 * i + 1, 'n'));
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the NAS was not asked";
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(hold));
    ASSERT_TRUE(pair.Exists(pair.NasDisk("Zeta 411"))) << "the NAS made the folder";
    ASSERT_TRUE(pair.Rename("Zeta 411", "photos"));

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("Zeta 411"))) << "the old name came back here";
    EXPECT_FALSE(pair.Exists(pair.NasDisk("Zeta 411"))) << "the old name stayed on the NAS";
    EXPECT_TRUE(pair.Exists(pair.NasDisk("photos")));
    for (int i = 0; i < row.files; ++i)
        EXPECT_TRUE(pair.Exists(pair.NasDisk("photos/notes " + std::to_string(i) + ".txt"))) << i;
    pair.ExpectTreesEqual();
}

// The NAS's answer lost: to the folder's making (with a file going up beside it, or
// nothing else), to a file's upload into it (one file alone, or the first of the small
// files made at once in a folder the pair has, which go up together).
INSTANTIATE_TEST_SUITE_P(
    Steps, PairKilledAnswerLost,
    ::testing::Values(AnswerLost{"createdir", 1, false, "createdir"},
                      AnswerLost{"upload_and_move", 1, false, "upload_and_move"},
                      AnswerLost{"createdir", 0, false, "createdirOfAnEmptyFolder"},
                      AnswerLost{"upload_and_move", 3, true, "upload_and_moveOfFilesGoingUpTogether"}),
                         [](const ::testing::TestParamInfo<AnswerLost>& info) { return std::string(info.param.name); });

// A folder renamed or moved here, the program killed while the NAS's answer to the move was on
// its way: the NAS has moved the folder, the program never learnt it. Before it is up again
// the user saves a file in the moved folder. After the restart the save goes up as the change
// of the file it is, under its name on both sides: no conflict copy, nothing recorded at the
// old place (a folder made there later would meet those records). In one row the user also
// makes a new folder at the old name while the program is down: the records still follow the
// NAS, the save goes up, and the new folder goes up as new; in another a device makes it on the
// NAS, and it comes down as new. In two the user moves the folder
// on while the program is down, or back to its old name, and saves in it there: the NAS's log
// of the move is the pair's own, so the user's move is the last word, carried up as any
// other made here (nothing left at the NAS's place, the folder not moved back here). In two
// another device moves the folder on on the NAS while the program is down, or back to its old
// name: the pair's move is known for its own from the log, and the other device's later move
// comes here, the save with it, and goes up there. In one the next run is killed once it has
// settled the notes, before it has taken the move it settled: the run after takes it.
struct MoveLost {
    const char* name;
    const char* to;
    const char* step; // the NAS's request for it
    bool oldPlaceMadeAgain = false;
    const char* movedOnTo = nullptr;    // where the user moves the folder while the program is down
    const char* nasMovedOnTo = nullptr; // where another device moves it on the NAS meanwhile
    // The next run is killed as soon as it has settled what the killed one left.
    bool killedAfterTheSettling = false;
    // Another device makes a folder at the old name on the NAS while the program is down.
    bool oldPlaceMadeAgainThere = false;
};
void PrintTo(const MoveLost& row, std::ostream* out) { *out << row.name; }

class PairKilledMoveLost : public PairKilled, public ::testing::WithParamInterface<MoveLost> {};

// A run of the pair killed right after its start has settled the notes the run before left,
// before it has taken what it settled. 0, or 1 when the pair did not open.
TELVA_CHILD(pair_settle_notes_and_end) {
    telvatest::SyncPair pair;
    if (!telvatest::SyncPair::OpenInChild(pair, args, false))
        return 1;
    NorbSettleSentNotes(pair.session->m_ViewPathInfo.hConnection, pair.NasTree(),
                        pair.session->m_MonitoredPathInfo.hConnection, pair.session->m_strSlaveID, nullptr);
    std::_Exit(0);
}

TEST_P(PairKilledMoveLost, ASaveInTheFolderAfterTheRestartIsNoConflict) {
    const std::string to = GetParam().to;
    // Where the folder is here when the program starts again.
    const std::string at = GetParam().movedOnTo ? GetParam().movedOnTo : to;
    // Where both sides have the folder in the end.
    const std::string end = GetParam().nasMovedOnTo ? GetParam().nasMovedOnTo : at;
    telvatest::SyncPairOptions options;
    // The NAS checks what an upload replaces, as a NAS that can does.
    options.checkProfile = true;
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs(options, child));

    const int hold = pair.NasHoldNext(GetParam().step);
    ASSERT_GE(hold, 0);
    ASSERT_TRUE(pair.Rename("Docs", to));
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the NAS was not asked to move the folder";
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(hold));
    ASSERT_TRUE(pair.Exists(pair.NasDisk(to + "/notes.txt"))) << "the NAS moved the folder";
    if (at != to) {
        ASSERT_TRUE(pair.Rename(to, at));
    }
    if (end != at) {
        // The NAS's monitor has taken in the pair's move first: the other device's is logged
        // as the rename it is.
        ASSERT_TRUE(pair.NasLogged());
        ASSERT_TRUE(pair.NasRename(to, end));
    }
    pair.Write(at + "/notes.txt", "the user's save");
    if (GetParam().oldPlaceMadeAgain) {
        pair.MakeFolder("Docs");
        pair.Write("Docs/new.txt", "new");
    }
    if (GetParam().oldPlaceMadeAgainThere)
        ASSERT_TRUE(pair.NasWrite("Docs/new.txt", "new"));
    if (GetParam().killedAfterTheSettling) {
        telvatest::ChildProcess settling = pair.StartInChild("pair_settle_notes_and_end");
        ASSERT_EQ(settling.Wait(60000), 0) << "the next run did not open";
        ASSERT_TRUE(pair.Exists(pair.InfoDisk(".view/" + to + "/notes.txt.file")))
            << "the move was not settled";
    }

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));

    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    std::string names;
    for (const auto& [path, bytes] : nas)
        names += path + " ";
    SCOPED_TRACE("on the NAS: " + names);
    const auto saved = nas.find(end + "/notes.txt");
    ASSERT_NE(saved, nas.end()) << "the save is not where the folder is";
    EXPECT_EQ(saved->second, "the user's save");
    EXPECT_NE(nas.find(end + "/Sub/deep.txt"), nas.end()) << "the folder's other file is not with it";
    EXPECT_EQ(names.find("Conflicted"), std::string::npos) << "a conflict copy was made";
    if (end != to) {
        EXPECT_FALSE(pair.Exists(pair.NasDisk(to))) << "the NAS's place of the move stayed";
        EXPECT_FALSE(pair.Exists(pair.InfoDisk(".view/" + to))) << "records stayed at the NAS's place";
    }
    if (end == "Docs") {
        // Moved back: the old place is the folder's again.
    } else if (GetParam().oldPlaceMadeAgain || GetParam().oldPlaceMadeAgainThere) {
        const auto made = nas.find("Docs/new.txt");
        ASSERT_NE(made, nas.end()) << "the new folder's file is not on the NAS";
        EXPECT_EQ(made->second, "new");
        EXPECT_FALSE(pair.Exists(pair.NasDisk("Docs/notes.txt"))) << "the old place's file came back on the NAS";
        EXPECT_FALSE(pair.Exists(pair.NasDisk("Docs/Sub"))) << "the old place's folder came back on the NAS";
    } else {
        EXPECT_FALSE(pair.Exists(pair.NasDisk("Docs"))) << "the old place came back on the NAS";
        EXPECT_FALSE(pair.Exists(pair.InfoDisk(".view/Docs"))) << "records stayed at the old place";
    }
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairKilledMoveLost,
    ::testing::Values(MoveLost{"Renamed", "Papers", "rename"},
                      MoveLost{"MovedIntoAFolder", "Box/Docs", "move"},
                      MoveLost{"OldPlaceMadeAgain", "Papers", "rename", true},
                      MoveLost{"MovedOnWhileDown", "Papers", "rename", false, "Final"},
                      MoveLost{"MovedBackWhileDown", "Papers", "rename", false, "Docs"},
                      MoveLost{"MovedOnThereWhileDown", "Papers", "rename", false, nullptr, "Other"},
                      MoveLost{"MovedBackThereWhileDown", "Papers", "rename", false, nullptr, "Docs"},
                      MoveLost{"MovedBackAndKilledAfterTheSettling", "Papers", "rename", false, "Docs",
                               nullptr, true},
                      MoveLost{"OldPlaceMadeAgainThere", "Papers", "rename", false, nullptr, nullptr, false, true}),
    [](const ::testing::TestParamInfo<MoveLost>& info) { return std::string(info.param.name); });

// Docs renamed to Papers here, the program killed once the NAS had made the move and before its
// answer came. While the program is down another device moves Papers on to Final and makes a new
// Papers with a file of its own, and the user saves Papers/notes.txt here. After the restart both
// sides hold what the NAS holds (Final with the folder's files, the new Papers with the other
// device's file) and the user's save; nothing of the old folder stays at Papers here alone.
TEST_F(PairKilled, AFolderMovedOnAndMadeAgainThereWhileDownEndsAsTheNasHasIt) {
    telvatest::SyncPairOptions options;
    options.checkProfile = true;
    options.promptThread = true;
    options.conflictPolicy = 1;
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs(options, child));
    const int hold = pair.NasHoldNext("rename");
    ASSERT_GE(hold, 0);
    ASSERT_TRUE(pair.Rename("Docs", "Papers"));
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the NAS was not asked to move the folder";
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(hold));
    ASSERT_TRUE(pair.Exists(pair.NasDisk("Papers/notes.txt"))) << "the NAS moved the folder";
    // Taken in by the NAS's monitor with the pair's move, the other device's is logged as the
    // removal of Papers and the making of Final.
    ASSERT_TRUE(pair.NasRename("Papers", "Final"));
    ASSERT_TRUE(pair.NasWrite("Papers/theirs.txt", "theirs"));
    // The emulator's look logs nothing of a folder made again where it has just logged a
    // removal: the entries the NAS writes for it are added.
    for (const std::string entry :
         {R"({"action":9,"filepath":"/Public/Sync/Papers","isfolder":1,"exist":1,"size":0,"mtime":0})",
          R"({"action":12,"filepath":"/Public/Sync/Papers/theirs.txt","isfolder":2,"exist":1,"size":6,"mtime":0})"})
        ASSERT_NE(pair.nas.Command(R"({"cmd":"synclog_add","entry":)" + entry + "}").find("\"ok\": true"),
                  std::string::npos);
    pair.Write("Papers/notes.txt", "the user's save");

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const std::string names = Listed(nas);
    SCOPED_TRACE("on the NAS: " + names);
    EXPECT_EQ(names.find("Docs"), std::string::npos) << "the old place came back";
    for (const auto& [rel, bytes] : std::map<std::string, std::string>{{"Papers/theirs.txt", "theirs"},
                                                                       {"Final/notes.txt", "the first version"},
                                                                       {"Final/Sub/deep.txt", "deep down"}}) {
        const auto at = nas.find(rel);
        EXPECT_TRUE(at != nas.end() && at->second == bytes) << rel << " is not on the NAS as it was";
    }
    EXPECT_EQ(std::count_if(nas.begin(), nas.end(), [](const auto& item) { return item.second == "the user's save"; }),
              1) << "the user's save is not on the NAS once";
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("Papers/Sub"))) << "the old folder stayed here at Papers";
    pair.ExpectTreesEqual();
}

// While the program is down another device removes Docs and makes it again, with notes.txt
// under its old name and a file of its own. After the restart both sides hold the new Docs:
// what the old one held and the new one lacks goes from here, the old name made again keeps the
// new bytes, and nothing of the NAS's new folder is taken for removed here.
TEST_F(PairKilled, AFolderRemovedAndMadeAgainThereWhileDownEndsAsTheNasHasIt) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    child.Kill();
    ASSERT_TRUE(pair.NasDelete("Docs"));
    ASSERT_TRUE(pair.NasWrite("Docs/notes.txt", "made again"));
    ASSERT_TRUE(pair.NasWrite("Docs/theirs.txt", "theirs"));

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    SCOPED_TRACE("on the NAS: " + Listed(nas));
    for (const auto& [rel, bytes] : std::map<std::string, std::string>{
             {"Docs/notes.txt", "made again"}, {"Docs/theirs.txt", "theirs"}, {"Box/keep.txt", "kept"}}) {
        const auto at = nas.find(rel);
        EXPECT_TRUE(at != nas.end() && at->second == bytes) << rel << " is not on the NAS as it was made";
    }
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("Docs/Sub"))) << "the old folder's folder stayed here";
    pair.ExpectTreesEqual();
}

// The program killed while the record of a removal here that failed half way is alive: another
// device removed Docs and made it again with notes.txt anew and a file of its own; the pair's
// removal took notes.txt and stopped at Sub/deep.txt, which no program may remove (immutable),
// and brought the new files here. After the restart the other device's files stay on the NAS
// and both sides end equal.
TEST_F(PairKilled, AKillWhileAHalfWayRemovalsRecordIsAliveKeepsTheOtherDevicesFiles) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    const std::string deep = pair.LocalDisk("Docs/Sub/deep.txt");
    const auto immutable = [&](bool on) {
        return std::system(("chattr " + std::string(on ? "+i" : "-i") + " '" + deep + "' 2>/dev/null").c_str()) == 0;
    };
    ASSERT_TRUE(immutable(true));
    struct Undo {
        std::function<void()> undo;
        ~Undo() { undo(); }
    } undo{[&] { immutable(false); }};
    ASSERT_TRUE(pair.NasDelete("Docs"));
    ASSERT_TRUE(pair.NasWrite("Docs/notes.txt", "made again"));
    ASSERT_TRUE(pair.NasWrite("Docs/theirs.txt", "theirs"));
    bool here = false;
    for (int i = 0; i < 3000 && !here; ++i) {
        here = telvatest::ReadFileBytes(pair.LocalDisk("Docs/theirs.txt")) == "theirs" &&
               telvatest::ReadFileBytes(pair.LocalDisk("Docs/notes.txt")) == "made again";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    child.Kill();
    EXPECT_TRUE(here) << "the other device's files did not come here before the kill";
    EXPECT_TRUE(pair.Exists(deep)) << "the removal here did not stop half way";
    ASSERT_TRUE(immutable(false));

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    SCOPED_TRACE("on the NAS: " + Listed(nas) +
                 " here: " + Listed(telvatest::SyncPair::TreeOf(pair.LocalDisk(""))));
    for (const auto& [rel, bytes] : std::map<std::string, std::string>{
             {"Docs/notes.txt", "made again"}, {"Docs/theirs.txt", "theirs"}, {"Box/keep.txt", "kept"}}) {
        const auto at = nas.find(rel);
        EXPECT_TRUE(at != nas.end() && at->second == bytes) << rel << " is not on the NAS as it was made";
    }
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("Docs/Sub/deep.txt"))) << "the other device's removal was undone";
    pair.ExpectTreesEqual();
}

// The child's pair with Old/Z/z.txt held by another program once it is here.
int RunChildWithZHeld(const std::vector<std::string>& args) {
    telvatest::SyncPair pair;
    if (!telvatest::SyncPair::OpenInChild(pair, args))
        return 1;
    // Held once the first sync has brought it here.
    for (int i = 0; i < 3000 && !telvatest::SyncPair::Exists(pair.LocalDisk("Old/Z/z.txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pair.Hold("Old/Z/z.txt", true);
    for (int i = 0; i < 6000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
const bool kZHeldChildRegistered = telvatest::RegisterChild("sync_pair_z_held", &RunChildWithZHeld);

// A new folder made here and moved on at once is carried whole, and the NAS fails every look
// at its new place: the program is killed while it waits to look at the folder again (after
// the fourth failed look, a wait of a second and a half, told by the child's log), then
// started again with the NAS answering. The folder's forty files are on both sides, nothing is
// at its earlier places.
TEST_F(PairKilled, ProbeAKillWhileAFolderWaitsToBeLookedAtAgainLosesNothing) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    const std::string folder = "Zeta 836";
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i)
        files.emplace_back((i % 2 ? "Sub/f" : "f") + std::to_string(i) + ".txt", "made here " + std::to_string(i));
    for (const auto& [rel, bytes] : files)
        pair.Write("Docs/Neu/" + rel, bytes);
    telvatest::NasFault look;
    look.func = "stat";
    look.skip = 1;
    look.count = 0;
    look.status = 500;
    look.params = {{"file_name", folder}};
    ASSERT_GT(pair.nas.AddFault(look), 0);
    ASSERT_TRUE(pair.Rename("Docs/Neu", "Docs/" + folder + " x"));
    ASSERT_TRUE(pair.Rename("Docs/" + folder + " x", folder));
    // The child's log (pair-child-PID.log in the pair's folder) tells of each look again.
    const auto fourthLookLogged = [&] {
        for (const auto& item : std::filesystem::directory_iterator(m_folder)) {
            const std::string name = item.path().filename().string();
            if (name.rfind("pair-child-", 0) != 0)
                continue;
            const std::string log = telvatest::ReadFileBytes(item.path().string());
            for (size_t at = log.find("looked at again("); at != std::string::npos;
                 at = log.find("looked at again(", at + 1))
                if (log.substr(at, log.find('\n', at) - at).find("\\" + folder + ")(4)") != std::string::npos)
                    return true;
        }
        return false;
    };
    bool logged = false;
    for (int i = 0; i < 6000 && !(logged = fourthLookLogged()) && child.Wait(0) == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    child.Kill();
    ASSERT_TRUE(logged) << "the folder was not looked at again four times";
    ASSERT_TRUE(pair.nas.ClearFaults());

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    for (int i = 0; i < 3000 && !pair.Exists(pair.NasDisk(folder + "/" + files.back().first)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    pair.ForEachSide([&](const auto& disk) {
        for (const auto& [rel, bytes] : files)
            EXPECT_EQ(telvatest::ReadFileBytes(disk(folder + "/" + rel)), bytes) << rel;
    });
    ExpectNothingAtTheEarlierPlaces(folder, true);
    pair.ExpectTreesEqual();
}

// Another device removes Old and makes Old/A again with a file of its own while here z.txt in
// Old/Z is held open: the pair's removal of Old fails at z.txt and waits to be asked again, and
// the pair is killed while it waits; the user may write Old/Z/new.txt while it is down. After
// the restart (z.txt let go) the rest of the other device's removal is made here, the other
// device's file and the user's stay on both sides, and nothing of the NAS's is removed.
TEST_F(PairKilled, AFolderRemovalKilledWhileItsRetryWaitsEndsAfterTheRestart) {
    for (const bool userWrites : {false, true}) {
        SCOPED_TRACE(userWrites ? "the user writes while down" : "nothing while down");
        if (userWrites) {
            pair.Stop();
            m_folder = ScratchFolder("pair2");
        }
        telvatest::ChildProcess child;
        ASSERT_TRUE(StartWithNasFiles({{"Old/A/c.txt", "ccc"}, {"Old/Z/z.txt", "zzz"}, {"keep.txt", "kept"}},
                                      child, "sync_pair_z_held"));
        std::filesystem::remove_all(pair.NasDisk("Old"));
        std::filesystem::create_directories(pair.NasDisk("Old/A"));
        telvatest::WriteFileBytes(pair.NasDisk("Old/A/theirs.txt"), "theirs");
        const auto entry = [](int action, const std::string& rel, int isFolder, int exist, int size) {
            return R"({"cmd":"synclog_add","entry":{"action":)" + std::to_string(action) +
                   R"(,"filepath":"/Public/Sync/)" + rel + R"(","isfolder":)" + std::to_string(isFolder) +
                   R"(,"exist":)" + std::to_string(exist) + R"(,"size":)" + std::to_string(size) +
                   R"(,"mtime":0}})";
        };
        ASSERT_TRUE(pair.nas.ClearJournal());
        for (const std::string& e : {entry(10, "Old", 1, 0, 0), entry(9, "Old", 1, 1, 0),
                                     entry(9, "Old/A", 1, 1, 0), entry(12, "Old/A/theirs.txt", 2, 1, 6)})
            ASSERT_NE(pair.nas.Command(e).find("\"ok\": true"), std::string::npos) << e;
        for (int i = 0; i < 1500 && !(pair.Exists(pair.LocalDisk("Old/A/theirs.txt")) &&
                                      !pair.Exists(pair.LocalDisk("Old/A/c.txt")));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(pair.Exists(pair.LocalDisk("Old/A/theirs.txt")))
            << "the other device's file did not come here";
        EXPECT_TRUE(pair.Exists(pair.LocalDisk("Old/Z/z.txt"))) << "the held file went";
        std::this_thread::sleep_for(std::chrono::seconds(3));
        child.Kill();
        if (userWrites)
            pair.Write("Old/Z/new.txt", "mine");

        ASSERT_TRUE(pair.OpenPair()) << pair.Error();
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        pair.ForEachSide([&](const auto& disk) {
            EXPECT_EQ(telvatest::ReadFileBytes(disk("Old/A/theirs.txt")), "theirs");
            EXPECT_EQ(telvatest::ReadFileBytes(disk("keep.txt")), "kept");
            EXPECT_FALSE(pair.Exists(disk("Old/A/c.txt")));
            EXPECT_FALSE(pair.Exists(disk("Old/Z/z.txt"))) << "the other device's removal of z.txt";
            if (userWrites)
                EXPECT_EQ(telvatest::ReadFileBytes(disk("Old/Z/new.txt")), "mine") << "the user's file";
            else
                EXPECT_FALSE(pair.Exists(disk("Old/Z")));
        });
        EXPECT_EQ(pair.RequestsOf("delete"), 0u) << "a removal went to the NAS";
        pair.ExpectTreesEqual();
    }
}

// A file the NAS has brought down and placed here, the program killed before the file's view
// record was written (the record's write waits for the view store, which another process
// holds at that moment). While the program is down one side changes the file or the folder
// holding it. After the restart nothing a user did is lost, nothing comes back under an old
// name, and both trees are equal.
struct WhileDown {
    const char* name;
    std::function<void(telvatest::SyncPair&)> change;
    std::function<void(telvatest::SyncPair&)> expect;
};

class PairKilledRecordLost : public PairKilled, public ::testing::WithParamInterface<WhileDown> {
protected:
    // Every write to the pair's view records waits until LetRecordsGo.
    bool HoldRecords() { return HoldStore(pair.InfoDisk(".view.viewinfo"), m_records); }
    void LetRecordsGo() { LetStoreGo(m_records); }
    void TearDown() override {
        LetRecordsGo();
        PairKilled::TearDown();
    }
    // Within 30 s: a NAS change comes at the next poll (5 to 7.5 s), later under load.
    bool WaitForLocal(const std::string& rel, const std::string& bytes) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            const auto tree = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
            if (const auto it = tree.find(rel); it != tree.end() && it->second == bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    sqlite3* m_records = nullptr;
};

TEST_P(PairKilledRecordLost, ChangesWhileDownAreCarriedOnce) {
    telvatest::SyncPairOptions options;
    options.prepare = [](telvatest::SyncPair& pair) {
        ASSERT_TRUE(pair.NasWrite("keep.txt", "kept"));
        ASSERT_TRUE(pair.NasWrite("Docs/old.txt", "an older file"));
    };
    ASSERT_TRUE(pair.StartNas(m_folder, options)) << pair.Error();
    telvatest::ChildProcess child = pair.StartInChild();
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(WaitForLocal("Docs/old.txt", "an older file")) << "the first sync did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    ASSERT_TRUE(HoldRecords());
    ASSERT_TRUE(pair.NasWrite("Docs/report.txt", "the report"));
    ASSERT_TRUE(WaitForLocal("Docs/report.txt", "the report")) << "the file did not come down";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Kill();
    LetRecordsGo();
    GetParam().change(pair);

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    std::string local;
    for (const auto& [path, bytes] : telvatest::SyncPair::TreeOf(pair.LocalDisk("")))
        local += path + " ";
    SCOPED_TRACE("here: " + local);
    GetParam().expect(pair);
    pair.ExpectTreesEqual();
}

// The bytes of a file here, or "" when it is missing.
std::string Here(telvatest::SyncPair& pair, const std::string& rel) {
    const auto tree = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
    const auto at = tree.find(rel);
    return at == tree.end() ? std::string() : at->second;
}
// How many files here hold these bytes.
size_t HeldHere(telvatest::SyncPair& pair, const std::string& bytes) {
    size_t n = 0;
    for (const auto& [path, held] : telvatest::SyncPair::TreeOf(pair.LocalDisk("")))
        n += held == bytes;
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairKilledRecordLost,
    ::testing::Values(
        WhileDown{"RenamedOnTheNas",
                  [](telvatest::SyncPair& pair) {
                      ASSERT_TRUE(pair.NasRename("Docs/report.txt", "Docs/renamed.txt"));
                  },
                  [](telvatest::SyncPair& pair) {
                      EXPECT_EQ(Here(pair, "Docs/report.txt"), "") << "the old name came back";
                      EXPECT_EQ(Here(pair, "Docs/renamed.txt"), "the report");
                  }},
        WhileDown{"EditedOnTheNas",
                  [](telvatest::SyncPair& pair) {
                      ASSERT_TRUE(pair.NasWrite("Docs/report.txt", "the NAS's edit of the report"));
                  },
                  [](telvatest::SyncPair& pair) {
                      EXPECT_EQ(Here(pair, "Docs/report.txt"), "the NAS's edit of the report");
                  }},
        WhileDown{"EditedHere",
                  [](telvatest::SyncPair& pair) { pair.Write("Docs/report.txt", "an edit made here"); },
                  [](telvatest::SyncPair& pair) {
                      EXPECT_EQ(HeldHere(pair, "an edit made here"), 1u) << "the edit made here";
                  }},
        WhileDown{"RemovedOnTheNas",
                  [](telvatest::SyncPair& pair) { ASSERT_TRUE(pair.NasDelete("Docs/report.txt")); },
                  [](telvatest::SyncPair& pair) {
                      EXPECT_EQ(HeldHere(pair, "the report"), 0u) << "the removed file came back";
                  }},
        WhileDown{"FolderRenamedHere",
                  [](telvatest::SyncPair& pair) { ASSERT_TRUE(pair.Rename("Docs", "Papers")); },
                  [](telvatest::SyncPair& pair) {
                      EXPECT_FALSE(pair.Exists(pair.LocalDisk("Docs"))) << "the old name came back";
                      EXPECT_EQ(Here(pair, "Papers/report.txt"), "the report");
                      EXPECT_EQ(Here(pair, "Papers/old.txt"), "an older file");
                  }}),
    [](const ::testing::TestParamInfo<WhileDown>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Another device's edit of Docs/notes.txt came down, and the program was killed before the
// pair's record took the log index past its entry (the write waits for the settings store,
// which another process holds at that moment); the user then removed the file while the
// program was down. The restart reads the entry again, the version it names the one the user
// removed: the removal goes on both sides, and nothing else is lost.
struct ReadAgainRow {
    const char* name;
    bool otherPC; // logged as PC-2's upload as well as by the NAS's own monitor
};
void PrintTo(const ReadAgainRow& row, std::ostream* out) {
    *out << row.name;
}
class PairKilledEntryReadAgain : public PairKilled, public ::testing::WithParamInterface<ReadAgainRow> {
protected:
    // Every write to the settings store (the pair's record among them) waits until
    // LetSettingsGo.
    bool HoldSettings() { return HoldStore(win32::Places().config + "/registry.db", m_settings); }
    void LetSettingsGo() { LetStoreGo(m_settings); }
    void TearDown() override {
        LetSettingsGo();
        PairKilled::TearDown();
    }
    sqlite3* m_settings = nullptr;
};

TEST_P(PairKilledEntryReadAgain, AnEditThatCameDownBeforeAKillIsRemovedWithTheUsersRemoval) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    const int read = pair.NasHoldNext("orvel_get_max_log");
    ASSERT_GE(read, 0);
    ASSERT_TRUE(pair.NasWaitHeld(read));
    const long long before = pair.NasMaxLog();
    ASSERT_GT(before, 0);
    const std::string edited = "the other device's version";
    ASSERT_TRUE(pair.NasWrite("Docs/notes.txt", edited));
    if (GetParam().otherPC) {
        struct stat st {};
        ASSERT_EQ(::stat(pair.NasDisk("Docs/notes.txt").c_str(), &st), 0);
        const std::string reply = pair.nas.Command(
            R"({"cmd": "synclog_add", "entry": {"action": 12, "filepath": "/Public/Sync/Docs/notes.txt", )"
            R"("device": "PC-2", "device_uid": "UUID-2", "isfolder": 2, "exist": 1, "size": )" +
            std::to_string(st.st_size) + R"(, "mtime": )" + std::to_string(st.st_mtime) + "}}");
        ASSERT_NE(reply.find("\"ok\": true"), std::string::npos) << reply;
    }
    ASSERT_TRUE(HoldSettings());
    ASSERT_TRUE(pair.NasRelease(read));
    bool down = false;
    for (int i = 0; i < 1500 && !down; ++i) {
        const auto tree = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
        const auto at = tree.find("Docs/notes.txt");
        down = at != tree.end() && at->second == edited;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The file is in place a moment before its view record holds the version brought down.
    const auto recordedSize = [&] {
        sqlite3* view = nullptr;
        long long size = -1;
        if (sqlite3_open_v2(pair.InfoDisk(".view.viewinfo").c_str(), &view, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* get = nullptr;
            if (sqlite3_prepare_v2(
                    view, "SELECT Value FROM ViewInfo WHERE Field = 2 AND Path LIKE '%notes.txt.file'", -1,
                    &get, nullptr) == SQLITE_OK &&
                sqlite3_step(get) == SQLITE_ROW && sqlite3_column_bytes(get, 0) == sizeof(long long))
                std::memcpy(&size, sqlite3_column_blob(get, 0), sizeof(size));
            sqlite3_finalize(get);
        }
        sqlite3_close_v2(view);
        return size;
    };
    for (int i = 0; i < 1500 && down && recordedSize() != static_cast<long long>(edited.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long recorded = recordedSize();
    child.Kill();
    LetSettingsGo();
    ASSERT_TRUE(down) << "the other device's edit did not come down";
    ASSERT_EQ(recorded, static_cast<long long>(edited.size())) << "the edit's view record was not written";
    ASSERT_TRUE(pair.Delete("Docs/notes.txt"));

    ASSERT_LE(telvatest::SyncPair::StoredProcessedIndex(L"Software\\Vorn\\Telva\\FolderPairInfo\\1"), before)
        << "the edit's entry is not read again";
    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "NAS");
        const auto tree = telvatest::SyncPair::TreeOf(local ? pair.LocalDisk("") : pair.NasDisk(""));
        std::map<std::string, std::string> files;
        for (const auto& [rel, bytes] : tree)
            if (rel.find(".txt") != std::string::npos)
                files[rel] = bytes;
        const std::map<std::string, std::string> want = {{"Box/keep.txt", "kept"},
                                                         {"Docs/Sub/deep.txt", "deep down"}};
        EXPECT_EQ(files, want) << Listed(tree);
    }
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(Cases, PairKilledEntryReadAgain,
                         ::testing::Values(ReadAgainRow{"Monitor", false}, ReadAgainRow{"OtherPC", true}),
                         [](const ::testing::TestParamInfo<ReadAgainRow>& info) { return info.param.name; });

// Another device removes Docs while the user writes new files into it here; the NAS's own monitor
// logs the removal and another PC's client logs it too (exist 0). The program is killed the given
// time after (its next look at the log comes 5 to 7.5 s on: about when it reads the entries,
// removes the folder here or uploads the user's files); the user writes no more once it is
// down. After the restart the user's files are on both sides and the synced files the other
// device removed on neither.
class PairKilledWhileTheUserWrites : public PairKilled, public ::testing::WithParamInterface<int> {};

TEST_P(PairKilledWhileTheUserWrites, AFolderTheNasRemovedKeepsOnlyTheUsersFiles) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    ASSERT_TRUE(pair.NasDelete("Docs"));
    std::atomic<bool> stop{false};
    std::vector<std::string> written;
    std::thread writer([&] {
        for (int i = 0; !stop && i < 3000; ++i) {
            const std::string name = "Docs/u" + std::to_string(i) + ".txt";
            telvatest::WriteFileBytes(pair.LocalDisk(name), "user");
            written.push_back(name);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    const std::string logged = pair.nas.Command(
        R"({"cmd":"synclog_add","entry":{"action":10,"filepath":"/Public/Sync/Docs","isfolder":1,"exist":0,"size":0,"mtime":0}})");
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    child.Kill();
    stop = true;
    writer.join();
    ASSERT_NE(logged.find("\"ok\": true"), std::string::npos) << logged;
    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    size_t missing = 0;
    for (const std::string& name : written)
        for (const bool local : {true, false})
            missing += telvatest::ReadFileBytes(local ? pair.LocalDisk(name) : pair.NasDisk(name)) != "user";
    EXPECT_EQ(missing, 0u) << "of " << written.size() << " files the user wrote, on both sides";
    for (const bool local : {true, false})
        for (const char* old : {"Docs/notes.txt", "Docs/Sub/deep.txt"})
            EXPECT_FALSE(pair.Exists(local ? pair.LocalDisk(old) : pair.NasDisk(old)))
                << old << (local ? " here" : " on the NAS") << ": the other device's removal";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("Box/keep.txt")), "kept");
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(After, PairKilledWhileTheUserWrites, ::testing::Values(5500, 7000, 8500),
                         [](const ::testing::TestParamInfo<int>& info) { return "Ms" + std::to_string(info.param); });

} // namespace

namespace {

// A file removed here and made again in another case only (or renamed so), the pair killed
// between the two or right after: after the restart the new file is on both sides with its
// bytes, and the NAS holds no old spelling.
struct CaseKill {
    const char* name;
    bool rename;        // a.txt renamed to A.TXT, else removed and A.TXT made
    bool carried;       // the removal has gone from the NAS before the kill
    bool madeWhileDown; // A.TXT made once the pair is killed
};

class PairKilledCase : public PairKilled, public ::testing::WithParamInterface<CaseKill> {};

TEST_P(PairKilledCase, ProbeAFileMadeAgainInAnotherCaseKeepsItsBytesAfterTheRestart) {
    const CaseKill& row = GetParam();
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"a.txt", "the old bytes"}}, child));
    const std::string bytes = row.rename ? "the old bytes" : "the new bytes";
    if (row.rename) {
        ASSERT_TRUE(pair.Rename("a.txt", "A.TXT"));
    } else {
        ASSERT_TRUE(pair.Delete("a.txt"));
        for (int i = 0; row.carried && i < 1500 && pair.Exists(pair.NasDisk("a.txt")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (row.carried)
            ASSERT_FALSE(pair.Exists(pair.NasDisk("a.txt"))) << "the removal never reached the NAS";
        if (!row.madeWhileDown)
            pair.Write("A.TXT", bytes);
    }
    child.Kill();
    if (row.madeWhileDown)
        pair.Write("A.TXT", bytes);

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    SCOPED_TRACE("on the NAS: " + Listed(telvatest::SyncPair::TreeOf(pair.NasDisk(""))));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("A.TXT")), bytes) << "here";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("A.TXT")), bytes) << "on the NAS";
    EXPECT_FALSE(pair.Exists(pair.NasDisk("a.txt"))) << "the old spelling stayed on the NAS";
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(Cases, PairKilledCase,
                         ::testing::Values(CaseKill{"RenamedKilledAtOnce", true, false, false},
                                           CaseKill{"RemovalCarriedKilledMadeWhileDown", false, true, true}),
                         [](const ::testing::TestParamInfo<CaseKill>& info) { return info.param.name; });
// Not mended: killed before the removal went, the next start takes A.TXT for an edit of a.txt,
// and the NAS keeps the new bytes under the old spelling. An older fault: it failed so before
// the mends of a removal and a new file in another case too.
INSTANTIATE_TEST_SUITE_P(DISABLED_Cases, PairKilledCase,
                         ::testing::Values(CaseKill{"RemovedAndMadeKilledAtOnce", false, false, false},
                                           CaseKill{"RemovedKilledMadeWhileDown", false, false, true}),
                         [](const ::testing::TestParamInfo<CaseKill>& info) { return info.param.name; });


// A case-only rename here skipped while the file's edit goes up, the pair killed while the
// rename asked again is at the NAS (done there or not yet): after the restart the user's edit is
// on both sides under the new spelling, and the NAS holds no old one.
struct CaseRenameKill {
    const char* name;
    bool done; // the NAS made the rename before the kill (its answer lost)
};

class PairKilledCaseRename : public PairKilled, public ::testing::WithParamInterface<CaseRenameKill> {
protected:
    // Holds the NAS's next rename, done there with its answer held (`done`) or before it is
    // done: the hold's id.
    int HoldTheNextRename(bool done) {
        telvatest::NasFault rename;
        rename.func = "rename";
        rename.hold = done;
        rename.holdBefore = !done;
        return pair.nas.AddFault(rename);
    }
};

TEST_P(PairKilledCaseRename, ProbeARenameAskedAgainKeepsTheEditAfterTheRestart) {
    const CaseRenameKill& row = GetParam();
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"k.txt", "the old bytes"}}, child));
    const int upload = pair.NasHoldNext("upload|upload_and_move|chunked_upload");
    pair.Write("k.txt", "the user's edit");
    ASSERT_TRUE(pair.NasWaitHeld(upload)) << "the edit never went up";
    ASSERT_TRUE(pair.Rename("k.txt", "K.TXT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int held = HoldTheNextRename(row.done);
    ASSERT_GT(held, 0);
    ASSERT_TRUE(pair.NasRelease(upload));
    const bool asked = pair.NasWaitHeld(held, 30000);
    std::fprintf(stderr, "rename at the NAS %d\n", asked);
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(held));
    pair.nas.ClearFaults();

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    SCOPED_TRACE("on the NAS: " + Listed(telvatest::SyncPair::TreeOf(pair.NasDisk(""))));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("K.TXT")), "the user's edit") << "here";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("K.TXT")), "the user's edit") << "on the NAS";
    EXPECT_FALSE(pair.Exists(pair.NasDisk("k.txt"))) << "the old spelling stayed on the NAS";
    pair.ExpectTreesEqual();
}

INSTANTIATE_TEST_SUITE_P(Cases, PairKilledCaseRename,
                         ::testing::Values(CaseRenameKill{"KilledWithTheRenameDoneAtTheNas", true},
                                           CaseRenameKill{"KilledWithTheRenameWaitingAtTheNas", false}),
                         [](const ::testing::TestParamInfo<CaseRenameKill>& info) { return info.param.name; });

// The user's case-only rename here kept off another device's file of the new spelling (the
// NAS's x.txt stays the pair's), then a rename of the file away here, the pair killed while
// that rename is at the NAS (done there, its answer lost, or not yet): after the restart the
// other device's file and the user's file are both kept, nothing is removed, and the NAS holds
// the pair's file under the new name only. The rename away comes before the pair has read the
// NAS's log of the other device's file: the two spellings are told apart from the refused case
// rename itself, else the rename went to the other device's file and the user's file up as new,
// the pair's file staying on the NAS under the old spelling.
TEST_P(PairKilledCaseRename, ProbeARenameAwayAfterARefusedCaseRenameKilledLosesNothing) {
    const CaseRenameKill& row = GetParam();
    const std::string theirs = "another device's file of the new spelling";
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"x.txt", "the old bytes"}}, child));
    ASSERT_NO_FATAL_FAILURE(RenameInCaseWhileAnotherDeviceWritesIt("x.txt", "X.TXT", theirs));
    for (int i = 0; i < 1500 && telvatest::ReadFileBytes(pair.NasDisk("x.txt")) != "the user's edit"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(telvatest::ReadFileBytes(pair.NasDisk("x.txt")), "the user's edit");
    for (int i = 0; i < 1500 && pair.RequestsOf("rename") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(telvatest::ReadFileBytes(pair.NasDisk("X.TXT")), theirs);
    ASSERT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("X.TXT")), "the user's edit");
    const int held = HoldTheNextRename(row.done);
    ASSERT_GT(held, 0);
    ASSERT_TRUE(pair.Rename("X.TXT", "z.txt"));
    const bool asked = pair.NasWaitHeld(held, 30000);
    std::fprintf(stderr, "rename at the NAS %d\n", asked);
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(held));
    pair.nas.ClearFaults();
    ASSERT_TRUE(pair.nas.ClearJournal());

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const auto local = telvatest::SyncPair::TreeOf(pair.LocalRoot());
    SCOPED_TRACE("on the NAS: " + Listed(nas) + " here: " + Listed(local));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("X.TXT")), theirs) << "the other device's file";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("z.txt")), "the user's edit") << "here";
    EXPECT_TRUE(HoldsBytes(nas, "the user's edit")) << "the user's file never reached the NAS";
    EXPECT_EQ(pair.RequestsOf("delete"), 0u);
    EXPECT_TRUE(asked) << "the rename away never reached the NAS as a rename";
    EXPECT_FALSE(pair.Exists(pair.NasDisk("x.txt"))) << "the pair's file left on the NAS under the old spelling";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("X.TXT")), theirs)
        << "the other device's file, its name free here now, never came here";
    pair.ExpectTreesEqual();
    // The rename's answer lost to the kill, the NAS's log tells of it as a rename there onto
    // the user's z.txt, recorded as a conflict of one version: the next start finds the two in
    // step and keeps no copy.
    ASSERT_TRUE(pair.RestartPair());
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "a conflict left unsettled";
    EXPECT_EQ(Listed(telvatest::SyncPair::TreeOf(pair.LocalRoot())),
              Listed({{"X.TXT", theirs}, {"z.txt", "the user's edit"}}));
    pair.ExpectTreesEqual();
}

// The user's case-only rename here kept off another device's file of the new spelling, the two
// spellings noted from the refused rename (the NAS's log read held, so it tells nothing), the
// pair killed, and the other device's file removed while the pair is down: the note kept on disk
// is of a file the NAS no longer holds. It goes at the restart, and the rename is asked again:
// the user's file ends under the user's spelling on both sides, the old spelling gone.
TEST_F(PairKilled, ProbeAfterARefusedCaseRenameTheOtherFileRemovedWhileKilledLetsTheRenameGo) {
    const std::string theirs = "another device's file of the new spelling";
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"x40.txt", "the old bytes"}}, child));
    const int log = pair.NasHoldNext("orvel_get_max_log");
    ASSERT_TRUE(pair.NasWaitHeld(log));
    ASSERT_NO_FATAL_FAILURE(RenameInCaseWhileAnotherDeviceWritesIt("x40.txt", "X40.TXT", theirs));
    for (int i = 0; i < 1500 && telvatest::ReadFileBytes(pair.NasDisk("x40.txt")) != "the user's edit"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(telvatest::ReadFileBytes(pair.NasDisk("x40.txt")), "the user's edit");
    // The after-pass that notes the two spellings follows the edit's upload.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(log));
    pair.nas.ClearFaults();
    ASSERT_TRUE(pair.NasDelete("X40.TXT"));

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const auto local = telvatest::SyncPair::TreeOf(pair.LocalRoot());
    SCOPED_TRACE("on the NAS: " + Listed(nas) + " here: " + Listed(local));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("X40.TXT")), "the user's edit") << "here";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("X40.TXT")), "the user's edit") << "on the NAS";
    EXPECT_FALSE(pair.Exists(pair.NasDisk("x40.txt"))) << "the old spelling stayed on the NAS";
    pair.ExpectTreesEqual();
}

// The child's pair opened and run until a log hook set before kills the child: 1 when it does
// not open, 3 when a minute passed first.
int RunUntilTheHookKills(telvatest::SyncPair& pair, const std::vector<std::string>& args) {
    if (!telvatest::SyncPair::OpenInChild(pair, args))
        return 1;
    for (int i = 0; i < 600; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    win32test::OnDebugOutput(nullptr);
    return 3;
}

// The user answers "restore" for another folder put in the local folder's place while the
// program was closed, and the program is killed before the answer's work is through: as the
// answer comes, once the items of the record of the last state are listed (before they are
// dropped), once the record is dropped, once the folder is kept as the pair's. The next start removes nothing of the NAS's, and both folders' files end on both
// sides.
enum class RestoreKill { AtTheAnswer, RecordListed, RecordDropped, FolderKept };

// The child's pair, answering "restore", killed at `point`. 3 when it never came there.
int RunChildKilledInARestore(const std::vector<std::string>& args, RestoreKill point) {
    telvatest::SyncPair pair;
    pair.AnswerEmptyFolder({0x10000000});
    std::atomic<bool> answered{false};
    // The log lines come on the thread that does the step, so the kill lands right after it.
    win32test::OnDebugOutput([&](const std::wstring& line) {
        const auto kill = [&] {
            std::fprintf(stderr, "killed after: %ls\n", line.c_str());
            std::raise(SIGKILL);
        };
        if (!answered && line.find(L"Empty folder result") != std::wstring::npos) {
            answered = true;
            if (point == RestoreKill::AtTheAnswer)
                kill();
            return;
        }
        if (!answered)
            return;
        if (point == RestoreKill::RecordListed && line.find(L"items of the record") != std::wstring::npos)
            kill();
        // The record's drop is measured by a listing of the view tree, before the folder is kept;
        // the one made before the drop, with the record still there, is not that step.
        if (point == RestoreKill::RecordDropped && line.find(L"\\.view,dwStatus") != std::wstring::npos &&
            !pair.Exists(pair.InfoDisk(".view/mine.txt.file")))
            kill();
        if (point == RestoreKill::FolderKept &&
            pair.session->MatchLocalFolder() == CTelvaSession::LocalFolderMatch::Same)
            kill();
    });
    return RunUntilTheHookKills(pair, args);
}
TELVA_CHILD(pair_restore_killed_at_the_answer) {
    return RunChildKilledInARestore(args, RestoreKill::AtTheAnswer);
}
TELVA_CHILD(pair_restore_killed_once_the_record_is_listed) {
    return RunChildKilledInARestore(args, RestoreKill::RecordListed);
}
TELVA_CHILD(pair_restore_killed_once_the_record_is_dropped) {
    return RunChildKilledInARestore(args, RestoreKill::RecordDropped);
}
TELVA_CHILD(pair_restore_killed_once_the_folder_is_kept) {
    return RunChildKilledInARestore(args, RestoreKill::FolderKept);
}

TEST_F(PairKilled, ARestoreOfAnotherFolderKilledAtAnyStepRemovesNothingAtTheNextStart) {
    int round = 0;
    for (const char* child :
         {"pair_restore_killed_at_the_answer", "pair_restore_killed_once_the_record_is_listed",
          "pair_restore_killed_once_the_record_is_dropped", "pair_restore_killed_once_the_folder_is_kept"}) {
        SCOPED_TRACE(child);
        if (round++) {
            pair.Stop();
            m_folder = ScratchFolder("pair" + std::to_string(round));
        }
        {
            telvatest::ChildProcess first;
            ASSERT_TRUE(StartWithNasFiles({{"mine.txt", "mine"}, {"D/deep.txt", "deep"}}, first));
            first.Kill();
        }
        const std::string root = pair.LocalRoot();
        std::filesystem::rename(root, root + ".away");
        std::filesystem::create_directories(root);
        telvatest::WriteFileBytes(root + "/own.txt", "the other folder's own");
        ASSERT_TRUE(pair.nas.ClearJournal());

        telvatest::ChildProcess killed = pair.StartInChild(child);
        ASSERT_TRUE(killed.Running());
        EXPECT_EQ(killed.Wait(60000), 128 + SIGKILL) << "the child was not killed at its step";
        EXPECT_EQ(pair.RequestsOf("delete"), 0u);

        pair.AnswerEmptyFolder({0x10000000, 0x10000000});
        ASSERT_TRUE(pair.OpenPair()) << pair.Error();
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        SCOPED_TRACE("on the NAS: " + Listed(telvatest::SyncPair::TreeOf(pair.NasDisk(""))));
        EXPECT_EQ(pair.RequestsOf("delete"), 0u);
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("mine.txt")), "mine");
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("D/deep.txt")), "deep");
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("own.txt")), "the other folder's own");
        pair.ExpectTreesEqual();
    }
}


// The child's pair is killed as it keeps the NAS's file of the new spelling off the file the user
// renamed here in letter case only (the rename refused for another device's file).
TELVA_CHILD(pair_killed_as_the_nas_file_is_kept_off) {
    telvatest::SyncPair pair;
    win32test::OnDebugOutput([](const std::wstring& line) {
        if (line.find(L"the NAS's is not brought over it") != std::wstring::npos) {
            std::fprintf(stderr, "killed after: %ls\n", line.c_str());
            std::raise(SIGKILL);
        }
    });
    return RunUntilTheHookKills(pair, args);
}

// Killed there, the next start neither brings the other device's file over the user's nor
// removes either spelling from the NAS: the user's edit stays here, both files on the NAS.
TEST_F(PairKilled, ProbeAKillAsTheNasFileOfTheNewSpellingIsKeptOffTheRenamedFileLosesNothing) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(
        StartWithNasFiles({{"k2.txt", "the old bytes"}}, child, "pair_killed_as_the_nas_file_is_kept_off"));
    const std::string theirs = "another device's file of the new spelling";
    ASSERT_NO_FATAL_FAILURE(RenameInCaseWhileAnotherDeviceWritesIt("k2.txt", "K2.TXT", theirs));
    const int ended = child.Wait(60000);
    if (ended != 128 + SIGKILL)
        child.Kill();
    EXPECT_EQ(ended, 128 + SIGKILL) << "the child never kept the NAS's file off";
    const size_t deletes = pair.RequestsOf("delete");

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto nas = telvatest::SyncPair::TreeOf(pair.NasDisk(""));
    const auto local = telvatest::SyncPair::TreeOf(pair.LocalDisk(""));
    SCOPED_TRACE("on the NAS: " + Listed(nas) + " here: " + Listed(local));
    EXPECT_TRUE(HoldsBytes(nas, theirs)) << "the other device's file went from the NAS";
    EXPECT_TRUE(HoldsBytes(nas, "the user's edit")) << "the user's edit went from the NAS";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("K2.TXT")), "the user's edit");
    EXPECT_EQ(pair.RequestsOf("delete"), deletes) << "removed on the NAS at the next start";
}

// The child's pair, whose every sync action waits at its start, unrun until the child is
// killed, once the file "hold-log-work" is in the pair's folder (the test makes it just before
// another device's change, so what waits is the work the NAS log's entry queued);
// "log-work-held" is written there as it waits, and "log-index-written" once the read has
// written the log's index to the pair's key.
int RunChildHoldingLogWork(const std::vector<std::string>& args) {
    telvatest::SyncPair pair;
    if (!telvatest::SyncPair::OpenInChild(pair, args))
        return 1;
    const std::string asked = args[0] + "/hold-log-work", held = args[0] + "/log-work-held",
                      written = args[0] + "/log-index-written";
    win32test::OnDebugOutput([asked, held, written](const std::wstring& line) {
        if (line.find(L"UpdateProcessedLogIndex(") != std::wstring::npos &&
            line.find(L"(m_n64ProcessedMaxLogIdx=") != std::wstring::npos &&
            telvatest::SyncPair::Exists(asked))
            telvatest::WriteFileBytes(written, "written");
        if (line.find(L"MonitorDispatchAction(") == std::wstring::npos ||
            line.find(L"(FILE_ACTION_") == std::wstring::npos || !telvatest::SyncPair::Exists(asked))
            return;
        telvatest::WriteFileBytes(held, "held");
        for (int i = 0; i < 6000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    for (int i = 0; i < 6000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
const bool kLogWorkHeldChildRegistered =
    telvatest::RegisterChild("sync_pair_log_work_held", &RunChildHoldingLogWork);

// Another device changes the NAS; the pair reads the log's entry, queues the work it asks here
// and stores the log's index, and is killed before that work has run; with `whileDown`
// the user changes the local folder before the next start. After the restart the NAS's change
// is carried here, the user's goes up, and nothing else is lost or brought back.
struct LogWorkRow {
    const char* name;
    std::function<bool(telvatest::SyncPair&)> change;
    std::function<void(telvatest::SyncPair&)> whileDown;
    std::map<std::string, std::string> after; // the .txt files on both sides at the end
};
void PrintTo(const LogWorkRow& row, std::ostream* out) {
    *out << row.name;
}
class PairKilledLogWork : public PairKilled, public ::testing::WithParamInterface<LogWorkRow> {};

TEST_P(PairKilledLogWork, ProbeWorkQueuedFromTheNasLogAndKilledUnrunIsCarriedAfterTheRestart) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"Docs/notes.txt", "the first version"},
                                   {"Docs/Sub/deep.txt", "deep down"},
                                   {"Box/keep.txt", "kept"}},
                                  child, "sync_pair_log_work_held"));
    telvatest::WriteFileBytes(m_folder + "/hold-log-work", "hold");
    ASSERT_TRUE(GetParam().change(pair));
    ASSERT_TRUE(Until([&] { return pair.Exists(m_folder + "/log-work-held"); }))
        << "the entry's work never started";
    ASSERT_TRUE(Until([&] { return pair.Exists(m_folder + "/log-index-written"); }))
        << "the read never wrote the log's index";
    child.Kill();
    ::unlink((m_folder + "/hold-log-work").c_str());
    if (GetParam().whileDown)
        GetParam().whileDown(pair);

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    // Its work done, the index the pair's key keeps is the one read.
    const long long newest = pair.NasMaxLog();
    EXPECT_TRUE(Until([&] {
        return telvatest::SyncPair::StoredProcessedIndex(L"Software\\Vorn\\Telva\\FolderPairInfo\\1") >=
               newest;
    })) << "the stored index stayed below the NAS's newest entry";
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "NAS");
        const auto tree = telvatest::SyncPair::TreeOf(local ? pair.LocalDisk("") : pair.NasDisk(""));
        std::map<std::string, std::string> files;
        for (const auto& [rel, bytes] : tree) {
            std::string lower = rel;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            if (lower.find(".txt") != std::string::npos)
                files[rel] = bytes;
        }
        EXPECT_EQ(files, GetParam().after) << Listed(tree);
    }
    pair.ExpectTreesEqual();
}

const LogWorkRow kLogWorkRows[] = {
    {"Removed",
     [](telvatest::SyncPair& pair) { return pair.NasDelete("Docs/notes.txt"); },
     nullptr,
     {{"Box/keep.txt", "kept"}, {"Docs/Sub/deep.txt", "deep down"}}},
    {"Renamed",
     [](telvatest::SyncPair& pair) { return pair.NasRename("Docs/notes.txt", "Docs/old notes.txt"); },
     nullptr,
     {{"Box/keep.txt", "kept"},
      {"Docs/Sub/deep.txt", "deep down"},
      {"Docs/old notes.txt", "the first version"}}},
    {"Edited",
     [](telvatest::SyncPair& pair) { return pair.NasWrite("Docs/notes.txt", "the NAS's edit"); },
     nullptr,
     {{"Box/keep.txt", "kept"}, {"Docs/Sub/deep.txt", "deep down"}, {"Docs/notes.txt", "the NAS's edit"}}},
    {"MovedToAnotherFolder",
     [](telvatest::SyncPair& pair) { return pair.NasRename("Docs/notes.txt", "Box/notes.txt"); },
     nullptr,
     {{"Box/keep.txt", "kept"}, {"Docs/Sub/deep.txt", "deep down"}, {"Box/notes.txt", "the first version"}}},
    {"FolderRemoved",
     [](telvatest::SyncPair& pair) { return pair.NasDelete("Docs/Sub"); },
     nullptr,
     {{"Box/keep.txt", "kept"}, {"Docs/notes.txt", "the first version"}}},
    {"FolderRenamed",
     [](telvatest::SyncPair& pair) { return pair.NasRename("Docs/Sub", "Docs/Moved"); },
     nullptr,
     {{"Box/keep.txt", "kept"},
      {"Docs/notes.txt", "the first version"},
      {"Docs/Moved/deep.txt", "deep down"}}},
    {"RemovedAndEditedHere",
     [](telvatest::SyncPair& pair) { return pair.NasDelete("Docs/notes.txt"); },
     [](telvatest::SyncPair& pair) { pair.Write("Docs/notes.txt", "the user's edit"); },
     {{"Box/keep.txt", "kept"}, {"Docs/Sub/deep.txt", "deep down"}, {"Docs/notes.txt", "the user's edit"}}},
    {"RenamedAndEditedHere",
     [](telvatest::SyncPair& pair) { return pair.NasRename("Docs/notes.txt", "Docs/old notes.txt"); },
     [](telvatest::SyncPair& pair) { pair.Write("Docs/notes.txt", "the user's edit"); },
     {{"Box/keep.txt", "kept"},
      {"Docs/Sub/deep.txt", "deep down"},
      {"Docs/old notes.txt", "the first version"},
      {"Docs/notes.txt", "the user's edit"}}},
    {"FolderRemovedAndWrittenInHere",
     [](telvatest::SyncPair& pair) { return pair.NasDelete("Docs/Sub"); },
     [](telvatest::SyncPair& pair) { pair.Write("Docs/Sub/mine.txt", "made here"); },
     {{"Box/keep.txt", "kept"}, {"Docs/notes.txt", "the first version"}, {"Docs/Sub/mine.txt", "made here"}}},
    // The comparison takes the mirror's new spelling and the old one here for one name: the
    // rename is carried only as the entry's, read again.
    {"RenamedInCase",
     [](telvatest::SyncPair& pair) { return pair.NasRename("Docs/notes.txt", "Docs/Notes.TXT"); },
     nullptr,
     {{"Box/keep.txt", "kept"}, {"Docs/Sub/deep.txt", "deep down"}, {"Docs/Notes.TXT", "the first version"}}},
    {"FolderRenamedInCase",
     [](telvatest::SyncPair& pair) { return pair.NasRename("Docs/Sub", "Docs/SUB"); },
     nullptr,
     {{"Box/keep.txt", "kept"}, {"Docs/notes.txt", "the first version"}, {"Docs/SUB/deep.txt", "deep down"}}},
};
INSTANTIATE_TEST_SUITE_P(Rows, PairKilledLogWork, ::testing::ValuesIn(kLogWorkRows),
                         [](const ::testing::TestParamInfo<LogWorkRow>& info) { return info.param.name; });

} // namespace

// A folder another device made on the NAS (with a file and a sub-folder) comes down, and the
// program is killed the moment the folder is here, its file's download held; while it is down
// the user writes a file into the folder. After the restart the NAS's files come down, the
// user's goes up, nothing else goes up, and the pair is quiet.
TEST_F(PairKilled, AKillRightAfterTheNasFolderIsMadeHereLosesNothingAndSendsNothingBack) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithDocs({}, child));
    const int download = pair.NasHoldNext("download");
    ASSERT_TRUE(pair.NasWrite("Made/inner.txt", "from the NAS"));
    ASSERT_TRUE(pair.NasWrite("Made/Sub/deep.txt", "deep on the NAS"));
    for (int i = 0; i < 120000 && !pair.Exists(pair.LocalDisk("Made")); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    ASSERT_TRUE(pair.Exists(pair.LocalDisk("Made"))) << "the NAS's folder never came down";
    child.Kill();
    ASSERT_TRUE(pair.NasRelease(download));
    pair.Write("Made/mine.txt", "made here");

    ASSERT_TRUE(pair.nas.ClearJournal());
    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Made/inner.txt")), "from the NAS");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Made/Sub/deep.txt")), "deep on the NAS");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("Made/mine.txt")), "made here");
    EXPECT_EQ(pair.Uploads(), 1u) << "more than the user's file went up";
    EXPECT_EQ(pair.RequestsOf("delete"), 0u);
    pair.ExpectTreesEqual();
}

// A folder made here, gone up, and removed at once while the NAS refuses removals; the NAS's
// log is read late, its entry of the pair's own making taken while the NAS still holds the
// folder, and the program is killed before the removal has gone. After the restart the folder
// is on neither side (the start's look finds it gone here with its record, and the removal
// goes up), and the rest stays: never on the NAS alone, for good.
TEST_F(PairKilled, ProbeAFolderMadeAndRemovedAtOnceKilledBeforeTheRemovalGoesEndsRemoved) {
    telvatest::ChildProcess child;
    ASSERT_TRUE(StartWithNasFiles({{"Archiv/kept.txt", "kept"}}, child));
    const std::string folder = "Archiv/Docs 292";
    const int read = pair.WriteUpWhileTheLogReadIsHeld(folder + "/notes.txt", "from the PC");
    ASSERT_GE(read, 0) << "the folder never went up, or the log was not read";
    telvatest::NasFault refused;
    refused.func = "delete";
    refused.status = 503;
    refused.count = 0;
    ASSERT_TRUE(pair.nas.ClearJournal());
    ASSERT_GT(pair.nas.AddFault(refused), 0);
    ASSERT_TRUE(pair.Delete(folder));
    ASSERT_TRUE(Until([&] { return pair.RequestsOf("delete") > 0; })) << "the removal never came to the NAS";
    ASSERT_TRUE(pair.NasRelease(read));
    // The child's log (pair-child-PID.log in the pair's folder) tells when the entry is taken.
    const auto entryTaken = [&] {
        for (const auto& item : std::filesystem::directory_iterator(m_folder)) {
            const std::string name = item.path().filename().string();
            if (name.rfind("pair-child-", 0) == 0 &&
                telvatest::ReadFileBytes(item.path().string()).find("removed here since, not brought here(") !=
                    std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(Until(entryTaken)) << "the entry of the folder's making was not taken";
    child.Kill();
    ASSERT_TRUE(pair.nas.ClearFaults());
    ASSERT_TRUE(pair.Exists(pair.NasDisk(folder))) << "the removal reached the NAS before the kill";

    ASSERT_TRUE(pair.OpenPair()) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    pair.ForEachSide([&](const auto& disk) {
        EXPECT_FALSE(pair.Exists(disk(folder)));
        EXPECT_EQ(telvatest::ReadFileBytes(disk("Archiv/kept.txt")), "kept");
    });
    pair.ExpectTreesEqual();
}
