// The frame tests' fixture: a fresh test home, scripted transports reset, the debugger
// output captured, and the library set up and torn down around each test.
#pragma once

#include "Ostra.h"
#include "OstraLog.h"
#include "ScriptedTransports.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <string>
#include <vector>

namespace ostratest {

class OstraTest : public telvatest::TelvaTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts one build of the fake cloud-files library ("complete", "nosyncrootid",
    // "unsupported") into the program folder, where LoadLibraryW finds it.
    void InstallCloudLibrary(const std::string& variant);
    // Sets the library up with the test's log folder (level 3 unless given).
    void Initialize(int level = 3, bool lanLog = false);
    std::wstring LogFolder() const;
    // The Windows (Z:) path of an item below the test's scratch folder.
    std::wstring W(const std::string& rel = "") const;
    std::string P(const std::string& rel = "") const;
    // Debugger lines that contain `text`.
    static size_t DebugLinesWith(const std::wstring& text);
    // A file of the given content, and what a file holds.
    static void Put(const std::string& posix, const std::string& data);
    static std::string Get(const std::string& posix);

    bool m_bInitialized = false;
    std::string m_scratch;
};

// A function of the loaded fake cloud-files library by name.
void* FakeCloudEntry(const char* name);
int FakeCloudCalls(const char* name);

} // namespace ostratest
