// How fast a pair scans a tree that is in sync: a scan job of the engine from the pair's
// local folder against its cache tree, with the view tree and the session's progress
// callback answering every entry (the enter filters and the comparison's handling), over
// 100,000 files; against `find DIR -printf '%s %T@ %p\n'` over the local folder and the cache
// tree in the same run. Each round runs both once, the side that goes first changing from
// round to round; the best round of each counts. Every scan must queue nothing. The last
// line printed is the ratio scan time / find time (target <= 4.0).
#include "TelvaSession.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "TransferBench.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace {

using Clock = std::chrono::steady_clock;

int kFolders = 100; // folders of 1000 files; a first argument gives another count
constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 3;
constexpr time_t kWritten = 1700000000;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string Name(int folder, int file) {
    char name[48];
    snprintf(name, sizeof(name), "d%03d/entry-%04d.dat", folder, file);
    return name;
}

bool WriteFile(const std::string& path, size_t size) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const std::string bytes(size, 'x');
    const bool ok = fwrite(bytes.data(), 1, size, out) == size;
    fclose(out);
    struct utimbuf times {};
    times.actime = times.modtime = kWritten;
    return ok && ::utime(path.c_str(), &times) == 0;
}

// The same files in the local folder and the cache tree, each with the view record of its
// last synchronisation.
bool Fill(const std::string& folder, CTelvaSession& s) {
    const std::string local = folder + "/local", cache = folder + "/info/.destcache";
    for (int d = 0; d < kFolders; ++d) {
        char sub[16];
        snprintf(sub, sizeof(sub), "/d%03d", d);
        ::mkdir((local + sub).c_str(), 0755);
        ::mkdir((cache + sub).c_str(), 0755);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const std::string name = Name(d, f);
            const size_t size = static_cast<size_t>(f % 97);
            if (!WriteFile(local + "/" + name, size) || !WriteFile(cache + "/" + name, size))
                return false;
            const CString localPath(win32::PosixToWindowsPath(local + "/" + name).c_str());
            const CString view = s.MapLocalToView(localPath, FALSE);
            if (f == 0) {
                const CString parent = view.Left(view.ReverseFind(L'\\'));
                HANDLE dir = nullptr;
                NorbOpenFile(parent, 2, 0, 7, OPEN_ALWAYS, 0, s.m_ViewPathInfo.hConnection, TRUE, FALSE,
                             nullptr, nullptr, &dir);
                NorbCloseFile(&dir);
            }
            HANDLE entry = nullptr;
            if (NorbOpenFile4(view, 2, GENERIC_READ | GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                              s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry) != 0)
                return false;
            auto record = std::make_unique<NorbViewFileInfo>();
            record->llFileSize = static_cast<LONGLONG>(size);
            record->ftLastWriteTime = TelvaUtils::TimeToFileTime(nullptr, static_cast<INT32>(kWritten));
            const int set = NorbSetViewFileInfo(record.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE);
            NorbCloseFile(&entry);
            if (set != 0)
                return false;
        }
    }
    return true;
}

UINT Queued(CTelvaSession& s) {
    return s.m_SyncUploadFileActQue.GetCount() + s.m_SyncDownloadFileActQue.GetCount() +
           s.m_SyncDownloadFolderActQue.GetCount() + s.m_SyncUploadTmpFileActQue.GetCount() +
           s.m_ScanFileActQue.GetCount();
}

// One scan of the pair: the seconds it took, or a negative value when it found work.
double Scan(CTelvaSession& s) {
    const Clock::time_point start = Clock::now();
    if (s.StartSync(&s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestCachePathInfo, nullptr, nullptr,
                    s.m_strSynchronizingMarkerPath, s.m_strErrorMarkerPath, s.m_strErrorIgnoreMarkerPath,
                    s.m_strArchivePath, s.m_strResumePath, 0x10 | 0x1 | 0x200 | NORB_JOB_VIEW, 0, TRUE) != 1)
        return -1;
    while (s.m_unScanningJobs != 0)
        Sleep(1);
    const double seconds = Seconds(Clock::now() - start);
    if (Queued(s) != 0) {
        fprintf(stderr, "the scan queued %u actions\n", Queued(s));
        return -1;
    }
    return seconds;
}

double Find(const std::string& folder) {
    const std::string command =
        "find '" + folder + "/local' '" + folder + "/info/.destcache' -printf '%s %T@ %p\\n' > /dev/null";
    const Clock::time_point start = Clock::now();
    if (system(command.c_str()) != 0)
        return -1;
    return Seconds(Clock::now() - start);
}

int Bench(const std::string& folder) {
    setenv("TELVA_HOME", folder.c_str(), 1);
    for (const char* sub : {"/local", "/info", "/info/.destcache", "/data"})
        ::mkdir((folder + sub).c_str(), 0755);
    telvatest::FakeApplication app;
    app.m_programFolder = L"C:\\Program\\";
    app.m_dataFolder = CString(win32::PosixToWindowsPath(folder + "/data").c_str()) + L"\\";
    telvatest::FakeMainWindow window;
    telvatest::FakeConnection connection;
    connection.m_unConnectionID = 1;
    connection.m_strServerName = L"nas";
    connection.m_bSpecialCharFileSetting = FALSE;
    connection.m_ignoredNamePatterns = {L"desktop.ini"};
    FolderPairInfo pair;
    pair.unConnectionID = 1;
    pair.unSessionID = 1;
    pair.nEnable = 1;
    pair.nPrivilege = 2;
    pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
    pair.strSyncInfoPath = CString(win32::PosixToWindowsPath(folder + "/info").c_str());
    pair.strMonitoredPath = CString(win32::PosixToWindowsPath(folder + "/local").c_str());
    pair.strShareFolderPath = L"/Public/Sync";
    auto session = std::make_unique<CTelvaSession>(&connection, &window);
    if (!session->Open(pair)) {
        fprintf(stderr, "the pair did not open\n");
        return 1;
    }
    session->m_bIsValidSession = 1;
    connection.SetReady(true);
    const Clock::time_point filled = Clock::now();
    if (!Fill(folder, *session)) {
        fprintf(stderr, "the trees could not be made\n");
        return 1;
    }
    printf("set-up of %d files: %.1f s\n", kFolders * kFilesPerFolder, Seconds(Clock::now() - filled));

    double scanBest = -1, findBest = -1;
    for (int round = 0; round < kRounds; ++round) {
        double scan = -1, find = -1;
        if (round % 2 == 0) {
            scan = Scan(*session);
            find = Find(folder);
        } else {
            find = Find(folder);
            scan = Scan(*session);
        }
        if (scan < 0 || find < 0) {
            fprintf(stderr, "round %d failed (scan %.3f, find %.3f)\n", round, scan, find);
            return 1;
        }
        printf("round %d: scan %.3f s, find %.3f s\n", round, scan, find);
        if (scanBest < 0 || scan < scanBest)
            scanBest = scan;
        if (findBest < 0 || find < findBest)
            findBest = find;
    }
    session->Close(FALSE, FALSE, nullptr);
    session.reset();
    printf("scan %.3f s, find %.3f s\n", scanBest, findBest);
    printf("scan / find time: %.2f (target <= 4.0)\n", scanBest / findBest);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1)
        kFolders = std::max(1, atoi(argv[1]));
    const std::string folder = transferbench::MakeFolder("pair_scan");
    if (folder.empty())
        return 1;
    const int rc = Bench(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return rc;
}
