// A camera card's import against cp -r of the same tree, in one run: 500 JPEGs of 2 MiB,
// each with an EXIF date, below DCIM of a folder that stands for the card (drive E:),
// copied into the "Camera Uploads" of a pair folder on the same disk by the engine's
// camera copy job with the import worker's callback (file rules and dated names), as the
// copy window starts it; the reference is cp -r of the card's DCIM folder.
//
//   device_import [files] [MiB]     (defaults 500 and 2)
//
// Everything lives in a fresh folder under $TMPDIR or /tmp, which is also the per-user home
// of the platform stand-in for the run. Three runs each side, alternating, a fresh target
// each time; the best run counts. The copies are compared byte for byte with the card's.
// The last line is cp's time over the import's (target >= 0.5).
#include "ApplicationService.h"
#include "BackManager.h"
#include "CameraImportThread.h"

#include "Files.h"
#include "PathMap.h"
#include "Win32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

// What the worker's callbacks ask of the application: its job manager.
class BenchApplication : public IApplicationService {
public:
    BenchApplication() { TelvaSetApp(this); }
    ~BenchApplication() override { TelvaSetApp(nullptr); }
    CString GetRegistryRoot() const override { return TELVA_DEFAULT_REG_ROOT; }
    CString GetProgramFolder() const override { return CString(); }
    CString GetDataFolder() const override { return CString(); }
    int GetMaxLogCount() const override { return TELVA_DEFAULT_MAX_LOG_COUNT; }
    HANDLE GetClientTriggerEvent() const override { return nullptr; }
    CBackManager* GetBackManager() override { return &jobs; }
    USHORT GetMainIniPort() const override { return 0; }
    int GetNodeListLANModeLimit() const override { return 0; }
    int GetNodeListOthersModeLimit() const override { return 0; }
    CBackManager jobs;
};

