// COM and shell conformance: apartments and CoCreateInstance, the network list manager,
// item-id lists of paths with their display names, the shell allocator, file information
// and change-notification registrations.
#include "GdiRecord.h"
#include "NetworkList.h"
#include "ShellInfo.h"
#include "ShellItems.h"
#include "ShellFolders.h"

#include "Win32.h"
#include "TestEnv.h"
#include "TestHooks.h"
#include "UserShell.h"
#include "UserTestHooks.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Gives each test a scratch folder under two spellings: P builds the POSIX path with which files
// are made, W the Windows path that is passed to the calls under test and expected back.
class ComTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("shell");
    }
    // The Z: path of an item of the scratch folder.
    std::wstring W(const std::string& rel = "") const {
        std::wstring w = win32::PosixToWindowsPath(m_dir);
        // Without a name the folder itself is meant, and no trailing backslash is added.
        // Separators inside rel stay as written, so expected paths are spelled with backslashes.
        if (!rel.empty())
            w += L"\\" + win32::Utf8ToWide(rel);
        return w;
    }
    std::string P(const std::string& rel) const { return m_dir + "/" + rel; }
    // Takes over the text and frees it, so a record may be read once for each GetDisplayNameOf
    // call. The type is checked because pOleStr is the valid member only for STRRET_WSTR; a null
    // text reads as empty.
    static std::wstring TakeText(STRRET& s) {
        EXPECT_EQ(s.uType, static_cast<UINT>(STRRET_WSTR));
        std::wstring out = s.pOleStr ? s.pOleStr : L"";
        CoTaskMemFree(s.pOleStr);
        return out;
    }
    std::string m_dir;
};

TEST_F(ComTest, ApartmentsCountAndKeepTheirKind) {
    // COM initialisation belongs to a thread, so a new one starts from a known empty state and
    // leaves the test's own thread alone.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "first initialisation of a thread";
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "a further one answers S_FALSE";
        // A refused change of kind does not count as an initialisation. Two calls succeeded, S_OK
        // and S_FALSE, so exactly two CoUninitialize calls bring the thread back to having no COM.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        INetworkListManager* m = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                   reinterpret_cast<void**>(&m)),
                  CO_E_NOTINITIALIZED)
            << "without COM on the thread nothing is made";
        EXPECT_EQ(m, nullptr);
    }).join();
}

TEST_F(ComTest, NetworkListManagerAnswersTheMachineState) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const GUID unknown = {0x12345678, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    IUnknown* u = nullptr;
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&u)),
              REGDB_E_CLASSNOTREG);
    // A request for an unknown class leaves the counter alone; the successful creation below takes
    // it to 1.
    EXPECT_EQ(win32test::ComInstancesCreated(), 0u);

    INetworkListManager* m = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                               reinterpret_cast<void**>(&m)),
              S_OK);
    EXPECT_EQ(win32test::ComInstancesCreated(), 1u);
    NLM_CONNECTIVITY c{};
    EXPECT_EQ(m->GetConnectivity(&c), S_OK);
    EXPECT_EQ(c, NLM_CONNECTIVITY_IPV4_INTERNET) << "the default machine has a network";
    // Changed after the manager was made: the object must look up the state on each call and not
    // keep what it saw first.
    win32test::MachineRecordForTest().networkAlive = false;
    EXPECT_EQ(m->GetConnectivity(&c), S_OK);
    EXPECT_EQ(c, NLM_CONNECTIVITY_DISCONNECTED);
    // A connectivity set this way wins over the machine record, whose networkAlive is still false.
    // The next step sets no value but a failure code, which GetConnectivity must pass on.
    win32test::SetNetworkConnectivity(3);
    EXPECT_EQ(m->GetConnectivity(&c), S_OK);
    EXPECT_EQ(static_cast<int>(c), 3);
    win32test::SetNetworkConnectivity({}, E_FAIL);
    EXPECT_EQ(m->GetConnectivity(&c), E_FAIL);
    // A count of 0 shows that the test held the sole reference and that the calls above left none
    // behind.
    EXPECT_EQ(m->Release(), 0u);

    // The class could be created a moment ago, so the error can come only from the failure set
    // here.
    win32test::FailCoCreateInstance(CLSID_NetworkListManager, E_OUTOFMEMORY);
    EXPECT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                               reinterpret_cast<void**>(&m)),
              E_OUTOFMEMORY);
    CoUninitialize();
}

