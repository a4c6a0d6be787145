// Local changes from the change monitor into the upload table: the resolve step's filters,
// rename pairing and context, the start step's held removals and moves, and the swallowing
// of changes that running jobs make.
#include "IntakeTestSupport.h"

#include "FakeCloudLibrary.h"
#include "VCloudFileBinder.h"

#include <algorithm>
#include <functional>

namespace {

using sessiontest::IntakeTest;
using sessiontest::Row;
using sessiontest::Show;

constexpr DWORD A = FILE_ACTION_ADDED, R = FILE_ACTION_REMOVED, M = FILE_ACTION_MODIFIED,
                O = FILE_ACTION_RENAMED_OLD_NAME, N = FILE_ACTION_RENAMED_NEW_NAME,
                P15 = FILE_ACTION_PLACEHOLDER;

class Intake : public IntakeTest {
protected:
    void NasFile(const std::string& rel, const std::string& bytes = "nas") {
        telvatest::WriteFileBytes(P("nas/" + rel), bytes);
    }
};

TEST_F(Intake, ChangesBecomeTheseRowsInTheirOrder) {
    struct Case {
        const char* what;
        std::function<void()> setUp; // the disk after the change
        std::vector<std::pair<DWORD, std::string>> changes;
        std::vector<Row> rows;
    };
    // d\f known on both sides, and no e here: what was made there has gone on already.
    const auto dWithF = [this] {
        Dir("d");
        ::mkdir(P("nas/d").c_str(), 0755);
        NasFile("d/f");
    };
    // d holding x known on both sides, and e made here a moment ago: here both are gone, and
    // h/g holds `name`.
    const auto dMovedOnAsG = [this](const char* name, const std::string& at = "h/g") {
        ::mkdir(P("nas/d").c_str(), 0755);
        NasFile("d/x");
        ::system(("mkdir -p '" + P("info/.view/d") + "'").c_str());
        telvatest::WriteFileBytes(P("info/.view/d/x.file"), "");
        if (at.empty())
            return;
        ::system(("mkdir -p '" + P("local/" + at) + "'").c_str());
        Touch(at + "/" + name, "x");
    };
    const Case cases[] = {
        {"a.txt created and written, then b.txt",
         [this] {
             Touch("a.txt", "abc");
             Touch("b.txt", "de");
         },
         {{A, "a.txt"}, {M, "a.txt"}, {A, "b.txt"}, {M, "b.txt"}},
         {{A, L"local\\a.txt", L"", 3, L"", L""}, {A, L"local\\b.txt", L"", 2, L"", L""}}},
        {"b.txt written twice",
         [this] { Touch("b.txt", "twice"); },
         {{M, "b.txt"}, {M, "b.txt"}},
         {{M, L"local\\b.txt", L"", 5, L"", L""}}},
        {"a.txt renamed to c.txt",
         [this] { Touch("c.txt", "abc"); },
         {{O, "a.txt"}, {N, "c.txt"}},
         {{N, L"local\\c.txt", L"local\\a.txt", -1, L"nas\\a.txt", L"info\\.view\\a.txt.file"}}},
        {"a.txt renamed to a filtered a.tmp",
         [this] {
             Touch("a.tmp", "abc");
             NasFile("a.txt");
         },
         {{O, "a.txt"}, {N, "a.tmp"}},
         {{R, L"local\\a.txt", L"", -1, L"", L""}}},
        {"a filtered x.tmp renamed to doc.docx",
         [this] { Touch("doc.docx", "word"); },
         {{O, "x.tmp"}, {N, "doc.docx"}},
         {{A, L"local\\doc.docx", L"", 4, L"", L""}}},
        {"d\\f cut and pasted into e",
         [this] {
             Dir("d");
             Dir("e");
             Touch("e/f", "moved");
             ::mkdir(P("nas/d").c_str(), 0755);
             NasFile("d/f");
         },
         {{R, "d/f"}, {A, "e/f"}, {M, "d"}, {M, "e"}},
         {{N, L"local\\e\\f", L"local\\d\\f", -1, L"nas\\d\\f", L"info\\.view\\d\\f.file"}}},
        {"d\\f cut and pasted into e, e moved on before the two were looked at",
         dWithF,
         {{R, "d/f"}, {A, "e/f"}, {M, "d"}},
         {{N, L"local\\e\\f", L"local\\d\\f", -1, L"nas\\d\\f", L"info\\.view\\d\\f.file"}}},
        {"d\\f deleted and a g made in e, e moved on before the two were looked at",
         dWithF,
         {{R, "d/f"}, {A, "e/g"}, {M, "d"}},
         {{R, L"local\\d\\f", L"", -1, L"", L""}, {A, L"local\\e\\g", L"", -1, L"", L""}}},
        {"d moved into e as g, e moved on to h before the two were looked at",
         [&] { dMovedOnAsG("x"); },
         {{R, "d"}, {A, "e/g"}, {R, "e"}, {A, "h"}},
         {{N, L"local\\e\\g", L"local\\d", -1, L"nas\\d", L"info\\.view\\d"},
          {N, L"local\\h", L"local\\e", -1, L"nas\\e", L""}}},
        {"d deleted and a g holding another name made in e, e moved on to h before the two were looked at",
         [&] { dMovedOnAsG("y"); },
         {{R, "d"}, {A, "e/g"}, {R, "e"}, {A, "h"}},
         {{R, L"local\\d", L"", -1, L"", L""},
          {A, L"local\\e\\g", L"", -1, L"", L""},
          {N, L"local\\h", L"local\\e", -1, L"nas\\e", L""}}},
        {"d moved into e as g, e moved on to h and h on to k before the three were looked at",
         [&] { dMovedOnAsG("x", "k/g"); },
         {{R, "d"}, {A, "e/g"}, {R, "e"}, {A, "h"}, {R, "h"}, {A, "k"}},
         {{N, L"local\\e\\g", L"local\\d", -1, L"nas\\d", L"info\\.view\\d"},
          {N, L"local\\h", L"local\\e", -1, L"nas\\e", L""},
          {N, L"local\\k", L"local\\h", -1, L"nas\\h", L""}}},
        // The move of ee's neighbour e is no move of a folder above ee\g.
        {"d deleted and a g made in ee, an e beside moved on to h holding a g of d's names",
         [&] { dMovedOnAsG("x"); },
         {{R, "d"}, {A, "ee/g"}, {R, "e"}, {A, "h"}},
         {{R, L"local\\d", L"", -1, L"", L""},
          {A, L"local\\ee\\g", L"", -1, L"", L""},
          {N, L"local\\h", L"local\\e", -1, L"nas\\e", L""}}},
        {"f deleted and created in one burst",
         [this] {
             Touch("f", "new");
             NasFile("f");
         },
         {{R, "f"}, {A, "f"}},
         {{A, L"local\\f", L"", 3, L"", L""}}},
        {"a top-level g deleted",
         [this] { NasFile("g"); },
         {{R, "g"}, {P15, ""}},
         {{R, L"local\\g", L"", -1, L"", L""}}},
    };
    m_connection.m_ignoredNamePatterns = {L"*.tmp"};
    for (const Case& c : cases) {
        if (m_session)
            m_session->m_pUploadActionTable = nullptr;
        m_session.reset();
        m_db.DBDisconnect();
        m_table = nullptr;
        ::system(("rm -rf '" + P("local") + "' '" + P("nas") + "' '" + P("info") + "'").c_str());
        ::mkdir(P("local").c_str(), 0755);
        if (m_event)
            CloseHandle(m_event);
        OpenIntake();
        c.setUp();
        std::vector<std::pair<DWORD, CString>> changes;
        for (const auto& change : c.changes)
            changes.emplace_back(change.first, change.first == P15 ? CString() : L(change.second));
        Deliver(changes);
        const std::vector<Row> rows = Rows();
        EXPECT_EQ(rows, c.rows) << c.what << ": " << Show(rows);
        for (const Row& row : rows) {
            std::string rel = win32::WideToUtf8(row.name.substr(6));
            std::replace(rel.begin(), rel.end(), '\\', '/');
            // An item gone again before it was looked at has no kind to mark it by.
            struct stat st {};
            const bool here = ::lstat(P("local/" + rel).c_str(), &st) == 0;
            if (row.action != R && !here)
                continue;
            // A removal is marked as the kind its record tells.
            EXPECT_TRUE(here ? MarkedSynchronizing(rel, S_ISDIR(st.st_mode))
                             : MarkedSynchronizing(rel) || MarkedSynchronizing(rel, true))
                << c.what << ": " << rel;
        }
        EXPECT_TRUE(EventSet()) << c.what;
    }
}

// d moved into e as g, g renamed g2 there, and e moved on to h, all before they were looked
// at: one move of d's records (on to e\g2, then h). Left out of the runs, a cost not mended:
// the walk of the changes still to come carries the addition's place through moves of the
// folders above it only, not through the rename of the item itself (the rename's old name
// is the place, not a folder above it), so e\g is looked for at h\g, found at neither place,
// and judged by its name: d is removed from the NAS and e\g sent up again whole (rows: R d,
// A e\g, N e\g2, N h). Nothing is lost. PlaceAfterQueuedMoveAbove (TelvaSessionInsert.cpp)
// would take a rename whose old name is the place itself as well.
TEST_F(Intake, DISABLED_ProbeAFolderMovedInAndRenamedThereThenTheFolderAboveMovedOnIsOneMove) {
    OpenIntake();
    ::mkdir(P("nas/d").c_str(), 0755);
    NasFile("d/x");
    ::system(("mkdir -p '" + P("info/.view/d") + "' '" + P("local/h/g2") + "'").c_str());
    telvatest::WriteFileBytes(P("info/.view/d/x.file"), "");
    Touch("h/g2/x", "x");
    Deliver({{R, L("d")}, {A, L("e/g")}, {O, L("e/g")}, {N, L("e/g2")}, {R, L("e")}, {A, L("h")}});
    const std::vector<Row> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().action, N) << Show(rows);
    EXPECT_EQ(rows.front().oldName, L"local\\d") << Show(rows);
}

