// The reply parsers over one table of bodies: each row runs one parser and prints what
// it read, so a row reads as "this body gives these fields".
#include "NRXIdentity.h"
#include "NRXListing.h"
#include "NRXNasInfo.h"
#include "NRXParsers.h"
#include "NRXTransferReplies.h"

#include "FileTimeConv.h"
#include "NasLayerTest.h"
#include "Text.h"

#include <functional>
#include <sstream>

namespace {

std::string U8(const std::wstring& w) {
    return win32::WideToUtf8(w);
}

struct Row {
    const char* what;
    std::string body;
    std::function<std::string(const char*)> read;
    std::string expected;
};

template <class P> std::function<std::string(const char*)> Reader(std::function<std::string(int, P&)> show) {
    return [show](const char* body) {
        P p;
        const int r = p.Parser(body);
        return show(r, p);
    };
}

std::string Fields(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::ostringstream s;
    bool first = true;
    for (const auto& [name, value] : fields) {
        s << (first ? "" : " ") << name << "=" << value;
        first = false;
    }
    return s.str();
}

std::string N(long long v) {
    return std::to_string(v);
}

auto ShowResult = Reader<CDorviManGetResultJson>([](int r, CDorviManGetResultJson& p) {
    return Fields({{"r", N(r)}, {"status", N(p.m_nStatus)}, {"success", N(p.m_bSuccess)}});
});
auto ShowRawResult = [](const char* body) {
    CDorviManGetResultJson p(0);
    const int r = p.Parser(body);
    return Fields({{"r", N(r)}, {"status", N(p.m_nStatus)}, {"success", N(p.m_bSuccess)}});
};
auto ShowStatus = Reader<CNRXStatusResultJson>([](int r, CNRXStatusResultJson& p) {
    return Fields({{"r", N(r)}, {"status", N(p.m_nStatus)}});
});
auto ShowAuth1 = Reader<CAuth1Json>([](int r, CAuth1Json& p) {
    return Fields({{"r", N(r)},
                   {"status", N(p.m_nStatus)},
                   {"uid", U8(p.m_strLocalUserUID)},
                   {"computer", U8(p.m_strComputerName)},
                   {"data", p.m_strAuthData},
                   {"iv", p.m_strIV},
                   {"busy", N(p.m_bServerBusy)}});
});
auto ShowAuth2 = Reader<CAuth2Json>([](int r, CAuth2Json& p) {
    return Fields(
        {{"r", N(r)}, {"status", N(p.m_nStatus)}, {"sid", p.m_strSid}, {"share", p.m_strShareFolderSid}});
});
auto ShowChunkStatus = [](const char* body) {
    NRXChunkStatus s;
    const int r = NRXParseChunkStatus(body, &s);
    return Fields({{"r", N(r)}, {"status", N(s.nStatus)}, {"size", N(s.llSize)}});
};
auto ShowLock = Reader<CGetVersioningLockResultJson>([](int r, CGetVersioningLockResultJson& p) {
    return Fields({{"r", N(r)},
                   {"status", N(p.m_nStatus)},
                   {"lock", U8(p.m_strLockID)},
                   {"version", U8(p.m_strVersionID)}});
});
auto ShowUnlock = Reader<CVersioningUnLockResultJson>([](int r, CVersioningUnLockResultJson& p) {
    return Fields({{"r", N(r)}, {"status", N(p.m_nStatus)}});
});
auto ShowChunk = Reader<CGetUploadChunkResultJson>([](int r, CGetUploadChunkResultJson& p) {
    return Fields({{"r", N(r)},
                   {"status", N(p.m_nStatus)},
                   {"size", N(p.m_llSize)},
                   {"home", N(p.m_bHomeFolderAvailable)}});
});
auto ShowMultiPart = Reader<CGetUploadMultiPartResultJson>([](int r, CGetUploadMultiPartResultJson& p) {
    std::string files;
    for (const auto& f : p.m_vecFiles)
        files += "(" + U8(f.strName) + "," + N(f.nStatus) + "," + N(f.llSize) + ")";
    const NRXUploadFileEntry* upper = p.FindEntry(L"A.TXT");
    return Fields({{"r", N(r)},
                   {"status", N(p.m_nStatus)},
                   {"files", files},
                   {"A.TXT", upper ? U8(upper->strName) : "-"},
                   {"empty", p.FindEntry(L"") ? "found" : "-"}});
});
auto ShowUploadId = Reader<CGetUploadIDJson>([](int r, CGetUploadIDJson& p) {
    return Fields({{"r", N(r)},
                   {"status", N(p.m_nStatus)},
                   {"id", U8(p.m_strUploadID)},
                   {"home", N(p.m_bHomeFolderAvailable)}});
});
auto ShowShareTo = Reader<CShareToJson>([](int r, CShareToJson& p) {
    return Fields(
        {{"r", N(r)}, {"success", N(p.m_bSuccess)}, {"status", N(p.m_nStatus)}, {"pid", U8(p.m_strPid)}});
});
auto ShowStatDelta = Reader<CStatDeltaJson>([](int r, CStatDeltaJson& p) {
    return Fields(
        {{"r", N(r)}, {"success", N(p.m_bSuccess)}, {"exist", N(p.m_bExist)}, {"size", N(p.m_llSize)}});
});
auto ShowGenSig = Reader<CGenVersioningSigJson>([](int r, CGenVersioningSigJson& p) {
    return Fields({{"r", N(r)},
                   {"success", N(p.m_bSuccess)},
                   {"pid", U8(p.m_strPid)},
                   {"version", U8(p.m_strVersionID)}});
});
auto ShowProgress = Reader<CShareGetProgressJson>([](int r, CShareGetProgressJson& p) {
    return Fields({{"r", N(r)},
                   {"success", N(p.m_bSuccess)},
                   {"status", N(p.m_nStatus)},
                   {"copying", N(p.m_nCopying)},
                   {"percent", N(p.m_nPercent)}});
});

std::string Long(size_t n) {
    return std::string(n, 'p');
}

class NRXParsers : public nrxtest::NasLayerTest {};

TEST_F(NRXParsers, EdgeCaseTable) {
    const Row rows[] = {
        // The generic replies.
        {"result: not JSON", "{status", ShowResult, "r=-1 status=-1 success=0"},
        {"result: an array", "[1,2]", ShowResult, "r=1 status=-1 success=0"},
        {"result: success", R"({"status":1,"success":"true"})", ShowResult, "r=1 status=0 success=1"},
        {"result: boolean true", R"({"status":4,"success":true})", ShowResult, "r=1 status=-3 success=1"},
        {"result: TRUE is not true", R"({"status":1,"success":"TRUE"})", ShowResult,
         "r=1 status=0 success=0"},
        {"result: raw status", R"({"status":1})", ShowRawResult, "r=1 status=1 success=0"},
        {"status: read", R"({"status":5})", ShowStatus, "r=1 status=5"},
        {"status: none", R"({"success":"true"})", ShowStatus, "r=-1 status=0"},
        {"status: not an object", "7", ShowStatus, "r=-1 status=0"},
        {"status: a text status", R"({"status":"1x"})", ShowStatus, "r=1 status=1"},
        {"auth1: status 0 still reads server_busy",
         R"({"status":0,"local_user_uid":"u","computer_name":"pc","auth_data":"d","iv":"i","server_busy":true})",
         ShowAuth1, "r=1 status=0 uid= computer= data= iv= busy=1"},
        {"auth1: status 1",
         R"({"status":1,"local_user_uid":"u\u00e9","computer_name":"pc","auth_data":"d","iv":"i"})",
         ShowAuth1, "r=1 status=1 uid=u\xC3\xA9 computer=pc data=d iv=i busy=0"},
        {"auth2: status 1", R"({"status":1,"sid":"s","share_folder_sid":"f"})", ShowAuth2,
         "r=1 status=1 sid=s share=f"},
        {"auth2: status 2", R"({"status":2,"sid":"s"})", ShowAuth2, "r=1 status=2 sid= share="},
        {"auth1: not an object", "[1]", ShowAuth1, "r=-1 status=0 uid= computer= data= iv= busy=0"},
        {"auth2: not an object", "1", ShowAuth2, "r=-1 status=0 sid= share="},

        // Transfer and versioning replies.
        {"chunk status", R"({"status":0,"size":"4096"})", ShowChunkStatus, "r=1 status=0 size=4096"},
        {"chunk status: array", "[]", ShowChunkStatus, "r=1 status=-1 size=0"},
        {"chunk status: not JSON", "", ShowChunkStatus, "r=-1 status=-1 size=0"},
        {"lock: --- is no lock id", R"({"status":1,"lockid":"---","version_id":"v7"})", ShowLock,
         "r=1 status=1 lock= version=v7"},
        {"lock: refused", R"({"status":2,"lockid":"L","version_id":"v7"})", ShowLock,
         "r=1 status=2 lock= version="},
        {"lock: no status", R"({"lockid":"L"})", ShowLock, "r=-1 status=-1 lock= version="},
        {"unlock", R"({"status":1})", ShowUnlock, "r=1 status=1"},
        {"unlock: array", "[1]", ShowUnlock, "r=-1 status=-1"},
        {"chunk: size as text", R"({"status":1,"size":"1048576"})", ShowChunk,
         "r=1 status=0 size=1048576 home=1"},
        {"chunk: not found, no home", R"({"status":5,"home_folder_available":false})", ShowChunk,
         "r=1 status=-4 size=0 home=0"},
        {"chunk: array", "[1]", ShowChunk, "r=1 status=-1 size=0 home=1"},
        {"multipart: two files, one without a name",
         R"({"status":"1","files":[{"name":"a.txt","status":"1","size":3},{"status":"1","size":4}]})",
         ShowMultiPart, "r=1 status=0 files=(a.txt,0,3) A.TXT=a.txt empty=-"},
        {"multipart: status 2 lists nothing", R"({"status":"2","files":[{"name":"a.txt","status":"1"}]})",
         ShowMultiPart, "r=1 status=-15 files= A.TXT=- empty=-"},
        {"multipart: numeric status", R"({"status":1,"files":[{"name":"b","status":"4","size":"9"}]})",
         ShowMultiPart, "r=1 status=0 files=(b,-3,9) A.TXT=- empty=-"},
        {"upload id: no status", R"({"upload_id":"u1"})", ShowUploadId, "r=-1 status=-1 id= home=1"},
        {"upload id: granted", R"({"status":0,"upload_id":"u1"})", ShowUploadId, "r=1 status=0 id=u1 home=1"},
        {"upload id: refused without home", R"({"status":7,"home_folder_available":false,"upload_id":"u1"})",
         ShowUploadId, "r=1 status=7 id= home=0"},
        {"share to: 1", R"({"status":1,"pid":"p9"})", ShowShareTo, "r=1 success=1 status=0 pid=p9"},
        {"share to: 0", R"({"status":0,"pid":"p9"})", ShowShareTo, "r=1 success=1 status=0 pid=p9"},
        {"share to: 4", R"({"status":4,"pid":"p9"})", ShowShareTo, "r=1 success=0 status=-3 pid="},
        {"share to: pid too long", R"({"status":1,"pid":")" + Long(260) + R"("})", ShowShareTo,
         "r=1 success=1 status=0 pid="},
        {"share to: pid that fits", R"({"status":1,"pid":")" + Long(259) + R"("})", ShowShareTo,
         "r=1 success=1 status=0 pid=" + Long(259)},
        {"stat delta: not there", R"({"exist":0,"size":10})", ShowStatDelta, "r=1 success=1 exist=0 size=0"},
        {"stat delta: there", R"({"exist":1,"size":"10"})", ShowStatDelta, "r=1 success=1 exist=1 size=10"},
        {"stat delta: array", "[]", ShowStatDelta, "r=1 success=1 exist=0 size=0"},
        {"gen sig: 33 still names the job", R"({"status":33,"pid":"p","version_id":"v"})", ShowGenSig,
         "r=1 success=1 pid=p version=v"},
        {"gen sig: refused", R"({"status":2,"pid":"p"})", ShowGenSig, "r=1 success=0 pid= version="},
        {"progress: running", R"({"status":1,"copying":0,"percent":40})", ShowProgress,
         "r=1 success=1 status=1 copying=0 percent=40"},
        {"progress: copying 1 maps to 0", R"({"status":1,"copying":1,"percent":40})", ShowProgress,
         "r=1 success=1 status=1 copying=0 percent=0"},
        {"progress: failed job", R"({"status":1,"copying":5})", ShowProgress,
         "r=1 success=1 status=1 copying=-4 percent=0"},
        {"progress: no copying", R"({"status":1})", ShowProgress,
         "r=1 success=1 status=1 copying=1 percent=0"},
        {"progress: refused", R"({"status":0,"copying":0,"percent":5})", ShowProgress,
         "r=1 success=0 status=0 copying=1 percent=0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.read(row.body.c_str()), row.expected) << row.what << ": " << row.body;
}

TEST_F(NRXParsers, ListingTimesBeyondAFileTimeAreClampedNotWrapped) {
    const auto ticksOf = [](const char* epochmt) {
        CGetNodeInfoJson p;
        p.m_dwFieldFlags = NRX_NODE_FILETIME | NRX_NODE_MODIFY_TIME;
        const std::string body =
            std::string(R"({"status":1,"total":1,"datas":[{"filename":"a","exist":1,"epochmt":)") + epochmt +
            "}]}";
        EXPECT_EQ(p.Parser(body.c_str()), 1);
        EXPECT_EQ(p.m_vecNodeInfo.size(), 1u);
        return p.m_vecNodeInfo.empty() ? 0ull : win32::FileTimeToU64(p.m_vecNodeInfo[0].ftModifyTime);
    };
    EXPECT_EQ(ticksOf("0"), 116444736000000000ull);
    EXPECT_EQ(ticksOf("1700000000"), 116444736000000000ull + 17000000000000000ull);
    EXPECT_EQ(ticksOf("9223372036854775807") / 10000000, 0x7FFFFFFFFFFFFFFFull / 10000000) << "the last time";
    EXPECT_EQ(ticksOf("-9223372036854775808"), 0u) << "1601";
}

TEST_F(NRXParsers, AuthLoginReply) {
    const std::string xml = nrxtest::Cdata({{"authPassed", "0"},
                                            {"CUID", ""},
                                            {"cuid", "C-1"},
                                            {"SUID", "S-1"},
                                            {"hostname", "nas"},
                                            {"function_support", "share passwordless_login other"},
                                            {"need_2sv", "1"},
                                            {"lost_phone", "2"},
                                            {"emergency_try_count", "3"},
                                            {"emergency_try_limit", "3"},
                                            {"qrcode_en", "1"},
                                            {"vcode_en", "1"}});
    CAuthLoginXml p;
    ASSERT_EQ(p.Parser(xml.c_str()), 1);
    EXPECT_EQ(p.m_nResult, -47);
    EXPECT_EQ(p.m_strCUID, L"C-1") << "cuid when CUID is empty";
    EXPECT_EQ(p.m_strSUID, L"S-1");
    EXPECT_EQ(p.m_strHostName, L"nas");
    EXPECT_EQ(p.m_nTwoStepFlags, 0x02 | 0x04 | 0x10 | 0x40 | 0x80);
    EXPECT_EQ(p.m_bPasswordless, 1);
    EXPECT_EQ(p.m_bEmergencyLimitReached, 1);

    const std::string passed = nrxtest::Cdata({{"authPassed", "1"}, {"authSid", "abc"}, {"need_2sv", "1"}});
    ASSERT_EQ(p.Parser(passed.c_str()), 1);
    EXPECT_EQ(p.m_nResult, 0);
    EXPECT_EQ(p.m_strSid, L"abc");
    EXPECT_EQ(p.m_nTwoStepFlags, 0) << "a passed login reads no two-step members";

    CAuthLoginXml json;
    json.m_bJson = 1;
    json.m_nLoginKind = 16;
    ASSERT_EQ(json.Parser(R"({"error_code":0,"data":{"auth_pass":1,"sid":"s2","vtoken":"t2"}})"), 1);
    EXPECT_EQ(json.m_nResult, 0);
    EXPECT_EQ(json.m_strSid, L"s2");
    ASSERT_EQ(json.Parser(R"({"remain":0})"), 1);
    EXPECT_EQ(json.m_nResult, -52);
    json.m_nLoginKind = 128;
    ASSERT_EQ(json.Parser(R"({"data":{"auth_pass":3},"pw_expiry":1})"), 1);
    EXPECT_EQ(json.m_nResult, -1);
    EXPECT_EQ(json.Parser("not json"), -1);
}

TEST_F(NRXParsers, IdentityAndInformationReplies) {
    CShareGetUIDJson uid;
    ASSERT_EQ(
        uid.Parser((R"({"status":1,"UID":")" + std::string(3000, 'u') +
                    R"(","SUID":"---","CUID":"C","MAC0":null,"is_booting":2,"user_type":2,"orvel_cgi":1})")
                       .c_str()),
        1);
    EXPECT_EQ(uid.m_nStatus, 0);
    EXPECT_STREQ(uid.m_info.szUID, L"") << "3000 characters read as empty";
    EXPECT_STREQ(uid.m_info.szSUID, L"") << "--- is no value";
    EXPECT_STREQ(uid.m_info.szCUID, L"C");
    EXPECT_EQ(uid.m_info.bBooting, 1);
    EXPECT_EQ(uid.m_info.bUserType, 0) << "only 1 is the user type";
    EXPECT_EQ(uid.m_info.bSyncCGI, 1);
    EXPECT_EQ(uid.Parser("[]"), 1);
    EXPECT_EQ(uid.m_nStatus, -1);

    CGetOrvelInfoJson info;
    ASSERT_EQ(info.Parser(R"({"orvel_function_enable":1,"orvel_user_enable":1,"orvel_cluster_support":1,)"
                          R"("orvel_cluster_status":1,"orvel_cluster_slave_id":"S3"})"),
              1);
    EXPECT_EQ(info.m_bComplete, 1) << "the home and team-folder members are optional";
    EXPECT_EQ(info.m_bHomeExist, 1);
    EXPECT_EQ(info.m_strSlaveID, L"S3");
    info.m_bStrict = 1;
    ASSERT_EQ(info.Parser(R"({"orvel_function_enable":1,"orvel_user_enable":1})"), 1);
    EXPECT_EQ(info.m_bComplete, 0);
    EXPECT_EQ(info.Parser("[]"), -1);

    CTelvaBundlXml bundl;
    EXPECT_EQ(bundl.Parser("<Other><func/></Other>"), -1) << "another root element";
    ASSERT_EQ(
        bundl.Parser("<VDocRoot><func><ownContent><vItem><name>telvaserver</name></vItem></ownContent></func>"
                     "</VDocRoot>"),
        1);
    EXPECT_EQ(bundl.m_bInstalled, 1);
    EXPECT_EQ(bundl.m_bEnabled, 0) << "no attr element";
    ASSERT_EQ(
        bundl.Parser("<?xml version=\"1.0\"?><VDocRoot><func><ownContent><vItem><name><![CDATA[TelvaServer]]>"
                     "</name><attr><enable>true</enable></attr></vItem></ownContent></func></VDocRoot>"),
        1);
    EXPECT_EQ(bundl.m_bEnabled, 1);

    CTelvaGetNASStaticInfoJson statics;
    ASSERT_EQ(
        statics.Parser(R"({"status":1,"model":"M","queue_num_limit":"  42abc","msg_queue_num_limit":"x"})"),
        1);
    EXPECT_EQ(statics.m_info.llQueueNumLimit, 42);
    EXPECT_EQ(statics.m_info.llMsgQueueNumLimit, 0);
    ASSERT_EQ(statics.Parser(R"({"status":4,"model":"M"})"), 1);
    EXPECT_EQ(statics.m_nStatus, -3);
    EXPECT_STREQ(statics.m_info.szModel, L"") << "nothing is read after a permission refusal";

    CGetVetoFilesJson veto;
    ASSERT_EQ(veto.Parser(R"({"status":3,"veto files":"/a/b/"})"), 1);
    EXPECT_EQ(veto.m_nStatus, 3);
    EXPECT_EQ(veto.GetVetoFiles(), L"/a/b/") << "the text whatever the status";

    CGetDomainIPListJson addresses;
    ASSERT_EQ(addresses.Parser(R"({"port":8080})"), 1);
    EXPECT_EQ(addresses.m_nStatus, 0) << "no status is success";
    EXPECT_EQ(addresses.m_nSSLPort, 0);
    EXPECT_EQ(addresses.Parser("[]"), -1);
}

} // namespace