TEST_F(ComTest, ParsedPathsCarryTheCaseOnDiskAndComeBackAsPaths) {
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    ::close(::open(P("Docs/Report.TXT").c_str(), O_CREAT | O_WRONLY, 0644));
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);

    // Spelled in lower case on purpose, while the disk has Docs and Report.TXT. It is a non-const
    // string because ParseDisplayName takes a writable buffer.
    std::wstring asked = W("docs\\report.txt");
    PIDLIST_RELATIVE pidl = nullptr;
    // Works both ways: the bits asked for go in, and those the item has come out. Of the two asked
    // here the folder bit is cleared.
    ULONG attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, asked.data(), nullptr, &pidl, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_FILESYSTEM) << "a file is no folder";
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(std::wstring(path), W("Docs\\Report.TXT")) << "each name in its case on disk";
    CoTaskMemFree(pidl);

    std::wstring missing = W("Docs\\none.txt");
    // pidl still holds the address freed above, so the null check after this call shows that a
    // failed parse clears it.
    EXPECT_EQ(desktop->ParseDisplayName(nullptr, nullptr, missing.data(), nullptr, &pidl, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pidl, nullptr);
    // The desktop wants a full path. A bare name is accepted by a folder that was bound, as the
    // next test does with its child.
    std::wstring relative = L"Docs";
    EXPECT_EQ(desktop->ParseDisplayName(nullptr, nullptr, relative.data(), nullptr, &pidl, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(desktop->Release(), 0u);
}

TEST_F(ComTest, FoldersBoundFromListsNameTheirChildren) {
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    ::close(::open(P("Docs/a.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    std::wstring folderPath = W("Docs");
    PIDLIST_RELATIVE folderList = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, folderPath.data(), nullptr, &folderList, nullptr),
              S_OK);
    IShellFolder* docs = nullptr;
    ASSERT_EQ(desktop->BindToObject(folderList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&docs)),
              S_OK);

    // The folder was made with a.txt, so both display names below must take their case from the
    // disk and not from this text.
    std::wstring child = L"A.TXT";
    PIDLIST_RELATIVE childList = nullptr;
    ASSERT_EQ(docs->ParseDisplayName(nullptr, nullptr, child.data(), nullptr, &childList, nullptr), S_OK);
    STRRET name{};
    ASSERT_EQ(docs->GetDisplayNameOf(childList, SHGDN_NORMAL, &name), S_OK);
    EXPECT_EQ(TakeText(name), L"a.txt") << "the name on disk, extension kept";
    // The same item under two forms: SHGDN_NORMAL gave the bare name, SHGDN_FORPARSING gives the
    // full path, which can be parsed again.
    ASSERT_EQ(docs->GetDisplayNameOf(childList, SHGDN_FORPARSING, &name), S_OK);
    EXPECT_EQ(TakeText(name), W("Docs\\a.txt"));
    IShellFolder* notAFolder = nullptr;
    // A file cannot be opened as a folder, though its item list is valid.
    EXPECT_EQ(docs->BindToObject(childList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&notAFolder)),
              E_FAIL);

    // The root item answers from the desktop.
    PIDLIST_RELATIVE driveList = nullptr;
    std::wstring drive = L"C:\\";
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, drive.data(), nullptr, &driveList, nullptr), S_OK);
    ASSERT_EQ(desktop->GetDisplayNameOf(driveList, SHGDN_NORMAL, &name), S_OK);
    EXPECT_EQ(TakeText(name), L"Local Disk (C:)");
    ASSERT_EQ(desktop->GetDisplayNameOf(driveList, SHGDN_FORPARSING, &name), S_OK);
    EXPECT_EQ(TakeText(name), L"C:\\");

    CoTaskMemFree(driveList);
    CoTaskMemFree(childList);
    CoTaskMemFree(folderList);
    EXPECT_EQ(docs->Release(), 0u);
    EXPECT_EQ(desktop->Release(), 0u);
    // Asked after both folders were released, so a reference kept inside a bind or a parse would
    // show here even if each Release looked right.
    EXPECT_EQ(win32test::ShellObjectsAlive(), 0u) << "each object goes with its last reference";
}

