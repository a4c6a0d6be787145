// A space-saving pair's files as a scan finds them: a file is freed up only once the NAS
// mirror and the NAS hold this very version, and an online-only file of an ignored name
// stays as it is while the name's other files are excluded.
#include "SpaceSavingTestSupport.h"

#include "BackJob.h"

#include <memory>

namespace {

using namespace spacesavingtest;

constexpr ULONGLONG kFreeUpScan = NORB_JOB_VIEW | 0x10 | 0x2 | (0x100ull << 32);

class ScanCloud : public SpaceSaving {
protected:
    CTelvaSession& Pair(ULONGLONG flags) {
        CTelvaSession& s = OpenPair();
        GiveFakeNas(s);
        m_job = std::make_unique<CBackJob>();
        EXPECT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo,
                               nullptr, nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
                  0u);
        m_job->SetFlags(flags);
        return s;
    }
    CString Local(const std::string& name) const { return W("local\\" + name); }
    // A file of the pair with its data here, as a placeholder, and its NAS copy.
    void Hydrated(const std::string& name, const std::string& bytes, const std::string& nasBytes) {
        telvatest::WriteFileBytes(P("local/" + name), bytes);
        telvatest::WriteFileBytes(P("nas/Public/" + name), nasBytes);
        ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, 0, Local(name)), 0);
    }
    void Mirrored(const std::string& name) { telvatest::WriteFileBytes(P("info/.destcache/" + name), ""); }
    bool DataHere(const std::string& name) {
        return !(GetFileAttributesW(Local(name)) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    }
    bool InSync(const std::string& name) {
        DWORD pin = 0, inSync = 0;
        return TelvaUtils::GetPlaceholderState(&pin, &inSync, Local(name)) && inSync == 1;
    }
    // The engine's report that the file is equal on both sides, with the status of an entry
    // it had nothing to do for.
    void ReportEqual(CTelvaSession& s, const std::string& name) {
        const CString src = Local(name);
        const CString dest = CString(L"/Public/") + name.c_str();
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        wcsncpy(view, s.MapLocalToView(src, FALSE).GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        NorbProgressInfo progress{};
        progress.llFileSize = 4;
        int32_t skip = 0, related = 0, space = 1, space2 = 0;
        LONG cancel = 0;
        DWORD delay = 0;
        NorbMultiPartList multi{};
        CTelvaSession::BackupProgressCallback(
            0, m_job.get(), NORB_SCAN_FILE_COMPLETE, ERROR_ALREADY_EXISTS, NORB_SYNC_EQUAL, 0, 0, src, view,
            dest, L"", L"", nullptr, &progress, &skip, 0, nullptr, nullptr, 0, &cancel, 0, 0, 0, 0, &related,
            &delay, nullptr, &multi, nullptr, &space, &space2, 0, nullptr);
    }

    std::unique_ptr<CBackJob> m_job;
};

TEST_F(ScanCloud, AFileIsFreedUpOnlyWhenTheMirrorAndTheNasHoldThisVersion) {
    const struct {
        const char* name;
        const char* nasBytes;
        bool mirrored, uploadQueued, freed;
    } cases[] = {
        {"ok.bin", "data", true, false, true},
        {"nomirror.bin", "data", false, false, false},
        {"othersize.bin", "data and more", true, false, false},
        {"uploading.bin", "data", true, true, false},
    };
    CTelvaSession& s = Pair(kFreeUpScan);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hydrated(c.name, "data", c.nasBytes);
        if (c.mirrored)
            Mirrored(c.name);
        if (c.uploadQueued) {
            auto* upload = new CFileAction;
            upload->Reset();
            upload->Action = FILE_ACTION_MODIFIED;
            upload->FileName = Local(c.name);
            s.m_SyncUploadFileActQue.InsertAtTail(upload);
        }
        Fast([&] {
            ReportEqual(s, c.name);
            return 0;
        });
        EXPECT_EQ(DataHere(c.name), !c.freed);
        if (c.freed) {
            EXPECT_TRUE(InSync(c.name));
        } else if (c.mirrored) {
            EXPECT_FALSE(InSync(c.name)) << "left full, and not shown in sync";
        }
    }
}

