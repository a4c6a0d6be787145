// NAS address and connection-type helpers of TelvaUtils.
#include "TelvaUtils.h"

#include "FakeMainWindow.h"
#include "TelvaServiceDomains.h"

#include "MachineRecord.h"
#include "TestEnv.h"

namespace {

TEST(TelvaUtilsAddress, PortsFollowTheRegion) {
    // These two checks must come before the fake window is made, because from then on the region
    // is read from it.
    EXPECT_EQ(TelvaUtils::GetRegion(), 0) << "no main window";
    EXPECT_EQ(TelvaUtils::GetDefaultPort(TRUE), 443);
    telvatest::FakeMainWindow window;
    struct {
        // Region 2 alone has its own pair of ports, 5001 and 5000. Region 7 stands for a value
        // without an entry and gets the same ports as region 0.
        int region, tls, plain;
    } cases[] = {{0, 443, 8080}, {1, 443, 8080}, {2, 5001, 5000}, {7, 443, 8080}};
    for (const auto& c : cases) {
        window.m_region = c.region;
        EXPECT_EQ(TelvaUtils::GetDefaultPort(TRUE), c.tls) << c.region;
        EXPECT_EQ(TelvaUtils::GetDefaultPort(FALSE), c.plain) << c.region;
    }
}

TEST(TelvaUtilsAddress, TypeNumberingOfTheEngine) {
    for (int type = 1; type <= 9; ++type) {
        // Going to the engine's number and back must return the start value for all nine types, so
        // no two types may share an engine number. A new type needs an entry in both directions.
        const int engine = TelvaUtils::MapAddressTypeToEngine(type);
        EXPECT_EQ(TelvaUtils::MapAddressTypeFromEngine(engine), type) << type;
        // The Ex form agrees with the plain one except for engine numbers 8 and 9, which are
        // checked by value below: 8 becomes 1, and 9 becomes 8.
        if (engine != 8 && engine != 9) {
            EXPECT_EQ(TelvaUtils::MapAddressTypeFromEngineEx(engine),
                      TelvaUtils::MapAddressTypeFromEngine(engine));
        }
    }
    // The two numberings are not the same: type 4 is 7 for the engine, and type 6 is 4. Passing a
    // number on without mapping it would pick another type.
    EXPECT_EQ(TelvaUtils::MapAddressTypeToEngine(4), 7);
    EXPECT_EQ(TelvaUtils::MapAddressTypeToEngine(6), 4);
    EXPECT_EQ(TelvaUtils::MapAddressTypeFromEngineEx(8), 1);
    EXPECT_EQ(TelvaUtils::MapAddressTypeFromEngineEx(9), 8);
    // Zero is the answer for a number out of range in all three functions, tried just below, just
    // above and with a negative value.
    for (int other : {0, 10, -1}) {
        EXPECT_EQ(TelvaUtils::MapAddressTypeToEngine(other), 0);
        EXPECT_EQ(TelvaUtils::MapAddressTypeFromEngine(other), 0);
        EXPECT_EQ(TelvaUtils::MapAddressTypeFromEngineEx(other), 0);
    }
    // Only 1 maps to 1 here. The other values tried, 0 and 3, both fall to 2, so an unknown
    // connection type is not reported as an error.
    EXPECT_EQ(TelvaUtils::MapConnectTypeToEngine(1), 1);
    EXPECT_EQ(TelvaUtils::MapConnectTypeToEngine(0), 2);
    EXPECT_EQ(TelvaUtils::MapConnectTypeToEngine(3), 2);
}

class TelvaUtilsHostNames : public telvatest::TelvaTest {};

TEST_F(TelvaUtilsHostNames, HostNameSyntax) {
    // Each refused name breaks one rule, so a failure points to that rule. The name 1.lan shows
    // that a label of digits is fine as long as the whole name is not digits. The 64-character
    // label makes a name of only 68 characters, so it fails for the label and not for the total
    // length.
    struct {
        CString name;
        bool valid;
    } names[] = {
        {L"nas.example.org", true},
        {L"NAS.Example.ORG", true}, // folded to lower case first
        {L"my-nas.lan", true},
        {L"nas", false},         // one label
        {L"192.168.0.1", false}, // digits only
        {L"my_nas.lan", false},  // underscore
        {L"nas.lan.", false},    // trailing dot
        {L".nas.lan", false},
        {L"nas..lan", false},
        {CString(L'a', 64) + L".lan", false}, // a label of 64 characters
        {CString(L'a', 63) + L".lan", true},
        {L"1.lan", true},
        {L"n\u00e4s.lan", false},
        {L"", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(TelvaUtils::IsValidHostName(c.name), c.valid) << c.name.GetString();
    CString longName;
    // Each step adds 9 characters, so the loop stops at 29 * 9 = 261. The first 254 are 28 whole
    // labels (252 characters) and the letters ab. That leaves no trailing dot and no long label,
    // so the total length is the only ground for refusal.
    while (longName.GetLength() < 254)
        longName += L"abcdefgh.";
    EXPECT_FALSE(TelvaUtils::IsValidHostName(longName.Left(254)));

    EXPECT_TRUE(TelvaUtils::IsValidHostLabel(L"Nas-01"));
    // An empty label passes here although an empty host name is refused above. A caller that needs
    // a label must test for emptiness itself.
    EXPECT_TRUE(TelvaUtils::IsValidHostLabel(L""));
    EXPECT_FALSE(TelvaUtils::IsValidHostLabel(L"nas_01"));
    EXPECT_FALSE(TelvaUtils::IsValidHostLabel(L"nas.01"));
    // With code page 1252 the letter is one byte, E4, and could pass as a letter if the check
    // followed the code page. It must be refused all the same.
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    EXPECT_FALSE(TelvaUtils::IsValidHostLabel(L"n\u00e4s")) << "a letter outside a to z in the ANSI page";
}

TEST(TelvaUtilsAddress, TheMakersDomains) {
    const CString ddns[] = {TELVA_DDNS_SUFFIX_1, TELVA_DDNS_SUFFIX_2, TELVA_DDNS_SUFFIX_3};
    // The lengths and endings pin the constants themselves, so an edited suffix fails here and not
    // only in the matching checks.
    EXPECT_EQ(ddns[0].GetLength(), 15);
    EXPECT_EQ(ddns[1].GetLength(), 14);
    EXPECT_EQ(ddns[2].GetLength(), 14);
    for (const CString& suffix : ddns) {
        EXPECT_TRUE(TelvaUtils::IsDdnsHostName(L"home" + suffix));
        // The whole name is put in upper case, suffix included, so the suffix must be compared
        // without regard to case.
        CString upper = L"HOME" + suffix;
        upper.MakeUpper();
        EXPECT_TRUE(TelvaUtils::IsDdnsHostName(upper));
        EXPECT_FALSE(TelvaUtils::IsDdnsHostName(suffix)) << "the suffix alone names no host";
    }
    EXPECT_FALSE(TelvaUtils::IsDdnsHostName(L""));

    const CString one = TELVA_CLOUD_SUFFIX_REGION_1, two = TELVA_CLOUD_SUFFIX_REGION_2;
    EXPECT_EQ(one.GetLength(), 16);
    EXPECT_EQ(one.Right(4), L".com");
    EXPECT_EQ(two.GetLength(), 15);
    EXPECT_EQ(two.Right(3), L".cn");
    // The second argument chooses which suffix counts: a region 1 name is refused for region 2,
    // and region 0 matches neither. IsCloudDeviceName takes no region. In both, a bare suffix is
    // refused because no device name stands before it.
    EXPECT_TRUE(TelvaUtils::IsCloudHostName(L"dev1" + one, 1));
    EXPECT_FALSE(TelvaUtils::IsCloudHostName(L"dev1" + one, 2));
    EXPECT_TRUE(TelvaUtils::IsCloudHostName(L"dev1" + two, 2));
    EXPECT_FALSE(TelvaUtils::IsCloudHostName(L"dev1" + one, 0));
    EXPECT_FALSE(TelvaUtils::IsCloudHostName(one, 1));
    EXPECT_TRUE(TelvaUtils::IsCloudDeviceName(L"dev1" + two));
    EXPECT_FALSE(TelvaUtils::IsCloudDeviceName(two));

    // The device part is compared without regard to case, and the two regional suffixes count as
    // equal. Both names must carry a cloud suffix: equal first parts are not enough, as the
    // example.org name and the bare x show.
    EXPECT_TRUE(TelvaUtils::IsSameCloudDevice(L"Dev1" + one, L"dev1" + two));
    EXPECT_FALSE(TelvaUtils::IsSameCloudDevice(L"dev1" + one, L"dev2" + one));
    EXPECT_FALSE(TelvaUtils::IsSameCloudDevice(L"dev1" + one, L"dev1.example.org"));
    EXPECT_FALSE(TelvaUtils::IsSameCloudDevice(L"x" + one, L"x"));
}

} // namespace
