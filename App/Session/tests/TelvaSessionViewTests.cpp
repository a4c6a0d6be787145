// The view tree's status marks and the smart-delete archive: marks are written and removed
// as mirrors, emptied mirror folders go, a mark that cannot be written still counts as
// synchronizing, and an archive entry stays valid only while the NAS file is unchanged.
#include "SessionTestSupport.h"

#include "TelvaStringTable.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using sessiontest::SessionTest;

// Fixture for the view tree. Session calls take Windows paths built by V(), while checks go
// through VP() and InView() to the disk itself, so an assertion holds for what was really written
// and not for what the session remembers.
class ViewTree : public SessionTest {
protected:
    // Call this before V(): m_view is empty until the session is open, and a path built earlier
    // would lack its root.
    CTelvaSession& OpenView() {
        CTelvaSession& s = Open();
        m_view = CString(s.m_ViewPathInfo.szConnectPath);
        return s;
    }
    // A path of the view tree ("a\\b.file").
    CString V(const CString& rel) const { return m_view + L"\\" + rel; }
    // A path below the view tree on disk ("a/b.file").
    std::string VP(const std::string& rel) const { return P("info/.view/" + rel); }
    // Any kind of entry counts, file or folder, and lstat does not follow a link, so a link
    // without a target is still seen. Any lstat failure reads as absent.
    bool InView(const std::string& rel) const {
        struct stat st;
        return ::lstat(VP(rel).c_str(), &st) == 0;
    }
    CString m_view;
};

TEST_F(ViewTree, RemovingTheLastSynchronizingEntryRemovesTheEmptyMirrorFoldersUpToTheRoot) {
    CTelvaSession& s = OpenView();
    // Two marks share the folder a, one of them a level deeper, so the first removal below has to
    // stop its climb halfway.
    ASSERT_TRUE(
        s.UpdateView(&s.m_ViewPathInfo, V(L"a\\b\\c.file"), s.m_strSynchronizingMarkerPath, 1, FALSE));
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\x.file"), s.m_strSynchronizingMarkerPath, 1, FALSE));
    EXPECT_TRUE(InView(".telva/.synchronizing/a/b/c.file"));

    // Taking c.file empties a\b, which goes; a still holds x.file, so the climb ends there. Only
    // the next removal empties a as well.
    EXPECT_TRUE(
        s.UpdateView(&s.m_ViewPathInfo, V(L"a\\b\\c.file"), s.m_strSynchronizingMarkerPath, 2, FALSE));
    EXPECT_FALSE(InView(".telva/.synchronizing/a/b"));
    EXPECT_TRUE(InView(".telva/.synchronizing/a/x.file")) << "a folder that still holds a mark stays";
    EXPECT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\x.file"), s.m_strSynchronizingMarkerPath, 2, FALSE));
    EXPECT_FALSE(InView(".telva/.synchronizing/a"));
    EXPECT_TRUE(InView(".telva/.synchronizing")) << "the tree's root stays";
    // The result tells whether a mark was taken away, not whether the path is free of one now, so
    // a repeated removal returns FALSE although the end state is the same.
    EXPECT_FALSE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\x.file"), s.m_strSynchronizingMarkerPath, 2, FALSE))
        << "nothing was there to remove";
    EXPECT_FALSE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\x.file"), s.m_strSynchronizingMarkerPath, 3, FALSE))
        << "only adding and removing are marks";
}

