// The identity, version, package, address, static-information and veto requests against
// the NAS emulator.
#include "NRXIdentity.h"
#include "NRXNasInfo.h"

#include "NasLayerTest.h"
#include "Registry.h"

namespace {

using telvatest::NasFault;

// The two places that answer the prepare request. The sync server's is tried first and the web
// file manager's is the fallback, which is why tests disable one or both with a 404.
constexpr char kSyncPrepare[] = "/cgi-bin/telva/telvasrvPrepare.cgi";
constexpr char kWfmPrepare[] = "/cgi-bin/filemanager/telvaPrepare.cgi";
constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";
constexpr char kWfmCgi[] = "/cgi-bin/filemanager/utilRequest.cgi";

class NRXIdentityTest : public nrxtest::NasEmulatorTest {
protected:
    // Needs no session, only an address and a user. With a TLS port of 0 there is nowhere to go
    // when the NAS redirects to https.
    int Prepare(NRXNasUIDInfo* info, int tlsPort = 0, int bUseTLS = 0, LPCWSTR user = L"ann") {
        int timeout = 5000;
        return NRXGetNASUserUID(L"127.0.0.1", port, tlsPort, bUseTLS, user, L"", 0, L"", L"", L"", L"",
                                &timeout, nullptr, info, nullptr);
    }

    // A count of 0 keeps the fault in force for repeated requests; the version-four test asks the
    // same CGI twice and must get 404 both times.
    void NotFound(const char* path) {
        NasFault f = Fault(path);
        f.status = 404;
        f.count = 0;
        ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    }

    // Puts scheme and path of the requests in one list, so a single comparison covers number,
    // order and transport.
    std::vector<std::string> Cgis() const {
        std::vector<std::string> out;
        for (const auto& e : nas.Journal())
            out.push_back(e.server + " " + e.cgi);
        return out;
    }
};

// Version 3.9.1 is below 4, so the web file manager's answer is accepted at once and two requests
// are enough. The sync flag in the record is set even though the sync server's prepare CGI did not
// answer.
TEST_F(NRXIdentityTest, PrepareFallsBackToTheWebFileManager) {
    ASSERT_TRUE(nas.SetConfig(R"({"prepare": {"Telva_version": "3.9.1"}})"));
    NotFound(kSyncPrepare);
    NRXNasUIDInfo info{};
    EXPECT_EQ(Prepare(&info, 0, 0, L"ann b&c"), 0);
    EXPECT_STREQ(info.szUID, L"NASUID-0001");
    EXPECT_STREQ(info.szSUID, L"NASSUID-0001");
    EXPECT_STREQ(info.szTelvaVersion, L"3.9.1");
    EXPECT_EQ(info.bSyncCGI, 1);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].cgi, kSyncPrepare);
    EXPECT_EQ(journal[1].cgi, kWfmPrepare);
    EXPECT_EQ(journal[1].method, "POST");
    EXPECT_EQ(journal[1].bodyLength, 0);
    // The user name has to be escaped, or its & would start a new parameter; the space becomes
    // %20, not a plus sign.
    EXPECT_EQ(journal[1].rawQuery, "user=ann%20b%26c");
    EXPECT_EQ(journal[1].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(journal[1].Header("User-Agent"), "VornDorviMan");
}

// A version from 4 on sends the search back to the sync server's prepare CGI. That one still
// answers 404, so the web file manager is asked again, and now its record is taken as it is.
// Without the limit of one switch back the two would alternate forever.
TEST_F(NRXIdentityTest, AVersionFourOnTheWebFileManagerGoesBackOnce) {
    ASSERT_TRUE(nas.SetConfig(R"({"prepare": {"Telva_version": "4.0.2"}})"));
    NotFound(kSyncPrepare);
    NRXNasUIDInfo info{};
    EXPECT_EQ(Prepare(&info), 0);
    EXPECT_STREQ(info.szTelvaVersion, L"4.0.2") << "the web file manager's record, without a second switch";
    EXPECT_EQ(Cgis(), (std::vector<std::string>{
                          "http " + std::string(kSyncPrepare), "http " + std::string(kWfmPrepare),
                          "http " + std::string(kSyncPrepare), "http " + std::string(kWfmPrepare)}));

    ASSERT_TRUE(nas.ClearJournal());
    // With both CGIs gone the search ends after one request to each and result 10.
    NotFound(kWfmPrepare);
    EXPECT_EQ(Prepare(&info), 10) << "neither prepare CGI answers";
    EXPECT_EQ(nas.Journal().size(), 2u);
}

