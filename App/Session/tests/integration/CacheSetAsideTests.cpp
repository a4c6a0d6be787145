// The old cache tree of a full polling set aside beside the cache root and removed after,
// against the real engine on a scratch folder: the root the session holds open stays and
// is emptied, the records of its entries go as with the removal in place, and a folder left
// by an earlier run is removed first or, when it cannot be, keeps the tree where it is.
#include "CacheSetAside.h"

#include "FileBytes.h"
#include "NorbTestSupport.h"
#include "PathMap.h"
#include "TestEnv.h"

#include "Norb.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>

namespace {

using norbtest::NamesIn;

bool Exists(const std::string& posix) {
    struct stat st {};
    return ::lstat(posix.c_str(), &st) == 0;
}

class CacheSetAside : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("pair");
        m_root = m_dir + "/.destcache";
        ASSERT_EQ(::mkdir(m_root.c_str(), 0755), 0);
        ASSERT_EQ(norbtest::OpenTree(W(m_root), m_tree), 0);
        // The session's own handle on its cache root: read and write shared, not delete.
        ASSERT_EQ(NorbOpenFile(W(m_root).c_str(), 2, GENERIC_READ | GENERIC_WRITE, 3, OPEN_ALWAYS, 0, m_tree,
                               TRUE, TRUE, L"", nullptr, &m_rootFile),
                  0);
    }
    void TearDown() override {
        if (m_rootFile)
            NorbCloseFile(&m_rootFile);
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        TelvaTest::TearDown();
    }

    static std::wstring W(const std::string& posix) { return win32::PosixToWindowsPath(posix); }
    // A cache entry as the build writes it: the file and its record of size.
    void Entry(const std::string& rel, LONGLONG size) {
        const std::string posix = m_root + "/" + rel;
        const size_t slash = posix.rfind('/');
        ASSERT_EQ(::system(("mkdir -p '" + posix.substr(0, slash) + "'").c_str()), 0);
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(W(posix).c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0, m_tree, FALSE,
                                FALSE, L"", nullptr, &file),
                  0)
            << rel;
        NorbViewFileInfo info{};
        info.llFileSize = size;
        ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&file);
    }
    LONGLONG RecordedSize(const std::string& rel) {
        NorbViewFileInfo info{};
        return NorbGetViewFileInfoByPath(m_tree, 2, W(m_root + "/" + rel).c_str(), NORB_VIEW_SIZE, 0, &info)
                   ? info.llFileSize
                   : -1;
    }

    std::string m_dir, m_root;
    HANDLE m_tree = nullptr;
    HANDLE m_rootFile = nullptr;
};

TEST_F(CacheSetAside, TheOldTreeLeavesTheRootItsRecordsGoAndTheFolderBesideIsRemovedAfter) {
    struct Case {
        const char* name;
        bool leftover; // a folder of the name beside, left by an earlier run
    };
    for (const Case& c : {Case{"nothing beside", false}, Case{"a folder left beside", true}}) {
        SCOPED_TRACE(c.name);
        Entry("down/a.txt", 7);
        Entry("down/deep/b.txt", 8);
        Entry("top.txt", 9);
        ASSERT_EQ(::mkdir((m_root + "/.telva").c_str(), 0755), 0);
        if (c.leftover) {
            ASSERT_EQ(::mkdir((m_root + ".old").c_str(), 0755), 0);
            telvatest::WriteFileBytes(m_root + ".old/stale.txt", "stale");
            ASSERT_TRUE(Exists(m_root + ".old/stale.txt"));
        }
        ASSERT_EQ(RecordedSize("down/a.txt"), 7);

        // The session gives its root with or without the separator at its end.
        const CString aside = sessioncache::SetEntriesAside(CString((W(m_root) + L"\\").c_str()));
        ASSERT_EQ(aside, CString(W(m_root + ".old").c_str()));
        EXPECT_TRUE(NamesIn(m_root).empty());
        EXPECT_EQ(NamesIn(m_root + ".old"), (std::set<std::string>{".telva", "down", "top.txt"}))
            << "the folder left beside went first, with what it held";
        EXPECT_TRUE(Exists(m_root + ".old/down/deep/b.txt"));

        // The removal in place that follows finds the root empty and drops its records.
        NorbDeleteFileByPath(nullptr, W(m_root).c_str(), FALSE, L"", nullptr);
        EXPECT_TRUE(Exists(m_root)) << "the root the session holds open stays";
        ASSERT_EQ(::mkdir((m_root + "/down").c_str(), 0755), 0);
        telvatest::WriteFileBytes(m_root + "/down/a.txt", "");
        ASSERT_TRUE(Exists(m_root + "/down/a.txt"));
        EXPECT_EQ(RecordedSize("down/a.txt"), -1) << "an entry made anew has no old record";
        EXPECT_EQ(RecordedSize("top.txt"), -1);

        sessioncache::RemoveSetAside(aside);
        EXPECT_FALSE(Exists(m_root + ".old"));
        EXPECT_EQ(NamesIn(m_root), (std::set<std::string>{"down"})) << "nothing of the new tree is touched";
        ASSERT_EQ(::system(("rm -rf '" + m_root + "/down'").c_str()), 0);
    }
}

TEST_F(CacheSetAside, AFolderLeftBesideThatCannotBeRemovedKeepsTheTreeInTheRoot) {
    Entry("down/a.txt", 7);
    ASSERT_EQ(::mkdir((m_root + ".old").c_str(), 0755), 0);
    telvatest::WriteFileBytes(m_root + ".old/held.txt", "held");
    // Held open without delete sharing, so that the earlier run's folder cannot go.
    HANDLE held = nullptr;
    ASSERT_EQ(NorbOpenFile(W(m_root + ".old/held.txt").c_str(), 2, GENERIC_READ, 3, OPEN_EXISTING, 0,
                           nullptr, FALSE, FALSE, L"", nullptr, &held),
              0);
    EXPECT_TRUE(sessioncache::SetEntriesAside(CString(W(m_root).c_str())).IsEmpty());
    NorbCloseFile(&held);
    EXPECT_EQ(NamesIn(m_root), (std::set<std::string>{"down"})) << "nothing was moved";
    EXPECT_EQ(RecordedSize("down/a.txt"), 7);
    EXPECT_EQ(NamesIn(m_root + ".old"), (std::set<std::string>{"held.txt"}));
}

} // namespace
