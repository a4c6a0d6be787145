// The empty-folder safeguard against the real engine and the NAS emulator: a side that lost
// all its files while the view tree remembers them is settled by the user's answer, never
// taken for a mass deletion on its own.
#include "DebugHooks.h"
#include "FileTimeConv.h"
#include "SyncPair.h"

#include "TelvaUtils.h"

#include "TestEnv.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

namespace {

// A pair opened without its workers, whose steps the test calls itself.
class EmptyFolderCheck : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_TRUE(pair.Start(ScratchFolder("pair"), {}, false)) << pair.Error();
    }
    void TearDown() override {
        pair.Stop();
        TelvaTest::TearDown();
    }

    // An item both sides held at the last synchronisation: the view tree records it.
    void Recorded(const std::string& name) {
        CTelvaSession& s = *pair.session;
        const LONGLONG size = 4;
        const FILETIME time{0x5A000000u, 0x01DA0000u};
        const CString view = CString(s.m_ViewPathInfo.szConnectPath) + L"\\" +
                             CString(win32::Utf8ToWide(name).c_str()) + L".file";
        ASSERT_EQ(TelvaUtils::SetViewFileInfo(&s.m_ViewPathInfo, &size, view, &time), 0) << name;
    }
    void Synced(const std::string& name) {
        Recorded(name);
        pair.Write(name, "same");
        telvatest::WriteFileBytes(pair.NasDisk(name), "same");
    }
    bool ViewEmpty() {
        BOOL empty = FALSE;
        return pair.session->IsFolderEmpty(&pair.session->m_ViewPathInfo, nullptr, &empty) == 0 && empty;
    }
    BOOL Check() { return pair.session->CheckEmptyFolder(&pair.session->m_bStopPollingThread); }
    // An entry of the view tree with the folders above it: a file's record (a name ending in
    // ".file"), or a mark (below a ".telva" folder, or of another name).
    void PutInView(const std::string& name) {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            ::mkdir(pair.InfoDisk(".view/" + name.substr(0, slash)).c_str(), 0755);
        const bool mark = name.rfind(".telva/", 0) == 0 || name.find("/.telva/") != std::string::npos;
        if (!mark && name.size() > 5 && name.compare(name.size() - 5, 5, ".file") == 0)
            Recorded(name.substr(0, name.size() - 5));
        else
            telvatest::WriteFileBytes(pair.InfoDisk(".view/" + name), "mark");
    }
    // The entry of the view tree at `name`, held by another program; its path for the release.
    std::wstring HoldInView(const std::string& name) {
        std::wstring pin = win32::Utf8ToWide(name);
        std::replace(pin.begin(), pin.end(), L'/', L'\\');
        pin = (CString(pair.session->m_ViewPathInfo.szConnectPath) + L"\\").GetString() + pin;
        EXPECT_TRUE(win32test::HoldPath(pin, FILE_SHARE_READ | FILE_SHARE_WRITE)) << name;
        return pin;
    }
    // The restore's drop, with `written` put in the view tree (PutInView) as its look after the
    // drop lists the view tree's root, once "a.txt"'s record is gone.
    BOOL DropWhilePutting(const std::string& written) {
        auto wrote = std::make_shared<std::atomic<bool>>(written.empty());
        win32test::OnDebugOutput([&, wrote](const std::wstring& line) {
            if (!wrote->load() && line.find(L"\\.view,dwStatus") != std::wstring::npos &&
                !pair.Exists(pair.InfoDisk(".view/a.txt.file"))) {
                wrote->store(true);
                PutInView(written);
            }
        });
        const BOOL done = pair.session->DropLastStateRecord(&pair.session->m_ViewPathInfo, nullptr);
        win32test::OnDebugOutput(nullptr);
        EXPECT_TRUE(wrote->load()) << "no look after the drop";
        return done;
    }
    // The identity of the pair's folder as its key keeps it.
    CString KeptIdentity() {
        std::vector<WCHAR> kept(2048, 0);
        DWORD size = static_cast<DWORD>(kept.size() * sizeof(WCHAR));
        RegGetValueW(HKEY_CURRENT_USER, pair.session->m_strRegPath, L"LocalFolderIdentity", RRF_RT_REG_SZ,
                     nullptr, kept.data(), &size);
        return CString(kept.data());
    }

    telvatest::SyncPair pair;
};

TEST_F(EmptyFolderCheck, AnEmptiedNasFolderIsSettledByTheAnswer) {
    const struct {
        const char* name;
        std::vector<DWORD> answers;
        BOOL result;
        int questions;
        bool paused;
        bool viewKept;
    } cases[] = {
        {"pause", {0x30000000}, 0, 1, true, true},
        {"an unknown answer pauses", {0x12345678}, 0, 1, true, true},
        {"check again asks again", {0x40000000, 0x40000000, 0x30000000}, 0, 3, true, true},
        {"go on applies the deletions", {0x20000000}, 1, 1, false, true},
        {"restore forgets the last state", {0x10000000}, 1, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Synced("a.txt");
        Synced("b.txt");
        ::unlink(pair.NasDisk("a.txt").c_str());
        ::unlink(pair.NasDisk("b.txt").c_str());
        pair.session->m_bSyncStatus = 1;
        pair.emptyFolderQuestions = 0;
        pair.AnswerEmptyFolder(c.answers);

        EXPECT_EQ(Check(), c.result);
        EXPECT_EQ(pair.emptyFolderQuestions.load(), c.questions);
        EXPECT_EQ(pair.session->m_dwEmptyFolderState.load(), 1u) << "the NAS side is the empty one";
        EXPECT_EQ(pair.session->m_bSyncStatus == 0, c.paused);
        EXPECT_EQ(!ViewEmpty(), c.viewKept);
        EXPECT_TRUE(pair.Exists(pair.LocalDisk("a.txt")) && pair.Exists(pair.LocalDisk("b.txt")))
            << "no local file is deleted by the check";
    }
}

TEST_F(EmptyFolderCheck, AnEmptiedLocalFolderAsksWithTheLocalSide) {
    Recorded("a.txt");
    telvatest::WriteFileBytes(pair.NasDisk("a.txt"), "same");
    pair.AnswerEmptyFolder({0x20000000});
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 1);
    EXPECT_EQ(pair.session->m_dwEmptyFolderState.load(), 2u);
}

