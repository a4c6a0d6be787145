// What the pair settles after a scan, against the scripted engine: the completion hook of
// folders (history, table rows), the held-back paths of the post-processing pass, and the
// jobs that settle conflicting files by the connection's policy.
#include "ActionTestSupport.h"

#include "PromptDialogs.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace {

using sessiontest::ActionTest;

// ---------------------------------------------------------------------------------------
// The completion hook

class SpecialCharHook : public sessiontest::SessionTest {
protected:
    CTelvaSession& OpenHooked() {
        CTelvaSession& s = Open();
        GiveNasFolder(s);
        return s;
    }
    CString L(const std::string& rel) { return W("local\\" + rel); }
    void AddRow(CTelvaSession& s, const CString& nas, const CString& local, int isDir) {
        SpecialCharFileRecord row;
        row.DestFullPath = nas;
        row.SrcFullPath = local;
        row.Path = L"/";
        row.DestFileName = nas.Mid(nas.ReverseFind(L'/') + 1);
        row.SrcFileName = local.Mid(local.ReverseFind(L'\\') + 1);
        row.IsDir = isDir;
        ASSERT_GE(s.m_pSpecialCharFileTable->InsertDataAtTail(&row), 0);
    }
    bool HasRow(CTelvaSession& s, const CString& nas, int* isDir = nullptr) {
        SpecialCharFileRecord row;
        const bool found = s.TranslateSpecialCharPath(nas, L'/', &row) != FALSE;
        if (found && isDir)
            *isDir = row.IsDir;
        return found;
    }
};

TEST_F(SpecialCharHook, ARenameIsOneHistoryRecordWithTheOldLocalNameAndMovesTheRow) {
    CTelvaSession& s = OpenHooked();
    AddRow(s, L"/o:d", L"\\o\uFF1Ad", 1);
    CBackJob job;
    job.SetFlags(0x400); // NAS to local
    s.ApplySpecialCharRename(&job, 84, s.m_strLocalRootPath, L"/Public/o:d",
                             L(std::string("o\xEF\xBC\x9A"
                                           "d")),
                             FALSE, 0);
    EXPECT_TRUE(m_window.FileUpdates().empty()) << "the first half of a rename records nothing";
    s.ApplySpecialCharRename(&job, 82, s.m_strLocalRootPath, L"/Public/n:w",
                             L(std::string("n\xEF\xBC\x9A"
                                           "w")),
                             FALSE, 0);
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].operation, 7);
    EXPECT_EQ(updates[0].secondCode, 2);
    EXPECT_EQ(updates[0].localPath, L(std::string("n\xEF\xBC\x9A"
                                                  "w")));
    ASSERT_TRUE(updates[0].oldPath.has_value());
    EXPECT_EQ(*updates[0].oldPath, std::wstring(L(std::string("o\xEF\xBC\x9A"
                                                              "d"))));
    EXPECT_EQ(updates[0].nasPath.value_or(L""), L"/Public/n:w");
    EXPECT_FALSE(HasRow(s, L"/o:d")) << "the old names' row goes";
    EXPECT_TRUE(HasRow(s, L"/n:w")) << "the new names get the row";
    EXPECT_TRUE(job.m_strRenameLocalPath.IsEmpty() && job.m_strRenameNasPath.IsEmpty());
}

TEST_F(SpecialCharHook, EachCompletionCodeChoosesItsKindAndItsNasSide) {
    struct Case {
        const char* what;
        int code;
        ULONGLONG flags;
        const wchar_t* source;
        std::string dest; // below the local folder
        BOOL marker;
        int kind;
        const wchar_t* nasText;
    } cases[] = {
        {"a creation without a first half", 82, 0x400, L"/Public/x", "x", TRUE, 9, L"/Public/x"},
        {"a folder copied", 32, 0x400, L"/Public/x", "x", FALSE, 5, L"/Public/x"},
        {"a source differing from the NAS folder only in case", 32, 0x400, L"/PUBLIC/x", "x", FALSE, 5, L""},
    };
    CTelvaSession& s = OpenHooked();
    for (const Case& c : cases) {
        const size_t before = m_window.FileUpdates().size();
        CBackJob job;
        job.SetFlags(c.flags);
        s.ApplySpecialCharRename(&job, c.code, s.m_strLocalRootPath, c.source, L(c.dest), c.marker, 0);
        const auto updates = m_window.FileUpdates();
        ASSERT_EQ(updates.size(), before + 1) << c.what;
        EXPECT_EQ(updates.back().operation, c.kind) << c.what;
        EXPECT_EQ(updates.back().oldPath.value_or(L"?"), L"") << c.what << ": no saved old name";
        EXPECT_EQ(updates.back().nasPath.value_or(L"?"), c.nasText) << c.what;
    }
}

TEST_F(SpecialCharHook, AFolderRemovedInATeamFolderKeepsItsRowElsewhereTheRowGoes) {
    CTelvaSession& s = OpenHooked();
    s.m_TeamFolderList.push_back(L"/Public/Team");
    AddRow(s, L"/Team/a:b", L"\\Team\\a\uFF1Ab", -1);
    AddRow(s, L"/c:d", L"\\c\uFF1Ad", 0);
    CBackJob job;
    job.SetFlags(0x400);
    s.ApplySpecialCharRename(&job, 56, s.m_strLocalRootPath, L"/Public/Team/a:b",
                             L(std::string("Team\\a\xEF\xBC\x9A"
                                           "b")),
                             FALSE, 0);
    s.ApplySpecialCharRename(&job, 56, s.m_strLocalRootPath, L"/Public/c:d",
                             L(std::string("c\xEF\xBC\x9A"
                                           "d")),
                             FALSE, 0);
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].operation, 11);
    EXPECT_EQ(updates[1].operation, 6);
    int isDir = 0;
    EXPECT_TRUE(HasRow(s, L"/Team/a:b", &isDir));
    EXPECT_EQ(isDir, 1) << "a removal in a team folder keeps the row as a folder's";
    EXPECT_FALSE(HasRow(s, L"/c:d"));
}

