// The replay of a fuzz target's corpus in the ordinary build: every file of each folder
// given (or each file given) goes through the target's LLVMFuzzerTestOneInput, in name
// order, as libFuzzer would run it. A crash, a sanitizer report or an uncaught exception
// ends the program with the failing input named; an empty or missing folder fails too,
// so a corpus that went astray cannot pass unseen.
#include "FuzzSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

// The input running now, for the last words of a crash.
char g_current[4096];

void SayCurrent() {
    if (!g_current[0])
        return;
    const char head[] = "fuzz replay: failed on ";
    // Only async-signal-safe calls: the process may be dying of a corrupted heap.
    ssize_t ignored = write(STDERR_FILENO, head, sizeof(head) - 1);
    ignored = write(STDERR_FILENO, g_current, strlen(g_current));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

void OnFatalSignal(int signal) {
    SayCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, OnFatalSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(SayCurrent);
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    size_t total = 0;
    double slowest = 0;
    std::string slowestName;
    for (int a = 1; a < argc; ++a) {
        std::vector<std::filesystem::path> inputs;
        std::error_code error;
        if (std::filesystem::is_directory(argv[a], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[a], error))
                if (entry.is_regular_file(error))
                    inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(argv[a], error)) {
            inputs.push_back(argv[a]);
        }
        if (inputs.empty()) {
            fprintf(stderr, "fuzz replay: no input in %s\n", argv[a]);
            return 2;
        }
        std::sort(inputs.begin(), inputs.end());
        std::vector<uint8_t> bytes;
        for (const auto& path : inputs) {
            if (!ReadFile(path, bytes)) {
                fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
                return 2;
            }
            snprintf(g_current, sizeof(g_current), "%s", path.c_str());
            const auto start = std::chrono::steady_clock::now();
            // A heap block of exactly the input's size: under the sanitizers a read past
            // its end is a report, as in the fuzzer.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), copy.get());
            LLVMFuzzerTestOneInput(copy.get(), bytes.size());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > slowest) {
                slowest = seconds;
                slowestName = path.filename().string();
            }
            ++total;
        }
    }
    g_current[0] = 0;
    printf("fuzz replay: %zu inputs, slowest %.3f s (%s)\n", total, slowest, slowestName.c_str());
    return 0;
}