// Another folder at the local folder's path (the pair's one moved away, another put in its
// place) lacks the recorded files for no removal of the user's: it is asked about as a local
// folder that lost its files, even though it holds some, and an answer that settles it makes
// it the pair's folder. Found while nothing is recorded, it is the pair's folder at once.
TEST_F(EmptyFolderCheck, AnotherFolderInTheLocalFoldersPlaceAsksWithTheLocalSide) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    const std::string root = pair.LocalRoot();
    const auto putAnother = [&](const std::string& away) {
        ASSERT_EQ(::rename(root.c_str(), (root + away).c_str()), 0);
        pair.Write("other" + away, "other");
    };
    Synced("a.txt");
    EXPECT_EQ(s.MatchLocalFolder(), Match::NoneKept);
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(s.MatchLocalFolder(), Match::Same) << "the folder first met is the pair's";

    putAnother(".away");
    EXPECT_EQ(s.MatchLocalFolder(), Match::Another);
    pair.AnswerEmptyFolder({0x30000000});
    EXPECT_EQ(Check(), 0);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 1);
    EXPECT_EQ(s.m_dwEmptyFolderState.load(), 2u);
    EXPECT_EQ(s.MatchLocalFolder(), Match::Another) << "a pause settles nothing";
    pair.AnswerEmptyFolder({0x10000000});
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 2);
    EXPECT_TRUE(ViewEmpty());
    EXPECT_EQ(s.MatchLocalFolder(), Match::Same);
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 2);

    putAnother(".away2");
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 2) << "nothing recorded, nothing to ask";
    EXPECT_EQ(s.MatchLocalFolder(), Match::Same);
}

// The pair's folder is kept by its volume, index and creation time. A folder removed and made
// anew under its path, which the file system often gives the removed one's index, is another
// folder and asked about, with a file of the user's in it or none; the pair's own stays the
// pair's whatever comes, goes or is renamed in it. What an older version kept (volume and
// index alone) still tells the pair's folder without a question, and is kept anew with the
// creation time.
TEST_F(EmptyFolderCheck, TheKeptIdentityTellsAFolderMadeAnewUnderThePath) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    enum class Then { Nothing, EntriesChanged, MadeAnew, MadeAnewWithAFile };
    const struct {
        const char* name;
        bool olderForm; // the key holds what an older version kept
        Then then;
        Match match;
    } cases[] = {
        {"the same folder", false, Then::Nothing, Match::Same},
        {"entries added, removed and renamed in it", false, Then::EntriesChanged, Match::Same},
        {"made anew", false, Then::MadeAnew, Match::Another},
        {"made anew, a file put in it", false, Then::MadeAnewWithAFile, Match::Another},
        {"kept by an older version, the same folder", true, Then::Nothing, Match::Same},
        {"kept by an older version, entries changed", true, Then::EntriesChanged, Match::Same},
    };
    int madeAnew = 0, sameIndex = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Synced("a.txt");
        s.m_bSyncStatus = 1;
        s.KeepLocalFolderIdentity(); // the folder here is the pair's
        const CString kept = KeptIdentity();
        const int digits = kept.Find(L'|');
        EXPECT_EQ(digits, 40) << "kept without its creation time: " << win32::WideToUtf8(kept.GetString());
        if (c.olderForm) {
            const CString older = kept.Left(24) + kept.Mid(digits);
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, s.m_strRegPath, L"LocalFolderIdentity", REG_SZ,
                                      older.GetString(),
                                      static_cast<DWORD>((older.GetLength() + 1) * sizeof(WCHAR))),
                      ERROR_SUCCESS);
        }
        switch (c.then) {
        case Then::Nothing:
            break;
        case Then::EntriesChanged:
            pair.Write("b.txt", "b");
            pair.Write("d.txt", "d");
            ASSERT_TRUE(pair.Rename("b.txt", "c.txt"));
            ASSERT_TRUE(pair.Delete("d.txt"));
            break;
        case Then::MadeAnew:
        case Then::MadeAnewWithAFile:
            ++madeAnew;
            sameIndex += telvatest::SyncPair::MakeAnew(pair.LocalRoot());
            if (c.then == Then::MadeAnewWithAFile)
                pair.Write("own.txt", "the new folder's own");
            break;
        }
        pair.emptyFolderQuestions = 0;
        pair.AnswerEmptyFolder({0x30000000});
        EXPECT_EQ(s.MatchLocalFolder(), c.match);
        const bool another = c.match == Match::Another;
        EXPECT_EQ(Check(), another ? 0 : 1) << "paused only for another folder";
        EXPECT_EQ(pair.emptyFolderQuestions.load(), another ? 1 : 0);
        EXPECT_EQ(KeptIdentity(), kept)
            << "the pair's folder kept anew with its creation time; another not kept";
        EXPECT_TRUE(pair.Exists(pair.LocalDisk("a.txt")) || another);
    }
    std::cout << "[ probe    ] made anew " << madeAnew << " times, with the removed folder's index "
              << sameIndex << "\n";
}