// A parked NAS item the engine cannot look at is only rebuilt: without knowing what the NAS
// holds there, no local item is moved aside.
TEST_F(SpecialCharHook, AParkedItemTheNasCannotAnswerForIsOnlyRebuilt) {
    CTelvaSession& s = OpenHooked();
    const CString file = L"/Public/a\uFF1Ab.txt", folder = L"/Public/c\uFF1Ad";
    for (const CString& path : {file, folder})
        m_engine.FailCall(fakenorb::Call::IsPathDirectory, path.GetString(), ERROR_UNEXP_NET_ERR);
    s.ParkSpecialCharPath(file, FALSE);
    s.ParkSpecialCharPath(folder, TRUE);
    s.ProcessSpecialCharPath(nullptr);

    std::vector<std::pair<std::wstring, BOOL>> built;
    CFileAction* action = nullptr;
    while (s.m_BuildFullCacheActQue.GetDataAtHead(&action, TRUE) == 1 && action) {
        built.emplace_back(action->FileName.GetString(), action->IsDir);
        CFileActionQueue::DeleteAction(action);
    }
    EXPECT_EQ(built, (std::vector<std::pair<std::wstring, BOOL>>{{file.GetString(), FALSE},
                                                                 {folder.GetString(), TRUE}}))
        << "each with its parked folder flag";
    EXPECT_EQ(s.m_ScanFileActQue.GetDataAtHead(&action, FALSE), 0) << "nothing is scanned";
    EXPECT_EQ(m_engine.CallsOf(fakenorb::Call::Rename), 0);
    EXPECT_EQ(s.GetPendingPostProcessCount(), 0u) << "the parked paths are taken out";
}

// ---------------------------------------------------------------------------------------
// Held-back paths

class PostProcess : public ActionTest {
protected:
    CTelvaSession& OpenPass() {
        CTelvaSession& s = OpenLive();
        ::mkdir(P("cache").c_str(), 0755);
        SyncPathInfo& cache = s.m_DestCachePathInfo;
        cache = SyncPathInfo{};
        SetSyncPathText(cache.szPath, W("cache"));
        SetSyncPathText(cache.szConnectPath, W("cache"));
        cache.wPathSymbol = L'\\';
        cache.nPathType = 2;
        s.m_strDestCacheBasePath = W("cache") + L"\\";
        s.m_bUseDestCache = TRUE;
        return s;
    }
    // The scans and build-cache actions queued, as "scan <side> <path>" and "build <path>".
    std::vector<std::wstring> Queued(CTelvaSession& s) {
        std::vector<std::wstring> out;
        for (CFileActionQueue* queue : {&s.m_ScanFileActQue, &s.m_BuildFullCacheActQue}) {
            CFileAction* action = nullptr;
            while (queue->GetDataAtHead(&action, TRUE) == 1 && action) {
                auto* context = dynamic_cast<CScanPathContext*>(action->pContext);
                const bool build = queue == &s.m_BuildFullCacheActQue;
                const bool nasSide = context && context->IsDuringRestore;
                out.push_back(std::wstring(build     ? L"build "
                                           : nasSide ? L"nas "
                                                     : L"local ") +
                              Relative(action->FileName));
                CFileActionQueue::DeleteAction(action);
            }
        }
        return out;
    }
    void Mirror(const std::string& rel) { telvatest::WriteFileBytes(P("cache/" + rel), ""); }
};

TEST_F(PostProcess, ANasFolderWhoseLocalCounterpartDiffersInCaseGoesToTheUserOnce) {
    CTelvaSession& s = OpenPass();
    Dir("Photos");
    ::mkdir(P("nas/photos").c_str(), 0755);
    s.m_PostProcessPaths = {N("photos")};
    s.PostProcessPath(nullptr);
    ASSERT_EQ(s.m_CaseConflictPathList.size(), 1u);
    EXPECT_EQ(s.m_CaseConflictPathList[0], N("photos"));
    EXPECT_TRUE(Queued(s).empty()) << "a case mismatch is not scanned";

    // Listed already below a listed parent: nothing more.
    s.m_CaseConflictPathList = {N("")};
    s.m_PostProcessPaths = {N("photos")};
    s.PostProcessPath(nullptr);
    EXPECT_EQ(s.m_CaseConflictPathList.size(), 1u);
    EXPECT_TRUE(Queued(s).empty());
}

TEST_F(PostProcess, ALocalPathWithAMirrorInAnotherCaseIsAConflictOrAStaleMirror) {
    CTelvaSession& s = OpenPass();
    Touch("Doc.txt");
    Mirror("doc.txt");
    TouchNas("doc.txt");
    s.m_PostProcessPaths = {L("Doc.txt")};
    s.PostProcessPath(nullptr);
    ASSERT_EQ(s.m_CaseConflictPathList.size(), 1u) << "the NAS holds the mirror's spelling";
    EXPECT_EQ(s.m_CaseConflictPathList[0], N("doc.txt"));
    EXPECT_TRUE(Queued(s).empty());

    s.m_CaseConflictPathList.clear();
    ::unlink(P("nas/doc.txt").c_str());
    s.m_PostProcessPaths = {L("Doc.txt")};
    s.PostProcessPath(nullptr);
    EXPECT_TRUE(s.m_CaseConflictPathList.empty());
    EXPECT_FALSE(Exists("cache/doc.txt")) << "a spelling the NAS lacks is dropped from the mirror";
    EXPECT_EQ(Queued(s), std::vector<std::wstring>{L"local local\\Doc.txt"});
}

TEST_F(PostProcess, ANasPathIsBuiltWithoutAMirrorEntryAndScannedWithOne) {
    CTelvaSession& s = OpenPass();
    TouchNas("new.txt");
    TouchNas("old.txt");
    Mirror("old.txt");
    s.m_PostProcessPaths = {N("new.txt"), N("old.txt"), W("elsewhere\\x")};
    s.PostProcessPath(nullptr);
    EXPECT_EQ(Queued(s), (std::vector<std::wstring>{L"nas nas\\old.txt", L"build nas\\new.txt"}));
}

TEST_F(PostProcess, ACaseConflictEntryGoneFromTheNasLosesItsMirrorEntryAndIsScanned) {
    CTelvaSession& s = OpenPass();
    Mirror("gone.txt");
    s.m_CaseConflictPathList = {N("gone.txt")};
    CaseConflictPrompt prompt;
    EXPECT_EQ(s.CaseConflictPath(&prompt), 0) << "nothing to ask";
    EXPECT_FALSE(Exists("cache/gone.txt"));
    EXPECT_EQ(Queued(s), std::vector<std::wstring>{L"nas nas\\gone.txt"});
}

