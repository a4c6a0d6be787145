// The user's pin requests on a space-saving pair (keep on this device, free up space, make
// available), their deferral to the conversion table, and the pass that marks files in
// sync once the sync is done with them.
#include "SpaceSavingTestSupport.h"

#include <optional>

namespace {

using namespace spacesavingtest;

// Sends pin requests to a session and drives its in-sync pass, then reads the outcome back from
// the placeholder's own state, the conversion table, the main window's file updates and the log.
// The fixture's helpers either prepare a file of the pair or read one of those results for it.
// Requests enter through SyncFileWithFlag or straight through AddConvertFileInDB; the marking is
// fed by filling m_WaitSetPinFiles and running CheckWaitSetPinFile or the end of a polling cycle.
// Injected placeholder failures are armed just before the call under test and cleared right after
// it, so that none reaches the next case.
constexpr LONGLONG kKeep = 0x100000000LL;
// The three flags are separate bits above the low 32, so they need a 64-bit type and a request can
// carry two at once: kKeep | kFreeUp is 0x300000000.
constexpr LONGLONG kFreeUp = 0x200000000LL;
constexpr LONGLONG kMakeAvailable = 0x400000000LL;

// Each test opens its own pair, but the log, the history and the table build up within a test, so
// every case uses a file name of its own.
class PinRequests : public SpaceSaving {
protected:
    // A file of the pair with its data here, as a placeholder in sync.
    void Hydrated(const std::string& name) {
        // The 3000 bytes matter later: the size of full.bin is compared with them once its data is
        // gone.
        telvatest::WriteFileBytes(P("local/" + name), std::string(3000, 'd'));
        // A failed ASSERT returns from this helper and not from the test that called it, and it
        // needs a void function.
        ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, 0, W("local\\" + name)), 0);
    }
    // The file's entry in the NAS mirror, which shows the data is on the NAS.
    void Mirrored(const std::string& name) { telvatest::WriteFileBytes(P("info/.destcache/" + name), ""); }
    // Gives no value when the state cannot be read. Pin 0 is itself an expected result, so
    // returning the initial 0 would hide such a failure.
    std::optional<DWORD> Pin(const std::string& name) {
        DWORD pin = 0, inSync = 0;
        if (!TelvaUtils::GetPlaceholderState(&pin, &inSync, W("local\\" + name)))
            return std::nullopt;
        return pin;
    }
    // False for a file out of sync and also when the state cannot be read, so the missing file and
    // the hard-linked one can be checked against the same expected value.
    bool InSync(const std::string& name) {
        DWORD pin = 0, inSync = 0;
        return TelvaUtils::GetPlaceholderState(&pin, &inSync, W("local\\" + name)) && inSync == 1;
    }
    bool DataHere(const std::string& name) {
        // GetFileAttributesW answers INVALID_FILE_ATTRIBUTES, with all bits set, for a path it
        // cannot read, so a missing file also counts as having no data here.
        return !(GetFileAttributesW(W("local\\" + name)) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    }
    // The conversion table's triggers of a local file.
    std::vector<LONGLONG> Rows(CTelvaSession& s, const std::string& name) {
        // Needs the session's table to be open. Each matching row adds one element, so comparing
        // the whole vector also shows that a path has no second row.
        std::vector<ConvertFileRecord> rows;
        s.m_pConvertFileTable->GetDataInfo(rows, 0);
        std::vector<LONGLONG> triggers;
        for (const ConvertFileRecord& row : rows)
            if (row.Path == W("local\\" + name))
                triggers.push_back(row.TriggerAction);
        return triggers;
    }
    // Counts over all updates the window has received so far. Operation 12 is expected once when a
    // request takes data away and not at all when the file had none, as with unpinned.bin.
    size_t FreedUpRecords(const std::string& name) {
        size_t n = 0;
        for (const auto& record : m_window.FileUpdates())
            n += record.operation == 12 && record.localPath == W("local\\" + name);
        return n;
    }
};

