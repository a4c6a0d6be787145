// Both sides of a pair changed between two polls of the NAS: whatever the engine carries first
// meets the other side's change, never replaces or removes it, and the pair settles the
// conflict by its connection's policy; the two trees end equal and hold both versions.
#include "DebugHooks.h"
#include "SyncPair.h"

#include "TestEnv.h"

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <utime.h>
#include <vector>

namespace {

class PairConflicts : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        pair.Stop();
        TelvaTest::TearDown();
    }
    // A pair whose engine prompt thread settles its conflicts by the policy.
    bool StartPair(int policy, bool checkProfile = true) {
        telvatest::SyncPairOptions options;
        options.conflictPolicy = policy;
        options.checkProfile = checkProfile;
        options.promptThread = true;
        if (!pair.Start(ScratchFolder("pair"), options)) {
            ADD_FAILURE() << pair.Error();
            return false;
        }
        return true;
    }

    // The user's rename here, carried while the NAS faults set before it stand, then with
    // them cleared and the NAS's log read.
    void RenameWhileTheNasFails(const std::string& from, const std::string& to) {
        ASSERT_TRUE(pair.Rename(from, to));
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        ASSERT_TRUE(pair.nas.ClearFaults());
        ASSERT_TRUE(pair.NasLogged());
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
    }

    // Another device removed `from` on the NAS and made `theirs` there, in a folder of its own,
    // neither logged; and the answers of the NAS's next move and rename are lost.
    void AnotherDeviceRemovesAndMakes(const std::string& from, const std::string& theirs) {
        std::error_code failed;
        std::filesystem::remove_all(pair.NasDisk(from), failed);
        ASSERT_FALSE(failed) << failed.message();
        std::filesystem::create_directories(std::filesystem::path(pair.NasDisk(theirs)).parent_path());
        telvatest::WriteFileBytes(pair.NasDisk(theirs), "the other device's");
        for (const char* func : {"move", "rename"}) {
            telvatest::NasFault lost;
            lost.func = func;
            lost.drop = true;
            lost.count = 1;
            ASSERT_GE(pair.nas.AddFault(lost), 0);
        }
    }

    // The names in a folder of the local tree that begin with `prefix`.
    std::vector<std::string> LocalNames(const std::string& folder, const std::string& prefix) const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(pair.LocalDisk(folder).c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }
    // The bytes of the one conflicted copy of a file ("name(Conflicted copy DATE).ext" beside
    // it), or "(none)" / "(several)".
    std::string KeptCopy(const std::string& folder, const std::string& stem) const {
        const std::vector<std::string> names = LocalNames(folder, stem + "(Conflicted copy ");
        if (names.size() != 1)
            return names.empty() ? "(none)" : "(several)";
        return telvatest::ReadFileBytes(pair.LocalDisk(folder.empty() ? names[0] : folder + "/" + names[0]));
    }

    // The NAS's own monitor takes a change on its disk to a path the program wrote in its
    // last few rounds for the program's own; a few rounds pass before the other device acts.
    void SettleNasMonitor() {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(pair.NasLogged());
    }
    // A path of the NAS's disk, else of the local tree.
    auto Side(bool nas) const {
        return [this, nas](const std::string& rel) { return nas ? pair.NasDisk(rel) : pair.LocalDisk(rel); };
    }
    // `expect(when)` now that the NAS's log is read, and again once the pair has started again
    // and is quiet.
    ::testing::AssertionResult
    ExpectSoAlsoAfterARestart(const std::function<void(const char* when)>& expect) {
        expect("the log read");
        if (!pair.RestartPair([] {}))
            return ::testing::AssertionFailure() << pair.Error();
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        expect("restarted");
        return ::testing::AssertionSuccess();
    }

    // A synced folder d of two files and two subfolders with a file each.
    void WriteCaseRenameFolder();
    void ExpectCaseRenameMeetingAnotherDevicesFolderKeepsAllFiles(const std::string& nasSpelling);

    telvatest::SyncPair pair;
};

// Each case's two changes come one right after the other, well within a poll of the NAS; the
// policy keeps the NAS's version under the path and the PC's beside it. The NAS checks what
// each change replaces, or (an older NAS) each is looked at right before.
class PairConflictsOfEitherNas : public PairConflicts, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(CheckingNasAndOlderNas, PairConflictsOfEitherNas, ::testing::Bool());

TEST_P(PairConflictsOfEitherNas, BothSidesChangedWithinOnePollEndEqualWithBothVersions) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    struct Case {
        const char* what;
        std::function<void(telvatest::SyncPair&)> change;
        std::map<std::string, std::string> files; // what each path holds at the end ("" : gone)
        std::string keptStem;                     // the conflicted copy beside it, with the PC's bytes
    };
    const std::vector<Case> cases = {
        {"edit NAS then edit PC",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("e1.txt", "NAS version 1"));
             p.Write("e1.txt", "PC version 1");
         },
         {{"e1.txt", "NAS version 1"}},
         "e1"},
        {"edit PC then edit NAS",
         [](telvatest::SyncPair& p) {
             p.Write("e2.txt", "PC version 2");
             ASSERT_TRUE(p.NasWrite("e2.txt", "NAS version 2"));
         },
         {{"e2.txt", "NAS version 2"}},
         "e2"},
        {"edit NAS then delete on PC",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("e3.txt", "NAS version 3"));
             ASSERT_TRUE(p.Delete("e3.txt"));
         },
         {{"e3.txt", "NAS version 3"}},
         ""},
        {"delete on NAS then edit on PC",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasDelete("e4.txt"));
             p.Write("e4.txt", "PC version 4");
         },
         {{"e4.txt", "PC version 4"}},
         ""},
        {"a new file of one name on both sides",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("e5.txt", "NAS version 5"));
             p.Write("e5.txt", "PC version 5");
         },
         {{"e5.txt", "NAS version 5"}},
         "e5"},
        {"edit NAS then rename on PC",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("e6.txt", "NAS version 6"));
             ASSERT_TRUE(p.Rename("e6.txt", "e6-renamed.txt"));
         },
         {{"e6.txt", "NAS version 6"}, {"e6-renamed.txt", "first 6"}},
         ""},
        {"a folder renamed on the NAS while a file in it is edited on the PC",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasRename("F7", "F7-renamed"));
             p.Write("F7/in.txt", "PC version 7");
         },
         {{"F7-renamed/in.txt", "PC version 7"}, {"F7/in.txt", ""}},
         ""},
    };
    for (const char* name : {"e1.txt", "e2.txt", "e3.txt", "e4.txt", "e6.txt"})
        pair.Write(name, std::string("first ") + name[1]);
    pair.Write("F7/in.txt", "first 7");
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.ExpectTreesEqual();
    SettleNasMonitor();
    ASSERT_TRUE(pair.nas.ClearJournal());

    for (const Case& c : cases)
        c.change(pair);
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [path, bytes] : c.files) {
            if (bytes.empty()) {
                EXPECT_FALSE(pair.Exists(pair.LocalDisk(path))) << path;
                continue;
            }
            EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(path)), bytes) << path;
        }
        if (!c.keptStem.empty())
            EXPECT_EQ(KeptCopy("", c.keptStem), std::string("PC version ") + c.keptStem[1]);
    }
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
}

// Another device saves a file on the NAS while the user's file of that name goes up, once the
// upload's start found the NAS's file as the pair last had it (the NAS checked it, or an older
// NAS's file was looked at before): a new file where none was, the synced file replaced by one
// of another size, or by one of the size and time being sent up. The upload replaces nothing:
// the policy keeps the NAS's version under the name and the user's beside it, on both sides.
TEST_P(PairConflictsOfEitherNas, AFileAnotherDeviceSavesWhileTheUsersGoesUpIsKept) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    const struct {
        const char* stem;
        bool synced;
        bool alike; // the other device's file: of the size and time of the user's
    } rows[] = {{"new", false, true}, {"resized", true, false}, {"alike", true, true}};
    for (const auto& row : rows)
        if (row.synced)
            pair.Write(std::string("up/") + row.stem + ".bin", "first");
    pair.Write("up/keep.txt", "k");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    char fill = 'a';
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string rel = std::string("up/") + row.stem + ".bin";
        const std::string mine(300 << 10, fill++), theirs(row.alike ? 300 << 10 : 200 << 10, fill++);
        const int hold = pair.NasHoldNext("start_chunked_upload");
        ASSERT_GE(hold, 0);
        pair.Write(rel, mine);
        ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the upload never started";
        telvatest::WriteFileBytes(pair.NasDisk(rel), theirs);
        if (row.alike) {
            struct stat here {};
            ASSERT_EQ(::stat(pair.LocalDisk(rel).c_str(), &here), 0);
            const utimbuf times{here.st_mtime, here.st_mtime};
            ASSERT_EQ(::utime(pair.NasDisk(rel).c_str(), &times), 0);
        }
        ASSERT_TRUE(pair.NasLogged());
        ASSERT_TRUE(pair.NasRelease(hold));
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(rel)) == theirs)
            << "the other device's file is gone";
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.LocalDisk(rel)) == theirs)
            << "the NAS's version is not here";
        EXPECT_TRUE(KeptCopy("up", row.stem) == mine) << "the user's file is not kept beside it";
    }
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
}


// Probes of a conflict whose two sides are found alike when settled. Both sides saved since
// the last sync, the NAS's file with a time a minute old, so that the scan records a conflict.
class PairAlikeProbes : public PairConflicts {
protected:
    // `logged`: the NAS logs the other device's save; unlogged, the upload's check alone finds it.
    void SetUpConflict(const std::string& rel, const std::string& local, const std::string& nas,
                       time_t nasTime, bool logged = true) {
        pair.Write(rel, "first");
        ASSERT_TRUE(pair.RunUntilQuiet());
        SettleNasMonitor();
        SetNas(rel, nas, nasTime, logged);
        pair.Write(rel, local);
    }
    void SetNas(const std::string& rel, const std::string& bytes, time_t when, bool logged = true) {
        telvatest::WriteFileBytes(pair.NasDisk(rel), bytes);
        const utimbuf times{when, when};
        ASSERT_EQ(::utime(pair.NasDisk(rel).c_str(), &times), 0);
        if (logged)
            ASSERT_TRUE(pair.NasLogged());
    }
    time_t LocalTime(const std::string& rel) {
        struct stat st {};
        EXPECT_EQ(::stat(pair.LocalDisk(rel).c_str(), &st), 0);
        return st.st_mtime;
    }
    // Whether `bytes` are somewhere here: in the file or in its one conflicted copy.
    bool KeptHere(const std::string& stem, const std::string& ext, const std::string& bytes) {
        return telvatest::ReadFileBytes(pair.LocalDisk(stem + ext)) == bytes || KeptCopy("", stem) == bytes;
    }
    void Settle() {
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        SettleNasMonitor();
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
    }
};

// The NAS's file is edited (same size, a time within the 2 s step of the local file's) while
// the compare's read of it is held: the edit must not be taken for in step. The first save of
// the other device is logged, or found by the upload's check alone: then the edit's log entry
// is the only one, and its download, held to a record of the local file's time, was taken for
// in step every time (with the first save's entry its download may come between the two and
// fetch the edit's bytes by chance).
TEST_F(PairAlikeProbes, ProbeTheNasEditedDuringTheCompareKeepsTheEdit) {
    ASSERT_TRUE(StartPair(1));
    const std::string one = "the one new version", edit = "THE NAS'S OWN EDIT!";
    ASSERT_EQ(one.size(), edit.size());
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "the first save logged" : "the first save found by the upload");
        const std::string stem = logged ? "race" : "unlogged", rel = stem + ".txt";
        const int read = pair.NasHoldNext("download");
        ASSERT_GT(read, 0);
        SetUpConflict(rel, one, one, ::time(nullptr) - 60, logged);
        ASSERT_TRUE(pair.NasWaitHeld(read));
        SetNas(rel, edit, LocalTime(rel) + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(pair.NasRelease(read));
        Settle();
        EXPECT_TRUE(KeptHere(stem, ".txt", edit))
            << "the NAS's edit is not here: here " << telvatest::ReadFileBytes(pair.LocalDisk(rel))
            << ", NAS " << telvatest::ReadFileBytes(pair.NasDisk(rel)) << ", copy " << KeptCopy("", stem);
        pair.ExpectTreesEqual();
    }
}

