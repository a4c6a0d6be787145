// OutputDebugString: every debug-log line also goes to the debugger. Here the debugger is
// a sink that tests can read; it is silent by default (TELVA_DEBUG_STDERR=1 echoes it).
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

void OutputDebugStringW(LPCWSTR lpOutputString);
void OutputDebugStringA(LPCSTR lpOutputString);
BOOL IsDebuggerPresent();

namespace win32test {
// Starts keeping what is sent to the debugger (cleared by the platform reset).
void CaptureDebugOutput(bool on);
// Everything sent since the capture started, one entry per call.
std::vector<std::wstring> DebugOutput();
void ClearDebugOutput();
} // namespace win32test
