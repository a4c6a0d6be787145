// The fixture of the reply parsers' tests that read their log lines: the request
// library's log mask on and the debugger output captured while a test runs.
#pragma once

#include "Debug.h"
#include "NRXShareLog.h"

#include <gtest/gtest.h>

#include <string>

namespace nasreqtest {

class LoggedReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::CaptureDebugOutput(true);
        NRXShareUpdateDebugLevel(3, 0, FALSE);
    }
    void TearDown() override {
        NRXShareUpdateDebugLevel(0, 0, FALSE);
        win32test::CaptureDebugOutput(false);
    }
    static std::wstring All() {
        std::wstring all;
        for (const auto& line : win32test::DebugOutput())
            all += line;
        return all;
    }
    static bool Logged(const std::wstring& text) { return All().find(text) != std::wstring::npos; }
};

} // namespace nasreqtest