TEST_F(ComTest, OpeningAFolderWithItemsSelectedIsRecorded) {
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    ::close(::open(P("Docs/run.exe").c_str(), O_CREAT | O_WRONLY, 0644));
    ::close(::open(P("Docs/b.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_EQ(SHOpenFolderAndSelectItems(nullptr, 0, nullptr, 0), E_INVALIDARG) << "no list";

    // With no children the list names the item: its folder opens with it selected.
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(W("Docs\\run.exe").c_str());
    ASSERT_NE(item, nullptr);
    // The list was made from the full path of run.exe and no children are given. The first record
    // checked below therefore has Docs as its folder and run.exe as its single item.
    EXPECT_EQ(SHOpenFolderAndSelectItems(item, 0, nullptr, 0), S_OK);
    ILFree(item);

    // Otherwise the list names the folder and the children are selected in it.
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    std::wstring folderPath = W("Docs");
    PIDLIST_RELATIVE folder = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, folderPath.data(), nullptr, &folder, nullptr),
              S_OK);
    IShellFolder* docs = nullptr;
    ASSERT_EQ(desktop->BindToObject(folder, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&docs)),
              S_OK);
    std::wstring a = L"run.exe", b = L"b.txt";
    PIDLIST_RELATIVE children[2] = {};
    // The child lists are relative to Docs and so are parsed by docs, while the folder's own list
    // comes from the desktop.
    ASSERT_EQ(docs->ParseDisplayName(nullptr, nullptr, a.data(), nullptr, &children[0], nullptr), S_OK);
    ASSERT_EQ(docs->ParseDisplayName(nullptr, nullptr, b.data(), nullptr, &children[1], nullptr), S_OK);
    PCUITEMID_CHILD selected[2] = {children[0], children[1]};
    EXPECT_EQ(SHOpenFolderAndSelectItems(folder, 2, selected, 0), S_OK);
    EXPECT_EQ(SHOpenFolderAndSelectItems(folder, 2, nullptr, 0), E_INVALIDARG)
        << "children counted, none given";
    // A failed launch comes back as a Win32 error.
    win32test::ScriptShellExecuteResult(SE_ERR_FNF);
    // The scripted SE_ERR_FNF is a launch code, not a Win32 error, and has to be translated to
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(SHOpenFolderAndSelectItems(folder, 1, selected, 0), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    const auto calls = win32test::FolderSelectionCalls();
    // Three of the five calls count: the single item, the two children and the failed launch. The
    // two refused with E_INVALIDARG leave no record.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].folder, W("Docs"));
    EXPECT_EQ(calls[0].items, std::vector<std::wstring>{W("Docs\\run.exe")});
    EXPECT_EQ(calls[1].folder, W("Docs"));
    EXPECT_EQ(calls[1].items, (std::vector<std::wstring>{W("Docs\\run.exe"), W("Docs\\b.txt")}));
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "told apart from launches";
    CoTaskMemFree(children[0]);
    CoTaskMemFree(children[1]);
    CoTaskMemFree(folder);
    docs->Release();
    desktop->Release();
}

TEST_F(ComTest, ItemAttributesAreTheAskedBitsEveryItemHas) {
    // Docs gets a subfolder and Empty gets none, which is what separates their expected bits
    // below. The link points to Docs and lies inside it.
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(P("Docs/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(P("Empty").c_str(), 0755), 0);
    ::close(::open(P("Docs/a.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(::symlink(P("Docs").c_str(), P("Docs/link").c_str()), 0);
    ASSERT_TRUE(SetFileAttributesW(W("Docs/a.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    std::wstring scratch = W();
    PIDLIST_RELATIVE scratchList = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, scratch.data(), nullptr, &scratchList, nullptr),
              S_OK);
    IShellFolder* folder = nullptr;
    ASSERT_EQ(
        desktop->BindToObject(scratchList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)),
        S_OK);
    auto attributesOf = [&](IShellFolder* in, const wchar_t* name) {
        std::wstring n = name;
        PIDLIST_RELATIVE item = nullptr;
        EXPECT_EQ(in->ParseDisplayName(nullptr, nullptr, n.data(), nullptr, &item, nullptr), S_OK) << name;
        // The mask is both question and answer, so it is filled anew for each item. Bits outside
        // it cannot come back, which lets the checks below compare whole values.
        SFGAOF mask = 0x82038000u | SFGAO_FOLDER | SFGAO_HIDDEN;
        PCUITEMID_CHILD items[] = {item};
        EXPECT_EQ(in->GetAttributesOf(1, items, &mask), S_OK) << name;
        CoTaskMemFree(item);
        return mask;
    };
    // Docs contains sub and so has the subfolder bit; Empty is a folder just the same but without
    // it.
    EXPECT_EQ(attributesOf(folder, L"Docs"), SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
    EXPECT_EQ(attributesOf(folder, L"Empty"), SFGAO_FOLDER);
    IShellFolder* docs = nullptr;
    PIDLIST_RELATIVE docsList = nullptr;
    std::wstring docsName = L"Docs";
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, docsName.data(), nullptr, &docsList, nullptr), S_OK);
    ASSERT_EQ(folder->BindToObject(docsList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&docs)),
              S_OK);
    EXPECT_EQ(attributesOf(docs, L"a.txt"), SFGAO_HIDDEN | SFGAO_GHOSTED);
    // Only the link bit is compared, because the link leads to a folder and other bits from the
    // mask may be set too.
    EXPECT_EQ(attributesOf(docs, L"link") & SFGAO_LINK, SFGAO_LINK) << "a symbolic link";

    // Reaches the personal folder by two ways, an item list turned into a path and the path asked
    // for directly, and expects the same text.
    PIDLIST_ABSOLUTE special = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &special), S_OK);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(special, path));
    WCHAR expected[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
    EXPECT_STREQ(path, expected);
    CoTaskMemFree(special);
    // special was freed just above but still holds its old value, so the null check proves that
    // the failing call resets it.
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x7777, &special), E_INVALIDARG);
    EXPECT_EQ(special, nullptr);

    CoTaskMemFree(docsList);
    CoTaskMemFree(scratchList);
    docs->Release();
    folder->Release();
    desktop->Release();
}