TEST_F(ViewTree, AMarkMadeWhileAClimbEmptiesItsFolderStays) {
    CTelvaSession& s = OpenView();
    // Copied out of the session so that both threads and the hook below build their paths from the
    // same string.
    const CString root = s.m_strSynchronizingMarkerPath;
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\x.file"), root, 1, FALSE));
    // The removal of the folder's last mark climbs: it found the folder empty and is held
    // just before it removes it, while another thread marks a second file there.
    std::atomic<bool> added{false};
    // Declared outside the hook because it has to outlive it: the hook starts the thread, and the
    // test joins it only after the removal has returned.
    std::thread adder;
    // Counts the attempts to delete the folder. Only the first may start the thread, since
    // assigning to a std::thread that is still joinable ends the process.
    std::atomic<int> held{0};
    // The hook is tied to the path of the folder a, so deleting the mark a\x.file passes without
    // it. It runs on the removing thread, which therefore stands still between finding the folder
    // empty and deleting it.
    m_engine.Before(fakenorb::Call::Delete, std::wstring((root + L"\\a").GetString()), [&] {
        if (held++ != 0)
            return;
        adder = std::thread([&] {
            s.UpdateView(&s.m_ViewPathInfo, V(L"a\\y.file"), root, 1, FALSE);
            added = true;
        });
        // Long enough for the mark to be made when nothing holds it back.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // The wait has a limit because the adder may itself be held back until the removal is
        // through; waiting for it without end would then block both threads. When nothing holds
        // the adder back, the loop ends as soon as the mark is made.
        while (!added && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // TRUE stands for the mark x.file, which is gone whatever becomes of its folder.
    EXPECT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\x.file"), root, 2, FALSE));
    // This has to be an ASSERT before the join: had the hook not run, adder would hold no thread
    // and join() would throw.
    ASSERT_EQ(held, 1) << "the climb reached the folder";
    adder.join();
    // The hook captures held, added and adder by reference, so it is taken out before these locals
    // go; a later delete of the same folder would otherwise reach into a dead stack frame.
    m_engine.Before(fakenorb::Call::Delete, std::wstring((root + L"\\a").GetString()), nullptr);
    EXPECT_TRUE(InView(".telva/.synchronizing/a/y.file")) << "the new mark is not taken with the folder";
    EXPECT_FALSE(InView(".telva/.synchronizing/a/x.file"));
}

TEST_F(ViewTree, AStatusPathOfThreeHundredCharactersIsHandledLikeAnyOther) {
    CTelvaSession& s = OpenView();
    CString rel;
    // Six folders of 48 characters and a backslash make 6 * 49 = 294, and the 13 characters of the
    // file name bring the relative path to 307. That is beyond the classic Windows limit of 260
    // for a whole path, while each single name stays well inside what a file system accepts.
    for (int i = 0; i < 6; ++i)
        rel += CString(std::wstring(48, static_cast<wchar_t>(L'a' + i)).c_str()) + L"\\";
    rel += L"deep.txt.file";
    ASSERT_GE(s.m_strSynchronizingMarkerPath.GetLength() + rel.GetLength(), 300);
    EXPECT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(rel), s.m_strSynchronizingMarkerPath, 1, FALSE));
    EXPECT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(rel), s.m_strSynchronizingMarkerPath, 2, FALSE));
    // The topmost of the six folders is checked: it can only be gone if the climb removed the five
    // below it first.
    EXPECT_FALSE(InView(".telva/.synchronizing/" + std::string(48, 'a')));
}

TEST_F(ViewTree, AMarkThatCannotBeCreatedCountsAsSynchronizingUntilRemoved) {
    CTelvaSession& s = OpenView();
    s.m_bIsValidSession = 1;
    s.m_bScanning = 0;
    // A file where the mark's folder would go: the mark cannot be made.
    ASSERT_TRUE(CreateDirectoryW(s.m_strSynchronizingMarkerPath, nullptr));
    telvatest::WriteFileBytes(VP(".telva/.synchronizing/a"), "");
    EXPECT_FALSE(s.UpdateView(&s.m_ViewPathInfo, V(L"a\\b.file"), s.m_strSynchronizingMarkerPath, 1, FALSE));
    // The failure is logged exactly once, with the view path in the line.
    EXPECT_EQ(LogLinesWith(L"::UpdateView FILE_ACTION_ADDED Failed(ViewPath="), 1u);
    ::unlink(VP(".telva/.synchronizing/a").c_str());
    ::rmdir(VP(".telva/.synchronizing").c_str());
    // The marker tree has just been deleted by hand, so nothing on disk speaks of the mark any
    // more. The icon type can only come from the failed add that the session remembers in
    // m_mapSynchronizingAddFailed.
    s.UpdateStatus(TRUE);
    EXPECT_EQ(s.GetTrayIconType(), 1u) << "the failed mark still stands for work";

    // There is no mark on disk to take away, so the result is not checked; what counts is that the
    // removal forgets the failed add.
    s.UpdateView(&s.m_ViewPathInfo, V(L"a\\b.file"), s.m_strSynchronizingMarkerPath, 2, FALSE);
    EXPECT_TRUE(s.m_mapSynchronizingAddFailed.empty());
    s.UpdateStatus(TRUE);
    // Between the two icon checks only the remembered failure went away, so the change from 1 to 3
    // is due to it alone.
    EXPECT_EQ(s.GetTrayIconType(), 3u);
}