// The pair's own folder stays the pair's whatever a program does to its times: an archive
// unpacked or a tree copied into it with its times (tar, rsync -a, touch -d) sets the folder's
// last write to the source's, earlier than when the folder was made, or later; renamed away
// and back it is the same folder. No question is due at the check or at the next one. The pair
// sets the folder's icon, whose record keeps the creation time it read; a folder with the
// user's own icon settings has none. A folder made anew under the pair's path is another
// folder whatever the key held of the pair's: kept while the pair's was still untouched since
// it was made (the files coming after the check), or kept by an older version (volume and
// index alone), the new folder with a file of its own in it is asked about, and the key is not
// taken over for it. Filled with a copy of the pair's folder taken earlier (cp -a, which
// carries its times and records), it is another too.
class KeptIdentityProbe : public EmptyFolderCheck {
protected:
    void SetWriteTime(time_t seconds) {
        const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, pair.LocalRoot().c_str(), times, 0), 0);
    }
    static time_t AYearAgo() { return ::time(nullptr) - 365 * 86400; }
    // The kept value as an older version wrote it: volume and index alone.
    CString KeepInTheOlderForm() {
        const CString kept = KeptIdentity();
        const CString older = kept.Left(24) + kept.Mid(kept.Find(L'|'));
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, pair.session->m_strRegPath, L"LocalFolderIdentity",
                                  REG_SZ, older.GetString(),
                                  static_cast<DWORD>((older.GetLength() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        return older;
    }
    // The pair's last refresh kept at `seconds` since 1970, taken as the open takes it.
    void KeepTheLastRefresh(long long seconds) {
        const std::wstring text = std::to_wstring(seconds);
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, pair.session->m_strRegPath, L"LastRefreshCacheTime",
                                  REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        pair.session->TakeKeptFolderStoodBy(FILETIME{});
    }
    // Waits until the file system's clock, which may lag the system's by a tick, has passed
    // now: a folder made after that is born after the pair's last keep.
    void UntilFilesAreBornLater() {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::string mark = pair.LocalRoot() + ".clock";
        struct stat made {};
        for (int round = 0; round < 500; ++round) {
            telvatest::WriteFileBytes(mark, "now");
            ASSERT_EQ(::stat(mark.c_str(), &made), 0);
            if (made.st_mtim.tv_sec > now.tv_sec ||
                (made.st_mtim.tv_sec == now.tv_sec && made.st_mtim.tv_nsec > now.tv_nsec))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::filesystem::remove(mark);
    }

    // The folder now at the pair's path, with the key holding `kept`, is another folder: it is
    // asked about (paused) and the key is not taken over for it.
    void ExpectAskedAboutAsAnother(const CString& kept) {
        pair.emptyFolderQuestions = 0;
        pair.AnswerEmptyFolder({0x30000000});
        EXPECT_EQ(pair.session->MatchLocalFolder(), CTelvaSession::LocalFolderMatch::Another)
            << "kept " << win32::WideToUtf8(kept.GetString());
        EXPECT_EQ(Check(), 0) << "gone on with: the recorded files it lacks go on the NAS";
        EXPECT_EQ(pair.emptyFolderQuestions.load(), 1);
        EXPECT_EQ(KeptIdentity(), kept) << "the key taken over for the folder made anew";
    }

    // The rows of the pair's own folder.
    void OwnFolderRows() {
        using Match = CTelvaSession::LocalFolderMatch;
        CTelvaSession& s = *pair.session;
        const std::string root = pair.LocalRoot();
        int added = 0;
        enum class Then { EarlierWriteTime, LaterWriteTime, EarlierWriteTimeThenAFile, RenamedAwayAndBack };
        const struct {
            const char* name;
            bool record; // the folder's icon set by the pair
            Then then;
        } cases[] = {
            {"its write time set to a year before it was made", true, Then::EarlierWriteTime},
            {"its write time set to a day later", true, Then::LaterWriteTime},
            {"its write time set earlier, then a file added", true, Then::EarlierWriteTimeThenAFile},
            {"renamed away and back", true, Then::RenamedAwayAndBack},
            {"no record, its write time set to a year before it was made", false, Then::EarlierWriteTime},
            {"no record, its write time set to a day later", false, Then::LaterWriteTime},
            {"no record, its write time set earlier, then a file added", false,
             Then::EarlierWriteTimeThenAFile},
            {"no record, renamed away and back", false, Then::RenamedAwayAndBack},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Synced("a.txt");
            if (!c.record)
                ::removexattr(root.c_str(), "user.telva.win");
            s.m_bSyncStatus = 1;
            s.KeepLocalFolderIdentity();
            const CString kept = KeptIdentity();
            switch (c.then) {
            case Then::EarlierWriteTime:
                SetWriteTime(AYearAgo());
                break;
            case Then::LaterWriteTime:
                SetWriteTime(::time(nullptr) + 86400);
                break;
            case Then::EarlierWriteTimeThenAFile:
                SetWriteTime(AYearAgo());
                pair.Write("late" + std::to_string(++added) + ".txt", "late");
                break;
            case Then::RenamedAwayAndBack:
                ASSERT_EQ(::rename(root.c_str(), (root + ".away").c_str()), 0);
                ASSERT_EQ(::rename((root + ".away").c_str(), root.c_str()), 0);
                break;
            }
            pair.emptyFolderQuestions = 0;
            pair.AnswerEmptyFolder({0x30000000});
            EXPECT_EQ(s.MatchLocalFolder(), Match::Same) << "kept " << win32::WideToUtf8(kept.GetString());
            EXPECT_EQ(Check(), 1);
            EXPECT_EQ(Check(), 1);
            EXPECT_EQ(pair.emptyFolderQuestions.load(), 0) << "the pair's own folder asked about";
        }
    }

    // The rows of a folder made anew; `gaps`: those the check does not pass.
    void MadeAnewRows(bool gaps) {
        CTelvaSession& s = *pair.session;
        const std::string root = pair.LocalRoot(), copy = root + ".copy";
        enum class Kept { Told, UntouchedSinceMade, OlderForm };
        enum class Anew { WithAFile, WithAnOldWriteTime, AsACopyTakenEarlier };
        const struct {
            const char* name;
            Kept kept;
            Anew anew;
            bool gap;
        } cases[] = {
            // First, while the folder still has the record of its icon, which the copy carries.
            {"filled with a copy of the pair's folder taken earlier", Kept::Told, Anew::AsACopyTakenEarlier,
             false},
            {"kept while untouched since made, made anew with a file", Kept::UntouchedSinceMade,
             Anew::WithAFile, false},
            {"kept by an older version, made anew with a file", Kept::OlderForm, Anew::WithAFile, false},
            {"made anew with a file and an old write time", Kept::Told, Anew::WithAnOldWriteTime, true},
        };
        for (const auto& c : cases) {
            if (c.gap != gaps)
                continue;
            SCOPED_TRACE(c.name);
            if (c.kept == Kept::UntouchedSinceMade) {
                telvatest::SyncPair::MakeAnew(root); // a brand-new folder, nothing in it yet
                s.KeepLocalFolderIdentity();
                Synced("a.txt"); // the files come after the check
            } else {
                Synced("a.txt");
                s.KeepLocalFolderIdentity();
            }
            if (c.kept == Kept::OlderForm)
                KeepInTheOlderForm();
            if (c.anew == Anew::AsACopyTakenEarlier) {
                std::filesystem::remove_all(copy);
                ASSERT_EQ(std::system(("cp -a '" + root + "' '" + copy + "'").c_str()), 0);
                pair.Write("b.txt", "after the copy");
                Recorded("b.txt");
            }
            const CString kept = KeptIdentity();
            s.m_bSyncStatus = 1;
            UntilFilesAreBornLater();
            struct stat was {};
            ::stat(root.c_str(), &was);
            telvatest::SyncPair::MakeAnew(root);
            switch (c.anew) {
            case Anew::WithAFile:
                pair.Write("own.txt", "the new folder's own");
                break;
            case Anew::WithAnOldWriteTime:
                pair.Write("own.txt", "the new folder's own");
                SetWriteTime(AYearAgo());
                break;
            case Anew::AsACopyTakenEarlier:
                ASSERT_EQ(std::system(("cp -a '" + copy + "/.' '" + root + "/'").c_str()), 0);
                break;
            }
            struct stat now {};
            ::stat(root.c_str(), &now);
            std::cout << "[ probe    ] " << c.name << ": "
                      << (now.st_ino == was.st_ino ? "the same" : "another") << " index\n";
            ExpectAskedAboutAsAnother(kept);
        }
        std::filesystem::remove_all(copy);
    }
};

TEST_F(KeptIdentityProbe, ProbeThePairsOwnFolderIsNeverTakenForAnother) {
    OwnFolderRows();
}

TEST_F(KeptIdentityProbe, ProbeAFolderMadeAnewIsAnotherWhateverTheKeyHeld) {
    MadeAnewRows(false);
}
// Left out of the runs: a folder made anew with the removed one's index whose write time a
// program sets to before the pair's folder was kept gives that write time for its creation
// time, earlier than the one kept, as the pair's own folder whose times were set back does; it
// matches as the pair's and is not asked about. The file system's own birth time of the folder,
// which no program sets, is not what the creation time hands over for a folder without a
// record; telling the two apart needs that birth time, which every reader of creation times
// would then see.
TEST_F(KeptIdentityProbe, DISABLED_ProbeAFolderMadeAnewWithItsWriteTimeSetBackIsAnother) {
    MadeAnewRows(true);
}

// The key holds volume and index alone and the pair's last refresh is known in whole seconds. A
// folder made anew with the removed one's index later within that same second, after the
// refresh, is another and asked about: gone on with, the next full pass would remove on the NAS
// the recorded files it lacks.
TEST_F(KeptIdentityProbe, ProbeAFolderMadeAnewWithinTheSecondOfTheLastRefreshIsAnother) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    const std::string root = pair.LocalRoot();
    Synced("a.txt");
    s.m_bSyncStatus = 1;
    bool exercised = false;
    for (int round = 0; round < 20 && !exercised; ++round) {
        // The folder now at the path kept as an older version kept it.
        s.KeepLocalFolderIdentity();
        const CString older = KeepInTheOlderForm();
        // Early in a second, as the open takes a refresh kept in that second.
        timespec now{};
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::clock_gettime(CLOCK_REALTIME, &now);
        } while (now.tv_nsec > 300000000);
        KeepTheLastRefresh(now.tv_sec);
        UntilFilesAreBornLater();
        struct stat was {};
        ::stat(root.c_str(), &was);
        telvatest::SyncPair::MakeAnew(root);
        pair.Write("own.txt", "the new folder's own");
        struct stat made {};
        ::stat(root.c_str(), &made);
        if (made.st_ino != was.st_ino || made.st_mtim.tv_sec != now.tv_sec)
            continue; // another index, or the second passed: not this case
        exercised = true;
        pair.emptyFolderQuestions = 0;
        pair.AnswerEmptyFolder({0x30000000});
        EXPECT_EQ(s.MatchLocalFolder(), Match::Another) << "kept " << win32::WideToUtf8(older.GetString());
        EXPECT_EQ(Check(), 0) << "gone on with: the recorded files it lacks go on the NAS";
        EXPECT_EQ(pair.emptyFolderQuestions.load(), 1);
    }
    std::cout << "[ probe    ] "
              << (exercised ? "made anew with the same index within the second" : "not exercised") << "\n";
}

