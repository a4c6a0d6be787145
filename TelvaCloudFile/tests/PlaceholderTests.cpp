// Placeholders through the library: creation, conversion, hydration, dehydration, pin and
// in-sync states, the answers to the platform and their tables.
#include "LibraryTestSupport.h"

#include "Files.h"

namespace {

using cftesting::Content;
using cftesting::DataBytes;
using cloudtest::LibraryTest;
using cloudtest::StepThroughWaits;

// Every test starts with W() registered but not connected. Creating, converting and querying
// placeholders work without a connection; a test whose reads need data calls RegisterAndConnect
// itself.
class Placeholders : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Register(W()), S_OK);
    }
    HRESULT Create(LPCWSTR name, LONGLONG size, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
        const PlaceholderRecord record = FileRecord(name, size, attributes);
        return vcCreatePlaceholder(W().c_str(), &record);
    }
    PlaceholderStateRecord State(const std::string& rel, HRESULT expected = S_OK) {
        PlaceholderStateRecord state;
        // The record is filled with 0x55 first, so a field the library did not write reads as
        // 0x55555555 and cannot pass for a real 0.
        memset(&state, 0x55, sizeof(state));
        EXPECT_EQ(vcGetPlaceholderInfoByPath(W(rel).c_str(), &state), expected) << rel;
        return state;
    }
};

TEST_F(Placeholders, AHydrationRoundTrip) {
    ASSERT_EQ(Create(L"f.bin", 20000), S_OK);
    EXPECT_EQ(DataBytes(P("f.bin")), 0u) << "no data on disk";
    const std::string content = Content(20000);
    std::vector<LONGLONG> pieces;
    // The answer is set before the connection exists, so no fetch can find it missing or half
    // assigned.
    recorder.answer = [&](const CloudFileCallbackInfo& info, const CloudFileFetchParams& fetch) {
        for (LONGLONG at = fetch.llRequiredFileOffset;
             at < fetch.llRequiredFileOffset + fetch.llRequiredLength; at += 8192) {
            const LONGLONG piece =
                std::min<LONGLONG>(8192, fetch.llRequiredFileOffset + fetch.llRequiredLength - at);
            // The piece is noted before it is transferred, because the last transfer lets the read
            // return and the test then looks at the list. For 20000 bytes the offsets are 0, 8192
            // and 16384, which leaves 3616 for the last piece.
            pieces.push_back(piece);
            EXPECT_EQ(vcExecuteAction(info.llConnectionKey, info.llTransferKey, 0, 0, content.data() + at, at,
                                      piece),
                      S_OK);
        }
    };
    RegisterAndConnect();
    std::string read;
    EXPECT_EQ(cftest::ReadAsProgram(W("f.bin"), 0, 20000, &read), STATUS_SUCCESS) << "the read returns";
    EXPECT_EQ(read, content);
    EXPECT_EQ(pieces, (std::vector<LONGLONG>{8192, 8192, 3616}));

    const PlaceholderStateRecord state = State("f.bin");
    EXPECT_EQ(state.llOnDiskDataSize, 20000);
    EXPECT_EQ(state.dwInSync, 1u);
    // Dehydration is allowed here because the file is still in sync after its data has been
    // transferred.
    EXPECT_EQ(vcDehydratePlaceholder(W("f.bin").c_str()), S_OK);
    EXPECT_EQ(cftesting::Stat(P("f.bin")).st_size, 20000);
    EXPECT_EQ(DataBytes(P("f.bin")), 0u) << "dehydrated: the size stays, the data goes";
    EXPECT_EQ(State("f.bin").llOnDiskDataSize, 0);

    // The answer can be replaced now because no fetch is outstanding. Status 112 is the Win32 code
    // for a full disk, and the read and the hydration below each report it in their own code
    // family.
    recorder.answer = [](const CloudFileCallbackInfo& info, const CloudFileFetchParams& fetch) {
        EXPECT_EQ(vcExecuteAction(info.llConnectionKey, info.llTransferKey, 0, 112, nullptr,
                                  fetch.llRequiredFileOffset, fetch.llRequiredLength),
                  S_OK);
    };
    EXPECT_EQ(cftest::ReadAsProgram(W("f.bin"), 0, 20000, &read), STATUS_CLOUD_FILE_INSUFFICIENT_RESOURCES)
        << "a full local disk fails the read";
    // The handle is opened with no access rights, which is enough to ask for hydration, and it
    // stays the caller's to close.
    HANDLE h = CreateFileW(W("f.bin").c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(vcHydratePlaceholder(h), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES));
    CloseHandle(h);
}

