// What a pair settles after a scan, against the real engine and the NAS emulator on
// loopback, whose tree keeps names that differ only in case side by side and holds the
// characters the PC cannot: names that clash once mapped, the special-character table's
// upkeep, and groups of names that differ only in case.
#include "SessionNasRig.h"

#include "FileBytes.h"
#include "PromptDialogs.h"

#include <string>
#include <sys/stat.h>

namespace {

// "a：b" with the full-width colon.
const std::string kColon = "\xEF\xBC\x9A";

// Drives single steps of the session by hand: a test puts items on both sides, adds table rows,
// calls one session method, and then reads the disk, the table and the queues. The helpers write
// straight into the emulator's share folder and the pair's local folder, so no sync has to run
// first.
class SettleNas : public telvatest::SessionNasRig {
protected:
    void Prepare() override {
        m_connection.m_strSyncServiceVersion = L"5.0.1"; // names with special characters are in use
        // The rename test at the end counts on this: with the setting off it expects scans and no
        // build action.
        m_window.m_bUseDestCache = FALSE;
    }
    void SetUp() override {
        SessionNasRig::SetUp();
        // The helpers and tests use the table without a null check. A fatal failure in SetUp keeps
        // the test body from running, so a missing table is reported here and does not crash
        // later.
        ASSERT_NE(m_session->m_pSpecialCharFileTable, nullptr);
    }