TEST_F(PostProcess, ABusyFileDeletedMeanwhileIsDroppedSilentlyUnlessItsRemovalWasHeldBack) {
    CTelvaSession& s = OpenPass();
    Touch("kept.txt");
    // Removed locally while a job was busy with it: the NAS still has it.
    TouchNas("removed.txt");
    // Removed on the NAS while a job was busy with it: the local folder still has it. Its
    // path is not listed by itself (a folder above it may be).
    Touch("nas-removed.txt");
    s.m_PostProcessProcessingPaths = {L("gone.txt"), L("kept.txt"), L("removed.txt")};
    s.m_HeldBackRemovals = {L("removed.txt"), N("nas-removed.txt")};
    s.PostProcessProcessingPath(nullptr);
    EXPECT_EQ(Queued(s), std::vector<std::wstring>{L"local local\\kept.txt"});
    EXPECT_EQ(LogLinesWith(L"gone.txt"), 0u) << "nothing is logged for the file deleted meanwhile";
    EXPECT_TRUE(s.m_PostProcessProcessingPaths.empty());
    EXPECT_TRUE(s.m_HeldBackRemovals.empty());

    const struct {
        CFileActionQueue* queue;
        CString path, destination;
    } removals[] = {{&s.m_SyncUploadFileActQue, L("removed.txt"), N("removed.txt")},
                    {&s.m_SyncDownloadFileActQue, N("nas-removed.txt"), L("nas-removed.txt")}};
    for (const auto& r : removals) {
        SCOPED_TRACE(r.queue == &s.m_SyncUploadFileActQue ? "toward the NAS" : "toward the local folder");
        ASSERT_EQ(r.queue->GetCount(), 1u)
            << "the removal is queued again, toward the side that still has it";
        CFileAction* again = nullptr;
        ASSERT_TRUE(r.queue->GetDataAtHead(&again, TRUE));
        EXPECT_EQ(again->Action, static_cast<DWORD>(FILE_ACTION_REMOVED));
        EXPECT_EQ(again->FileName, r.path);
        auto* context = dynamic_cast<CActionContext*>(again->pContext);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(context->AryDestination.GetSize(), 1);
        EXPECT_EQ(context->AryDestination[0], r.destination);
        CFileActionQueue::DeleteAction(again);
    }
}

// ---------------------------------------------------------------------------------------
// Conflicting files

class ConflictFiles : public ActionTest {
protected:
    CTelvaSession& OpenConflicts() {
        CTelvaSession& s = OpenLive();
        Conflict(s, "c.txt");
        return s;
    }
    // A file changed on both sides: its view entry holds no synchronised version, so the
    // engine cannot tell which side changed.
    void Conflict(CTelvaSession& s, const std::string& name) {
        Touch(name, "local side");
        TouchNas(name, "the NAS side, longer");
        std::string view;
        EXPECT_EQ(win32::MapWindowsPath(std::wstring(s.MapLocalToView(L(name), FALSE).GetString()), view),
                  0u);
        std::filesystem::create_directories(std::filesystem::path(view).parent_path());
        telvatest::WriteFileBytes(view, "");
    }
    // The conflict record of an upload (local to NAS) or a download.
    ConflictFileRecord Record(CTelvaSession& s, bool fromNas, int syncType,
                              const std::string& name = "c.txt") {
        ConflictFileRecord r;
        std::memset(static_cast<void*>(&r), 0, sizeof(r));
        SyncPathInfo local = s.m_MonitoredPathInfo, nas = s.m_DestPathInfo;
        SetSyncPathText(local.szPath, L(name));
        SetSyncPathText(nas.szPath, N(name));
        r.SrcPathInfo = fromNas ? nas : local;
        r.DestPathInfo = fromNas ? local : nas;
        r.IsDuringRestore = fromNas;
        r.SyncType = syncType;
        r.UpdateView = TRUE;
        r.ViewPathInfo = s.m_ViewPathInfo;
        SetSyncPathText(r.ViewPathInfo.szPath, s.MapLocalToView(L(name), FALSE));
        return r;
    }
    void SameTime(const std::string& a, const std::string& b) {
        struct utimbuf times {
            1700000000, 1700000000
        };
        ASSERT_EQ(::utime(P(a).c_str(), &times), 0);
        ASSERT_EQ(::utime(P(b).c_str(), &times), 0);
    }
    // A record read as in step goes by size and time alone: with other bytes of that size and
    // second on the two sides the conflict is settled (the policy keeps both), never dropped.
    // `spaceSaving`: the pair keeps files online only, this one wholly here. The local folder is
    // reached through an engine connection of its own, as a pair's is.
    void ExpectInStepByTimeButOtherBytesSettled(bool spaceSaving) {
        CTelvaSession& s = OpenConflicts();
        SyncPathInfo local{};
        OpenLocalTree(local, "local");
        s.Lock();
        s.m_MonitoredPathInfo.hConnection = local.hConnection;
        s.Unlock();
        struct Case {
            const char* what;
            std::string nas;
            bool settled;
        } cases[] = {{"the same bytes", "local side", false}, {"other bytes of the same size", "LOCAL SIDE", true}};
        m_window.m_bShowAskMeConflictPolicy = true;
        m_connection.m_nConflictPolicy = 2; // the NAS copy renamed, both kept
        s.m_bUseSpaceSaving = spaceSaving ? 1 : 0;
        int n = 0;
        for (const Case& c : cases) {
            const std::string name = "t" + std::to_string(n++) + ".txt";
            Conflict(s, name);
            Touch(name, "local side");
            TouchNas(name, c.nas);
            SameTime("local/" + name, "nas/" + name);
            s.m_ConflictFileList.push_back(Record(s, false, 1, name));
            const size_t before = Jobs();
            ConflictFilePrompt prompt;
            NorbFileInfo src{}, dest{};
            int id = 0;
            EXPECT_EQ(s.PreProcessConflictFiles(&prompt, &src, &dest, &id), nullptr) << c.what << ": no question";
            EXPECT_EQ(Jobs(), before + (c.settled ? 1 : 0)) << c.what;
            EXPECT_TRUE(s.m_ConflictFileList.empty()) << c.what;
            WaitQuiet(s);
        }
        s.m_bUseSpaceSaving = 0;
    }
};

