// What the transfer benchmarks share: a scratch folder, files of a fixed byte pattern
// (with optional text before and after), file sizes and a comparison of two files' bytes, a
// child program run to its end (curl posting a form among them), and the process's peak
// resident memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace transferbench {

// A new folder under $TMPDIR or /tmp named after the pattern's stem; empty on failure.
inline std::string MakeFolder(const char* stem) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

inline bool WritePattern(const std::string& path, int64_t size, const std::string& before = "",
                         const std::string& after = "") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << before;
    std::string block(1 << 20, 0);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + 7) % 251);
    for (int64_t left = size; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= static_cast<int64_t>(n);
    }
    out << after;
    return static_cast<bool>(out);
}

inline int64_t FileSize(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : -1;
}

// Runs a program with its standard output into a file; its exit status (-1 when it could
// not run).
inline int Run(const std::vector<std::string>& args, const std::string& outFile) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// curl posting a form (-k: the peers' certificates are their own) with the reply into a file;
// curl's exit status.
inline int CurlPostForm(const std::string& url, const std::string& form, const std::string& outFile) {
    return Run({"curl", "-sS", "-k", "-X", "POST", "-H", "Content-Type: application/x-www-form-urlencoded",
                "--data-binary", form, url},
               outFile);
}

// Whether two files hold the same bytes.
inline bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || std::char_traits<char>::compare(p.data(), q.data(), x.gcount()) != 0)
            return false;
    }
    return !x && !y;
}

// The process's peak resident memory (KiB), and its reset.
inline long PeakKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}
inline void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace transferbench