// The local file is edited while the compare's read of the NAS's file is held: the edit is kept
// on both sides (under the file's name or as the conflicted copy).
TEST_F(PairAlikeProbes, ProbeTheLocalFileEditedDuringTheCompareIsKept) {
    ASSERT_TRUE(StartPair(1));
    const std::string one = "the one new version";
    const int read = pair.NasHoldNext("download");
    ASSERT_GT(read, 0);
    SetUpConflict("race.txt", one, one, ::time(nullptr) - 60);
    ASSERT_TRUE(pair.NasWaitHeld(read));
    pair.Write("race.txt", "edited during the compare");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(pair.NasRelease(read));
    Settle();
    EXPECT_TRUE(KeptHere("race", ".txt", "edited during the compare")) << "the local edit is lost here";
    pair.ExpectTreesEqual();
}

// Same size, other bytes (the last byte differs; a small file and one over the compare's
// 64 KiB buffer; or a file of the same bytes but one in the middle of the second buffer): a conflict, both kept.
TEST_F(PairAlikeProbes, ProbeTheSameSizeWithOtherBytesKeepsBoth) {
    ASSERT_TRUE(StartPair(1));
    const struct {
        const char* stem;
        size_t size;
        size_t at; // the byte that differs
    } rows[] = {{"small", 5, 4}, {"big", 200 << 10, (200 << 10) - 1}, {"mid", 200 << 10, (64 << 10) + 17}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string rel = std::string(row.stem) + ".bin";
        std::string local(row.size, 'x'), nas = local;
        nas[row.at] = 'y';
        SetUpConflict(rel, local, nas, ::time(nullptr) - 60);
        Settle();
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.LocalDisk(rel)) == nas) << "the NAS's version is not here";
        EXPECT_TRUE(KeptCopy("", row.stem) == local) << "the PC's version is not kept";
        pair.ExpectTreesEqual();
    }
}

// The compare cannot read the NAS's file (refused, or the reply cut): settled as before, both kept.
// Without the compare the one fault meets the settling job's own download instead, and the
// conflict is left unsettled (the two sides differ, no copy) after the pair is quiet.
TEST_F(PairAlikeProbes, ProbeACompareThatCannotReadTheNasKeepsBoth) {
    ASSERT_TRUE(StartPair(1));
    const struct {
        const char* stem;
        int status;
        long cut;
    } rows[] = {{"refused", 500, -1}, {"cut", 0, 1000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string rel = std::string(row.stem) + ".bin";
        const std::string local(100 << 10, 'p');
        std::string nas = local;
        nas.back() = 'n';
        telvatest::NasFault fault;
        fault.func = "download";
        fault.status = row.status;
        fault.cutAfter = row.cut;
        ASSERT_GT(pair.nas.AddFault(fault), 0);
        SetUpConflict(rel, local, nas, ::time(nullptr) - 60);
        Settle();
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.LocalDisk(rel)) == nas) << "the NAS's version is not here";
        EXPECT_TRUE(KeptCopy("", row.stem) == local) << "the PC's version is not kept";
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(rel)) == nas);
        pair.ExpectTreesEqual();
    }
}

// Policy "ask": while the question is open the user puts the NAS's version here, then gives
// each answer in turn: alike, no copy and nothing lost whichever the answer, the question asked
// once; a later edit goes up. The file put here keeps a time a second off the NAS's (within the
// 2 s step the pair compares the two sides by, while the NAS checks an upload's record to the
// second) or five seconds off (the pass finds both sides changed and compares their bytes).
TEST_F(PairAlikeProbes, ProbeEachAnswerForFilesMadeAlikeWhileAskedLosesNothing) {
    ASSERT_TRUE(StartPair(5));
    const struct {
        int choice;
        int apart; // seconds between the NAS's file and the one put here
    } rows[] = {{1, 1}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
    size_t asked = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.choice) + ", " + std::to_string(row.apart) + " s apart");
        const std::string stem = "answer" + std::to_string(row.choice) + "-" + std::to_string(row.apart);
        const std::string rel = stem + ".txt", theirs = "NAS version " + std::to_string(row.choice);
        pair.dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_FILE,
                            [this, rel, theirs, row](PromptDialog& prompt) {
                                struct stat nas {};
                                EXPECT_EQ(::stat(pair.NasDisk(rel).c_str(), &nas), 0);
                                telvatest::WriteFileBytes(pair.LocalDisk(rel), theirs);
                                const utimbuf times{nas.st_mtime + row.apart, nas.st_mtime + row.apart};
                                EXPECT_EQ(::utime(pair.LocalDisk(rel).c_str(), &times), 0);
                                static_cast<ConflictFilePrompt&>(prompt).nChoice = row.choice;
                                return static_cast<INT_PTR>(IDOK);
                            });
        SetUpConflict(rel, "PC version", theirs, ::time(nullptr) - 60);
        Settle();
        EXPECT_EQ(pair.dialogs.Runs().size(), ++asked) << "the question was not asked once";
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(rel)), theirs);
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(rel)), theirs);
        EXPECT_EQ(KeptCopy("", stem), "(none)");
        pair.Write(rel, "a later edit");
        Settle();
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(rel)), "a later edit");
        EXPECT_EQ(KeptCopy("", stem), "(none)") << "the later edit was taken for a conflict";
        EXPECT_EQ(pair.dialogs.Runs().size(), asked) << "the later edit was asked about";
        pair.ExpectTreesEqual();
    }
}

// The same new bytes saved on both sides while the program was not running, the NAS's file a
// second after the one here or a second before: the start's pass finds one version (within the
// 2 s step the pair compares by, while the NAS checks an upload against the record to the
// second). Both sides keep the NAS's time, a later edit here goes up, nothing is taken for a
// conflict, and the pair comes to rest.
TEST_F(PairAlikeProbes, FilesMadeAlikeASecondApartWhileClosedLetALaterEditGoUp) {
    ASSERT_TRUE(StartPair(1));
    const std::string one = "the one new version";
    for (const int nasOffset : {1, -1}) {
        SCOPED_TRACE(nasOffset > 0 ? "the NAS's a second later" : "the NAS's a second earlier");
        const std::string rel = nasOffset > 0 ? "alike.txt" : "alikeearlier.txt";
        const std::string stem = rel.substr(0, rel.find('.'));
        pair.Write(rel, "first");
        ASSERT_TRUE(pair.RunUntilQuiet());
        SettleNasMonitor();
        const time_t here = ::time(nullptr) - 30;
        ASSERT_TRUE(pair.RestartPair([&] {
            telvatest::WriteFileBytes(pair.LocalDisk(rel), one);
            const utimbuf times{here, here};
            ASSERT_EQ(::utime(pair.LocalDisk(rel).c_str(), &times), 0);
            SetNas(rel, one, here + nasOffset);
        })) << pair.Error();
        Settle();
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(rel)), one);
        EXPECT_EQ(LocalTime(rel), here + nasOffset) << "the two sides keep two times";
        EXPECT_EQ(KeptCopy("", stem), "(none)");
        pair.Write(rel, "a later edit");
        Settle();
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(rel)), "a later edit")
            << "the later edit did not go up";
        EXPECT_EQ(KeptCopy("", stem), "(none)") << "the later edit was taken for a conflict";
        pair.ExpectTreesEqual();
    }
}

// Alike, the NAS's time a minute off the local file's: the same bytes come down at most once,
// and the pair stays quiet after (also over a restart); a later edit goes up without a copy.
TEST_F(PairAlikeProbes, ProbeAlikeWithTheNasTimeOffDoesNotLoop) {
    ASSERT_TRUE(StartPair(1));
    const std::string one = "the one new version";
    SetUpConflict("same.txt", one, one, ::time(nullptr) - 60);
    Settle();
    const size_t afterSettle = pair.Downloads();
    for (int round = 0; round < 3; ++round)
        Settle();
    ASSERT_TRUE(pair.RestartPair([] {})) << pair.Error();
    Settle();
    Settle();
    EXPECT_LE(pair.Downloads(), afterSettle + 1) << "the same bytes keep coming down";
    EXPECT_EQ(KeptCopy("", "same"), "(none)");
    pair.Write("same.txt", "a later edit");
    Settle();
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("same.txt")), "a later edit");
    EXPECT_EQ(KeptCopy("", "same"), "(none)") << "the later edit was taken for a conflict";
    pair.ExpectTreesEqual();
}

// The same new bytes put on both sides a second apart, and while the compare's read of the
// NAS's file is held the file here changes under its size and time: written over in place with
// other bytes and its old time set back, or another file of other bytes renamed over it. Those
// bytes were never compared: they are not given the NAS's time and taken for in step. They are
// the user's edit of the version both sides held: they reach the NAS, and the pair comes to rest.
TEST_F(PairAlikeProbes, ProbeAFileChangedUnderItsTimeDuringTheCompareGoesUp) {
    ASSERT_TRUE(StartPair(1));
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "written over in place" : "renamed over");
        const std::string stem = inPlace ? "inplace" : "renamed", rel = stem + ".txt";
        const std::string one = "the one new version", mine = "THE ONE NEW VERSION";
        ASSERT_EQ(one.size(), mine.size());
        pair.Write(rel, "first");
        ASSERT_TRUE(pair.RunUntilQuiet());
        SettleNasMonitor();
        const int read = pair.NasHoldNext("download");
        ASSERT_GT(read, 0);
        const time_t here = ::time(nullptr) - 30;
        const utimbuf times{here, here};
        SetNas(rel, one, here + 1);
        telvatest::WriteFileBytes(pair.LocalDisk(rel), one);
        ASSERT_EQ(::utime(pair.LocalDisk(rel).c_str(), &times), 0);
        ASSERT_TRUE(pair.NasWaitHeld(read)) << "nothing compared";
        if (inPlace) {
            const int fd = ::open(pair.LocalDisk(rel).c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, mine.data(), mine.size(), 0), static_cast<ssize_t>(mine.size()));
            ::close(fd);
            ASSERT_EQ(::utime(pair.LocalDisk(rel).c_str(), &times), 0);
        } else {
            const std::string aside = pair.LocalDisk(stem + ".saving");
            telvatest::WriteFileBytes(aside, mine);
            ASSERT_EQ(::utime(aside.c_str(), &times), 0);
            ASSERT_EQ(::rename(aside.c_str(), pair.LocalDisk(rel).c_str()), 0);
        }
        ASSERT_TRUE(pair.NasRelease(read));
        Settle();
        EXPECT_TRUE(KeptHere(stem, ".txt", mine)) << "the bytes written here are lost: here "
                                                  << telvatest::ReadFileBytes(pair.LocalDisk(rel)) << ", copy "
                                                  << KeptCopy("", stem);
        pair.ExpectTreesEqual();
    }
}