TEST_F(ViewTree, RemovingAnAbsentMarkLeavesTheTreeButAFailedMarksFoldersStillGo) {
    CTelvaSession& s = OpenView();
    // An empty mirror folder that no removal emptied: a removal of a mark that was never
    // made below it has nothing to clean up.
    ASSERT_TRUE(CreateDirectoryW(s.m_strErrorIgnoreMarkerPath, nullptr));
    ::mkdir(VP(".telva/.errorignore/e").c_str(), 0755);
    // No mark was deleted and no failed add is on record for this path, so no climb starts and the
    // empty folder e stays.
    EXPECT_FALSE(s.UpdateView(&s.m_ViewPathInfo, V(L"e\\f.file"), s.m_strErrorIgnoreMarkerPath, 2, FALSE));
    EXPECT_TRUE(InView(".telva/.errorignore/e"));

    // A folder where the file's mark would go: the add makes the mark's folders, then
    // fails. Once the obstacle is gone, removing the mark that never was clears them.
    ::mkdir(VP(".telva/.synchronizing").c_str(), 0755);
    ::mkdir(VP(".telva/.synchronizing/a").c_str(), 0755);
    ::mkdir(VP(".telva/.synchronizing/a/b").c_str(), 0755);
    ::mkdir(VP(".telva/.synchronizing/a/b/c.file").c_str(), 0755);
    // A folder already has the name c.file, so the mark, which is a file, cannot be created there.
    EXPECT_FALSE(
        s.UpdateView(&s.m_ViewPathInfo, V(L"a\\b\\c.file"), s.m_strSynchronizingMarkerPath, 1, FALSE));
    // The record of the failed add is what later entitles the removal to clean up, so the test
    // stops here if it is missing.
    ASSERT_FALSE(s.m_mapSynchronizingAddFailed.empty());
    ::rmdir(VP(".telva/.synchronizing/a/b/c.file").c_str());
    // FALSE again, as no mark was on disk, but unlike the removal of e\f.file this one finds the
    // failed add on record: it drops the record and climbs from a\b over a up to the root, which
    // stays.
    EXPECT_FALSE(
        s.UpdateView(&s.m_ViewPathInfo, V(L"a\\b\\c.file"), s.m_strSynchronizingMarkerPath, 2, FALSE));
    EXPECT_TRUE(s.m_mapSynchronizingAddFailed.empty());
    EXPECT_FALSE(InView(".telva/.synchronizing/a"));
    EXPECT_TRUE(InView(".telva/.synchronizing"));
}

