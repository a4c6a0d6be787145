// The versioning requests against the emulator: the lock's two forms and its replies, the
// slave-id prefix each request takes, the replies of the generations, the commit, the
// delta status and the clean-up, the signature and delta downloads with their length
// rules, the upload of a delta or a signature, and ids from the NAS that must reach it
// intact.
#include "TransferTestSupport.h"

#include "DeltaSequence.h"
#include "RsyncFile.h"
#include "Clock.h"
#include "Text.h"

#include <unistd.h>

#include <fstream>
#include <map>

namespace {

using namespace xfertest;
using telvatest::NasFault;

// The instant the tests count file times from, in units of 100 nanoseconds. The last upload test
// adds seconds times 10000000 to it and reads the same number of seconds back as st_mtime, so this
// value itself stands for st_mtime 0.
constexpr int64_t kEpoch = 116444736000000000LL;
// The same file that SetUp creates; the helpers and most tests fall back on this path, so the two
// spellings have to stay in step.
constexpr wchar_t kPath[] = L"/Public/in/v.bin";

// Fills n bytes from a small linear congruential generator, so the same size and seed give the
// same bytes on every run. Tests rely on this to recompute expected content, as when Pattern(5000,
// 4) is called again to check what the NAS ended up with. Different seeds give data with little in
// common, which keeps deltas large.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned 32-bit arithmetic wraps by definition, so the sequence is well defined and does
        // not depend on the platform.
        x = x * 1103515245u + 12345u;
        // The byte comes from the higher bits of the state, because the lowest bits of such a
        // generator repeat after very few steps.
        s[i] = static_cast<char>(x >> 23);
    }
    return s;
}

// The caller's versioning record: task id, lock id, version id.
struct Record {
    // Each field starts out all zero, which reads as an empty id. The lock test shows that a
    // record without a lock id makes the lock request ask for a new version.
    WCHAR pid[NRX_VERSIONING_ID_CHARS] = {};
    // The order of these two fields matters. The lock call is handed r.lock alone, yet it also
    // reads and fills r.version, so it reaches the version id through the address of the lock id.
    // Moving a field or putting one between them would break that.
    WCHAR lock[NRX_VERSIONING_ID_CHARS] = {};
    WCHAR version[NRX_VERSIONING_ID_CHARS] = {};
};

// Adds to the transfer fixture one file on the NAS, a lock helper, an upload helper and a way to
// can a reply. Upload leaves its two output values in the members status and retry, so a test
// reads them right after the call, before the next Upload resets them.
class NRXVersioningTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // 200000 bytes is large enough for the limits used below: the signature exceeds 1000
        // bytes, and a delta against unrelated data exceeds 100000, which leaves room to resume at
        // 70000.
        PutNasFile("/Public/in/v.bin", Pattern(200000, 1));
    }
    // A new version of the file; the record then holds its ids.
    void Lock(Record& r, LPCWSTR path = kPath) {
        // The value -99 is not a status these tests expect, so finding it afterwards would mean
        // the call did not write its output.
        int st = -99;
        // A failed ASSERT inside a helper returns from the helper alone; the calling test goes on
        // and would then report further failures with empty ids.
        ASSERT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", path, nullptr, &st, r.lock), 0);
        ASSERT_EQ(st, 0);
        ASSERT_NE(r.lock[0], 0);
        ASSERT_NE(r.version[0], 0);
    }
    // Uploads a local file as a delta (bDelta 1) or as a signature (bDelta 0) and returns the
    // call's result. The size passed is that of the whole file even when an offset is given: with
    // 1000 bytes and offset 400 the call itself skips ahead and sends 600. A negative total stands
    // for the file's own size.
    int Upload(const std::string& localPath, Record& r, int bDelta, int64_t offset = 0, int64_t total = -1,
               ProgressLog* log = nullptr, LPCWSTR nasPath = kPath) {
        FileHandle f(OpenRead(localPath));
        EXPECT_NE(f.h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        GetFileSizeEx(f.h, &size);
        // Both outputs are reset on each call, so a value left by an earlier upload cannot pass
        // for this one's.
        status = retry = -99;
        return NRXTelvaVersioningUploadFilewithHandle(
            ctx.get(), host, port, L"", f.h, size.QuadPart, nasPath, r.lock, r.version, offset, bDelta,
            total < 0 ? size.QuadPart : total, log, log ? &ProgressLog::Routine : nullptr, nullptr, &retry,
            &status);
    }
    // A fault that answers one function with this body.
    void Answer(const char* func, const std::string& body) {
        // The fault answers one request and is then used up, so each canned reply needs its own
        // call, made just before the request it is meant for.
        NasFault fault = Fault("", func);
        // The flag is set separately from the text because an empty body is a reply too; the delta
        // status test sends one.
        fault.hasBody = true;
        fault.body = body;
        ASSERT_GT(nas.AddFault(fault), 0);
    }
    int status = -99, retry = -99;
};

