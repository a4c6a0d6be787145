// The entries the pair gives the sync-error and smart-delete centres, read from its view
// tree's marker records, and the second look at timed-out uploads in its error-file rows,
// against the real engine and the NAS emulator.
#include "SyncPair.h"

#include "TelvaUtils.h"

#include "TestEnv.h"

#include <string>
#include <sys/stat.h>

namespace {

// Each test drives one running pair directly through its session: it plants marker records or
// error rows, calls the session method that reads them, and compares the entries, remaining rows
// or view records that result. The framework builds a new fixture for each test, so no rows,
// markers or retry lists carry over.
class ErrorCentre : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // A fatal failure here makes the framework skip the test body but still run TearDown, so
        // Stop is also called after a failed Start.
        ASSERT_TRUE(pair.Start(ScratchFolder("pair"), {}, false)) << pair.Error();
    }
    void TearDown() override {
        // The pair stops before the base fixture is torn down, the reverse of the order in SetUp.
        pair.Stop();
        TelvaTest::TearDown();
    }
    CTelvaSession& S() { return *pair.session; }
    static CString W(const std::string& text) { return CString(win32::Utf8ToWide(text).c_str()); }
    // The root must come without a trailing backslash, since one is added here.
    CString Under(const CString& root, const std::string& rel) { return root + L"\\" + W(rel); }

    // A marker record (its folders made) holding an error code and its origin.
    void Marker(const CString& path, DWORD code, DWORD origin) {
        const SyncPathInfo& view = S().m_ViewPathInfo;
        TelvaUtils::CreateFolder(path.Left(path.ReverseFind(L'\\')), FALSE, nullptr);
        HANDLE record = nullptr;
        // CREATE_ALWAYS replaces a record already at this path, so a repeated call starts from an
        // empty one.
        ASSERT_EQ(NorbOpenFile4(path, view.nPathType, GENERIC_READ | GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                view.hConnection, FALSE, TRUE, L"", nullptr, &record),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->dwErrorCode = code;
        info->dwErrorOrigin = origin;
        // The flags name the two fields being written. The check is non-fatal so that the handle
        // below is closed even when the write fails.
        EXPECT_EQ(NorbSetViewFileInfo(info.get(), record, NORB_VIEW_ERROR_CODE | NORB_VIEW_ERROR_ORIGIN), 0);
        NorbCloseFile(&record);
    }
    std::vector<SyncErrorFileInfo> Errors() {
        std::vector<SyncErrorFileInfo> out;
        S().GetSyncErrorFileInfo_Internal(S().m_strErrorIgnoreMarkerPath, &out);
        return out;
    }

    // One error row as the upload's time-out left it.
    void Row(const std::string& rel, int isFolder, int code, int from, LONGLONG size, FILETIME time) {
        ErrorFileRecord row;
        // Rows hold the path relative to the pair's root, with a leading backslash.
        row.PathName = W("\\" + rel);
        row.IsFolder = isFolder;
        row.ErrorCode = code;
        row.UpdateFrom = from;
        row.FileSize = size;
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        row.FileLastWriteTime = static_cast<int64_t>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                                     time.dwLowDateTime);
        ASSERT_GE(S().m_pErrorFileTable->InsertDataAtTail(&row), 0);
    }
    size_t Rows() {
        std::vector<ErrorFileRecord> rows;
        S().m_pErrorFileTable->GetData(rows);
        return rows.size();
    }
    static FILETIME TimeOfSeconds(long long seconds) {
        // FILETIME counts 100 ns ticks from 1601, while the argument counts seconds from 1970,
        // 11644473600 s later. For 1700000000 the sum is 13344473600 s, or 133444736000000000
        // ticks.
        const ULONGLONG ticks = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
        // The first cast keeps the low 32 bits, and FILETIME's low half comes first.
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    }
    // The NAS file with its last-write time.
    void NasFile(const std::string& rel, const std::string& bytes, time_t when) {
        // The bytes go in before the time is set, because writing them would move the last-write
        // time to now.
        telvatest::WriteFileBytes(pair.NasDisk(rel), bytes);
        struct utimbuf times {when, when};
        ::utime(pair.NasDisk(rel).c_str(), &times);
    }
    bool ViewRecorded(const CString& path, LONGLONG* size) {
        auto info = std::make_unique<NorbViewFileInfo>();
        const SyncPathInfo& tree = S().m_ViewPathInfo;
        // When no record is found, the caller's size keeps its old value.
        if (!NorbGetViewFileInfoByPath(tree.hConnection, 2, path, NORB_VIEW_SIZE, FALSE, info.get()))
            return false;
        *size = info->llFileSize;
        return true;
    }

    telvatest::SyncPair pair;
};

