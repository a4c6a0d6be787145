// Online-only placeholders of NAS files: made from the NAS mirror's record or the NAS file,
// with their view record and history, and refused when the file's folder cannot be made.
#include "SpaceSavingTestSupport.h"

#include <memory>

namespace {

using namespace spacesavingtest;

// Has a session create placeholders without data for NAS files and checks their size, pin state,
// view record and history. MirrorRecord writes the record a placeholder is made from; it goes
// through the session's mirror connection, so the pair must be open and the record's folder must
// exist first. Entry pairs a local path with its NAS path for a direct CreateUnpinnedFile call,
// while the worker takes local paths from m_WaitUnpinnedFiles. The last test uses the same records
// for another purpose, comparing them with placeholders that are out of sync.
class UnpinnedFiles : public SpaceSaving {
protected:
    // The mirror's record of a NAS file: its time and size.
    void MirrorRecord(CTelvaSession& s, const std::string& name, LONGLONG size, FILETIME time = kNasTime) {
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(W("info\\.destcache\\" + name), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                s.m_DestCachePathInfo.hConnection, FALSE, TRUE, L"", nullptr, &entry),
                  0);
        auto record = std::make_unique<NorbViewFileInfo>();
        record->ftLastWriteTime = time;
        record->llFileSize = size;
        // The mask names the time and the size, the two fields filled in above.
        ASSERT_EQ(NorbSetViewFileInfo(record.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
        NorbCloseFile(&entry);
    }
    UnpinnedFileEntry Entry(const std::string& local, const std::wstring& nas) {
        UnpinnedFileEntry e;
        e.strLocalPath = W("local\\" + local);
        e.strNasPath = nas.c_str();
        return e;
    }
    LONGLONG Size(const std::string& local) {
        // Starts at -1, so a size that could not be read is not taken for an empty file.
        LONGLONG size = -1;
        TelvaUtils::GetFileSizeEx(&size, FALSE, W("local\\" + local));
        return size;
    }
    // Keeps the order in which the window received the updates, which lets a test check that a
    // folder was reported before its file.
    std::vector<int> HistoryKinds() {
        std::vector<int> kinds;
        for (const auto& r : m_window.FileUpdates())
            kinds.push_back(r.operation);
        return kinds;
    }
};

TEST_F(UnpinnedFiles, APlaceholderTakesTheMirrorsOrTheNasFilesTimeAndSize) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    // There is no m.bin on the fake NAS, so the 7000 can come from the mirror record alone.
    MirrorRecord(s, "m.bin", 7000);
    EXPECT_TRUE(s.CreateUnpinnedFile(Entry("m.bin", L"/Public/m.bin")));
    EXPECT_EQ(Size("m.bin"), 7000);
    DWORD pin = 0, inSync = 0;
    ASSERT_TRUE(TelvaUtils::GetPlaceholderState(&pin, &inSync, W("local\\m.bin")));
    EXPECT_EQ(pin, 2u) << "online only";
    EXPECT_TRUE(Exists("info/.view/m.bin.file")) << "the view knows the file";
    EXPECT_EQ(HistoryKinds(), std::vector<int>{1});

    // The reverse case: the file is on the NAS but has no mirror record, so the size must be that
    // of its 1234 bytes.
    telvatest::WriteFileBytes(P("nas/Public/n.bin"), std::string(1234, 'n'));
    EXPECT_TRUE(s.CreateUnpinnedFile(Entry("n.bin", L"/Public/n.bin"))) << "no mirror record: the NAS file's";
    EXPECT_EQ(Size("n.bin"), 1234);

    EXPECT_FALSE(s.CreateUnpinnedFile(Entry("n.bin", L"/Public/n.bin"))) << "made already";
    // Neither a mirror record nor a NAS file exists under this name.
    EXPECT_FALSE(s.CreateUnpinnedFile(Entry("none.bin", L"/Public/none.bin"))) << "no time to give it";
    // With an empty name the entry's local path is just the pair's local folder.
    EXPECT_FALSE(s.CreateUnpinnedFile(Entry("", L"/Public/n.bin")));
    EXPECT_FALSE(Exists("local/none.bin"));
    // The three refusals add nothing: the history still holds one entry for each of the two
    // placeholders made.
    EXPECT_EQ(HistoryKinds(), (std::vector<int>{1, 1}));
}

TEST_F(UnpinnedFiles, AMissingFolderIsMadeFirstAndOneThatCannotBeMadeStopsEverything) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    ::mkdir(P("info/.destcache/sub").c_str(), 0755);
    // The mirror folder has to be there before this call, which creates the record inside it. The
    // local folder is left out on purpose, so that creating the placeholder has to make it.
    MirrorRecord(s, "sub\\h.bin", 10);
    ::mkdir(P("info/.view/sub").c_str(), 0755);
    EXPECT_TRUE(s.CreateUnpinnedFile(Entry("sub\\h.bin", L"/Public/sub/h.bin")));
    EXPECT_EQ(Size("sub\\h.bin"), 10);
    EXPECT_EQ(HistoryKinds(), (std::vector<int>{5, 1})) << "the new folder, then the file";