TEST_F(NRXVersioningTest, LockFormsAndReplies) {
    Record r;
    // A version id without a lock id is not enough for the check form: the first call still has to
    // ask for a new version, and the id set here must be replaced.
    nrxtest::SetText(r.version, L"only-a-version");
    int st = -99;
    EXPECT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", kPath, nullptr, &st, r.lock), 0);
    EXPECT_EQ(st, 0);
    // Copied now because the second call is given the same record and could write to it, while the
    // journal check below needs the ids as they were after the first call.
    const std::wstring lock = r.lock, version = r.version;
    EXPECT_NE(version, L"only-a-version");
    EXPECT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", kPath, nullptr, &st, r.lock), 0);
    EXPECT_EQ(st, 0) << "the version held is confirmed";
    auto entries = RawJournal("versioning_lock");
    ASSERT_EQ(entries.size(), 2u);
    // The raw query is compared, so parameter order and percent-encoding count as well as the
    // values. The empty record asks with create_version and names no ids.
    EXPECT_EQ(entries[0]["raw_query"].asString(), "func=versioning_lock&create_version=1&sid=" + sid +
                                                      "&source_path=%2FPublic%2Fin&source_file=v.bin");
    // With both ids held, the same function sends check_version and adds the two ids at the end.
    EXPECT_EQ(entries[1]["raw_query"].asString(),
              "func=versioning_lock&check_version=1&sid=" + sid +
                  "&source_path=%2FPublic%2Fin&source_file=v.bin&version_id=" + win32::WideToUtf8(version) +
                  "&lockid=" + win32::WideToUtf8(lock));

    // Replies with status 1 that carry no usable id leave the caller's fields alone.
    struct Case {
        // The first two replies count as success although they bring no id, or just dashes in
        // place of ids. Status 5 becomes -1. The last reply has a lock id that fits but a version
        // id of 260 characters that does not: the status is -1 and the lock id "L" is not stored
        // either, so the ids are taken together or not at all.
        std::string body;
        int status;
    } cases[] = {
        {R"({"status": 1, "version_id": "v9"})", 0},
        {R"({"status": 1, "lockid": "---", "version_id": "---"})", 0},
        {R"({"status": 5, "lockid": "x", "version_id": "y"})", -1},
        {R"({"status": 1, "lockid": "L", "version_id": ")" + std::string(260, 'v') + R"("})", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        Record held;
        // A known lock id in the field makes an unwanted write visible.
        nrxtest::SetText(held.lock, L"mine");
        Answer("versioning_lock", c.body);
        EXPECT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", kPath, nullptr, &st, held.lock), 0);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(std::wstring(held.lock), L"mine");
    }

    // An id that does not fit the caller's field is never sent.
    Record bad;
    // The field is filled to its last element with no terminating zero. The call therefore has to
    // bound its search for the end by the field's size, and it refuses the id with 8.
    std::fill(std::begin(bad.lock), std::end(bad.lock), L'x');
    nrxtest::SetText(bad.version, L"v");
    st = 77;
    // Clearing the journal here lets the empty journal at the end prove that neither refused call
    // sent a request.
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", kPath, nullptr, &st, bad.lock), 8);
    EXPECT_EQ(NRXTelvaVersioningUnLock(ctx.get(), host, port, L"", kPath, std::wstring(260, L'l').c_str(),
                                       nullptr, &st),
              8);
    EXPECT_EQ(st, 77);
    EXPECT_TRUE(RawJournal().empty());
}

// Which node each request asks for a file inside a team folder held by node s1, when the
// caller names node S9.
TEST_F(NRXVersioningTest, SlaveIdPrefixOfEachRequest) {
    // Both nodes must be known to the emulator, as the requests below name one or the other.
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["s1", "S9"]})"));
    MakeFolders(nas.SharesFolder() + "/Public/TeamA");
    PutNasFile("/Public/TeamA/t.bin", "team");
    LPCWSTR origins[] = {L"/home/.Telva/TeamA/"};
    LPCWSTR teams[] = {L"/Public/TeamA/"};
    LPCWSTR slaves[] = {L"s1"};
    // Registers the mapping that the requests must apply: a path under /home/.Telva/TeamA/ is sent
    // as /Public/TeamA, and the folder belongs to node s1.
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, slaves), 0);
    const std::string local = LocalFile("up.bin", "12345");
    const wchar_t* path = L"/home/.Telva/TeamA/t.bin";
    // The session is first on another node and then on S1. The folder's node is spelled s1, so the
    // second round also shows that the comparison ignores case.
    for (const wchar_t* own : {L"S0", L"S1"}) {
        SCOPED_TRACE(win32::WideToUtf8(own));
        nrxtest::SetText(ctx->szSlaveID, own);
        ASSERT_TRUE(nas.ClearJournal());
        Record r;
        // Made-up ids are enough here, because the test looks at how each request is addressed and
        // not at what the NAS answers.
        nrxtest::SetText(r.lock, L"L1");
        nrxtest::SetText(r.version, L"V1");
        int st = 0;
        NRXDeltaStatus delta{};
        FileHandle out(OpenWrite(m_local + "/out.bin"));
        FileHandle up(OpenRead(local));
        // The return values are not checked from here on; all that counts is that each call sends
        // its request, which is then read from the journal.
        NRXTelvaVersioningLock(ctx.get(), host, port, L"S9", path, nullptr, &st, r.lock);
        NRXTelvaVersioningUnLock(ctx.get(), host, port, L"S9", path, r.lock, nullptr, &st);
        NRXTelvaGenVersioningSig(ctx.get(), host, port, L"S9", path, r.lock, r.version, nullptr, &st, r.pid);
        NRXTelvaGetVersioningSigToHandle(ctx.get(), host, port, L"S9", path, r.lock, r.version, nullptr, &st,
                                         out.h);
        NRXTelvaVersioningCommitUpload(ctx.get(), host, port, L"S9", path, r.lock, r.version, kEpoch, nullptr,
                                       &st, r.pid);
        NRXTelvaVersioningStatDelta(ctx.get(), host, port, L"S9", path, r.version, nullptr, &delta);
        NRXTelvaGenVersioningDelta(ctx.get(), host, port, L"S9", path, r.lock, r.version, nullptr, &st,
                                   r.pid);
        NRXTelvaGetVersioningDeltaToHandle(ctx.get(), host, port, L"S9", path, r.lock, r.version, 0, 10,
                                           nullptr, nullptr, nullptr, &st, out.h);
        NRXTelvaVersioningCleanVersion(ctx.get(), host, port, L"S9", path, r.lock, r.version, nullptr, &st);
        // The size 5 is the length of the local text "12345", and st receives both the retry flag
        // and the status, as neither is looked at.
        NRXTelvaVersioningUploadFilewithHandle(ctx.get(), host, port, L"S9", up.h, 5, path, r.lock, r.version,
                                               0, 0, 5, nullptr, nullptr, nullptr, &st, &st);
        // The team folder's own node (none when it is the session's own one, in any case)
        // unless the request takes the caller's target first.
        const std::string team = std::wstring(own) == L"S0" ? "s1" : "";
        // In the first round six requests go to s1 and four to S9. In the second the six carry no
        // slave id, while the same four still name S9, since the caller's target is considered
        // before the folder's node.
        const std::map<std::string, std::string> expected = {
            {"versioning_lock", team},          {"versioning_unlock", team},
            {"versioning_gen_sig", team},       {"versioning_get_sig", team},
            {"versioning_commit_upload", "S9"}, {"versioning_stat_delta", "S9"},
            {"versioning_gen_delta", "S9"},     {"versioning_get_delta", "S9"},
            {"versioning_clean_version", team}, {"versioning_upload_file", team},
        };
        // Waits until the journal holds as many entries as there are functions in the table,
        // because an entry may appear after the client's call has returned.
        const auto entries = WaitJournal("", expected.size());
        ASSERT_EQ(entries.size(), expected.size());
        for (const auto& e : entries) {
            const std::string func = e["func"].asString();
            ASSERT_TRUE(expected.count(func)) << func;
            // A request without a slave id has a null field in the journal, which is treated here
            // as the empty string of the table.
            EXPECT_EQ(e["slave"].isNull() ? "" : e["slave"].asString(), expected.at(func)) << func;
            EXPECT_EQ(e["cgi"].asString(), "/cgi-bin/telva/telvasrv.cgi");
            // The upload names the folder it writes to as dest_path; the other nine name it as
            // source_path.
            EXPECT_EQ(func == "versioning_upload_file" ? Query(e, "dest_path") : Query(e, "source_path"),
                      "/Public/TeamA")
                << func;
        }
    }
}

