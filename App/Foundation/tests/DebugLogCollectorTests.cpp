// The debug-log collector: which files of the data folder go into the archive and in what
// order, the archive's name, what happens without logs or with an archive of the same
// second, and that every log writer is asked to push its file first.
#include "FakeApplication.h"
#include "FakeNorb.h"
#include "NRXShareLog.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VHttpServerLog.h"

#include "Clock.h"
#include "Debug.h"
#include "Files.h"
#include "PathMap.h"
#include "TestEnv.h"
#include "Time.h"

#include <unzip.h>
#include <zip.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace {

// Each flush request the collector makes, with how far the engine had got by then.
struct Reopen {
    int32_t id;
    size_t engineCalls;     // engine calls (the engine's own flush among them) made before it
    size_t presenceQueries; // files asked about before it
};
std::mutex g_reopenLock;
std::vector<Reopen> g_reopens;
fakenorb::Script* g_script = nullptr;

} // namespace

// The test program's own vReopen stands in front of the logger library's, so the collector's
// flush requests can be seen; each is passed on.
extern "C" int32_t vReopen(int32_t id) {
    {
        std::lock_guard<std::mutex> guard(g_reopenLock);
        if (g_script)
            g_reopens.push_back({id, g_script->Calls().size(), g_script->Queries().size()});
    }
    using ReopenFn = int32_t (*)(int32_t);
    static const ReopenFn real = reinterpret_cast<ReopenFn>(dlsym(RTLD_NEXT, "vReopen"));
    return real ? real(id) : 0;
}

// The test program's own zipOpenNewFileInZip4_64 stands in front of the zip library's, so a
// test can have the disk fill up as a given entry begins; each call is passed on.
std::atomic<int> g_fullAtEntry{0}; // 1-based entry that finds the disk full; 0: none
std::atomic<int> g_entriesBegun{0};
std::function<void(int)> g_onEntry; // called as each entry begins, with its 1-based number

extern "C" int zipOpenNewFileInZip4_64(zipFile file, const char* name, const zip_fileinfo* info,
                                       const void* localExtra, uInt localExtraSize, const void* globalExtra,
                                       uInt globalExtraSize, const char* comment, int method, int level,
                                       int raw, int windowBits, int memLevel, int strategy,
                                       const char* password, uLong crc, uLong versionMadeBy, uLong flagBase,
                                       int zip64) {
    const int entry = ++g_entriesBegun;
    if (entry == g_fullAtEntry.load())
        win32test::SetDiskFull(true);
    if (g_onEntry)
        g_onEntry(entry);
    using OpenFn = int (*)(zipFile, const char*, const zip_fileinfo*, const void*, uInt, const void*, uInt,
                           const char*, int, int, int, int, int, int, const char*, uLong, uLong, uLong, int);
    static const OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    return real ? real(file, name, info, localExtra, localExtraSize, globalExtra, globalExtraSize, comment,
                       method, level, raw, windowBits, memLevel, strategy, password, crc, versionMadeBy,
                       flagBase, zip64)
                : ZIP_INTERNALERROR;
}

namespace {

std::vector<std::string> EntryNames(const std::string& posixPath) {
    std::vector<std::string> names;
    unzFile zip = unzOpen64(posixPath.c_str());
    if (!zip)
        return names;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[256] = {};
        unzGetCurrentFileInfo64(zip, nullptr, name, sizeof(name), nullptr, 0, nullptr, 0);
        names.push_back(name);
    }
    unzClose(zip);
    return names;
}

// The history's write-ahead log, while there is one, holds its newest rows.
const std::vector<std::string> kAllLogs = {
    "TelvaLog.log",        "TelvaSysLog.log",      "TelvaDllLog.log",
    "TelvaFileDllLog.log", "TelvaNRXLibLog.log",   "TelvaNRXShareLibLog.log",
    "FileUpdateLog.db",    "FileUpdateLog.db-wal", "TelvaHttpServerDllLog.log",
    "TelvaAutoTestLog.log"};

class DebugLogCollectorTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_data = ScratchFolder("data");
        m_app.m_dataFolder = (win32::PosixToWindowsPath(m_data) + L"\\").c_str();
        // 2024-06-12 07:18:10 (the tests run in UTC, so local time reads the same).
        SYSTEMTIME st{2024, 6, 3, 12, 7, 18, 10, 0};
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        win32test::FixSystemTime(ft);
    }
    void TearDown() override {
        std::lock_guard<std::mutex> guard(g_reopenLock);
        g_script = nullptr;
        g_reopens.clear();
        TelvaTest::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes = "log line\r\n") const {
        std::ofstream(m_data + "/" + name, std::ios::binary) << bytes;
    }
    bool Exists(const std::string& name) const {
        struct stat st;
        return stat((m_data + "/" + name).c_str(), &st) == 0;
    }

    const std::string kArchive = "Telva_debug_logs_20240612_071810.zip";
    fakenorb::Script m_script;
    telvatest::FakeApplication m_app;
    std::string m_data;
};