TEST_F(ScanCloud, AnOnlineOnlyFileOfAnIgnoredNameIsKeptWhereOtherFilesAreExcluded) {
    CTelvaSession& s = Pair(NORB_JOB_VIEW | 0x2 | 0x400);
    m_connection.m_ignoredNamePatterns = {L"*.ign"};
    ASSERT_EQ(TelvaUtils::CreateCloudFile(FALSE, Local("online.ign"), kNasTime, kNasTime, kNasTime, 50), 0);
    ASSERT_EQ(TelvaUtils::SetPinState(2, Local("online.ign")), 0);
    telvatest::WriteFileBytes(P("local/full.ign"), "data");
    const auto enter = [&](UINT code, const char* name) {
        m_job->m_dwProgressCode = code;
        int32_t mode = 1;
        return CTelvaSession::BackupJobFileStartAction(m_job.get(), &s, Local(name), L"", L"", L"", &mode,
                                                       nullptr);
    };
    EXPECT_EQ(enter(70, "online.ign"), NORB_PROGRESS_FILTERED);
    DWORD pin = 0;
    ASSERT_TRUE(TelvaUtils::GetPlaceholderState(&pin, nullptr, Local("online.ign")));
    EXPECT_EQ(pin, 2u);

    EXPECT_EQ(enter(NORB_COPY_FILE_ENTER, "full.ign"), NORB_PROGRESS_FILTERED);
    ASSERT_TRUE(TelvaUtils::GetPlaceholderState(&pin, nullptr, Local("full.ign")));
    EXPECT_EQ(pin, 3u) << "excluded";
    EXPECT_EQ(enter(NORB_COPY_FILE_ENTER, "online.ign"), NORB_PROGRESS_FILTERED);
    EXPECT_FALSE(GetFileAttributesW(Local("online.ign")) != INVALID_FILE_ATTRIBUTES)
        << "an online-only file of an ignored name holds nothing of the user's";
}

TEST_F(ScanCloud, AFileTheFirstBuildWouldRemoveFromTheNasComesBackOnlineOnlyAndNothingIsQueued) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    // The first full build of the pair, from the NAS: the engine would have the NAS file
    // removed, as the local folder lacks it.
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr,
                           nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->SetFlags(NORB_JOB_VIEW | 0x10 | NORB_JOB_TO_LOCAL | 0x2 | (0x80ull << 32));
    telvatest::WriteFileBytes(P("nas/Public/kept.txt"), "on the NAS only");
    const CString local = Local("kept.txt");
    WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
    wcsncpy(view, s.MapLocalToView(local, FALSE).GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
    NorbProgressInfo progress{};
    progress.llFileSize = 15;
    int32_t skip = 0, related = 0, space = 1, space2 = 0;
    LONG cancel = 0;
    DWORD delay = 0;
    NorbMultiPartList multi{};
    Fast([&] {
        return CTelvaSession::BackupProgressCallback(
            0, m_job.get(), NORB_SCAN_FILE_COMPLETE, 0, NORB_SYNC_REMOVE, 0, 0, L"/Public/kept.txt", view,
            local, L"", L"", nullptr, &progress, &skip, 0, nullptr, nullptr, 0, &cancel, 0, 0, 0, 0, &related,
            &delay, nullptr, &multi, nullptr, &space, &space2, 0, nullptr);
    });

    const DWORD attributes = GetFileAttributesW(local);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the placeholder is made";
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) << "online only";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(local, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 15u) << "with the NAS file's size";
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount() + s.m_SyncUploadFileActQue.GetCount(), 0u)
        << "no removal of the NAS file is queued";
    EXPECT_TRUE(telvatest::ReadFileBytes(P("nas/Public/kept.txt")) == "on the NAS only");
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].localPath, local);
    EXPECT_EQ(updates[0].operation, 1);
    EXPECT_EQ(updates[0].secondCode, 2) << "from the NAS";
}

} // namespace