TEST_F(Placeholders, OnlyInSyncPlaceholderFilesGiveTheirDataUp) {
    Put(P("plain.txt"), "keep me");
    // 0x80070178 wraps Win32 code 376, not a cloud file; 0x80070179 below wraps 377, a cloud file
    // that is not in sync.
    EXPECT_EQ(vcDehydratePlaceholder(W("plain.txt").c_str()), static_cast<HRESULT>(0x80070178u));
    EXPECT_EQ(Get(P("plain.txt")), "keep me") << "no placeholder: the data stays";

    Put(P("edited.txt"), "edited");
    // The size in the record matches the six bytes of "edited", so the conversion describes the
    // file as it is on disk.
    const PlaceholderRecord record = FileRecord(L"edited.txt", 6);
    ASSERT_EQ(vcConvertToPlaceholder(W("edited.txt").c_str(), &record), S_OK);
    EXPECT_EQ(State("edited.txt").dwInSync, 1u) << "converted in sync";
    EXPECT_EQ(vcSetInSyncStateByPath(W("edited.txt").c_str(), 2), S_OK);
    EXPECT_EQ(State("edited.txt").dwInSync, 0u) << "2 marks it not in sync";
    EXPECT_EQ(vcDehydratePlaceholder(W("edited.txt").c_str()), static_cast<HRESULT>(0x80070179u));
    EXPECT_EQ(Get(P("edited.txt")), "edited") << "not in sync: the data stays";
    EXPECT_EQ(vcSetInSyncStateByPath(W("edited.txt").c_str(), 1), S_OK);
    EXPECT_EQ(State("edited.txt").dwInSync, 1u);

    ASSERT_EQ(::mkdir(P("dir").c_str(), 0755), 0);
    Put(P("dir/inner.txt"), "x");
    EXPECT_EQ(vcDehydratePlaceholder(W("dir").c_str()), E_FAIL);
    EXPECT_EQ(vcHydratePlaceholderByPath(W("dir").c_str()), E_FAIL);
    // A folder can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS. The handle form
    // must refuse it just as the path forms do.
    HANDLE dir = CreateFileW(W("dir").c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    EXPECT_EQ(vcHydratePlaceholder(dir), E_FAIL);
    CloseHandle(dir);
    EXPECT_EQ(Get(P("dir/inner.txt")), "x") << "a folder is left untouched";
    // A missing path gives the file-not-found code here and not the E_FAIL that a folder gets.
    EXPECT_EQ(vcDehydratePlaceholder(W("missing").c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(Placeholders, WhatCreationHandsThePlatform) {
    // The size of 5000 is there to be ignored: the platform must be given 0 for a folder.
    PlaceholderRecord folder = FileRecord(L"dir", 5000, FILE_ATTRIBUTE_DIRECTORY);
    testing::internal::CaptureStdout();
    ASSERT_EQ(vcCreatePlaceholder(W().c_str(), &folder), S_OK);
    // The x right after the name belongs to the log line and not to the name. The failure line
    // further down writes the name without it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating placeholder for dirx\n");
    // 0x80000 is FILE_ATTRIBUTE_PINNED. A pinned bit in the record must not reach the new file, as
    // pinning has a call of its own.
    ASSERT_EQ(Create(L"pinned.bin", 10, FILE_ATTRIBUTE_ARCHIVE | 0x80000), S_OK);
    const PlaceholderRecord plain = FileRecord(L"slash.bin", 3);
    ASSERT_EQ(vcCreatePlaceholder((W() + L"\\").c_str(), &plain), S_OK) << "a folder given with its \"\\\"";

    // The creations are listed in the order of the calls: 0 is dir, 1 is pinned.bin and 2 is
    // slash.bin.
    const auto made = cftest::PlaceholderCreations();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].size, 0) << "a folder's size is 0";
    EXPECT_EQ(made[0].flags, CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC |
                                 CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION)
        << "in sync, its children not populated on demand";
    // "dir" is three characters and its terminator makes four.
    EXPECT_EQ(made[0].identityLength, 4 * sizeof(WCHAR)) << "the name with its terminator";
    EXPECT_EQ(made[1].flags, CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC);
    EXPECT_EQ(made[1].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << "the pinned bit is dropped";
    EXPECT_FALSE(GetFileAttributesW(W("pinned.bin").c_str()) & FILE_ATTRIBUTE_PINNED);
    EXPECT_EQ(cftesting::Stat(P("slash.bin")).st_size, 3);
    EXPECT_TRUE(S_ISDIR(cftesting::Stat(P("dir")).st_mode));

    testing::internal::CaptureStdout();
    // A second creation under the same name fails and does not replace the first. Code 183 is
    // 0xb7, hence 800700b7 in the log.
    EXPECT_EQ(Create(L"pinned.bin", 10), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Creating placeholder for pinned.binx\nFailed to create placeholder for pinned.bin with 800700b7\n");
    EXPECT_EQ(vcCreatePlaceholder(nullptr, &plain), E_INVALIDARG);
    EXPECT_EQ(vcCreatePlaceholder(W().c_str(), nullptr), E_INVALIDARG);
}

TEST_F(Placeholders, ConvertingAFileHeldOpenTriesFourTimes) {
    Put(P("held.txt"), "held");
    // The holder shares reading and writing but not deletion, and that is enough to make the
    // library's open fail with a sharing violation.
    ASSERT_TRUE(win32test::HoldPath(W("held.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE));
    const PlaceholderRecord record = FileRecord(L"held.txt", 4);
    HRESULT hr = S_OK;
    testing::internal::CaptureStdout();
    // The call runs on a thread of its own and the clock moves 1000 ms each time that thread
    // waits, so the number of waits is the number of retries and little real time passes.
    const int waits =
        StepThroughWaits([&] { return vcConvertToPlaceholder(W("held.txt").c_str(), &record); }, hr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(waits, 3) << "three retries, 1000 ms before each: four opens over 3000 ms";
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) << "the last open's code";
    // The log prints the HRESULT as a signed decimal: 0x80070020, sharing violation 32, is
    // -2147024864.
    EXPECT_EQ(Count(log, "CfOpenFileWithOplock fail 2 \\\\?\\" + win32::WideToUtf8(W("held.txt")) +
                             ", -2147024864\n"),
              3u)
        << log;
    EXPECT_EQ(Count(log, "fail 1"), 0u) << "conversion logs only its retries";
    // The failed conversion left no half-made placeholder behind.
    State("held.txt", static_cast<HRESULT>(0x80070178u));

    testing::internal::CaptureStdout();
    // The hold is still in force. Dehydration also logs its first failed open, so one "fail 1" and
    // three "fail 2" add up to the four opens, while conversion shows just the last three.
    const int dehydrateWaits =
        StepThroughWaits([&] { return vcDehydratePlaceholder(W("held.txt").c_str()); }, hr);
    const std::string dehydrateLog = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dehydrateWaits, 3);
    EXPECT_EQ(Count(dehydrateLog, "fail 1"), 1u);
    EXPECT_EQ(Count(dehydrateLog, "fail 2"), 3u);
    EXPECT_EQ(Count(dehydrateLog, "Dehydrating file \\\\?\\"), 1u) << "the path with its long-path prefix";

    // Releasing the hold first lets the conversion succeed on its first open, hence 0 waits.
    win32test::ReleaseHeld();
    EXPECT_EQ(StepThroughWaits([&] { return vcConvertToPlaceholder(W("held.txt").c_str(), &record); }, hr),
              0);
    EXPECT_EQ(hr, S_OK) << "free again: converted at once";
}

TEST_F(Placeholders, PinAndInSyncStatesAndWhatIsReportedOfThem) {
    ASSERT_EQ(Create(L"p.bin", 10), S_OK);
    // The cases run one after another on the same file, so their order matters. The last one
    // follows a 1: if 0xFFFFFFFF were ignored, the state would still read 1, and the 0 shows that
    // an unknown value overwrites the old state.
    struct Case {
        DWORD given;
        DWORD reported;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 0}, {7, 0}, {5, 0}, {1, 1}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(vcSetPinStateByPath(W("p.bin").c_str(), c.given), S_OK) << c.given;
        EXPECT_EQ(State("p.bin").dwPinState, c.reported)
            << "pin " << c.given << ": other values set unspecified";
    }
    // The last case left the pin state unspecified, so neither attribute bit may remain.
    EXPECT_FALSE(GetFileAttributesW(W("p.bin").c_str()) & (FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED));
    // The value 9 is stored without going through the library, since vcSetPinStateByPath would
    // turn it into 0. This checks the reading side by itself.
    ASSERT_TRUE(cftest::SetRawPinState(W("p.bin"), 9));
    EXPECT_EQ(State("p.bin").dwPinState, 0u) << "a platform value outside 0-4 reads as 0";

    State("missing", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    Put(P("plain.txt"), "x");
    const PlaceholderStateRecord untouched = State("plain.txt", static_cast<HRESULT>(0x80070178u));
    EXPECT_EQ(untouched.dwPinState, 0x55555555u) << "a failure leaves the record as it was";
}

TEST_F(Placeholders, HandleAndPathFormsRefuseMissingArguments) {
    const PlaceholderRecord record = FileRecord(L"x", 1);
    PlaceholderStateRecord state{};
    // Both values count as a missing handle. CreateFileW returns INVALID_HANDLE_VALUE on failure,
    // so the result of a failed open is refused with E_INVALIDARG as well.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(vcUpdatePlaceholder(bad, &record), E_INVALIDARG);
        EXPECT_EQ(vcGetPlaceholderInfo(bad, &state), E_INVALIDARG);
        EXPECT_EQ(vcHydratePlaceholder(bad), E_INVALIDARG);
        EXPECT_EQ(vcSetPinState(bad, 1), E_INVALIDARG);
        EXPECT_EQ(vcSetInSyncState(bad, 1), E_INVALIDARG);
    }
    EXPECT_EQ(vcUpdatePlaceholderByPath(nullptr, &record), E_INVALIDARG);
    // W() exists, so the null record is the one thing wrong with this call; the same holds for the
    // null state below.
    EXPECT_EQ(vcUpdatePlaceholderByPath(W().c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(vcRevertPlaceholderByPath(nullptr), E_INVALIDARG);
    EXPECT_EQ(vcGetPlaceholderInfoByPath(nullptr, &state), E_INVALIDARG);
    EXPECT_EQ(vcGetPlaceholderInfoByPath(W().c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(vcHydratePlaceholderByPath(nullptr), E_INVALIDARG);
    EXPECT_EQ(vcDehydratePlaceholder(nullptr), E_INVALIDARG);
    EXPECT_EQ(vcSetPinStateByPath(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(vcSetInSyncStateByPath(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(vcConvertToPlaceholder(nullptr, &record), E_INVALIDARG);
}

TEST_F(Placeholders, UpdatesAndRevertsByPath) {
    ASSERT_EQ(Create(L"u.bin", 8192), S_OK);
    PlaceholderRecord record = FileRecord(L"u.bin", 100);
    // The time differs from the one FileRecord sets, so the comparison below proves that the
    // update wrote it.
    record.ftLastWriteTime = {0x11111111u, 0x01D80000u};
    ASSERT_EQ(vcUpdatePlaceholderByPath(W("u.bin").c_str(), &record), S_OK);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("u.bin").c_str(), GetFileExInfoStandard, &data));
    // The file shrinks from 8192 to 100 bytes with no connection in place, so the new size comes
    // from the record and no data is involved.
    EXPECT_EQ(data.nFileSizeLow, 100u);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, 0x01D80000u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0x11111111u);
    EXPECT_EQ(DataBytes(P("u.bin")), 0u) << "nothing fetched";
    EXPECT_EQ(State("u.bin").dwInSync, 1u) << "updated in sync";

    // A file's record with the folder bit gives the size 0 that a folder's record has.
    PlaceholderRecord folderRecord =
        FileRecord(L"u.bin", 100, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    // The file stays a file. Only the size follows the folder bit: the 100 in the record is
    // ignored and 0 is set.
    ASSERT_EQ(vcUpdatePlaceholderByPath(W("u.bin").c_str(), &folderRecord), S_OK);
    EXPECT_EQ(cftesting::Stat(P("u.bin")).st_size, 0);

    Put(P("whole.txt"), "whole");
    const PlaceholderRecord whole = FileRecord(L"whole.txt", 5);
    ASSERT_EQ(vcConvertToPlaceholder(W("whole.txt").c_str(), &whole), S_OK);
    // The file was converted with its data on disk, so reverting takes the placeholder state away
    // and leaves the content whole.
    EXPECT_EQ(vcRevertPlaceholderByPath(W("whole.txt").c_str()), S_OK);
    State("whole.txt", static_cast<HRESULT>(0x80070178u));
    EXPECT_EQ(Get(P("whole.txt")), "whole");
}

TEST_F(Placeholders, CompletionStatusesAndActionTypesAsThePlatformGetsThem) {
    RegisterAndConnect();
    // Three rules are covered. Codes with a cloud status of their own are translated, such as 5 to
    // 0xC000CF18. Other positive codes keep their low 16 bits under 0xC0070000, so 2 becomes
    // 0xC0070002 and 0x12345 becomes 0xC0072345. Zero and negative values pass unchanged, as a
    // negative one is taken to be an NTSTATUS already.
    struct Status {
        LONG given;
        NTSTATUS sent;
    } statuses[] = {
        {0, 0},
        {5, static_cast<NTSTATUS>(0xC000CF18u)},
        {32, static_cast<NTSTATUS>(0xC000CF14u)},
        {112, static_cast<NTSTATUS>(0xC000CF10u)},
        {1223, static_cast<NTSTATUS>(0xC000CF1Bu)},
        {1231, static_cast<NTSTATUS>(0xC000CF11u)},
        {1235, static_cast<NTSTATUS>(0xC000CF16u)},
        {1460, static_cast<NTSTATUS>(0xC000CF1Fu)},
        {2, static_cast<NTSTATUS>(0xC0070002u)},
        {0x12345, static_cast<NTSTATUS>(0xC0072345u)},
        {-5, -5},
        {static_cast<LONG>(0xC0000001u), static_cast<NTSTATUS>(0xC0000001u)},
    };
    // The return values are ignored because transfer key 77 belongs to no fetch. What counts is
    // the record of what the platform was given.
    for (const Status& s : statuses)
        vcExecuteAction(key, 77, 0, s.given, nullptr, 0, 0);
    // Actions 1 to 3 become the three acknowledgements, each with the parameter size of its own
    // union member. The unknown values 5 and 0xFFFFFFFF are treated like 0, as a data transfer.
    struct Action {
        DWORD given;
        CF_OPERATION_TYPE type;
        DWORD paramSize;
    } actions[] = {
        {0, CF_OPERATION_TYPE_TRANSFER_DATA, CF_SIZE_OF_OP_PARAM(TransferData)},
        {1, CF_OPERATION_TYPE_ACK_DEHYDRATE, CF_SIZE_OF_OP_PARAM(AckDehydrate)},
        {2, CF_OPERATION_TYPE_ACK_DELETE, CF_SIZE_OF_OP_PARAM(AckDelete)},
        {3, CF_OPERATION_TYPE_ACK_RENAME, CF_SIZE_OF_OP_PARAM(AckRename)},
        {5, CF_OPERATION_TYPE_TRANSFER_DATA, CF_SIZE_OF_OP_PARAM(TransferData)},
        {0xFFFFFFFFu, CF_OPERATION_TYPE_TRANSFER_DATA, CF_SIZE_OF_OP_PARAM(TransferData)},
    };
    for (const Action& a : actions)
        vcExecuteAction(key, 78, a.given, 0, "data", 4096, 4);

    const auto calls = cftest::ExecuteCalls();
    // 12 statuses and 6 actions make 18 calls. The count must be right before the loops index into
    // the list, hence the assertion.
    ASSERT_EQ(calls.size(), std::size(statuses) + std::size(actions));
    for (size_t i = 0; i < std::size(statuses); ++i) {
        EXPECT_EQ(calls[i].completionStatus, statuses[i].sent) << "status " << statuses[i].given;
        EXPECT_EQ(calls[i].connectionKey, key);
        EXPECT_EQ(calls[i].transferKey, 77);
    }
    for (size_t i = 0; i < std::size(actions); ++i) {
        // The actions were sent after all the statuses, so action i is call 12 + i.
        const auto& c = calls[std::size(statuses) + i];
        EXPECT_EQ(c.type, actions[i].type) << "action " << actions[i].given;
        EXPECT_EQ(c.paramSize, actions[i].paramSize) << "action " << actions[i].given;
        // Buffer, offset and length belong to a data transfer, so they are not compared for the
        // acknowledgements.
        if (c.type == CF_OPERATION_TYPE_TRANSFER_DATA) {
            EXPECT_TRUE(c.buffer);
            EXPECT_EQ(c.offset, 4096);
            EXPECT_EQ(c.length, 4);
        }
    }
}

TEST_F(Placeholders, ProgressReportsAreCheckedBeforeThePlatformSeesThem) {
    RegisterAndConnect();
    EXPECT_EQ(vcReportTransferState(key, 9, 1, 10, 11), E_INVALIDARG) << "completed beyond the total";
    EXPECT_EQ(vcReportTransferState(key, 9, 0, 10, 5), E_INVALIDARG) << "a third value of 0";
    // The completed value 2^63 is below the total 2^64 - 1, so the library's own check lets the
    // pair through and the refusal comes from the platform.
    EXPECT_EQ(vcReportTransferState(key, 9, 1, ~0ULL, 1ULL << 63),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST))
        << "compared unsigned, then handed on";
    EXPECT_EQ(vcReportTransferState(-1, 9, 1, 10, 5), E_FAIL);
    const auto reports = cftest::ProgressReports();
    // Just the pair above got through: the two invalid arguments and the unknown key were stopped
    // in the library.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].connectionKey, key);
    EXPECT_EQ(reports[0].transferKey, 9);
    // The key is copied because the disconnect resets `key` to -1, and a stale key is to be tried
    // here, not -1.
    LONGLONG gone = key;
    ASSERT_EQ(vcDisconnectSyncRoot(&key), S_OK);
    EXPECT_EQ(vcReportTransferState(gone, 9, 1, 10, 5), E_FAIL) << "a disconnected key";
}

TEST_F(Placeholders, ShortAndPrefixedPathsKeepTheirForm) {
    // C: is the per-user drive: "C:\a" has four characters.
    Put(win32::Places().driveC + "/a", "a");
    const std::wstring prefixed = L"\\\\?\\" + W("d.txt");
    Put(P("d.txt"), "d");
    testing::internal::CaptureStdout();
    // "C:\a" has exactly four characters, the longest path that gets no prefix. None of the three
    // files is a placeholder, so each call fails, but the path is logged before that.
    EXPECT_EQ(vcDehydratePlaceholder(L"C:\\a"), static_cast<HRESULT>(0x80070178u));
    EXPECT_EQ(vcDehydratePlaceholder(prefixed.c_str()), static_cast<HRESULT>(0x80070178u));
    // The same file as in the call before, now without the prefix. The library adds it, so the
    // second and third log lines are identical.
    EXPECT_EQ(vcDehydratePlaceholder(W("d.txt").c_str()), static_cast<HRESULT>(0x80070178u));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "Dehydrating file C:\\a\nDehydrating file " + win32::WideToUtf8(prefixed) +
                       "\nDehydrating file " + win32::WideToUtf8(prefixed) + "\n")
        << "four characters or fewer and prefixed paths stay as they are; others get \"\\\\?\\\"";
}

} // namespace