    // A file stands where the folder would go.
    telvatest::WriteFileBytes(P("local/blocked"), "x");
    ::mkdir(P("info/.view/blocked").c_str(), 0755);
    ::mkdir(P("info/.destcache/blocked").c_str(), 0755);
    MirrorRecord(s, "blocked\\x.bin", 10);
    // The record and the view folder are both in place, so the local file named blocked is the one
    // obstacle.
    EXPECT_FALSE(s.CreateUnpinnedFile(Entry("blocked\\x.bin", L"/Public/blocked/x.bin")));
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::CreateUnpinnedFileThread(/Public) create folder("), 1u);
    EXPECT_FALSE(Exists("info/.view/blocked/x.bin.file")) << "no view record claims a placeholder";
    EXPECT_EQ(HistoryKinds(), (std::vector<int>{5, 1})) << "and no history";
}

TEST_F(UnpinnedFiles, TheWorkerMakesTheQueuedPlaceholdersAndScansTheRest) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        MirrorRecord(s, name, 100);
    // With a limit of 2, the three placeholders made arrive as a batch of two and a batch of one.
    // The path none.bin has no record and takes no place in a batch, so a.bin and b.bin fill the
    // first and c.bin is left for the second.
    m_window.m_unRecentLimit = 2;
    s.m_WaitUnpinnedFiles = {W("local\\a.bin"), W("local\\none.bin"), W("local\\b.bin"), W("local\\c.bin")};
    const int dirty = m_window.m_nTrayTextDirty;
    // Called directly on the test's thread, so the queue has been worked through when it returns
    // and the checks need no waiting.
    s.CreateUnpinnedFileThread();
    EXPECT_TRUE(s.m_WaitUnpinnedFiles.empty());
    EXPECT_TRUE(s.m_CreatingUnpinnedFiles.empty());
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        EXPECT_EQ(Size(name), 100) << name;
    const auto batches = m_window.RecentBatches();
    ASSERT_EQ(batches.size(), 2u) << "handed over at the list's length";
    EXPECT_EQ(batches[0].size(), 2u);
    ASSERT_EQ(batches[1].size(), 1u);
    EXPECT_EQ(batches[1][0].strPath, W("local\\c.bin"));
    EXPECT_EQ(batches[1][0].unSessionID, s.GetSessionID());
    EXPECT_GT(m_window.m_nTrayTextDirty, dirty);
    // The file without a NAS record is left to a scan of its NAS path.
    EXPECT_TRUE(s.m_ScanFileActQue.FindPath(L"/Public/none.bin", FALSE, 0));
    EXPECT_NE(GetFileAttributesW(s.m_strSynchronizingMarkerPath + L"\\none.bin.file"), INVALID_FILE_ATTRIBUTES)
        << "shown as being synchronized";
}

TEST_F(UnpinnedFiles, APlaceholderOutOfSyncIsInSyncAgainWhenItsTimeIsWithinTwoSeconds) {
    struct Case {
        const char* name;
        LONGLONG offsetSeconds;
        LONGLONG sizeOffset;
        bool inSync;
    };
    // Two seconds is still accepted, three is not, in whichever direction. The third file has the
    // exact time but a record of 501 bytes against 500 on disk, so the size alone keeps it out of
    // sync.
    const Case cases[] = {{"two.bin", 2, 0, true}, {"three.bin", -3, 0, false}, {"size.bin", 0, 1, false}};
    CTelvaSession& s = OpenPair();
    for (const Case& c : cases) {
        const CString path = W(std::string("local\\") + c.name);
        telvatest::WriteFileBytes(P(std::string("local/") + c.name), std::string(500, 'r'));
        ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, 0, path), 0);
        ASSERT_EQ(vcf::SetInSyncStateByPath(path, 0), S_OK);
        // The time is read back from the finished placeholder, so the offset is measured from what
        // the file really carries.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(path, GetFileExInfoStandard, &data));
        ULARGE_INTEGER t{};
        t.LowPart = data.ftLastWriteTime.dwLowDateTime;
        t.HighPart = data.ftLastWriteTime.dwHighDateTime;
        // A FILETIME counts units of 100 ns, so one second is 10000000. For -3 seconds the cast
        // wraps, and the unsigned addition then subtracts 30000000 as intended.
        t.QuadPart += static_cast<ULONGLONG>(c.offsetSeconds * 10000000LL);
        MirrorRecord(s, c.name, 500 + c.sizeOffset, FILETIME{t.LowPart, t.HighPart});
        s.m_NotInSyncFiles.push_back(path);
    }
    s.m_NotInSyncFiles.push_back(W("local\\gone.bin"));
    s.CheckNotInSyncFiles();
    for (const Case& c : cases) {
        DWORD pin = 0, inSync = 0;
        ASSERT_TRUE(TelvaUtils::GetPlaceholderState(&pin, &inSync, W(std::string("local\\") + c.name)));
        EXPECT_EQ(inSync == 1, c.inSync) << c.name;
    }
    EXPECT_EQ(LogLinesWith(L"dismatch("), 1u);
    // Even two.bin, now in sync, is still listed after this pass.
    EXPECT_EQ(s.m_NotInSyncFiles.size(), 3u) << "only the file that is gone leaves the list";

    s.m_bUseSpaceSaving = 0;
    s.CheckNotInSyncFiles();
    EXPECT_TRUE(s.m_NotInSyncFiles.empty()) << "outside the mode nothing waits";
    s.m_bUseSpaceSaving = 1;
}

} // namespace
