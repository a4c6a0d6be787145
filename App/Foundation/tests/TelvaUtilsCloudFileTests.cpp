// The placeholder helpers of TelvaUtils over the program's binding of the cloud-files
// library, with the fake library of the file-access library's tests bound.
#include "TelvaUtils.h"

#include "Debug.h"
#include "FakeApplication.h"
#include "FakeCloudLibrary.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "FileBytes.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"
#include "VCloudFileBinder.h"

#include "Files.h"
#include "Modules.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One fixed time for all the calls that need one, so that a changed time in a test is always a
// deliberate one.
const FILETIME kTime{0x12345600u, 0x01D9ABCDu};

using telvatest::InstallCloudLibrary;

// Binds the complete fake library for each test and takes it away afterwards. Tests drive
// TelvaUtils and then check three things: the files on disk, the fake's call counters and the
// captured debug log. The fake's helper functions are found in the bound module by name, and the
// casts are unchecked, so each signature here must match the export.
class CloudFileTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_EQ(win32::MapWindowsPath(L"C:\\", m_c), 0u);
        // The library has to be in the program folder before the bind, which looks for it there. A
        // null binder stops the test here, because the counter below is taken from its module.
        InstallCloudLibrary(ProgramFolder(), "complete");
        m_binder = VBindCloudFileLibrary();
        ASSERT_NE(m_binder, nullptr);
        m_calls =
            reinterpret_cast<int (*)(const char*)>(GetProcAddress(m_binder->Module(), "fakecfCallCount"));
        ASSERT_NE(m_calls, nullptr);
        // The log lines that tests count are written only if their level is in the mask, so the
        // mask is set before any call under test.
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        win32test::CaptureDebugOutput(true);
    }
    void TearDown() override {
        using Reset = void (*)();
        // The counters are cleared while the module is still bound, so the next test starts from
        // zero and can compare with absolute numbers. The null check matters because TearDown also
        // runs after SetUp has failed at the bind.
        if (m_binder)
            reinterpret_cast<Reset>(GetProcAddress(m_binder->Module(), "fakecfResetCalls"))();
        // Binding again over the unsupported library yields no binder, which drops the one used
        // here. Without this a later test would still find the complete fake. The base class is
        // torn down last, after its program folder has been used.
        InstallCloudLibrary(ProgramFolder(), "unsupported");
        VBindCloudFileLibrary(); // the binding goes
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    std::string C(const std::string& rel) const { return m_c + "/" + rel; }
    int Calls(const char* name) const { return m_calls(name); }
    // Makes placeholders created from now on come out smaller than asked for, to reach the path
    // that finds a size mismatch.
    void ShrinkNewPlaceholders(LONGLONG bytes) const {
        using Shrink = void (*)(LONGLONG);
        reinterpret_cast<Shrink>(GetProcAddress(m_binder->Module(), "fakecfShrinkNewPlaceholders"))(bytes);
    }
    // Changes the fake's record of an item directly. With 0 the item counts as edited locally, a
    // state that the helpers under test are not asked to produce.
    void SetInSync(const wchar_t* path, DWORD inSync) const {
        using Set = HRESULT (*)(LPCWSTR, DWORD);
        reinterpret_cast<Set>(GetProcAddress(m_binder->Module(), "fakecfSetInSync"))(path, inSync);
    }
    static LONGLONG Size(const wchar_t* path) {
        WIN32_FILE_ATTRIBUTE_DATA d{};
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined: high 1 and low 0 give 4294967296. A failure returns -1, which keeps a missing
        // file apart from an empty one with size 0.
        return GetFileAttributesExW(path, GetFileExInfoStandard, &d)
                   ? static_cast<LONGLONG>((static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow)
                   : -1;
    }
    static DWORD Pin(const wchar_t* path) {
        // 99 means that no state could be read. The states seen in these tests run from 0 to 3, so
        // a plain file cannot be mistaken for a placeholder with state 0.
        DWORD pin = 99;
        return TelvaUtils::GetPlaceholderState(&pin, nullptr, path) ? pin : 99;
    }
    static size_t LogLinesWith(const std::wstring& text) {
        size_t n = 0;
        // Counts lines, not hits: a line that holds the text twice adds one.
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }
    size_t Entries(const std::string& rel) const {
        size_t n = 0;
        if (DIR* d = ::opendir(C(rel).c_str())) {
            // Names starting with a dot are skipped, which drops the . and .. entries but also
            // hidden files such as .telva_sn. A folder that cannot be opened gives 0, the same as
            // an empty one.
            while (const dirent* e = ::readdir(d))
                n += e->d_name[0] != '.';
            ::closedir(d);
        }
        return n;
    }

    std::string m_c;
    VCloudFileBinder* m_binder = nullptr;
    int (*m_calls)(const char*) = nullptr;
    fakenorb::Script m_engine;
};

TEST_F(CloudFileTest, AStandInPlaceholderWithTheSourcesTimeAndSize) {
    ASSERT_EQ(::mkdir(C("gen").c_str(), 0755), 0);
    telvatest::WriteFileBytes(C("src.bin"), std::string(1000, 's'));
    // The result is the full path of the new item, with a name that starts with tel. It shows the
    // source's 1000 bytes as its size but holds no data, as pin state 2 and the folder's single
    // entry confirm.
    const CString made = TelvaUtils::GenerateRandomTelvaCloudFile(L"C:\\gen", L"C:\\src.bin");
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_EQ(TelvaUtils::GetLeafName(made, L'\\').Left(3), L"tel");
    EXPECT_EQ(Size(made), 1000);
    EXPECT_EQ(Pin(made), 2u) << "a placeholder without its data";
    EXPECT_EQ(Entries("gen"), 1u);

    // From here a new placeholder no longer matches the 1000 bytes of the source. The helper must
    // notice, delete what it has just made and return an empty path, so the folder keeps only the
    // entry from the first call.
    ShrinkNewPlaceholders(1);
    EXPECT_EQ(TelvaUtils::GenerateRandomTelvaCloudFile(L"C:\\gen", L"C:\\src.bin"), L"");
    EXPECT_EQ(Entries("gen"), 1u) << "the mismatched placeholder is gone";
    EXPECT_EQ(LogLinesWith(L"TelvaUtils::GenerateRandomTelvaCloudFile Attribute not match(C:\\src.bin)"), 1u);
    // A missing source and a missing target folder are both reported by an empty string, so a
    // caller has one failure test for every case.
    EXPECT_EQ(TelvaUtils::GenerateRandomTelvaCloudFile(L"C:\\gen", L"C:\\none.bin"), L"");
    EXPECT_EQ(TelvaUtils::GenerateRandomTelvaCloudFile(L"C:\\nofolder", L"C:\\src.bin"), L"");
}

TEST_F(CloudFileTest, PinStatesAndLinks) {
    ASSERT_EQ(::mkdir(C("target").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(C("target").c_str(), C("link").c_str()), 0);
    // Excluding a link is refused with an error of the program's own before the library is
    // reached. The counter is the proof, as the returned code alone would not show who refused.
    EXPECT_EQ(TelvaUtils::SetPinState(VCF_PIN_STATE_EXCLUDED, L"C:\\link"), TELVA_ERROR_LINK_NOT_EXCLUDED);
    EXPECT_EQ(Calls("vcSetPinStateByPath"), 0) << "the library is not asked";
    // Other states reach the library, which answers for links as for any item that is no
    // placeholder.
    EXPECT_EQ(TelvaUtils::SetPinState(VCF_PIN_STATE_PINNED, L"C:\\link"), ERROR_NOT_A_CLOUD_FILE);
    EXPECT_EQ(Calls("vcSetPinStateByPath"), 1);
    EXPECT_EQ(TelvaUtils::SetPinState(VCF_PIN_STATE_PINNED, L""), -1);
}

TEST_F(CloudFileTest, ConvertingToPinStates) {
    telvatest::WriteFileBytes(C("doc.txt"), "content");
    // A plain file is made a placeholder and pinned in one call, ending in state 1.
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_PINNED, L"C:\\doc.txt"), 0);
    EXPECT_EQ(Pin(L"C:\\doc.txt"), 1u);
    // The counters are noted after the first conversion and compared after an identical second
    // one. Repeating the call must succeed without converting or pinning again.
    const int converts = Calls("vcConvertToPlaceholder"), pins = Calls("vcSetPinStateByPath");
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_PINNED, L"C:\\doc.txt"), 0);
    EXPECT_EQ(Calls("vcConvertToPlaceholder"), converts);
    EXPECT_EQ(Calls("vcSetPinStateByPath"), pins) << "the state it holds: nothing to do";
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(TRUE, VCF_PIN_STATE_EXCLUDED, L"C:\\doc.txt"), 0);
    EXPECT_EQ(Pin(L"C:\\doc.txt"), 1u) << "the folder flag leaves a placeholder alone";
    telvatest::WriteFileBytes(C("free.txt"), "content");
    // The conversion goes in two steps, first to state 0 and then to unpinned. The second step
    // also gives up the local data: the recall attribute says that a read would have to fetch the
    // content again.
    ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_UNSPECIFIED, L"C:\\free.txt"), 0);
    EXPECT_EQ(Pin(L"C:\\free.txt"), 0u);
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_UNPINNED, L"C:\\free.txt"), 0);
    EXPECT_EQ(Pin(L"C:\\free.txt"), 2u);
    EXPECT_NE(GetFileAttributesW(L"C:\\free.txt") & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, 0u)
        << "its data freed";

    ASSERT_EQ(::mkdir(C("plain").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(C("kept").c_str(), 0755), 0);
    // Counted before the folder conversion: asking for pinned succeeds but leaves the new folder
    // at state 0, without a call to set a pin. The folder named kept shows the one request that is
    // honoured, state 3 for excluded.
    const int before = Calls("vcSetPinStateByPath");
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(TRUE, VCF_PIN_STATE_PINNED, L"C:\\plain"), 0);
    EXPECT_EQ(Pin(L"C:\\plain"), 0u) << "a new folder takes no pin state but excluded";
    EXPECT_EQ(Calls("vcSetPinStateByPath"), before);
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(TRUE, VCF_PIN_STATE_EXCLUDED, L"C:\\kept"), 0);
    EXPECT_EQ(Pin(L"C:\\kept"), 3u);

    // Three failures with three codes: an empty path is a bad parameter, pin state 4 is not
    // supported even for a file that exists, and a missing file is reported as not found.
    EXPECT_EQ(TelvaUtils::ConvertToCloudFileEx(FALSE, 1, L"", kTime, kTime, kTime, 0),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::ConvertToCloudFileEx(FALSE, 4, L"C:\\doc.txt", kTime, kTime, kTime, 0),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, 1, L"C:\\none.txt"), ERROR_FILE_NOT_FOUND);
}