TEST_F(ComTest, ShellAllocatorIsTheTaskAllocator) {
    IMalloc* m = nullptr;
    ASSERT_EQ(SHGetMalloc(&m), S_OK);
    // The size may be rounded up, so at least 40 bytes are expected. For a null block GetSize
    // answers -1, not 0.
    void* block = m->Alloc(40);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(m->GetSize(block), 40u);
    EXPECT_EQ(m->GetSize(nullptr), static_cast<SIZE_T>(-1));
    CoTaskMemFree(block); // a shell block may be freed either way
    EXPECT_EQ(m->Release(), 0u);
}

TEST_F(ComTest, FileInformationGivesImageIndexesTheTwoListsAndIcons) {
    ASSERT_EQ(::mkdir(P("Docs").c_str(), 0755), 0);
    ::close(::open(P("f.txt").c_str(), O_CREAT | O_WRONLY, 0644));
    // One record serves all the calls. The expected indexes 0, 3 and 4 differ, so a call that left
    // iIcon untouched would be noticed.
    SHFILEINFOW info{};
    EXPECT_NE(
        SHGetFileInfoW(W("f.txt").c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON), 0u);
    EXPECT_EQ(info.iIcon, 0);
    EXPECT_NE(SHGetFileInfoW(W("Docs").c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX), 0u);
    EXPECT_EQ(info.iIcon, 3);
    EXPECT_NE(SHGetFileInfoW(W("Docs").c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_OPENICON),
              0u);
    EXPECT_EQ(info.iIcon, 4);
    EXPECT_EQ(SHGetFileInfoW(W("none").c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX), 0u)
        << "a missing item has no answer";

    // The large and the small icons are two lists; an icon asked for is the caller's own.
    const struct {
        // Each row pairs the size flag with the system metric the icon must match. Flag 0 stands
        // for the large icons, since SHGFI_SMALLICON is what asks for the small ones.
        UINT flags;
        int size;
    } sizes[] = {{0, GetSystemMetrics(SM_CXICON)}, {SHGFI_SMALLICON, GetSystemMetrics(SM_CXSMICON)}};
    DWORD_PTR lists[2] = {};
    for (int i = 0; i < 2; ++i) {
        // With SHGFI_SYSICONINDEX the return value is the image list itself, not just a success
        // flag, so the two rounds can be compared after the loop.
        lists[i] = SHGetFileInfoW(W("Docs").c_str(), 0, &info, sizeof(info),
                                  SHGFI_SYSICONINDEX | SHGFI_ICON | sizes[i].flags);
        ASSERT_NE(lists[i], 0u);
        ASSERT_NE(info.hIcon, nullptr) << "SHGFI_ICON hands out the item's icon";
        // The picture is measured before DestroyIcon, while the handle is still valid. The icon
        // belongs to the caller and is destroyed in each round.
        const auto pixels = win32::ImageOf(info.hIcon);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->width, sizes[i].size);
        EXPECT_TRUE(DestroyIcon(info.hIcon));
    }
    EXPECT_NE(lists[0], lists[1]) << "the small icons are a list of their own";
    EXPECT_EQ(SHGetFileInfoW(W("f.txt").c_str(), 0, nullptr, 0, SHGFI_ICON), 0u)
        << "an icon needs the record";
}