TEST_F(DebugLogCollectorTest, TheMainLogAloneGivesAnArchiveOfOneEntry) {
    Write("TelvaLog.log");
    CString path;
    EXPECT_TRUE(TelvaUtils::CollectDebugLogs(path));
    EXPECT_EQ(path, m_app.m_dataFolder + L"Telva_debug_logs_20240612_071810.zip");
    EXPECT_EQ(EntryNames(m_data + "/" + kArchive), (std::vector<std::string>{"TelvaLog.log"}));
}

TEST_F(DebugLogCollectorTest, WithoutLogsNoArchiveRemains) {
    CString path;
    EXPECT_FALSE(TelvaUtils::CollectDebugLogs(path));
    EXPECT_EQ(path, m_app.m_dataFolder + L"Telva_debug_logs_20240612_071810.zip");
    EXPECT_FALSE(Exists(kArchive));

    // An archive that cannot be written (another program holds the name) gives false too.
    Write(kArchive, "someone else's");
    Write("TelvaLog.log");
    ASSERT_TRUE(win32test::HoldPath(path.GetString(), 0));
    EXPECT_FALSE(TelvaUtils::CollectDebugLogs(path));
    win32test::ReleaseHeld();
    std::ifstream held(m_data + "/" + kArchive);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "someone else's");

    // No data folder yet: nothing is asked at all.
    m_app.m_dataFolder.Empty();
    EXPECT_FALSE(TelvaUtils::CollectDebugLogs(path));
    const size_t calls = m_script.Calls().size();
    EXPECT_FALSE(TelvaUtils::CollectDebugLogs(path));
    EXPECT_EQ(m_script.Calls().size(), calls);
}

TEST_F(DebugLogCollectorTest, EveryLogGoesInInItsOrderAndNothingElse) {
    for (auto it = kAllLogs.rbegin(); it != kAllLogs.rend(); ++it)
        Write(*it);
    Write("Telva_debug_logs_20240101_000000.zip", "an earlier archive");
    Write("Other.log");
    CString path;
    EXPECT_TRUE(TelvaUtils::CollectDebugLogs(path));
    EXPECT_EQ(EntryNames(m_data + "/" + kArchive), kAllLogs);
}

TEST_F(DebugLogCollectorTest, ASecondCallInTheSameSecondRewritesTheArchive) {
    Write("TelvaLog.log");
    CString first;
    ASSERT_TRUE(TelvaUtils::CollectDebugLogs(first));
    Write("TelvaSysLog.log");
    CString second;
    ASSERT_TRUE(TelvaUtils::CollectDebugLogs(second));
    EXPECT_EQ(second, first);
    EXPECT_EQ(EntryNames(m_data + "/" + kArchive),
              (std::vector<std::string>{"TelvaLog.log", "TelvaSysLog.log"}));
    const std::vector<fakenorb::CallRecord> calls = m_script.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const fakenorb::CallRecord& c) {
                                return c.call == fakenorb::Call::Delete && c.path == first.GetString();
                            }),
              2)
        << "each call removes an archive of the same name before it writes";
}

TEST_F(DebugLogCollectorTest, EveryWriterIsAskedToPushItsFileFirst) {
    Write("TelvaLog.log");
    const std::wstring folder = m_app.m_dataFolder.GetString();
    CTelvaLogHandle mainLog((folder + L"TelvaLog.log").c_str(), -1, TRUE);
    CTelvaLogHandle sysLog((folder + L"TelvaSysLog.log").c_str(), -1, TRUE);
    CTelvaLogHandle autoTestLog((folder + L"TelvaAutoTestLog.log").c_str(), -1, TRUE);
    CTelvaLogHandle shareLog((folder + L"TelvaNRXShareLibLog.log").c_str(), -1, TRUE);
    CTelvaLogHandle serverLog((folder + L"TelvaHttpServerDllLog.log").c_str(), -1, TRUE);
    g_pTelvaMainLog = &mainLog;
    g_pTelvaSysInfoLog = &sysLog;
    g_pTelvaAutoTestLog = &autoTestLog;
    g_NRXShareLog.holder = &shareLog;
    g_NRXShareLog.mask = 0x4;
    g_VHttpServerLog.holder = &serverLog;
    g_VHttpServerLog.mask = 0x4;
    win32test::CaptureDebugOutput(true);
    {
        std::lock_guard<std::mutex> guard(g_reopenLock);
        g_script = &m_script;
    }
    CString path;
    const bool collected = TelvaUtils::CollectDebugLogs(path);
    {
        std::lock_guard<std::mutex> guard(g_reopenLock);
        g_script = nullptr;
    }
    g_pTelvaMainLog = nullptr;
    g_pTelvaSysInfoLog = nullptr;
    g_pTelvaAutoTestLog = nullptr;
    g_NRXShareLog.holder = nullptr;
    g_NRXShareLog.mask = 0;
    g_VHttpServerLog.holder = nullptr;
    g_VHttpServerLog.mask = 0;
    EXPECT_TRUE(collected);

    std::vector<int32_t> ids;
    for (const Reopen& r : g_reopens) {
        ids.push_back(r.id);
        EXPECT_EQ(r.presenceQueries, 0u) << "no file may be looked at before every writer was asked";
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{mainLog.m_nLogId, sysLog.m_nLogId, autoTestLog.m_nLogId,
                                         shareLog.m_nLogId, serverLog.m_nLogId}));
    ASSERT_EQ(g_reopens.size(), 5u);
    EXPECT_EQ(g_reopens[2].engineCalls, 0u);
    EXPECT_EQ(g_reopens[3].engineCalls, 1u) << "the engine's log is asked after the program's own";
    EXPECT_EQ(m_script.Calls()[0].call, fakenorb::Call::ReOpenLog);
    int lines = 0;
    for (const std::wstring& line : win32test::DebugOutput()) {
        lines += line.find(L"[TelvaNRXShare] NRXShareReOpenLogFile\n") != std::wstring::npos ? 1 : 0;
        lines += line.find(L"[TelvaHttpServer] VHttpServerReOpenLogFile\n") != std::wstring::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 2);
}