// Every case runs the same steps: prepare the file, arm the failure, send the request, then
// compare pin, data, table rows, history and log. A row left in the table means the request is
// still open.
TEST_F(PinRequests, EachRequestPinsDehydratesOrDefersTheFile) {
    struct Case {
        const char* name;
        LONGLONG flags;
        bool onlineOnly; // a placeholder without data, pin state 2
        bool mirrored;
        HRESULT dehydrateFailure;
        // The number of dehydrate calls to fail, and at the same time the number of failure lines
        // the log has to gain.
        int failures;
        DWORD pin;
        bool dataHere;
        std::vector<LONGLONG> rows;
        size_t freedUp;
        const wchar_t* logged;
    };
    const HRESULT busy = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    // With both flags, freeing up wins here, although AddConvertFileInDB settles the same pair as
    // keep. Without a mirror entry the data must stay and the request is deferred. The two
    // failures end differently: busy.bin meets a sharing violation five times, keeps its data and
    // leaves a row, while full.bin meets one disk-full error, still loses its data and leaves no
    // row.
    const Case cases[] = {
        {"both.bin", kKeep | kFreeUp, false, true, S_OK, 0, 2, false, {}, 1, nullptr},
        {"nomirror.bin",
         kFreeUp,
         false,
         false,
         S_OK,
         0,
         0,
         true,
         {kFreeUp},
         0,
         L"vcDehydratePlaceholder Skipped(Z:"},
        {"unpinned.bin", kFreeUp, true, true, S_OK, 0, 2, false, {}, 0, nullptr},
        {"busy.bin",
         kFreeUp,
         false,
         true,
         busy,
         5,
         2,
         true,
         {kFreeUp},
         0,
         L"vcDehydratePlaceholder failed(Z:"},
        {"full.bin", kFreeUp, false, true, full, 1, 2, false, {}, 1, L"vcDehydratePlaceholder failed(Z:"},
        {"keep.bin", kKeep, false, false, S_OK, 0, 1, true, {}, 0, nullptr},
    };
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    ASSERT_TRUE(s.m_pConvertFileTable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onlineOnly) {
            Placeholder(c.name, 3000);
            // The pin is 2 before the request, so freeing up finds nothing to do: no row and no
            // history record may appear.
            ASSERT_EQ(TelvaUtils::SetPinState(2, W("local\\" + std::string(c.name))), 0);
        } else {
            Hydrated(c.name);
        }
        if (c.mirrored)
            Mirrored(c.name);
        // Armed after the file is prepared, so the failures are left for the request itself. Cases
        // without a failure pass S_OK and a count of 0.
        cftest::FailPlaceholderCalls(cftest::PlaceholderCall::Dehydrate, c.dehydrateFailure, c.failures);
        // The log is shared by all cases, and busy.bin and full.bin look for the same text, so the
        // lines are counted as a difference.
        const size_t logLines = c.logged ? LogLinesWith(c.logged) : 0;
        Fast([&] {
            s.SyncFileWithFlag({W("local\\" + std::string(c.name))}, c.flags);
            return 0;
        });
        cftest::FailPlaceholderCalls(cftest::PlaceholderCall::Dehydrate, S_OK, 0);
        EXPECT_EQ(Pin(c.name), std::optional<DWORD>(c.pin));
        EXPECT_EQ(DataHere(c.name), c.dataHere);
        EXPECT_EQ(Rows(s, c.name), c.rows);
        EXPECT_EQ(FreedUpRecords(c.name), c.freedUp);
        if (c.logged) {
            // A skipped request has no failures but still writes one line. The expected gains are
            // thus 1 for nomirror.bin, 5 for busy.bin and 1 for full.bin.
            EXPECT_EQ(LogLinesWith(c.logged) - logLines, static_cast<size_t>(c.failures ? c.failures : 1));
        }
    }
    LONGLONG size = 0;
    TelvaUtils::GetFileSizeEx(&size, FALSE, W("local\\full.bin"));
    EXPECT_EQ(size, 3000) << "the empty placeholder keeps the file's size";

    // Make available takes the pin away and leaves the data.
    Hydrated("avail.bin");
    // Pinned first, so that the pin of 0 afterwards is the request's work and not the state the
    // file began with.
    ASSERT_EQ(TelvaUtils::SetPinState(1, W("local\\avail.bin")), 0);
    s.SyncFileWithFlag({W("local\\avail.bin")}, kMakeAvailable);
    EXPECT_EQ(Pin("avail.bin"), std::optional<DWORD>(0));
    EXPECT_TRUE(DataHere("avail.bin"));
}

