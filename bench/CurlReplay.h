// The curl side of the benchmarks that replay a program's requests to the NAS emulator: one
// curl run over prepared arguments, timed, and counted only when every request it made was
// served.
#pragma once

#include "NasEmulator.h"
#include "TransferBench.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace transferbench {

// curl with `args` (the program first) against `nas`: its seconds, or -1 when curl failed
// or the emulator refused one of its requests (what it refused goes to stderr).
inline double TimedCurl(telvatest::NasEmulator& nas, const std::vector<std::string>& args) {
    if (args.empty())
        return -1;
    nas.ClearJournal();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = Run(args, "/dev/null");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
