// Folder operations through the engine, sync texts, names and the version and file-name
// gates of TelvaUtils.
#include "TelvaUtils.h"

#include "Debug.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FileBytes.h"
#include "Norb.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include <sys/stat.h>

namespace {

class TelvaUtilsSync : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("sync");
    }
    void TearDown() override {
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        TelvaTest::TearDown();
    }

    CString W(const std::string& rel = "") const {
        std::wstring w = win32::PosixToWindowsPath(rel.empty() ? m_dir : m_dir + "/" + rel);
        return CString(w.c_str());
    }
    bool Exists(const std::string& rel) const {
        struct stat st;
        return ::lstat((m_dir + "/" + rel).c_str(), &st) == 0;
    }
    bool IsFolder(const std::string& rel) const {
        struct stat st;
        return ::lstat((m_dir + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    std::string m_dir;
    HANDLE m_tree = nullptr;
    fakenorb::Script m_engine;
};

TEST_F(TelvaUtilsSync, OpenParentFolderMakesTheParentOrRefusesAPathWithoutOne) {
    EXPECT_EQ(TelvaUtils::OpenParentFolder(nullptr, 2, L"", TRUE, L"", nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::OpenParentFolder(nullptr, 2, L"name.txt", TRUE, L"", nullptr, nullptr),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(TelvaUtils::OpenParentFolder(nullptr, 2, L"\\name.txt", TRUE, L"", nullptr, nullptr),
              ERROR_PATH_NOT_FOUND)
        << "an empty parent";
    EXPECT_TRUE(m_engine.Calls().empty()) << "no parent, no engine call";

    HANDLE folder = nullptr;
    EXPECT_EQ(TelvaUtils::OpenParentFolder(nullptr, 2, W("a\\b\\file.txt"), TRUE, L"", nullptr, &folder), 0);
    EXPECT_NE(folder, nullptr) << "handed to the caller";
    EXPECT_TRUE(IsFolder("a/b"));
    EXPECT_FALSE(Exists("a/b/file.txt"));
    NorbCloseFile(&folder);
    EXPECT_EQ(TelvaUtils::OpenParentFolder(nullptr, 2, W("c\\"), TRUE, L"", nullptr, nullptr), 0)
        << "a final separator is not the parent's";
    EXPECT_FALSE(Exists("c"));

    m_engine.FailCall(fakenorb::Call::Open, std::wstring(W("x").GetString()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(TelvaUtils::OpenParentFolder(nullptr, 2, W("x\\y"), TRUE, L"", nullptr, nullptr),
              ERROR_ACCESS_DENIED);
}

TEST_F(TelvaUtilsSync, CreateFolderAnswersOneWhenTheFolderIsThere) {
    EXPECT_EQ(TelvaUtils::CreateFolder(W("new\\deeper"), TRUE, nullptr), 1);
    EXPECT_TRUE(IsFolder("new/deeper"));
    EXPECT_EQ(TelvaUtils::CreateFolder(W("new\\deeper"), TRUE, nullptr), 1) << "an existing folder";
    telvatest::WriteFileBytes(m_dir + "/file", "x");
    EXPECT_EQ(TelvaUtils::CreateFolder(W("file\\below"), TRUE, nullptr), 0);
    LONG cancel = 1;
    EXPECT_EQ(TelvaUtils::CreateFolder(W("cancelled"), TRUE, &cancel), 0);
    EXPECT_FALSE(Exists("cancelled"));
}

TEST_F(TelvaUtilsSync, SetViewFileInfoWritesTheEntryAndItsRecord) {
    ASSERT_EQ(::mkdir((m_dir + "/view").c_str(), 0755), 0);
    ASSERT_EQ(NorbOpenConnection(0, 2, W("view"), L"", L"", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"", L"",
                                 L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"", nullptr,
                                 FALSE, nullptr, 1, nullptr, 0, &m_tree, nullptr, nullptr),
              0);
    SyncPathInfo record{};
    record.hConnection = m_tree;
    record.nPathType = 2;
    const LONGLONG size = 123456789012LL;
    const FILETIME time{0x11223344u, 0x01D00000u};
    const CString entry = W("view\\docs\\report.txt");
    EXPECT_EQ(TelvaUtils::SetViewFileInfo(&record, &size, entry, &time), 0);
    EXPECT_TRUE(Exists("view/docs/report.txt"));
    NorbViewFileInfo info{};
    ASSERT_TRUE(NorbGetViewFileInfoByPath(m_tree, 2, entry, NORB_VIEW_ALL, TRUE, &info));
    EXPECT_EQ(info.llFileSize, size);
    EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, time.dwLowDateTime);
    EXPECT_EQ(info.ftLastWriteTime.dwHighDateTime, time.dwHighDateTime);

    EXPECT_EQ(TelvaUtils::SetViewFileInfo(&record, &size, L"", &time), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::SetViewFileInfo(&record, nullptr, entry, &time), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::SetViewFileInfo(nullptr, &size, entry, &time), ERROR_INVALID_PARAMETER);
    m_engine.FailCall(fakenorb::Call::SetViewFileInfo, std::wstring(entry.GetString()), 5);
    EXPECT_EQ(TelvaUtils::SetViewFileInfo(&record, &size, entry, &time), 5);
}

TEST_F(TelvaUtilsSync, DeleteFolderTreeEmptiesTheFolderAndKeepsIt) {
    ASSERT_EQ(::mkdir((m_dir + "/tree").c_str(), 0755), 0);
    EXPECT_EQ(TelvaUtils::DeleteFolderTree(W("tree")), ERROR_NO_MORE_FILES) << "the end of an empty listing";
    ASSERT_EQ(::mkdir((m_dir + "/tree/sub").c_str(), 0755), 0);
    telvatest::WriteFileBytes(m_dir + "/tree/sub/inner.txt", "inner");
    telvatest::WriteFileBytes(m_dir + "/tree/top.txt", "top");
    EXPECT_EQ(TelvaUtils::DeleteFolderTree(W("tree")), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(IsFolder("tree"));
    EXPECT_FALSE(Exists("tree/sub"));
    EXPECT_FALSE(Exists("tree/top.txt"));
    const int missing = TelvaUtils::DeleteFolderTree(W("missing"));
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
}

TEST_F(TelvaUtilsSync, SyncErrorTexts) {
    telvatest::FakeMainWindow window;
    window.m_maxFileListCounts[3] = 20000;
    const CString template5 = TelvaUtils::GetSyncErrorText(5, 3);
    EXPECT_NE(template5.Find(L"maximum of %d files. Limit each folder to less than %d files"), -1)
        << template5.GetString();
    const CString filled = TelvaUtils::GetSyncErrorText(6, 3);
    EXPECT_NE(filled.Find(L"maximum of 20000 files. Limit each folder to less than 20000 files"), -1)
        << filled.GetString();
    EXPECT_NE(TelvaUtils::GetSyncErrorText(6, 4).Find(L"maximum of 0 files"), -1) << "no such connection";
    EXPECT_EQ(TelvaUtils::GetSyncErrorText(1, 0),
              L"Access denied.\n\nClick <a>here</a> to sync again after resolving the issue.");
    EXPECT_EQ(TelvaUtils::GetSyncErrorText(2, 0), L"The filename or file extension is too long.");
    EXPECT_NE(TelvaUtils::GetSyncErrorText(3, 0).Find(L"restore"), -1);
    EXPECT_NE(TelvaUtils::GetSyncErrorText(4, 0).Find(L"delete"), -1);
    EXPECT_TRUE(TelvaUtils::GetSyncErrorText(7, 0).IsEmpty());
    EXPECT_NE(TelvaUtils::GetSyncErrorText(8, 0).Find(L"name contains invalid characters"), -1);
    EXPECT_TRUE(TelvaUtils::GetSyncErrorText(0, 0).IsEmpty());
}

TEST(TelvaUtilsNames, SpeedModesPermissionsAndSessionKeys) {
    const std::pair<int, const wchar_t*> speeds[] = {{0, L"SYNCNOLIMIT"},
                                                     {3, L"SYNCSLOWDOWN"},
                                                     {6, L"SYNCSTOP"},
                                                     {1, L"SYNCNOLIMIT"},
                                                     {-1, L"SYNCNOLIMIT"}};
    for (const auto& [mode, name] : speeds)
        EXPECT_EQ(TelvaUtils::GetSyncSpeedModeName(mode), name) << mode;
    const std::pair<int, const wchar_t*> permissions[] = {
        {0, L"deny"}, {1, L"read only"}, {2, L"r/w"}, {3, L"Unknown"}, {-1, L"Unknown"}};
    for (const auto& [code, name] : permissions)
        EXPECT_EQ(TelvaUtils::GetPermissionName(code), name) << code;
    const std::pair<const wchar_t*, const wchar_t*> keys[] = {
        {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\12", L"TelvaSession12"},
        {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\12\\", L"TelvaSession12"},
        {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\0", L""},
        {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\pair", L""},
        {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\-3", L""},
        {L"", L""},
    };
    for (const auto& [path, name] : keys)
        EXPECT_EQ(TelvaUtils::GetSessionKeyName(path), name) << path;
}

TEST(TelvaUtilsNames, NamedEntriesMatchExactly) {
    struct Entry {
        CString strName;
        int value;
    };
    std::vector<Entry> list{{L"alpha", 1}, {L"Beta", 2}, {L"beta", 3}, {L"beta", 4}};
    int* value = nullptr;
    EXPECT_EQ(TelvaUtils::FindNamedEntry(&list, &value, L"beta"), 2);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 3) << "the first equal entry, case counting";
    EXPECT_EQ(TelvaUtils::FindNamedEntry(&list, static_cast<int**>(nullptr), L"alpha"), 0);
    EXPECT_EQ(TelvaUtils::FindNamedEntry(&list, &value, L"gamma"), -1);
    EXPECT_EQ(TelvaUtils::FindNamedEntry(&list, &value, L""), -1);
    EXPECT_EQ(TelvaUtils::FindNamedEntry(static_cast<std::vector<Entry>*>(nullptr), &value, L"alpha"), -1);
}

TEST(TelvaUtilsGates, WhatsNewFromVersionFive) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"5.0.0", true},    {L"5.0", true},    {L"5", true},      {L"5.1.5.2", true},
        {L"5.0.0.0", true},  {L"10.0.1", true}, {L"4.9.9", false}, {L"4.9.9.1", false},
        {L"4.99.99", false}, {L"0.5", false},   {L"4", false},     {L"", false},
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(TelvaUtils::GetWhatsNewVersion(version), expected) << version;
}

TEST(TelvaUtilsGates, OfficeAndWordNames) {
    struct Case {
        const wchar_t* name;
        bool office, word;
    } cases[] = {
        {L"A.DOCX", true, true},     {L"a.doc", true, true},      {L"a.b.doc", true, true},
        {L"sheet.xls", true, false}, {L"deck.PPTX", true, false}, {L"xlsx", false, false},
        {L"a.docm", false, false},   {L"a.txt", false, false},    {L"doc", false, false},
        {L"", false, false},         {L".doc", true, true},       {L"a.do", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TelvaUtils::IsOfficeFile(c.name), c.office) << c.name;
        EXPECT_EQ(TelvaUtils::IsWordFile(c.name), c.word) << c.name;
    }
}

} // namespace