TEST_F(CloudFileTest, AnUnspecifiedPinOfAnUnpinnedItemReadsAsUnpinned) {
    telvatest::WriteFileBytes(C("u.txt"), "u");
    ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_UNSPECIFIED, L"C:\\u.txt"), 0);
    DWORD inSync = 0;
    DWORD pin = 99;
    ASSERT_TRUE(TelvaUtils::GetPlaceholderState(&pin, &inSync, L"C:\\u.txt"));
    EXPECT_EQ(pin, 0u);
    EXPECT_EQ(inSync, 1u);
    // The new flag is added to the attributes already present, so the other flags stay. The stored
    // pin state is still 0, yet the helper now reports 2, because the unpinned attribute wins over
    // an unspecified state.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\u.txt", GetFileAttributesW(L"C:\\u.txt") | FILE_ATTRIBUTE_UNPINNED));
    EXPECT_EQ(Pin(L"C:\\u.txt"), 2u);
    telvatest::WriteFileBytes(C("plain.txt"), "p");
    // A plain file and an empty path both give FALSE. The null second pointer is allowed: a caller
    // may ask for the pin state alone.
    EXPECT_FALSE(TelvaUtils::GetPlaceholderState(&pin, nullptr, L"C:\\plain.txt"));
    EXPECT_FALSE(TelvaUtils::GetPlaceholderState(&pin, nullptr, L""));
}

