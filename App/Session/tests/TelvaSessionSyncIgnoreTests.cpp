// Synchronizing a path the user had set aside: the error-ignore marks go and the work
// that brings the path (and a former name of it) back is queued.
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

namespace {

using sessiontest::SessionTest;

// The tests run SyncIgnorePath against real files under the test's local and nas folders, then
// look at two results: whether the ignore tree is empty and which actions wait in the queues.
class SyncIgnore : public SessionTest {
protected:
    // Session calls take these wide paths with backslashes, while P with slashes names the same
    // file for direct disk access.
    CString Local(const std::string& rel) const { return W("local\\" + rel); }
    CString Nas(const std::string& rel) const { return W("nas\\" + rel); }
    // Marks the local path as set aside in the view's error-ignore tree.
    void MarkIgnored(CTelvaSession& s, const CString& local, BOOL isDir) {
        const CString view = s.MapLocalToView(local, isDir);
        ASSERT_FALSE(view.IsEmpty());
        ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, view, s.m_strErrorIgnoreMarkerPath, FILE_ACTION_ADDED, isDir));
        // Confirms that the mark is really there; without it, a later check for an empty tree
        // would pass for the wrong reason.
        ASSERT_FALSE(IgnoreTreeEmpty(s));
    }
    bool IgnoreTreeEmpty(CTelvaSession& s) {
        BOOL empty = TRUE;
        // A nonzero result is taken as a missing tree, which counts as empty just like an existing
        // tree without entries.
        if (s.IsFolderEmpty(&s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath, nullptr, &empty) != 0)
            return true; // no tree at all
        return empty != FALSE;
    }
    // Walks the queue from its head, so the order is kept. The pointers still belong to queued
    // actions and must not be used after the queue is emptied.
    static std::vector<const CFileAction*> Actions(const CFileActionQueue& queue) {
        std::vector<const CFileAction*> all;
        for (const CFileAction* a = queue.Head(); a; a = a->pNext)
            all.push_back(a);
        return all;
    }
    // Adds up five queues, so a total of 1 plus a count of 1 in one of them shows that the other
    // four are empty.
    static size_t Queued(CTelvaSession& s) {
        return s.m_SyncUploadFileActQue.GetCount() + s.m_SyncDownloadFileActQue.GetCount() +
               s.m_SyncDownloadFolderActQue.GetCount() + s.m_ScanFileActQue.GetCount() +
               s.m_BuildFullCacheActQue.GetCount();
    }
};

TEST_F(SyncIgnore, APathOutsideThePairIsNotTakenAndKeepsItsMark) {
    CTelvaSession& s = OpenLive();
    telvatest::WriteFileBytes(P("local/a.txt"), "a");
    MarkIgnored(s, Local("a.txt"), FALSE);
    // The path lies under neither folder of the pair. It is refused before any mark is touched or
    // any work is queued.
    EXPECT_FALSE(s.SyncIgnorePath(W("elsewhere\\a.txt"), CString(), FALSE, FALSE));
    EXPECT_FALSE(IgnoreTreeEmpty(s));
    EXPECT_EQ(Queued(s), 0u);
}

TEST_F(SyncIgnore, ALocalFileLosesItsMarkAndGetsOneLocalScan) {
    CTelvaSession& s = OpenLive();
    telvatest::WriteFileBytes(P("local/a.txt"), "a");
    MarkIgnored(s, Local("a.txt"), FALSE);
    EXPECT_TRUE(s.SyncIgnorePath(Local("a.txt"), CString(), FALSE, FALSE));
    EXPECT_TRUE(IgnoreTreeEmpty(s));
    EXPECT_EQ(Queued(s), 1u);
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
    EXPECT_EQ(Actions(s.m_ScanFileActQue)[0]->FileName, Local("a.txt"));
}

// The call names the local folder, yet the download and the cache build are queued under the NAS
// path; only the scan keeps the local one.
TEST_F(SyncIgnore, ANasSideFolderIsFetchedAgainWithAFreshMirror) {
    CTelvaSession& s = OpenLive();
    ::mkdir(P("local/d").c_str(), 0755);
    ::mkdir(P("nas/d").c_str(), 0755);
    ::mkdir(P("info/.destcache").c_str(), 0755);
    ::mkdir(P("info/.destcache/d").c_str(), 0755);
    // A leftover planted in the mirror: its disappearance shows that the old content was thrown
    // away.
    telvatest::WriteFileBytes(P("info/.destcache/d/old.txt"), "o");
    EXPECT_TRUE(s.SyncIgnorePath(Local("d"), CString(), TRUE, TRUE));
    EXPECT_FALSE(Exists("info/.destcache/d/old.txt")) << "the mirror is built anew";

    // Either download queue may hold the fetch, so both are joined and exactly one action is
    // required overall.
    std::vector<const CFileAction*> downloads = Actions(s.m_SyncDownloadFileActQue);
    for (const CFileAction* a : Actions(s.m_SyncDownloadFolderActQue))
        downloads.push_back(a);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]->Action, static_cast<DWORD>(FILE_ACTION_ADDED));
    EXPECT_EQ(downloads[0]->FileName, Nas("d"));
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 0u);
    ASSERT_EQ(s.m_BuildFullCacheActQue.GetCount(), 1u);
    EXPECT_EQ(Actions(s.m_BuildFullCacheActQue)[0]->FileName, Nas("d"));
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
    EXPECT_EQ(Actions(s.m_ScanFileActQue)[0]->FileName, Local("d"));
}

// The old name is passed but has no file on disk. The single action carries both names, and its
// size of 5 matches the five bytes written to the new file.
TEST_F(SyncIgnore, ARenamedFileThatExistsIsOneRenameAndNothingElse) {
    CTelvaSession& s = OpenLive();
    telvatest::WriteFileBytes(P("local/new.txt"), "12345");
    EXPECT_TRUE(s.SyncIgnorePath(Local("new.txt"), Local("old.txt"), FALSE, FALSE));
    EXPECT_EQ(Queued(s), 1u);
    ASSERT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    const CFileAction* rename = Actions(s.m_SyncUploadFileActQue)[0];
    EXPECT_EQ(rename->Action, static_cast<DWORD>(FILE_ACTION_RENAMED_NEW_NAME));
    EXPECT_EQ(rename->FileName, Local("new.txt"));
    EXPECT_EQ(rename->OldFileName, Local("old.txt"));
    EXPECT_EQ(rename->FileSize, 5);
}

// An invalid session prevents only the queueing: the marks still go and the call still returns
// TRUE.
TEST_F(SyncIgnore, AStoppingPairLosesTheMarksButQueuesNothing) {
    CTelvaSession& s = OpenLive();
    telvatest::WriteFileBytes(P("local/a.txt"), "a");
    MarkIgnored(s, Local("a.txt"), FALSE);
    s.m_bIsValidSession = 0;
    EXPECT_TRUE(s.SyncIgnorePath(Local("a.txt"), CString(), FALSE, FALSE));
    EXPECT_TRUE(IgnoreTreeEmpty(s));
    EXPECT_EQ(Queued(s), 0u);
}

} // namespace
