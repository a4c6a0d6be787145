// Copies of the NAS endpoint record: a copy owns every text, so a request that writes into
// its copy, or a connection that changes its record meanwhile, never reaches the other.
#include "NorbConnectionInfo.h"

#include "WinError.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

namespace {

// Checks how an NRXConnectionInfo is copied, cloned and freed, how one text field is replaced, and
// how paths are written into the fixed arrays of a SyncPathInfo. Source builds a record whose
// pointers lead into its own strings and arrays, so a copy can be compared by content and by
// address. Records made by CopyConnectionInfo go back through FreeConnectionInfo and those made by
// CloneAnswer through DestroyAnswer. The source record goes to neither, because its texts belong
// to Source.
struct Source {
    std::wstring sid = L"sid-1234";
    std::wstring ori[2] = {L"/home/.Telva/Team/", L""};
    std::wstring real[2] = {L"/share/Team/", L"/share/Other/"};
    // Members are initialised in the order they are declared, so the strings above exist before
    // their addresses are taken here. A copied or moved Source would still point into the first
    // object's strings, so it must stay where it was built.
    LPWSTR oriList[2] = {ori[0].data(), ori[1].data()};
    // The null entry here and the empty string in ori[1] are different cases, and a copy must keep
    // them apart.
    LPWSTR realList[2] = {real[0].data(), nullptr};
    NRXConnectionInfo info{};

    Source() {
        info.bSSL = 1;
        info.bSyncCGI = 1;
        info.lpSid = sid.data();
        std::wcscpy(info.szSlaveID, L"node-2");
        std::wcscpy(info.szProxyServer, L"proxy.lan:3128");
        info.dwProxyMode = 2;
        // One count gives the length of both lists. The slave ID list is left null by the
        // value-initialised record and serves as the absent list.
        info.nTeamFolderCount = 2;
        info.lppOriPathList = oriList;
        info.lppTeamFolderPathList = realList;
    }
};

} // namespace

TEST(NorbConnectionInfo, ACopyHoldsEveryFieldInTextsOfItsOwn) {
    Source source;
    NRXConnectionInfo* copy = norb::CopyConnectionInfo(source.info);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bSSL, 1);
    EXPECT_EQ(copy->bSyncCGI, 1);
    EXPECT_EQ(copy->dwProxyMode, 2);
    EXPECT_STREQ(copy->szSlaveID, L"node-2");
    EXPECT_STREQ(copy->szProxyServer, L"proxy.lan:3128");
    ASSERT_NE(copy->lpSid, nullptr);
    EXPECT_NE(copy->lpSid, source.info.lpSid);
    EXPECT_STREQ(copy->lpSid, L"sid-1234");
    ASSERT_EQ(copy->nTeamFolderCount, 2);
    ASSERT_NE(copy->lppOriPathList, nullptr);
    // The array of pointers must be new as well as the texts in it, because the original array is
    // a member of source.
    EXPECT_NE(copy->lppOriPathList, source.oriList);
    EXPECT_STREQ(copy->lppOriPathList[0], L"/home/.Telva/Team/");
    ASSERT_NE(copy->lppOriPathList[1], nullptr) << "an empty entry stays an entry";
    EXPECT_STREQ(copy->lppOriPathList[1], L"");
    EXPECT_STREQ(copy->lppTeamFolderPathList[0], L"/share/Team/");
    EXPECT_EQ(copy->lppTeamFolderPathList[1], nullptr) << "a missing entry stays missing";
    EXPECT_EQ(copy->lppTeamFolderSlaveIDList, nullptr) << "an absent list stays absent";

    // A request writes into its copy: the source does not change.
    copy->lpSid[0] = L'X';
    copy->lppOriPathList[0][0] = L'X';
    EXPECT_EQ(source.sid, L"sid-1234");
    EXPECT_EQ(source.ori[0], L"/home/.Telva/Team/");
    norb::FreeConnectionInfo(copy);
}

TEST(NorbConnectionInfo, ANegativeTeamFolderCountCopiesNoLists) {
    Source source;
    // The source lists stay filled, so the null lists in the copy follow from the count alone: -1
    // is stored as 0.
    source.info.nTeamFolderCount = -1;
    NRXConnectionInfo* copy = norb::CopyConnectionInfo(source.info);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nTeamFolderCount, 0);
    EXPECT_EQ(copy->lppOriPathList, nullptr);
    EXPECT_EQ(copy->lppTeamFolderPathList, nullptr);
    norb::FreeConnectionInfo(copy);
}

TEST(NorbConnectionInfo, CloneAndDestroyAnswers) {
    Source source;
    NRXConnectionInfo* clone = nullptr;
    EXPECT_EQ(norb::CloneAnswer(nullptr, &clone), ERROR_INVALID_HANDLE);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(norb::CloneAnswer(&source.info, nullptr), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(norb::CloneAnswer(&source.info, &clone), 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->lpSid, L"sid-1234");
    // The out pointer must be empty on entry. Otherwise a record already held there would be
    // overwritten and could no longer be destroyed.
    NRXConnectionInfo* again = clone;
    EXPECT_EQ(norb::CloneAnswer(&source.info, &again), ERROR_INVALID_PARAMETER) << "the out pointer is set";
    EXPECT_EQ(again, clone);
    EXPECT_EQ(norb::DestroyAnswer(clone), 0);
    EXPECT_EQ(norb::DestroyAnswer(nullptr), ERROR_INVALID_PARAMETER);
}

TEST(NorbConnectionInfo, ATextIsReplacedByACopyAndClearedByAnEmptyOne) {
    LPWSTR field = nullptr;
    EXPECT_TRUE(norb::SetConnectionText(field, L"abc"));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field, L"abc");
    EXPECT_TRUE(norb::SetConnectionText(field, L""));
    EXPECT_EQ(field, nullptr);
    // Clearing a field that is already null succeeds too, and it leaves this test nothing to free.
    EXPECT_TRUE(norb::SetConnectionText(field, nullptr));
    EXPECT_EQ(field, nullptr);
}

TEST(SyncPathRecord, ARenameKeepsBothPathsWholeAndATooLongPathIsRefusedNotCut) {
    auto record = std::make_unique<SyncPathInfo>();
    const std::wstring newPath(3000, L'n');
    const std::wstring oldPath(3000, L'o');
    EXPECT_EQ(SetSyncPathText(record->szPath, newPath.c_str()), 0u);
    EXPECT_EQ(SetSyncPathText(record->szAuxPath, oldPath.c_str()), 0u);
    EXPECT_EQ(std::wstring(record->szPath), newPath) << "the old path no longer cuts the new one";
    EXPECT_EQ(std::wstring(record->szAuxPath), oldPath);

    // The limit counts the terminating zero, so SYNC_PATH_INFO_PATH_CHARS - 1 letters just fit and
    // one letter more is refused.
    const std::wstring fits(SYNC_PATH_INFO_PATH_CHARS - 1, L'f');
    const std::wstring tooLong(SYNC_PATH_INFO_PATH_CHARS, L't');
    EXPECT_EQ(SetSyncPathText(record->szMarkerPath, fits.c_str()), 0u);
    EXPECT_EQ(SetSyncPathText(record->szMarkerPath, tooLong.c_str()), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(std::wstring(record->szMarkerPath), fits) << "a refused text leaves the field as it was";
    EXPECT_EQ(SetSyncPathText(record->szConnectPath, nullptr), 0u);
    EXPECT_STREQ(record->szConnectPath, L"");
}
