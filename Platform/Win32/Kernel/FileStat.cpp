/*
 * Reads an item's stat by path, by name inside an open folder or by descriptor, all through one
 * helper that turns either kernel answer into the same FileStat. It asks statx first and falls
 * back to fstatat; a process-wide flag remembers that statx is missing, so later calls skip it.
 */
#include "FileStat.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace win32 {

namespace {

// Cleared once statx answers ENOSYS (an old kernel or a filter that refuses it).
std::atomic<bool> g_haveStatx{true};

// tv_nsec counts forward even before 1970: -1 s with 500000000 ns gives -500000000.
int64_t Nanos(const struct statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int64_t Nanos(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// `st` is written only after a call has succeeded, so a failure leaves it as it was.
bool Fill(int dirfd, const char* path, int flags, FileStat& st) {
    if (g_haveStatx.load(std::memory_order_relaxed)) {
        struct statx sx;
        if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            st.mode = sx.stx_mode;
            st.size = sx.stx_size;
            st.blocks = sx.stx_blocks;
            st.ino = sx.stx_ino;
            // Major 8, minor 1 gives 0x800000001; the fallback must pack alike, since stored
            // records are keyed by device.
            st.dev = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
            st.nlink = sx.stx_nlink;
            st.uid = sx.stx_uid;
            st.atimeNs = Nanos(sx.stx_atime);
            st.mtimeNs = Nanos(sx.stx_mtime);
            st.ctimeNs = Nanos(sx.stx_ctime);
            // A birth time of 0 comes from images built without one: not a real time.
            st.btimeNs = (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0 ? Nanos(sx.stx_btime) : 0;
            return true;
        }
        // Any other error is the answer for this item and stays in errno.
        if (errno != ENOSYS)
            return false;
        g_haveStatx.store(false, std::memory_order_relaxed);
    }
    struct stat s;
    if (fstatat(dirfd, path, &s, flags) != 0)
        return false;
    st.mode = s.st_mode;
    st.size = static_cast<uint64_t>(s.st_size);
    st.blocks = static_cast<uint64_t>(s.st_blocks);
    st.ino = s.st_ino;
    st.dev = (static_cast<uint64_t>(major(s.st_dev)) << 32) | minor(s.st_dev);
    st.nlink = static_cast<uint32_t>(s.st_nlink);
    st.uid = static_cast<uint32_t>(s.st_uid);
    st.atimeNs = Nanos(s.st_atim);
    st.mtimeNs = Nanos(s.st_mtim);
    st.ctimeNs = Nanos(s.st_ctim);
    st.btimeNs = 0;
    return true;
}

} // namespace

bool StatPath(const std::string& posix, bool follow, FileStat& st) {
    return Fill(AT_FDCWD, posix.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

bool StatAt(int dirFd, const std::string& name, bool follow, FileStat& st) {
    return Fill(dirFd, name.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

bool StatFd(int fd, FileStat& st) {
    // AT_EMPTY_PATH makes the call act on the descriptor itself, O_PATH ones included.
    return Fill(fd, "", AT_EMPTY_PATH, st);
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace win32