TEST_F(ViewTree, AnIgnoredFolderCarriesItsMarkerAndKeepsItWhileItExists) {
    CTelvaSession& s = OpenView();
    ::mkdir(P("local/d").c_str(), 0755);
    // After the path come the error kind, the mode and whether it is a folder. A folder's mark is
    // a file of its own inside the mirror folder, because the mirror folder may also exist merely
    // to hold marks of things below it.
    ASSERT_TRUE(s.MarkErrorIgnorePath(V(L"d"), 1, 1, TRUE));
    EXPECT_TRUE(InView(".telva/.errorignore/d/.telva/.errorignorefolder"));
    ASSERT_EQ(m_window.m_mainPageRefreshes.size(), 1u);
    EXPECT_EQ(m_window.m_mainPageRefreshes[0], 1u);
    // Gives the mirror folder a second occupant, so that the removal that follows has something to
    // spare.
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"d\\f.txt.file"), s.m_strErrorIgnoreMarkerPath, 1, FALSE));

    // The folder is still there: removing its ignore mark keeps what is ignored below it.
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"d"), s.m_strErrorIgnoreMarkerPath, 2, TRUE));
    EXPECT_FALSE(InView(".telva/.errorignore/d/.telva"));
    EXPECT_TRUE(InView(".telva/.errorignore/d/f.txt.file"));
    // Error kind 2 asks both sides: still here locally, the folder is marked again.
    ASSERT_TRUE(s.MarkErrorIgnorePath(V(L"d"), 2, 2, TRUE));
    EXPECT_TRUE(InView(".telva/.errorignore/d/.telva/.errorignorefolder"));
    // Gone on both sides (no NAS copy either): its entries go, view entry and all.
    ::rmdir(P("local/d").c_str());
    ::mkdir(VP("d").c_str(), 0755);
    GiveLocalNas(s);
    // The same call as the one that marked the folder again; only the folder's existence differs.
    // With neither side holding d, it clears the whole mirror folder instead of writing the
    // marker.
    ASSERT_TRUE(s.MarkErrorIgnorePath(V(L"d"), 2, 2, TRUE));
    EXPECT_FALSE(InView(".telva/.errorignore/d"));
    EXPECT_FALSE(InView("d")) << "the view entry went too";
    EXPECT_FALSE(s.MarkErrorIgnorePath(V(L"d"), 3, 2, TRUE)) << "mode 2 needs error kind 2";
    // An empty path is refused even with the error kind and mode that were accepted for d above.
    EXPECT_FALSE(s.MarkErrorIgnorePath(CString(), 1, 1, TRUE));
}

TEST_F(ViewTree, OverlayRefreshesNameTheLocalPathAndItsSynchronizingMirror) {
    // Set before the session is opened; the request checked below carries this ID.
    m_pair.unSessionID = 4;
    CTelvaSession& s = OpenView();
    GiveLocalNas(s);
    const CString local = W("local\\d\\f.txt");
    // Four paths are reported: one in the local folder, one on the NAS, one in the destination
    // cache and one under none of these roots. The last yields no request, hence three in all.
    s.MapToPeerPath(local, 1, nullptr);
    s.MapToPeerPath(W("nas\\d\\g.txt"), 1, nullptr);
    s.MapToPeerPath(W("info\\.destcache\\d\\h.txt"), 1, nullptr);
    s.MapToPeerPath(L"C:\\elsewhere\\x", 1, nullptr);
    const auto requests = m_window.OverlayRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].localPath, local);
    // The mirror path in the request ends in the plain file name, without the ".file" that the
    // marks themselves carry.
    EXPECT_EQ(requests[0].synchronizingPath, s.m_strSynchronizingMarkerPath + L"\\d\\f.txt");
    EXPECT_EQ(requests[0].localRoot, W("local"));
    EXPECT_EQ(requests[0].flag, 1);
    EXPECT_EQ(requests[0].connectionId, 1u);
    EXPECT_EQ(requests[0].sessionId, 4u);
    // The root is exchanged and the rest is kept: nas\d\g.txt becomes local\d\g.txt, and the cache
    // path below is translated the same way.
    EXPECT_EQ(requests[1].localPath, W("local\\d\\g.txt"));
    EXPECT_EQ(requests[2].localPath, W("local\\d\\h.txt"));
}

TEST_F(ViewTree, NotSyncedFoldersAreFoundByTheirFirstComponent) {
    CTelvaSession& s = OpenView();
    GiveLocalNas(s);
    // Entries start with a slash and may end in one. They are compared with the first component
    // below the tree's root, regardless of case: local\Skip\deeper gives "Skip" and matches
    // "/Skip".
    s.m_SelectiveSyncFolders = {L"/Skip", L"/Media/"};
    EXPECT_TRUE(s.IsNotSyncFolder(W("local\\skip"), TRUE, &s.m_MonitoredPathInfo));
    EXPECT_TRUE(s.IsNotSyncFolder(W("local\\Skip\\deeper"), TRUE, &s.m_MonitoredPathInfo));
    EXPECT_TRUE(s.IsNotSyncFolder(W("nas\\media"), TRUE, &s.m_DestPathInfo));
    // The whole component has to match; a shared beginning is not enough.
    EXPECT_FALSE(s.IsNotSyncFolder(W("local\\Skipped"), TRUE, &s.m_MonitoredPathInfo));
    EXPECT_FALSE(s.IsNotSyncFolder(W("local\\skip"), FALSE, &s.m_MonitoredPathInfo)) << "folders only";
    // The root itself has no component below it that could match.
    EXPECT_FALSE(s.IsNotSyncFolder(W("local"), TRUE, &s.m_MonitoredPathInfo));
}