TEST_F(CloudFileTest, CreateCloudFileTakesTheLongFormOfLongerPaths) {
    struct Case {
        const wchar_t* path;
        const wchar_t* logged;
    } cases[] = {
        {L"C:\\a", L"(C:\\a)"},
        {L"C:\\ab", L"(\\\\?\\C:\\ab)"},
        {L"\\\\?\\C:\\abc", L"(\\\\?\\C:\\abc)"},
    };
    for (const Case& c : cases) {
        // The log is emptied for each path, so the count of 1 below belongs to this path alone.
        win32test::ClearDebugOutput();
        ASSERT_EQ(TelvaUtils::CreateCloudFile(FALSE, c.path, kTime, kTime, kTime, 10), 0) << c.path;
        EXPECT_EQ(Size(c.path), 10) << c.path;
        // A NAS file that is empty now makes the placeholder, which still shows its old
        // size, anew.
        EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, c.path, kTime, kTime, kTime, 0), 0) << c.path;
        EXPECT_EQ(LogLinesWith(std::wstring(L"TelvaUtils::CreateCloudFile Delete cloud file") + c.logged +
                               L"(size=10)"),
                  1u)
            << c.path;
        EXPECT_EQ(Size(c.path), 0) << c.path;
        EXPECT_EQ(Pin(c.path), 2u) << c.path;
    }
    // After the last clearing the log holds the lines for the path that came with its prefix,
    // which is the one that could have been given a second.
    EXPECT_EQ(LogLinesWith(L"\\\\?\\\\\\?\\"), 0u) << "never prefixed twice";
}