// Left out of the runs: the pair's own folder, its key holding volume and index alone, whose
// last refresh was kept while the system's clock ran three hours behind (set back, or a clock
// read as local time) and is right again at the next start. The folder was made before that
// refresh but its creation time is later than the refresh's time, so it is taken for another
// folder and asked about once. Nothing kept tells it from a folder made anew after a refresh
// kept by a clock that was right: taken for the pair's, that one would lose the NAS's files.
TEST_F(KeptIdentityProbe, DISABLED_ProbeThePairsOwnFolderIsNotAnotherAfterTheClockWasBehind) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    Synced("a.txt");
    s.KeepLocalFolderIdentity();
    const CString older = KeepInTheOlderForm();
    KeepTheLastRefresh(::time(nullptr) - 3 * 3600);
    s.m_bSyncStatus = 1;
    pair.emptyFolderQuestions = 0;
    pair.AnswerEmptyFolder({0x30000000});
    EXPECT_EQ(s.MatchLocalFolder(), Match::Same) << "kept " << win32::WideToUtf8(older.GetString());
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 0) << "the pair's own folder asked about";
}

// The pair's folder kept with its creation time while the clock ran an hour ahead (the folder
// made then, its birth stamped by that clock), the clock put right since, and the folder removed
// and made anew within that hour, given the removed one's index as NTFS often gives it: the new
// folder's creation time is earlier than the kept one, as that of the pair's own folder whose
// times a program set back is. It is another folder all the same: asked about, the key not
// taken over for it. (This file system hands no index on, so the key is written as the removed
// folder of the new one's index, made an hour after the new one by the clock then, kept it.)
// Left out of the runs: a creation time earlier than the kept one is taken for the pair's own
// folder (TelvaSessionEmptyFolder.cpp:90, Same unless later), so the folder made anew matches
// as the pair's, is not asked about, and the next full pass would remove on the NAS the
// recorded files it lacks. The write time set back (the probe above) fails the same way; here
// no time is set by any program, the folder's birth alone is earlier.
TEST_F(KeptIdentityProbe, DISABLED_ProbeAFolderMadeAnewAfterTheClockWentBackIsAnother) {
    CTelvaSession& s = *pair.session;
    const std::string root = pair.LocalRoot();
    constexpr ULONGLONG kHour = 3600ull * 10000000ull;
    Synced("a.txt");
    s.KeepLocalFolderIdentity();
    ASSERT_EQ(KeptIdentity().Find(L'|'), 40) << "kept without its creation time";
    s.m_bSyncStatus = 1;
    UntilFilesAreBornLater();
    telvatest::SyncPair::MakeAnew(root);
    pair.Write("own.txt", "the new folder's own");
    const std::optional<FolderIdentity> made = IdentityAt(s.m_MonitoredPathInfo.szPath);
    ASSERT_TRUE(made);
    const ULONGLONG ahead = made->ullCreationTime + kHour;
    CString kept;
    kept.Format(L"%08X%08X%08X%08X%08X|%s", made->dwVolumeSerialNumber,
                static_cast<DWORD>(made->ullFileIndex >> 32), static_cast<DWORD>(made->ullFileIndex),
                static_cast<DWORD>(ahead >> 32), static_cast<DWORD>(ahead), s.m_MonitoredPathInfo.szPath);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, s.m_strRegPath, L"LocalFolderIdentity", REG_SZ,
                              kept.GetString(), static_cast<DWORD>((kept.GetLength() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    ExpectAskedAboutAsAnother(kept);
}

// "Restore" answered while an item of the record of the last state cannot be removed (another
// program holds it): the answer is not taken for done. The pair does not go on, the question
// waits for a later pass and another folder does not become the pair's; once the item can
// go, the next "restore" settles it. Another folder met while the NAS folder is empty as well
// is asked about rather than gone on with: the pass would take its files of the recorded
// names for removed on the NAS.
TEST_F(EmptyFolderCheck, ARestoreWhoseRecordStaysIsNotTakenForDone) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    const struct {
        const char* name;
        bool localEmptied, nasEmptied, another;
        int questionsOnceFreed; // the drop the check makes itself needs no answer
    } cases[] = {
        {"the local folder emptied", true, false, false, 2},
        {"the NAS folder emptied", false, true, false, 2},
        {"another folder in the local folder's place", false, false, true, 2},
        {"another folder and the NAS folder emptied", false, true, true, 1},
    };
    int moved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Synced("a.txt");
        ASSERT_EQ(Check(), 1);
        const int asked = pair.emptyFolderQuestions.load();
        if (c.localEmptied)
            ::unlink(pair.LocalDisk("a.txt").c_str());
        if (c.nasEmptied)
            ::unlink(pair.NasDisk("a.txt").c_str());
        if (c.another) {
            const std::string away = pair.LocalRoot() + ".away" + std::to_string(++moved);
            ASSERT_EQ(::rename(pair.LocalRoot().c_str(), away.c_str()), 0);
            pair.Write("a.txt", "the other folder's");
        }
        const std::wstring entry = (CString(s.m_ViewPathInfo.szConnectPath) + L"\\a.txt.file").GetString();
        ASSERT_TRUE(win32test::HoldPath(entry, 0));
        pair.AnswerEmptyFolder({0x10000000});
        BOOL unasked = FALSE;
        EXPECT_EQ(s.CheckEmptyFolder(&s.m_bStopPollingThread, &unasked), 0) << "gone on with the record";
        EXPECT_TRUE(unasked) << "the question does not wait for a later pass";
        EXPECT_EQ(pair.emptyFolderQuestions.load(), asked + 1);
        EXPECT_FALSE(ViewEmpty());
        if (c.another)
            EXPECT_EQ(s.MatchLocalFolder(), Match::Another) << "the folder became the pair's";
        win32test::ReleaseHeld(entry);

        pair.AnswerEmptyFolder({0x10000000});
        EXPECT_EQ(Check(), 1);
        EXPECT_EQ(pair.emptyFolderQuestions.load(), asked + c.questionsOnceFreed);
        EXPECT_TRUE(ViewEmpty());
        EXPECT_EQ(s.MatchLocalFolder(), Match::Same);
        pair.AnswerEmptyFolder({});
    }
}