TEST_F(ConflictFiles, ThePolicyDecidesTheDirectionAndTheFlagsOfTheJob) {
    struct Case {
        const char* what;
        int policy;
        bool fromNas;
        int syncType;
        BOOL server403;
        bool toLocal;
        DWORD flags; // besides 0xA0802, the resume bit and the view bit
    } cases[] = {
        {"policy 1 on an upload: reversed, the local copy renamed", 1, false, 1, TRUE, true,
         0x400 | 0x40000 | 0x88 | 0x400000},
        {"policy 3 on a download: local to NAS, overwritten", 3, true, 2, FALSE, false,
         0x200 | 0x8 | 0x800000},
        {"policy 4 on a download: as it was", 4, true, 2, TRUE, true, 0x400 | 0x88 | 0x800000},
        {"policy 2 on an upload: the NAS copy renamed", 2, false, 1, FALSE, false,
         0x200 | 0x40000 | 0x8 | 0x400000},
    };
    CTelvaSession& s = OpenConflicts();
    m_window.m_bShowAskMeConflictPolicy = true;
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "c" + std::to_string(n++) + ".txt";
        Conflict(s, name);
        m_connection.m_nConflictPolicy = c.policy;
        m_connection.m_bSyncServer403 = c.server403;
        s.m_ConflictFileList.push_back(Record(s, c.fromNas, c.syncType, name));
        const size_t before = Jobs();
        ConflictFilePrompt prompt;
        auto src = std::make_unique<NorbFileInfo>();
        auto dest = std::make_unique<NorbFileInfo>();
        int id = 0;
        EXPECT_EQ(s.PreProcessConflictFiles(&prompt, src.get(), dest.get(), &id), nullptr)
            << c.what << ": no question";
        EXPECT_EQ(id, -1) << c.what;
        ASSERT_EQ(Jobs(), before + 1) << c.what;
        const fakenorb::JobCreation job = m_engine.JobCreations()[before];
        EXPECT_EQ(job.flagsLow, 0xA0802u | 0x100000u | 0x10000u | c.flags) << c.what;
        EXPECT_EQ(job.paths[0], std::wstring(c.toLocal ? N(name) : L(name))) << c.what << ": the source";
        EXPECT_TRUE(s.m_ConflictFileList.empty()) << c.what << ": the record is dropped";
    }
}

TEST_F(ConflictFiles, TheFirstConflictEverIsAskedLaterOnesFollowThePolicy) {
    CTelvaSession& s = OpenConflicts();
    m_window.m_bShowAskMeConflictPolicy = false;
    m_connection.m_nConflictPolicy = 1;
    Conflict(s, "d.txt");
    s.m_ConflictFileList.push_back(Record(s, false, 1));
    s.m_ConflictFileList.push_back(Record(s, false, 1, "d.txt"));
    ConflictFilePrompt prompt;
    NorbFileInfo src{}, dest{};
    int id = 0;
    ConflictFileRecord* asked = s.PreProcessConflictFiles(&prompt, &src, &dest, &id);
    ASSERT_NE(asked, nullptr) << "asked although the policy is not to ask";
    EXPECT_EQ(m_window.m_nAskMePolicyWrites.load(), 1);
    EXPECT_TRUE(prompt.bFirstTime);
    EXPECT_EQ(prompt.strFileName, L"c.txt");
    EXPECT_EQ(prompt.strLocalParent, W("local"));
    EXPECT_EQ(prompt.pLocalInfo, &src);
    EXPECT_EQ(prompt.pNasInfo, &dest);
    EXPECT_EQ(Jobs(), 0u);
    prompt.nChoice = 3;
    s.ProcessConflictFileList(&prompt, asked, id);
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(LastJob().flagsLow & 0x40200u, 0x200u) << "the user's choice: replace the NAS copy";
    EXPECT_EQ(s.m_ConflictFileList.size(), 1u);
    WaitQuiet(s);

    // The flag is set now: the second conflict follows policy 1 without a question.
    EXPECT_EQ(s.PreProcessConflictFiles(&prompt, &src, &dest, &id), nullptr);
    EXPECT_EQ(m_window.m_nAskMePolicyWrites.load(), 1);
    EXPECT_EQ(Jobs(), 2u);
    EXPECT_TRUE(s.m_ConflictFileList.empty());
}

TEST_F(ConflictFiles, ARecordThatIsNoLongerAConflictIsDroppedWithoutAQuestion) {
    CTelvaSession& s = OpenConflicts();
    m_window.m_bShowAskMeConflictPolicy = false;
    m_connection.m_nConflictPolicy = 5;
    TouchNas("c.txt", "local side"); // both sides alike again
    SameTime("local/c.txt", "nas/c.txt");
    s.m_ConflictFileList.push_back(Record(s, false, 1));
    ConflictFilePrompt prompt;
    int id = 0;
    EXPECT_EQ(s.PreProcessConflictFiles(&prompt, nullptr, nullptr, &id), nullptr);
    EXPECT_TRUE(s.m_ConflictFileList.empty());
    EXPECT_EQ(Jobs(), 0u);
    EXPECT_EQ(m_window.m_nAskMePolicyWrites.load(), 0) << "nothing was asked";
}

TEST_F(ConflictFiles, ARecordInStepBySizeAndTimeIsDroppedOnlyForTheSameBytes) {
    ExpectInStepByTimeButOtherBytesSettled(false);
}

// The same in a pair that keeps files online only, for a file wholly here.
TEST_F(ConflictFiles, ARecordInStepBySizeAndTimeIsDroppedOnlyForTheSameBytesWhenSavingSpace) {
    ExpectInStepByTimeButOtherBytesSettled(true);
}

// In a pair that keeps files online only, a local file kept online only holds no bytes of its
// own: a conflict read as in step by size and time is dropped without the local file being
// read, whichever side the record starts from and also for a record whose sides name no
// connection (the local side then told by its path, not its connection: told by its
// connection alone, a download with the local tree of no connection and an upload with the
// local tree of one read the local file, and a copy was kept of a file that holds none here).
TEST_F(ConflictFiles, ProbeALocalFileKeptOnlineOnlyIsNotReadForTheCompare) {
    CTelvaSession& s = OpenConflicts();
    SyncPathInfo local{};
    OpenLocalTree(local, "local");
    struct Case {
        const char* what;
        bool fromNas;
        bool noConnections;
    } cases[] = {{"an upload", false, false},
                 {"a download", true, false},
                 {"an upload of no connections", false, true},
                 {"a download of no connections", true, true}};
    m_window.m_bShowAskMeConflictPolicy = true;
    m_connection.m_nConflictPolicy = 2;
    s.m_bUseSpaceSaving = 1;
    int n = 0;
    for (const bool localConnection : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(localConnection ? "the local tree of a connection" : "the local tree of none");
            s.Lock();
            s.m_MonitoredPathInfo.hConnection = localConnection ? local.hConnection : nullptr;
            s.Unlock();
            const std::string name = "p" + std::to_string(n++) + ".txt";
            Conflict(s, name);
            Touch(name, "local side");
            TouchNas(name, "LOCAL SIDE");
            SameTime("local/" + name, "nas/" + name);
            ASSERT_TRUE(SetFileAttributesW(L(name), FILE_ATTRIBUTE_OFFLINE)) << c.what;
            ConflictFileRecord record = Record(s, c.fromNas, c.fromNas ? 2 : 1, name);
            if (c.noConnections)
                record.SrcPathInfo.hConnection = record.DestPathInfo.hConnection = nullptr;
            s.m_ConflictFileList.push_back(record);
            const size_t before = Jobs();
            const size_t compared = LogLinesWith(L"bytes differ");
            ConflictFilePrompt prompt;
            NorbFileInfo src{}, dest{};
            int id = 0;
            EXPECT_EQ(s.PreProcessConflictFiles(&prompt, &src, &dest, &id), nullptr) << c.what;
            EXPECT_EQ(LogLinesWith(L"bytes differ"), compared) << c.what << ": the local file was read";
            EXPECT_EQ(Jobs(), before) << c.what << ": dropped as in step";
            EXPECT_TRUE(s.m_ConflictFileList.empty()) << c.what;
            WaitQuiet(s);
        }
    s.m_bUseSpaceSaving = 0;
}

