// The local connection tests' fixture: the frame fixture set up (with the fake cloud-files
// library when a test asks for it), local connections opened by the factory and closed
// after the test, and file objects opened through the exports.
#pragma once

#include "OstraTestSupport.h"

#include "Places.h"
#include "VWin32Connection.h"

#include <string>
#include <vector>

namespace ostratest {

class LocalTest : public OstraTest {
protected:
    void SetUp() override {
        OstraTest::SetUp();
        Initialize(3);
    }
    void TearDown() override {
        for (CVConnection* c : m_connections)
            EXPECT_EQ(OstraCloseConnection(c, 0), 0);
        m_connections.clear();
        OstraTest::TearDown();
    }

    // Binds the fake cloud-files library (the set-up binds none).
    void BindCloudFiles() {
        OstraUninitialize();
        InstallCloudLibrary("complete");
        Initialize(3);
    }

    // A connection of type 0 on a root (closed by the tear-down); null on failure.
    CVConnection* OpenRoot(const std::wstring& root, int* code = nullptr, DWORD flags = 0) {
        CVConnection* c = nullptr;
        const int result = OstraOpenConnection(
            0, flags, root.c_str(), L"ann", L"pw", 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
            4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, &c, nullptr, nullptr);
        if (code)
            *code = result;
        if (result == 0)
            m_connections.push_back(c);
        return result == 0 ? c : nullptr;
    }
    static CVWin32Connection* Local(CVConnection* c) { return dynamic_cast<CVWin32Connection*>(c); }

    // Opens through the export: 0 and the object, or the code.
    static int OpenFileObject(CVConnection* c, DWORD flags, const std::wstring& path, DWORD access,
                              DWORD disposition, CVFile** out, BOOL caseCheck = FALSE, int cloudKind = 0,
                              OstraFileInformation* info = nullptr, DWORD infoFlags = 0) {
        *out = nullptr;
        return OstraOpenFile(c, flags, path.c_str(), access, 7, disposition, 0, infoFlags, caseCheck, nullptr,
                             1, nullptr, nullptr, nullptr, cloudKind, info, nullptr, out);
    }

    // The POSIX folder behind C:.
    static std::string DriveC(const std::string& rel = "") {
        const std::string c = win32::Places().driveC;
        return rel.empty() ? c : c + "/" + rel;
    }

    // A record on the heap: it holds three long texts.
    struct Record {
        Record() : p(new OstraFileInformation()) {}
        ~Record() { delete p; }
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        OstraFileInformation* operator->() const { return p; }
        OstraFileInformation* get() const { return p; }
        OstraFileInformation* p;
    };

private:
    std::vector<CVConnection*> m_connections;
};

} // namespace ostratest