// A hundred files saved alike on both sides a second apart while the program was not running:
// the start's pass gives each the NAS's time once, keeps no copy, and the pair rests; a later
// edit of one goes up.
TEST_F(PairAlikeProbes, ProbeAHundredFilesAlikeASecondApartComeToRest) {
    ASSERT_TRUE(StartPair(1));
    constexpr int kFiles = 100;
    const auto name = [](int i) { return "many/f" + std::to_string(i) + ".txt"; };
    const auto bytes = [](int i) { return "the one new version of file " + std::to_string(i); };
    for (int i = 0; i < kFiles; ++i)
        pair.Write(name(i), "first");
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    SettleNasMonitor();
    const time_t here = ::time(nullptr) - 30;
    ASSERT_TRUE(pair.RestartPair([&] {
        const utimbuf local{here, here}, nas{here + 1, here + 1};
        for (int i = 0; i < kFiles; ++i) {
            telvatest::WriteFileBytes(pair.LocalDisk(name(i)), bytes(i));
            ASSERT_EQ(::utime(pair.LocalDisk(name(i)).c_str(), &local), 0);
            telvatest::WriteFileBytes(pair.NasDisk(name(i)), bytes(i));
            ASSERT_EQ(::utime(pair.NasDisk(name(i)).c_str(), &nas), 0);
        }
        ASSERT_TRUE(pair.NasLogged());
    })) << pair.Error();
    Settle();
    int retimed = 0;
    for (int i = 0; i < kFiles; ++i) {
        retimed += LocalTime(name(i)) == here + 1;
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(name(i))), bytes(i));
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(name(i))), bytes(i));
    }
    EXPECT_EQ(retimed, kFiles) << "the two sides keep two times";
    EXPECT_TRUE(LocalNames("many", "f").size() == static_cast<size_t>(kFiles)) << "copies were kept";
    const size_t downloads = pair.Downloads(), uploads = pair.Uploads();
    Settle();
    EXPECT_EQ(pair.Downloads(), downloads) << "the pair does not rest";
    EXPECT_EQ(pair.Uploads(), uploads) << "the pair does not rest";
    pair.Write(name(7), "a later edit");
    Settle();
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(name(7))), "a later edit") << "the later edit did not go up";
    EXPECT_EQ(KeptCopy("many", "f7"), "(none)") << "the later edit was taken for a conflict";
    pair.ExpectTreesEqual();
}
} // namespace

namespace {

// A folder changed on one side while a file in it is edited on the other, the two changes one
// right after the other: the edit is never lost under the folder's removal or move, and the
// two trees end equal.
TEST_P(PairConflictsOfEitherNas, AFolderChangedWhileAFileInItIsEditedOnTheOtherSideKeepsTheEdit) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    using Outcome = std::map<std::string, std::string>; // what each path holds at the end ("" : gone)
    struct Case {
        const char* what;
        std::function<void(telvatest::SyncPair&)> change;
        std::vector<Outcome> outcomes; // one of them holds
    };
    const std::vector<Case> cases = {
        {"a folder removed on the PC while a file in it is edited on the NAS",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("R1/in.txt", "NAS version 1"));
             ASSERT_TRUE(p.Delete("R1"));
         },
         {{{"R1/in.txt", "NAS version 1"}, {"R1/other.txt", ""}, {"R1/sub", ""}}}},
        {"a folder removed on the NAS while a file in it is edited on the PC",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasDelete("R2"));
             p.Write("R2/in.txt", "PC version 2");
         },
         {{{"R2/in.txt", "PC version 2"}, {"R2/other.txt", ""}, {"R2/sub", ""}}}},
        {"a folder renamed on the PC while a file in it is edited on the NAS",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("R3/in.txt", "NAS version 3"));
             ASSERT_TRUE(p.Rename("R3", "R3-renamed"));
         },
         {{{"R3-renamed/in.txt", "NAS version 3"}, {"R3-renamed/sub/deep.txt", "first"}, {"R3", ""}}}},
        // The move meets the NAS's edit (the moved file then comes to the new name as a new
        // file), or the edit, once polled, follows the file to where it was moved.
        {"a file moved to another folder on the PC while it is edited on the NAS",
         [](telvatest::SyncPair& p) {
             ASSERT_TRUE(p.NasWrite("R4/in.txt", "NAS version 4"));
             ASSERT_TRUE(p.Rename("R4/in.txt", "R4-other/in.txt"));
         },
         {{{"R4/in.txt", "NAS version 4"}, {"R4-other/in.txt", "first"}},
          {{"R4/in.txt", ""}, {"R4-other/in.txt", "NAS version 4"}}}},
    };
    for (const char* folder : {"R1", "R2", "R3", "R4"}) {
        pair.Write(std::string(folder) + "/in.txt", "first");
        pair.Write(std::string(folder) + "/other.txt", "first");
        pair.Write(std::string(folder) + "/sub/deep.txt", "first");
    }
    pair.MakeFolder("R4-other");
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.ExpectTreesEqual();
    SettleNasMonitor();

    for (const Case& c : cases)
        c.change(pair);
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const auto holds = [&](const Outcome& outcome) {
        return std::all_of(outcome.begin(), outcome.end(), [&](const auto& item) {
            const std::string disk = pair.LocalDisk(item.first);
            return item.second.empty() ? !pair.Exists(disk) : telvatest::ReadFileBytes(disk) == item.second;
        });
    };
    for (const Case& c : cases) {
        std::string found;
        for (const auto& [path, bytes] : c.outcomes[0])
            found += " " + path + "=" +
                     (pair.Exists(pair.LocalDisk(path)) ? telvatest::ReadFileBytes(pair.LocalDisk(path))
                                                        : "(gone)");
        EXPECT_TRUE(std::any_of(c.outcomes.begin(), c.outcomes.end(), holds)) << c.what << ":" << found;
    }
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
}

// The PC removes a folder while the NAS edits a file in it: the NAS's edit comes back here with
// its folder, and as the two sides then hold the same bytes, no conflicted copy is made of it.
// Folders of one file and of two, files small and of half a megabyte.
TEST_F(PairConflicts, AFolderRemovedHereWhileTheNasEditsAFileInItKeepsTheEditWithoutACopy) {
    ASSERT_TRUE(StartPair(1));
    const struct {
        const char* folder;
        size_t size;
        bool sibling;
    } rows[] = {{"Z1", 500 << 10, false}, {"Z2", 16, false}, {"Z3", 500 << 10, true}};
    char fill = 'a';
    for (const auto& row : rows) {
        pair.Write(std::string(row.folder) + "/Notes.md", std::string(row.size, fill++));
        if (row.sibling)
            pair.Write(std::string(row.folder) + "/other.txt", "first");
    }
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    std::map<std::string, std::string> edits;
    // Twice: the second time meets the folder and file the first brought back.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& row : rows) {
            const std::string rel = std::string(row.folder) + "/Notes.md";
            edits[rel] = std::string(row.size + 4000 * round, fill++);
            ASSERT_TRUE(pair.NasWrite(rel, edits[rel]));
            ASSERT_TRUE(pair.Delete(row.folder));
        }
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        SettleNasMonitor();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.folder);
            const std::string rel = std::string(row.folder) + "/Notes.md";
            EXPECT_TRUE(telvatest::ReadFileBytes(pair.LocalDisk(rel)) == edits[rel])
                << "the NAS's edit is not here";
            EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(rel)) == edits[rel])
                << "the NAS's edit is gone";
            EXPECT_EQ(KeptCopy(row.folder, "Notes"), "(none)") << "a copy of the same bytes was made";
        }
        pair.ExpectTreesEqual();
    }
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
}

// The NAS edits a file in a folder that the PC renames before the program has read the edit,
// while a cache build runs (the entry is put aside for it): the rename goes up first and
// carries the edited file along, the log then names the file at a place that is gone, and the
// folder's move comes back as this PC's own. The edit comes down at the folder's new place.
TEST_F(PairConflicts, ANasEditInAFolderRenamedHereBeforeTheEditIsReadComesDown) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("R/in.txt", "first");
    pair.Write("R/sub/deep.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    // A new NAS folder's cache build, held at its listing.
    const int build = pair.NasHoldNext("get_list");
    ASSERT_GE(build, 0);
    ASSERT_TRUE(pair.NasWrite("N/x.txt", "x"));
    ASSERT_TRUE(pair.NasWaitHeld(build)) << "no build listed the new folder";
    // The read of the log that brings the edit, held until the rename is on the NAS.
    const int read = pair.NasHoldNext("orvel_get_sync_log");
    ASSERT_GE(read, 0);
    ASSERT_TRUE(pair.NasWrite("R/in.txt", "NAS version"));
    ASSERT_TRUE(pair.NasWaitHeld(read)) << "the log was not read";
    ASSERT_TRUE(pair.Rename("R", "R-renamed"));
    for (int i = 0; i < 3000 && !pair.Exists(pair.NasDisk("R-renamed/in.txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool movedUp = pair.Exists(pair.NasDisk("R-renamed/in.txt"));
    ASSERT_TRUE(pair.NasRelease(read));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(pair.NasRelease(build));
    ASSERT_TRUE(movedUp) << "the rename did not go up";
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("R-renamed/in.txt")), "NAS version");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("R-renamed/sub/deep.txt")), "first");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("N/x.txt")), "x");
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("R")));
    pair.ExpectTreesEqual();
}

} // namespace

namespace {

// The copies each policy leaves of a file changed on both sides: the winner under the path on
// both sides, the other kept beside it where the policy renames it, else gone.
TEST_F(PairConflicts, EachPolicyLeavesTheCopiesItNames) {
    ASSERT_TRUE(StartPair(1));
    struct Case {
        int policy;
        const char* path; // what the file holds at the end
        const char* kept; // its conflicted copy, or "(none)"
    } cases[] = {
        {1, "NAS version", "PC version"},
        {2, "PC version", "NAS version"},
        {3, "PC version", "(none)"},
        {4, "NAS version", "(none)"},
    };
    for (const Case& c : cases)
        pair.Write("p" + std::to_string(c.policy) + ".txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (const Case& c : cases) {
        SCOPED_TRACE("policy " + std::to_string(c.policy));
        const std::string name = "p" + std::to_string(c.policy);
        pair.connection.m_nConflictPolicy = c.policy;
        ASSERT_TRUE(pair.NasWrite(name + ".txt", "NAS version"));
        pair.Write(name + ".txt", "PC version");
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(name + ".txt")), c.path);
        EXPECT_EQ(KeptCopy("", name), c.kept);
        pair.ExpectTreesEqual();
        SettleNasMonitor();
    }
    EXPECT_TRUE(pair.dialogs.Runs().empty()) << "no policy but the fifth asks";
}

// With "ask me for each file" the question comes once per conflicting file, through the
// program's prompt dialog, and the answer given settles that file.
TEST_F(PairConflicts, AskMeAsksOncePerFileAndTheAnswerSettlesIt) {
    ASSERT_TRUE(StartPair(5));
    std::vector<std::string> asked;
    std::mutex lock;
    for (int i = 0; i < 2; ++i)
        pair.dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_FILE, [&](PromptDialog& prompt) {
            auto& conflict = static_cast<ConflictFilePrompt&>(prompt);
            {
                std::lock_guard guard(lock);
                asked.push_back(win32::WideToUtf8(conflict.strFileName.GetString()));
            }
            // a.txt keeps the NAS's version with the PC's beside it; b.txt the PC's, over the NAS's.
            conflict.nChoice = conflict.strFileName == L"a.txt" ? 1 : 3;
            return static_cast<INT_PTR>(IDOK);
        });
    pair.Write("a.txt", "first");
    pair.Write("b.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (const char* name : {"a.txt", "b.txt"}) {
        ASSERT_TRUE(pair.NasWrite(name, "NAS version"));
        pair.Write(name, "PC version");
    }
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(pair.dialogs.Runs().size(), 2u) << "one question per file";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("a.txt")), "NAS version");
    EXPECT_EQ(KeptCopy("", "a"), "PC version");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("b.txt")), "PC version");
    EXPECT_EQ(KeptCopy("", "b"), "(none)");
    pair.ExpectTreesEqual();
}

// While the question of a conflict is open, the user puts the NAS's version here (a copy that
// keeps its older time, so that no scan takes the two for one file by size and time) and then
// answers "keep both": the two sides hold one version, which stays without a conflicted copy of
// the same bytes, and the file is in step (a later edit here goes up as an edit). A file left
// with other bytes than the NAS's still keeps both versions.
TEST_F(PairConflicts, AConflictWhoseSidesHoldTheSameBytesWhenSettledKeepsNoCopy) {
    ASSERT_TRUE(StartPair(5));
    const struct {
        const char* stem;
        bool alike; // the user put the NAS's bytes here
    } rows[] = {{"alike", true}, {"differs", false}};
    for (const auto& row : rows)
        pair.Write(std::string(row.stem) + ".txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string rel = std::string(row.stem) + ".txt";
        pair.dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_FILE, [&](PromptDialog& prompt) {
            if (row.alike) {
                telvatest::WriteFileBytes(pair.LocalDisk(rel), "NAS version");
                const time_t old = ::time(nullptr) - 60;
                const utimbuf times{old, old};
                ::utime(pair.LocalDisk(rel).c_str(), &times);
            }
            static_cast<ConflictFilePrompt&>(prompt).nChoice = 1;
            return static_cast<INT_PTR>(IDOK);
        });
        ASSERT_TRUE(pair.NasWrite(rel, "NAS version"));
        pair.Write(rel, "PC version");
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(rel)), "NAS version");
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(rel)), "NAS version");
        EXPECT_EQ(KeptCopy("", row.stem), row.alike ? "(none)" : "PC version");
        pair.ExpectTreesEqual();
        EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
        SettleNasMonitor();
    }
    EXPECT_EQ(pair.dialogs.Runs().size(), 2u) << "one question per conflict";
    pair.Write("alike.txt", "a later edit");
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("alike.txt")), "a later edit");
    EXPECT_EQ(KeptCopy("", "alike"), "(none)") << "the later edit was taken for a conflict";
    pair.ExpectTreesEqual();
}