// A compare that cannot be made (another program holds the NAS's file, none may read it)
// keeps both files, in either kind of pair, even where the bytes are in fact the same.
TEST_F(ConflictFiles, ACompareThatCannotBeMadeKeepsBoth) {
    CTelvaSession& s = OpenConflicts();
    m_window.m_bShowAskMeConflictPolicy = true;
    m_connection.m_nConflictPolicy = 2;
    int n = 0;
    for (const bool spaceSaving : {false, true}) {
        SCOPED_TRACE(spaceSaving ? "online only" : "all here");
        s.m_bUseSpaceSaving = spaceSaving ? 1 : 0;
        const std::string name = "h" + std::to_string(n++) + ".txt";
        Conflict(s, name);
        Touch(name, "local side");
        TouchNas(name, "local side");
        SameTime("local/" + name, "nas/" + name);
        ASSERT_TRUE(win32test::HoldPath(std::wstring(N(name).GetString()), 0));
        s.m_ConflictFileList.push_back(Record(s, false, 1, name));
        const size_t before = Jobs();
        ConflictFilePrompt prompt;
        NorbFileInfo src{}, dest{};
        int id = 0;
        EXPECT_EQ(s.PreProcessConflictFiles(&prompt, &src, &dest, &id), nullptr);
        win32test::ReleaseHeld(std::wstring(N(name).GetString()));
        EXPECT_EQ(Jobs(), before + 1) << "the conflict was dropped unread";
        EXPECT_TRUE(s.m_ConflictFileList.empty());
        WaitQuiet(s);
    }
    s.m_bUseSpaceSaving = 0;
}

TEST_F(ConflictFiles, ASecondRecordOfAFileSettledMeanwhileIsDroppedWithoutAJob) {
    CTelvaSession& s = OpenConflicts();
    m_window.m_bShowAskMeConflictPolicy = true;
    m_connection.m_nConflictPolicy = 4; // the NAS copy replaces the local one
    s.m_ConflictFileList.push_back(Record(s, true, 2));
    s.m_ConflictFileList.push_back(Record(s, true, 2));
    int id = 0;
    EXPECT_EQ(s.PreProcessConflictFiles(nullptr, nullptr, nullptr, &id), nullptr);
    WaitQuiet(s);
    EXPECT_EQ(telvatest::ReadFileBytes(P("local/c.txt")), "the NAS side, longer");
    EXPECT_EQ(s.PreProcessConflictFiles(nullptr, nullptr, nullptr, &id), nullptr);
    EXPECT_EQ(Jobs(), 1u) << "the second record found both sides alike";
    EXPECT_TRUE(s.m_ConflictFileList.empty());
}

TEST_F(ConflictFiles, APairPausedDuringTheJobEndsTheWaitAndDropsTheRecord) {
    CTelvaSession& s = OpenConflicts();
    m_window.m_bShowAskMeConflictPolicy = true;
    m_connection.m_nConflictPolicy = 4;
    s.m_pfnProgressCallback = sessiontest::KeepCounters; // the job seems to run on
    s.m_ConflictFileList.push_back(Record(s, true, 2));
    std::thread pause([&] {
        for (int i = 0; i < 5000 && Jobs() == 0; ++i)
            Sleep(2);
        s.m_bSyncStatus = 0;
    });
    int id = 0;
    EXPECT_EQ(s.PreProcessConflictFiles(nullptr, nullptr, nullptr, &id), nullptr);
    pause.join();
    EXPECT_EQ(Jobs(), 1u);
    EXPECT_TRUE(s.m_ConflictFileList.empty());
    s.m_unRunningSyncJobs = 0;
    s.m_unRunningJobs = 0;
}

// ---------------------------------------------------------------------------------------
// The special-character table's clean-up

class SpecialCharCleanUp : public ActionTest {};

TEST_F(SpecialCharCleanUp, ALocalCopyEqualToTheNasGoesOneThatDiffersStays) {
    CTelvaSession& s = OpenLive();
    Touch("same.txt", "alike");
    TouchNas("same.txt", "alike");
    Touch("diff.txt", "changed on the PC");
    TouchNas("diff.txt", "the NAS copy");
    for (const char* name : {"same.txt", "diff.txt"}) {
        SpecialCharFileRecord row;
        row.DestFullPath = CString(L"\\") + name;
        row.SrcFullPath = CString(L"\\") + name;
        row.Path = L"\\";
        row.DestFileName = row.SrcFileName = name;
        ASSERT_GE(s.m_pSpecialCharFileTable->InsertDataAtTail(&row), 0);
    }
    s.RemoveSpecialCharFiles(nullptr);
    EXPECT_FALSE(Exists("local/same.txt"));
    EXPECT_TRUE(Exists("nas/same.txt"));
    EXPECT_TRUE(Exists("local/diff.txt")) << "a local change is never lost";
    EXPECT_EQ(s.m_pSpecialCharFileTable->GetRecordNumber(), 0);
}

TEST_F(SpecialCharCleanUp,
       AFullPollingGivesUpTheLocalCopiesOfNamesTheNasNoLongerMapsAndStartsOverWhenItDoes) {
    CTelvaSession& s = OpenLive();
    const auto addRow = [&](const char* name) {
        SpecialCharFileRecord row;
        row.DestFullPath = row.SrcFullPath = CString(L"\\") + name;
        row.Path = L"\\";
        row.DestFileName = row.SrcFileName = name;
        ASSERT_GE(s.m_pSpecialCharFileTable->InsertDataAtTail(&row), 0);
    };
    Touch("same.txt", "alike");
    TouchNas("same.txt", "alike");
    addRow("same.txt");
    s.m_bSpecialCharFileSupported = 1;
    s.SettleSpecialCharSupport();
    EXPECT_EQ(s.m_bSpecialCharFileSupported, 0);
    EXPECT_FALSE(Exists("local/same.txt"));
    EXPECT_TRUE(Exists("nas/same.txt"));
    EXPECT_EQ(s.m_pSpecialCharFileTable->GetRecordNumber(), 0);

    // The NAS maps such names again: the rows of before go, the local folder is left alone.
    m_connection.m_bSpecialCharFileSetting = TRUE;
    m_connection.m_strSyncServiceVersion = L"5.0.1";
    Touch("kept.txt", "alike");
    TouchNas("kept.txt", "alike");
    addRow("kept.txt");
    s.SettleSpecialCharSupport();
    EXPECT_EQ(s.m_bSpecialCharFileSupported, 1);
    EXPECT_TRUE(Exists("local/kept.txt"));
    EXPECT_EQ(s.m_pSpecialCharFileTable->GetRecordNumber(), 0);
}