    CString L(const std::string& rel) const { return W("local/" + rel); }
    // The path as the session knows it, from the share name on. NasFile and NasDir take the same
    // relative name but work on the emulator's folder on disk.
    static CString Nas(const std::string& rel) {
        return CString(win32::Utf8ToWide("/Public/Sync/" + rel).c_str());
    }
    // The default bytes differ from LocalFile's, so a file made with defaults on both sides counts
    // as two different contents.
    void NasFile(const std::string& rel, const std::string& bytes = "nas") {
        telvatest::WriteFileBytes(m_dir + "/nas/shares/Public/Sync/" + rel, bytes);
    }
    void NasDir(const std::string& rel) { ::mkdir((m_dir + "/nas/shares/Public/Sync/" + rel).c_str(), 0755); }
    void LocalFile(const std::string& rel, const std::string& bytes = "local") {
        telvatest::WriteFileBytes(m_dir + "/local/" + rel, bytes);
    }
    // lstat looks at the entry itself, so even a link whose target is gone counts as an existing
    // name.
    bool LocalExists(const std::string& rel) const {
        struct stat st {};
        return ::lstat((m_dir + "/local/" + rel).c_str(), &st) == 0;
    }
    // A mapped item: its NAS name (relative, with the special character) and local name.
    void Row(const std::string& nas, const std::string& local, int isDir) {
        SpecialCharFileRecord row;
        // The two full paths start differently: Row("a:b", local, 0) stores "/a:b" for the NAS and
        // a backslash before the local name. LocalNameOf looks up by the first form and returns
        // the second. Path is the root, so this helper suits top-level items only.
        row.DestFullPath = CString(win32::Utf8ToWide("/" + nas).c_str());
        row.SrcFullPath = CString(win32::Utf8ToWide("\\" + local).c_str());
        row.Path = L"/";
        row.DestFileName = CString(win32::Utf8ToWide(nas).c_str());
        row.SrcFileName = CString(win32::Utf8ToWide(local).c_str());
        row.IsDir = isDir;
        // A fatal assertion in a helper leaves only the helper; the test is marked failed but goes
        // on.
        ASSERT_GE(m_session->m_pSpecialCharFileTable->InsertDataAtTail(&row), 0);
    }
    CString LocalNameOf(const std::string& nas) {
        SpecialCharFileRecord row;
        // The text for a miss lacks the leading backslash of the names Row stores, so it cannot be
        // mistaken for one.
        if (!m_session->TranslateSpecialCharPath(CString(win32::Utf8ToWide("/" + nas).c_str()), L'/', &row))
            return L"(no row)";
        return row.SrcFullPath;
    }
    // The queued scans and build-cache actions as "local <path>", "nas <path>", "build <path>"
    // (paths as given), emptied.
    std::vector<std::wstring> Queued() {
        std::vector<std::wstring> out;
        // The scan queue is drained before the build queue. Scans therefore come first in the
        // result whatever the order of queuing, and the tests that compare the whole list depend
        // on that.
        for (CFileActionQueue* queue : {&m_session->m_ScanFileActQue, &m_session->m_BuildFullCacheActQue}) {
            CFileAction* action = nullptr;
            while (queue->GetDataAtHead(&action, TRUE) == 1 && action) {
                // An action without a scan context gives null here and is listed as "local" unless
                // it came from the build queue.
                auto* context = dynamic_cast<CScanPathContext*>(action->pContext);
                const bool build = queue == &m_session->m_BuildFullCacheActQue;
                out.push_back(std::wstring(build                                 ? L"build "
                                           : context && context->IsDuringRestore ? L"nas "
                                                                                 : L"local ") +
                              action->FileName.GetString());
                // The path has been copied into the result by now; the action taken from the queue
                // is this helper's to delete.
                CFileActionQueue::DeleteAction(action);
            }
        }
        return out;
    }
    // For tests that accept further entries in the queues; those that allow none compare the whole
    // vector.
    bool QueuedHas(const std::vector<std::wstring>& queued, const std::wstring& entry) {
        return std::find(queued.begin(), queued.end(), entry) != queued.end();
    }
};

// ---------------------------------------------------------------------------------------
// Names that clash once mapped

TEST_F(SettleNas, AMappedItemMovesAsideToTheFirstFreeNumberedName) {
    // The cases run one after another in the same session and folders, so each uses its own
    // letters and cannot meet the names left by an earlier one.
    struct Case {
        const char* what;
        std::string nasName; // A's NAS name, B's is the same with the substitute
        bool folder;
        std::string taken; // "pc", "nas" or "table": the first numbered name is taken there
        std::string expected;
    } cases[] = {
        {"a file", "a:b.txt", false, "", "a" + kColon + "b(1).txt"},
        {"the first name taken on the PC", "c:d.txt", false, "pc", "c" + kColon + "d(2).txt"},
        {"the first name taken on the NAS", "e:f.txt", false, "nas", "e" + kColon + "f(2).txt"},
        {"the first name taken in the table", "g:h.txt", false, "table", "g" + kColon + "h(2).txt"},
        {"a name without a dot", "na:me", false, "", "na" + kColon + "me(1)"},
        {"a folder with a dot", "x:z.y", true, "", "x" + kColon + "z(1).y"},
    };
    for (const Case& c : cases) {
        // Puts the substitute in place of the colon: "a:b.txt" is cut at index 1 into "a" and
        // "b.txt" and joined again around kColon.
        const std::string mapped =
            c.nasName.substr(0, c.nasName.find(':')) + kColon + c.nasName.substr(c.nasName.find(':') + 1);
        // The extension runs from the last dot, and is empty without one: ".txt" for the files,
        // ".y" for the folder, nothing for "na:me". The number is expected before it, for folders
        // as well.
        const std::string dot =
            mapped.rfind('.') != std::string::npos ? mapped.substr(mapped.rfind('.')) : "";
        // Sizes are in bytes. The first mapped name has 1 + 3 + 1 + 4 = 9 bytes, and taking off
        // the 4 of ".txt" leaves the 5 of its base. The cut is at an ASCII dot, so it cannot split
        // the substitute.
        const std::string base = mapped.substr(0, mapped.size() - dot.size());
        // Both NAS items exist, one with the real colon and one with the substitute in its name,
        // and both want the same local name. That is the clash.
        if (c.folder) {
            NasDir(c.nasName);
            NasDir(mapped);
            ::mkdir((m_dir + "/local/" + mapped).c_str(), 0755);
        } else {
            // The local file carries A's bytes, as it is the copy of the colon item. Reading "A"
            // under the new name later shows that this very item was moved, not B fetched in its
            // place.
            NasFile(c.nasName, "A");
            NasFile(mapped, "B");
            LocalFile(mapped, "A");
        }
        if (c.taken == "pc")
            LocalFile(base + "(1)" + dot);
        if (c.taken == "nas")
            NasFile(base + "(1)" + dot);
        // Only a row holds the numbered name here, with no file on either side, so the table alone
        // must be enough to rule it out.
        if (c.taken == "table")
            Row("other:" + base + "(1)" + dot, base + "(1)" + dot, 0);
        Row(c.nasName, mapped, c.folder ? 1 : 0);
        // The list is replaced for each case. The unrelated first entry shows that only the moved
        // item's entry is renamed and that the positions stay as they were.
        m_session->m_ShareItemList = {{L("other"), ShareItemRecord{}}, {L(mapped), ShareItemRecord{}}};
        // Parking only notes the path; the clash is settled when ProcessSpecialCharPath works
        // through what was parked.
        m_session->ParkSpecialCharPath(Nas(mapped), c.folder);
        m_session->ProcessSpecialCharPath(nullptr);

        EXPECT_TRUE(LocalExists(c.expected)) << c.what;
        EXPECT_FALSE(LocalExists(mapped)) << c.what << ": the name is free for the NAS item that claims it";
        if (!c.folder)
            EXPECT_EQ(telvatest::ReadFileBytes(m_dir + "/local/" + c.expected), "A") << c.what;
        // The row is still found by the NAS name, which did not change; only its local side
        // follows the move.
        EXPECT_EQ(LocalNameOf(c.nasName), CString(win32::Utf8ToWide("\\" + c.expected).c_str())) << c.what;
        EXPECT_EQ(m_session->m_ShareItemList[1].first, L(c.expected))
            << c.what << ": its share item follows it";
        EXPECT_EQ(m_session->m_ShareItemList[0].first, L("other")) << c.what;
        // Taken once per case, because reading empties the queues; the three checks below share
        // this copy.
        const auto queued = Queued();
        // Both local names need a scan, the new one because the item is there now and the old one
        // because it is free for B. The build action goes to the NAS path that claims the old
        // name.
        EXPECT_TRUE(QueuedHas(queued, L"local " + std::wstring(L(c.expected).GetString()))) << c.what;
        EXPECT_TRUE(QueuedHas(queued, L"local " + std::wstring(L(mapped).GetString()))) << c.what;
        EXPECT_TRUE(QueuedHas(queued, L"build " + std::wstring(Nas(mapped).GetString()))) << c.what;
        EXPECT_EQ(m_session->GetPendingPostProcessCount(), 0u) << c.what << ": the parked path is taken out";
    }
}

// Four parked paths that need no move: a name without a substitute, one with the raw colon, one
// that does not exist on the NAS, and one with nothing local in its way. Only the last leaves work
// behind.
TEST_F(SettleNas, ParkedPathsThatCannotClashAreDroppedOrRebuilt) {
    NasFile("plain.txt");
    NasFile("r:aw.txt");
    NasFile("lo" + kColon + "ne.txt"); // no local item, no row
    m_session->ParkSpecialCharPath(Nas("plain.txt"), FALSE);
    m_session->ParkSpecialCharPath(Nas("r:aw.txt"), FALSE);
    m_session->ParkSpecialCharPath(Nas("go" + kColon + "ne.txt"), FALSE); // not on the NAS
    m_session->ParkSpecialCharPath(Nas("lo" + kColon + "ne.txt"), FALSE);
    m_session->ProcessSpecialCharPath(nullptr);
    const auto queued = Queued();
    // The whole list is compared, so an extra action for one of the three dropped paths would fail
    // here too.
    EXPECT_EQ(queued, (std::vector<std::wstring>{
                          L"local " + std::wstring(L("lo" + kColon + "ne.txt").GetString()),
                          L"build " + std::wstring(Nas("lo" + kColon + "ne.txt").GetString())}))
        << "only the item without a clash is rebuilt and rescanned";
    EXPECT_EQ(m_session->GetPendingPostProcessCount(), 0u);
}

// ---------------------------------------------------------------------------------------
// The table's upkeep

TEST_F(SettleNas, TheCleanUpKeepsWhatMayNotBeOnTheNasAndDropsEveryRow) {
    // Three mapped items with different fates: a file whose two sides differ, a folder with a file
    // that the NAS lacks, and a folder that is empty on both sides.
    NasFile("d:iff.txt", "the NAS copy");
    LocalFile("d" + kColon + "iff.txt", "changed on the PC");
    NasDir("f:ull");
    ::mkdir((m_dir + "/local/f" + kColon + "ull").c_str(), 0755);
    LocalFile("f" + kColon + "ull/never-uploaded.txt");
    NasDir("e:mpty");
    ::mkdir((m_dir + "/local/e" + kColon + "mpty").c_str(), 0755);
    Row("d:iff.txt", "d" + kColon + "iff.txt", 0);
    Row("f:ull", "f" + kColon + "ull", 1);
    Row("e:mpty", "e" + kColon + "mpty", 1);
    // The feature is switched off before the clean-up, while the rows and local items from its use
    // are still there.
    m_connection.m_bSpecialCharFileSetting = FALSE;
    m_session->RemoveSpecialCharFiles(nullptr);
    EXPECT_TRUE(LocalExists("d" + kColon + "iff.txt")) << "a local change is never lost";
    EXPECT_TRUE(LocalExists("f" + kColon + "ull/never-uploaded.txt")) << "a folder that holds items stays";
    EXPECT_FALSE(LocalExists("e" + kColon + "mpty")) << "an empty folder goes";
    // Zero rows are expected although two of the three local items stay: keeping an item does not
    // keep its row.
    EXPECT_EQ(m_session->m_pSpecialCharFileTable->GetRecordNumber(), 0);
}

TEST_F(SettleNas, StaleRowsGoOnlyWhenBothSidesAreGoneAndTheCentreListsTopItems) {
    // The four rows cover the combinations: on the NAS only, on the PC only, on neither side
    // ("g:one.txt", which is never created) and on both.
    NasFile("n:as-only.txt");
    LocalFile("l" + kColon + "ocal-only.txt");
    LocalFile("b" + kColon + "oth.txt");
    NasFile("b:oth.txt");
    Row("n:as-only.txt", "n" + kColon + "as-only.txt", 0);
    Row("l:ocal-only.txt", "l" + kColon + "ocal-only.txt", 0);
    Row("g:one.txt", "g" + kColon + "one.txt", 0);
    Row("b:oth.txt", "b" + kColon + "oth.txt", 0);
    m_session->CleanSpecialCharFiles();
    EXPECT_EQ(LocalNameOf("g:one.txt"), L"(no row)");
    EXPECT_NE(LocalNameOf("n:as-only.txt"), L"(no row)") << "one side gone keeps the row";
    EXPECT_NE(LocalNameOf("l:ocal-only.txt"), L"(no row)");

    // The NAS-only row survives the clean-up but is not listed. Two remain, and the local-only
    // item is expected first, as its row was added before that of "b:oth.txt".
    std::vector<SpecialCharFileInfo> list;
    m_session->GetSpecialCharFileList(list);
    ASSERT_EQ(list.size(), 2u) << "items whose local item exists";
    EXPECT_EQ(list[0].strShownPath, L"local\\") << "the local folder's leaf and one backslash";
    EXPECT_EQ(list[0].strNasName, L"l:ocal-only.txt");
    EXPECT_EQ(list[0].strLocalPath, L("l" + kColon + "ocal-only.txt"));
}

// ---------------------------------------------------------------------------------------
// Names that differ only in case

TEST_F(SettleNas, GroupsOfNamesThatDifferOnlyInCaseAreAskedAboutOnce) {
    NasFile("A.txt");
    NasFile("a.txt");
    LocalFile("a.txt");
    NasFile("Solo.txt"); // no local item
    NasFile("same.txt"); // the local name exactly
    LocalFile("same.txt");
    NasDir("Kind"); // a NAS folder, a local file
    LocalFile("kind");
    // Besides the real groups, the list holds a path outside the pair's folder and "a.txt.bak",
    // which was never created. Neither may lead to a question.
    m_session->m_CaseConflictPathList = {Nas("A.txt"),    L"/Other/x.txt", Nas("a.txt"), Nas("a.txt.bak"),
                                         Nas("Solo.txt"), Nas("same.txt"), Nas("Kind")};
    CaseConflictPrompt prompt;
    std::vector<std::vector<CString>> groups;
    std::vector<CString> displays;
    // Each successful call fills the prompt for one group; paths that need no question are settled
    // on the way. The loop ends when nothing is left to ask.
    while (m_session->CaseConflictPath(&prompt)) {
        // Files and folders come in separate lists and are joined here. The same prompt is used
        // again, so names left over from the previous group would show up in the comparison.
        std::vector<CString> names = prompt.NasFileNames;
        names.insert(names.end(), prompt.NasFolderNames.begin(), prompt.NasFolderNames.end());
        groups.push_back(names);
        displays.push_back(prompt.strLocalDisplayPath);
    }
    // The shortest path is settled first.
    ASSERT_EQ(groups.size(), 2u);
    // "/Public/Sync/Kind" has 17 characters and "/Public/Sync/A.txt" has 18, so the folder comes
    // first although it was listed last.
    EXPECT_EQ(groups[0], std::vector<CString>{L"Kind"}) << "a folder against a file is asked";
    EXPECT_EQ(displays[0], L("kind"));
    EXPECT_EQ(groups[1], (std::vector<CString>{L"A.txt", L"a.txt"}))
        << "one question for both, the other path consumed";
    EXPECT_EQ(displays[1], L("a.txt"));
    // The paths that led to no question must be gone as well, or they would come up again at the
    // next call.
    EXPECT_TRUE(m_session->m_CaseConflictPathList.empty());
    const auto queued = Queued();
    EXPECT_EQ(queued, std::vector<std::wstring>{L"nas " + std::wstring(Nas("Solo.txt").GetString())})
        << "one NAS entry without a local item is scanned from the NAS; the exact match needs nothing";
}

TEST_F(SettleNas, TheAnswerRenamesOnTheNasAndScansTheKeptItem) {
    // Different bytes in the two files show afterwards which of them was renamed.
    NasFile("A.txt", "upper");
    NasFile("a.txt", "lower");
    LocalFile("a.txt", "lower");
    m_session->m_CaseConflictPathList = {Nas("A.txt"), Nas("a.txt")};
    CaseConflictPrompt prompt;
    // The prompt filled here is handed back with the answers in it, so the question has to come
    // before ProcessCaseConflictList.
    ASSERT_EQ(m_session->CaseConflictPath(&prompt), 1);
    // The answers map a full NAS path to the full new path, not just to a new leaf name.
    prompt.FileRenames[std::wstring(Nas("A.txt").GetString())] = Nas("A (2).txt");
    prompt.FileRenames[std::wstring(Nas("a.txt").GetString())] = Nas("a.TXT"); // only the case: kept
    m_session->ProcessCaseConflictList(&prompt);
    EXPECT_EQ(telvatest::ReadFileBytes(m_dir + "/nas/shares/Public/Sync/A (2).txt"), "upper");
    EXPECT_EQ(telvatest::ReadFileBytes(m_dir + "/nas/shares/Public/Sync/a.txt"), "lower")
        << "a new name that differs only in case is not a rename";
    const auto queued = Queued();
    // The scan is queued for the new name; the old one no longer exists on the NAS.
    EXPECT_TRUE(QueuedHas(queued, L"nas " + std::wstring(Nas("A (2).txt").GetString())));
    EXPECT_TRUE(QueuedHas(queued, L"nas " + std::wstring(Nas("a.txt").GetString()))) << "the kept item";
    for (const std::wstring& entry : queued)
        EXPECT_EQ(entry.rfind(L"build ", 0), std::wstring::npos)
            << "without the mirror only scans: " << entry;
}

} // namespace
