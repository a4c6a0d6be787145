// Placeholders: creation, conversion, information, update, pin and in-sync states,
// dehydration and the exclusive oplock open.
#include "CloudFilterTestSupport.h"

#include "Files.h"

namespace {

using cftesting::CloudTest;
using cftesting::Content;
using cftesting::DataBytes;
using cftesting::Stat;

// An open of an item for the placeholder calls (no data access, as the callers open).
struct Opened {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so one helper serves
    // files and folders. A failed open is not reported here: `handle` is then
    // INVALID_HANDLE_VALUE.
    explicit Opened(const std::wstring& path, DWORD access = 0)
        : handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~Opened() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    // Owned by this object and closed once by its destructor, so an Opened should not be copied.
    HANDLE handle;
};

// The placeholder information of a path, with its identity.
struct PlaceholderInfo {
    // The call fills in the fixed fields and then the identity behind them, so the buffer is
    // larger than the structure, and aligned for its 64-bit members. Zeroed at the start, it reads
    // as zeros where a call filled nothing in.
    alignas(8) BYTE buffer[4160] = {};
    // Check this first: the fields mean something only after a call that succeeded.
    HRESULT hr = E_FAIL;
    const CF_PLACEHOLDER_STANDARD_INFO* operator->() const {
        return reinterpret_cast<const CF_PLACEHOLDER_STANDARD_INFO*>(buffer);
    }
    // The stored length is in bytes and may include the terminator. Going through c_str() ends the
    // string at the first null: the 6 characters stored for L"a.bin" come back as 5.
    std::wstring Identity() const {
        return std::wstring(reinterpret_cast<const wchar_t*>((*this)->FileIdentity),
                            (*this)->FileIdentityLength / sizeof(wchar_t))
            .c_str();
    }
};

// The result is a snapshot taken through a handle that is closed on return, so a test calls this
// again after each change. Opening without data access lets it work while a test still holds the
// file by an exclusive open.
PlaceholderInfo InfoOf(const std::wstring& path) {
    PlaceholderInfo info;
    Opened item(path);
    DWORD returned = 0;
    info.hr = CfGetPlaceholderInfo(item.handle, CF_PLACEHOLDER_INFO_STANDARD, info.buffer,
                                   sizeof(info.buffer), &returned);
    return info;
}

TEST_F(CloudTest, ACreatedFilePlaceholderHasItsSizeButNoContent) {
    ASSERT_EQ(CreateFilePlaceholder(L"a.bin", 20000), S_OK);
    const struct stat st = Stat(P("a.bin"));
    EXPECT_EQ(st.st_size, 20000);
    // The size above comes from the metadata alone; the file is one hole from start to end.
    EXPECT_EQ(DataBytes(P("a.bin")), 0u) << "no data on disk";
    const DWORD attributes = GetFileAttributesW(W("a.bin").c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) << "content missing: recalled on access";
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);

    const PlaceholderInfo info = InfoOf(W("a.bin"));
    ASSERT_EQ(info.hr, S_OK);
    EXPECT_EQ(info->OnDiskDataSize.QuadPart, 0);
    EXPECT_EQ(info->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);
    EXPECT_EQ(info->PinState, CF_PIN_STATE_UNSPECIFIED);
    // The platform's file ids are the inode numbers here, for the item and for the sync root
    // folder alike.
    EXPECT_EQ(info->FileId.QuadPart, static_cast<LONGLONG>(st.st_ino));
    EXPECT_EQ(info->SyncRootFileId.QuadPart, static_cast<LONGLONG>(Stat(P()).st_ino));
    EXPECT_EQ(info.Identity(), L"a.bin") << "the identity given";

