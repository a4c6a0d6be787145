// The destination cache: single NAS changes applied to the mirror, its "built" markers,
// and the tests of whether the mirror or one of its folders is complete.
#include "SessionTestSupport.h"

namespace {

// FILETIME takes the low half first. The value leaves room for the tests' shifts: 2 s is
// 20,000,000 ticks of 100 ns, which turns the low half 0x5A000000 into 0x5B312D00 without a carry.
// That is why comparing dwLowDateTime alone is enough to tell the times apart.
const FILETIME kNasTime{0x5A000000u, 0x01DA0000u};

// Drives UpdateCache with single changes and checks the result from two sides: the files under
// info/.destcache on disk, and the view records and call counts of the scripted engine. A test
// opens the cache first, seeds folders and markers directly on disk, then applies changes through
// Update. m_nas is the NAS record handed to the session; a test may alter it between calls, and
// SetUp makes a fresh one for the next test.
class DestCache : public sessiontest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        m_nas = std::make_unique<NorbFileInfo>();
        m_nas->ftLastWriteTime = kNasTime;
        m_nas->llFileSize = 42;
    }
    CTelvaSession& OpenCache() {
        CTelvaSession& session = Open();
        GiveNasFolder(session);
        return session;
    }
    // C gives the Windows path the session is called with, CP the same entry for the host's file
    // calls, relative to the scratch folder and with forward slashes. Both must name the same
    // entry, or a check would look at a file the session never touched.
    CString C(const std::string& rel) const {
        return W("info\\.destcache" + (rel.empty() ? "" : "\\" + rel));
    }
    std::string CP(const std::string& rel) const { return "info/.destcache/" + rel; }
    // The NAS path is fixed at /Public/x whatever the cache path, so a test in which the NAS name
    // matters has to call UpdateCache itself. An old NAS path is passed only together with an old
    // cache path. The action codes used here are 1 for an addition, 2 for a removal, 5 for a
    // rename and -1 for dropping a folder's marker; the cast turns -1 into 0xFFFFFFFF.
    int Update(CTelvaSession& s, const CString& path, int action, BOOL dir, BOOL* processed = nullptr,
               BOOL duringInit = FALSE, BOOL folderOnly = FALSE, const NorbFileInfo* nas = nullptr,
               const CString& old = CString()) {
        return s.UpdateCache(path, L"/Public/x", nas, old,
                             old.IsEmpty() ? CString() : CString(L"/Public/old"), 0, dir,
                             static_cast<DWORD>(action), duringInit, folderOnly, nullptr, L"", processed);
    }
    // The time and size in the entry's view record; false without one.
    bool ViewOf(CTelvaSession& s, const CString& path, FILETIME& time, LONGLONG& size) {
        // On failure the caller's time and size keep their former values, so the result has to be
        // checked before they are used.
        auto view = std::make_unique<NorbViewFileInfo>();
        if (!NorbGetViewFileInfoByPath(s.m_DestCachePathInfo.hConnection, 2, path,
                                       NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, view.get()))
            return false;
        time = view->ftLastWriteTime;
        size = view->llFileSize;
        return true;
    }
    // The folder itself must exist already, because mkdir makes one level only. An existing .telva
    // does no harm, as the result of mkdir is not looked at. An empty name marks the root of the
    // cache.
    void MarkBuilt(const std::string& folder) {
        ::mkdir(P(CP(folder) + "/.telva").c_str(), 0755);
        telvatest::WriteFileBytes(P(CP(folder) + "/.telva/.built"), "");
    }

    std::unique_ptr<NorbFileInfo> m_nas;
};