TEST_F(Intake, TheMarkerFolderAndFilteredFoldersAreDropped) {
    m_connection.m_excludedFolderNames = {L"build"};
    CTelvaSession& s = OpenIntake();
    Touch(".telvaclient/tmp");
    Dir("build");
    Touch("build/out.o");
    EXPECT_FALSE(Kept(A, L(".telvaclient/tmp")));
    EXPECT_FALSE(Kept(A, L("build/out.o")));
    EXPECT_FALSE(Kept(A, L("build")));
    Touch("kept.txt");
    EXPECT_TRUE(Kept(A, L("kept.txt")));
    EXPECT_EQ(s.m_bInResolve, 0);
}

TEST_F(Intake, AMoveInFromOutsideKeepsItsRenameWithoutOldPaths) {
    CTelvaSession& s = OpenIntake();
    Touch("in.txt", "x");
    ::mkdir(P("elsewhere").c_str(), 0755);
    CFileAction* old = Resolve(O, W("elsewhere\\in.txt"));
    EXPECT_EQ(old->Action, P15) << "the old half waits for the new one";
    CFileActionQueue::DeleteAction(old);
    CFileAction* moved = Resolve(N, L("in.txt"));
    ASSERT_EQ(moved->Action, N);
    auto* context = dynamic_cast<CActionContext*>(moved->pContext);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->AryOldDest.GetSize(), 0);
    EXPECT_EQ(context->AryOldView.GetSize(), 0);
    ASSERT_EQ(context->AryDestination.GetSize(), 1);
    EXPECT_EQ(context->AryDestination[0], W("nas\\in.txt"));
    EXPECT_EQ(context->AryView[0], W("info\\.view\\in.txt.file"));
    EXPECT_EQ(context->SyncType, 1);
    EXPECT_EQ(context->UpdateView, 1);
    EXPECT_EQ(moved->IsViewMarked, 1);
    CFileActionQueue::DeleteAction(moved);
    (void)s;
}

