// Small helpers of the file and path tests: a scratch folder with Windows names for its
// items, and plain POSIX access to check what the calls left on disk.
#pragma once

#include "Win32.h"
#include "FileMetadata.h"
#include "FileTimeConv.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace filetest {

class FileTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("files");
        m_handles = win32::OpenHandleCount();
    }
    void TearDown() override {
        EXPECT_EQ(win32::OpenHandleCount(), m_handles) << "every handle a test opens is closed";
        TelvaTest::TearDown();
    }

    // The POSIX path of an item of the scratch folder, and its Windows (Z:) path.
    std::string P(const std::string& rel = "") const { return rel.empty() ? m_dir : m_dir + "/" + rel; }
    std::wstring W(const std::string& rel = "") const {
        std::wstring w = win32::PosixToWindowsPath(m_dir);
        if (!rel.empty()) {
            std::wstring r = win32::Utf8ToWide(rel);
            for (auto& c : r)
                if (c == L'/')
                    c = L'\\';
            w += L"\\" + r;
        }
        return w;
    }

    static void Put(const std::string& posix, const std::string& data) {
        int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << posix;
        ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::close(fd);
    }
    static std::string Get(const std::string& posix) {
        std::string out;
        int fd = ::open(posix.c_str(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof(buf))) > 0)
            out.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return out;
    }
    static bool Exists(const std::string& posix) {
        struct stat st;
        return ::lstat(posix.c_str(), &st) == 0;
    }
    static void MakeDir(const std::string& posix) { ASSERT_EQ(::mkdir(posix.c_str(), 0755), 0) << posix; }

    // Opens for read/write with full sharing (the common case of the tests).
    static HANDLE Open(const std::wstring& path, DWORD disposition = OPEN_EXISTING,
                       DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD share = 7, DWORD flags = 0) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }

private:
    std::string m_dir;
    size_t m_handles = 0;
};

inline ULONGLONG Ticks(const FILETIME& ft) {
    return win32::FileTimeToU64(ft);
}

} // namespace filetest