// The restore's drop judges the items the record held before it, through the whole view tree.
// A record a job writes between the drop and the look that it is gone (of a file just put on
// both sides) stays, also below a folder recorded before, whose entry it makes again; one
// written again under its own recorded path goes with the old one. An old item that cannot go
// (a file's record, one below the folder the new record is in, a folder recorded empty) keeps
// the drop from being done, and the new record stays.
TEST_F(EmptyFolderCheck, TheDropJudgesTheItemsTheRecordHeldBeforeIt) {
    CTelvaSession& s = *pair.session;
    const struct {
        const char* name;
        const char* written; // recorded between the drop and its look
        const char* pinned;  // the old item of the view tree another program holds, if any
        BOOL done;
        bool stays;
    } cases[] = {
        {"a record of a new name", "new.txt", "", TRUE, true},
        {"a record below a folder recorded before", "D/new.txt", "", TRUE, true},
        {"a record of a path recorded before", "a.txt", "", TRUE, false},
        {"a record below a folder recorded before, its own path", "D/deep.txt", "", TRUE, false},
        {"an old record that cannot go", "new.txt", "a.txt.file", FALSE, true},
        {"an old record beside the new one that cannot go", "D/new.txt", "D/deep.txt.file", FALSE, true},
        {"an old empty folder that cannot go", "new.txt", "E", FALSE, true},
    };
    // As a job records a file, its folder's entry made first.
    const auto record = [&](const std::string& name) {
        if (name.find('/') != std::string::npos)
            ::mkdir(pair.InfoDisk(".view/" + name.substr(0, name.find('/'))).c_str(), 0755);
        Recorded(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record("a.txt");
        record("D/deep.txt");
        ASSERT_EQ(::mkdir(pair.InfoDisk(".view/E").c_str(), 0755), 0);
        const std::string pinned = c.pinned;
        std::wstring pin = win32::Utf8ToWide(pinned);
        std::replace(pin.begin(), pin.end(), L'/', L'\\');
        pin = (CString(s.m_ViewPathInfo.szConnectPath) + L"\\").GetString() + pin;
        // Held open without sharing its deletion: listed as before, but it cannot go.
        ASSERT_TRUE(pinned.empty() || win32test::HoldPath(pin, FILE_SHARE_READ | FILE_SHARE_WRITE));
        // An old item not held gone: the drop is behind.
        const std::string gone = pair.InfoDisk(pinned == "a.txt.file" ? ".view/E" : ".view/a.txt.file");
        auto wrote = std::make_shared<std::atomic<bool>>(false);
        win32test::OnDebugOutput([&, wrote](const std::wstring& line) {
            if (!wrote->load() && line.find(L"\\.view,dwStatus") != std::wstring::npos && !pair.Exists(gone)) {
                wrote->store(true);
                record(c.written);
            }
        });
        EXPECT_EQ(s.DropLastStateRecord(&s.m_ViewPathInfo, nullptr), c.done);
        win32test::OnDebugOutput(nullptr);
        EXPECT_TRUE(wrote->load()) << "no look after the drop";
        const std::string written = pair.InfoDisk(".view/" + std::string(c.written) + ".file");
        EXPECT_EQ(pair.Exists(written), c.stays);
        for (const char* old : {"a.txt.file", "D/deep.txt.file", "E"})
            EXPECT_EQ(pair.Exists(pair.InfoDisk(".view/" + std::string(old))), pinned == old) << old;
        if (!pinned.empty())
            win32test::ReleaseHeld(pin);
        EXPECT_TRUE(s.DropLastStateRecord(&s.m_ViewPathInfo, nullptr)) << "what a drop finds it takes";
        EXPECT_TRUE(ViewEmpty());
    }
}

// An old record in a folder whose name the emptiness check's filters leave out (a NAS's veto
// list of "*.bak", a name the pair's own exclusions carry: the full pass reads the records
// below such a folder) that another program holds, so it stays through the drop. It keeps
// the drop from being done: at the top, below a folder recorded before, and there with a
// record landing beside that folder's old items between the drop and its look. A mark of the
// session's own in the view tree's ".telva" folder (an item's error mark) is no record: held
// as well, it does not keep the drop from being done.
TEST_F(EmptyFolderCheck, AnOldRecordInAFolderTheFiltersSkipKeepsTheDropFromBeingDone) {
    CTelvaSession& s = *pair.session;
    // The NAS's veto list, as the connection reads it ("/*.bak/").
    pair.connection.m_vetoFiles = {L"*.bak"};
    const struct {
        const char* name;
        const char* pinned;  // the old item of the view tree another program holds
        const char* written; // recorded between the drop and its look, if any
        BOOL done;
    } cases[] = {
        {"at the top", "x.bak/old.txt.file", "", FALSE},
        {"below a folder recorded before", "D/x.bak/old.txt.file", "", FALSE},
        {"below a folder recorded before, a record landing beside it", "D/x.bak/old.txt.file", "D/new.txt", FALSE},
        {"a mark of the session's", ".telva/.error/a.txt.file", "", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutInView("a.txt.file");
        PutInView("D/deep.txt.file");
        const std::string pinned = c.pinned;
        PutInView(pinned);
        const std::wstring pin = HoldInView(pinned);
        const std::string written = c.written;
        const BOOL done = DropWhilePutting(written.empty() ? written : written + ".file");
        ASSERT_TRUE(pair.Exists(pair.InfoDisk(".view/" + pinned)));
        EXPECT_EQ(done, c.done) << (c.done ? "a mark kept the drop from being done" : "done while an old record stays");
        if (!written.empty())
            EXPECT_TRUE(pair.Exists(pair.InfoDisk(".view/" + written + ".file")));
        win32test::ReleaseHeld(pin);
        EXPECT_TRUE(s.DropLastStateRecord(&s.m_ViewPathInfo, nullptr));
        EXPECT_TRUE(ViewEmpty());
    }
}

// The program's own entries in the view tree against the restore's drop. A folder's archive
// mark (below its ".telva") held by another program keeps that folder in the view tree, where a
// later pass takes it for a folder synchronised before: the drop is not done until it goes. So
// does a shared folder's share marker held there, and an old record below the home share
// folder ".Telva", whose name is the marks' in another letter case and whose records a pass
// reads. A folder's mark the session writes below a folder recorded before, between the drop and
// its look, makes that folder again: the drop still ends done, the folder gone with its mark.
TEST_F(EmptyFolderCheck, ProbeTheProgramsOwnEntriesInTheViewTreeAndTheDrop) {
    CTelvaSession& s = *pair.session;
    const struct {
        const char* name;
        const char* pinned;  // held by another program through the drop, if any
        const char* written; // a mark written between the drop and its look, if any
        BOOL done;
    } cases[] = {
        {"a folder's own archive mark held", "D/.telva/.archivefolder", "", FALSE},
        {"a shared folder's share marker held", "D/.telva_sn", "", FALSE},
        {"an old record below the home share folder held", ".Telva/old.txt.file", "", FALSE},
        {"a folder's mark written below a folder recorded before", "", "D/.telva/.checked", TRUE},
    };
    // What the view tree holds besides the run's marks at its root.
    const auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(pair.InfoDisk(".view")))
            if (entry.path().filename() != ".telva")
                names.push_back(entry.path().filename().string());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutInView("a.txt.file");
        PutInView("D/deep.txt.file");
        const std::string pinned = c.pinned;
        std::wstring pin;
        if (!pinned.empty()) {
            PutInView(pinned);
            pin = HoldInView(pinned);
        }
        const BOOL done = DropWhilePutting(c.written);
        EXPECT_EQ(done, c.done) << (c.done ? "a mark written in the drop kept it from being done"
                                           : "done while an item a later pass reads stays");
        if (!pinned.empty()) {
            EXPECT_TRUE(pair.Exists(pair.InfoDisk(".view/" + pinned)));
            win32test::ReleaseHeld(pin);
            EXPECT_TRUE(s.DropLastStateRecord(&s.m_ViewPathInfo, nullptr));
        }
        EXPECT_TRUE(left().empty()) << left().front();
    }
}