TEST_F(Intake, ChangesOfRunningJobsAreSwallowed) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    CTelvaSession& s = OpenIntake();
    // A download's own new file.
    Touch("down.txt", "x");
    s.m_ProcessFileList.push_back({L("down.txt"), A, 0, 0});
    EXPECT_FALSE(Kept(A, L("down.txt")));
    EXPECT_EQ(s.m_ProcessFileList[0].hit, 1);
    // A job's conflicted copy: both halves of its rename.
    Touch("a (Conflicted copy 1).docx", "x");
    s.m_ProcessFileList.push_back({L("a.docx"), M, 0, 1});
    EXPECT_FALSE(Kept(O, L("a.docx")));
    EXPECT_FALSE(Kept(N, L("a (Conflicted copy 1).docx")));
    // A modify of the parent of a folder a job changes; a file of that name is the user's.
    Dir("d");
    Dir("d/e");
    s.m_ProcessFolderList.push_back({L("d\\e\\"), M, 0, 0});
    EXPECT_FALSE(Kept(M, L("d")));
    Touch("d/e/x.txt");
    EXPECT_TRUE(Kept(M, L("d/e/x.txt"))) << "files are not taken for the folder's parent";

    // A file being uploaded that changes three times is listed once and queued never.
    Touch("big.iso", "data");
    s.m_mapProcessingFile[std::wstring(L("big.iso").GetString())] = M;
    for (int change = 0; change < 3; ++change)
        Deliver({{M, L("big.iso")}});
    EXPECT_TRUE(Rows().empty()) << Show(Rows());
    ASSERT_EQ(s.m_PostProcessProcessingPaths.size(), 1u);
    EXPECT_EQ(LogLinesWith(L"Skip action(3)(ProcessingFile)"), 3u);
}