// The same new bytes saved on both sides within one poll, here as a copy that keeps an older
// time (moved in from elsewhere): the two are not alike by size and time, and the scan records a
// conflict; the policy's pass finds one version on both sides and keeps no copy of it.
TEST_F(PairConflicts, TheSameBytesSavedOnBothSidesAtOtherTimesKeepNoCopy) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("same.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    const std::string elsewhere = ScratchFolder("elsewhere") + "/same.txt";
    telvatest::WriteFileBytes(elsewhere, "the one new version");
    const time_t old = ::time(nullptr) - 60;
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(elsewhere.c_str(), &times), 0);
    ASSERT_TRUE(pair.NasWrite("same.txt", "the one new version"));
    ASSERT_EQ(::rename(elsewhere.c_str(), pair.LocalDisk("same.txt").c_str()), 0);
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("same.txt")), "the one new version");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("same.txt")), "the one new version");
    EXPECT_EQ(KeptCopy("", "same"), "(none)") << "a copy of the same bytes was made";
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
}

} // namespace

namespace {

// A value of a request's query or form ("" when it has none).
std::string Param(const telvatest::NasJournalEntry& entry, const std::string& name) {
    for (const telvatest::NasPairs* pairs : {&entry.query, &entry.form})
        for (const auto& [key, value] : *pairs)
            if (key == name)
                return value;
    return {};
}
bool HasParam(const telvatest::NasJournalEntry& entry, const std::string& name) {
    for (const telvatest::NasPairs* pairs : {&entry.query, &entry.form})
        for (const auto& [key, value] : *pairs)
            if (key == name)
                return true;
    return false;
}

// The requests that change an item, by the item's NAS path, each with the looks at the item
// since its change before.
struct ItemChange {
    std::string func, item;
    telvatest::NasJournalEntry entry;
    std::vector<telvatest::NasJournalEntry> before;
};
std::vector<ItemChange> ItemChanges(const std::vector<telvatest::NasJournalEntry>& journal) {
    std::vector<ItemChange> changes;
    // Changes of several items are in flight at once: what came before one is told per item.
    std::map<std::string, std::vector<telvatest::NasJournalEntry>> since;
    for (const telvatest::NasJournalEntry& entry : journal) {
        std::string item;
        if (entry.func == "upload_and_move" && !entry.parts.empty())
            for (const telvatest::NasPart& part : entry.parts)
                if (!part.filename.empty())
                    item = Param(entry, "dest_path") + "/" + part.filename;
        if (entry.func == "delete")
            item = Param(entry, "path") + "/" + Param(entry, "file_name");
        if (entry.func == "rename")
            item = Param(entry, "path") + "/" + Param(entry, "source_name");
        if (entry.func == "move")
            item = Param(entry, "source_path") + "/" + Param(entry, "source_file");
        if (item.empty()) {
            if (entry.func == "stat")
                since[Param(entry, "path") + "/" + Param(entry, "file_name")].push_back(entry);
            continue;
        }
        changes.push_back({entry.func, item, entry, since[item]});
        since[item].clear();
    }
    return changes;
}

// The changes of a pair as the journal shows them: an edit, a new file, a removal, a rename and a
// move to another folder.
class PairChangeRequests : public PairConflicts {
protected:
    void Run(bool checkProfile) {
        ASSERT_TRUE(StartPair(1, checkProfile));
        pair.Write("edit.txt", "first");
        pair.Write("gone.txt", "first!");
        pair.Write("old.txt", "first!!");
        pair.Write("moved.txt", "first!!!");
        pair.MakeFolder("dir");
        ASSERT_TRUE(pair.RunUntilQuiet());
        times = telvatest::SyncPair::TimesOf(pair.NasDisk(""));
        SettleNasMonitor();
        ASSERT_TRUE(pair.nas.ClearJournal());
        pair.Write("edit.txt", "second version");
        pair.Write("new.txt", "new");
        ASSERT_TRUE(pair.Delete("gone.txt"));
        ASSERT_TRUE(pair.Rename("old.txt", "renamed.txt"));
        ASSERT_TRUE(pair.Rename("moved.txt", "dir/moved.txt"));
        ASSERT_TRUE(pair.RunUntilQuiet());
        pair.ExpectTreesEqual();
        changes = ItemChanges(pair.nas.Journal());
    }
    std::map<std::string, time_t> times;
    std::vector<ItemChange> changes;
};

TEST_F(PairChangeRequests, WithTheProfileCheckEachChangeCarriesWhatItExpectsToReplace) {
    ASSERT_NO_FATAL_FAILURE(Run(true));
    struct Expect {
        const char* func;
        const char* item;
        const char* exist;
        std::string size, time; // "" : not sent
    } expected[] = {
        {"upload_and_move", "/Public/Sync/edit.txt", "1", "5", std::to_string(times["edit.txt"])},
        {"upload_and_move", "/Public/Sync/new.txt", "0", "", ""},
        {"delete", "/Public/Sync/gone.txt", "1", "6", std::to_string(times["gone.txt"])},
        {"rename", "/Public/Sync/old.txt", "1", "7", std::to_string(times["old.txt"])},
        {"move", "/Public/Sync/moved.txt", "1", "8", std::to_string(times["moved.txt"])},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.item);
        const auto found = std::find_if(changes.begin(), changes.end(), [&](const ItemChange& c) {
            return c.func == e.func && c.item == e.item;
        });
        ASSERT_NE(found, changes.end());
        const telvatest::NasJournalEntry& entry = found->entry;
        EXPECT_EQ(Param(entry, "check_orvel_file_profile"), "1");
        EXPECT_EQ(Param(entry, "check_orvel_file_path"), e.item);
        EXPECT_EQ(Param(entry, "check_orvel_file_exist"), e.exist);
        EXPECT_EQ(Param(entry, "check_orvel_file_size"), e.size);
        EXPECT_EQ(HasParam(entry, "check_orvel_file_size"), !e.size.empty());
        EXPECT_EQ(Param(entry, "check_orvel_file_time"), e.time);
    }
}

TEST_F(PairChangeRequests, WithoutTheProfileCheckEachReplaceOrRemovalFollowsALookAtItsItem) {
    ASSERT_NO_FATAL_FAILURE(Run(false));
    size_t checked = 0;
    for (const ItemChange& change : changes) {
        SCOPED_TRACE(change.func + " " + change.item);
        EXPECT_FALSE(HasParam(change.entry, "check_orvel_file_profile"));
        if (change.func == "rename" || change.func == "move")
            continue;
        // An upload's item is looked at before its bytes go and again once they have all been
        // read, right before the NAS places them: another device may save it meanwhile.
        const size_t looks = change.func == "upload_and_move" ? 2u : 1u;
        EXPECT_EQ(change.before.size(), looks) << "the looks at the item right before it changes";
        ++checked;
    }
    EXPECT_EQ(checked, 3u) << "the edit, the new file and the removal";
}

} // namespace

namespace {

// A program without its engine prompt thread (no display) asks nobody: the pair settles the
// conflict itself, keeping the NAS's version under the path and the PC's beside it where its
// policy would ask.
TEST_F(PairConflicts, WithoutThePromptThreadAConflictIsSettledWithoutAsking) {
    telvatest::SyncPairOptions options;
    options.checkProfile = true;
    pair.window.m_bPromptThreadRunning = false;
    ASSERT_TRUE(pair.Start(ScratchFolder("pair"), options)) << pair.Error();
    pair.Write("both.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    ASSERT_TRUE(pair.NasWrite("both.txt", "NAS version"));
    pair.Write("both.txt", "PC version");
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("both.txt")), "NAS version");
    EXPECT_EQ(KeptCopy("", "both"), "PC version");
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
    pair.ExpectTreesEqual();
}

} // namespace