TEST_F(CloudFileTest, CreateCloudFileUpdatesPlaceholdersAndKeepsDataThatIsNotInSync) {
    // Only the low half differs from kTime. The step is 0x10000000 units of 100 ns, about 26.8
    // seconds, which is enough to make the NAS version the newer one.
    const FILETIME later{0x22345600u, 0x01D9ABCDu};
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"C:\\online.txt", kTime, kTime, kTime, 5), 0);
    // This holds the number of placeholder creations so far. The count must not move during the
    // update from 5 to 7 bytes. Only a NAS size of 0 takes the way of deleting and creating anew.
    const int deletes = Calls("vcCreatePlaceholder");
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"C:\\online.txt", kTime, kTime, later, 7), 0);
    EXPECT_EQ(Size(L"C:\\online.txt"), 7) << "updated in place";
    EXPECT_EQ(Calls("vcCreatePlaceholder"), deletes) << "no size check with a NAS size";

    // A file that never was a placeholder, and one with edits the NAS has not seen.
    telvatest::WriteFileBytes(C("local.txt"), "local edits");
    // The local file is not a placeholder, so there is no proof that the NAS has its content. The
    // call must fail and leave the file alone.
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"C:\\local.txt", kTime, kTime, later, 3),
              ERROR_NOT_A_CLOUD_FILE);
    telvatest::WriteFileBytes(C("edited.txt"), "edited");
    // This file is a placeholder, but it is then marked as not in sync. It gets a different error
    // from the plain file, so a caller can tell the two cases apart.
    ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_PINNED, L"C:\\edited.txt"), 0);
    SetInSync(L"\\\\?\\C:\\edited.txt", 0);
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"C:\\edited.txt", kTime, kTime, later, 3),
              ERROR_CLOUD_FILE_NOT_IN_SYNC);
    // Nothing may have been dehydrated up to this point, since that would throw away the edits.
    // The two reads below confirm that the bytes are still on disk.
    EXPECT_EQ(Calls("vcDehydratePlaceholder"), 0);
    EXPECT_EQ(telvatest::ReadFileBytes(C("local.txt")), "local edits");
    EXPECT_EQ(telvatest::ReadFileBytes(C("edited.txt")), "edited");

    telvatest::WriteFileBytes(C("synced.txt"), "synced");
    ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_PINNED, L"C:\\synced.txt"), 0);
    // The counterpart to the refusals above: the data is in sync, so the 6 local bytes may go. The
    // item takes the new size of 9 and the recall attribute, so the next read has to fetch the new
    // content.
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"C:\\synced.txt", kTime, kTime, later, 9), 0);
    EXPECT_EQ(Size(L"C:\\synced.txt"), 9);
    EXPECT_NE(GetFileAttributesW(L"C:\\synced.txt") & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, 0u);

    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"", kTime, kTime, kTime, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(CloudFileTest, APlaceholderWithDataIsNoLink) {
    telvatest::WriteFileBytes(C("held.txt"), "held");
    // The file keeps its data after being pinned. Both values of the first argument must say that
    // it is no link, or code that passes over links would pass over synced files too.
    ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_PINNED, L"C:\\held.txt"), 0);
    EXPECT_FALSE(TelvaUtils::IsSymbolLinkPath(TRUE, L"C:\\held.txt"));
    EXPECT_FALSE(TelvaUtils::IsSymbolLinkPath(FALSE, L"C:\\held.txt"));
}