// ---- the archive

const FILETIME kNasTime{0x5A000000u, 0x01DA0000u};

// Adds a NAS folder to the view tree, because an archive entry is judged by comparing its recorded
// size and time with the file it stands for.
class Archive : public ViewTree {
protected:
    CTelvaSession& OpenArchive() {
        CTelvaSession& s = OpenView();
        GiveLocalNas(s);
        return s;
    }
    // The NAS file and its archive entry with the NAS size and time.
    void ArchiveNasFile(CTelvaSession& s, const std::string& rel, const std::string& bytes) {
        const std::string nas = P("nas/" + rel);
        telvatest::WriteFileBytes(nas, bytes);
        CString windows = W("nas\\" + rel);
        windows.Replace(L'/', L'\\');
        // OPEN_EXISTING leaves the bytes just written alone, so the size still agrees with the one
        // recorded below.
        HANDLE file = CreateFileW(windows, GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Writing stamped the file with the current time. It has to be set to the recorded time
        // after the last write, or the entry would count as outdated from the start.
        SetFileTime(file, nullptr, nullptr, &kNasTime);
        CloseHandle(file);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = static_cast<LONGLONG>(bytes.size());
        info->ftLastWriteTime = kNasTime;
        CString view = V(CString(rel.c_str()) + L".file");
        view.Replace(L'/', L'\\');
        // The entry is written directly with its own figures, so no view record is needed to copy
        // from. The mask names the two fields filled in above. A failed ASSERT leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, view, s.m_strArchivePath, 1, FALSE, FALSE, info.get(),
                                 NORB_VIEW_TIME | NORB_VIEW_SIZE));
    }
    CString N(const std::string& rel) const {
        CString path = W("nas\\" + rel);
        path.Replace(L'/', L'\\');
        return path;
    }
};

TEST_F(Archive, AnArchivedFileStaysFilteredUntilItsNasCopyChanges) {
    CTelvaSession& s = OpenArchive();
    ArchiveNasFile(s, "report.txt", "twelve bytes");
    EXPECT_TRUE(s.IsArchiveFilter(N("report.txt"), &s.m_DestPathInfo, FALSE));
    EXPECT_TRUE(InView(".telva/.archive/report.txt.file"));
    EXPECT_GE(LogLinesWith(L"::IsArchiveFilter("), 0u);

    // The size goes from 12 to 17 bytes and the write also moves the time, so the entry no longer
    // fits the file.
    telvatest::WriteFileBytes(P("nas/report.txt"), "a longer text now");
    // The question has a side effect: finding the entry outdated, IsArchiveFilter also deletes it.
    EXPECT_FALSE(s.IsArchiveFilter(N("report.txt"), &s.m_DestPathInfo, FALSE))
        << "changed on the NAS: synced again";
    EXPECT_FALSE(InView(".telva/.archive/report.txt.file")) << "the stale entry is gone";
}

TEST_F(Archive, AFailedNasRequestKeepsTheEntryButAMissingNasFileDropsIt) {
    CTelvaSession& s = OpenArchive();
    ArchiveNasFile(s, "a.txt", "abc");
    // The file is still there; only opening it fails. The session must tell this apart from a file
    // that does not exist, which is the second half of the test.
    m_engine.FailCall(fakenorb::Call::Open, N("a.txt").GetString(), 53);
    EXPECT_TRUE(s.IsArchiveFilter(N("a.txt"), &s.m_DestPathInfo, FALSE))
        << "a network error undoes no smart delete";
    EXPECT_TRUE(InView(".telva/.archive/a.txt.file"));
    // Code 0 lifts the failure, so the next request reaches the disk and gets a real "not found".
    m_engine.FailCall(fakenorb::Call::Open, N("a.txt").GetString(), 0);

    ::unlink(P("nas/a.txt").c_str());
    EXPECT_FALSE(s.IsArchiveFilter(N("a.txt"), &s.m_DestPathInfo, FALSE));
    EXPECT_FALSE(InView(".telva/.archive/a.txt.file"));
}

