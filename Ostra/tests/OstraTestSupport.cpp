#include "OstraTestSupport.h"

#include "VCloudFileBinder.h"
#include "Win32.h"

#include <fcntl.h>
#include <unistd.h>

namespace ostratest {

void OstraTest::SetUp() {
    TelvaTest::SetUp();
    ResetScript();
    win32test::CaptureDebugOutput(true);
    m_scratch = ScratchFolder("ostra");
}

void OstraTest::TearDown() {
    if (m_bInitialized)
        OstraUninitialize();
    TelvaTest::TearDown();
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

std::wstring OstraTest::W(const std::string& rel) const {
    std::wstring w = win32::PosixToWindowsPath(m_scratch);
    if (!rel.empty()) {
        std::wstring r = win32::Utf8ToWide(rel);
        for (auto& c : r)
            if (c == L'/')
                c = L'\\';
        w += L"\\" + r;
    }
    return w;
}

std::string OstraTest::P(const std::string& rel) const {
    return rel.empty() ? m_scratch : m_scratch + "/" + rel;
}

size_t OstraTest::DebugLinesWith(const std::wstring& text) {
    size_t n = 0;
    for (const auto& line : win32test::DebugOutput())
        if (line.find(text) != std::wstring::npos)
            ++n;
    return n;
}

void OstraTest::Put(const std::string& posix, const std::string& data) {
    const int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << posix;
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

std::string OstraTest::Get(const std::string& posix) {
    std::string out;
    const int fd = ::open(posix.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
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
