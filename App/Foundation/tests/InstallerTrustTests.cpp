// The check before a downloaded installer may run: trusted by the platform's file trust
// check and signed by the publisher the installation names, nothing less.
#include "InstallerTrust.h"

#include "FakeApplication.h"
#include "SignedFile.h"
#include "TestEnv.h"

#include "MachineRecord.h"
#include "PathMap.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class InstallerTrust : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_folder = ScratchFolder("signers");
        ASSERT_TRUE(telvatest::MakeTestSigners(m_folder, m_signers));
        win32test::MachineRecordForTest().trustedRootFiles = {m_signers.caFile};
        m_app.m_programFolder = win32::PosixToWindowsPath(ProgramFolder()).c_str();
        m_app.m_programFolder += L"\\";
        SetPublishers(m_signers.publisher.sha256);
    }
    void SetPublishers(const std::string& value) {
        std::filesystem::create_directories(ProgramFolder() + "/Config");
        std::ofstream(ProgramFolder() + "/Config/Main.ini")
            << "[Update]\nPublisherCertSHA256=" << value << "\n";
    }
    CString Write(const std::string& bytes) {
        const std::string path = ScratchFolder("downloads") + "/Telva-5.1.3.exe";
        std::ofstream(path, std::ios::binary) << bytes;
        return win32::PosixToWindowsPath(path).c_str();
    }

    std::string m_folder;
    telvatest::TestSigners m_signers;
    telvatest::FakeApplication m_app;
};

TEST_F(InstallerTrust, OnlyAWholeInstallerSignedByThePublisherPasses) {
    const std::string installer(100000, 'Z');
    const std::string good = telvatest::SignedFile(m_folder, installer, m_signers.publisher);
    ASSERT_FALSE(good.empty());
    std::string changed = good, wrongLength = good;
    changed[4321] ^= 0x20;
    wrongLength[good.size() - 8] += 3;
    const struct {
        const char* what;
        std::string bytes;
        BOOL passes;
    } cases[] = {
        {"signed by the publisher", good, TRUE},
        {"unsigned", installer, FALSE},
        {"one byte changed", changed, FALSE},
        {"a wrong length in the trailer", wrongLength, FALSE},
        {"another maker the test CA trusts", telvatest::SignedFile(m_folder, installer, m_signers.otherMaker),
         FALSE},
        {"a self-signed stranger", telvatest::SignedFile(m_folder, installer, m_signers.stranger), FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TelvaVerifyInstaller(Write(c.bytes)), c.passes);
    }
}

TEST_F(InstallerTrust, ThePublisherIsTheInstallationsSetting) {
    const CString path = Write(telvatest::SignedFile(m_folder, "MZ", m_signers.publisher));
    // A fingerprint as tools print it, in upper case with colons, among others.
    std::string printed;
    for (size_t i = 0; i < 64; i += 2)
        printed += (i ? ":" : "") + m_signers.publisher.sha256.substr(i, 2);
    for (char& c : printed)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    SetPublishers(m_signers.otherMaker.sha256 + ", " + printed);
    EXPECT_TRUE(TelvaVerifyInstaller(path));
    SetPublishers(m_signers.otherMaker.sha256);
    EXPECT_FALSE(TelvaVerifyInstaller(path));
    SetPublishers("");
    EXPECT_FALSE(TelvaVerifyInstaller(path)) << "no publisher set: nothing passes";
    SetPublishers(m_signers.publisher.sha256.substr(0, 63));
    EXPECT_FALSE(TelvaVerifyInstaller(path)) << "a digest cut short names nobody";
}

} // namespace