TEST_F(Archive, AnEntryWhoseFiguresCannotBeReadIsKept) {
    CTelvaSession& s = OpenArchive();
    // The failures are tied to the entry in the archive tree, not to the NAS file, which stays
    // readable throughout.
    const CString entry = s.m_strArchivePath + L"\\a.txt.file";
    const struct {
        const char* what;
        fakenorb::Call call;
    } cases[] = {
        {"the entry's file information", fakenorb::Call::GetFileInformation},
        {"the entry's own record", fakenorb::Call::GetViewFileInfo},
    };
    // Each round writes the file and its entry anew. In the second round the entry already exists,
    // and adding it again still succeeds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveNasFile(s, "a.txt", "abc");
        m_engine.FailCall(c.call, entry.GetString(), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(s.IsArchiveFilter(N("a.txt"), &s.m_DestPathInfo, FALSE)) << "the smart delete holds";
        EXPECT_TRUE(InView(".telva/.archive/a.txt.file"));
        m_engine.FailCall(c.call, entry.GetString(), 0);
    }

    // A file of the NAS mirror whose record cannot be read.
    ASSERT_TRUE(s.m_bUseDestCache);
    // A file of the destination cache is empty on disk; its size and time come from the view
    // record written through the handle below, so that record is what gets compared.
    const CString cached = CString(s.m_DestCachePathInfo.szConnectPath) + L"\\c.txt";
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile4(cached, 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, s.m_DestCachePathInfo.hConnection,
                            FALSE, FALSE, L"", nullptr, &file),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    info->llFileSize = 3;
    info->ftLastWriteTime = kNasTime;
    ASSERT_EQ(NorbSetViewFileInfo(info.get(), file, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
    NorbCloseFile(&file);
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, V(L"c.txt.file"), s.m_strArchivePath, 1, FALSE, FALSE,
                             info.get(), NORB_VIEW_TIME | NORB_VIEW_SIZE));
    // Checked first without a failure: 3 bytes and kNasTime on both sides. The next check then
    // differs only in the unreadable record.
    EXPECT_TRUE(s.IsArchiveFilter(cached, &s.m_DestCachePathInfo, FALSE)) << "the same figures";
    // This time the file's own record fails and not the entry's. Unreadable figures on either side
    // leave the entry in place.
    m_engine.FailCall(fakenorb::Call::GetViewFileInfo, cached.GetString(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(s.IsArchiveFilter(cached, &s.m_DestCachePathInfo, FALSE));
    EXPECT_TRUE(InView(".telva/.archive/c.txt.file"));
    m_engine.FailCall(fakenorb::Call::GetViewFileInfo, cached.GetString(), 0);
}

TEST_F(Archive, AFileInAnArchivedFolderIsFilteredByTheFolderMarker) {
    CTelvaSession& s = OpenArchive();
    ::mkdir(P("nas/d").c_str(), 0755);
    ::mkdir(P("nas/d/e").c_str(), 0755);
    telvatest::WriteFileBytes(P("nas/d/e/f.txt"), "x");
    EXPECT_FALSE(s.IsArchiveFilter(N("d/e/f.txt"), &s.m_DestPathInfo, FALSE)) << "no archive tree yet";
    // One marker for d is all that gets written; neither e nor f.txt receives an entry of its own.
    s.AddArchivePath(V(L"d"), TRUE);
    EXPECT_TRUE(InView(".telva/.archive/d/.telva/.archivefolder"));
    // The file has no entry, so the answer comes from a folder above it: d\e has no marker, d has
    // one. The folder e is answered in the same way.
    EXPECT_TRUE(s.IsArchiveFilter(N("d/e/f.txt"), &s.m_DestPathInfo, FALSE));
    EXPECT_TRUE(s.IsArchiveFilter(N("d/e"), &s.m_DestPathInfo, TRUE));
    EXPECT_FALSE(s.IsArchiveFilter(N("other.txt"), &s.m_DestPathInfo, FALSE));
}

TEST_F(Archive, RemovingTheLastMarkerRemovesTheMirrorFolder) {
    CTelvaSession& s = OpenArchive();
    s.AddArchivePath(V(L"d"), TRUE);
    s.AddArchivePath(V(L"k"), TRUE);
    ::mkdir(P("nas/k").c_str(), 0755);
    ArchiveNasFile(s, "k/f.txt", "x");
    CString found;
    // The second TRUE makes the search remove the marker it finds, and the marker's path is still
    // reported through found.
    EXPECT_TRUE(s.FindArchiveFile(W("local\\d"), &s.m_MonitoredPathInfo, TRUE, TRUE, &found, nullptr));
    EXPECT_EQ(found, s.m_strArchivePath + L"\\d\\.telva\\.archivefolder");
    EXPECT_FALSE(InView(".telva/.archive/d")) << "nothing else was archived below it";
    EXPECT_TRUE(s.FindArchiveFile(W("local\\k"), &s.m_MonitoredPathInfo, TRUE, TRUE, &found, nullptr));
    EXPECT_TRUE(InView(".telva/.archive/k/f.txt.file")) << "an archived file below keeps the folder";
    EXPECT_FALSE(InView(".telva/.archive/k/.telva/.archivefolder"));
    // The mirror folder k still exists for f.txt, but a file's entry does not count as the
    // folder's marker, so a second search finds nothing.
    EXPECT_FALSE(s.FindArchiveFile(W("local\\k"), &s.m_MonitoredPathInfo, TRUE, TRUE, &found, nullptr));
    // The result is a Win32 error code, 0 for success, unlike the TRUE and FALSE of the calls
    // above. The path may come from the local tree, since entries are found by the part below the
    // root.
    EXPECT_EQ(s.RemoveArchivePath(W("local\\k\\f.txt"), &s.m_MonitoredPathInfo, FALSE), 0);
    EXPECT_FALSE(InView(".telva/.archive/k/f.txt.file"));
    EXPECT_EQ(s.RemoveArchivePath(W("local\\k\\f.txt"), &s.m_MonitoredPathInfo, FALSE), ERROR_FILE_NOT_FOUND);
}

TEST_F(Archive, AViewRecordIsCopiedIntoTheArchiveWithItsFolders) {
    CTelvaSession& s = OpenArchive();
    ::mkdir(VP("d").c_str(), 0755);
    ::mkdir(VP("d/e").c_str(), 0755);
    HANDLE record = nullptr;
    // The folders d and e exist only in the view so far, so AddArchivePath has to create their
    // counterparts in the archive itself.
    ASSERT_EQ(NorbOpenFile4(V(L"d\\e\\f.txt.file"), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                            s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &record),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    // No NAS file backs this record, so reading 5 back from the archive shows that the record was
    // copied and not worked out afresh.
    info->llFileSize = 5;
    info->ftLastWriteTime = kNasTime;
    NorbSetViewFileInfo(info.get(), record, NORB_VIEW_TIME | NORB_VIEW_SIZE);
    NorbCloseFile(&record);
    EXPECT_TRUE(s.AddArchivePath(V(L"d\\e\\f.txt.file"), FALSE));
    auto back = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfoByPath(s.m_ViewPathInfo.hConnection, 2,
                                          s.m_strArchivePath + L"\\d\\e\\f.txt.file", NORB_VIEW_SIZE, FALSE,
                                          back.get()));
    EXPECT_EQ(back->llFileSize, 5);
    // Without a view file there is nothing to copy. The single log line belongs to this call; the
    // successful one before it wrote none.
    EXPECT_FALSE(s.AddArchivePath(V(L"gone.file"), FALSE));
    EXPECT_EQ(LogLinesWith(L"::AddArchivePath("), 1u);
}

} // namespace