TEST_F(DestCache, AnEmptyCachePathChangesNothing) {
    CTelvaSession& session = OpenCache();
    SetTelvaDebugMask(TELVA_LOG_ERROR);
    // Both counts are taken after the cache is open, so the engine calls of the set-up do not
    // enter the comparison.
    const size_t calls = m_engine.Calls().size();
    const size_t queries = m_engine.Queries().size();
    EXPECT_EQ(Update(session, L"", 1, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_engine.Calls().size(), calls);
    EXPECT_EQ(m_engine.Queries().size(), queries);
    EXPECT_EQ(LogLinesWith(L"UpdateCache(/Public/) ERROR_INVALID_PARAMETER"), 1u);
}

TEST_F(DestCache, AnAddedFolderAlreadyCachedIsProcessedAndBuiltAgain) {
    CTelvaSession& session = OpenCache();
    ::mkdir(P(CP("d")).c_str(), 0755);
    // The flag reports that the cache showed the change already. It is cleared again before the
    // second call, so that a 1 left over from the first cannot be mistaken for a new answer.
    BOOL processed = 0;
    EXPECT_EQ(Update(session, C("d"), 1, TRUE, &processed), 0);
    EXPECT_EQ(processed, 1);
    processed = 0;
    EXPECT_EQ(Update(session, C("new"), 1, TRUE, &processed), 0);
    EXPECT_EQ(processed, 0) << "a new folder was not shown yet";
    EXPECT_TRUE(Attributes(CP("new")) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(Exists(CP("new/.telva/.built"))) << "only a build job writes the marker";
}

TEST_F(DestCache, AnAddedFileIsWrittenWithTheNasTimeAndSizeAndProcessedWhenAlreadyEqual) {
    CTelvaSession& session = OpenCache();
    BOOL processed = 0;
    // Nothing has made the folder d yet, so this addition has to create the parent as well as the
    // entry.
    ASSERT_EQ(Update(session, C("d\\f.txt"), 1, FALSE, &processed, FALSE, FALSE, m_nas.get()), 0);
    EXPECT_EQ(processed, 0);
    FILETIME time{};
    LONGLONG size = 0;
    ASSERT_TRUE(ViewOf(session, C("d\\f.txt"), time, size));
    EXPECT_EQ(size, 42);

    // Two seconds later and the same size: the cache showed it already, and takes the new time.
    ULARGE_INTEGER later{};
    later.LowPart = kNasTime.dwLowDateTime;
    later.HighPart = kNasTime.dwHighDateTime;
    // The sum is made on the 64-bit value because adding to the low half alone would lose a carry
    // into the high half.
    later.QuadPart += 2 * 10000000ull;
    m_nas->ftLastWriteTime = {later.LowPart, later.HighPart};
    EXPECT_EQ(Update(session, C("d\\f.txt"), 1, FALSE, &processed, FALSE, FALSE, m_nas.get()), 0);
    EXPECT_EQ(processed, 1);
    ASSERT_TRUE(ViewOf(session, C("d\\f.txt"), time, size));
    EXPECT_EQ(time.dwLowDateTime, later.LowPart) << "rewritten all the same";

    processed = 0;
    m_nas->llFileSize = 43;
    EXPECT_EQ(Update(session, C("d\\f.txt"), 1, FALSE, &processed, FALSE, FALSE, m_nas.get()), 0);
    EXPECT_EQ(processed, 0) << "another size is a change";
}

// An entry that holds exactly the record a write would leave (what the upload of the
// program's own file wrote) is taken as processed and not written again; an entry that
// differs in any way is still written whole.
TEST_F(DestCache, AnAddedFileWhoseEntryHoldsExactlyTheNasRecordIsNotWrittenAgain) {
    CTelvaSession& session = OpenCache();
    const CString entry = C("d\\f.txt");
    ULARGE_INTEGER later{};
    later.LowPart = kNasTime.dwLowDateTime;
    later.HighPart = kNasTime.dwHighDateTime;
    later.QuadPart += 1 * 10000000ull;
    // All three rows expect the change to be reported as processed, so that flag cannot tell them
    // apart. Only the number of SetViewFileInfo calls shows whether the entry was written again.
    const struct {
        const char* name;
        FILETIME cached;
        DWORD extra; // a further field the entry holds
        bool written;
    } cases[] = {
        {"the same size and time", kNasTime, 0, false},
        {"a time a second apart", {later.LowPart, later.HighPart}, 0, true},
        {"a further field", kNasTime, NORB_VIEW_RETRY_COUNT, true},
    };
    for (const auto& c : cases) {
        auto cached = std::make_unique<NorbFileInfo>(*m_nas);
        cached->ftLastWriteTime = c.cached;
        // Seeds the entry through the same addition path, before the write count is taken, so that
        // only the second Update is measured.
        ASSERT_EQ(Update(session, entry, 1, FALSE, nullptr, FALSE, FALSE, cached.get()), 0) << c.name;
        if (c.extra) {
            auto record = std::make_unique<NorbViewFileInfo>();
            record->dwRetryCount = 3;
            HANDLE file = nullptr;
            ASSERT_EQ(NorbOpenFile4(entry, 2, 0x40000000, 7, OPEN_EXISTING, 0,
                                    session.m_DestCachePathInfo.hConnection, FALSE, TRUE, L"", nullptr,
                                    &file),
                      0);
            // The mask names the extra field alone, so the zero time and size in this fresh record
            // do not replace the seeded ones.
            NorbSetViewFileInfo(record.get(), file, c.extra);
            NorbCloseFile(&file);
        }
        const int writes = m_engine.CallsOf(fakenorb::Call::SetViewFileInfo);
        BOOL processed = 0;
        EXPECT_EQ(Update(session, entry, 1, FALSE, &processed, FALSE, FALSE, m_nas.get()), 0) << c.name;
        EXPECT_EQ(processed, 1) << c.name;
        EXPECT_EQ(m_engine.CallsOf(fakenorb::Call::SetViewFileInfo) - writes, c.written ? 1 : 0) << c.name;
        FILETIME time{};
        LONGLONG size = 0;
        ASSERT_TRUE(ViewOf(session, entry, time, size)) << c.name;
        EXPECT_EQ(size, 42) << c.name;
        EXPECT_EQ(time.dwLowDateTime, kNasTime.dwLowDateTime) << c.name;
        auto record = std::make_unique<NorbViewFileInfo>();
        DWORD held = 0;
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(entry, 2, 0x80000000, 7, OPEN_EXISTING, 0,
                                session.m_DestCachePathInfo.hConnection, FALSE, TRUE, L"", nullptr, &file),
                  0);
        NorbGetViewFileInfo(file, NORB_VIEW_TIME | NORB_VIEW_SIZE, &held, record.get());
        NorbCloseFile(&file);
        // The mask must equal exactly these two bits; a retry count bit still reported after the
        // rewrite would fail the row.
        EXPECT_EQ(held, static_cast<DWORD>(NORB_VIEW_TIME | NORB_VIEW_SIZE)) << c.name;
    }
}

TEST_F(DestCache, RemovingDeletesTheEntryAndAnAbsentOneIsProcessed) {
    CTelvaSession& session = OpenCache();
    ::mkdir(P(CP("d")).c_str(), 0755);
    MarkBuilt("d");
    telvatest::WriteFileBytes(P(CP("d/f")), "");
    BOOL processed = 0;
    EXPECT_EQ(Update(session, C("d\\f"), 2, FALSE, &processed), 0);
    EXPECT_FALSE(Exists(CP("d/f")));
    EXPECT_EQ(processed, 0);
    EXPECT_EQ(Update(session, C("d\\gone"), 2, FALSE, &processed), 0);
    EXPECT_EQ(processed, 1);
    // The folder still holds .telva/.built at this point, so its removal has to take the contents
    // along.
    EXPECT_EQ(Update(session, C("d"), 2, TRUE, &processed), 0);
    EXPECT_FALSE(Exists(CP("d")));
}

TEST_F(DestCache, DuringInitAFileOfAnUnbuiltFolderIsLeftToTheBuild) {
    CTelvaSession& session = OpenCache();
    BOOL processed = 0;
    EXPECT_EQ(Update(session, C("newdir\\f.txt"), 1, FALSE, &processed, TRUE, FALSE, m_nas.get()), 0);
    EXPECT_TRUE(Attributes(CP("newdir")) & FILE_ATTRIBUTE_DIRECTORY) << "the missing parent is made";
    EXPECT_FALSE(Exists(CP("newdir/.telva/.built"))) << "unbuilt";
    EXPECT_FALSE(Exists(CP("newdir/f.txt")));
    EXPECT_EQ(processed, 0) << "never reported outside change mode";

    // The marker can be placed only because the refused addition above has already made newdir.
    // The call that follows is the same as before, so the marker alone makes the difference.
    MarkBuilt("newdir");
    EXPECT_EQ(Update(session, C("newdir\\f.txt"), 1, FALSE, &processed, TRUE, FALSE, m_nas.get()), 0);
    EXPECT_TRUE(Exists(CP("newdir/f.txt"))) << "a built folder follows the log";
}

TEST_F(DestCache, CreateFolderOnlyMakesTheFolderWhateverTheAction) {
    CTelvaSession& session = OpenCache();
    for (int action : {1, 2, 5}) {
        const std::string name = "only" + std::to_string(action);
        // The change is described as a file, with dir FALSE and a NAS record, and still has to
        // yield a folder: the folder-only flag outweighs both.
        EXPECT_EQ(Update(session, C(name), action, FALSE, nullptr, FALSE, TRUE, m_nas.get()), 0) << action;
        EXPECT_EQ(Exists(CP(name)), action != 2) << "a removal makes nothing: " << action;
        if (action != 2) {
            EXPECT_TRUE(Attributes(CP(name)) & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
}

TEST_F(DestCache, InvalidatingAFolderRemovesOnlyItsMarker) {
    CTelvaSession& session = OpenCache();
    ::mkdir(P(CP("d")).c_str(), 0755);
    MarkBuilt("d");
    telvatest::WriteFileBytes(P(CP("d/x")), "");
    EXPECT_EQ(Update(session, C("d"), -1, TRUE), 0);
    EXPECT_FALSE(Exists(CP("d/.telva/.built")));
    EXPECT_TRUE(Exists(CP("d/.telva")));
    EXPECT_TRUE(Exists(CP("d/x")));
    EXPECT_EQ(Update(session, C("d"), -1, TRUE), 0) << "a marker already gone";
}

TEST_F(DestCache, ARenameMovesTheEntryOrReportsTheMissingOldOne) {
    CTelvaSession& session = OpenCache();
    ::mkdir(P(CP("d")).c_str(), 0755);
    telvatest::WriteFileBytes(P(CP("d/a")), "");
    // The old entry is an empty file without a record from the NAS, so the size of 42 read back
    // below must come from the record passed with the rename.
    EXPECT_EQ(Update(session, C("d\\b"), 5, FALSE, nullptr, FALSE, FALSE, m_nas.get(), C("d\\a")), 0);
    EXPECT_FALSE(Exists(CP("d/a")));
    FILETIME time{};
    LONGLONG size = 0;
    ASSERT_TRUE(ViewOf(session, C("d\\b"), time, size));
    EXPECT_EQ(size, 42);

    // Unlike an addition, a rename whose old entry is missing does not fall back to creating the
    // new one; the caller gets the error.
    const int missing =
        Update(session, C("d\\c"), 5, FALSE, nullptr, FALSE, FALSE, m_nas.get(), C("d\\none"));
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
    EXPECT_FALSE(Exists(CP("d/c"))) << "nothing made";
}

TEST_F(DestCache, ANasNameOfSubstitutesThatALocalRowStandsForIsRefused) {
    CTelvaSession& session = OpenCache();
    // The NAS file "a:b" holds the local name "a：b"; a second NAS file named "a：b" cannot
    // be mirrored under the same name.
    session.TranslateBackDir(L"/Public/a:b", 7, CString(session.m_MonitoredPathInfo.szPath), nullptr, 0);
    EXPECT_EQ(session.UpdateCache(C("a\uFF1Ab"), L"/Public/a\uFF1Ab", m_nas.get(), L"", L"", 0, FALSE, 1,
                                  FALSE, FALSE, nullptr, L"", nullptr),
              ERROR_TOO_MANY_NAMES);
    // The three bytes are U+FF1A in UTF-8. The literal is split because a hex escape takes every
    // hex digit that follows, and the b would become part of it.
    EXPECT_FALSE(Exists(CP("a\xEF\xBC\x9A"
                           "b")));
    EXPECT_EQ(session.UpdateCache(C("c\uFF1Ad"), L"/Public/c\uFF1Ad", m_nas.get(), L"", L"", 0, FALSE, 1,
                                  FALSE, FALSE, nullptr, L"", nullptr),
              0)
        << "substitutes of their own";
}

TEST_F(DestCache, TheTreeIsBuiltOnlyWithItsMarkerOverAUsableConnection) {
    CTelvaSession& session = OpenCache();
    const std::wstring marker = std::wstring(C(".telva\\.built").GetString());
    EXPECT_FALSE(session.IsDestCacheBuilt());
    MarkBuilt("");
    EXPECT_TRUE(session.IsDestCacheBuilt());

    // An empty root or a broken connection: the marker is not asked for.
    ::unlink(P(CP(".telva/.built")).c_str());
    ::rmdir(P(CP(".telva")).c_str());
    // One count serves both cases below: it is compared only after the second, so a query in
    // either would show.
    const int asked = m_engine.QueriesFor(marker);
    EXPECT_FALSE(session.IsDestCacheBuilt());
    HANDLE connection = session.m_DestCachePathInfo.hConnection;
    session.m_DestCachePathInfo.hConnection = reinterpret_cast<HANDLE>(0x7777);
    // The marker is put back so that the replaced connection handle is the only reason left for a
    // false answer.
    MarkBuilt("");
    EXPECT_FALSE(session.IsDestCacheBuilt());
    EXPECT_EQ(m_engine.QueriesFor(marker), asked);
    session.m_DestCachePathInfo.hConnection = connection;
}

TEST_F(DestCache, AFolderMarkerIsAskedForAtMostThreeTimes) {
    CTelvaSession& session = OpenCache();
    ::mkdir(P(CP("d")).c_str(), 0755);
    MarkBuilt("d");
    // The path names an entry, not the folder, and the marker asked for is that of its parent. The
    // file f need not exist.
    EXPECT_TRUE(session.IsDestCacheFolderBuilt(C("d\\f"), nullptr));
    EXPECT_FALSE(session.IsDestCacheFolderBuilt(C("e\\f"), nullptr));
    EXPECT_FALSE(session.IsDestCacheFolderBuilt(W("local\\d\\f"), nullptr)) << "outside the cache";

    const std::wstring marker = std::wstring(C("d\\.telva\\.built").GetString());
    m_engine.SetFailure(marker, ERROR_ACCESS_DENIED);
    const int before = m_engine.QueriesFor(marker);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(session.IsDestCacheFolderBuilt(C("d\\f"), nullptr)) << "a doubtful folder is unbuilt";
    EXPECT_EQ(m_engine.QueriesFor(marker) - before, 3);
    // Two pauses of 100 ms would give only about 200 ms and miss this bound; three give 300, with
    // 50 to spare for the coarse tick count.
    EXPECT_GE(GetTickCount() - start, 250u) << "100 ms between the tries";
    LONG stop = 1;
    EXPECT_FALSE(session.IsDestCacheFolderBuilt(C("d\\f"), &stop));
    EXPECT_EQ(m_engine.QueriesFor(marker) - before, 3) << "a stopped caller asks nothing";
}

} // namespace
