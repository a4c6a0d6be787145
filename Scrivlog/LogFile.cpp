/*
 * Write copies records into one 256 KiB buffer, and WriteOut alone hands bytes to write(). Flush
 * empties the buffer when it fills, on request and when Close runs, so until then the newest
 * records are in memory only. Both open calls go through Open, which closes the old descriptor
 * first, while CountLines reads through a descriptor of its own.
 */
#include "LogFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scrivlog {

namespace {

// Large enough that a burst of short records reaches the disk in few system calls.
constexpr size_t kBufferSize = 256 * 1024;

} // namespace

LogFile::LogFile(std::string path) : m_path(std::move(path)), m_buffer(new char[kBufferSize]) {}

LogFile::~LogFile() {
    Close();
}

int32_t LogFile::CountLines() const {
    int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    constexpr size_t kChunk = 64 * 1024;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    int64_t lines = 0;
    // Starting as a line feed gives an empty file 0 lines; "a\nb" holds one line feed and ends in
    // 'b', so it counts 2.
    char last = '\n';
    for (;;) {
        ssize_t n = read(fd, chunk.get(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const char* p = chunk.get();
        const char* end = p + n;
        while ((p = static_cast<const char*>(memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
        last = chunk[n - 1];
    }
    close(fd);
    if (last != '\n')
        ++lines;
    return lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines);
}

void LogFile::Open(int mode) {
    // Must come before the open: it flushes the old records first, so O_TRUNC drops them too
    // instead of the emptied file receiving them.
    Close();
    do
        m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666);
    while (m_fd < 0 && errno == EINTR);
    win32::FileStat st;
    if (m_fd >= 0 && win32::StatFd(m_fd, st))
        win32::share::Acquire(win32::share::Key::Of(st), win32::share::kWrite,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, m_lease);
}

void LogFile::OpenAppend() {
    Open(O_APPEND);
}

void LogFile::OpenTruncate() {
    Open(O_TRUNC);
}

void LogFile::Write(std::string_view record) {
    if (m_fd < 0)
        return;
    const char* p = record.data();
    const char* end = p + record.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', end - p));
        const char* stop = lf ? lf : end;
        while (p < stop) {
            if (m_used == kBufferSize)
                Flush();
            size_t n = std::min(static_cast<size_t>(stop - p), kBufferSize - m_used);
            memcpy(m_buffer.get() + m_used, p, n);
            m_used += n;
            p += n;
        }
        if (lf) {
            // CR and LF go in as a pair, so with one byte free the buffer is flushed first.
            if (kBufferSize - m_used < 2)
                Flush();
            m_buffer[m_used++] = '\r';
            m_buffer[m_used++] = '\n';
            ++p;
        }
    }
}

void LogFile::Flush() {
    if (m_fd >= 0 && m_used > 0)
        WriteOut(m_buffer.get(), m_used);
    // Reset even after a failed write, so Write finds room again and its loop goes on.
    m_used = 0;
}

// A failed write drops what it could not write: logging never makes anyone fail, and
// the next write tries again, so a disk that has room again receives the later records.
void LogFile::WriteOut(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void LogFile::Close() {
    if (m_fd < 0) {
        m_used = 0;
        return;
    }
    Flush();
    close(m_fd);
    m_fd = -1;
    // Released after close(), so the registration lasts as long as the descriptor.
    m_lease.Release();
}

} // namespace scrivlog