// The opposite of freeing up: the data has to come from the NAS, so the request becomes a queued
// download and its row stays in the table meanwhile.
TEST_F(PinRequests, KeepingOrMakingAvailableAnOnlineOnlyFileQueuesItsDownload) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    // The queue's line is looked up in the log, so the mask is set before the first request is
    // sent.
    SetTelvaDebugMask(TELVA_LOG_ERROR | 0x2 | TELVA_LOG_INFO | TELVA_LOG_DETAIL);
    // The download is told by the queue's own line: the pair's download thread may take it at once.
    const auto queued = [&](const std::string& name) {
        // The path is part of the text, which keeps the two files' lines apart. Copying the name
        // char by char into a wide string is enough because the names are ASCII.
        return LogLinesWith(L"(strPath=/Public/" + std::wstring(name.begin(), name.end()) +
                            L")(strOldPath=)(bIsDir=0)(bDuringRestore=1)(dwAction=3)(unSyncType=2)");
    };
    for (const auto& [name, flags] : {std::pair{"kept.bin", kKeep}, std::pair{"avail.bin", kMakeAvailable}}) {
        SCOPED_TRACE(name);
        Placeholder(name, 3000);
        Mirrored(name);
        ASSERT_EQ(TelvaUtils::SetPinState(2, W("local\\" + std::string(name))), 0);
        // The counter runs on from one file to the next, so a rise of exactly one is checked
        // instead of a total.
        const UINT queuedBefore = s.m_unQueuedCount;
        s.SyncFileWithFlag({W("local\\" + std::string(name))}, flags);
        EXPECT_EQ(queued(name), 1u);
        EXPECT_EQ(s.m_unQueuedCount, queuedBefore + 1);
        EXPECT_EQ(Rows(s, name), std::vector<LONGLONG>{flags}) << "kept until the download is done";
    }
    EXPECT_EQ(LogLinesWith(L"AddSyncAction failed"), 0u);

    // A session that is stopping keeps the request in the conversion table instead.
    Placeholder("late.bin", 3000);
    ASSERT_EQ(TelvaUtils::SetPinState(2, W("local\\late.bin")), 0);
    // The flag is up for this one call and down again before the checks. The request may then
    // neither queue nor get lost: no queue line, one row.
    s.m_bExit = TRUE;
    s.SyncFileWithFlag({W("local\\late.bin")}, kKeep);
    s.m_bExit = FALSE;
    EXPECT_EQ(queued("late.bin"), 0u);
    EXPECT_EQ(Rows(s, "late.bin"), std::vector<LONGLONG>{kKeep});
}

// Two requests on one file, in this order: the keep has to set the pinned attribute on the view
// record before the free-up can be seen to clear it.
TEST_F(PinRequests, AnOfficeDocumentsViewRecordFollowsItsPin) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    Hydrated("report.docx");
    Mirrored("report.docx");
    // The view record carries the file's name with .file added. It is created by hand here, since
    // the test is about its attribute and not about how it comes to exist.
    const CString view = W("info\\.view\\report.docx.file");
    telvatest::WriteFileBytes(P("info/.view/report.docx.file"), "");
    s.SyncFileWithFlag({W("local\\report.docx")}, kKeep);
    EXPECT_TRUE(GetFileAttributesW(view) & FILE_ATTRIBUTE_PINNED);
    Fast([&] {
        s.SyncFileWithFlag({W("local\\report.docx")}, kFreeUp);
        return 0;
    });
    EXPECT_FALSE(DataHere("report.docx"));
    // A record that had vanished would read as all bits set and fail this check, so it also shows
    // that the record is still there.
    EXPECT_FALSE(GetFileAttributesW(view) & FILE_ATTRIBUTE_PINNED);
}