TEST_F(ComTest, ChangeNotificationsAreRecorded) {
    // A made-up handle: no window is created, as the test checks the recorded registration and not
    // a delivered message.
    HWND window = reinterpret_cast<HWND>(0x100);
    SHChangeNotifyEntry entry{nullptr, FALSE};
    // A registration without a window is refused with 0 and must leave no record, so the list
    // below holds exactly one entry.
    EXPECT_EQ(SHChangeNotifyRegister(nullptr, 0x1003, SHCNE_ALLEVENTS, 0, 1, &entry), 0u);
    const ULONG id = SHChangeNotifyRegister(window, 0x1003, SHCNE_ALLEVENTS, 0, 1, &entry);
    ASSERT_NE(id, 0u);
    auto list = win32test::ChangeNotifyRegistrations();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sources, 0x1003);
    EXPECT_TRUE(SHChangeNotifyDeregister(id));
    // The list is fetched again, since the earlier variable is a copy that deregistering does not
    // change.
    EXPECT_TRUE(win32test::ChangeNotifyRegistrations().empty());
}

// What a folder browser's callback does with it: select the initial folder when it opens,
// show the chosen path as the status text.
int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    // data is the lParam of BROWSEINFOW, here a path or null for no initial folder. TRUE tells the
    // browser that it is a path text and not an item list.
    if (msg == BFFM_INITIALIZED && data)
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    // For this message lParam is the item list of the new choice. The buffer has 2048 characters,
    // so a path longer than MAX_PATH can be shown; a list without a path leaves the status as it
    // was.
    if (msg == BFFM_SELCHANGED) {
        wchar_t path[2048] = {};
        if (SHGetPathFromIDListEx(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path, 2048, GPFIDL_DEFAULT))
            SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

TEST_F(ComTest, TheFolderBrowserTakesTheScriptedFolderThroughItsCallback) {
    ASSERT_EQ(mkdir(P("Photos").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(P("Start").c_str(), 0755), 0);
    // bi.lParam points into this string, so it must stay alive and unchanged for as long as bi is
    // used, which is to the end of the test.
    std::wstring start = W("Start");
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW bi{};
    bi.lpszTitle = L"Please select a folder";
    bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT | BIF_RETURNONLYFSDIRS;
    bi.lpfn = &BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(start.c_str());
    bi.pszDisplayName = name;

    // One scripted answer serves one browser: the first call below uses it up, and the next one
    // finds none and counts as cancelled.
    win32test::ScriptPicker(W("Photos"));
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
    ASSERT_NE(chosen, nullptr);
    wchar_t path[2048] = {};
    ASSERT_TRUE(SHGetPathFromIDListEx(chosen, path, 2048, GPFIDL_DEFAULT));
    // The list gives the full path, while the display name buffer receives just the last part,
    // Photos.
    EXPECT_EQ(std::wstring(path), W("Photos"));
    EXPECT_STREQ(name, L"Photos");
    CoTaskMemFree(chosen);
    // Read before the further calls below, so one record is expected.
    auto calls = win32test::PickerCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, win32test::PickerCall::Kind::Folder);
    EXPECT_EQ(calls[0].title, L"Please select a folder");
    // The starting folder is not a field of BROWSEINFOW; it gets here only if the browser sent
    // BFFM_INITIALIZED and the callback answered with BFFM_SETSELECTIONW.
    EXPECT_EQ(calls[0].initial, start) << "the folder the callback selected when the browser opened";
    EXPECT_EQ(calls[0].flags, static_cast<UINT>(BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT | BIF_RETURNONLYFSDIRS));
    EXPECT_EQ(calls[0].status, W("Photos")) << "the callback saw the choice as BFFM_SELCHANGED";

    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr) << "no answer scripted: cancelled";
    win32test::ScriptPicker(W("Missing"));
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr) << "a folder that does not exist cannot be chosen";
    // The file exists, unlike Missing, so the null result that follows can only be due to its
    // kind.
    ASSERT_EQ(close(open(P("file.txt").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    win32test::ScriptPicker(W("file.txt"));
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr) << "only folders with BIF_RETURNONLYFSDIRS";
    wchar_t small[4] = {};
    PIDLIST_ABSOLUTE photos = ILCreateFromPathW(W("Photos").c_str());
    ASSERT_NE(photos, nullptr);
    // Four characters hold three and the terminator, too few even for the drive and the folder
    // name. The call must fail and not return a cut path.
    EXPECT_FALSE(SHGetPathFromIDListEx(photos, small, 4, GPFIDL_DEFAULT)) << "a buffer too short";
    ILFree(photos);
}

} // namespace
