#include "OstraTestSupport.h"

#include "VCloudFileBinder.h"
#include "Win32.h"

#include <unistd.h>

namespace ostratest {

void OstraTest::SetUp() {
    FileTest::SetUp();
    ResetScript();
    win32test::CaptureDebugOutput(true);
    // Every set-up finds a library of the test's choosing in the program folder, never the
    // cloud-files library built beside the test program.
    InstallCloudLibrary("unsupported");
}

void OstraTest::TearDown() {
    if (m_bInitialized)
        OstraUninitialize();
    FileTest::TearDown();
}

void OstraTest::InstallCloudLibrary(const std::string& variant) {
    const std::string target =
        std::string(OSTRA_TEST_LIBS) + "/cloudfile-" + variant + "/libTelvaCloudFile.so";
    const std::string link = ProgramFolder() + "/libTelvaCloudFile.so";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << target;
}

void OstraTest::Initialize(int level, bool lanLog) {
    ASSERT_EQ(OstraInitialize(level, LogFolder().c_str(), 0, 1, 0, nullptr, nullptr, lanLog ? 1 : 0), 0);
    m_bInitialized = true;
}

std::wstring OstraTest::LogFolder() const {
    return win32::PosixToWindowsPath(Home() + "/logs");
}

size_t OstraTest::DebugLinesWith(const std::wstring& text) {
    size_t n = 0;
    for (const auto& line : win32test::DebugOutput())
        if (line.find(text) != std::wstring::npos)
            ++n;
    return n;
}

void* FakeCloudEntry(const char* name) {
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    if (!binder)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(binder->Module(), name));
}

int FakeCloudCalls(const char* name) {
    auto count = reinterpret_cast<int (*)(const char*)>(FakeCloudEntry("fakecfCallCount"));
    return count ? count(name) : -1;
}

} // namespace ostratest