namespace {

// The NAS moves a folder and then rewrites a file in it. The file's download is dispatched
// right after the pair's rename job and runs beside it: it waits until the rename job has moved
// the local folder and its records into place (else, entered first, it found the moved file
// where it had found none once its bytes had come, and took it for a change made here). The
// NAS's version comes down, and no copy of the unchanged local file is kept.
TEST_F(PairConflicts, ADownloadThatMeetsThePairsOwnMoveOfTheFileStillComesDown) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("Archiv/Notes.bin", std::string(39, 'o'));
    pair.Write("Archiv/other.txt", "other");
    pair.Write("Docs/keep.txt", "k");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    ASSERT_TRUE(pair.nas.ClearJournal());
    // The first look after the log's own is the rename's at its folder: held, while the
    // download would go.
    const std::string reply =
        pair.nas.Command(R"({"cmd": "fault", "fault": {"func": "stat", "skip": 1, "hold": true}})");
    const size_t at = reply.find("\"id\":");
    ASSERT_NE(at, std::string::npos) << reply;
    const int look = std::atoi(reply.c_str() + at + 5);
    ASSERT_EQ(::rename(pair.NasDisk("Archiv").c_str(), pair.NasDisk("Docs/Archiv").c_str()), 0);
    const std::string edited(84, 'n');
    telvatest::WriteFileBytes(pair.NasDisk("Docs/Archiv/Notes.bin"), edited);
    ASSERT_TRUE(pair.NasLogged());
    ASSERT_TRUE(pair.NasWaitHeld(look)) << "the rename's look never came";
    const auto heldBack = [&] {
        pair.session->Lock();
        const bool held = std::any_of(pair.session->m_PostProcessProcessingPaths.begin(),
                                      pair.session->m_PostProcessProcessingPaths.end(),
                                      [](const CString& p) { return p.Find(L"Docs/Archiv/Notes.bin") >= 0; });
        pair.session->Unlock();
        return held;
    };
    for (int i = 0; i < 3000 && !heldBack(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(heldBack()) << "the download did not wait for the rename";
    EXPECT_EQ(pair.Downloads(), 0u) << "the file came down before the rename";
    ASSERT_TRUE(pair.NasRelease(look));
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Docs/Archiv/Notes.bin")), edited);
    EXPECT_EQ(KeptCopy("Docs/Archiv", "Notes"), "(none)");
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
    pair.ExpectTreesEqual();
}

// The user removes a file here that another device has just cut shorter on the NAS, before
// the pair reads that edit from the NAS's log: the NAS refuses the removal (the edit wins),
// and the NAS's version comes down. The NAS's mirror still holds the size the pair last
// carried, which the download is held to: the NAS's other length ends it for the pair to look
// again, and that look brings the mirror in step. Before, it did not, and the file was asked
// for again and again, each time held to the old size, until the log was read.
TEST_F(PairConflicts, AFileRemovedHereThatTheNasCutShorterComesDownBeforeTheLogIsRead) {
    ASSERT_TRUE(StartPair(1));
    const std::string name = "PHOTOS/Σύνοψη.bin";
    const std::string theirs(62, 'n');
    pair.Write(name, std::string(92, 'p'));
    pair.Write("PHOTOS/other.txt", "other");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    const int read = pair.NasHoldNext("orvel_get_max_log");
    ASSERT_GE(read, 0);
    ASSERT_TRUE(pair.NasWaitHeld(read)) << "the pair did not read the NAS's log";
    ASSERT_TRUE(pair.nas.ClearJournal());
    ASSERT_TRUE(pair.NasWrite(name, theirs));
    ASSERT_TRUE(pair.Delete(name));
    const auto down = [&] { return telvatest::ReadFileBytes(pair.LocalDisk(name)) == theirs; };
    for (int i = 0; i < 2000 && !down(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(down()) << "the NAS's version did not come down before the log was read";
    // Time for a loop to show, were there one.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const size_t downloads = pair.Downloads();
    ASSERT_TRUE(pair.NasRelease(read));
    ASSERT_TRUE(pair.RunUntilQuiet());
    // The refused first download and the one after the entry's mend; a request the transfer
    // sends again once before any byte came (seen now and then under load: two requests of one
    // job on one connection, 5 ms apart) is no loop. The loop asked for it thousands of times.
    EXPECT_LE(downloads, 3u) << "the file was asked for again and again";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(name)), theirs);
    EXPECT_EQ(KeptCopy("PHOTOS", "Σύνοψη"), "(none)");
    pair.ExpectTreesEqual();
}

// The user edits a file and renames it while its upload runs; the NAS rewrites it under the
// old name meanwhile. The rename waits for the upload, and the old name, gone here, is removed
// from the NAS only as the pair last had it: the NAS's rewrite stays and comes down, and the
// user's edit goes up under the new name.
TEST_F(PairConflicts, ANasRewriteOfAFileRenamedHereWhileItWentUpIsKept) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("Docs/x.txt", std::string(5000, 'o'));
    pair.Write("Docs/keep.txt", "k");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    const std::string mine((120 << 10) + 3, 'u'), theirs(7000, 'n');
    const int hold = pair.NasHoldNext("upload|upload_and_move|chunked_upload");
    ASSERT_GE(hold, 0);
    pair.Write("Docs/x.txt", mine);
    ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the upload never came";
    ASSERT_TRUE(pair.Rename("Docs/x.txt", "Docs/y.txt"));
    const CString oldName = pair.Windows("local/Docs/x.txt");
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
        pair.session->Lock();
        held = std::find(pair.session->m_HeldBackRemovals.begin(), pair.session->m_HeldBackRemovals.end(),
                         oldName) != pair.session->m_HeldBackRemovals.end();
        pair.session->Unlock();
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(held) << "the rename did not wait for the upload";
    ASSERT_TRUE(pair.NasWrite("Docs/x.txt", theirs));
    ASSERT_TRUE(pair.NasRelease(hold));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    std::map<std::string, int> where; // the bytes' owner -> files holding them, on both sides
    for (const bool nas : {false, true})
        for (const auto& entry :
             std::filesystem::directory_iterator(nas ? pair.NasDisk("Docs") : pair.LocalDisk("Docs"))) {
            const std::string bytes = telvatest::ReadFileBytes(entry.path().string());
            where[bytes == mine ? "mine" : bytes == theirs ? "theirs" : "other"] += 1;
        }
    EXPECT_GE(where["theirs"], 2) << "the NAS's rewrite is not on both sides";
    EXPECT_GE(where["mine"], 2) << "the user's edit is not on both sides";
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Docs/y.txt")), mine);
    pair.ExpectTreesEqual();
}

// One file edited on both sides at once, to bytes of one size, saved within 2 s of each other:
// the two match by size and time, yet are two versions, and both are kept.
TEST_F(PairConflicts, SameSizeEditsOnBothSidesSavedWithinTwoSecondsAreBothKept) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("e/x.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    ASSERT_TRUE(pair.NasWrite("e/x.txt", "other device"));
    pair.Write("e/x.txt", "mine, edited");
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("e/x.txt")), "other device");
    EXPECT_EQ(KeptCopy("e", "x"), "mine, edited");
    pair.ExpectTreesEqual();
}

// Both edits, of one size, land within 2 s of the last sync: the NAS's file, a second after
// its record, still counts as recorded by the 2 s step, while the PC's, off its record's very
// time, has changed. The NAS refuses the upload (its file is not what the upload expects), and
// the conflict that follows finds the two files alike by size and time with other bytes: both
// versions are kept, the sides are not left apart.
TEST_F(PairConflicts, SameSizeEditsOnBothSidesWithinTwoSecondsOfTheLastSyncAreBothKept) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("w/x.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    struct stat synced {};
    ASSERT_EQ(::stat(pair.LocalDisk("w/x.txt").c_str(), &synced), 0);
    const time_t edited = synced.st_mtime + 1;
    telvatest::WriteFileBytes(pair.NasDisk("w/x.txt"), "other");
    const utimbuf nasTimes{edited, edited};
    ASSERT_EQ(::utime(pair.NasDisk("w/x.txt").c_str(), &nasTimes), 0);
    ASSERT_TRUE(pair.NasLogged());
    pair.Write("w/x.txt", "mine!");
    pair.Touch("w/x.txt", edited);
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("w/x.txt")), "other");
    EXPECT_EQ(KeptCopy("w", "x"), "mine!");
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

// The user renames a folder in letter case only (d to D) and rewrites a file in it, while
// another device removes the folder on the NAS (under `nasSpelling`, the NAS's name of it) and
// makes a folder D of its own. The NAS then holds the new spelling and not the old, so the
// rename is taken for in step; yet the NAS's D is not the user's folder, and what it lacks of
// the folder's records must still go up: the files left as they were, a subfolder the NAS's D
// has no trace of, and the file of a subfolder that the other device made under the same name.
// Nothing of either side is lost.
void PairConflicts::ExpectCaseRenameMeetingAnotherDevicesFolderKeepsAllFiles(const std::string& nasSpelling) {
    SettleNasMonitor();
    ASSERT_TRUE(pair.NasDelete(nasSpelling));
    ASSERT_TRUE(pair.NasWrite("D/theirs.txt", "the other device's file"));
    ASSERT_TRUE(pair.NasWrite("D/deep/theirs.txt", "the other device's deeper file"));
    ASSERT_TRUE(pair.Rename("d", "D"));
    pair.Write("D/a.txt", "mine, edited in the folder");
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    const std::map<std::string, std::string> expected = {
        {"D/a.txt", "mine, edited in the folder"},
        {"D/b.txt", "first b"},
        {"D/sub/c.txt", "first c"},
        {"D/deep/e.txt", "first e"},
        {"D/deep/theirs.txt", "the other device's deeper file"},
        {"D/theirs.txt", "the other device's file"},
    };
    for (const bool nas : {false, true}) {
        SCOPED_TRACE(nas ? "NAS" : "PC");
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] :
             telvatest::SyncPair::TreeOf(nas ? pair.NasDisk("") : pair.LocalRoot()))
            if (!path.empty() && path.back() != '/')
                files[path] = bytes;
        EXPECT_EQ(files, expected);
    }
    pair.ExpectTreesEqual();
}

void PairConflicts::WriteCaseRenameFolder() {
    pair.Write("d/a.txt", "first a");
    pair.Write("d/b.txt", "first b");
    pair.Write("d/sub/c.txt", "first c");
    pair.Write("d/deep/e.txt", "first e");
    ASSERT_TRUE(pair.RunUntilQuiet());
}

TEST_F(PairConflicts, AFolderCaseRenameMeetingAnotherDevicesFolderOfThatSpellingKeepsAllFiles) {
    ASSERT_TRUE(StartPair(1));
    ASSERT_NO_FATAL_FAILURE(WriteCaseRenameFolder());
    ExpectCaseRenameMeetingAnotherDevicesFolderKeepsAllFiles("d");
}

// The same, after the NAS had renamed the folder d to D and that rename failed here (another
// program held the folder open): the folder stayed d here. The failed rename had been noted as
// carried here, and the user's own rename to D, taken for the pair's, sent up nothing the
// NAS's D lacks; the records then took the files for removed on the NAS, and they went here.
TEST_F(PairConflicts, AFolderCaseRenameAfterTheNasOneFailedHereStillKeepsAllFiles) {
    ASSERT_TRUE(StartPair(1));
    ASSERT_NO_FATAL_FAILURE(WriteCaseRenameFolder());
    const std::wstring folder = win32::PosixToWindowsPath(pair.LocalDisk("d"));
    ASSERT_TRUE(win32test::HoldPath(folder, 0, FILE_LIST_DIRECTORY));
    ASSERT_EQ(::rename(pair.NasDisk("d").c_str(), pair.NasDisk("D").c_str()), 0);
    const std::string added = pair.nas.Command(
        R"({"cmd":"synclog_add","entry":{"action":8,"filepath":"/Public/Sync/D","old_filepath":"/Public/Sync/d",)"
        R"("isfolder":1,"exist":1,"size":0,"mtime":0}})");
    ASSERT_NE(added.find("\"ok\": true"), std::string::npos) << added;
    const bool quiet = pair.RunUntilQuiet();
    win32test::ReleaseHeld(folder);
    ASSERT_TRUE(quiet);
    ASSERT_TRUE(telvatest::SyncPair::TreeOf(pair.LocalRoot()).count("d/")) << "the NAS's rename was made here";
    ExpectCaseRenameMeetingAnotherDevicesFolderKeepsAllFiles("D");
}

// A file made anew on both sides, to bytes of one size, saved within 2 s of each other: no
// record holds either, and the two match by size and time, yet are two versions, and both are
// kept. The same bytes on both sides are one file, with no conflicted copy.
TEST_F(PairConflicts, SameSizeNewFilesOnBothSidesSavedWithinTwoSecondsAreBothKept) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("n/other.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    const struct {
        const char* stem;
        const char* theirs;
    } cases[] = {{"x", "other device"}, {"y", "mine, edited"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string path = std::string("n/") + c.stem + ".txt";
        ASSERT_TRUE(pair.NasWrite(path, c.theirs));
        pair.Write(path, "mine, edited");
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(path)), c.theirs);
        EXPECT_EQ(KeptCopy("n", c.stem), std::string(c.theirs) == "mine, edited" ? "(none)" : "mine, edited");
        pair.ExpectTreesEqual();
    }
}

// The same two new files made while the program is closed, in a folder synced before: its first
// look at both trees finds them alike by size and time, and no record of either.
TEST_F(PairConflicts, SameSizeNewFilesMadeWhileClosedAreBothKept) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("c/other.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    ASSERT_TRUE(pair.RestartPair([&] {
        ASSERT_TRUE(pair.NasWrite("c/x.txt", "other device"));
        pair.Write("c/x.txt", "mine, edited");
    })) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(KeptCopy("c", "x"),
              std::string(telvatest::ReadFileBytes(pair.LocalDisk("c/x.txt"))) == "other device"
                  ? "mine, edited"
                  : "other device");
    pair.ExpectTreesEqual();
}

// The user renames a file in letter case only and rewrites it, while another device removes
// it on the NAS and puts a file of its own there under the new spelling. The NAS then holds the
// new spelling and not the old, yet its file is not the user's renamed: the name changed on
// both sides since its record, and both versions stay on both sides, the NAS's under the name
// and the user's beside it. Sent up as a rename, the rename finds nothing under the old
// spelling, its follow-up takes the NAS for holding it still, and the edit goes up under the
// old spelling beside the other device's file.
TEST_F(PairConflicts, ACaseOnlyRenameMeetingAnotherFileOfThatSpellingOnTheNasKeepsBoth) {
    ASSERT_TRUE(StartPair(1));
    const std::string theirs = "the other device's file";
    const std::vector<std::string> edits = {"mine, edited", std::string(40, 'm')};
    for (size_t i = 0; i < edits.size(); ++i)
        pair.Write("r" + std::to_string(i) + "/x.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (size_t i = 0; i < edits.size(); ++i) {
        const std::string r = "r" + std::to_string(i);
        SCOPED_TRACE(r);
        ASSERT_TRUE(pair.NasDelete(r + "/x.txt"));
        ASSERT_TRUE(pair.NasWrite(r + "/X.txt", theirs));
        ASSERT_TRUE(pair.Rename(r + "/x.txt", r + "/X.txt"));
        pair.Write(r + "/X.txt", edits[i]);
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(r + "/X.txt")), theirs);
        EXPECT_EQ(KeptCopy(r, "X"), edits[i]) << "the user's edit is not kept beside the NAS's file";
        EXPECT_FALSE(pair.Exists(pair.NasDisk(r + "/x.txt"))) << "the old spelling came back on the NAS";
        pair.ExpectTreesEqual();
    }
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

} // namespace

