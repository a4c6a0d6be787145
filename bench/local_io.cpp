// The local connection's two hot paths against plain POSIX on the same file system, in one
// run:
//   1. OstraCopyFile of one file between two local file objects, against read(2)/write(2)
//      with a 1 MiB buffer (target ratio >= 0.9);
//   2. a listing of one folder through OstraFindFirstFile/OstraFindNextFile with the
//      fields a scan asks for (path, attributes, times, size), against readdir(3) with
//      fstatat(2) for each entry (target ratio >= 0.5).
//
//   local_io [MiB] [entries]     (defaults 256 and 10000)
//
// Everything lives in a fresh folder under $TMPDIR or /tmp, which is also the per-user home
// of the platform stand-in for the run. The sides alternate, four runs each; the best run
// of each counts. The copies are compared byte for byte. Ratios are library throughput /
// POSIX throughput; the last line gives both.
#include "Ostra.h"

#include "Win32.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 4;
constexpr size_t kBuffer = 1 << 20;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string MakeFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telva-bench-local-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

bool WritePattern(const std::string& path, int64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(kBuffer);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    int64_t done = 0;
    while (done < size) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size - done, kBuffer));
        block[0] = static_cast<char>(done >> 20); // no two blocks alike
        if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            close(fd);
            return false;
        }
        done += static_cast<int64_t>(n);
    }
    close(fd);
    return true;
}

bool SameContent(const std::string& a, const std::string& b) {
    int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> x(kBuffer), y(kBuffer);
    while (same) {
        const ssize_t n = read(fa, x.data(), x.size());
        const ssize_t m = read(fb, y.data(), y.size());
        if (n != m || n < 0) {
            same = false;
            break;
        }
        if (n == 0)
            break;
        same = memcmp(x.data(), y.data(), static_cast<size_t>(n)) == 0;
    }
    if (fa >= 0)
        close(fa);
    if (fb >= 0)
        close(fb);
    return same;
}

double PosixCopy(const std::string& from, const std::string& to) {
    unlink(to.c_str());
    const auto start = Clock::now();
    int in = open(from.c_str(), O_RDONLY);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(kBuffer);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (write(out, buffer.data(), static_cast<size_t>(n)) != n)
            break;
    }
    close(in);
    close(out);
    return Seconds(Clock::now() - start);
}

double LibraryCopy(const std::wstring& from, const std::wstring& to, const std::string& toPosix) {
    unlink(toPosix.c_str());
    const auto start = Clock::now();
    CVFile* source = nullptr;
    CVFile* destination = nullptr;
    int code = OstraOpenFile(nullptr, 0, from.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0,
                             FALSE, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &source);
    if (code == 0)
        code = OstraOpenFile(nullptr, 0, to.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0, 0,
                             FALSE, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &destination);
    if (code == 0)
        code = OstraCopyFile(source, destination, nullptr, nullptr, nullptr, 0, nullptr);
    if (source)
        OstraCloseFile(source);
    if (destination)
        OstraCloseFile(destination);
    const double seconds = Seconds(Clock::now() - start);
    if (code != 0) {
        fprintf(stderr, "OstraCopyFile failed (%d)\n", code);
        exit(1);
    }
    return seconds;
}

double PosixListing(const std::string& folder, size_t& entries) {
    const auto start = Clock::now();
    entries = 0;
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    DIR* dir = fdopendir(dirFd);
    uint64_t sum = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            sum += static_cast<uint64_t>(st.st_size) + static_cast<uint64_t>(st.st_mtime);
            ++entries;
        }
    }
    closedir(dir);
    const double seconds = Seconds(Clock::now() - start);
    if (sum == 0)
        fprintf(stderr, "(empty listing)\n");
    return seconds;
}