TEST_F(PinRequests, TheTableKeepsOneTriggerARowAndMissingPathsAreSkipped) {
    CTelvaSession& s = OpenPair();
    ASSERT_TRUE(s.m_pConvertFileTable);
    // A row holds a single trigger, so combined flags are reduced: keep wins over free up, and
    // make available wins over free up. The flag of d.bin is none of the three, so it gets no row
    // and accounts for the one ignore line counted below.
    const struct {
        const char* name;
        LONGLONG flags;
        std::vector<LONGLONG> rows;
    } cases[] = {
        {"a.bin", kKeep | kFreeUp, {kKeep}},
        {"b.bin", kFreeUp | kMakeAvailable, {kMakeAvailable}},
        {"c.bin", kFreeUp, {kFreeUp}},
        {"d.bin", 0x10000000000LL, {}},
    };
    for (const auto& c : cases) {
        // None of these files is created on disk; the rows are stored by path alone.
        s.AddConvertFileInDB(W("local\\" + std::string(c.name)), FALSE, c.flags);
        EXPECT_EQ(Rows(s, c.name), c.rows) << c.name;
    }
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::AddConvertFileInDB ignore("), 1u);

    // A folder's request asks for a scan and is kept for its content.
    ::mkdir(P("local/docs").c_str(), 0755);
    // Set to a non-zero code so that its return to 0 can be seen as an effect of the request.
    s.m_dwSessionErrorCode = 5;
    s.SyncFileWithFlag({W("local\\docs")}, kKeep);
    EXPECT_TRUE(s.m_bNeedScan);
    EXPECT_EQ(s.m_dwSessionErrorCode, 0u) << "the low-disk state is looked at again";
    EXPECT_EQ(Rows(s, "docs"), std::vector<LONGLONG>{kKeep});

    // Taken after the folder's request, so the comparison covers the missing path alone.
    const UINT started = s.m_unStartedCount;
    s.SyncFileWithFlag({W("local\\missing.bin")}, kFreeUp);
    EXPECT_EQ(s.m_unStartedCount, started) << "a path that is not there is not counted";
    EXPECT_TRUE(Rows(s, "missing.bin").empty());
}

// Each case puts one file on the waiting list and runs one pass. The file is then marked, dropped
// unmarked, or kept for a later pass.
TEST_F(PinRequests, MarkingInSyncWaitsForTheSyncAndDropsWhatCannotBeMarked) {
    struct Case {
        const char* name;
        enum { NotInSync, Plain, HardLinked, Missing } kind;
        bool synchronizing;
        HRESULT failure;
        // Whether the file is still on the waiting list after the pass.
        bool kept;
        bool inSync;
        const wchar_t* logged;
    };
    // Only the sharing violation keeps a file waiting; the other failures drop it after one log
    // line. The codes in the texts are the injected ones: 802 is 0x322, so its HRESULT prints as
    // 80070322. The file with a synchronizing marker leaves the list unmarked, and the plain file
    // ends in sync although it was no placeholder before.
    const Case cases[] = {
        {"syncing.bin", Case::NotInSync, true, S_OK, false, false, nullptr},
        {"ready.bin", Case::NotInSync, false, S_OK, false, true, nullptr},
        {"gone.bin", Case::Missing, false, S_OK, false, false, nullptr},
        {"denied.bin", Case::NotInSync, false, E_ACCESSDENIED, false, false,
         L"vcSetInSyncStateByPath(hr=80070005)"},
        {"locked.bin", Case::NotInSync, false, HRESULT_FROM_WIN32(802), false, false,
         L"vcSetInSyncStateByPath(hr=80070322)"},
        {"shared.bin", Case::NotInSync, false, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), true, false,
         nullptr},
        {"plain.bin", Case::Plain, false, S_OK, false, true, nullptr},
        {"linked.bin", Case::HardLinked, false, S_OK, false, false, L"ConvertToCloudFile(hardlink/softlink)"},
    };
    CTelvaSession& s = OpenPair();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = std::string("local/") + c.name;
        if (c.kind == Case::NotInSync) {
            Hydrated(c.name);
            // Hydrated leaves the file in sync, so the state is taken away first; otherwise a pass
            // that did nothing would look like a success.
            ASSERT_EQ(vcf::SetInSyncStateByPath(W("local\\" + std::string(c.name)), 0), S_OK);
        } else if (c.kind != Case::Missing) {
            telvatest::WriteFileBytes(P(rel), "p");
            if (c.kind == Case::HardLinked) {
                // The second name lies outside the local folder, so the pair sees one file, but
                // its link count is 2.
                ASSERT_EQ(::link(P(rel).c_str(), P("info/other-name").c_str()), 0);
            }
        }
        if (c.synchronizing) {
            ::mkdir(P("info/.view/.telva/.synchronizing").c_str(), 0755);
            // The marker is an empty file named after the local file with .file added; its
            // presence is what sets this case apart from ready.bin.
            telvatest::WriteFileBytes(P("info/.view/.telva/.synchronizing/" + std::string(c.name) + ".file"),
                                      "");
        }
        // Armed after the preparation, which sets the in-sync state itself and could use up the
        // single failure.
        cftest::FailPlaceholderCalls(cftest::PlaceholderCall::SetInSyncState, c.failure, 1);
        const size_t logLines = c.logged ? LogLinesWith(c.logged) : 0;
        // The list is replaced, not extended, so the pass handles this file alone and the size
        // afterwards is 0 or 1.
        s.m_WaitSetPinFiles = {W("local\\" + std::string(c.name))};
        // The pass is expected to return 0 in every case, also when the marking fails; the outcome
        // shows in the list and the log.
        EXPECT_EQ(s.CheckWaitSetPinFile(), 0);
        cftest::FailPlaceholderCalls(cftest::PlaceholderCall::SetInSyncState, S_OK, 0);
        EXPECT_EQ(s.m_WaitSetPinFiles.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(InSync(c.name), c.inSync);
        if (c.logged) {
            EXPECT_EQ(LogLinesWith(c.logged) - logLines, 1u);
        }
    }
}