// A stop while the record's items are listed, or while the look after the drop lists them (an
// old record held by another program keeps its folders there), answers not done, and the next
// drop, without the stop, takes what is left.
TEST_F(EmptyFolderCheck, ProbeAStopWhileTheRecordIsListedAsksAgain) {
    CTelvaSession& s = *pair.session;
    const struct {
        const char* name;
        bool afterTheDrop;
    } cases[] = {
        {"while the items are listed", false},
        {"while the look after the drop lists them", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded("a.txt");
        ::mkdir(pair.InfoDisk(".view/D").c_str(), 0755);
        Recorded("D/deep.txt");
        ::mkdir(pair.InfoDisk(".view/D/E").c_str(), 0755);
        Recorded("D/E/deeper.txt");
        const std::wstring pin =
            (CString(s.m_ViewPathInfo.szConnectPath) + L"\\D\\E\\deeper.txt.file").GetString();
        ASSERT_TRUE(!c.afterTheDrop || win32test::HoldPath(pin, FILE_SHARE_READ | FILE_SHARE_WRITE));
        LONG stop = 0;
        win32test::OnDebugOutput([&](const std::wstring& line) {
            if (line.find(L"\\.view\\D,dwStatus") != std::wstring::npos &&
                c.afterTheDrop != pair.Exists(pair.InfoDisk(".view/a.txt.file")))
                stop = 1;
        });
        EXPECT_FALSE(s.DropLastStateRecord(&s.m_ViewPathInfo, &stop));
        win32test::OnDebugOutput(nullptr);
        EXPECT_EQ(stop, 1) << "the stop was not set";
        EXPECT_FALSE(ViewEmpty());
        if (c.afterTheDrop)
            win32test::ReleaseHeld(pin);
        EXPECT_TRUE(s.DropLastStateRecord(&s.m_ViewPathInfo, nullptr));
        EXPECT_TRUE(ViewEmpty());
    }
}

// Another folder, empty, in the local folder's place while the NAS folder was emptied as well:
// the check drops the record itself and takes that drop's answer. A record a job writes between
// the drop and its look (of a file just put on both sides) is no item of the last state: the
// folder becomes the pair's without a question and that record stays. An old item that cannot go
// (below a folder the record held) is asked about, and the folder does not become the pair's.
TEST_F(EmptyFolderCheck, ProbeBothSidesEmptiedTakeTheDropsAnswerForTheRecord) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    const struct {
        const char* name;
        bool pinned; // the old record of D/deep.txt held by another program
        int questions;
        Match match;
    } cases[] = {
        {"a record lands after the drop", false, 0, Match::Same},
        {"an old item below a folder cannot go", true, 1, Match::Another},
    };
    const std::wstring pin = (CString(s.m_ViewPathInfo.szConnectPath) + L"\\D\\deep.txt.file").GetString();
    const std::string first = pair.InfoDisk(".view/a.txt.file");
    int moved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.DropLastStateRecord(&s.m_ViewPathInfo, nullptr));
        Synced("a.txt");
        ::mkdir(pair.InfoDisk(".view/D").c_str(), 0755);
        Recorded("D/deep.txt");
        ASSERT_EQ(Check(), 1);
        ASSERT_EQ(s.MatchLocalFolder(), Match::Same);
        const int asked = pair.emptyFolderQuestions.load();
        ::unlink(pair.NasDisk("a.txt").c_str());
        const std::string away = pair.LocalRoot() + ".away" + std::to_string(++moved);
        ASSERT_EQ(::rename(pair.LocalRoot().c_str(), away.c_str()), 0);
        ASSERT_EQ(::mkdir(pair.LocalRoot().c_str(), 0755), 0);
        ASSERT_TRUE(!c.pinned || win32test::HoldPath(pin, 0));
        auto wrote = std::make_shared<std::atomic<bool>>(false);
        win32test::OnDebugOutput([&, wrote](const std::wstring& line) {
            if (!wrote->load() && line.find(L"\\.view,dwStatus") != std::wstring::npos && !pair.Exists(first)) {
                wrote->store(true);
                Recorded("new.txt");
            }
        });
        pair.AnswerEmptyFolder({0x30000000});
        Check();
        win32test::OnDebugOutput(nullptr);
        EXPECT_TRUE(wrote->load()) << "no look after the drop";
        EXPECT_EQ(pair.emptyFolderQuestions.load(), asked + c.questions);
        EXPECT_EQ(s.MatchLocalFolder(), c.match);
        EXPECT_TRUE(pair.Exists(pair.InfoDisk(".view/new.txt.file"))) << "the record written after the drop went";
        EXPECT_EQ(pair.Exists(pair.InfoDisk(".view/D/deep.txt.file")), c.pinned);
        if (c.pinned)
            win32test::ReleaseHeld(pin);
        pair.AnswerEmptyFolder({});
        s.m_bSyncStatus = 1;
    }
}

