// The frame tests' fixture: the file tests' scratch folder and handle check, scripted
// transports reset, the debugger output captured, and the library set up and torn down
// around each test.
#pragma once

#include "Ostra.h"
#include "OstraLog.h"
#include "ScriptedTransports.h"

#include "FileTestSupport.h"

#include <string>
#include <vector>

namespace ostratest {

class OstraTest : public filetest::FileTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts one build of the fake cloud-files library ("complete", "nosyncrootid",
    // "unsupported") into the program folder, where LoadLibraryW finds it; the set-up puts
    // "unsupported" there, so a test binds a library only when it asks for one.
    void InstallCloudLibrary(const std::string& variant);
    // Sets the library up with the test's log folder (level 3 unless given).
    void Initialize(int level = 3, bool lanLog = false);
    std::wstring LogFolder() const;
    // Debugger lines that contain `text`.
    static size_t DebugLinesWith(const std::wstring& text);

    bool m_bInitialized = false;
};

// A function of the loaded fake cloud-files library by name.
void* FakeCloudEntry(const char* name);
int FakeCloudCalls(const char* name);

} // namespace ostratest
