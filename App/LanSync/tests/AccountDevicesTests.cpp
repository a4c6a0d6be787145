// The account's devices as the add-NAS list gets them: the posting order of the three
// relations, the names and region each device is shown with, and the other fields.
#include "AccountDevices.h"

#include "TelvaServiceDomains.h"

#include "TestEnv.h"

#include <string>
#include <vector>

namespace {

// The other fields keep their defaults, so each test sets just the ones it checks. The relation
// goes into nListKind, and FillAccountDeviceEntry hands it on as nRelation.
OzidDeviceRecord Device(int relation, const std::wstring& hostName) {
    OzidDeviceRecord d;
    d.nListKind = relation;
    d.Info.strHostName = hostName;
    return d;
}

class AccountDevicesTest : public telvatest::TelvaTest {};

TEST_F(AccountDevicesTest, OwnDevicesComeFirstThenFriendsThenOrganisationsEachByHostNameInUtf16Order) {
    // The kinds are deliberately mixed, so input order alone can't give the result. The two
    // records of kind 0 end up after the own ones (1) and ahead of the friends (2). Their first
    // UTF-16 units, 0xD83D and 0xFF21, are above those of "B-mine" and "a-mine", so the expected
    // order fits both a shared group with kind 1 and a group right after it.
    std::vector<OzidDeviceRecord> records = {
        Device(3, L"org-b"),
        Device(1, L"a-mine"),
        Device(2, L"friend"),
        Device(1, L"B-mine"), // 'B' (U+0042) sorts before 'a'
        Device(3, L"org-a"),
        // Past U+FFFF a name sorts by its surrogates, which come before U+E000 to U+FFFF.
        Device(0, L"\uFF21-wide"),
        Device(0, L"\U0001F600-emoji"),
        Device(2, L"Friend"),
    };
    // The list points into `records`, which must not grow from here on or the pointers would
    // dangle.
    std::vector<const OzidDeviceRecord*> list;
    for (const auto& r : records)
        list.push_back(&r);
    // A null pointer among the devices has to be left out: the loop below dereferences whatever
    // comes back, and the expected list holds just the eight names.
    list.insert(list.begin() + 2, nullptr);

    std::vector<std::wstring> names;
    for (const OzidDeviceRecord* d : OrderAccountDevices(list.data(), static_cast<DWORD>(list.size())))
        names.push_back(d->Info.strHostName);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"B-mine", L"a-mine", L"\U0001F600-emoji", L"\uFF21-wide",
                                                 L"Friend", L"friend", L"org-a", L"org-b"}));
    // A null list counts as empty even when the count says 3.
    EXPECT_TRUE(OrderAccountDevices(nullptr, 3).empty());
}

// One row gives the names and regions that go in and the four texts that must come out; `what`
// labels a failing row.
struct NameCase {
    const char* what;
    std::wstring deviceName, domain;
    // 1 is the global region and 2 is China. A record region of 0 leaves the choice to the
    // controller's region, and if that is 0 too the result is global.
    int recordRegion, controllerRegion;
    std::wstring shortName, displayName, cloudName, ddnsName;
};