TEST_F(NRXIdentityTest, ARedirectMovesToTlsOnce) {
    // Verification uses the emulator's own CA file, so the https request after the move can be
    // verified.
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    NasFault moved = Fault(kSyncPrepare);
    // The fault applies to plain http only. The same path over https is served normally, which
    // ends the redirect.
    moved.scheme = "http";
    moved.status = 302;
    moved.redirect = "plain";
    moved.count = 0;
    ASSERT_GT(nas.AddFault(moved), 0);
    NRXNasUIDInfo info{};
    EXPECT_EQ(Prepare(&info, nas.HttpsPort()), 0);
    EXPECT_STREQ(info.szCUID, L"NASCUID-0001");
    EXPECT_EQ(Cgis(), (std::vector<std::string>{"http " + std::string(kSyncPrepare),
                                                "https " + std::string(kSyncPrepare)}));
    ASSERT_TRUE(nas.ClearJournal());
    // The redirect is seen but cannot be followed, so one request is made and 17 returned.
    EXPECT_EQ(Prepare(&info), 17) << "no TLS port to move to";
    EXPECT_EQ(nas.Journal().size(), 1u);

    // A cancel flag that is already set (14) and an empty user (8) both end the call before a
    // request; the journal still holds the single entry from above.
    int cancel = 1;
    EXPECT_EQ(NRXGetNASUserUID(L"127.0.0.1", port, 0, 0, L"ann", L"", 0, L"", L"", L"", L"", nullptr, &cancel,
                               &info, nullptr),
              14);
    EXPECT_EQ(NRXGetNASUserUID(L"127.0.0.1", port, 0, 0, L"", L"", 0, L"", L"", L"", L"", nullptr, nullptr,
                               &info, nullptr),
              8);
    EXPECT_EQ(nas.Journal().size(), 1u);
}

TEST_F(NRXIdentityTest, FastCgiByPackageVersionAndTheUsersSetting) {
    struct Case {
        const char* bundl;
        int fcgi;
        int expected;
    } cases[] = {{"4.3.0.5", 1, 0}, {"4.3.0.6", 1, 1}, {"4.3.0.6", 0, 0}, {"4.10.0.1", 1, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(nas.SetConfig(std::string(R"({"prepare": {"Telva_bundl_version": ")") + c.bundl +
                                  R"(", "fcgi": )" + std::to_string(c.fcgi) + "}}"));
        NRXNasUIDInfo info{};
        ASSERT_EQ(Prepare(&info), 0);
        EXPECT_EQ(info.bFastCGI, c.expected) << c.bundl << " fcgi " << c.fcgi;
    }
    // No test code has created this key, so finding it shows that the calls above did.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "the key is created when it is missing";
    RegCloseKey(key);

    const DWORD off = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"DisableFastCGI", REG_DWORD, &off,
                              sizeof(off)),
              ERROR_SUCCESS);
    NRXNasUIDInfo info{};
    ASSERT_EQ(Prepare(&info), 0);
    EXPECT_EQ(info.bFastCGI, 0) << "the user switched fast CGI off";
}

// One session goes through the possible failures. The return value tells them apart: 14 for a
// missing SUID or a lost session, 18 for an empty reply and 10 for a 404. The status separates the
// two meanings of 14, being 0 in the first and -29 in the second.
TEST_F(NRXIdentityTest, IdentityWithASession) {
    int status = 99;
    NRXNasUIDInfo info{};
    EXPECT_EQ(DorviManQueryUID(ctx.get(), L"127.0.0.1", port, nullptr, &status, &info), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(info.szSUID, L"NASSUID-0001");
    EXPECT_STREQ(info.szUserCUID, L"USERCUID-ANN");
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].cgi, kSyncCgi);
    EXPECT_EQ(journal[0].rawQuery, "func=orvel_get_nas_uid&sid=" + sid);
    EXPECT_EQ(journal[0].outcome, "served");

    NasFault noSuid = Fault(kSyncCgi, "orvel_get_nas_uid");
    noSuid.mergeJson = R"({"SUID": ""})";
    ASSERT_GT(nas.AddFault(noSuid), 0);
    // Cleared first, so the UID found afterwards must come from this call and not from the earlier
    // one.
    info = NRXNasUIDInfo{};
    EXPECT_EQ(DorviManQueryUID(ctx.get(), L"127.0.0.1", port, nullptr, &status, &info), 14);
    EXPECT_STREQ(info.szUID, L"NASUID-0001") << "the record is handed out all the same";
    EXPECT_EQ(status, 0);

    NasFault empty = Fault(kSyncCgi, "orvel_get_nas_uid");
    empty.hasBody = true;
    ASSERT_GT(nas.AddFault(empty), 0);
    EXPECT_EQ(DorviManQueryUID(ctx.get(), L"127.0.0.1", port, nullptr, &status, &info), 18);
    EXPECT_EQ(status, -1);

    NasFault missing = Fault(kSyncCgi, "orvel_get_nas_uid");
    missing.status = 404;
    ASSERT_GT(nas.AddFault(missing), 0);
    EXPECT_EQ(DorviManQueryUID(ctx.get(), L"127.0.0.1", port, nullptr, &status, &info), 10);

    // Comes late because the session cannot be used for further requests after this.
    ASSERT_TRUE(nas.ExpireSession(sid));
    EXPECT_EQ(DorviManQueryUID(ctx.get(), L"127.0.0.1", port, nullptr, &status, &info), 14);
    EXPECT_EQ(status, -29) << "a session the NAS no longer knows";

    ctx->bSyncCGI = 0;
    NRXNasUIDInfo none{};
    EXPECT_EQ(DorviManQueryUID(ctx.get(), L"", port, nullptr, &status, &none), 8);
    EXPECT_EQ(nas.Journal().back().cgi, kSyncCgi);
}