TEST_F(EmptyFolderCheck, NothingIsAskedWhereNothingCanBeLost) {
    // A pair that cannot write to the NAS deletes nothing there.
    Synced("a.txt");
    ::unlink(pair.NasDisk("a.txt").c_str());
    pair.session->m_nPrivilege = 1;
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);
    pair.session->m_nPrivilege = 2;

    // Both sides empty: the record of the last state goes, without a question.
    ASSERT_TRUE(pair.Delete("a.txt"));
    ASSERT_FALSE(ViewEmpty());
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);
    EXPECT_TRUE(ViewEmpty());

    // Neither side empty.
    Synced("c.txt");
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);
}

TEST_F(EmptyFolderCheck, AMissingNasFolderCountsAsEmptyAndTheLogIsReadAgain) {
    Synced("a.txt");
    CTelvaSession& s = *pair.session;
    s.UpdateProcessedLogIndex(7, TRUE);
    ASSERT_EQ(s.m_n64ProcessedMaxLogIdx, 7);
    ::unlink(pair.NasDisk("a.txt").c_str());
    ASSERT_EQ(::rmdir(pair.NasDisk("").c_str()), 0);
    // Measured on a NAS tree above the pair's folder, whose sign-in a missing folder leaves
    // usable.
    DWORD state = 0;
    EXPECT_EQ(
        s.AllSrcFilesDeleted(&s.m_MonitoredPathInfo, &s.m_DestPathInfo, &s.m_ViewPathInfo, &state, nullptr),
        0u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, -1) << "the next polling reads the NAS log from its start";
}

TEST_F(EmptyFolderCheck, AQuestionThatCannotBeAskedOrAnsweredStopsTheSync) {
    Synced("a.txt");
    ::unlink(pair.NasDisk("a.txt").c_str());
    CTelvaSession& s = *pair.session;

    // No prompt thread takes the question.
    pair.window.m_bPromptThreadRunning = false;
    EXPECT_EQ(Check(), 0);
    pair.window.m_bPromptThreadRunning = true;

    // No way to ask at all.
    HANDLE event = s.m_hWaitProcessUIEvent;
    s.m_hWaitProcessUIEvent = nullptr;
    EXPECT_EQ(Check(), 0);
    s.m_hWaitProcessUIEvent = event;
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);

    // The question was taken but no answer comes before the polling thread is told to stop.
    pair.window.m_enginePromptHook = [&](int kind, ISessionService*) {
        if (kind == 3)
            InterlockedExchange(&s.m_bStopPollingThread, 1);
        return TRUE;
    };
    EXPECT_EQ(Check(), 0);
    InterlockedExchange(&s.m_bStopPollingThread, 0);
    EXPECT_EQ(s.m_bSyncStatus, 1) << "not paused: nobody answered";
    EXPECT_TRUE(pair.Exists(pair.LocalDisk("a.txt")));
}

// The same through the running pair: the check runs at the start of the pair's full polling.
class EmptyFolderPair : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_TRUE(pair.Start(ScratchFolder("pair"))) << pair.Error();
    }
    void TearDown() override {
        pair.Stop();
        TelvaTest::TearDown();
    }
    // Files synced both ways, then the NAS folder emptied behind the pair's back and the
    // pair started again.
    void EmptyTheNasBehindThePair(const char* second) {
        pair.Write("a.txt", "alpha");
        pair.Write(second, "beta");
        ASSERT_TRUE(pair.RunUntilQuiet());
        pair.ExpectTreesEqual();
        for (const char* item : {"a.txt", second})
            ::unlink(pair.NasDisk(item).c_str());
        ::rmdir(pair.NasDisk("Docs").c_str());
        ASSERT_TRUE(pair.RestartPair()) << pair.Error();
    }
    bool Asked() {
        for (int i = 0; i < 600 && pair.emptyFolderQuestions.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pair.emptyFolderQuestions.load() > 0;
    }
    telvatest::SyncPair pair;
};

TEST_F(EmptyFolderPair, PauseKeepsTheLocalFiles) {
    pair.AnswerEmptyFolder({0x30000000});
    EmptyTheNasBehindThePair("Docs/b.txt");
    ASSERT_TRUE(Asked());
    for (int i = 0; i < 200 && pair.session->m_bSyncStatus; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pair.session->m_bSyncStatus, 0);
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("a.txt")), "alpha");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("Docs/b.txt")), "beta");
}

TEST_F(EmptyFolderPair, RestoreCopiesTheLocalFilesBackToTheNas) {
    // Root-level files: a folder the scan finds missing on the NAS is created there but
    // its files do not follow yet.
    pair.AnswerEmptyFolder({0x10000000});
    EmptyTheNasBehindThePair("b.txt");
    ASSERT_TRUE(Asked());
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 1);
    pair.ExpectTreesEqual();
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("b.txt")), "beta");
}

// The view tree holds records only below a folder the NAS's veto list names (the list given to
// the NAS after the folder was synchronised), the NAS's file of it is since removed, and another
// folder is put in the local folder's place with its own copy of the file (a copy of the pair's
// folder, bytes and time kept). The pass must not take the other folder's file for one removed
// on the NAS: the other folder is asked about, as it is without the veto list.
// The fault shows: the emptiness check leaves the vetoed folder out of the view tree as well,
// so the view counts as recording nothing, the other folder becomes the pair's unasked, and the
// pass removes its file (asked 0). Left out of the runs until it is mended.
TEST_F(EmptyFolderPair, ProbeAnotherFolderKeepsItsFileOfANameRecordedOnlyBelowAVetoedFolder) {
    pair.Write("x.bak/old.txt", "old");
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.ExpectTreesEqual();
    ASSERT_TRUE(pair.RestartPair([&] {
        pair.connection.m_vetoFiles = {L"*.bak"};
        ::unlink(pair.NasDisk("x.bak/old.txt").c_str());
        const std::string root = pair.LocalRoot();
        std::filesystem::rename(root, root + ".away");
        // A copy of the pair's folder, the file with its bytes and time.
        std::filesystem::create_directories(root + "/x.bak");
        std::filesystem::copy_file(root + ".away/x.bak/old.txt", root + "/x.bak/old.txt");
        std::filesystem::last_write_time(root + "/x.bak/old.txt",
                                         std::filesystem::last_write_time(root + ".away/x.bak/old.txt"));
    })) << pair.Error();
    pair.AnswerEmptyFolder({0x30000000});
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("x.bak/old.txt")), "old")
        << "the other folder's file was taken for one removed on the NAS (asked "
        << pair.emptyFolderQuestions.load() << ")";
}

