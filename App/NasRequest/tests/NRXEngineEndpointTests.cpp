// The program's NAS requests made with the engine's copies of a NAS tree's endpoint, as the
// sharing manager makes them: they are held to the certificate the tree's sign-in pinned,
// so a NAS with a self-signed certificate answers them, another certificate on that host
// is refused, and a copy keeps the pins after its tree is closed.
#include "NRXSyncRequests.h"

#include "Cpr.h"
#include "EmulatorSignIn.h"
#include "NasEmulator.h"
#include "Norb.h"
#include "TestEnv.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using telvatest::NasOptions;
using telvatest::NasTls;

class EngineEndpoint : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        const std::string folder = ScratchFolder("nas");
        for (const char* dir : {"/shares", "/shares/Public", "/shares/Public/Sync"})
            ::mkdir((folder + dir).c_str(), 0755);
        NasOptions options;
        options.tls = NasTls::SelfSignedA;
        ASSERT_TRUE(nas.Start(folder, options)) << nas.Error();
        // The program's own trust: the test CA only, which vouches for neither certificate.
        cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    }

    void TearDown() override {
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        nas.Stop();
        cpr::SetDefaultVerifySsl({});
        TelvaTest::TearDown();
    }

    int SignIn() {
        return telvatest::SignInEngine(win32::Utf8ToWide(nas.HttpsUrl("/Public/Sync")), &m_tree);
    }

    int Status(NRXConnectionInfo* endpoint) {
        NRXNASStatusInfo info{};
        int status = 99;
        return NRXTelvaGetNASStatus(endpoint, L"127.0.0.1", nas.HttpsPort(), L"", 1, nullptr, &status, &info);
    }

    telvatest::NasEmulator nas;
    HANDLE m_tree = nullptr;
};

TEST_F(EngineEndpoint, ACopyIsHeldToThePinsOfItsTreesSignIn) {
    ASSERT_EQ(SignIn(), 0) << "the engine's sign-in trusts the NAS on first use and pins it";
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(m_tree, &clone), 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->pPinStore, nullptr);
    EXPECT_EQ(Status(clone), 0) << "the program's request meets the pinned certificate";

    // The copy outlives its tree: the request still runs against the same pins.
    ASSERT_EQ(NorbCloseConnection(&m_tree, 1), 0);
    EXPECT_EQ(Status(clone), 0);

    NasOptions other;
    other.tls = NasTls::SelfSignedB;
    ASSERT_TRUE(nas.Restart(other)) << nas.Error();
    EXPECT_EQ(Status(clone), 16) << "another certificate on the pinned host";
    EXPECT_TRUE(nas.Journal("https").empty()) << "nothing reached it";
    EXPECT_EQ(NorbDestroyConnectionInstance(nullptr, clone), 0);
}

TEST_F(EngineEndpoint, WithoutTheConnectionsPinsTheSelfSignedNasIsRefused) {
    ASSERT_EQ(SignIn(), 0);
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(m_tree, &clone), 0);
    clone->pPinStore = nullptr; // the program's default trust alone
    EXPECT_EQ(Status(clone), 16);
    NorbDestroyConnectionInstance(m_tree, clone);
}

} // namespace
