// Test-only entry points of the stand-ins: the outside world a test plays (machine record,
// clock, files held by other programs, disk full, network state...). Product code never
// includes this header. Each stand-in family declares its own hooks in its header under
// namespace win32test and registers a reset routine here, so one call returns the whole
// platform to its defaults between tests.
#pragma once

#include <functional>

namespace win32test {

// Adds a routine that ResetPlatform() runs; returns true (for static registration).
bool RegisterResetHook(std::function<void()> hook);

// Runs every registered reset routine: machine record, clock mode, path table, held
// files, debug output sink... back to their defaults.
void ResetPlatform();

} // namespace win32test