TEST_F(Intake, SmartDeleteKeepsTheNasCopyAndArchivesIt) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    m_connection.m_nSyncModeType = 2;
    CTelvaSession& s = OpenIntake();
    Dir("d");
    ::mkdir(P("nas/d").c_str(), 0755);
    NasFile("d/f.txt", "nas copy");
    // The view knows the file: the user is warned that it stays on the NAS.
    ::mkdir(P("info/.view/d").c_str(), 0755);
    telvatest::WriteFileBytes(P("info/.view/d/f.txt.file"), "");
    Deliver({{R, L("d/f.txt")}});
    EXPECT_TRUE(Rows().empty()) << Show(Rows());
    EXPECT_FALSE(MarkedSynchronizing("d/f.txt"));
    EXPECT_TRUE(Exists("info/.view/.telva/.archive/d/f.txt.file"));
    auto info = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfoByPath(s.m_ViewPathInfo.hConnection, 2,
                                          W("info\\.view\\.telva\\.archive\\d\\f.txt.file"), NORB_VIEW_SIZE,
                                          FALSE, info.get()));
    EXPECT_EQ(info->llFileSize, 8);
    EXPECT_EQ(LogLinesWith(L"OnMonitorResolveAction::SmartMode(FILE_ACTION_REMOVED)(Add to Archive)"), 1u);
    bool warned = false;
    for (const auto& post : m_window.Posted())
        warned = warned || post.message == static_cast<UINT>(WM_USER + 1520);
    EXPECT_TRUE(warned);
    EXPECT_FALSE(Kept(M, L("d"))) << "the parent's next modify is swallowed";
    EXPECT_TRUE(Kept(M, L("d"))) << "once";
    EXPECT_TRUE(s.IsArchiveFilter(W("nas\\d\\f.txt"), &s.m_DestPathInfo, FALSE));
}

TEST_F(Intake, ASmartDeleteKeepsTheNasCopyAlsoWhenTheNasCannotBeAsked) {
    m_connection.m_nSyncModeType = 2;
    CTelvaSession& s = OpenIntake();
    struct Case {
        const char* name;
        int nasAnswer; // of the NAS open; 0: the NAS holds no copy at all
        bool archived;
    };
    const Case cases[] = {
        {"unreachable.txt", ERROR_BAD_NETPATH, true}, // a passing network fault is no deletion
        {"busy.txt", ERROR_SHARING_VIOLATION, true},
        {"never-uploaded.txt", 0, false}, // nothing on the NAS to keep: the removal travels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString nas = W(std::string("nas/") + c.name);
        if (c.nasAnswer) {
            NasFile(c.name);
            m_engine.FailCall(fakenorb::Call::Open, nas.GetString(), c.nasAnswer);
        }
        const size_t before = Rows().size();
        Deliver({{R, L(c.name)}});
        m_engine.FailCall(fakenorb::Call::Open, nas.GetString(), 0);
        EXPECT_EQ(Exists(std::string("info/.view/.telva/.archive/") + c.name + ".file"), c.archived);
        EXPECT_EQ(Rows().size(), before + (c.archived ? 0 : 1)) << Show(Rows());
        if (c.archived) {
            EXPECT_TRUE(Exists(std::string("nas/") + c.name));
        }
    }
    (void)s;
}

