// A pair in sync end to end: the program's session, change monitor and engine against the
// NAS emulator, both sides changed as their users change them, run until quiet, then the
// two trees compared byte for byte.
#include "SyncPair.h"

#include "TestEnv.h"

#include <string>

namespace {

class PairSync : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_TRUE(pair.Start(ScratchFolder("pair"), Options())) << pair.Error();
    }
    void TearDown() override {
        pair.Stop();
        TelvaTest::TearDown();
    }
    virtual telvatest::SyncPairOptions Options() const { return {}; }

    telvatest::SyncPair pair;
};

TEST_F(PairSync, ALocalFileReachesTheNasAndANasFileTheLocalFolder) {
    ASSERT_TRUE(pair.RunUntilQuiet());
    pair.Write("a.txt", "from the PC");
    ASSERT_TRUE(pair.NasWrite("b.txt", "from another device"));
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("a.txt")), "from the PC");
    EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("b.txt")), "from another device");
    pair.ExpectTreesEqual();
}

} // namespace