TEST_F(AccountDevicesTest, NamesAndRegionFollowTheDomainTheDeviceNameAndTheRegions) {
    const std::wstring global = TELVA_CLOUD_SUFFIX_REGION_1, china = TELVA_CLOUD_SUFFIX_REGION_2;
    const std::wstring ddns = std::wstring(L"home") + TELVA_DDNS_SUFFIX_2;
    // A cloud domain settles the region by its suffix, whatever the two numbers say: the first row
    // has controller region 2 and still shows "(Global)". Otherwise the record's region goes
    // before the controller's, so "office" with 2 and 1 becomes "office (China)". The device name
    // beats the domain's first label as short name, but a cloud domain stays the cloud name as it
    // is. Without a short name the regions don't count: the plain domain with 2 and 2 still gives
    // " (Global)" and the bare global suffix.
    const NameCase cases[] = {
        {"global cloud domain", L"", L"nas1" + global, 0, 2, L"nas1", L"nas1 (Global)", L"nas1" + global, L""},
        {"china cloud domain", L"", L"nas2" + china, 1, 1, L"nas2", L"nas2 (China)", L"nas2" + china, L""},
        {"cloud domain in capitals", L"", L"NAS3.VORN-RELAYS.COM", 0, 0, L"NAS3", L"NAS3 (Global)",
         L"NAS3.VORN-RELAYS.COM", L""},
        {"device name, controller in China", L"office", L"", 0, 2, L"office", L"office (China)", L"office" + china,
         L""},
        {"device name, controller global", L"office", L"", 0, 1, L"office", L"office (Global)", L"office" + global,
         L""},
        {"device name, record in China", L"office", L"", 2, 1, L"office", L"office (China)", L"office" + china, L""},
        {"device name, record global", L"office", L"", 1, 2, L"office", L"office (Global)", L"office" + global, L""},
        {"device name over a china cloud domain", L"Office", L"x" + china, 1, 1, L"Office", L"Office (China)",
         L"x" + china, L""},
        {"ddns domain, no region", L"", ddns, 0, 0, L"home", L"home (Global)", L"home" + global, ddns},
        {"ddns domain, controller in China", L"", ddns, 0, 2, L"home", L"home (China)", L"home" + china, ddns},
        {"ddns domain, record in China", L"", ddns, 2, 1, L"home", L"home (China)", L"home" + china, ddns},
        {"ddns domain, record global", L"", ddns, 1, 2, L"home", L"home (Global)", L"home" + global, ddns},
        {"device name over a ddns domain", L"den", ddns, 0, 2, L"den", L"den (China)", L"den" + china, ddns},
        {"no names", L"", L"", 0, 0, L"", L" (Global)", global, L""},
        {"a plain domain names nothing", L"", L"nas.example.com", 2, 2, L"", L" (Global)", global, L""},
    };
    for (const NameCase& c : cases) {
        OzidDeviceRecord d = Device(1, L"host");
        d.strDeviceName = c.deviceName;
        d.strDomainName = c.domain;
        d.Info.nRegion = c.recordRegion;
        NasFinderEntry e;
        // Old text is put in first, so that the check at the end of the loop can tell a reset
        // entry from one that was merely left alone.
        e.strStatusText = L"stale";
        FillAccountDeviceEntry(d, c.controllerRegion, e);
        EXPECT_EQ(std::wstring(e.strShortName.GetString()), c.shortName) << c.what;
        EXPECT_EQ(std::wstring(e.strDisplayName.GetString()), c.displayName) << c.what;
        EXPECT_EQ(std::wstring(e.strCloudName.GetString()), c.cloudName) << c.what;
        EXPECT_EQ(std::wstring(e.strDdnsName.GetString()), c.ddnsName) << c.what;
        EXPECT_TRUE(e.strStatusText.IsEmpty()) << c.what << ": the entry starts reset";
    }
}

struct FirmwareCase {
    int relation;
    std::wstring version, number, build, firmware;
};

TEST_F(AccountDevicesTest, FirmwareTextJoinsNumberOrBuildAndAFriendsDeviceShowsNone) {
    // The number is preferred and joined with a dot, giving "4.5.1" + "." + "1234". Only without a
    // number does the build follow in brackets. Relation 2 gives an empty text although its fields
    // equal those of the first row.
    const FirmwareCase cases[] = {
        {1, L"4.5.1", L"1234", L"20230101", L"4.5.1.1234"},
        {3, L"4.5.1", L"", L"20230101", L"4.5.1 (20230101)"},
        {1, L"4.5.1", L"", L"", L"4.5.1"},
        {2, L"4.5.1", L"1234", L"20230101", L""},
        // No version, nothing to show whatever the numbers.
        {1, L"", L"1234", L"20230101", L""},
    };
    for (const FirmwareCase& c : cases) {
        OzidDeviceRecord d = Device(c.relation, L"host");
        d.Info.strFirmwareVersion = c.version;
        d.Info.strFirmwareNumber = c.number;
        d.Info.strFirmwareBuildNumber = c.build;
        NasFinderEntry e;
        FillAccountDeviceEntry(d, 0, e);
        EXPECT_EQ(std::wstring(e.strFirmware.GetString()), c.firmware) << c.relation << " " << c.number;
        EXPECT_EQ(e.nRelation, c.relation);
    }
}

