// The history's row limit from "Main.ini" beside the program.
#include "ApplicationService.h"

#include "PathMap.h"
#include "TestEnv.h"

#include <sys/stat.h>

#include <fstream>

namespace {

class MaxLogCountTest : public telvatest::TelvaTest {};

TEST_F(MaxLogCountTest, OnlyAPositiveStoredCountReplacesTheDefault) {
    const std::string config = ProgramFolder() + "/Config";
    const CString program = (win32::PosixToWindowsPath(ProgramFolder()) + L"\\").c_str();
    EXPECT_EQ(TelvaReadMaxLogCount(program), 50000) << "no Main.ini";
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    const std::pair<const char*, int> cases[] = {
        {"[Main]\r\nRootPath=SOFTWARE\\Vorn\\Telva\r\n", 50000},
        {"[Main]\r\nMaxLogCount=\r\n", 50000},
        {"[Main]\r\nMaxLogCount=0\r\n", 50000},
        {"[Main]\r\nMaxLogCount=-20\r\n", 50000},
        {"[Main]\r\nMaxLogCount=1200\r\n", 1200},
        {"[Other]\r\nMaxLogCount=1200\r\n", 50000},
    };
    for (const auto& [text, expected] : cases) {
        std::ofstream(config + "/Main.ini", std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(TelvaReadMaxLogCount(program), expected) << text;
    }
}

} // namespace
