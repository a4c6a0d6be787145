// What only the engine itself does: its own log file, shared with the self-test log.
#include "NorbTestSupport.h"

#include "Scrivlog.h"

using norbtest::EngineTest;

namespace {
class NorbOwnLog : public EngineTest {};
} // namespace

// A fresh process, so that the engine makes its log in this test's data folder; its
// loggers are closed (and their files complete) when it ends.
TELVA_CHILD(norb_log_a_failure) {
    if (args.size() != 2)
        return 2;
    const int32_t id = vCreateAsyncLogger(win32::Utf8ToWide(args[0]).c_str(), -1, 0);
    if (id < 0)
        return 3;
    NorbUpdateDebugLevel(1, -1, 0);
    NorbSetAutoTestLog(id);
    HANDLE tree = nullptr;
    const int code = norbtest::OpenTree(win32::Utf8ToWide(args[1]), tree);
    NorbSetAutoTestLog(-1);
    NorbReOpenLogFile();
    vDestroyAsyncLogger(id);
    return code != 0 ? 0 : 4;
}

TEST_F(NorbOwnLog, FailuresReachTheEnginesLogAndTheSharedSelfTestLog) {
    const std::wstring missing = W("no such root");
    auto child = telvatest::StartChild("norb_log_a_failure",
                                       {win32::WideToUtf8(W("self.log")), win32::WideToUtf8(missing)});
    ASSERT_EQ(child.Wait(), 0);

    WCHAR data[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, data)));
    std::string own;
    ASSERT_EQ(win32::MapWindowsPath(std::wstring(data) + L"\\Vorn\\Telva\\TelvaDllLog.log", own), 0u);
    const std::string line = "NorbOpenConnection(" + win32::WideToUtf8(missing) + ") failed(";
    EXPECT_NE(telvatest::ReadFileBytes(own).find("[TelvaDll] " + line), std::string::npos);
    EXPECT_NE(telvatest::ReadFileBytes(P("self.log")).find("[TelvaDll][AutoTest] " + line),
              std::string::npos);
}
