// Test-only: a look at each line sent to the debugger as it is sent.
#pragma once

#include <functional>
#include <string>

namespace win32test {
// Runs `hook` on the sending thread with each line sent from now on (null: none), so that a
// test can hold a thread at the moment it tells of a step; cleared by the platform reset.
void OnDebugOutput(std::function<void(const std::wstring&)> hook);
// Appends each line sent from now on to the file at `path` (a POSIX path; empty: none),
// one write a line, so that a failing or killed run leaves its log behind; closed by the
// platform reset. False when the file does not open.
bool KeepDebugOutputIn(const std::string& path);
} // namespace win32test