TEST_F(DebugLogCollectorTest, ADiskThatFillsWhileTheLogsArePackedGivesNoArchive) {
    // The first log goes in whole; the disk is full as the second begins, so neither that
    // entry nor the archive's directory can be written: what is left is no archive.
    Write("TelvaLog.log", std::string(200000, 'x'));
    Write("TelvaSysLog.log");
    g_entriesBegun = 0;
    g_fullAtEntry = 2;
    CString path;
    const bool collected = TelvaUtils::CollectDebugLogs(path);
    g_fullAtEntry = 0;
    win32test::SetDiskFull(false);
    EXPECT_EQ(g_entriesBegun.load(), 2);
    EXPECT_FALSE(collected) << "a broken archive is no saved one";
    EXPECT_FALSE(Exists(kArchive));
    EXPECT_TRUE(Exists("TelvaLog.log"));
}

TEST_F(DebugLogCollectorTest, AFolderWithOddCharactersGetsItsArchiveThere) {
    // The data folder lies below the user's profile, whose name may hold blanks, format
    // characters, quotes and letters past ASCII.
    for (const char* name : {"ann smith", "100% %s %d", "it's", "Zoë 日本"}) {
        SCOPED_TRACE(name);
        const std::string folder = ScratchFolder("odd") + "/" + name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/TelvaLog.log", std::ios::binary) << "log line\r\n";
        m_app.m_dataFolder = (win32::PosixToWindowsPath(folder) + L"\\").c_str();
        CString path;
        EXPECT_TRUE(TelvaUtils::CollectDebugLogs(path));
        EXPECT_EQ(path, m_app.m_dataFolder + L"Telva_debug_logs_20240612_071810.zip");
        EXPECT_EQ(EntryNames(folder + "/" + kArchive), (std::vector<std::string>{"TelvaLog.log"}));
    }
}

TEST_F(DebugLogCollectorTest, ALogThatGrowsOrVanishesWhilePackedLeavesAnArchiveThatOpens) {
    // The main log is written to while it goes in, and the system log is removed (its log
    // started afresh) before its turn: the archive holds what there was and opens.
    Write("TelvaLog.log", "first\r\n");
    Write("TelvaSysLog.log");
    Write("TelvaDllLog.log");
    g_entriesBegun = 0;
    g_onEntry = [this](int entry) {
        if (entry != 1)
            return;
        std::ofstream(m_data + "/TelvaLog.log", std::ios::binary | std::ios::app) << "second\r\n";
        std::filesystem::remove(m_data + "/TelvaSysLog.log");
    };
    CString path;
    const bool collected = TelvaUtils::CollectDebugLogs(path);
    g_onEntry = nullptr;
    EXPECT_TRUE(collected);
    EXPECT_EQ(EntryNames(m_data + "/" + kArchive),
              (std::vector<std::string>{"TelvaLog.log", "TelvaDllLog.log"}));
    const std::string command = "unzip -tq '" + m_data + "/" + kArchive + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    unzFile zip = unzOpen64((m_data + "/" + kArchive).c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(unzLocateFile(zip, "TelvaLog.log", 0), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    char text[64] = {};
    const int read = unzReadCurrentFile(zip, text, sizeof(text) - 1);
    unzCloseCurrentFile(zip);
    unzClose(zip);
    EXPECT_EQ(std::string(text, read > 0 ? static_cast<size_t>(read) : 0), "first\r\nsecond\r\n");
}

} // namespace