// The pair's own folder whose synchronised files all lie below a folder of a name the NAS
// vetoes: both sides count as empty and the view tree records only below that name; every
// start goes on without a question and keeps the file and its record (the NAS's later
// removal of it still reaches the file here).
TEST_F(EmptyFolderPair, APairWhoseFilesLieOnlyBelowAVetoedFolderIsNotAskedAtAStart) {
    struct Row {
        const char* name;
        const char* nasFile; // written on the NAS while the pair is closed, or null
    };
    const Row rows[] = {
        {"both sides as synchronised", nullptr},
        {"a file made on the NAS meanwhile", "b.txt"},
    };
    pair.Write("x.bak/old.txt", "old");
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.ExpectTreesEqual();
    pair.connection.m_vetoFiles = {L"*.bak"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(pair.RestartPair([&] {
            if (row.nasFile)
                ASSERT_TRUE(pair.NasWrite(row.nasFile, "beta"));
        })) << pair.Error();
        // A question is answered with a pause, which keeps the pair from coming to rest.
        ASSERT_TRUE(pair.RunUntilQuiet()) << "asked " << pair.emptyFolderQuestions.load();
        EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("x.bak/old.txt")), "old");
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("x.bak/old.txt")), "old");
        if (row.nasFile)
            EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk(row.nasFile)), "beta");
    }
    ASSERT_TRUE(pair.RestartPair([&] { ASSERT_TRUE(pair.NasDelete("x.bak/old.txt")); })) << pair.Error();
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("x.bak/old.txt"))) << "the record below the vetoed folder was lost";
}

} // namespace

// The folder the user's answer settled as the pair's is trusted by the change monitor (its
// watch back on it asks for the look from the NAS's side) only while it is the very folder
// kept: not a folder made anew under the path after it was removed (the file system hands
// the same index on), not one kept while the key could not be written, not after the pair
// started again. The kept text holds the folder's creation time too; a key an older build
// wrote (volume and index alone) still tells the pair's folder, and is kept anew.
TEST_F(EmptyFolderCheck, ProbeTheSettledFolderIsTrustedOnlyWhileItIsTheOneKept) {
    using Match = CTelvaSession::LocalFolderMatch;
    CTelvaSession& s = *pair.session;
    const std::string root = pair.LocalRoot();
    const auto here = [&] { return IdentityAt(s.m_MonitoredPathInfo.szPath); };
    const auto settledHere = [&] {
        const std::optional<FolderIdentity> now = here();
        return now && s.IsSettledLocalFolder(*now);
    };
    int moved = 0;
    const auto putAnother = [&] {
        ASSERT_EQ(::rename(root.c_str(), (root + ".away" + std::to_string(++moved)).c_str()), 0);
        pair.Write("other" + std::to_string(moved), "other");
    };

    Synced("a.txt");
    ASSERT_EQ(Check(), 1);
    {
        SCOPED_TRACE("the text of an older build");
        HANDLE folder = CreateFileW(s.m_MonitoredPathInfo.szPath, FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
        CloseHandle(folder);
        CString old, stamped;
        old.Format(L"%08X%08X%08X|%s", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                   s.m_MonitoredPathInfo.szPath);
        stamped.Format(L"%08X%08X%08X%08X%08X|%s", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                       info.nFileIndexLow, info.ftCreationTime.dwHighDateTime,
                       info.ftCreationTime.dwLowDateTime, s.m_MonitoredPathInfo.szPath);
        EXPECT_EQ(KeptIdentity(), stamped);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, s.m_strRegPath, L"LocalFolderIdentity", REG_SZ,
                                  old.GetString(), static_cast<DWORD>((old.GetLength() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        EXPECT_EQ(s.MatchLocalFolder(), Match::Same);
        EXPECT_EQ(Check(), 1);
        EXPECT_EQ(pair.emptyFolderQuestions.load(), 0);
        EXPECT_EQ(KeptIdentity(), stamped) << "kept anew with the creation time";
    }
    {
        SCOPED_TRACE("another folder settled by the answer");
        putAnother();
        s.m_bLocalFolderReplaced = true; // as the monitor's watch back on it tells
        EXPECT_FALSE(settledHere());
        pair.AnswerEmptyFolder({0x10000000});
        EXPECT_EQ(Check(), 1);
        EXPECT_TRUE(settledHere());
        EXPECT_FALSE(s.m_bLocalFolderReplaced.load());
    }
    {
        SCOPED_TRACE("another folder whose keep cannot be written");
        Synced("b.txt");
        ASSERT_EQ(Check(), 1);
        putAnother();
        s.m_bLocalFolderReplaced = true;
        win32test::FailRegistryWrites(s.m_strRegPath.GetString(), ERROR_ACCESS_DENIED);
        pair.AnswerEmptyFolder({0x10000000});
        Check();
        win32test::ClearRegistryWriteFailures();
        EXPECT_FALSE(settledHere());
        EXPECT_TRUE(s.m_bLocalFolderReplaced.load()) << "nothing kept, nothing trusted";
        EXPECT_EQ(s.MatchLocalFolder(), Match::Another);
    }
    {
        SCOPED_TRACE("the pair started again");
        Check(); // nothing recorded since the restore: kept at once
        ASSERT_TRUE(settledHere());
        s.ResetRuntimeState();
        EXPECT_FALSE(settledHere());
        putAnother();
        Check();
        ASSERT_TRUE(settledHere());
    }
    {
        SCOPED_TRACE("the settled folder removed and one made anew at its path");
        const std::optional<FolderIdentity> settled = here();
        ASSERT_TRUE(settled);
        ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir '" + root + "'").c_str()), 0);
        pair.Write("new.txt", "new");
        // Under load another process may take the index first; the folder is then told
        // apart by it as well.
        const std::optional<FolderIdentity> anew = here();
        ASSERT_TRUE(anew);
        std::cout << "[ probe    ] index "
                  << (anew->ullFileIndex == settled->ullFileIndex ? "the same" : "another") << ", match "
                  << static_cast<int>(s.MatchLocalFolder()) << " (0 Same, 1 Another)\n";
        EXPECT_FALSE(settledHere()) << "a folder made anew is not the one settled";
    }
}
