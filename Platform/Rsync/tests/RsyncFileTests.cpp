// Signatures, deltas and patches: a new file rebuilt from its basis and a delta, byte for
// byte, across the changes a synchronised file goes through; a small change makes a small
// delta; the signature is of the kind and sizes the NAS computes too; bad inputs fail.
#include "RsyncFile.h"

#include "FileBytes.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using telvatest::ReadFileBytes;
using telvatest::WriteFileBytes;

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

int64_t SizeOf(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : -1;
}

class RsyncFileTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        dir = ScratchFolder("rsync");
    }
    // basis -> signature -> delta against newBytes -> patch: the rebuilt file's bytes.
    std::string RoundTrip(const std::string& basisBytes, const std::string& newBytes) {
        WriteFileBytes(dir + "/basis", basisBytes);
        WriteFileBytes(dir + "/new", newBytes);
        std::string error;
        EXPECT_TRUE(RsyncSignatureFile(dir + "/basis", dir + "/sig", &error)) << error;
        EXPECT_TRUE(RsyncDeltaFile(dir + "/sig", dir + "/new", dir + "/delta", &error)) << error;
        EXPECT_TRUE(RsyncPatchFile(dir + "/basis", dir + "/delta", dir + "/out", &error)) << error;
        return ReadFileBytes(dir + "/out");
    }
    std::string dir;
};

TEST_F(RsyncFileTest, TheNewFileIsRebuiltFromItsBasisAndTheDelta) {
    const std::string base = Pattern(1 << 20, 1);
    std::string oneByte = base;
    oneByte[oneByte.size() / 2] ^= 0x5A;
    const struct {
        const char* what;
        std::string basis, changed;
    } cases[] = {
        {"one byte changed in the middle", base, oneByte},
        {"bytes inserted near the start", base, base.substr(0, 100) + "inserted" + base.substr(100)},
        {"the tail cut off", base, base.substr(0, 700001)},
        {"an empty basis", "", Pattern(70000, 2)},
        {"emptied", base, ""},
        {"the same bytes", base, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RoundTrip(c.basis, c.changed), c.changed);
    }
}

TEST_F(RsyncFileTest, ASmallChangeMakesASmallDeltaAndTheRecommendedSignature) {
    const std::string base = Pattern(4 << 20, 3);
    std::string changed = base;
    changed[2 << 20] ^= 1;
    ASSERT_EQ(RoundTrip(base, changed), changed);
    EXPECT_LT(SizeOf(dir + "/delta"), (4 << 20) / 1000) << "only the changed block travels as data";

    RsyncSignatureArgs args;
    ASSERT_TRUE(RsyncRecommendedArgs(4 << 20, args));
    RsyncSignatureArgs small;
    ASSERT_TRUE(RsyncRecommendedArgs(1000, small));
    EXPECT_GT(args.blockLength, small.blockLength) << "larger files take larger blocks";
    EXPECT_GT(args.strongLength, 0u);
    // A header (magic, block length, strong length), then per block a weak and a strong sum.
    const std::string sig = ReadFileBytes(dir + "/sig");
    ASSERT_GE(sig.size(), 12u);
    EXPECT_EQ(sig.substr(0, 4), std::string("rs\x01G", 4)) << "the recommended kind";
    const size_t blocks = ((4u << 20) + args.blockLength - 1) / args.blockLength;
    EXPECT_EQ(sig.size(), 12 + blocks * (4 + args.strongLength));
}

TEST_F(RsyncFileTest, BadInputsFailWithAReason) {
    WriteFileBytes(dir + "/basis", Pattern(50000, 4));
    WriteFileBytes(dir + "/junk", "this is no signature and no delta");
    std::string error;
    EXPECT_FALSE(RsyncSignatureFile(dir + "/missing", dir + "/sig", &error));
    EXPECT_NE(error.find("/missing"), std::string::npos) << error;
    EXPECT_FALSE(RsyncDeltaFile(dir + "/junk", dir + "/basis", dir + "/delta", &error));
    EXPECT_FALSE(RsyncPatchFile(dir + "/basis", dir + "/junk", dir + "/out", &error));

    ASSERT_TRUE(RsyncSignatureFile(dir + "/basis", dir + "/sig", &error)) << error;
    ASSERT_TRUE(RsyncDeltaFile(dir + "/sig", dir + "/basis", dir + "/delta", &error)) << error;
    EXPECT_FALSE(RsyncPatchFile(dir + "/basis", dir + "/delta", dir + "/basis", &error));
    EXPECT_EQ(SizeOf(dir + "/basis"), 50000) << "the basis is never written over";
}

} // namespace