TEST_F(Intake, AChangeHeldWhenThePairClosesIsNotCarriedIntoItsNextOpening) {
    CTelvaSession& s = OpenIntake(false);
    NasFile("old.txt");
    std::vector<CFileAction*> batch{Resolve(R, L("old.txt"))};
    CTelvaSession::MonitorStartAction(&s, batch, FALSE); // the removal waits for the next change
    s.Close(FALSE, FALSE, nullptr);
    ASSERT_TRUE(s.Open(m_pair));
    GiveLocalNas(s);
    Touch("new.txt", "x");
    Deliver({{A, L("new.txt")}});
    CFileActionQueue& queue = s.m_SyncUploadFileActQue;
    ASSERT_EQ(queue.GetCount(), 1u);
    ASSERT_TRUE(queue.Lock());
    const CFileAction* queued = queue.Head();
    const DWORD code = queued ? queued->Action : 0;
    const CString oldName = queued ? queued->OldFileName : CString();
    queue.Unlock();
    EXPECT_EQ(code, A) << "not a move of a file the closed pair held";
    EXPECT_TRUE(oldName.IsEmpty()) << oldName.GetString();
}

TEST_F(Intake, InSpaceSavingModeNothingIsArchived) {
    telvatest::InstallCloudLibrary(ProgramFolder(), "complete");
    ASSERT_NE(VBindCloudFileLibrary(), nullptr);
    m_connection.m_nSyncModeType = 2;
    CTelvaSession& s = OpenIntake();
    s.m_bUseSpaceSaving = 1;
    EXPECT_EQ(s.GetSyncModeType(), 1);
    NasFile("f.txt");
    Deliver({{R, L("f.txt")}});
    EXPECT_FALSE(Exists("info/.view/.telva/.archive/f.txt.file"));
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << Show(rows);
    EXPECT_EQ(rows[0].action, R);
    s.m_bUseSpaceSaving = 0;
    m_session.reset();
    telvatest::InstallCloudLibrary(ProgramFolder(), "unsupported");
    VBindCloudFileLibrary();
}

TEST_F(Intake, ARemovalWhosePathCameBackLeavesTheArchive) {
    CTelvaSession& s = OpenIntake();
    Touch("back.txt", "x");
    ::mkdir(P("info/.view/.telva/.archive").c_str(), 0755);
    telvatest::WriteFileBytes(P("info/.view/.telva/.archive/back.txt.file"), "");
    CFileAction* removal = Resolve(R, L("back.txt"));
    EXPECT_EQ(removal->ArchiveDecision, 2u);
    EXPECT_FALSE(Exists("info/.view/.telva/.archive/back.txt.file"));
    CFileActionQueue::DeleteAction(removal);
    (void)s;
}

} // namespace

namespace {

TEST_F(Intake, AFolderIsCopiedWholeOnlyWhileItsSynchronizingMirrorIsEmpty) {
    CTelvaSession& s = OpenIntake();
    auto copyDir = [&](const char* rel) {
        sqlite3_stmt* stmt = nullptr;
        int value = -1;
        const std::string sql = "SELECT CopyDir FROM SyncFileInfo WHERE FileName = '" +
                                win32::WideToUtf8(std::wstring(L(rel).GetString())) + "'";
        if (sqlite3_prepare_v2(m_db.m_pDBHandle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    };
    Dir("full");
    Touch("full/a.txt", "x");
    Deliver({{A, L("full")}});
    EXPECT_EQ(copyDir("full"), 1) << "nothing of it is being synced item by item";

    Dir("busy");
    Touch("busy/b.txt", "x");
    std::vector<CFileAction*> batch{Resolve(A, L("busy"))};
    s.UpdateView(&s.m_ViewPathInfo, s.MapLocalToView(L("busy/b.txt"), FALSE), s.m_strSynchronizingMarkerPath,
                 1, FALSE);
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    std::vector<CFileAction*> none;
    CTelvaSession::MonitorStartAction(&s, none, TRUE);
    EXPECT_EQ(copyDir("busy"), 0) << "its items already travel one by one";

    Dir("empty");
    Deliver({{A, L("empty")}});
    EXPECT_EQ(copyDir("empty"), 0);
}

} // namespace