TEST_F(CloudFileTest, ASpaceSavingPairKeepsItsMarksOutOfTheCloud) {
    // Three things are set up together: the program folder, a main window that reports cloud-file
    // support, and a session with space saving switched on for the pair.
    telvatest::FakeApplication app;
    app.m_programFolder = L"C:\\Program\\";
    telvatest::FakeMainWindow window;
    window.m_bCloudFilesSupported = TRUE;
    ASSERT_EQ(::mkdir(C("Sync").c_str(), 0755), 0);
    telvatest::FakeSession session;
    session.SetPair(L"C:\\Sync", L"/home/.Telva");
    session.m_bSpaceSaving = TRUE;
    // The call has to create the marker files in the shared folder, which the test does not make
    // itself. Both must end as excluded, state 3, so they stay on this computer.
    EXPECT_EQ(TelvaUtils::AddTelvaShareFile(&session, L"id1", L"C:\\Sync\\Shared", nullptr), 0);
    EXPECT_EQ(Pin(L"C:\\Sync\\Shared\\.telva_sn"), 3u);
    EXPECT_EQ(Pin(L"C:\\Sync\\Shared\\desktop.ini"), 3u);
    EXPECT_EQ(TelvaUtils::WriteSyncRootID(&session, L"C:\\Sync", L"TelvaSession1"), 0);
    // Counters start at zero for each test, so 3 is the full number: two marker files and the
    // sync-root id.
    EXPECT_EQ(Calls("vcSetPinStateByPath"), 3) << "the sync-root id is excluded too";
}

// Not derived from CloudFileTest, whose SetUp insists on a bound library.
class NoCloudLibrary : public telvatest::TelvaTest {};

TEST_F(NoCloudLibrary, WithoutABindingNothingIsChanged) {
    InstallCloudLibrary(ProgramFolder(), "unsupported");
    ASSERT_EQ(VBindCloudFileLibrary(), nullptr);
    EXPECT_EQ(TelvaUtils::SetPinState(1, L"C:\\x"), -1);
    // The pin state decides the error when nothing is bound: unpinned is a bad parameter, while
    // pinned is not supported. Callers that tell these codes apart depend on the difference.
    EXPECT_EQ(
        TelvaUtils::ConvertToCloudFileEx(FALSE, VCF_PIN_STATE_UNPINNED, L"C:\\x", kTime, kTime, kTime, 0),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TelvaUtils::ConvertToCloudFileEx(FALSE, VCF_PIN_STATE_PINNED, L"C:\\x", kTime, kTime, kTime, 0),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"C:\\x", kTime, kTime, kTime, 0), ERROR_NOT_SUPPORTED);
    // The empty path is checked before the binding, so it gives the same code with and without a
    // library.
    EXPECT_EQ(TelvaUtils::CreateCloudFile(FALSE, L"", kTime, kTime, kTime, 0), ERROR_INVALID_PARAMETER);
    // Both output pointers are null here, and the call still has to return FALSE.
    EXPECT_FALSE(TelvaUtils::GetPlaceholderState(nullptr, nullptr, L"C:\\x"));
}

} // namespace