// ---------------------------------------------------------------------------------------
// Stale records of a name whose case changed

class NameCaseCheck : public PostProcess {
protected:
    std::string ViewFile(CTelvaSession& s, const std::string& rel) {
        std::string view;
        EXPECT_EQ(win32::MapWindowsPath(std::wstring(s.MapLocalToView(L(rel), FALSE).GetString()), view), 0u);
        return view;
    }
    static bool OnDisk(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
};

TEST_F(NameCaseCheck, AViewRecordOrMirrorEntryInAnotherCaseGoesOnlyWhenNoSideHoldsThatName) {
    CTelvaSession& s = OpenPass();
    // The item is "a.txt" on both sides now; its view record and mirror entry still say "A.txt".
    Touch("a.txt");
    TouchNas("a.txt");
    const std::string staleView = ViewFile(s, "A.txt");
    std::filesystem::create_directories(std::filesystem::path(staleView).parent_path());
    telvatest::WriteFileBytes(staleView, "");
    Mirror("A.txt");
    // A name still held by a side keeps its records.
    Touch("B.txt");
    TouchNas("b.txt");
    const std::string heldView = ViewFile(s, "B.txt");
    telvatest::WriteFileBytes(heldView, "");

    s.CheckPathNameCaseMatched(L("b.txt"), N("b.txt"), s.MapLocalToView(L("b.txt"), FALSE), CString(),
                               CString(), nullptr);
    EXPECT_TRUE(OnDisk(heldView)) << "the local folder holds B.txt";
    s.CheckPathNameCaseMatched(L("a.txt"), N("a.txt"), s.MapLocalToView(L("a.txt"), FALSE), CString(),
                               CString(), nullptr);
    EXPECT_FALSE(OnDisk(staleView));
    EXPECT_TRUE(Exists("cache/A.txt")) << "code 121 names no mirror entry";
    s.CheckPathNameCaseMatched(N("a.txt"), L("a.txt"), CString(), W("cache\\a.txt"), CString(), nullptr);
    EXPECT_TRUE(Exists("cache/A.txt")) << "a download's mirror entry is left to the upload side";
    s.CheckPathNameCaseMatched(L("a.txt"), N("a.txt"), CString(), CString(), W("cache\\a.txt"), nullptr);
    EXPECT_FALSE(Exists("cache/A.txt"));
    EXPECT_TRUE(Exists("local/a.txt") && Exists("nas/a.txt"));
}

// ---------------------------------------------------------------------------------------
// Old places of folders moved out, noted as not in step, across a stop

// A list of paths the pair keeps in its key, as items; {"(none)"} when it is not there.
std::vector<CString> KeptPaths(const CString& key, const wchar_t* value) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return {L"(none)"};
    std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, 0);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_MULTI_SZ, nullptr, text.data(), &size),
              ERROR_SUCCESS);
    std::vector<CString> items;
    for (const WCHAR* item = text.data(); *item; item += wcslen(item) + 1)
        items.emplace_back(item);
    return items;
}