// The polling cycle's end marks the waiting files in sync, only while the sync root is
// connected.
TEST_F(PinRequests, ThePollingCycleMarksWaitingFilesOnlyWhileTheSyncRootIsConnected) {
    CTelvaSession& s = OpenPair();
    Hydrated("wait.bin");
    ASSERT_EQ(vcf::SetInSyncStateByPath(W("local\\wait.bin"), 0), S_OK);
    s.m_WaitSetPinFiles = {W("local\\wait.bin")};
    PollingCycle cycle;
    cycle.bCanRun = TRUE;
    // The flag is forced both ways below and put back at the end, so the session is left with the
    // state it was opened with.
    const BOOL connected = s.m_bSyncRootConnected;
    s.m_bSyncRootConnected = 0;
    s.FinishPollingCycle(cycle);
    // While disconnected the file has to stay on the list, or the second call would have nothing
    // left to mark.
    EXPECT_EQ(s.m_WaitSetPinFiles.size(), 1u);
    EXPECT_FALSE(InSync("wait.bin"));
    s.m_bSyncRootConnected = 1;
    s.FinishPollingCycle(cycle);
    EXPECT_TRUE(s.m_WaitSetPinFiles.empty());
    EXPECT_TRUE(InSync("wait.bin"));
    s.m_bSyncRootConnected = connected;
}

} // namespace