TEST_F(NRXVersioningTest, RepliesOfTheGenerationsCommitStatusAndCleanUp) {
    Record r;
    Lock(r);
    // The address part of the log lines, put in place of %s below. The port is known at run time
    // only, so the table cannot spell it out.
    const std::wstring where = L"(127.0.0.1:" + std::to_wstring(port) + L")";
    struct Case {
        const char* func;
        std::string body;
        // The two numbers answer different questions: result tells whether a usable reply came
        // back, status what the reply said. A commit answered with status 5 gives result 0 and
        // NRX_FILE_NO_EXIST, while one answered with "not json" gives 14 and -1. A caller has to
        // test both.
        int result, status;
        // "held" means the call left the field alone. A task id is stored on success when the
        // reply has a non-empty one; on a failed status it is dropped, as with "p2" under status
        // 2.
        const wchar_t* pid; // the record's task id after the call
        const wchar_t* line;
    } cases[] = {
        {"versioning_gen_sig", R"({"status": 33, "pid": "p33"})", 0, 0, L"p33", nullptr},
        {"versioning_gen_sig", R"({"status": 34, "pid": "p34"})", 0, 0, L"p34", nullptr},
        {"versioning_gen_sig", R"({"status": 1})", 0, 0, L"held", nullptr},
        {"versioning_gen_sig", R"({"status": 2, "pid": "p2"})", 0, -1, L"held",
         L"NRXTelvaGenVersioningSig%s: IsSuccess failed"},
        {"versioning_gen_delta", R"({"status": 1})", 0, 0, L"held",
         L"NRXTelvaGenVersioningDelta%s: empty PID"},
        {"versioning_gen_delta", R"({"status": 34, "pid": "d34"})", 0, 0, L"d34", nullptr},
        {"versioning_commit_upload", R"({"status": -2, "pid": "c"})", 0, -10, L"held", nullptr},
        {"versioning_commit_upload", R"({"status": 5})", 0, NRX_FILE_NO_EXIST, L"held", nullptr},
        {"versioning_commit_upload", R"({"pid": "c"})", 0, -1, L"held",
         L"NRXTelvaVersioningCommitUpload%s: IsSuccess failed"},
        {"versioning_commit_upload", R"({"status": 1, "pid": ""})", 0, 0, L"held",
         L"NRXTelvaVersioningCommitUpload%s: empty PID"},
        {"versioning_commit_upload", R"({"status": 0, "pid": "c0"})", 0, 0, L"c0", nullptr},
        {"versioning_commit_upload", "not json", 14, -1, L"held",
         L"NRXTelvaVersioningCommitUpload%s NRX_PARSE_XML_FAIL"},
        {"versioning_clean_version", R"({"status": 1})", 0, 0, L"held", nullptr},
        {"versioning_clean_version", R"({"status": 5})", 0, NRX_FILE_NO_EXIST, L"held",
         L"NRXTelvaVersioningCleanVersion%s: status failed(-4)"},
        {"versioning_clean_version", R"({"done": 1})", 14, -1, L"held",
         L"NRXTelvaVersioningCleanVersion%s NRX_PARSE_XML_FAIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.func) + " " + c.body);
        Answer(c.func, c.body);
        // Set again for each case, since an earlier case may have stored a task id here.
        nrxtest::SetText(r.pid, L"held");
        int st = -99, rc = -99;
        const std::string f = c.func;
        if (f == "versioning_gen_sig")
            rc = NRXTelvaGenVersioningSig(ctx.get(), host, port, L"", kPath, r.lock, r.version, nullptr, &st,
                                          r.pid);
        else if (f == "versioning_gen_delta")
            rc = NRXTelvaGenVersioningDelta(ctx.get(), host, port, L"", kPath, r.lock, r.version, nullptr,
                                            &st, r.pid);
        else if (f == "versioning_commit_upload")
            rc = NRXTelvaVersioningCommitUpload(ctx.get(), host, port, L"", kPath, r.lock, r.version, kEpoch,
                                                nullptr, &st, r.pid);
        else
            rc = NRXTelvaVersioningCleanVersion(ctx.get(), host, port, L"", kPath, r.lock, r.version, nullptr,
                                                &st);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(std::wstring(r.pid), c.pid);
        if (c.line) {
            std::wstring line = c.line;
            // Every log line in the table must contain %s: without it find returns npos and
            // replace throws.
            line.replace(line.find(L"%s"), 2, where);
            EXPECT_NE(DebugText().find(line), std::wstring::npos) << win32::WideToUtf8(line);
        }
    }

    // Existence and size are accepted as numbers or as strings. When the delta does not exist, or
    // the reply does not say, the size is reported as 0 even if the reply names one, as with exist
    // 0 and size 5.
    const struct {
        std::string body;
        int exist;
        int64_t size;
    } stats[] = {
        {R"({"exist": 1, "size": "123"})", 1, 123},
        {R"({"exist": "1", "size": 77})", 1, 77},
        {R"({"exist": 0, "size": 5})", 0, 0},
        {R"({"size": 5})", 0, 0},
    };
    for (const auto& c : stats) {
        SCOPED_TRACE(c.body);
        Answer("versioning_stat_delta", c.body);
        // Starting from -5 shows that both fields are written, including those that become 0.
        NRXDeltaStatus delta{-5, -5};
        EXPECT_EQ(NRXTelvaVersioningStatDelta(ctx.get(), host, port, L"", kPath, r.version, nullptr, &delta),
                  0);
        EXPECT_EQ(delta.nExist, c.exist);
        EXPECT_EQ(delta.llSize, c.size);
    }
    // An empty body cannot be parsed: the call returns 14 and, unlike a reply without "exist",
    // does not touch the caller's structure.
    Answer("versioning_stat_delta", "");
    NRXDeltaStatus delta{-5, -5};
    EXPECT_EQ(NRXTelvaVersioningStatDelta(ctx.get(), host, port, L"", kPath, r.version, nullptr, &delta), 14);
    EXPECT_EQ(delta.nExist, -5) << "left alone";
    // The 503 replaces the emulator's own handling, so the lock survives the first call (result
    // 12, status -1). The second call releases it, and the third finds nothing and reports that in
    // the status alone, with result 0.
    NasFault unavailable = Fault("", "versioning_unlock");
    unavailable.status = 503;
    ASSERT_GT(nas.AddFault(unavailable), 0);
    int st = -99;
    EXPECT_EQ(NRXTelvaVersioningUnLock(ctx.get(), host, port, L"", kPath, r.lock, nullptr, &st), 12);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(NRXTelvaVersioningUnLock(ctx.get(), host, port, L"", kPath, r.lock, nullptr, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(NRXTelvaVersioningUnLock(ctx.get(), host, port, L"", kPath, r.lock, nullptr, &st), 0);
    EXPECT_EQ(st, -1) << "no lock left to release";
}

// The signature call takes no expected size, so the Content-Length of the reply is its measure of
// a complete file. The cases vary that length, the bytes that follow it and the HTTP status.
TEST_F(NRXVersioningTest, SignatureDownloadIsJudgedByItsLength) {
    Record r;
    Lock(r);
    int st = -99;
    // The signature must be generated before it can be fetched; the downloads below all read this
    // one.
    ASSERT_EQ(
        NRXTelvaGenVersioningSig(ctx.get(), host, port, L"", kPath, r.lock, r.version, nullptr, &st, r.pid),
        0);
    ASSERT_EQ(st, 0);
    // The same signature is computed locally from the NAS's file, which gives the exact bytes to
    // expect and lets a partial download be checked as a prefix.
    ASSERT_TRUE(RsyncSignatureFile(nas.SharesFolder() + "/Public/in/v.bin", m_local + "/expected.sig"));
    const std::string expected = telvatest::ReadFileBytes(m_local + "/expected.sig");
    // Makes sure the cut after 100 bytes really falls inside the signature.
    ASSERT_GT(expected.size(), 1000u);
    struct Case {
        const char* fault;
        // A status of 0 is not proof of success: a 404 or an announced length of 0 gives status 0
        // with result 14. A short or unmeasured body gives result 6, and the bytes that did arrive
        // stay in the file, so the caller must not use it.
        int result, status;
        const char* bytes; // "all", "some", "none"
    } cases[] = {
        {nullptr, 0, 0, "all"},
        {R"({"cut_after": 100})", 6, ERROR_INVALID_DATA, "some"},
        {R"({"content_length": "none"})", 6, ERROR_INVALID_DATA, "some"},
        {R"({"status": 403})", 14, ERROR_ACCESS_DENIED, "none"},
        {R"({"status": 403, "status_line": "HTTP/1.0 403 Forbidden"})", 14, ERROR_ACCESS_DENIED, "none"},
        {R"({"status": 404})", 14, 0, "none"},
        {R"({"content_length": 0})", 14, 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "whole");
        if (c.fault) {
            std::string fault = c.fault;
            // Splices the function name into the case's JSON: substr(1) drops the opening brace,
            // so {"cut_after": 100} becomes {"func": "versioning_get_sig", "cut_after": 100}.
            FaultJson(R"({"func": "versioning_get_sig", )" + fault.substr(1));
        }
        const std::string local = m_local + "/got.sig";
        // Removes the file of the previous case, whose bytes could otherwise be mistaken for this
        // download.
        unlink(local.c_str());
        {
            // The inner block closes the handle before the file is read back.
            FileHandle f(OpenWrite(local));
            st = -99;
            EXPECT_EQ(NRXTelvaGetVersioningSigToHandle(ctx.get(), host, port, L"", kPath, r.lock, r.version,
                                                       nullptr, &st, f.h),
                      c.result);
            EXPECT_EQ(st, c.status);
        }
        const std::string got = telvatest::ReadFileBytes(local);
        if (std::string(c.bytes) == "all")
            EXPECT_EQ(got, expected);
        else if (std::string(c.bytes) == "some")
            EXPECT_TRUE(!got.empty() && expected.compare(0, got.size(), got) == 0) << got.size();
        else
            EXPECT_TRUE(got.empty());
    }
    // Entry 0 belongs to the first case, which had no fault, so it shows the plain request: a POST
    // with an empty body.
    const auto entries = RawJournal("versioning_get_sig");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0]["method"].asString(), "POST");
    EXPECT_EQ(entries[0]["body_length"].asInt(), 0);
    EXPECT_EQ(Header(entries[0], "Cache-Control"), "no-cache");
}

TEST_F(NRXVersioningTest, DeltaDownloadWholeResumedAndRefused) {
    // The NAS file is far from the local one, so the delta is mostly data.
    const std::string localOld = LocalFile("old.bin", Pattern(300000, 9));
    Record r;
    Lock(r);
    ASSERT_TRUE(RsyncSignatureFile(localOld, m_local + "/old.sig"));
    // The uploaded signature describes the local file, so the delta the NAS then generates leads
    // from the local file to the NAS's one. It has to be there before the generation is requested.
    ASSERT_EQ(Upload(m_local + "/old.sig", r, 0), 0);
    ASSERT_EQ(status, 0);
    int st = -99;
    ASSERT_EQ(
        NRXTelvaGenVersioningDelta(ctx.get(), host, port, L"", kPath, r.lock, r.version, nullptr, &st, r.pid),
        0);
    ASSERT_EQ(st, 0);
    NRXDeltaStatus delta{};
    // The download needs the delta's size as an argument, and this request is where a caller gets
    // it.
    ASSERT_EQ(NRXTelvaVersioningStatDelta(ctx.get(), host, port, L"", kPath, r.version, nullptr, &delta), 0);
    ASSERT_EQ(delta.nExist, 1);
    ASSERT_GT(delta.llSize, 100000);
    // Builds the same delta locally from the same signature and the same NAS file; the downloads
    // are compared with it byte by byte.
    ASSERT_TRUE(RsyncDeltaFile(m_local + "/old.sig", nas.SharesFolder() + "/Public/in/v.bin",
                               m_local + "/want.delta"));
    const std::string want = telvatest::ReadFileBytes(m_local + "/want.delta");
    ASSERT_EQ(static_cast<int64_t>(want.size()), delta.llSize);
    const std::string local = m_local + "/got.delta";
    // Fetches into the same local file each time, without emptying it first, so a resumed fetch
    // finds the part written before. The handle is placed at the offset beforehand, with a
    // negative offset taken as 0 as the call does.
    auto fetch = [&](int64_t offset, int64_t size, ProgressLog* log) {
        FileHandle f(OpenWrite(local));
        LARGE_INTEGER at{};
        at.QuadPart = offset < 0 ? 0 : offset;
        SetFilePointerEx(f.h, at, nullptr, FILE_BEGIN);
        st = -99;
        return NRXTelvaGetVersioningDeltaToHandle(ctx.get(), host, port, L"", kPath, r.lock, r.version,
                                                  offset, size, log, log ? &ProgressLog::Routine : nullptr,
                                                  nullptr, &st, f.h);
    };

    ProgressLog log;
    EXPECT_EQ(fetch(-5, delta.llSize, &log), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(telvatest::ReadFileBytes(local), want);
    EXPECT_EQ(Query(RawJournal("versioning_get_delta").back(), "offset"), "0") << "a negative offset is 0";
    // One stream switch comes first, followed by at least two finished chunks; the loop below
    // checks that nothing else is mixed in.
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.Count(CALLBACK_STREAM_SWITCH, 1), 1u);
    EXPECT_EQ(log.calls.front().reason, CALLBACK_STREAM_SWITCH);
    EXPECT_EQ(log.calls.front().total, delta.llSize);
    EXPECT_EQ(log.calls.back().transferred, delta.llSize);
    for (size_t i = 1; i < log.calls.size(); ++i)
        EXPECT_EQ(log.calls[i].reason, CALLBACK_CHUNK_FINISHED);

    // Resumed from an offset: the NAS sends the rest, or (ignoring the offset) the whole
    // delta, which replaces the part the file held; the delta then rebuilds the NAS's file.
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "offset ignored" : "rest sent");
        // Both rounds start from the first 70000 correct bytes, the state an interrupted download
        // would leave.
        telvatest::WriteFileBytes(local, want.substr(0, 70000));
        if (ignored)
            FaultJson(R"({"func": "versioning_get_delta", "ignore_offset": true})");
        ProgressLog resumed;
        EXPECT_EQ(fetch(70000, delta.llSize, &resumed), 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(telvatest::ReadFileBytes(local), want);
        EXPECT_EQ(Query(RawJournal("versioning_get_delta").back(), "offset"), "70000");
        ASSERT_FALSE(resumed.calls.empty());
        // The first progress call shows which way the reply was taken: counting starts at 70000
        // when the rest is sent and at 0 when the whole delta starts over. Both end at the full
        // size.
        EXPECT_EQ(resumed.calls.front().transferred, ignored ? 0 : 70000);
        EXPECT_EQ(resumed.calls.back().transferred, delta.llSize);
        // Applying the delta to the old local file is the final proof that the joined pieces are
        // usable.
        ASSERT_TRUE(RsyncPatchFile(localOld, local, m_local + "/rebuilt.bin"));
        EXPECT_EQ(telvatest::ReadFileBytes(m_local + "/rebuilt.bin"),
                  telvatest::ReadFileBytes(nas.SharesFolder() + "/Public/in/v.bin"));
    }
    // A resumed reply of any other length writes nothing, and a whole delta that does not
    // arrive leaves nothing to build on.
    const std::pair<std::string, bool> resumedCases[] = {
        {R"("content_length": 1000)", true},
        {R"("ignore_offset": true, "cut_after": 50000)", false},
        // The whole length announced over the rest of the bytes.
        {R"("content_length": )" + std::to_string(want.size()), false},
    };
    // The reply is judged by its announced length. 1000 is neither the rest nor the whole, so the
    // file keeps its 70000 bytes. When the whole length is announced, the held part is given up
    // first; if the body then stops at 50000, or is really just the rest and so 70000 bytes short,
    // the file ends up empty.
    for (const auto& [fault, keepsPart] : resumedCases) {
        SCOPED_TRACE(fault);
        telvatest::WriteFileBytes(local, want.substr(0, 70000));
        FaultJson(R"({"func": "versioning_get_delta", )" + fault + "}");
        EXPECT_NE(fetch(70000, delta.llSize, nullptr), 0);
        EXPECT_NE(st, 0);
        EXPECT_EQ(telvatest::ReadFileBytes(local), keepsPart ? want.substr(0, 70000) : std::string());
    }

    // These codes differ from the signature download's. A 404 has status -1 here instead of 0, and
    // a body cut short gives 14 and -1 instead of 6. Result 6 is for a length that is absent or is
    // not the size asked for.
    struct Case {
        const char* fault;
        int result, status;
    } cases[] = {
        {R"({"status": 403})", 14, ERROR_ACCESS_DENIED},
        {R"({"status": 404})", 14, -1},
        {R"({"content_length": "none"})", 6, ERROR_INVALID_DATA},
        {R"({"content_length": 1000})", 6, ERROR_INVALID_DATA},
        {R"({"cut_after": 1000})", 14, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        FaultJson(R"({"func": "versioning_get_delta", )" + std::string(c.fault).substr(1));
        EXPECT_EQ(fetch(0, delta.llSize, nullptr), c.result);
        EXPECT_EQ(st, c.status);
    }
    ASSERT_TRUE(nas.ClearJournal());
    // A size of 0 is refused before anything is sent and before the status is written.
    EXPECT_EQ(fetch(0, 0, nullptr), 8);
    EXPECT_EQ(st, -99) << "left alone";
    EXPECT_TRUE(RawJournal().empty());
}

TEST_F(NRXVersioningTest, UploadBodiesFlagsAndStops) {
    Record r;
    Lock(r);
    // A repeating alphabet makes the bytes at offset 400 differ from those at 0, so a body read
    // from the wrong place would not match.
    std::string content(1000, 0);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    const std::string local = LocalFile("d.bin", content);

    EXPECT_EQ(Upload(local, r, 1), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(retry, 0);
    EXPECT_EQ(Upload(local, r, 1, 400, 5000), 0);
    auto entries = RawJournal("versioning_upload_file");
    ASSERT_EQ(entries.size(), 2u);
    // The multipart text around a delta takes 416 bytes, 259 before the data and 157 after. The
    // whole file gives 1000 + 416 = 1416, and the upload from offset 400 gives 600 + 416 = 1016.
    EXPECT_EQ(Header(entries[0], "Content-Length"), "1416");
    EXPECT_EQ(Header(entries[1], "Content-Length"), "1016");
    // Skips the 259 leading bytes to reach the data, which must be the file from offset 400 to its
    // end.
    EXPECT_EQ(BodyOf(entries[1]).substr(259, 600), content.substr(400));
    EXPECT_EQ(entries[0]["raw_query"].asString(),
              "func=versioning_upload_file&sid=" + sid +
                  "&dest_path=%2FPublic%2Fin&overwrite=0&version_id=" + win32::WideToUtf8(r.version) +
                  "&versioning_version=1&source_file=v.bin&offset=0&upload_name=delta&filesize=1000");
    EXPECT_EQ(entries[0]["parts"][0]["value"].asString(), "delta");
    EXPECT_EQ(entries[0]["parts"][1]["filename"].asString(), "delta");

    // A signature: named so in all three places; the progress total is the caller's.
    ProgressLog log;
    EXPECT_EQ(Upload(local, r, 0, 0, 3000, &log), 0);
    entries = RawJournal("versioning_upload_file");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Query(entries[2], "upload_name"), "signature");
    EXPECT_EQ(entries[2]["parts"][0]["value"].asString(), "signature");
    EXPECT_EQ(entries[2]["parts"][1]["filename"].asString(), "signature");
    // The leading text is 267 bytes here instead of 259: "signature" is four letters longer than
    // "delta" and appears twice, as a part's value and as a file name.
    EXPECT_EQ(BodyOf(entries[2]).size(), 267 + 1000 + 157u);
    ASSERT_FALSE(log.calls.empty());
    // A signature counts from 0 towards the caller's total, so it ends at 1000 of 3000, unlike the
    // delta that follows.
    EXPECT_EQ(log.calls.front().total, 3000);
    EXPECT_EQ(log.calls.front().reason, CALLBACK_STREAM_SWITCH);
    EXPECT_EQ(log.calls.back().stream, 0u);
    EXPECT_EQ(log.calls.back().transferred, 1000);
    // A delta is the last part of the total: its counters start where the rest ends.
    ProgressLog last;
    EXPECT_EQ(Upload(local, r, 1, 0, 3000, &last), 0);
    ASSERT_GE(last.calls.size(), 2u);
    EXPECT_EQ(last.calls[1].transferred, 3000) << "2000 before it, then its 1000 bytes";

    struct Case {
        // The NAS's own status number and what the caller sees for it. The call returns 0 in each
        // case, since the exchange itself worked. The retry flag is set for 0 and 5 and stays
        // clear for 9, 7 and 46.
        int raw;
        int status, retry;
    } cases[] = {{0, NRX_STATUS_FAILED, 1},
                 {5, NRX_FILE_NO_EXIST, 1},
                 {9, NRX_QUOTA_ERROR, 0},
                 {7, NRX_OPEN_FILE_FAILED, 0},
                 {46, -45, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        NasFault fault = Fault("", "versioning_upload_file");
        // Merged into the emulator's normal reply, so the other fields of that reply are still
        // there.
        fault.mergeJson = "{\"status\": " + std::to_string(c.raw) + "}";
        ASSERT_GT(nas.AddFault(fault), 0);
        EXPECT_EQ(Upload(local, r, 1), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(retry, c.retry);
    }
    NasFault timeout = Fault("", "versioning_upload_file");
    // An HTTP 408 is reported through the result, as 15, and not through the status.
    timeout.status = 408;
    ASSERT_GT(nas.AddFault(timeout), 0);
    EXPECT_EQ(Upload(local, r, 1), 15);

    // A cancel at the first read: nothing of the file goes out.
    ASSERT_TRUE(nas.ClearJournal());
    ProgressLog cancel;
    // Cancels on whichever progress call comes first.
    cancel.answer = [](const ProgressCall&, size_t) { return PROGRESS_CANCEL; };
    EXPECT_EQ(Upload(local, r, 1, 0, -1, &cancel), 14);
    EXPECT_EQ(status, -1);
    // Waits for the entry, because the emulator may write it after the cancelled call has
    // returned.
    entries = WaitJournal("versioning_upload_file", 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["body_length"].asInt(), 259) << "only the leading text";

    // A file that shrinks under the upload.
    const std::string big = LocalFile("big.bin", std::string(300000, 'b'));
    ProgressLog shrink;
    // Cuts the file to 10 bytes at the stream switch, after its size of 300000 was passed to the
    // call. The announced length can then no longer be met, and the upload ends with result 14 and
    // status -31.
    shrink.sideEffect = [&](const ProgressCall& c, size_t) {
        if (c.reason == CALLBACK_STREAM_SWITCH) {
            ASSERT_EQ(truncate(big.c_str(), 10), 0);
        }
    };
    EXPECT_EQ(Upload(big, r, 1, 0, -1, &shrink), 14);
    EXPECT_EQ(status, -31);
    // The emulator journals an abandoned upload once it has read what came.
    ASSERT_EQ(WaitJournal("versioning_upload_file", 2).size(), 2u);

    // Offsets the file cannot serve are refused before anything is sent.
    ASSERT_TRUE(nas.ClearJournal());
    // Called directly from here on, because the Upload helper passes the file's true size and
    // could not produce these mismatches.
    FileHandle f(OpenRead(local));
    status = retry = 77;
    EXPECT_EQ(NRXTelvaVersioningUploadFilewithHandle(ctx.get(), host, port, L"", f.h, 300, kPath, r.lock,
                                                     r.version, 400, 1, 1000, nullptr, nullptr, nullptr,
                                                     &retry, &status),
              8)
        << "a size below the offset";
    // The claimed size of 5000 would allow offset 2000, but the file ends at 1000, so the call has
    // to look at the file itself.
    EXPECT_EQ(NRXTelvaVersioningUploadFilewithHandle(ctx.get(), host, port, L"", f.h, 5000, kPath, r.lock,
                                                     r.version, 2000, 0, 5000, nullptr, nullptr, nullptr,
                                                     &retry, &status),
              8)
        << "an offset past the file's end";
    // A delta's progress starts at total minus size, which here would be 999 - 1000 = -1.
    EXPECT_EQ(NRXTelvaVersioningUploadFilewithHandle(ctx.get(), host, port, L"", f.h, 1000, kPath, r.lock,
                                                     r.version, 0, 1, 999, nullptr, nullptr, nullptr, &retry,
                                                     &status),
              8)
        << "a delta larger than its total";
    EXPECT_EQ(status, 77);
    EXPECT_EQ(retry, 77);
    EXPECT_TRUE(RawJournal().empty());
}

TEST_F(NRXVersioningTest, NamesAndIdsReachTheNasIntact) {
    // The poll's one-second pauses pass quickly.
    win32test::SetClockMode(win32test::ClockMode::Scaled(20));
    // Each id contains a character with a meaning in a URL: & would start a new parameter, = could
    // be taken for a separator and # would end the query.
    ASSERT_TRUE(nas.SetConfig(R"({"versioning": {"lockid": "L&1", "version_id": "v=2", "pid": "p#3"}})"));
    PutNasFile("/Public/in/a&b#c+d.txt", Pattern(5000, 3));
    const wchar_t* path = L"/Public/in/a&b#c+d.txt";
    Record r;
    Lock(r, path);
    EXPECT_EQ(std::wstring(r.lock), L"L&1");
    EXPECT_EQ(std::wstring(r.version), L"v=2");
    int st = -99;
    // The record now holds both ids, so this is the check form. It succeeds only if the emulator
    // gets them back unchanged.
    EXPECT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", path, nullptr, &st, r.lock), 0);
    EXPECT_EQ(st, 0) << "the check form names the version";
    ASSERT_EQ(
        NRXTelvaGenVersioningSig(ctx.get(), host, port, L"", path, r.lock, r.version, nullptr, &st, r.pid),
        0);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(std::wstring(r.pid), L"p#3");
    int percent = 0;
    // Waits for the signature task, whose id also needs escaping, before the signature is
    // downloaded.
    EXPECT_EQ(NRXPollTaskProgress(ctx.get(), host, port, L"", r.pid, nullptr, &percent), 0);
    {
        FileHandle f(OpenWrite(m_local + "/got.sig"));
        EXPECT_EQ(NRXTelvaGetVersioningSigToHandle(ctx.get(), host, port, L"", path, r.lock, r.version,
                                                   nullptr, &st, f.h),
                  0);
    }
    const std::string local = LocalFile("new.txt", Pattern(5000, 4));
    // The local file is now the newer one: the delta leads from the NAS's content, described by
    // got.sig, to the local text.
    ASSERT_TRUE(RsyncDeltaFile(m_local + "/got.sig", local, m_local + "/d"));
    EXPECT_EQ(Upload(m_local + "/d", r, 1, 0, -1, nullptr, path), 0);
    EXPECT_EQ(status, 0);
    // The commit comes after the delta upload and before the unlock, since it needs both the
    // uploaded delta and the lock id.
    EXPECT_EQ(NRXTelvaVersioningCommitUpload(ctx.get(), host, port, L"", path, r.lock, r.version, kEpoch,
                                             nullptr, &st, r.pid),
              0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(NRXTelvaVersioningUnLock(ctx.get(), host, port, L"", path, r.lock, nullptr, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(NasBytes("/Public/in/a&b#c+d.txt"), Pattern(5000, 4));

    // Counts the id parameters compared, so the loop cannot pass just because no request carried
    // one.
    size_t checked = 0;
    for (const auto& e : RawJournal()) {
        SCOPED_TRACE(e["func"].asString());
        EXPECT_EQ(e["outcome"].asString(), "served") << e["reason"].asString();
        for (const auto& [name, value] :
             {std::pair<const char*, const char*>{"lockid", "L&1"}, {"version_id", "v=2"}, {"pid", "p#3"}}) {
            if (HasQuery(e, name)) {
                // The value is compared in decoded form; an id cut at & or escaped twice would
                // differ.
                EXPECT_EQ(Query(e, name), value) << name;
                ++checked;
            }
        }
        if (HasQuery(e, "source_file")) {
            EXPECT_EQ(Query(e, "source_file"), "a&b#c+d.txt");
        }
    }
    EXPECT_GE(checked, 12u);
    const auto uploads = RawJournal("versioning_upload_file");
    ASSERT_EQ(uploads.size(), 1u);
    // Checks the encoded text itself: & becomes %26, # becomes %23 and + becomes %2B, as a bare +
    // may be read as a space.
    EXPECT_NE(uploads[0]["raw_query"].asString().find("&source_file=a%26b%23c%2Bd.txt&"), std::string::npos);
}

// ---- whole delta transfers ----

bool SameBytes(const std::string& a, const std::string& b) {
    // Compares block by block, so large files are not held in memory whole. If either file cannot
    // be opened the loop does not run and neither stream is at its end, which gives false.
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // The counts are compared first, so files of different length fail here. For files that
        // are an exact multiple of 1 MiB, one more read returns 0 bytes from both and sets the end
        // flag.
        if (fa.gcount() != fb.gcount() || memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}

// Adds a look at the versions the emulator still holds, which lets a test show that a finished or
// dropped version leaves nothing behind.
class NRXDeltaTransferTest : public NRXVersioningTest {
protected:
    Json::Value Versions() {
        Json::Value v;
        Json::Reader().parse(nas.Command(R"({"cmd":"versions"})"), v);
        EXPECT_TRUE(v["ok"].asBool());
        return v["versions"];
    }
};

TEST_F(NRXDeltaTransferTest, BothWaysEndWithEqualFiles) {
    // Runs the clock faster, so the pauses between polls do not slow the test down.
    win32test::SetClockMode(win32test::ClockMode::Scaled(20));
    constexpr size_t kSize = 64u << 20;
    std::string bytes = Pattern(kSize, 11);
    const std::string nasFile = nas.SharesFolder() + "/Public/in/big.bin";
    telvatest::WriteFileBytes(nasFile, bytes);
    // Flips one bit in the middle: the local file differs from the NAS's in a single byte out of
    // 64 MiB, so a delta should be tiny.
    bytes[kSize / 2] ^= 0x40;
    const std::string local = LocalFile("big.bin", bytes);
    constexpr int64_t kSeconds = 1650000000;

    deltaseq::Sequence up(ctx.get(), host, port, L"/Public/in/big.bin", m_local);
    // The time becomes 116444736000000000 + 1650000000 * 10000000 = 132944736000000000, and the
    // NAS file must end up with an st_mtime of 1650000000.
    const deltaseq::Outcome sent = up.Upload(local, kEpoch + kSeconds * 10000000LL);
    ASSERT_TRUE(sent.Ok()) << sent.step << " " << sent.result << " " << sent.status;
    EXPECT_TRUE(SameBytes(nasFile, local)) << "the NAS built the local file from the delta";
    struct stat st {};
    ASSERT_EQ(stat(nasFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kSeconds);
    int64_t sentBytes = 0;
    for (const auto& e : RawJournal())
        sentBytes += e["body_length"].asInt64();
    // Adds up the bodies of all requests so far and allows at most one hundredth of the file,
    // 671088 bytes. A fallback to sending the whole file would exceed that many times over.
    EXPECT_LT(sentBytes, static_cast<int64_t>(kSize / 100)) << "a delta, not the file";
    EXPECT_TRUE(Versions().empty()) << "a committed and unlocked version is gone";

    // The other way: the NAS copy changed, the local one is the basis.
    bytes[kSize / 3] ^= 0x01;
    telvatest::WriteFileBytes(nasFile, bytes);
    bytes.clear();
    deltaseq::Sequence down(ctx.get(), host, port, L"/Public/in/big.bin", m_local);
    // The local file is the basis and the result goes to a separate file, so the basis stays
    // intact while it is being read.
    const deltaseq::Outcome got = down.Download(local, m_local + "/rebuilt.bin");
    ASSERT_TRUE(got.Ok()) << got.step << " " << got.result << " " << got.status;
    EXPECT_TRUE(SameBytes(m_local + "/rebuilt.bin", nasFile));
    EXPECT_TRUE(Versions().empty());
}

TEST_F(NRXDeltaTransferTest, TheCleanUpDropsAnUnfinishedVersion) {
    Record r;
    Lock(r);
    const std::string sig = LocalFile("s.sig", "");
    // Overwrites the empty file made above with the signature of the NAS's file.
    ASSERT_TRUE(RsyncSignatureFile(nas.SharesFolder() + "/Public/in/v.bin", sig));
    // A signature without a following commit leaves the version unfinished on the NAS, which is
    // the state the clean-up is for.
    ASSERT_EQ(Upload(sig, r, 0), 0);
    ASSERT_EQ(status, 0);
    Json::Value versions = Versions();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]["path"].asString(), "/Public/in/v.bin");
    EXPECT_EQ(versions[0]["uploads"][0].asString(), "signature");

    int st = -99;
    // A copy with the right version id and a different lock id, so the refusal can come from the
    // lock id alone.
    Record other = r;
    nrxtest::SetText(other.lock, L"someone-else");
    EXPECT_EQ(NRXTelvaVersioningCleanVersion(ctx.get(), host, port, L"", kPath, other.lock, other.version,
                                             nullptr, &st),
              0);
    // The refusal is in the status; the result is 0 because the NAS did answer. The version must
    // still be listed afterwards.
    EXPECT_EQ(st, -10) << "only with the version's own lock id";
    EXPECT_EQ(Versions().size(), 1u);
    EXPECT_EQ(
        NRXTelvaVersioningCleanVersion(ctx.get(), host, port, L"", kPath, r.lock, r.version, nullptr, &st),
        0);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(Versions().empty());
    // The record still holds both ids, so this call sends the check form. With the version gone it
    // gets status -1 and does not create a new version.
    EXPECT_EQ(NRXTelvaVersioningLock(ctx.get(), host, port, L"", kPath, nullptr, &st, r.lock), 0);
    EXPECT_EQ(st, -1) << "the dropped version cannot be confirmed";
}

} // namespace