class MovedOutPlaces : public sessiontest::SessionTest {
protected:
    static constexpr wchar_t kValue[] = L"MovedOutPlaces";
    // A folder moved from local/B/<name> to local/<name> before the rename of local/A to
    // local/B had its answer: the end of that rename notes the old place.
    void NoteMoveOutOfB(CTelvaSession& s, const std::string& name) {
        s.m_FolderMovesWithoutRecords.emplace_back(W("local/" + name), W("local/B/" + name));
        s.SettleRecordsOfMovesOutOf(W("local/B"), W("local/A"));
    }
    std::vector<CString> Kept() const { return KeptPaths(m_pair.strRegPath, kValue); }
    void Store(DWORD type, const std::wstring& bytes) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, m_pair.strRegPath, kValue, type, bytes.data(),
                                  static_cast<DWORD>(bytes.size() * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
};

TEST_F(MovedOutPlaces, ANotedPlaceOutlivesAStopAndIsTakenOnce) {
    NoteMoveOutOfB(Open(), "X");
    NoteMoveOutOfB(*m_session, "Y");
    EXPECT_EQ(Kept(), (std::vector<CString>{W("local/B/X"), W("local/B/Y")}));

    // The pair opened again finds both; one taken is gone from the key as well.
    EXPECT_TRUE(Open().TakeMovedOutPlace(W("local/b/x")));
    EXPECT_FALSE(m_session->TakeMovedOutPlace(W("local/B/X")));
    EXPECT_EQ(Kept(), std::vector<CString>{W("local/B/Y")});
    EXPECT_TRUE(Open().TakeMovedOutPlace(W("local/B/Y")));
    EXPECT_EQ(Kept(), std::vector<CString>{L"(none)"});
    EXPECT_TRUE(Open().m_MovedOutPlaces.empty());
}

// Once the first full pass has read the log, what an earlier run kept and this run did not
// take goes, from the key too; a place this run noted, anew or again, stays.
TEST_F(MovedOutPlaces, AnEarlierRunsPlacesNotTakenByTheFirstLogReadGo) {
    CTelvaSession& first = Open();
    NoteMoveOutOfB(first, "X");
    NoteMoveOutOfB(first, "Y");
    NoteMoveOutOfB(first, "Z");
    CTelvaSession& s = Open();
    EXPECT_TRUE(s.TakeMovedOutPlace(W("local/B/X")));
    NoteMoveOutOfB(s, "Y");
    NoteMoveOutOfB(s, "W");
    s.DropMovedOutPlacesOfEarlierRun();
    EXPECT_EQ(s.m_MovedOutPlaces, (std::vector<CString>{W("local/B/Y"), W("local/B/W")}));
    EXPECT_EQ(Kept(), (std::vector<CString>{W("local/B/Y"), W("local/B/W")}));
    // Later full passes leave this run's places alone.
    s.DropMovedOutPlacesOfEarlierRun();
    EXPECT_EQ(Open().m_MovedOutPlaces, (std::vector<CString>{W("local/B/Y"), W("local/B/W")}));
}

// What the key holds is read as places only where it is a list of them: anything else is
// taken as none kept, so that no records are dropped on its strength.
TEST_F(MovedOutPlaces, WhatTheKeyHoldsIsReadAtTheOpen) {
    std::wstring seventy;
    for (int i = 0; i < 70; ++i)
        seventy += std::wstring(W("local/" + std::to_string(i)).GetString()) + L'\0';
    const std::wstring a(W("local/A").GetString()), b(W("local/B").GetString());
    const std::wstring aOther(W("local/a").GetString());
    const struct {
        const char* name;
        DWORD type;
        std::wstring bytes;
        std::vector<CString> read;
    } cases[] = {
        {"a list", REG_MULTI_SZ, a + L'\0' + b + L'\0' + L'\0', {W("local/A"), W("local/B")}},
        {"empty items and a place twice in another case",
         REG_MULTI_SZ,
         a + L'\0' + L'\0' + aOther + L'\0' + b + L'\0' + L'\0',
         {W("local/A"), W("local/B")}},
        {"a text", REG_SZ, a + L'\0', {}},
        {"bytes", REG_BINARY, L"\x1\x2\x3", {}},
        {"an empty list", REG_MULTI_SZ, std::wstring(2, L'\0'), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.type, c.bytes);
        EXPECT_EQ(Open().m_MovedOutPlaces, c.read);
    }
    // More than the list keeps: the latest noted stay.
    Store(REG_MULTI_SZ, seventy + L'\0');
    const std::vector<CString> read = Open().m_MovedOutPlaces;
    ASSERT_EQ(read.size(), 64u);
    EXPECT_EQ(read.front(), W("local/6"));
    EXPECT_EQ(read.back(), W("local/69"));
}

using KeptFolderRemovals = sessiontest::SessionTest;

// A folder's removal held back while a job carries a file in it outlives a stop: the pair
// opened again asks it of the after-pass, where it is taken once queued or found back.
TEST_F(KeptFolderRemovals, AHeldBackFolderRemovalOutlivesAStopUntilTaken) {
    static constexpr wchar_t kValue[] = L"FolderRemovalsHeldBack";
    CTelvaSession& first = Open();
    first.m_mapProcessingFile[std::wstring(W("local/d6/f.md").GetString())] = FILE_ACTION_MODIFIED;
    EXPECT_TRUE(first.HoldBackFolderRemoval(W("local/d6")));
    // Not one outside the local folder, nor one of a folder nothing is carried in.
    first.m_mapProcessingFile[L"/Public/Sync/e6/f.md"] = FILE_ACTION_MODIFIED;
    EXPECT_TRUE(first.HoldBackFolderRemoval(L"/Public/Sync/e6"));
    EXPECT_FALSE(first.HoldBackFolderRemoval(W("local/d7")));
    EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue), std::vector<CString>{W("local/d6")});

    CTelvaSession& second = Open();
    EXPECT_EQ(second.m_FolderRemovalsKept, std::vector<CString>{W("local/d6")});
    second.AskKeptFolderRemovalsAgain();
    EXPECT_EQ(second.m_HeldBackFolderRemovals, std::vector<CString>{W("local/d6")});
    EXPECT_EQ(second.m_HeldBackRemovals, std::vector<CString>{W("local/d6")});
    EXPECT_EQ(second.m_PostProcessProcessingPaths, std::vector<CString>{W("local/d6")});
    // Taken in any case, as the local names ignore it.
    second.TakeKeptFolderRemoval(W("local/D6"));
    EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue), std::vector<CString>{L"(none)"});
    EXPECT_TRUE(Open().m_FolderRemovalsKept.empty());
}

using KeptUploadsLeft = sessiontest::SessionTest;

// An upload left for a removal (the user's D6/f.md made while the pair's d6/f.md was being
// removed) outlives a stop. The pair opened again meets a NAS file of its name as a conflict,
// whatever its size and second, and drops the removed file's record of the other spelling once
// the NAS no longer holds that spelling (the removal was made, its answer cut by the close); while
// the NAS still holds it the upload stays kept for that removal. A file gone here since goes from
// the list, and one whose conflict is recorded goes once the conflict is looked at.
TEST_F(KeptUploadsLeft, AnUploadLeftForARemovalOutlivesAStopAndMeetsTheNasFileAsAConflict) {
    static constexpr wchar_t kValue[] = L"UploadsLeftForRemoval";
    const auto conflicts = [&](CTelvaSession& s) {
        std::vector<std::pair<CString, CString>> rows;
        s.Lock();
        for (const ConflictFileRecord& row : s.m_ConflictFileList)
            rows.emplace_back(row.SrcPathInfo.szPath, row.DestPathInfo.szPath);
        s.Unlock();
        return rows;
    };
    const struct {
        const char* name;
        bool theirs;       // another device's D6/f.md on the NAS
        bool record;       // the removed d6/f.md's record stands in the view
        bool removedOnNas; // the NAS no longer holds d6/f.md
        bool conflict;     // the meeting is recorded as a conflict
        bool recordGoes;
    } cases[] = {
        {"the records gone with the removal", true, false, true, true, false},
        {"the removal made, its answer cut", true, true, true, true, true},
        {"the removal still to come", true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::system(("rm -rf '" + P("local") + "' '" + P("nas") + "' '" + P("info/.view/d6") + "'").c_str());
        ::system(("mkdir -p '" + P("local/D6") + "' '" + P("nas/D6") + "' '" + P("nas/d6") + "'").c_str());
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_pair.strRegPath, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, kValue);
            RegCloseKey(key);
        }
        CTelvaSession& first = Open();
        first.KeepUploadLeft(W("local/D6/f.md"));
        first.KeepUploadLeft(W("local/gone.md"));
        first.KeepUploadLeft(L"/Public/D6/f.md"); // not a file of the local folder
        EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue),
                  (std::vector<CString>{W("local/D6/f.md"), W("local/gone.md")}));

        telvatest::WriteFileBytes(P("local/D6/f.md"), "the new bytes");
        if (c.theirs)
            telvatest::WriteFileBytes(P("nas/D6/f.md"), "theirs of d6!");
        if (!c.removedOnNas)
            telvatest::WriteFileBytes(P("nas/d6/f.md"), "the old bytes");
        if (c.record) {
            ::mkdir(P("info/.view/d6").c_str(), 0755);
            telvatest::WriteFileBytes(P("info/.view/d6/f.md.file"), "");
        }
        CTelvaSession& s = OpenLive();
        EXPECT_EQ(s.m_UploadsLeftKept, (std::vector<CString>{W("local/D6/f.md"), W("local/gone.md")}));
        s.AskKeptUploadsAgain();
        if (c.conflict)
            EXPECT_EQ(conflicts(s),
                      (std::vector<std::pair<CString, CString>>{{W("local/D6/f.md"), W("nas/D6/f.md")}}));
        else
            EXPECT_TRUE(conflicts(s).empty());
        EXPECT_EQ(Exists("info/.view/d6/f.md.file"), c.record && !c.recordGoes);
        // Kept until the conflict is looked at: the conflicts' store starts empty at each open.
        EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue), std::vector<CString>{W("local/D6/f.md")});
        if (c.conflict) {
            s.Lock();
            auto* head = new ConflictFileRecord(s.m_ConflictFileList.front());
            s.Unlock();
            s.DropConflictRecord(head, -1, nullptr);
            EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue), std::vector<CString>{L"(none)"});
        }
        EXPECT_EQ(telvatest::ReadFileBytes(P("nas/D6/f.md")), "theirs of d6!")
            << "the other device's file changed";
    }
}

