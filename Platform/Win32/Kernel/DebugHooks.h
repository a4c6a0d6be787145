// Test-only: a look at each line sent to the debugger as it is sent.
#pragma once

#include <functional>
#include <string>

namespace win32test {
// Runs `hook` on the sending thread with each line sent from now on (null: none), so that a
// test can hold a thread at the moment it tells of a step; cleared by the platform reset.
void OnDebugOutput(std::function<void(const std::wstring&)> hook);
} // namespace win32test