TEST_F(AccountDevicesTest, TheOtherFieldsComeFromTheRecordAndPortsOnlyFromTheExactServiceNames) {
    OzidDeviceRecord d = Device(3, L"nas-host");
    d.Info.strMacAddress = L"00:11:22:aa:bb:cc";
    d.Info.strModelName = L"TS-464";
    // Just the first WAN entry counts. The second has an IPv4 address of its own, so a wrong
    // choice would show up as 203.0.113.9.
    d.Info.WanIPs = {{L"wan", L"", L"2001:db8::1"}, {L"wan2", L"203.0.113.9", L""}};
    d.Info.WanIPs[0].strIPv4 = L"198.51.100.4";
    d.LocalServices.resize(4);
    // Each near miss stands before the exact name and has a port of its own, 1 or 2. A comparison
    // that ignored case or the trailing space would meet it first and return that port.
    d.LocalServices[0].strServiceName = L"dorvimanager";
    d.LocalServices[0].nExternalPort = 1;
    d.LocalServices[1].strServiceName = L"DorviManager";
    d.LocalServices[1].nExternalPort = 8080;
    // Set to differ from the external port, since it is the external one the entry must carry.
    d.LocalServices[1].nInternalPort = 5000;
    d.LocalServices[2].strServiceName = L"Secured DorviManager ";
    d.LocalServices[2].nExternalPort = 2;
    d.LocalServices[3].strServiceName = L"Secured DorviManager";
    d.LocalServices[3].nExternalPort = 8443;

    NasFinderEntry e;
    FillAccountDeviceEntry(d, 0, e);
    // The colons become dashes and the letters upper case.
    EXPECT_EQ(e.strMac, L"00-11-22-AA-BB-CC");
    EXPECT_EQ(e.strName, L"nas-host");
    EXPECT_EQ(e.strModel, L"TS-464");
    // An empty organisation name is shown as a dash.
    EXPECT_EQ(e.strOrganization, L"-");
    EXPECT_EQ(e.strReportedAddress, L"198.51.100.4");
    EXPECT_EQ(e.nFileManagerPort, 8080);
    EXPECT_EQ(e.nFileManagerSslPort, 8443);
    EXPECT_EQ(e.nItem32Value, 1);
    EXPECT_EQ(e.nRelation, 3);
    EXPECT_TRUE(e.strAddress.IsEmpty());
    EXPECT_TRUE(e.strItem9Text.IsEmpty());
    EXPECT_TRUE(e.strStatusText.IsEmpty());

    // Another spelling gives no port; a first WAN entry without IPv4 gives no address.
    d.LocalServices = {d.LocalServices[0], d.LocalServices[2]};
    d.Info.WanIPs[0].strIPv4.clear();
    d.strOrganizationName = L"Acme";
    d.Info.strMacAddress.clear();
    // The entry from the first call is used again, so the zero ports and empty texts below also
    // prove that nothing of the earlier device survives.
    FillAccountDeviceEntry(d, 0, e);
    EXPECT_EQ(e.nFileManagerPort, 0);
    EXPECT_EQ(e.nFileManagerSslPort, 0);
    EXPECT_TRUE(e.strReportedAddress.IsEmpty());
    EXPECT_EQ(e.strOrganization, L"Acme");
    EXPECT_TRUE(e.strMac.IsEmpty());
}

TEST_F(AccountDevicesTest, NamesAndFirmwareOfAnyLengthOrWithFormatCharactersAreCarriedAsTheyAre) {
    // The format characters would be altered if the name were ever used as a format string, and
    // the length would overrun or be cut by a fixed buffer.
    const std::wstring name = L"%s%n%x../\\" + std::wstring(200000, L'a');
    OzidDeviceRecord d = Device(1, name);
    // The display name is built from the device name and strName from the host name, so both get
    // the long text.
    d.strDeviceName = name;
    d.Info.strFirmwareVersion = L"%s%n";
    // 70000 characters is more than a 16-bit length can count.
    d.Info.strFirmwareBuildNumber = std::wstring(70000, L'9');
    NasFinderEntry e;
    FillAccountDeviceEntry(d, 2, e);
    EXPECT_EQ(std::wstring(e.strDisplayName.GetString()), name + L" (China)");
    EXPECT_EQ(std::wstring(e.strName.GetString()), name);
    EXPECT_EQ(std::wstring(e.strFirmware.GetString()), L"%s%n (" + std::wstring(70000, L'9') + L")");
}

} // namespace
