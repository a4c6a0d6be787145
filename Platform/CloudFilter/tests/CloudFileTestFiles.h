// What the cloud-files calls leave on disk, seen through plain POSIX calls, for the tests
// of the stand-in and of the library built on it (beside the file tests' fixture).
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cftesting {

// The bytes of a file that are data on disk rather than holes.
inline uint64_t DataBytes(const std::string& posix) {
    const int fd = ::open(posix.c_str(), O_RDONLY);
    if (fd < 0)
        return UINT64_MAX;
    uint64_t total = 0;
    off_t at = 0;
    for (int extents = 0; extents < 1000; ++extents) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break; // no data after `at`
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        total += static_cast<uint64_t>(hole - data);
        at = hole;
    }
    ::close(fd);
    return total;
}

inline struct stat Stat(const std::string& posix) {
    struct stat st {};
    ::lstat(posix.c_str(), &st);
    return st;
}

// Content that differs from one 4 KiB unit to the next, so a piece in the wrong place shows.
inline std::string Content(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return s;
}

} // namespace cftesting