namespace {

// Files the pair holds no view record of (the answer to their upload was lost) are not the
// pair's to remove unchecked: one removed on the PC, with its folder, while the NAS rewrites it
// keeps the NAS's version on both sides; one removed on the NAS keeps the PC's copy, which
// goes up again. Neither removal is borne out by the records, and nothing is lost.
TEST_F(PairConflicts, FilesWithoutTheirRecordAreNotRemovedUnchecked) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("Box/in.txt", "first");
    pair.Write("Box/other.txt", "other");
    pair.Write("top.txt", "top");
    pair.Write("kept.txt", "k");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (const char* record : {".view/Box/in.txt.file", ".view/top.txt.file"})
        ASSERT_EQ(::unlink(pair.InfoDisk(record).c_str()), 0) << record;
    ASSERT_TRUE(pair.NasWrite("Box/in.txt", "NAS version"));
    ASSERT_TRUE(pair.Delete("Box"));
    ASSERT_TRUE(pair.NasDelete("top.txt"));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("Box/in.txt")), "NAS version");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Box/in.txt")), "NAS version");
    EXPECT_FALSE(pair.Exists(pair.NasDisk("Box/other.txt")));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("top.txt")), "top");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("top.txt")), "top");
    pair.ExpectTreesEqual();
}

} // namespace

namespace {

// The user moves a folder into another, makes a file in it and rewrites another, all while
// the NAS still works on the move: neither goes up before the move is done (sent first, each
// would make the folder's new place on the NAS, and the move would leave the folder under its
// old name); both are looked at again after it. The rewrite is then this PC's change alone:
// it goes up with the user's bytes, and no conflicted copy is made.
TEST_F(PairConflicts, AFileRewrittenInAFolderMovedHereKeepsTheUsersBytes) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("Album/photos/photo.bin", std::string(152, 'o'));
    pair.Write("Album/photos/other.txt", "other");
    pair.Write("Album/top.txt", "top");
    pair.Write("Shelf/keep.txt", "k");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    ASSERT_TRUE(pair.nas.ClearJournal());
    // The NAS's answer that the move is done waits while the two changes are made.
    const int moving = pair.NasHoldNext("get_move_status");
    ASSERT_GE(moving, 0);
    ASSERT_TRUE(pair.Rename("Album", "Shelf/Album"));
    ASSERT_TRUE(pair.NasWaitHeld(moving)) << "the move did not reach the NAS";
    // Each change's wait is told in the pair's log (a trace run keeps its capture).
    const bool tracing = std::getenv("TELVA_PAIR_TRACE") != nullptr;
    const DWORD mask = TelvaDebugMask();
    win32test::CaptureDebugOutput(true);
    if (!tracing)
        win32test::ClearDebugOutput();
    SetTelvaDebugMask(mask | TELVA_LOG_INFO);
    const std::string made(4096, 'm');
    pair.Write("Shelf/Album/photos/new.bin", made);
    const std::string rewritten(2963, 'n');
    pair.Write("Shelf/Album/photos/photo.bin", rewritten);
    std::set<std::wstring> waited;
    for (int i = 0; i < 1000 && waited.size() < 2; ++i) {
        for (const std::wstring& line : win32test::DebugOutput())
            for (const wchar_t* name : {L"/Shelf/Album/photos/new.bin)", L"/Shelf/Album/photos/photo.bin)"})
                if (line.find(L"waits for a move(") != std::wstring::npos && line.find(name) != std::wstring::npos)
                    waited.insert(name);
        if (waited.size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SetTelvaDebugMask(mask);
    if (!tracing) {
        win32test::CaptureDebugOutput(false);
        win32test::ClearDebugOutput();
    }
    EXPECT_EQ(waited.size(), 2u) << "the changes did not wait for the move";
    EXPECT_EQ(pair.Uploads(), 0u) << "a change went up before the move was done";
    ASSERT_TRUE(pair.NasRelease(moving));
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Shelf/Album/photos/photo.bin")), rewritten);
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("Shelf/Album/photos/photo.bin")), rewritten);
    EXPECT_EQ(KeptCopy("Shelf/Album/photos", "photo"), "(none)");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Shelf/Album/photos/new.bin")), made);
    EXPECT_FALSE(pair.Exists(pair.NasDisk("Album")));
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
    pair.ExpectTreesEqual();
}

// The policy keeps the NAS's version under the path and the PC's beside it; the user saves
// the file again right after the PC's version was moved aside, before the NAS's comes down
// (as a program writing a new file under the name). No version is lost: the save is met as a
// change of its own against the NAS's version, and the two trees end with all three.
TEST_F(PairConflicts, ASaveRightAfterThePcsVersionWentAsideIsKeptWithBothVersions) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("s/x.txt", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    std::atomic<bool> saved{false};
    win32test::OnItemMoved([&](const std::wstring& to) {
        if (to.find(L"\\local\\s\\x(Conflicted copy ") == std::wstring::npos || saved.exchange(true))
            return;
        telvatest::WriteFileBytes(pair.LocalDisk("s/x.txt"), "the user's save");
    });
    ASSERT_TRUE(pair.NasWrite("s/x.txt", "NAS version"));
    pair.Write("s/x.txt", "PC version");
    const bool quiet = pair.RunUntilQuiet(120000);
    win32test::OnItemMoved(nullptr);
    ASSERT_TRUE(saved) << "the PC's version was never moved aside";
    ASSERT_TRUE(quiet);
    std::multiset<std::string> versions;
    for (const std::string& name : LocalNames("s", "x"))
        versions.insert(telvatest::ReadFileBytes(pair.LocalDisk("s/" + name)));
    EXPECT_EQ(versions, (std::multiset<std::string>{"NAS version", "PC version", "the user's save"}));
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

// The user saves the file here while the NAS's newer version comes down, and the program that
// saves it holds the file until it is written: the download's move meets the hold and waits to
// try again, and the save ends meanwhile. No version is lost: the save is met as a change of its
// own against the NAS's version, and both stay on both sides.
TEST_F(PairConflicts, ASaveThatEndsWhileADownloadWaitsOutItsHoldKeepsBothVersions) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("d/f.txt", std::string(2934, 'o'));
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    const int download = pair.NasHoldNext("download");
    ASSERT_GE(download, 0);
    ASSERT_TRUE(pair.NasAppend("d/f.txt", std::string(675, 'n')));
    ASSERT_TRUE(pair.NasWaitHeld(download)) << "the NAS's change was not asked for";
    const std::wstring local = win32::PosixToWindowsPath(pair.LocalDisk("d/f.txt"));
    ASSERT_TRUE(win32test::HoldPath(local, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(pair.NasRelease(download));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string save = "the user's save, written while the NAS's version came down";
    telvatest::WriteFileBytes(pair.LocalDisk("d/f.txt"), save);
    win32test::ReleaseHeld(local);
    ASSERT_TRUE(pair.RunUntilQuiet(120000));
    std::multiset<std::string> versions;
    for (const std::string& name : LocalNames("d", "f"))
        versions.insert(telvatest::ReadFileBytes(pair.LocalDisk("d/" + name)));
    EXPECT_EQ(versions, (std::multiset<std::string>{save, std::string(2934, 'o') + std::string(675, 'n')}));
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}



// The NAS rewrites a file and renames it in letter case only, and the user saves the file here
// as the rename towards the PC is dispatched. The NAS's answer to the download of its new
// bytes is held, and the pair's next step waits for that download to start, so that the rename
// comes while the download runs. Two forms of the NAS's log: one rename with the new size
// (carried as a removal, which queues the rename, and an addition), and the rewrite of the old
// spelling followed by the rename. The NAS's spelling ends here with the NAS's bytes, the save
// is kept beside it as a conflicted copy on both sides, and no name is left to the user: the
// NAS holds one spelling. The rename was passed over as busy, and the save went up under the
// old spelling beside the NAS's, which never came down. The NAS may rename the file to another
// name as well, logged once with the new size: the save is then a change of the old name, and
// both versions end on both sides. The save's upload ran beside the old name's removal here,
// which found the file as the upload had just recorded it and took it from the PC: the save
// was on the NAS alone.
TEST_F(PairConflicts, ANasRewriteAndRenameMeetingASaveHereEndUnderTheNasName) {
    ASSERT_TRUE(StartPair(1));
    struct Row {
        const char* folder;
        const char* newName;
        bool rewriteLogged; // the rewrite logged by itself before the rename
    };
    const Row rows[] = {{"One rename", "NOTES.txt", false},
                        {"Rewrite then rename", "NOTES.txt", true},
                        {"Another name", "Summary.txt", false}};
    for (const Row& r : rows)
        pair.Write(std::string(r.folder) + "/Notes.txt", "eleven byte");
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.ExpectTreesEqual();
    const DWORD mask = TelvaDebugMask();
    SetTelvaDebugMask(mask | TELVA_LOG_INFO | TELVA_LOG_DETAIL);
    const std::string sync = "/Public/Sync/";
    const auto logged = [&](const std::string& entry) {
        const std::string added = pair.nas.Command(R"({"cmd":"synclog_add","entry":)" + entry + "}");
        return added.find("\"ok\": true") != std::string::npos;
    };
    const std::string save = "the user's save here", nasBytes = "the NAS's rewrite, of another size";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        const std::string folder = r.folder, oldPath = folder + "/Notes.txt",
                          newPath = folder + "/" + r.newName;
        const bool caseOnly = std::string(r.newName) == "NOTES.txt";
        const int held = pair.NasHoldNext("download");
        ASSERT_GE(held, 0);
        const std::wstring removal = L"(FILE_ACTION_REMOVED)(/Public/Sync/" + win32::Utf8ToWide(oldPath) + L")";
        // Renamed to another name, the file's new name comes as an addition.
        const std::wstring renamed = std::wstring(caseOnly ? L"(FILE_ACTION_RENAMED_NEW_NAME)" : L")") +
                                     L"(/Public/Sync/" + win32::Utf8ToWide(newPath) + L")";
        const std::wstring taken = L"CTelvaSyncFileLogTable::GetDataAtHead SyncFile_ID=";
        std::atomic<bool> armed{false}, downloading{false}, renameCame{false};
        std::atomic<std::thread::id> queue{std::thread::id()};
        win32test::OnDebugOutput([&](const std::wstring& line) {
            if (!armed)
                return;
            // One rename: the removal queues the rename. The rewrite first: the download queue
            // takes the rename right after the rewrite.
            if (!r.rewriteLogged && line.find(L"MonitorDispatchAction(") != std::wstring::npos &&
                line.find(removal) != std::wstring::npos && !downloading) {
                downloading = pair.NasWaitHeld(held, 20000);
            } else if (r.rewriteLogged && line.find(taken) != std::wstring::npos) {
                std::thread::id none;
                if (!queue.compare_exchange_strong(none, std::this_thread::get_id()) &&
                    queue.load() == std::this_thread::get_id() && !downloading)
                    downloading = pair.NasWaitHeld(held, 20000);
            } else if (line.find(L"MonitorDispatchAction(") != std::wstring::npos &&
                       line.find(renamed) != std::wstring::npos && !renameCame.exchange(true)) {
                telvatest::WriteFileBytes(pair.LocalDisk(oldPath), save);
            }
        });
        telvatest::WriteFileBytes(pair.NasDisk(oldPath), nasBytes);
        struct stat st {};
        ASSERT_EQ(::stat(pair.NasDisk(oldPath).c_str(), &st), 0);
        const std::string size = std::to_string(st.st_size), mtime = std::to_string(st.st_mtime);
        ASSERT_EQ(::rename(pair.NasDisk(oldPath).c_str(), pair.NasDisk(newPath).c_str()), 0);
        armed = true;
        if (r.rewriteLogged)
            ASSERT_TRUE(logged(R"({"action":12,"filepath":")" + sync + oldPath + R"(","isfolder":2,"exist":1,"size":)" +
                               size + R"(,"mtime":)" + mtime + "}"));
        ASSERT_TRUE(logged(R"({"action":8,"filepath":")" + sync + newPath + R"(","old_filepath":")" + sync + oldPath +
                           R"(","isfolder":2,"exist":1,"size":)" + size + R"(,"mtime":)" + mtime + "}"));
        for (int i = 0; i < 3000 && !renameCame; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The rename's job and the save's report meet the running download.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(pair.NasRelease(held));
        const bool quiet = pair.RunUntilQuiet();
        win32test::OnDebugOutput(nullptr);
        ASSERT_TRUE(quiet);
        EXPECT_TRUE(downloading) << "the NAS's bytes were not on their way as the rename came";
        ASSERT_TRUE(renameCame) << "the new name was not carried here";
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(newPath)), nasBytes);
        if (!caseOnly) {
            for (const bool nas : {false, true}) {
                SCOPED_TRACE(nas ? "NAS" : "PC");
                std::multiset<std::string> versions;
                for (const auto& [path, bytes] :
                     telvatest::SyncPair::TreeOf(nas ? pair.NasDisk(folder) : pair.LocalDisk(folder)))
                    if (!path.empty() && path.back() != '/')
                        versions.insert(bytes);
                EXPECT_EQ(versions, (std::multiset<std::string>{nasBytes, save})) << "a version was lost";
            }
            continue;
        }
        EXPECT_FALSE(telvatest::SyncPair::TreeOf(pair.NasDisk(folder)).count("Notes.txt"))
            << "the old spelling came back on the NAS";
        EXPECT_FALSE(telvatest::SyncPair::TreeOf(pair.LocalDisk(folder)).count("Notes.txt"))
            << "the old spelling stayed here";
        std::vector<std::string> copies;
        for (const std::string& stem : {"NOTES", "Notes"})
            for (const std::string& name : LocalNames(folder, stem + "(Conflicted copy "))
                copies.push_back(telvatest::ReadFileBytes(pair.LocalDisk(folder + "/" + name)));
        EXPECT_EQ(copies, std::vector<std::string>{save}) << "the save is not kept beside the NAS's file";
    }
    SetTelvaDebugMask(mask);
    pair.session->Lock();
    const size_t caseConflicts = pair.session->m_CaseConflictPathList.size();
    pair.session->Unlock();
    EXPECT_EQ(caseConflicts, 0u) << "a name in two letter cases left to the user";
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u) << "every conflict is settled";
    pair.ExpectTreesEqual();
}
} // namespace