    // Differs from a.bin in case alone. The existing item decides the result, so the other size
    // given does not matter.
    EXPECT_EQ(CreateFilePlaceholder(L"A.BIN", 1), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
        << "a name that is there, in any case";
    // A folder of its own beside the registered one, so no sync root covers it.
    const std::string outside = ScratchFolder("outside");
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = L"x";
    EXPECT_EQ(CfCreatePlaceholders(win32::PosixToWindowsPath(outside).c_str(), &entry, 1, CF_CREATE_FLAG_NONE,
                                   nullptr),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
    Put(P("plain.txt"), "plain");
    EXPECT_EQ(InfoOf(W("plain.txt")).hr, HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE))
        << "an ordinary file has no placeholder information";
}

TEST_F(CloudTest, ConvertedFilesKeepTheirDataAndLeaveSyncWhenWritten) {
    Put(P("doc.txt"), "hello world");
    {
        // Closed at the end of this block, since the later open for writing shares nothing and
        // would clash with it.
        HANDLE h = INVALID_HANDLE_VALUE;
        ASSERT_EQ(CfOpenFileWithOplock(W("doc.txt").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h), S_OK);
        // The 8 is the length of the identity in bytes, not in characters.
        EXPECT_EQ(CfConvertToPlaceholder(h, L"doc", 8, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr), S_OK);
        CfCloseHandle(h);
    }
    PlaceholderInfo info = InfoOf(W("doc.txt"));
    ASSERT_EQ(info.hr, S_OK);
    EXPECT_EQ(info->OnDiskDataSize.QuadPart, 11) << "a converted file is whole";
    EXPECT_EQ(info->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);
    EXPECT_FALSE(GetFileAttributesW(W("doc.txt").c_str()) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);

    HANDLE w = CreateFileW(W("doc.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    // Appends, so the 11 bytes of "hello world" become 12.
    SetFilePointer(w, 0, nullptr, FILE_END);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(w, "!", 1, &written, nullptr));
    CloseHandle(w);
    info = InfoOf(W("doc.txt"));
    EXPECT_EQ(info->InSyncState, CF_IN_SYNC_STATE_NOT_IN_SYNC) << "a write takes the placeholder out of sync";
    EXPECT_EQ(info->ModifiedDataSize.QuadPart, 12) << "the written file is the content now";

    // Opened after the writer is closed: that handle shared nothing, so the two could not be open
    // together.
    Opened item(W("doc.txt"));
    LARGE_INTEGER zero{}, all{};
    all.QuadPart = -1;
    EXPECT_EQ(CfDehydratePlaceholder(item.handle, zero, all, CF_DEHYDRATE_FLAG_NONE, nullptr),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC))
        << "unsynchronised content is never dropped";
    EXPECT_EQ(Stat(P("doc.txt")).st_size, 12);
    // The comma expression writes the file before its path is used, so it exists when Opened opens
    // it.
    Opened plain((Put(P("plain.txt"), "p"), W("plain.txt")));
    EXPECT_EQ(CfDehydratePlaceholder(plain.handle, zero, all, CF_DEHYDRATE_FLAG_NONE, nullptr),
              HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE));
}