TEST_F(ErrorCentre, EachRecordedFailureWithAMessageIsOneEntry) {
    const CString ignored = S().m_strErrorIgnoreMarkerPath;
    const struct {
        const char* name;
        DWORD code, origin;
        const wchar_t* description; // null: no entry
        const wchar_t* where;
    } cases[] = {
        {"denied.txt", 5, 2, L"Access denied", L"NAS"},
        {"held.txt", 32, 1, L"Access denied", L"Local"},
        {"long.txt", 206, 0, L"The filename or file extension is too long.", L"Local"},
        {"odd.txt", 123, 7, L"Telva was unable to sync this file or folder because its name contains invalid "
                            L"characters. Try renaming this file or folder.",
         L"Local"},
        {"big.txt", 223, 2, L"Telva is unable to sync this file because it is larger than 500 GB.", L"NAS"},
        {"none.txt", 0, 2, nullptr, nullptr},
        {"timeout.txt", 1460, 2, nullptr, nullptr},
        {"full.txt", 112, 1, nullptr, nullptr},
    };
    // The view tree mirrors the local one with ".file" added, so the record Docs\denied.txt.file
    // must come back as Docs\denied.txt under the local root.
    for (const auto& c : cases)
        Marker(Under(ignored, std::string("Docs\\") + c.name + ".file"), c.code, c.origin);
    // A folder recorded as a whole is one entry, and what lies below it is not listed.
    Marker(Under(ignored, "Locked\\.telva\\.errorignorefolder"), 5, 2);
    Marker(Under(ignored, "Locked\\inner.txt.file"), 5, 2);
    // The ending is compared as written.
    Marker(Under(ignored, "Docs\\KEEP.FILE"), 5, 1);

    // Keying by local path lets the checks below ignore the order in which the tree is walked.
    std::map<std::wstring, SyncErrorFileInfo> byPath;
    for (const SyncErrorFileInfo& e : Errors())
        byPath[e.strLocalPath.GetString()] = e;
    const CString local = S().m_MonitoredPathInfo.szConnectPath;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = byPath.find(Under(local, std::string("Docs\\") + c.name).GetString());
        if (!c.description) {
            EXPECT_EQ(found, byPath.end());
            continue;
        }
        // Fatal, because the iterator is dereferenced in the lines that follow.
        ASSERT_NE(found, byPath.end());
        EXPECT_EQ(found->second.strErrorDescription, c.description);
        EXPECT_EQ(found->second.strErrorOrigin, c.where);
        EXPECT_EQ(found->second.strFileName, W(c.name));
        EXPECT_FALSE(found->second.bIsFolder);
    }
    const auto folder = byPath.find(Under(local, "Locked").GetString());
    ASSERT_NE(folder, byPath.end());
    EXPECT_TRUE(folder->second.bIsFolder);
    EXPECT_EQ(byPath.count(Under(local, "Locked\\inner.txt").GetString()), 0u);
    // The upper-case ending is not stripped as a suffix, so it stays part of the reported name.
    EXPECT_EQ(byPath.count(Under(local, "Docs\\KEEP.FILE").GetString()), 1u);
    // Five described cases, the Locked folder and KEEP.FILE make seven; the three cases without a
    // description and inner.txt add nothing.
    EXPECT_EQ(byPath.size(), 7u);

    // A path the user sent back to synchronisation waits without an entry; another letter
    // case is the same path, a folder's listing does not hide the items below it.
    S().m_SyncErrorRetryFiles.push_back(Under(local, "docs\\DENIED.txt"));
    S().m_SyncErrorRetryFolders.push_back(Under(local, "Docs"));
    // Without this the first listing's denied.txt would remain in the map and the zero count below
    // would fail.
    byPath.clear();
    for (const SyncErrorFileInfo& e : Errors())
        byPath[e.strLocalPath.GetString()] = e;
    EXPECT_EQ(byPath.count(Under(local, "Docs\\denied.txt").GetString()), 0u);
    EXPECT_EQ(byPath.count(Under(local, "Docs\\held.txt").GetString()), 1u);
}

