// How fast the engine lists a large folder, with each entry's name, size, times and
// attributes, against find(1) printing the same facts of the same folder in the same run.
//
//   norb_listing [folder]     (default: a fresh folder under $TMPDIR or /tmp, removed after)
//
// The folder gets 100,000 files of varied sizes. Each round lists it once through
// NorbFindFirstFile/NorbFindNextFile and once through
// `find DIR -maxdepth 1 -printf '%s %T@ %p\n'`, the side that goes first changing from round
// to round; every engine listing is checked to give each file once with its size. The best
// round of each side counts. The last line printed is the ratio engine time / find time
// (target <= 2.0: one metadata read per entry, no rescans).
#include "Norb.h"

#include "Win32.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100000;
constexpr int kRounds = 5;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string Name(int i) {
    char name[32];
    snprintf(name, sizeof(name), "entry-%06d.dat", i);
    return name;
}

size_t SizeOf(int i) {
    return static_cast<size_t>(i % 97);
}

bool Fill(const std::string& folder) {
    std::string bytes(97, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const int fd = open((folder + "/" + Name(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool ok = write(fd, bytes.data(), SizeOf(i)) == static_cast<ssize_t>(SizeOf(i));
        close(fd);
        if (!ok)
            return false;
    }
    return true;
}

// One engine listing: the seconds it took, or a negative value when it was not complete.
double ListThroughEngine(const std::wstring& folder) {
    static NorbFileInfo entry;
    const Clock::time_point start = Clock::now();
    HANDLE handle = nullptr;
    if (NorbOpenFile(folder.c_str(), 2, 0, 7, OPEN_EXISTING, 0, nullptr, TRUE, 1, L"", nullptr, &handle) != 0)
        return -1;
    const DWORD flags = NORB_INFO_PATH | NORB_INFO_ATTRIBUTES | NORB_INFO_TIMES | NORB_INFO_SIZE;
    long count = 0;
    long long sizes = 0;
    int code = NorbFindFirstFile(handle, flags, L"*", 1, 0, nullptr, &entry);
    while (code == 0) {
        ++count;
        sizes += entry.llFileSize;
        code = NorbFindNextFile(handle, flags, 1, 0, nullptr, &entry);
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    const double seconds = Seconds(Clock::now() - start);
    long long expected = 0;
    for (int i = 0; i < kFiles; ++i)
        expected += static_cast<long long>(SizeOf(i));
    if (code != ERROR_NO_MORE_FILES || count != kFiles || sizes != expected) {
        fprintf(stderr, "engine listing: end %d, %ld entries, %lld bytes\n", code, count, sizes);
        return -1;
    }
    return seconds;
}

double ListThroughFind(const std::string& folder) {
    const std::string command = "find '" + folder + "' -maxdepth 1 -printf '%s %T@ %p\\n' > /dev/null";
    const Clock::time_point start = Clock::now();
    if (system(command.c_str()) != 0)
        return -1;
    return Seconds(Clock::now() - start);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    const bool own = argc <= 1;
    if (!own) {
        folder = argv[1];
    } else {
        const char* tmp = getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/norb_listing-XXXXXX";
        if (!mkdtemp(folder.data()))
            return 2;
    }
    // The stand-ins keep their per-user state beside the listed folder, not in the user's.
    const std::string home = folder + "/.home";
    mkdir(home.c_str(), 0700);
    setenv("TELVA_HOME", home.c_str(), 1);
    const std::string listed = folder + "/listed";
    mkdir(listed.c_str(), 0755);
    printf("filling %s with %d files\n", listed.c_str(), kFiles);
    if (!Fill(listed)) {
        fprintf(stderr, "cannot fill %s\n", listed.c_str());
        return 2;
    }
    const std::wstring windows = win32::PosixToWindowsPath(listed);

    // One listing of each warms the caches for both.
    int status = ListThroughEngine(windows) < 0 || ListThroughFind(listed) < 0 ? 1 : 0;
    double bestEngine = 1e9;
    double bestFind = 1e9;
    for (int round = 0; round < kRounds && status == 0; ++round) {
        double engine = 0;
        double find = 0;
        if (round % 2 == 0) {
            engine = ListThroughEngine(windows);
            find = ListThroughFind(listed);
        } else {
            find = ListThroughFind(listed);
            engine = ListThroughEngine(windows);
        }
        if (engine < 0 || find < 0) {
            status = 1;
            break;
        }
        printf("round %d: engine %.3f s, find %.3f s\n", round + 1, engine, find);
        bestEngine = std::min(bestEngine, engine);
        bestFind = std::min(bestFind, find);
    }
    if (own)
        nftw(folder.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
    if (status != 0) {
        fprintf(stderr, "a listing failed\n");
        return status;
    }
    printf("engine: %.0f entries/s, find: %.0f entries/s\n", kFiles / bestEngine, kFiles / bestFind);
    printf("ratio (engine time / find time, target <= 2.0): %.3f\n", bestEngine / bestFind);
    return 0;
}