namespace {

// Another device removes a folder on the NAS, or moves it, and the NAS's log does not show it
// yet; the user edits a file in it here. The upload is refused (the file is not there, nor its
// folder) and recorded as a conflict, which, looked at again, has the edited file here alone.
// That file waits for the NAS's log rather than going up again at once: before, it went up
// again and was refused again, about every 8 ms, for as long as the log said nothing. Once the
// change is logged and read, the edit is kept and ends on both sides: in the removed folder,
// which the pair keeps for it, or at the folder's new place.
TEST_F(PairConflicts, AnEditHereOfAFileWhoseNasFolderWentUnloggedWaitsForTheNasLog) {
    ASSERT_TRUE(StartPair(1));
    struct Case {
        const char* what;
        std::string folder; // the folder the NAS takes away, a file two levels in it edited here
        std::string movedTo; // where the NAS moves it ("": removed)
    };
    const std::vector<Case> cases = {
        {"removed", "Zeta 778", ""},
        {"moved", "Ablage 12", "Keep/Ablage 13"},
    };
    const std::string inner = "/new folder 229/Notes 2024";
    for (const Case& c : cases) {
        pair.Write(c.folder + inner, std::string(12636, 'o'));
        pair.Write(c.folder + "/new folder 229/other.txt", "other");
    }
    pair.Write("Keep/keep.txt", "k");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed behind the NAS's own monitor, which logs it only when told to.
        std::error_code failed;
        if (c.movedTo.empty())
            std::filesystem::remove_all(pair.NasDisk(c.folder), failed);
        else
            std::filesystem::rename(pair.NasDisk(c.folder), pair.NasDisk(c.movedTo), failed);
        ASSERT_FALSE(failed) << failed.message();
        ASSERT_TRUE(pair.nas.ClearJournal());
        const std::string edited(4648, c.movedTo.empty() ? 'e' : 'm');
        pair.Write(c.folder + inner, edited);
        for (int i = 0; i < 1000 && pair.Uploads() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(pair.Uploads(), 0u) << "the edit never went up";
        std::this_thread::sleep_for(std::chrono::seconds(5));
        EXPECT_LT(pair.Uploads(), 10u) << "the edit went up again and again before the NAS's log told the change";
        ASSERT_TRUE(pair.NasLogged());
        ASSERT_TRUE(pair.RunUntilQuiet());
        const std::string now = (c.movedTo.empty() ? c.folder : c.movedTo) + inner;
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(now)), edited);
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(now)), edited);
        if (c.movedTo.empty())
            EXPECT_FALSE(pair.Exists(pair.LocalDisk(c.folder + "/new folder 229/other.txt")));
        else
            EXPECT_FALSE(pair.Exists(pair.LocalDisk(c.folder)));
        EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
        pair.ExpectTreesEqual();
    }
}

// The user moves Top/Zeta/Sub to Top/Other here, and the NAS gets neither step of the move;
// meanwhile another device removed Top/Zeta/Sub on the NAS and made a folder of its own at
// Top/Sub, the first step's place, neither logged yet. That folder is not the moved one, its
// first level of the same names as the moved folder's included: it keeps its name, and the
// user's files go up at the new place and stay, a restart included.
TEST_F(PairConflicts, AnotherDevicesFolderWhereAMoveStopsHalfwayIsNotTakenForTheMovedOne) {
    ASSERT_TRUE(StartPair(1));
    struct Row {
        const char* top;
        std::vector<std::pair<std::string, std::string>> mine; // in the moved folder: name, bytes
        const char* theirs;                                     // the other device's file there
    };
    const Row rows[] = {
        {"Mail", {{"f.txt", "mine"}, {"g.txt", "mine too"}}, "theirs.txt"},
        {"Deep", {{"Inner/x.txt", "mine, two levels down"}, {"Inner/y.txt", "mine too"}}, "Inner/theirs.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.top);
        const std::string top(row.top), from = top + "/Zeta/Sub", to = top + "/Other", halfway = top + "/Sub";
        for (const auto& [name, bytes] : row.mine)
            pair.Write(from + "/" + name, bytes);
        pair.Write(top + "/Zeta/kept.txt", "kept");
        ASSERT_TRUE(pair.RunUntilQuiet());
        SettleNasMonitor();
        const std::string theirs = halfway + "/" + row.theirs;
        ASSERT_NO_FATAL_FAILURE(AnotherDeviceRemovesAndMakes(from, theirs));
        ASSERT_NO_FATAL_FAILURE(RenameWhileTheNasFails(from, to));
        const auto expectBothKept = [&](const char* when) {
            for (const bool nas : {false, true}) {
                SCOPED_TRACE(std::string(nas ? "NAS, " : "PC, ") + when);
                const auto at = Side(nas);
                for (const auto& [name, bytes] : row.mine)
                    EXPECT_EQ(telvatest::ReadFileBytes(at(to + "/" + name)), bytes);
                EXPECT_EQ(telvatest::ReadFileBytes(at(theirs)), "the other device's")
                    << "the other device's folder left its name";
                EXPECT_FALSE(pair.Exists(at(to + "/" + row.theirs))) << "the other device's folder took the new name";
            }
            pair.ExpectTreesEqual();
        };
        ASSERT_TRUE(ExpectSoAlsoAfterARestart(expectBothKept));
    }
}

// As above, Held/Zeta/Sub (f.txt, g.txt) moved to Held/Other here, the NAS getting neither
// step and another device's folder standing at Held/Sub, so the folder goes up whole at its
// new place; and one of its uploads fails once. The note of the unanswered move, kept past
// the NAS's refusal of the move asked again, took the folder that upload made at the new
// place for the move made, and moved the old place's records there: a look at f.txt after
// the failure met its record and no file on the NAS, took that for a removal there and
// removed the user's file here.
// Row "refused": the NAS refuses the first upload after the move; row "held": another
// program holds Held/Other/f.txt here for twenty seconds and lets it go unchanged, and the
// file waits for its retry with the pair busy (its mark outlives the folder's). Both files
// end at the new place on both sides, and the other device's folder keeps its name.
TEST_F(PairConflicts, AFileWhoseUploadFailsAfterAMoveTheNasDidNotMakeIsKept) {
    ASSERT_TRUE(StartPair(1));
    struct Row {
        const char* top;
        bool held; // held here for a while, else the NAS refuses its upload once
    };
    for (const Row& row : {Row{"Refused", false}, Row{"Held", true}}) {
        SCOPED_TRACE(row.top);
        const std::string top(row.top), from = top + "/Zeta/Sub", to = top + "/Other", halfway = top + "/Sub";
        pair.Write(from + "/f.txt", "held here");
        pair.Write(from + "/g.txt", "free");
        pair.Write(top + "/Zeta/kept.txt", "kept");
        ASSERT_TRUE(pair.RunUntilQuiet());
        SettleNasMonitor();
        ASSERT_NO_FATAL_FAILURE(AnotherDeviceRemovesAndMakes(from, halfway + "/theirs.txt"));
        ASSERT_TRUE(pair.Rename(from, to));
        if (row.held) {
            pair.Hold(to + "/f.txt", true);
        } else {
            telvatest::NasFault refused;
            refused.func = "upload_and_move";
            refused.status = 500;
            refused.count = 1;
            ASSERT_GE(pair.nas.AddFault(refused), 0);
        }
        std::thread release([&] {
            if (!row.held)
                return;
            std::this_thread::sleep_for(std::chrono::seconds(20));
            pair.Hold(to + "/f.txt", false);
        });
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        release.join();
        if (row.held) {
            // Let go unchanged, the file waits for its retry, the pair busy meanwhile; the
            // clock moved on, the retry sends it.
            pair.session->UpdateStatus(FALSE);
            EXPECT_NE(pair.session->m_dwTrayIconType, 3u) << "all files up to date with f.txt here only";
            win32test::SetSystemTimeOffset(3LL * 3600 * 10000000);
            SetEvent(pair.session->m_hRetryEvent);
            bool sent = false;
            for (int i = 0; i < 2000 && !sent; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                sent = telvatest::SyncPair::Exists(pair.NasDisk(to + "/f.txt"));
            }
            win32test::SetSystemTimeOffset(0);
            EXPECT_TRUE(sent) << "f.txt, let go unchanged, did not reach the NAS on its retry";
        }
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        ASSERT_TRUE(pair.nas.ClearFaults());
        ASSERT_TRUE(pair.NasLogged());
        EXPECT_TRUE(pair.RunUntilQuiet(120000));
        for (const bool nas : {false, true}) {
            SCOPED_TRACE(nas ? "NAS" : "PC");
            const auto at = Side(nas);
            EXPECT_EQ(telvatest::ReadFileBytes(at(to + "/f.txt")), "held here") << "the user's file was lost";
            EXPECT_EQ(telvatest::ReadFileBytes(at(to + "/g.txt")), "free");
            EXPECT_EQ(telvatest::ReadFileBytes(at(halfway + "/theirs.txt")), "the other device's");
        }
        pair.ExpectTreesEqual();
    }
}

// The user renames Notes/Zeta/n.txt to Notes/m.txt here, and the answer to the NAS's first
// step is cut; meanwhile another device removed Notes/Zeta/n.txt on the NAS and wrote a file of
// its own at Notes/n.txt, the first step's place, of the same size and time, not logged yet.
// That file is not the moved one: it keeps its name and bytes, and the user's bytes go up at
// the new name and stay, a restart included.
TEST_F(PairConflicts, AnotherDevicesFileWhereAMoveStopsHalfwayIsNotTakenForTheMovedOne) {
    ASSERT_TRUE(StartPair(1));
    pair.Write("Notes/Zeta/n.txt", "the user's bytes");
    pair.Write("Notes/Zeta/kept.txt", "kept");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    struct stat synced {};
    ASSERT_EQ(::stat(pair.NasDisk("Notes/Zeta/n.txt").c_str(), &synced), 0);
    ASSERT_EQ(::unlink(pair.NasDisk("Notes/Zeta/n.txt").c_str()), 0);
    telvatest::WriteFileBytes(pair.NasDisk("Notes/n.txt"), "THEIR bytes here");
    const utimbuf times{synced.st_mtime, synced.st_mtime};
    ASSERT_EQ(::utime(pair.NasDisk("Notes/n.txt").c_str(), &times), 0);
    telvatest::NasFault cut;
    cut.func = "move";
    cut.cutAfter = 0;
    cut.count = 1;
    ASSERT_GE(pair.nas.AddFault(cut), 0);
    ASSERT_NO_FATAL_FAILURE(RenameWhileTheNasFails("Notes/Zeta/n.txt", "Notes/m.txt"));
    const auto expectBothKept = [&](const char* when) {
        for (const bool nas : {false, true}) {
            SCOPED_TRACE(std::string(nas ? "NAS, " : "PC, ") + when);
            const auto at = Side(nas);
            EXPECT_EQ(telvatest::ReadFileBytes(at("Notes/m.txt")), "the user's bytes");
            EXPECT_EQ(telvatest::ReadFileBytes(at("Notes/n.txt")), "THEIR bytes here")
                << "the other device's file left its name";
        }
        pair.ExpectTreesEqual();
    };
    ASSERT_TRUE(ExpectSoAlsoAfterARestart(expectBothKept));
}

// The user removes a folder here while the pair takes the reports of that removal for its own
// (a removal the pair made of the folder above it, whose reports it still waits for), and
// another device appends to a file in it on the NAS. The NAS's edit comes down into a folder no
// longer here: before, the download was refused as a conflict (the local file gone since its
// record), and the pair, finding only the NAS's side changed, asked for the file again at once,
// thousands of times in a few seconds. The edit now comes down with its folder made again: it
// is kept on both sides. The folder's other file stays on the NAS: its removal here was taken
// for the pair's own and never carried, which this test does not settle.
TEST_F(PairConflicts, ANasEditInAFolderGoneHereUnreportedComesDownWithItsFolder) {
    ASSERT_TRUE(StartPair(1));
    const std::string folder = "Archiv/Projekt Ä", file = folder + "/café.txt";
    pair.Write(file, "first");
    pair.Write(folder + "/other.txt", "other");
    pair.Write("Archiv/stays.txt", "stays");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    CBackJob own;
    pair.session->AddFolderRemovalPath(&own, pair.Windows("local/Archiv"));
    pair.session->ReleaseFolderRemovalPath(&own, true);
    ASSERT_TRUE(pair.Delete(folder));
    // The monitor's reports of the removal come before the NAS's edit is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(pair.nas.ClearJournal());
    ASSERT_TRUE(pair.NasAppend(file, " and theirs"));
    const auto down = [&] { return telvatest::ReadFileBytes(pair.LocalDisk(file)) == "first and theirs"; };
    for (int i = 0; i < 1000 && !down(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(down()) << "the NAS's edit did not come down";
    // Each round of the loop looked at the file on the NAS (no byte came, the download was
    // refused before its transfer): thousands of requests in 10 s. A quiet pair polls the NAS's
    // log.
    const size_t before = pair.nas.Journal().size();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const size_t asked = pair.nas.Journal().size() - before;
    EXPECT_LE(asked, 200u) << "the file was looked at again and again";
    EXPECT_TRUE(pair.RunUntilQuiet());
    for (const std::string& path : {file, std::string("Archiv/stays.txt")}) {
        const std::string bytes = path == file ? "first and theirs" : "stays";
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(path)), bytes) << path;
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(path)), bytes) << path;
    }
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(folder + "/other.txt")), "other") << "lost on the NAS";
}

} // namespace

