// The curl side of the benchmarks that replay a program's requests to the NAS emulator: one
// curl run over prepared arguments, timed, and counted only when every request it made was
// served.
#pragma once

#include "NasEmulator.h"
#include "TransferBench.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

namespace transferbench {

// curl with `args` (the program first) against `nas`: its seconds, or -1 when curl failed
// or the emulator refused one of its requests (what it refused goes to stderr).
// The replay of thousands of transfers is far longer than a command line may be (E2BIG), so
// curl reads its arguments from a config file: an option with its parameter on one line, a
// lone flag, or the URL. False when the file cannot be written or an option lacks its value.
// The leading global options (silence, parallel transfers) stay on the command line: curl
// 7.88 shows its parallel progress meter whatever the file says of silence.
inline size_t CurlGlobalOptions(const std::vector<std::string>& args) {
    size_t i = 1;
    while (i < args.size()) {
        if (args[i] == "-sS" || args[i] == "-s" || args[i] == "-S" || args[i] == "-Z")
            ++i;
        else if (args[i] == "--parallel-max" && i + 1 < args.size())
            i += 2;
        else
            break;
    }
    return i;
}

inline bool WriteCurlConfig(const std::vector<std::string>& args, size_t from, const std::string& path) {
    static const std::set<std::string> withParameter = {
        "-o", "-X", "-H", "-T", "-F", "-d", "-u", "--user", "--data-binary", "--cacert", "--parallel-max"};
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '\\' || c == '"')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else
                out += c;
        }
        return out + '"';
    };
    std::ofstream out(path, std::ios::trunc);
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-')
            out << "url = " << quoted(a) << '\n';
        else if (withParameter.count(a)) {
            if (++i == args.size())
                return false;
            out << a << ' ' << quoted(args[i]) << '\n';
        } else if (a.size() > 2 && a[1] != '-') {
            // A cluster of short flags ("-sS"): one a line, as the file takes them.
            for (size_t c = 1; c < a.size(); ++c)
                out << '-' << a[c] << '\n';
        } else
            out << a << '\n';
    }
    return static_cast<bool>(out.flush());
}

inline double TimedCurl(telvatest::NasEmulator& nas, const std::vector<std::string>& args) {
    if (args.empty())
        return -1;
    char config[] = "/tmp/telva-curl-XXXXXX";
    const int fd = mkstemp(config);
    if (fd < 0)
        return -1;
    close(fd);
    const size_t globals = CurlGlobalOptions(args);
    const bool written = WriteCurlConfig(args, globals, config);
    std::vector<std::string> command(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(globals));
    command.insert(command.end(), {"-K", config});
    nas.ClearJournal();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = written ? Run(command, "/dev/null") : -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unlink(config);
    if (rc != 0) {
        fprintf(stderr, "curl failed: exit %d\n", rc);
        return -1;
    }
    // A request the emulator refused is no transfer to compare with.
    for (const auto& e : nas.Journal("https"))
        if (e.outcome != "served") {
            fprintf(stderr, "curl's %s was %s: %s\n", e.func.c_str(), e.outcome.c_str(), e.reason.c_str());
            for (const auto& part : e.parts)
                fprintf(stderr, "  part %s (%s) %ld [%s]\n", part.name.c_str(), part.filename.c_str(),
                        part.length, part.value.c_str());
            fprintf(stderr, "  content type %s, body %ld\n", e.Header("Content-Type").c_str(), e.bodyLength);
            return -1;
        }
    return s;
}

} // namespace transferbench
