// One stat of a file as the file stand-ins need it: statx with the birth time where the
// file system keeps one, plain stat where statx is missing.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

struct FileStat {
    uint32_t mode = 0;
    uint64_t size = 0;
    uint64_t blocks = 0; // 512-byte blocks allocated
    uint64_t ino = 0;
    uint64_t dev = 0;
    uint32_t nlink = 0;
    uint32_t uid = 0;
    int64_t atimeNs = 0; // nanoseconds since 1970
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    int64_t btimeNs = 0; // 0 when the file system keeps no birth time
};

// false with errno set on failure. `follow` follows a symbolic link at the end.
bool StatPath(const std::string& posix, bool follow, FileStat& st);
bool StatFd(int fd, FileStat& st);
// A name inside an open folder (a listing's entries: no walk of the whole path).
bool StatAt(int dirFd, const std::string& name, bool follow, FileStat& st);

// The /proc path of an open descriptor: path calls made through it reach the open file
// even when it was opened with O_PATH or renamed since.
std::string FdPath(int fd);

} // namespace win32