double LibraryListing(const std::wstring& folder, size_t& entries) {
    // The record lives on the heap (it holds three long texts) and, as a caller does, is
    // made once for the listing.
    auto record = std::make_unique<OstraFileInformation>();
    const auto start = Clock::now();
    entries = 0;
    CVFile* dir = nullptr;
    int code = OstraOpenFile(nullptr, 0, folder.c_str(), FILE_LIST_DIRECTORY, 7, OPEN_EXISTING, 0, 0, FALSE,
                             nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &dir);
    const DWORD flags = 0x1 | 0x40 | 0x80 | 0x100;
    if (code == 0)
        code = OstraFindFirstFile(dir, flags, L"*", 0, 0, nullptr, record.get());
    uint64_t sum = 0;
    while (code == 0) {
        sum += static_cast<uint64_t>(record->llFileSize) + record->ftLastWriteTime.dwLowDateTime;
        ++entries;
        code = OstraFindNextFile(dir, flags, 0, 0, nullptr, record.get());
    }
    if (dir) {
        OstraFindClose(dir);
        OstraCloseFile(dir);
    }
    const double seconds = Seconds(Clock::now() - start);
    if (code != ERROR_NO_MORE_FILES) {
        fprintf(stderr, "listing failed (%d)\n", code);
        exit(1);
    }
    if (sum == 0)
        fprintf(stderr, "(empty listing)\n");
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? atoll(argv[1]) : 256;
    const size_t count = argc > 2 ? static_cast<size_t>(atoll(argv[2])) : 10000;
    const std::string root = MakeFolder();
    if (root.empty()) {
        perror("mkdtemp");
        return 1;
    }
    setenv("TELVA_HOME", (root + "/home").c_str(), 1);
    mkdir((root + "/home").c_str(), 0700);
    if (OstraInitialize(0, nullptr, 0, 0, 0, nullptr, nullptr, 0) != 0) {
        fprintf(stderr, "OstraInitialize failed\n");
        return 1;
    }

    const std::string source = root + "/source.bin";
    const std::string posixCopy = root + "/posix.bin";
    const std::string libraryCopy = root + "/library.bin";
    if (!WritePattern(source, mib << 20)) {
        perror("write");
        return 1;
    }
    const std::wstring sourceW = win32::PosixToWindowsPath(source);
    const std::wstring libraryW = win32::PosixToWindowsPath(libraryCopy);
    double posixBest = 1e9, libraryBest = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        // Each side goes first in turn: the one that follows meets the other's writes still
        // being flushed.
        if (run % 2 == 0) {
            posixBest = std::min(posixBest, PosixCopy(source, posixCopy));
            libraryBest = std::min(libraryBest, LibraryCopy(sourceW, libraryW, libraryCopy));
        } else {
            libraryBest = std::min(libraryBest, LibraryCopy(sourceW, libraryW, libraryCopy));
            posixBest = std::min(posixBest, PosixCopy(source, posixCopy));
        }
        if (!SameContent(source, libraryCopy) || !SameContent(source, posixCopy)) {
            fprintf(stderr, "the copies differ from the source\n");
            return 1;
        }
    }
    const double mb = static_cast<double>(mib);
    printf("copy %lld MiB: library %.3f s (%.0f MiB/s), read/write %.3f s (%.0f MiB/s)\n",
           static_cast<long long>(mib), libraryBest, mb / libraryBest, posixBest, mb / posixBest);
    const double copyRatio = posixBest / libraryBest;
    unlink(source.c_str());
    unlink(posixCopy.c_str());
    unlink(libraryCopy.c_str());

    const std::string folder = root + "/listing";
    mkdir(folder.c_str(), 0755);
    for (size_t i = 0; i < count; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "/entry-%06zu.txt", i);
        int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, name, 8) != 8) {
            perror("entry");
            return 1;
        }
        close(fd);
    }
    const std::wstring folderW = win32::PosixToWindowsPath(folder);
    double posixList = 1e9, libraryList = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        size_t seen = 0;
        posixList = std::min(posixList, PosixListing(folder, seen));
        if (seen != count) {
            fprintf(stderr, "readdir saw %zu entries\n", seen);
            return 1;
        }
        libraryList = std::min(libraryList, LibraryListing(folderW, seen));
        if (seen != count) {
            fprintf(stderr, "the library listed %zu entries\n", seen);
            return 1;
        }
    }
    printf("listing %zu entries: library %.4f s, readdir+fstatat %.4f s\n", count, libraryList, posixList);
    const double listRatio = posixList / libraryList;

    OstraUninitialize();
    std::string cleanup = "rm -rf '" + root + "'";
    if (system(cleanup.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
    printf("ratio copy %.2f (target >= 0.90), listing %.2f (target >= 0.50)\n", copyRatio, listRatio);
    return 0;
}