TEST_F(ErrorCentre, AnArchivedFileBackInTheLocalFolderIsNotListed) {
    const CString archive = S().m_strArchivePath;
    const CString local = S().m_MonitoredPathInfo.szConnectPath;
    const LONGLONG size = 9;
    const FILETIME time = TimeOfSeconds(1700000000);
    for (const char* name : {"gone.txt", "back.txt"})
        ASSERT_EQ(TelvaUtils::SetViewFileInfo(&S().m_ViewPathInfo, &size, Under(archive, std::string(name) + ".file"),
                                              &time),
                  0);
    // The returned file has 8 bytes against the 9 recorded, so it drops off the list although its
    // size differs from the archived one.
    pair.Write("back.txt", "returned");
    std::vector<SmartDeleteFileInfo> out;
    EXPECT_TRUE(S().GetSmartDeleteInfo(&out));
    // Fatal, because the first element is read next.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].strLocalPath, Under(local, "gone.txt"));
    EXPECT_EQ(out[0].n64FileSize, 9);
    EXPECT_EQ(out[0].ftModifiedTime.dwLowDateTime, time.dwLowDateTime);
}

TEST_F(ErrorCentre, RowsAreSettledByWhatTheNasHolds) {
    const long long when = 1700000000;
    // Rows that are not a timed-out upload of a file go without asking the NAS.
    Row("from-nas.txt", 0, ERROR_TIMEOUT, 2, 4, TimeOfSeconds(when));
    Row("Folder", 1, ERROR_TIMEOUT, 1, 0, TimeOfSeconds(when));
    Row("denied.txt", 0, ERROR_ACCESS_DENIED, 1, 4, TimeOfSeconds(when));
    // Emptied just before the pass, so that requests made while the pair was starting are not
    // counted.
    ASSERT_TRUE(pair.nas.ClearJournal());
    S().ProcessErrorFileInDB(&S().m_bStopPollingThread);
    EXPECT_EQ(Rows(), 0u);
    EXPECT_TRUE(pair.nas.Journal().empty()) << "no NAS query for them";

    // A timed-out upload whose NAS file has the row's size: 2 s away it arrived, 3 s away not.
    NasFile("near.txt", "data", when + 2);
    NasFile("far.txt", "data", when + 3);
    Row("near.txt", 0, ERROR_TIMEOUT, 1, 4, TimeOfSeconds(when));
    Row("far.txt", 0, ERROR_TIMEOUT, 1, 4, TimeOfSeconds(when));
    Row("missing.txt", 0, ERROR_TIMEOUT, 1, 4, TimeOfSeconds(when));
    S().ProcessErrorFileInDB(&S().m_bStopPollingThread);
    // All three rows go, whether the file arrived, differs in time or is absent; only the records
    // checked below tell an arrival apart.
    EXPECT_EQ(Rows(), 0u);
    const CString view = S().m_ViewPathInfo.szConnectPath;
    const CString cache = S().m_DestCachePathInfo.szConnectPath;
    LONGLONG size = 0;
    EXPECT_TRUE(ViewRecorded(Under(view, "near.txt.file"), &size));
    EXPECT_EQ(size, 4);
    auto info = std::make_unique<NorbViewFileInfo>();
    // An arrival is recorded in the destination cache as well, under the plain name without the
    // ".file" ending.
    EXPECT_TRUE(NorbGetViewFileInfoByPath(S().m_DestCachePathInfo.hConnection, 2, Under(cache, "near.txt"),
                                          NORB_VIEW_SIZE, FALSE, info.get()));
    EXPECT_FALSE(ViewRecorded(Under(view, "far.txt.file"), &size)) << "nothing is updated 3 s away";

    // The NAS out of reach: the row stays for a later pass.
    Row("later.txt", 0, ERROR_TIMEOUT, 1, 4, TimeOfSeconds(when));
    // This comes last because the earlier passes need the NAS to answer.
    pair.nas.Stop();
    S().ProcessErrorFileInDB(&S().m_bStopPollingThread);
    EXPECT_EQ(Rows(), 1u);
}

} // namespace