// The kept list is read from the pair's key, which anything may have written: only files of the
// local folder are uploads of this pair. A path elsewhere (outside it, beside it under a longer
// name, or leaving it through "..") is neither uploaded nor kept, however the file there stands.
TEST_F(KeptUploadsLeft, AKeptPathOutsideTheLocalFolderIsNeverUploaded) {
    static constexpr wchar_t kValue[] = L"UploadsLeftForRemoval";
    ::system(("mkdir -p '" + P("local/D6") + "' '" + P("outside") + "' '" + P("localX") + "'").c_str());
    telvatest::WriteFileBytes(P("local/D6/f.md"), "the user's");
    telvatest::WriteFileBytes(P("outside/secret.md"), "not the pair's");
    telvatest::WriteFileBytes(P("localX/f.md"), "not the pair's");
    const std::vector<CString> outside = {
        W("outside/secret.md"),
        W("local") + L"\\..\\outside\\secret.md",
        W("local") + L"\\D6\\..\\..\\outside\\secret.md",
        W("localX/f.md"),
        L"secret.md",
        L"\\\\nas\\Public\\f.md",
    };
    std::wstring text;
    for (const CString& path : outside)
        text.append(path.GetString()).push_back(L'\0');
    text.append(W("local/D6/f.md").GetString()).push_back(L'\0');
    text.push_back(L'\0');
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, m_pair.strRegPath, kValue, REG_MULTI_SZ, text.data(),
                              static_cast<DWORD>(text.size() * sizeof(WCHAR))),
              ERROR_SUCCESS);

    CTelvaSession& s = OpenLive();
    s.AskKeptUploadsAgain();
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    EXPECT_TRUE(s.m_SyncUploadFileActQue.FindPath(W("local/D6/f.md"), FALSE, TRUE));
    for (const CString& path : outside) {
        SCOPED_TRACE(testing::Message() << path.GetString());
        EXPECT_FALSE(s.m_SyncUploadFileActQue.FindPath(path, FALSE, FALSE));
        EXPECT_TRUE(std::none_of(s.m_UploadsLeftKept.begin(), s.m_UploadsLeftKept.end(),
                                 [&](const CString& kept) { return kept.CompareNoCase(path) == 0; }));
    }
    EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue), std::vector<CString>{W("local/D6/f.md")});
}

// Past 256 kept uploads the oldest goes from the list, and the log says which: it is then
// uploaded as the scan finds it (the list kept only what a close would lose).
TEST_F(KeptUploadsLeft, TheOldestPastTheCapGoesFromTheListAndIsLogged) {
    static constexpr wchar_t kValue[] = L"UploadsLeftForRemoval";
    CTelvaSession& s = Open();
    for (int i = 0; i <= 256; ++i)
        s.KeepUploadLeft(W("local/D6/f" + std::to_string(i) + ".md"));
    const std::vector<CString> kept = KeptPaths(m_pair.strRegPath, kValue);
    ASSERT_EQ(kept.size(), 256u);
    EXPECT_EQ(kept.front(), W("local/D6/f1.md"));
    EXPECT_EQ(kept.back(), W("local/D6/f256.md"));
    EXPECT_EQ(LogLinesWith(L"no longer kept(" + std::wstring(W("local/D6/f0.md").GetString()) + L")"), 1u);
    EXPECT_EQ(Open().m_UploadsLeftKept, kept);
}

// A kept file renamed here while the pair was closed: nothing is uploaded under its old name and
// it goes from the list; the removed file's record of the other spelling goes as well once the
// NAS no longer holds that spelling, else the other device's D6/f.md, held to it, passed for a
// file removed here and never came.
TEST_F(KeptUploadsLeft, AKeptFileGoneHereLeavesNoRecordOfTheRemovalMade) {
    static constexpr wchar_t kValue[] = L"UploadsLeftForRemoval";
    const struct {
        const char* name;
        bool removedOnNas; // the NAS no longer holds d6/f.md
        const char* record; // the view's record left
        bool recordStays;
    } cases[] = {
        {"the removal made", true, "info/.view/d6/f.md.file", false},
        {"the removal still to come", false, "info/.view/d6/f.md.file", true},
        // The record of D6/f.md written in step with the other device's file of its second.
        {"recorded in step with theirs", true, "info/.view/D6/f.md.file", false},
    };
    for (const auto& c : cases) {
        const bool removedOnNas = c.removedOnNas;
        SCOPED_TRACE(c.name);
        ::system(("rm -rf '" + P("local") + "' '" + P("nas") + "' '" + P("info/.view/d6") + "' '" +
                  P("info/.view/D6") + "'")
                     .c_str());
        ::system(("mkdir -p '" + P("local/D6") + "' '" + P("nas/D6") + "' '" + P("nas/d6") + "' '" +
                  P(std::string(c.record).substr(0, std::string(c.record).rfind('/'))) + "'")
                     .c_str());
        CTelvaSession& first = Open();
        first.KeepUploadLeft(W("local/D6/f.md"));
        telvatest::WriteFileBytes(P("local/D6/g.md"), "the new bytes");
        telvatest::WriteFileBytes(P("nas/D6/f.md"), "theirs of d6!");
        if (!removedOnNas)
            telvatest::WriteFileBytes(P("nas/d6/f.md"), "the old bytes");
        telvatest::WriteFileBytes(P(c.record), "");
        CTelvaSession& s = OpenLive();
        s.AskKeptUploadsAgain();
        EXPECT_EQ(Exists(c.record), c.recordStays);
        EXPECT_EQ(KeptPaths(m_pair.strRegPath, kValue), std::vector<CString>{L"(none)"});
        EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 0u);
        s.Lock();
        EXPECT_TRUE(s.m_ConflictFileList.empty());
        s.Unlock();
    }
}

} // namespace