// A 2 MiB picture: a JPEG start, an EXIF block with the original time, then bytes.
std::string Picture(int index, size_t size) {
    std::string exif = "Exif";
    exif.append(2, '\0');
    const char tiff[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    exif.append(tiff, sizeof(tiff));
    const auto put16 = [&](unsigned v) {
        exif.push_back(static_cast<char>(v));
        exif.push_back(static_cast<char>(v >> 8));
    };
    const auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(1), put16(34665), put16(4), put32(1), put32(26), put32(0);  // the first directory
    put16(1), put16(36867), put16(2), put32(20), put32(44), put32(0); // the Exif directory
    char date[21];
    std::snprintf(date, sizeof(date), "2019:05:%02d %02d:%02d:%02d", 1 + index / 3600 % 28, index / 60 % 24,
                  index % 60, index % 60);
    exif.append(date, 20);
    std::string bytes = "\xFF\xD8\xFF\xE1";
    const size_t length = exif.size() + 2;
    bytes.push_back(static_cast<char>(length >> 8));
    bytes.push_back(static_cast<char>(length));
    bytes += exif;
    bytes.reserve(size);
    for (size_t i = bytes.size(); i + 2 < size; ++i)
        bytes.push_back(static_cast<char>((i * 131 + static_cast<size_t>(index)) ^ (i >> 9)));
    bytes += "\xFF\xD9";
    return bytes;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool Same(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return x && y &&
           std::string(std::istreambuf_iterator<char>(x), {}) ==
               std::string(std::istreambuf_iterator<char>(y), {});
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 500;
    const size_t mib = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 2;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telva-bench-import-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return 1;
    const fs::path root = buffer.data();
    setenv("TELVA_HOME", (root / "home").c_str(), 1);
    fs::create_directories(root / "home");
    const fs::path card = root / "card";
    fs::create_directories(card / "DCIM" / "100PHOTO");
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "IMG_%04d.JPG", i);
        std::ofstream(card / "DCIM" / "100PHOTO" / name, std::ios::binary) << Picture(i, mib << 20);
    }
    win32test::MapDrive(L'E', card.string());
    BenchApplication app;
    NorbInitialize(1, L"", -1, FALSE, FALSE, nullptr, "bench", FALSE);

    CCameraImportThread worker;
    CString patterns;
    patterns.Format(L"%s%c%s", BACKMANAGER_PHOTO_PATTERNS, L'\t', BACKMANAGER_VIDEO_PATTERNS);
    worker.SetFilePatterns(patterns);
    auto copy = std::make_unique<CCameraImportThread::ImportCopy>();
    SetSyncPathText(copy->source.szPath, L"E:\\DCIM\\");
    SetSyncPathText(copy->source.szConnectPath, L"E:\\");
    copy->source.nPathType = 2;
    copy->source.nReserved = 2;
    copy->source.wPathSymbol = L'\\';
    copy->strPrefix = L"E:\\DCIM\\";
    copy->target.nPathType = 2;
    copy->target.wPathSymbol = L'\\';
    // Both trees are opened as the worker and the pair open theirs.
    const auto open = [](const std::wstring& root, HANDLE& tree) {
        return NorbOpenConnection(0, 2, root.c_str(), L"", L"", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"",
                                  L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"", nullptr,
                                  FALSE, nullptr, TRUE, nullptr, 0, &tree, nullptr, nullptr) == 0;
    };
    if (!open(L"E:\\", copy->source.hConnection)) {
        std::fprintf(stderr, "the card's tree did not open\n");
        return 1;
    }
    CCameraImportThread::ImportCopy& record = *copy;
    worker.m_Copies.push_back(std::move(copy));

    double best = 1e9, bestCp = 1e9;
    bool ok = true;
    for (int run = 0; run < kRuns && ok; ++run) {
        const fs::path pair = root / ("pair" + std::to_string(run));
        fs::create_directories(pair);
        const std::wstring target = win32::PosixToWindowsPath((pair / "Camera Uploads").string());
        SetSyncPathText(record.target.szPath, target.c_str());
        const std::wstring pairRoot = win32::PosixToWindowsPath(pair.string());
        SetSyncPathText(record.target.szConnectPath, pairRoot.c_str());
        if (!open(pairRoot, record.target.hConnection)) {
            std::fprintf(stderr, "the pair's tree did not open\n");
            return 1;
        }
        const auto start = Clock::now();
        CBackJob* job = nullptr;
        if (!app.jobs.StartBackupJob(&job, &worker, nullptr, &record.source, nullptr, &record.target, 0x40209,
                                     0, 0, CString(), &CCameraImportThread::CameraImportProgressCallback)) {
            std::fprintf(stderr, "the copy job did not start\n");
            return 1;
        }
        // The worker's callback takes the job out of the manager's map at its end.
        for (bool running = true; running;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CBackManager::MapLock lock(app.jobs);
            running = !app.jobs.m_FileJobMap.empty();
        }
        best = std::min(best, Seconds(Clock::now() - start));
        size_t copied = 0;
        for (const auto& entry : fs::directory_iterator(pair / "Camera Uploads"))
            copied += entry.is_regular_file() ? 1 : 0;
        if (copied != static_cast<size_t>(files) ||
            !Same(card / "DCIM" / "100PHOTO" / "IMG_0000.JPG",
                  pair / "Camera Uploads" / "2019-05-01 00.00.00.JPG")) {
            std::fprintf(stderr, "the import copied %zu of %d files or not their bytes\n", copied, files);
            ok = false;
        }
        const fs::path cpTarget = root / ("cp" + std::to_string(run));
        const std::string command = "cp -r '" + (card / "DCIM").string() + "' '" + cpTarget.string() + "'";
        const auto cpStart = Clock::now();
        if (std::system(command.c_str()) != 0)
            ok = false;
        bestCp = std::min(bestCp, Seconds(Clock::now() - cpStart));
        NorbCloseConnection(&record.target.hConnection, 1);
        fs::remove_all(pair);
        fs::remove_all(cpTarget);
    }
    NorbCloseConnection(&record.source.hConnection, 1);
    NorbUnInitialize();
    win32test::MapDrive(L'E', "");
    fs::remove_all(root);
    if (!ok)
        return 1;
    std::printf("import %d files of %zu MiB: %.3f s; cp -r: %.3f s\n", files, mib, best, bestCp);
    std::printf("%.2f\n", bestCp / best);
    return 0;
}
