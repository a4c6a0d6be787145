// The file under one logger: opened through POSIX calls, written through a large buffer,
// with every line feed written as CR LF (the log files keep Windows line ends, and Linux
// has no text mode to add them). Used by one thread at a time.
//
// While it is open the file is registered with the process's share modes as a Windows
// program's C runtime opens a log (reading and writing shared, deleting not): a delete or
// a move of a live log fails with 32 there, so the program's own clean-up of old files
// never takes the log it is writing from under it.
#pragma once

#include "ShareModes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace scrivlog {

class LogFile {
public:
    explicit LogFile(std::string path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The number of lines in the file (a last line without a line end counts too; a
    // missing or unreadable file has none).
    int32_t CountLines() const;
    // Opens the file for writing at its end, or emptied; a missing file is created. A
    // failed open leaves the file closed, and writes are then dropped.
    void OpenAppend();
    void OpenTruncate();
    bool IsOpen() const { return m_fd >= 0; }

    void Write(std::string_view record);
    // Hands the buffered bytes to the system.
    void Flush();
    void Close();

private:
    void WriteOut(const char* data, size_t size);
    void Open(int mode);

    std::string m_path;
    int m_fd = -1;
    win32::share::Lease m_lease;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
};

} // namespace scrivlog