namespace {

// Probes of the upload's late look at the NAS file (once its bytes have all been read).
class PairLateLookProbes : public PairConflicts, public ::testing::WithParamInterface<bool> {
protected:
    size_t Stats() const { return pair.RequestsOf("stat"); }
};
INSTANTIATE_TEST_SUITE_P(CheckingNasAndOlderNas, PairLateLookProbes, ::testing::Bool());

// The NAS fails the look at the file (500) after the upload's first look at it: a few times,
// then for good until the NAS mends. The upload is carried once the NAS answers again, with no
// conflict copy, and the retries in between stay few.
TEST_P(PairLateLookProbes, ALateLookTheNasFailsIsCarriedOnceItAnswers) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    const struct {
        const char* name;
        size_t size;
        int count; // failed looks (0: until the faults are cleared)
    } rows[] = {{"small3.bin", 5000, 3}, {"big3.bin", 300 << 10, 3}, {"small-all.bin", 5000, 0},
                {"big-all.bin", 300 << 10, 0}};
    for (const auto& row : rows)
        pair.Write(std::string("f/") + row.name, "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    char fill = 'a';
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = std::string("f/") + row.name, mine(row.size, fill++);
        ASSERT_TRUE(pair.nas.ClearJournal());
        telvatest::NasFault fails;
        fails.func = "stat";
        fails.params = {{"file_name", row.name}};
        fails.status = 500;
        fails.skip = GetParam() ? 0 : 1; // the older NAS looks before the bytes go, too
        fails.count = row.count;
        ASSERT_GE(pair.nas.AddFault(fails), 0);
        const auto began = std::chrono::steady_clock::now();
        pair.Write(rel, mine);
        if (row.count == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(15));
            const size_t uploads = pair.Uploads(), stats = Stats();
            std::printf("[probe] %s, NAS failing for good, 15 s: %zu uploads, %zu stats, NAS %s\n", row.name,
                        uploads, stats,
                        telvatest::ReadFileBytes(pair.NasDisk(rel)) == mine ? "holds mine" : "not yet");
            ASSERT_TRUE(pair.nas.ClearFaults());
        }
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        std::printf("[probe] %s (%d failed looks): done in %lld ms, %zu uploads, %zu stats\n", row.name, row.count,
                    static_cast<long long>(took.count()), pair.Uploads(), Stats());
        pair.nas.ClearFaults();
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(rel)) == mine) << "the user's file is not up";
        EXPECT_EQ(KeptCopy("f", std::string(row.name).substr(0, std::string(row.name).find('.'))), "(none)")
            << "a conflict copy made for nothing";
    }
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

// The pair's own upload of the file reached the NAS, but its answer was lost (the NAS placed
// the bytes), and the user saved the file again or not: the next upload meets the pair's own
// earlier version on the NAS. It ends with the user's last bytes on both sides, no conflict
// copy made for nothing.
TEST_P(PairLateLookProbes, AnUploadMeetingThePairsOwnEarlierVersionMakesNoConflict) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    const struct {
        const char* stem;
        size_t size;
        bool savedAgain;
    } rows[] = {{"small", 5000, false}, {"small-again", 5000, true}, {"big", 300 << 10, false},
                {"big-again", 300 << 10, true}};
    for (const auto& row : rows)
        pair.Write(std::string("o/") + row.stem + ".bin", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    char fill = 'a';
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string rel = std::string("o/") + row.stem + ".bin";
        const std::string mine(row.size, fill++), again(row.size + 7, fill++);
        // The NAS places the bytes; its answer waits, then breaks off.
        telvatest::NasFault lost;
        lost.func = "upload|upload_and_move|chunked_upload";
        lost.hold = true;
        lost.cutAfter = 0;
        const int hold = pair.nas.AddFault(lost);
        ASSERT_GT(hold, 0);
        pair.Write(rel, mine);
        ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the upload never went";
        if (row.savedAgain)
            pair.Write(rel, again);
        ASSERT_TRUE(pair.NasRelease(hold));
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        const std::string last = row.savedAgain ? again : mine;
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(rel)) == last) << "the user's last bytes are not up";
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.LocalDisk(rel)) == last) << "the user's last bytes are gone here";
        EXPECT_EQ(KeptCopy("o", row.stem), "(none)") << "a conflict copy made for nothing";
    }
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

// The user keeps writing the file while it goes up (bytes added at its end after the upload
// began), the NAS file unchanged: no conflict, the final bytes end up on the NAS.
TEST_P(PairLateLookProbes, AFileStillBeingWrittenWhileItGoesUpMakesNoConflict) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    const struct {
        const char* stem;
        size_t size;
        const char* held;
    } rows[] = {{"small", 5000, "upload|upload_and_move"}, {"big", 300 << 10, "start_chunked_upload"}};
    for (const auto& row : rows)
        pair.Write(std::string("w/") + row.stem + ".bin", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string rel = std::string("w/") + row.stem + ".bin";
        telvatest::NasFault held;
        held.func = row.held;
        held.holdBefore = true;
        const int hold = pair.nas.AddFault(held);
        ASSERT_GT(hold, 0);
        pair.Write(rel, std::string(row.size, 'x'));
        ASSERT_TRUE(pair.NasWaitHeld(hold)) << "the upload never went";
        pair.Append(rel, std::string(4000, 'y'));
        ASSERT_TRUE(pair.NasRelease(hold));
        ASSERT_TRUE(pair.RunUntilQuiet(120000));
        EXPECT_TRUE(telvatest::ReadFileBytes(pair.NasDisk(rel)) == telvatest::ReadFileBytes(pair.LocalDisk(rel)));
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk(rel)).size(), row.size + 4000);
        EXPECT_EQ(KeptCopy("w", row.stem), "(none)") << "a conflict copy made for nothing";
    }
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

// A file of 64 MiB replacing its synced version, and 200 small files: time and requests (for
// the figures of the late look's cost); both end up on the NAS with no conflict copy.
TEST_P(PairLateLookProbes, ALargeFileAndManySmallOnesGoUpInStep) {
    ASSERT_TRUE(StartPair(1, GetParam()));
    pair.Write("l/big.bin", "first");
    ASSERT_TRUE(pair.RunUntilQuiet());
    SettleNasMonitor();
    std::string big(64u << 20, '\0');
    for (size_t at = 0; at < big.size(); ++at)
        big[at] = static_cast<char>((at * 2654435761u) >> 13);
    ASSERT_TRUE(pair.nas.ClearJournal());
    auto began = std::chrono::steady_clock::now();
    pair.Write("l/big.bin", big);
    ASSERT_TRUE(pair.RunUntilQuiet(300000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("[probe] 64 MiB: %lld ms to quiet, %zu uploads, %zu stats, %zu requests\n",
                static_cast<long long>(took.count()), pair.Uploads(), Stats(), pair.nas.Journal().size());
    const std::string there = telvatest::ReadFileBytes(pair.NasDisk("l/big.bin"));
    const size_t copies = LocalNames("l", "big(Conflicted copy ").size();
    std::printf("[probe] 64 MiB: NAS holds %zu bytes (%s), %zu conflict copies here\n", there.size(),
                there == big ? "the user's" : "not the user's", copies);
    if (there != big || copies != 0)
        for (const auto& e : pair.nas.Journal())
            std::printf("[journal] %d %.3f-%.3f %s %s body %ld %s %d %s\n", e.seq, e.started, e.ended,
                        e.func.c_str(), e.rawQuery.substr(0, 160).c_str(), e.bodyLength, e.outcome.c_str(),
                        e.status, e.reason.c_str());
    EXPECT_TRUE(there == big) << "the NAS does not hold the user's file";
    EXPECT_EQ(copies, 0u) << "a conflict copy made for nothing";
    ASSERT_TRUE(pair.nas.ClearJournal());
    began = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        pair.Write("s/" + std::to_string(i) + ".txt", std::string(2000 + i, 'a' + i % 26));
    ASSERT_TRUE(pair.RunUntilQuiet(300000));
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("[probe] 200 small: %lld ms to quiet, %zu uploads, %zu stats, %zu requests\n",
                static_cast<long long>(took.count()), pair.Uploads(), Stats(), pair.nas.Journal().size());
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->GetConflictFileCount(0), 0u);
}

} // namespace