TEST_F(NRXIdentityTest, SysInfoVersionApplicationAndPackage) {
    NRXNasUIDInfo info{};
    // A value the NAS does not send; if it survives, the call did not clear or refill the whole
    // record.
    info.bBooting = 7;
    EXPECT_EQ(NRXGetSysInfo(ctx.get(), L"127.0.0.1", port, nullptr, &info), 0);
    EXPECT_STREQ(info.szCUID, L"NASCUID-0001");
    EXPECT_STREQ(info.szSUID, L"NASSUID-0001");
    EXPECT_EQ(info.bBooting, 7) << "only the two identity texts are written";

    int code = 0;
    NRXVersionInfo version{};
    EXPECT_EQ(
        NRXGetVersion(ctx.get(), L"127.0.0.1", port, L"", 0, 0, L"", L"", L"", L"", nullptr, &code, &version),
        0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(version.szVersion, L"5.1.0");
    EXPECT_STREQ(version.szBuild, L"20240101");
    // A copy, so it stays valid however the journal changes with later requests.
    const auto versionRequest = nas.Journal().back();
    EXPECT_EQ(versionRequest.method, "GET");
    EXPECT_EQ(versionRequest.rawQuery, "");
    EXPECT_EQ(versionRequest.Form("sid"), sid) << "the session id goes in the body";
    EXPECT_EQ(versionRequest.user, "ann");
    // A reply without the build number still returns 0; the gap shows only in the code, 50 instead
    // of 0.
    NasFault noBuild = Fault(kWfmCgi);
    noBuild.removeMembers = {"build"};
    ASSERT_GT(nas.AddFault(noBuild), 0);
    EXPECT_EQ(
        NRXGetVersion(ctx.get(), L"127.0.0.1", port, L"", 0, 0, L"", L"", L"", L"", nullptr, &code, &version),
        0);
    EXPECT_EQ(code, 50);

    int status = -1;
    NRXOrvelInfo orvel{};
    EXPECT_EQ(DorviManGetTelvaInformation(ctx.get(), L"127.0.0.1", port, nullptr, L"", &status, &orvel), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(orvel.bFunctionEnabled, 1);
    EXPECT_EQ(orvel.bUserEnabled, 1);
    // The record still holds the ones of the previous call, so reading 0 below proves that the
    // call clears it. The result stays 0, and the status drops from 1 to 0.
    NasFault incomplete = Fault(kSyncCgi, "orvel_get_orvel_info");
    incomplete.removeMembers = {"orvel_user_enable", "home_is_exist"};
    ASSERT_GT(nas.AddFault(incomplete), 0);
    EXPECT_EQ(DorviManGetTelvaInformation(ctx.get(), L"127.0.0.1", port, nullptr, L"", &status, &orvel), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(orvel.bFunctionEnabled, 0) << "an incomplete reply leaves the record cleared";
    NasFault missing = Fault(kSyncCgi, "orvel_get_orvel_info");
    missing.status = 404;
    ASSERT_GT(nas.AddFault(missing), 0);
    EXPECT_EQ(DorviManGetTelvaInformation(ctx.get(), L"127.0.0.1", port, nullptr, L"", &status, &orvel), 14);

    // Another node of the cluster is asked under its slave id.
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["S2"]})"));
    // The session is now tied to node S1. Asking for S2 must name that node in the request, while
    // "s1" differs only in case and counts as the session's own.
    nrxtest::SetText(ctx->szSlaveID, L"S1");
    EXPECT_EQ(DorviManGetTelvaInformation(ctx.get(), L"127.0.0.1", port, nullptr, L"S2", &status, &orvel), 0);
    EXPECT_EQ(nas.Journal().back().slave, "S2");
    EXPECT_EQ(DorviManGetTelvaInformation(ctx.get(), L"127.0.0.1", port, nullptr, L"s1", &status, &orvel), 0);
    EXPECT_EQ(nas.Journal().back().slave, "") << "the session's own node needs no prefix";

    // A package that is not installed is also reported as not enabled, although the third
    // configuration does not mention the enabled state.
    struct Package {
        const char* config;
        int installed;
        int enabled;
    } packages[] = {{R"({"package": {"installed": true, "enabled": true}})", 1, 1},
                    {R"({"package": {"installed": true, "enabled": false}})", 1, 0},
                    {R"({"package": {"installed": false}})", 0, 0}};
    for (const auto& p : packages) {
        ASSERT_TRUE(nas.SetConfig(p.config));
        // Starting from -1 shows that both outputs are written, even when the answer is 0.
        int installed = -1, enabled = -1;
        EXPECT_EQ(NRXCheckTelvaBundl(ctx.get(), L"127.0.0.1", port, nullptr, &installed, &enabled), 0)
            << p.config;
        EXPECT_EQ(installed, p.installed) << p.config;
        EXPECT_EQ(enabled, p.enabled) << p.config;
    }
    const auto bundl = nas.Journal().back();
    EXPECT_EQ(bundl.rawQuery, "subfunc=bundl&apply=10&sid=" + sid);
    EXPECT_EQ(bundl.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
}

class NRXNasInfoTest : public nrxtest::NasEmulatorTest {
protected:
    // Requests the address list, optionally after merging the given JSON into the emulator's
    // reply. EXPECT is used for the fault because the fatal ASSERT macros only work in functions
    // that return nothing.
    int Addresses(NRXDomainIPInfo* info, int* status, const std::string& merge = "") {
        if (!merge.empty()) {
            NasFault f = Fault(kWfmCgi, "get_domain_ip_list");
            f.mergeJson = merge;
            EXPECT_GT(nas.AddFault(f), 0);
        }
        return NRXGetDomainIPList(ctx.get(), L"127.0.0.1", port, 0, L"", nullptr, info, status);
    }
};

TEST_F(NRXNasInfoTest, AddressListAndItsLimits) {
    NRXDomainIPInfo info{};
    int status = 99;
    EXPECT_EQ(Addresses(&info, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(info.szExternalIP, L"203.0.113.10");
    EXPECT_STREQ(info.szLocalIPList, L"127.0.0.1");
    EXPECT_EQ(info.nPort, port);
    EXPECT_EQ(info.nSSLPort, nas.HttpsPort());
    EXPECT_EQ(info.nExtSSLPort, 8443);
    EXPECT_EQ(nas.Journal().back().cgi, kWfmCgi) << "the web file manager's CGI even with the sync server";

    // For both texts the longest value that is stored stands next to one a character longer. A
    // value that is too long is left out entirely instead of being cut, and the status becomes 8
    // while the result stays 0.
    struct Case {
        const char* member;
        size_t length;
        bool stored;
    } cases[] = {{"local_ip_list", 2078, true},
                 {"local_ip_list", 2079, false},
                 {"ddns_hn", 258, true},
                 {"ddns_hn", 259, false}};
    for (const auto& c : cases) {
        // A fresh record in each round, so a value kept from the previous one cannot pass for a
        // stored text.
        info = NRXDomainIPInfo{};
        const std::string value(c.length, 'a');
        EXPECT_EQ(Addresses(&info, &status, std::string("{\"") + c.member + "\": \"" + value + "\"}"), 0);
        const std::wstring kept =
            std::string(c.member) == "ddns_hn" ? info.szDDNSHostName : info.szLocalIPList;
        EXPECT_EQ(kept.size(), c.stored ? c.length : 0u) << c.member << " " << c.length;
        EXPECT_EQ(status, c.stored ? 0 : 8) << c.member << " " << c.length;
        EXPECT_STREQ(info.szHostIP, L"127.0.0.1") << "the other fields are filled";
        EXPECT_EQ(info.nExtPort, 8080);
    }

    // The opposite of a partial answer: with a refusing status nothing is written, neither over
    // the preset text nor into the port.
    info = NRXDomainIPInfo{};
    nrxtest::SetText(info.szLocalIP, L"kept");
    EXPECT_EQ(Addresses(&info, &status, R"({"status": 2})"), 0);
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(info.szLocalIP, L"kept") << "the record is left as it was";
    EXPECT_EQ(info.nPort, 0);

    NasFault unavailable = Fault(kWfmCgi, "get_domain_ip_list");
    unavailable.status = 503;
    ASSERT_GT(nas.AddFault(unavailable), 0);
    // A 503 has its own result, 12, so a caller can tell a NAS that is temporarily unavailable
    // from other failures.
    EXPECT_EQ(Addresses(&info, &status), 12);
    EXPECT_EQ(status, -1);
}

TEST_F(NRXNasInfoTest, StaticInformation) {
    NRXNasStaticInfo info{};
    int status = 99;
    EXPECT_EQ(NRXTelvaGetNASStaticInfo(ctx.get(), L"127.0.0.1", port, L"", nullptr, &info, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(info.szModel, L"VN-400");
    EXPECT_EQ(info.llQueueNumLimit, 64);
    EXPECT_EQ(info.llMsgQueueNumLimit, 1000);

    // The NAS's status numbers are translated into the caller's own: 4 becomes -3 and 2 becomes
    // -15, with the result still 0. The record held the model from the call above, so an empty
    // text shows that it is cleared even when the request is refused.
    struct Case {
        int nasStatus;
        int expected;
    } cases[] = {{4, -3}, {2, -15}};
    for (const auto& c : cases) {
        NasFault f = Fault(kSyncCgi, "orvel_get_static_information");
        f.mergeJson = "{\"status\": " + std::to_string(c.nasStatus) + "}";
        ASSERT_GT(nas.AddFault(f), 0);
        EXPECT_EQ(NRXTelvaGetNASStaticInfo(ctx.get(), L"127.0.0.1", port, L"", nullptr, &info, &status), 0);
        EXPECT_EQ(status, c.expected);
        EXPECT_STREQ(info.szModel, L"") << "the record stays cleared";
    }
    // The identity request returns 10 for the same reply; this one gives the general 14.
    NasFault missing = Fault(kSyncCgi, "orvel_get_static_information");
    missing.status = 404;
    ASSERT_GT(nas.AddFault(missing), 0);
    EXPECT_EQ(NRXTelvaGetNASStaticInfo(ctx.get(), L"127.0.0.1", port, L"", nullptr, &info, &status), 14)
        << "404 is not told apart here";
}

// The size is both input and output. The list "/a.tmp/bc/" has 10 characters and needs 11 with its
// terminator, so a size of 10 is refused with 9 and corrected to 11. The second call passes that
// corrected size and succeeds, which is the sequence a caller is meant to follow.
TEST_F(NRXNasInfoTest, VetoFilesAndTheBufferSize) {
    ASSERT_TRUE(nas.SetConfig(R"({"veto_files": "/a.tmp/bc/"})"));
    WCHAR buffer[32];
    wcscpy(buffer, L"untouched");
    int size = 10;
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", port, L"", nullptr, &size, buffer), 9);
    EXPECT_EQ(size, 11) << "the size it needs";
    EXPECT_STREQ(buffer, L"untouched");
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", port, L"", nullptr, &size, buffer), 0);
    EXPECT_STREQ(buffer, L"/a.tmp/bc/");

    // Only the status is changed in the reply and the list stays in it, so the preset "x" must be
    // overwritten.
    NasFault refused = Fault(kSyncCgi, "orvel_get_veto_files");
    refused.mergeJson = R"({"status": 4})";
    ASSERT_GT(nas.AddFault(refused), 0);
    wcscpy(buffer, L"x");
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", port, L"", nullptr, &size, buffer), 0);
    EXPECT_STREQ(buffer, L"/a.tmp/bc/") << "the text is returned whatever the status";

    // With an empty list the call succeeds without writing to the buffer, so a caller has to clear
    // it beforehand to avoid reading old text.
    ASSERT_TRUE(nas.SetConfig(R"({"veto_files": ""})"));
    wcscpy(buffer, L"untouched");
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", port, L"", nullptr, &size, buffer), 0);
    EXPECT_STREQ(buffer, L"untouched");
    // The size is mandatory: without it the call cannot know the room in the buffer and returns 8.
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", port, L"", nullptr, nullptr, buffer), 8);
}

} // namespace