TEST_F(CloudTest, DehydrationDropsTheContentAndKeepsSizeAndTimes) {
    Put(P("big.bin"), Content(20000));
    HANDLE h = INVALID_HANDLE_VALUE;
    ASSERT_EQ(CfOpenFileWithOplock(W("big.bin").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h), S_OK);
    ASSERT_EQ(CfConvertToPlaceholder(h, L"big", 8, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr), S_OK);
    // Taken after the conversion, so the comparison below covers the dehydration alone.
    const struct stat before = Stat(P("big.bin"));
    LARGE_INTEGER zero{}, all{};
    all.QuadPart = -1;
    // The handle that converted the file also drops its content; both steps run under the one
    // exclusive open.
    EXPECT_EQ(CfDehydratePlaceholder(h, zero, all, CF_DEHYDRATE_FLAG_NONE, nullptr), S_OK);
    CfCloseHandle(h);
    const struct stat after = Stat(P("big.bin"));
    EXPECT_EQ(after.st_size, 20000);
    // Together with the unchanged size, this shows that the data became a hole and the file was
    // not cut short.
    EXPECT_EQ(DataBytes(P("big.bin")), 0u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the bookkeeping keeps the last-write time";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    const PlaceholderInfo info = InfoOf(W("big.bin"));
    EXPECT_EQ(info->OnDiskDataSize.QuadPart, 0);
    EXPECT_EQ(info->InSyncState, CF_IN_SYNC_STATE_IN_SYNC) << "dropping content keeps it in sync";
    EXPECT_TRUE(GetFileAttributesW(W("big.bin").c_str()) & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
}

TEST_F(CloudTest, RefusedDehydrationsKeepTheDataUntilTheirCountIsUsedUp) {
    Put(P("kept.bin"), Content(5000));
    HANDLE h = INVALID_HANDLE_VALUE;
    ASSERT_EQ(CfOpenFileWithOplock(W("kept.bin").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h), S_OK);
    ASSERT_EQ(CfConvertToPlaceholder(h, L"kept", 8, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr), S_OK);
    LARGE_INTEGER zero{}, all{};
    all.QuadPart = -1;
    const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    // Makes the next two dehydrations return `full`. The third call below uses the same handle and
    // arguments and succeeds, so the count is spent and the refusals left nothing behind.
    cftest::FailPlaceholderCalls(cftest::PlaceholderCall::Dehydrate, full, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(CfDehydratePlaceholder(h, zero, all, CF_DEHYDRATE_FLAG_NONE, nullptr), full) << i;
    EXPECT_EQ(DataBytes(P("kept.bin")), 5000u) << "a refused dehydration drops nothing";
    EXPECT_EQ(CfDehydratePlaceholder(h, zero, all, CF_DEHYDRATE_FLAG_NONE, nullptr), S_OK);
    EXPECT_EQ(DataBytes(P("kept.bin")), 0u);

    const HRESULT busy = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    // The count is kept for one kind of call: this one refuses a single change of the in-sync
    // state.
    cftest::FailPlaceholderCalls(cftest::PlaceholderCall::SetInSyncState, busy, 1);
    EXPECT_EQ(CfSetInSyncState(h, CF_IN_SYNC_STATE_NOT_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, nullptr), busy);
    // Read while `h` is still open, through a second handle without data access.
    EXPECT_EQ(InfoOf(W("kept.bin"))->InSyncState, CF_IN_SYNC_STATE_IN_SYNC)
        << "the refused call changed nothing";
    EXPECT_EQ(CfSetInSyncState(h, CF_IN_SYNC_STATE_NOT_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, nullptr), S_OK);
    CfCloseHandle(h);
}

TEST_F(CloudTest, AFileWithASecondHardLinkCannotBecomeAPlaceholder) {
    Put(P("one.bin"), "x");
    // Two names for one inode now. The link is made before the conversion, which looks at the file
    // as it then stands.
    ASSERT_EQ(::link(P("one.bin").c_str(), P("two.bin").c_str()), 0);
    Opened item(W("one.bin"));
    EXPECT_EQ(CfConvertToPlaceholder(item.handle, L"one", 8, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS));
    EXPECT_NE(InfoOf(W("one.bin")).hr, S_OK) << "no placeholder made";
}

TEST_F(CloudTest, PinStatesShowInTheAttributes) {
    ASSERT_EQ(CreateFilePlaceholder(L"p.bin", 10), S_OK);
    Opened item(W("p.bin"));
    // Excluded and inherit show neither attribute, so the attributes cannot tell them apart. The
    // loop therefore checks the reported state as well.
    struct Case {
        CF_PIN_STATE state;
        DWORD attribute; // what the item shows
    } cases[] = {{CF_PIN_STATE_PINNED, FILE_ATTRIBUTE_PINNED},
                 {CF_PIN_STATE_UNPINNED, FILE_ATTRIBUTE_UNPINNED},
                 {CF_PIN_STATE_EXCLUDED, 0},
                 {CF_PIN_STATE_INHERIT, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(CfSetPinState(item.handle, c.state, CF_SET_PIN_FLAG_NONE, nullptr), S_OK);
        const DWORD a = GetFileAttributesW(W("p.bin").c_str());
        // Masked to the two pin bits, because the file carries other attributes too. Comparing the
        // whole mask also proves that the bit of the previous state was cleared.
        EXPECT_EQ(a & (FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED), c.attribute)
            << "pin state " << c.state;
        EXPECT_EQ(InfoOf(W("p.bin"))->PinState, c.state);
    }
    // One past the last state, CF_PIN_STATE_INHERIT, which is 4.
    EXPECT_EQ(CfSetPinState(item.handle, static_cast<CF_PIN_STATE>(5), CF_SET_PIN_FLAG_NONE, nullptr),
              E_INVALIDARG);
    // Gets a value into the item that CfSetPinState would refuse. Code that reads PinState must
    // therefore cope with numbers outside the enumeration.
    ASSERT_TRUE(cftest::SetRawPinState(W("p.bin"), 9));
    EXPECT_EQ(InfoOf(W("p.bin"))->PinState, 9) << "the platform's raw value is reported as it is";

    EXPECT_EQ(CfSetInSyncState(item.handle, CF_IN_SYNC_STATE_NOT_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, nullptr),
              S_OK);
    EXPECT_EQ(InfoOf(W("p.bin"))->InSyncState, CF_IN_SYNC_STATE_NOT_IN_SYNC);
}

TEST_F(CloudTest, UpdatesReplaceMetadataWithoutFetching) {
    ASSERT_EQ(CreateFilePlaceholder(L"u.bin", 8192), S_OK);
    Opened item(W("u.bin"));
    // Size, time and attributes are replaced together. The size shrinks from 8192 to 100 although
    // no content was ever present, and no provider is connected that could supply it.
    CF_FS_METADATA meta{};
    meta.BasicInfo.LastWriteTime.QuadPart = 132000000000000000LL;
    meta.BasicInfo.FileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN;
    meta.FileSize.QuadPart = 100;
    // Four characters: "new" and its terminator, which Identity() cuts off again. The null range
    // list with count 0 asks for no dehydration.
    ASSERT_EQ(CfUpdatePlaceholder(item.handle, &meta, L"new", 4 * sizeof(wchar_t), nullptr, 0,
                                  CF_UPDATE_FLAG_MARK_IN_SYNC, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Stat(P("u.bin")).st_size, 100);
    EXPECT_EQ(DataBytes(P("u.bin")), 0u) << "nothing fetched";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("u.bin").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    // FILETIME splits the 64-bit time into two halves; the high one is shifted up by 32 bits
    // before they are joined.
    EXPECT_EQ((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                  data.ftLastWriteTime.dwLowDateTime,
              132000000000000000ULL);
    const PlaceholderInfo info = InfoOf(W("u.bin"));
    EXPECT_EQ(info->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);
    EXPECT_EQ(info.Identity(), L"new");

    Opened plain((Put(P("plain.txt"), "p"), W("plain.txt")));
    EXPECT_EQ(CfUpdatePlaceholder(plain.handle, &meta, nullptr, 0, nullptr, 0, CF_UPDATE_FLAG_NONE, nullptr,
                                  nullptr),
              HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE));
}

TEST_F(CloudTest, TheExclusiveOplockOpenIsRefusedWhileAnotherHandleIsOpen) {
    Put(P("held.txt"), "x");
    HANDLE h = INVALID_HANDLE_VALUE;
    // Plays the other program. It shares reading, writing and deleting, so an ordinary open would
    // get through and the refusal comes from the exclusive flag.
    ASSERT_TRUE(win32test::HoldPath(W("held.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    EXPECT_EQ(CfOpenFileWithOplock(W("held.txt").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h),
              HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
        << "another program holds it, however it shares";
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    // Let go first, so that the next refusal can only come from the handle opened in the block
    // below.
    win32test::ReleaseHeld();
    {
        // Closed at the end of this block, which is what lets the last open succeed.
        Opened reader(W("held.txt"), GENERIC_READ);
        EXPECT_EQ(CfOpenFileWithOplock(W("held.txt").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h),
                  HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
            << "so does a handle of this process";
    }
    ASSERT_EQ(CfOpenFileWithOplock(W("held.txt").c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &h), S_OK);
    CfCloseHandle(h);
}

TEST_F(CloudTest, AFolderPlaceholderAndItsCustomStates) {
    // Built by hand because CreateFilePlaceholder makes files. No identity, size or time is given.
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = L"dir";
    entry.FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // Combining two enumerators gives an integer, which C++ does not convert back to the
    // enumeration by itself.
    entry.Flags = static_cast<CF_PLACEHOLDER_CREATE_FLAGS>(
        CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC | CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION);
    ASSERT_EQ(CfCreatePlaceholders(W().c_str(), &entry, 1, CF_CREATE_FLAG_NONE, nullptr), S_OK);
    // Each entry carries its own result besides the return value of the whole call.
    EXPECT_EQ(entry.Result, S_OK);
    EXPECT_TRUE(S_ISDIR(Stat(P("dir")).st_mode));
    const DWORD attributes = GetFileAttributesW(W("dir").c_str());
    // Equal to the directory bit alone, so the recall bit is checked to be absent: a folder has no
    // data to fetch.
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS),
              FILE_ATTRIBUTE_DIRECTORY);

    Windows::Storage::StorageFolder folder;
    ASSERT_EQ(Windows::Storage::StorageFolder::GetFolderFromPath(W("dir"), folder), S_OK);
    using Windows::Storage::Provider::StorageProviderItemProperties;
    // One state with id 2, a text and an icon. Each call replaces the item's whole list, which is
    // why the empty one further down removes it.
    ASSERT_EQ(StorageProviderItemProperties::SetAsync(folder, {{2, L"Shared", L"icon,1"}}), S_OK);
    auto states = cftest::ItemProperties(W("dir"));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].Value, L"Shared");
    ASSERT_EQ(StorageProviderItemProperties::SetAsync(folder, {}), S_OK);
    EXPECT_TRUE(cftest::ItemProperties(W("dir")).empty()) << "an empty list clears them";
    // Custom states are kept apart from the placeholder's own: setting and clearing them did not
    // take the folder out of sync.
    EXPECT_EQ(InfoOf(W("dir"))->InSyncState, CF_IN_SYNC_STATE_IN_SYNC) << "the placeholder state stays";
}

} // namespace
