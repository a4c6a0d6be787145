// The WebDAV connection against Apache: opening on the root (its URL forms, refusals and
// the proxy modes), closing and reconnecting, the resource requests with their checks
// before anything is sent, and paths outside the root.
#include "DavTest.h"

#include "NasEmulator.h"
#include "StubDavServer.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

using davtest::DavTest;

class WinHttpConnectionTest : public DavTest {};

TEST_F(WinHttpConnectionTest, OpensOnTheRootCollectionInEitherScheme) {
    CVConnection* c = nullptr;
    // The URL is given with a final "/", the stored root has none. Paths are appended to the root
    // with their own leading "/", so a slash kept here would be doubled.
    ASSERT_EQ(OpenDav(Url("/dav/"), &c), 0);
    m_open.push_back(c);
    const std::wstring https = L"https://127.0.0.1:" + std::to_wstring(dav.HttpsPort()) + L"/dav";
    EXPECT_EQ(std::wstring(c->GetPathName()), https);
    EXPECT_EQ(c->GetConnectionType(), 1);
    EXPECT_EQ(c->GetConnectionScheme(), 3);
    OstraConnectionInformation info;
    // The mask 0x7 asks for the three fields compared below, which must agree with what the
    // getters say.
    ASSERT_EQ(c->GetInformation(0x7, nullptr, nullptr, &info), 0);
    EXPECT_EQ(std::wstring(info.szPathName), https);
    EXPECT_EQ(info.nConnectionType, 1);
    EXPECT_EQ(info.nConnectionScheme, 3);

    // The scheme is recognised in any letter case and stored in lower case. Type stays out of it:
    // only the scheme value changes, from 3 for https to 2 for http.
    const std::wstring upper = L"HTTP://127.0.0.1:" + std::to_wstring(dav.HttpPort()) + L"/dav";
    ASSERT_EQ(OpenDav(upper, &c), 0);
    m_open.push_back(c);
    EXPECT_EQ(std::wstring(c->GetPathName()),
              L"http://127.0.0.1:" + std::to_wstring(dav.HttpPort()) + L"/dav");
    EXPECT_EQ(c->GetConnectionScheme(), 2);

    // An open connection refuses another Open, even with valid arguments.
    EXPECT_EQ(c->Open(upper.c_str(), L"ann", L"Dav-Secret-1", 0, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, FALSE),
              -1)
        << "a second Open on an open connection";
}

TEST_F(WinHttpConnectionTest, OpenRefusals) {
    ASSERT_TRUE(dav.Put("file.txt", "x"));
    struct Case {
        const char* what;
        std::wstring url;
        LPCWSTR password;
        DWORD flags;
        int result;
        // Tells whether the server may have seen a request. The cases with false must be refused
        // from the arguments alone; the others need the server's answer.
        bool traffic;
    } const cases[] = {
        {"a wrong password", Url("/dav/"), L"wrong", 0, 1326, true},
        {"an empty password", Url("/dav/"), L"", 0, 1326, false},
        {"a file's URL", Url("/dav/file.txt"), L"Dav-Secret-1", 0, 53, true},
        {"a missing collection", Url("/dav/none/"), L"Dav-Secret-1", 0, 53, true},
        {"the ftp scheme", L"ftp://127.0.0.1:" + std::to_wstring(dav.HttpPort()) + L"/dav/", L"Dav-Secret-1",
         0, 87, false},
        {"open flag 1", Url("/dav/"), L"Dav-Secret-1", 1, 87, false},
        {"a manual proxy without server", Url("/dav/"), L"Dav-Secret-1", 0x10, 87, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the traffic check counts this case's requests only.
        dav.ClearRequests();
        CVConnection* connection = nullptr;
        EXPECT_EQ(OpenDav(c.url, &connection, L"ann", c.password, c.flags), c.result);
        // A failed open must leave no object behind for the caller to close.
        EXPECT_EQ(connection, nullptr);
        EXPECT_EQ(!dav.Requests().empty(), c.traffic);
    }
    CVConnection* connection = nullptr;
    // When no connection comes about, the WinHTTP error itself is returned, so it can be told from
    // a server that answers but has no such collection.
    EXPECT_EQ(OpenDav(L"http://127.0.0.1:1/dav/", &connection), ERROR_WINHTTP_CANNOT_CONNECT)
        << "nothing listens";
}

TEST_F(WinHttpConnectionTest, TheManualProxyCarriesEveryRequest) {
    telvatest::NasEmulator proxy;
    ASSERT_TRUE(proxy.Start(ScratchFolder("nas"), {telvatest::NasTls::None, R"({"proxy_auth": "pa:pp"})"}))
        << proxy.Error();
    const std::wstring server = win32::Utf8ToWide(proxy.ProxyAddress());
    // Plain http requests are handed to the proxy one by one, while https goes through a tunnel in
    // which the proxy cannot see the requests. The two leave different outcomes in the journal.
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https, tunnelled" : "http");
        // Both records are emptied, or the entries of the http round would be judged as tunnelled
        // ones in the second.
        ASSERT_TRUE(proxy.ClearJournal());
        dav.ClearRequests();
        CVConnection* c = nullptr;
        ASSERT_EQ(
            OpenDav(Url("/dav/", secure), &c, L"ann", L"Dav-Secret-1", 0x10, server.c_str(), L"pa", L"pp"),
            0);
        m_open.push_back(c);
        // A name of its own for each round lets the checks at the end show that both files
        // arrived. Opening with OPEN_ALWAYS and closing without a write is enough to create the
        // file.
        CVFile* file = OpenOn(c, secure ? L"/via-tunnel.txt" : L"/via-proxy.txt", GENERIC_WRITE, OPEN_ALWAYS);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(OstraCloseFile(file), 0);
        const auto journal = proxy.Journal("proxy");
        ASSERT_FALSE(journal.empty());
        // Each entry is checked, not just the first: a later request without the proxy account, or
        // one to the wrong port, would show here.
        for (const auto& entry : journal) {
            EXPECT_EQ(entry.outcome, secure ? "tunnelled" : "forwarded");
            EXPECT_EQ(entry.upstream,
                      "127.0.0.1:" + std::to_string(secure ? dav.HttpsPort() : dav.HttpPort()));
            EXPECT_EQ(entry.proxyAuthorization, "Basic cGE6cHA=");
        }
        EXPECT_FALSE(dav.Requests("PUT").empty()) << "the requests reached the server";
    }
    EXPECT_TRUE(dav.Exists("via-proxy.txt"));
    EXPECT_TRUE(dav.Exists("via-tunnel.txt"));
}

TEST_F(WinHttpConnectionTest, CloseAndReconnect) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    // Copied into a string before the reconnect, so that the comparison below is with the text as
    // it was then.
    const std::wstring root = c->GetPathName();
    dav.ClearRequests();
    EXPECT_EQ(c->Reconnect(nullptr), 0);
    EXPECT_EQ(std::wstring(c->GetPathName()), root) << "every stored field kept";
    // Exactly one PROPFIND: the reconnect repeats the check of the root, but nothing more.
    EXPECT_EQ(Sent("PROPFIND"), 1u) << "the root is checked again";
    EXPECT_EQ(c->IsResourcePresent(L"/"), 1);

    // An object that was never opened has nothing to close and no stored fields to connect with
    // again. Its scheme already reads 2, the value for http.
    CVWinHttpConnection lone;
    EXPECT_EQ(lone.Close(0), -1) << "never opened";
    EXPECT_EQ(lone.Reconnect(nullptr), -1);
    EXPECT_EQ(lone.GetConnectionScheme(), 2);
}

TEST_F(WinHttpConnectionTest, ResourceRequestsCheckBeforeTheySend) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(dav.Put("docs/a.txt", "a"));
    ASSERT_TRUE(dav.Put("b.txt", "b"));
    dav.ClearRequests();

    // Here the request does go out, and the server's refusal is turned into ERROR_ALREADY_EXISTS.
    // The MKCOL count further down relies on this one.
    EXPECT_EQ(c->MakeCollection(L"/docs/"), ERROR_ALREADY_EXISTS) << "MKCOL on an existing path";
    // Copy and move look at the destination first and stop there, so neither verb is sent. The
    // existing a.txt cannot be replaced by accident.
    EXPECT_EQ(c->CopyResource(L"/b.txt", L"/docs/a.txt"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(c->MoveResource(L"/b.txt", L"/docs/a.txt"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Sent("COPY") + Sent("MOVE"), 0u);
    EXPECT_EQ(c->DeleteResource(L"/missing.txt"), -1);
    EXPECT_EQ(Sent("DELETE"), 0u);
    // CreatePath finds a file where it needs a collection and stops before it sends an MKCOL; the
    // count below is still that of the first request.
    EXPECT_EQ(c->CreatePath(L"/b.txt/"), ERROR_ALREADY_EXISTS) << "a path over a file";
    const size_t mkcols = Sent("MKCOL");
    EXPECT_EQ(mkcols, 1u) << "only the first MKCOL of this test";

    dav.ClearRequests();
    // None of the three levels exists. They are made from the top down, because a server refuses
    // an MKCOL whose parent is missing, and each target ends in "/" as a collection.
    EXPECT_EQ(c->CreatePath(L"/x/y/z/"), 0);
    std::vector<std::string> made;
    for (const auto& r : dav.Requests("MKCOL"))
        made.push_back(r.target);
    EXPECT_EQ(made, (std::vector<std::string>{"/dav/x/", "/dav/x/y/", "/dav/x/y/z/"}));

    // The space, "%", "#" and the two non-ASCII letters all need escaping in the destination. An
    // unescaped "#" would cut the name off as a fragment, and a bare "%" would be read as the
    // start of an escape.
    EXPECT_EQ(c->CopyResource(L"/b.txt", L"/x/a b%#1 Gr\u00FC\u00DFe.txt"), 0);
    // The expected name is UTF-8: U+00FC is C3 BC and U+00DF is C3 9F. The literal is split before
    // the "e", which would otherwise be read as a further hex digit of \x9F.
    EXPECT_EQ(DavBytes("x/a b%#1 Gr\xC3\xBC\xC3\x9F"
                       "e.txt"),
              "b")
        << "the destination decodes to the name";
    EXPECT_EQ(c->MoveResource(L"/docs/", L"/x/docs/"), 0);
    EXPECT_EQ(DavBytes("x/docs/a.txt"), "a");
    // Deleting a collection takes its members with it, here the copied file and the moved folder.
    EXPECT_EQ(c->DeleteResource(L"/x/"), 0);
    EXPECT_FALSE(dav.Exists("x"));
}

TEST_F(WinHttpConnectionTest, ALockedResourceIs32) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(dav.Put("locked.txt", "held"));
    // The lock is taken by another client, and its token is not kept. The connection therefore
    // cannot present it, and its requests are answered 423.
    ASSERT_EQ(
        dav.Curl({"-X", "LOCK", "-H", "Content-Type: text/xml", "--data",
                  "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
                  "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner>curl</D:owner></D:lockinfo>",
                  dav.HttpsUrl("/dav/locked.txt")}),
        200);
    // Both a delete and a change of properties report the lock as a sharing violation, the error a
    // caller would expect of a local file held open by someone else.
    EXPECT_EQ(c->DeleteResource(L"/locked.txt"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(c->SetResourceAttributes(L"/locked.txt", 0x20), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DavBytes("locked.txt"), "held");
}

// A collection the server handles only in part answers 207 with the members it kept:
// the request failed, by the first such member's status, and the collection stays.
TEST_F(WinHttpConnectionTest, ACollectionTheServerDeletedOnlyInPartIsNotDeleted) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(dav.Put("part/free.txt", "free"));
    ASSERT_TRUE(dav.Put("part/kept/inner.txt", "held"));
    // The server may not remove what is inside a folder it may not write.
    const std::string kept = dav.Folder() + "/part/kept";
    ASSERT_EQ(chmod(kept.c_str(), 0555), 0);
    // The result is kept and judged only after the mode has been restored. With the folder still
    // read-only, its contents could not be removed later either.
    const int code = c->DeleteResource(L"/part/");
    chmod(kept.c_str(), 0755);
    // The 207 alone would map to 0. The failure comes from the status of a member listed in its
    // body.
    EXPECT_EQ(code, -1) << "403 for the members kept";
    EXPECT_EQ(DavBytes("part/kept/inner.txt"), "held");
    EXPECT_EQ(c->IsResourcePresent(L"/part/"), 1);
}

TEST_F(WinHttpConnectionTest, OnlyTheStatusesOfDoneCountForDeleteCopyAndMove) {
    using davtest::StubDavServer;
    StubDavServer stub;
    ASSERT_NE(stub.Port(), 0);
    // A complete answer for one collection, good enough for the check of the root and for the look
    // at a source.
    auto item = [](const std::string& href) {
        return StubDavServer::Reply(
            207, "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
                     "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                     "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>");
    };
    // The other form of a multistatus: each response has its status directly, without a propstat.
    // This is how a server reports the members of a DELETE, COPY or MOVE, and it needs a reading
    // of its own.
    auto members = [](const std::vector<std::string>& statuses) {
        std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
        for (size_t i = 0; i < statuses.size(); ++i)
            body += "<D:response><D:href>/s/d/m" + std::to_string(i) + "</D:href><D:status>HTTP/1.1 " +
                    statuses[i] + "</D:status></D:response>";
        return StubDavServer::Reply(207, body + "</D:multistatus>");
    };
    // For the open, any PROPFIND is answered with the root.
    stub.Answer("PROPFIND", item("/s/"));
    CVConnection* connection = nullptr;
    ASSERT_EQ(OpenDav(L"http://127.0.0.1:" + std::to_wstring(stub.Port()) + L"/s/", &connection), 0);
    m_open.push_back(connection);
    auto* s = dynamic_cast<CVWinHttpConnection*>(connection);
    ASSERT_NE(s, nullptr);
    // From here on the source exists and the destination does not. That lets copies and moves pass
    // their look beforehand and really send the verb; otherwise the scripted replies would never
    // be reached.
    stub.Answer("PROPFIND", item("/s/d/"), "/s/d/");
    stub.Answer("PROPFIND", StubDavServer::Reply(404, ""), "/s/e/");
    struct Case {
        const char* what;
        std::string reply;
        int deleted, copied; // moved as copied
    } const cases[] = {
        {"204", StubDavServer::Reply(204, ""), 0, 0},
        {"200", StubDavServer::Reply(200, ""), 0, -1},
        {"201", StubDavServer::Reply(201, ""), -1, 0},
        {"202", StubDavServer::Reply(202, ""), -1, -1},
        {"412: a destination made since its look is kept", StubDavServer::Reply(412, ""), -1,
         ERROR_ALREADY_EXISTS},
        {"a member locked", members({"200 OK", "423 Locked"}), ERROR_SHARING_VIOLATION,
         ERROR_SHARING_VIOLATION},
        {"a member refused", members({"403 Forbidden"}), -1, -1},
        {"every member done", members({"200 OK", "204 No Content"}), 0, 0},
        {"no member", members({}), -1, -1},
        {"a member without status", members({"x"}), -1, -1},
        {"a body that is no multistatus", StubDavServer::Reply(207, "<html/>"), -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case replaces the replies of the one before; the PROPFIND answers set above stay.
        for (const char* verb : {"DELETE", "COPY", "MOVE"})
            stub.Answer(verb, k.reply);
        EXPECT_EQ(s->DeleteResource(L"/d/"), k.deleted);
        EXPECT_EQ(s->CopyResource(L"/d/", L"/e/"), k.copied);
        EXPECT_EQ(s->MoveResource(L"/d/", L"/e/"), k.copied);
    }
}

// What is asked of one item must be answered of it: a server that answers with another
// item (one elsewhere, or a name like "..\x") would hand its name and address on as the
// asked item's. The same item spelt another way (a whole URL, a final "/", other case)
// still answers.
TEST_F(WinHttpConnectionTest, AnAnswerOfAnotherItemIsNoAnswerOfTheItemAsked) {
    using davtest::StubDavServer;
    StubDavServer stub;
    ASSERT_NE(stub.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(stub.Port());
    // The href is the only thing that varies between the cases; the length is 5 throughout, so a
    // size that gets through shows whose answer was accepted.
    auto item = [](const std::string& href, bool collection) {
        return StubDavServer::Reply(
            207, "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
                     "</D:href><D:propstat><D:prop><D:resourcetype>" + (collection ? "<D:collection/>" : "") +
                     "</D:resourcetype><D:getcontentlength>5</D:getcontentlength></D:prop>"
                     "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>");
    };
    // Method-wide, for the open. The loop then sets a reply for the target /s/a.txt alone.
    stub.Answer("PROPFIND", item("/s/", true));
    CVConnection* connection = nullptr;
    ASSERT_EQ(OpenDav(win32::Utf8ToWide(base) + L"/s/", &connection), 0);
    m_open.push_back(connection);
    auto* s = dynamic_cast<CVWinHttpConnection*>(connection);
    ASSERT_NE(s, nullptr);
    struct Case {
        std::string href;
        bool answers;
    } const cases[] = {
        {"/s/..%5C..%5Cevil.txt", false}, {"/s/other.txt", false}, {"/s/a.txt/b.txt", false},
        {"/elsewhere/a.txt", false},      {"/s/", false},          {"/s/a.txt", true},
        {base + "/s/a.txt", true},        {"/s/a.txt/", true},     {"/S/A.TXT", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.href);
        stub.Answer("PROPFIND", item(k.href, false), "/s/a.txt");
        // Fresh and zeroed for each case, so an empty name afterwards means that nothing of the
        // refused answer was copied into it.
        OstraFileInformation info{};
        const int code =
            s->GetPathInformation(0, 0x1 | 0x2 | 0x100, L"/a.txt", FALSE, nullptr, nullptr, &info);
        if (k.answers) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(info.llFileSize, 5);
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_STREQ(info.szName, L"");
        }
        // The question whether a path exists follows the same rule: an answer about another item
        // counts as absent, not as present.
        EXPECT_EQ(s->IsServerPathPresent(0, L"/a.txt"), k.answers ? 1 : 0);
    }
    EXPECT_TRUE(Logged(L"answered of another item"));
}

TEST_F(WinHttpConnectionTest, UrlsOutsideTheRootAreRefused) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(dav.Put("keep.txt", "k"));
    const std::wstring root = c->GetPathName();
    dav.ClearRequests();
    // This makes /dav2/keep.txt, which begins with the text of the root. A comparison of the
    // beginning must therefore also ask for a separator right after it.
    EXPECT_EQ(c->DeleteServerPath((root + L"2/keep.txt").c_str()), ERROR_INVALID_PARAMETER)
        << "/dav2 is not /dav";
    EXPECT_EQ(c->DeleteServerPath(L"https://elsewhere:443/dav/keep.txt"), ERROR_INVALID_PARAMETER);
    // The root is refused with and without its final "/"; a delete of it would take everything
    // below along.
    EXPECT_EQ(c->DeleteServerPath(root.c_str()), ERROR_INVALID_PARAMETER) << "never the root itself";
    EXPECT_EQ(c->DeleteServerPath((root + L"/").c_str()), ERROR_INVALID_PARAMETER);
    // The URL begins with the root as text, but a server would resolve the ".." and reach /ro/x.
    // The open below tries the same with a path.
    EXPECT_EQ(c->DeleteServerPath((root + L"/../ro/x").c_str()), ERROR_INVALID_PARAMETER) << "a dot segment";
    CVFile* file = nullptr;
    int code = 0;
    file = OpenOn(c, L"/../ro/seen.txt", GENERIC_READ, OPEN_ALWAYS, nullptr, &code);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(dav.Requests().empty()) << "nothing was sent for any of them";
    EXPECT_TRUE(dav.Exists("keep.txt"));

    // The counterpart to the refusals: the same call with a URL below the root is sent and works,
    // so they were due to the places named.
    EXPECT_EQ(c->DeleteServerPath((root + L"/keep.txt").c_str()), 0);
    EXPECT_FALSE(dav.Exists("keep.txt"));
    EXPECT_EQ(c->RenameFile(nullptr, L"/x"), -1);
    EXPECT_EQ(c->IsPathPresent(0, L"/", FALSE, nullptr, nullptr), 0);
}

// Below a root of /dav/sub, "X/secret.txt" would be glued on as /dav/subX/secret.txt.
TEST_F(WinHttpConnectionTest, APathWithoutItsLeadingSeparatorIsRefusedBeforeAnyRequest) {
    ASSERT_TRUE(dav.Put("sub/mine.txt", "m"));
    ASSERT_TRUE(dav.Put("subX/secret.txt", "secret"));
    // The root is /dav/sub, and a sibling subX with a real file lies beside it. A path glued on
    // without a separator would therefore hit something, not just answer 404.
    CVWinHttpConnection* c = Connect("/dav/sub");
    ASSERT_NE(c, nullptr);
    dav.ClearRequests();
    int code = 0;
    // The rule holds at each entry point: opening a file or folder, the questions about a path,
    // deleting and downloading. The calls that return a code give ERROR_INVALID_PARAMETER.
    EXPECT_EQ(OpenOn(c, L"X/secret.txt", GENERIC_READ, OPEN_EXISTING, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenOn(c, L"X", FILE_LIST_DIRECTORY, OPEN_EXISTING, nullptr, &code), nullptr);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    OstraFileInformation info;
    EXPECT_EQ(c->GetPathInformation(0, 0x100, L"X/secret.txt", FALSE, nullptr, nullptr, &info),
              ERROR_INVALID_PARAMETER);
    BOOL directory = FALSE;
    EXPECT_EQ(c->IsPathDirectory(0, L"X", FALSE, nullptr, nullptr, &directory), ERROR_INVALID_PARAMETER);
    // This call answers yes or no and has no room for an error code, so a refused path reads as
    // absent.
    EXPECT_EQ(c->IsServerPathPresent(0, L"X/secret.txt"), 0);
    EXPECT_EQ(c->DeleteResource(L"X/secret.txt"), ERROR_INVALID_PARAMETER);
    // A real local target is supplied, so only the remote path can be the reason for the refusal.
    // The target must still be empty afterwards.
    CVFile* target = LocalTarget("secret.txt");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(c->GetFile(L"X/secret.txt", target, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraCloseFile(target), 0);
    EXPECT_TRUE(dav.Requests().empty()) << "nothing was sent for any of them";
    EXPECT_EQ(DavBytes("subX/secret.txt"), "secret");
    EXPECT_EQ(LocalBytes("secret.txt"), "");

    // Both separators still begin a path, and the root URL names the root collection.
    EXPECT_EQ(c->IsServerPathPresent(0, L"\\mine.txt"), 1);
    EXPECT_EQ(c->GetPathInformation(0, 0x100, L"\\mine.txt", FALSE, nullptr, nullptr, &info), 0);
    EXPECT_EQ(info.llFileSize, 1);
    // With 0x2 the argument is a whole URL and not a path below the root. The root's own URL is
    // allowed for questions, in contrast to a delete.
    EXPECT_EQ(c->IsServerPathPresent(0x2, c->GetPathName()), 1);
    EXPECT_EQ(c->IsPathDirectory(0x2, c->GetPathName(), FALSE, nullptr, nullptr, &directory), 0);
    EXPECT_TRUE(directory);
    CVFile* root = nullptr;
    // OPEN_ALWAYS with write access would create a missing file, so on the root this has to be
    // refused before a PUT can go out.
    EXPECT_EQ(OstraOpenFile(c, 0x2, c->GetPathName(), GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0, 0,
                            FALSE, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &root),
              ERROR_INVALID_PARAMETER)
        << "the root is no file";
    EXPECT_EQ(root, nullptr);
    // Only PUT and DELETE are counted, as the questions just above have sent requests of their own
    // by now.
    EXPECT_EQ(dav.Requests("PUT").size() + dav.Requests("DELETE").size(), 0u);
}

// A move or copy goes out without an Overwrite header, its destination looked at first. A
// destination outside the root went unchecked (its look was refused) and was sent: "X/a"
// reached the sibling /dav/subX, and the root URL itself had the server replace the root,
// with the whole folder and the file in it.
TEST_F(WinHttpConnectionTest, AMoveOrCopyToAPlaceOutsideTheRootIsNeverSent) {
    ASSERT_TRUE(dav.Put("sub/mine.txt", "m"));
    ASSERT_TRUE(dav.Put("sub/other.txt", "o"));
    ASSERT_TRUE(dav.Put("subX/secret.txt", "s"));
    CVWinHttpConnection* c = Connect("/dav/sub");
    ASSERT_NE(c, nullptr);
    // Opened before the requests are cleared, since the move by object below needs an open file.
    CVFile* file = OpenOn(c, L"/other.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, nullptr);
    dav.ClearRequests();
    EXPECT_EQ(c->MoveResource(L"/mine.txt", L"X/stolen.txt"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(c->CopyResource(L"/mine.txt", L"X/stolen.txt"), ERROR_INVALID_PARAMETER);
    // An empty destination would come out as the root itself; the next call names the root by its
    // full URL. Both must be refused like the sibling.
    EXPECT_EQ(c->MoveResource(L"/mine.txt", L""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraMoveFileToPath(&file, c, c->GetPathName(), 0, FALSE, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(file, nullptr) << "closed, as after any failed move";
    // Looks may have been sent, so the two verbs are checked and not the whole record.
    EXPECT_TRUE(dav.Requests("MOVE").empty());
    EXPECT_TRUE(dav.Requests("COPY").empty());
    EXPECT_FALSE(dav.Exists("subX/stolen.txt"));
    EXPECT_EQ(DavBytes("sub/mine.txt"), "m");
    EXPECT_EQ(DavBytes("sub/other.txt"), "o");

    // The same source moves once the destination is valid. The count of one MOVE below confirms
    // that none of the earlier attempts went out.
    EXPECT_EQ(c->MoveResource(L"/mine.txt", L"/moved.txt"), 0) << "a destination below the root";
    EXPECT_EQ(DavBytes("sub/moved.txt"), "m");
    ASSERT_EQ(dav.Requests("MOVE").size(), 1u);
    EXPECT_EQ(dav.Requests("MOVE")[0].Header("Overwrite"), "F") << "the server never replaces a destination";
}

TEST_F(WinHttpConnectionTest, PathQuestions) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(dav.Put("docs/a.txt", "abc"));
    const std::wstring root = c->GetPathName();
    // A collection is found without its final "/" too. The first argument says how to read the
    // second: 0 for a path below the root, 0x2 for a whole URL.
    EXPECT_EQ(c->IsServerPathPresent(0, L"/docs"), 1);
    EXPECT_EQ(c->IsServerPathPresent(0x2, (root + L"/docs/a.txt").c_str()), 1);
    EXPECT_EQ(c->IsServerPathPresent(0, L"/none"), 0);
    // Starts as TRUE, so that the FALSE afterwards must have been written by the call. An absent
    // path gives -1 here, and the flag as well.
    BOOL present = TRUE;
    EXPECT_EQ(c->IsServerPathPresentEx(0, L"/none", nullptr, nullptr, &present), -1);
    EXPECT_FALSE(present);
    BOOL directory = FALSE;
    EXPECT_EQ(c->IsPathDirectory(0, L"/docs", FALSE, nullptr, nullptr, &directory), 0);
    EXPECT_TRUE(directory);
    // The flag 0x1 is refused by both calls although the path exists, with -1 here and with 87
    // from GetPathInformation at the end of the test.
    EXPECT_EQ(c->IsPathDirectory(0x1, L"/docs", FALSE, nullptr, nullptr, &directory), -1);
    OstraFileInformation info;
    ASSERT_EQ(c->GetPathInformation(0, 0x1 | 0x2 | 0x100, L"/docs/a.txt", FALSE, nullptr, nullptr, &info), 0);
    // Asked by a path below the root, the answer still gives the whole URL, while szName has only
    // the last segment.
    EXPECT_EQ(std::wstring(info.szPathName), root + L"/docs/a.txt");
    EXPECT_STREQ(info.szName, L"a.txt");
    EXPECT_EQ(info.llFileSize, 3);
    EXPECT_EQ(c->GetPathInformation(0, 0x100, L"/none", FALSE, nullptr, nullptr, &info), -1) << "404";
    EXPECT_EQ(c->GetPathInformation(0x1, 0x100, L"/docs/a.txt", FALSE, nullptr, nullptr, &info), 87);
}

TEST_F(WinHttpConnectionTest, TheRootsAccessRightByItsProbe) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    OstraConnectionInformation info;
    // The right is found by trying: one PUT and one DELETE of a small resource of its own. A
    // result of 2 means that both worked, and the resource must not stay behind.
    EXPECT_EQ(c->GetInformation(0x8, nullptr, nullptr, &info), 0);
    EXPECT_EQ(info.nAccessRight, 2);
    EXPECT_FALSE(dav.Exists(".ostra_last_access")) << "the probe is gone";
    EXPECT_EQ(Sent("PUT"), 1u);
    EXPECT_EQ(Sent("DELETE"), 1u);

    CVWinHttpConnection* ro = Connect("/ro/");
    ASSERT_NE(ro, nullptr);
    // Another mask that also brings the access right. Here the PUT is refused while reading works,
    // which gives 1, and the call itself still succeeds.
    EXPECT_EQ(ro->GetInformation(0x40000000, nullptr, nullptr, &info), 0);
    EXPECT_EQ(info.nAccessRight, 1) << "PUT answered 403, PROPFIND served";
    EXPECT_FALSE(dav.Exists(".ostra_last_access", "/ro"));
    // An empty mask is an error, not a success with nothing filled in.
    EXPECT_EQ(ro->GetInformation(0, nullptr, nullptr, &info), -1) << "no field asked for";
}

// A user's file of the probe's first name stays as it was: the probe takes another name,
// and removes only what it made.
TEST_F(WinHttpConnectionTest, TheProbeLeavesAUsersFileOfItsNameAsItIs) {
    const std::string mine = "the user's own words\n";
    ASSERT_TRUE(dav.Put(".ostra_last_access", mine));
    struct stat before {};
    // Inode and modification time are taken as well as the bytes: a file replaced or rewritten
    // with the same content would pass a comparison of bytes alone.
    ASSERT_EQ(::stat((dav.Folder() + "/.ostra_last_access").c_str(), &before), 0);
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    dav.ClearRequests();
    OstraConnectionInformation info;
    // Preset to a value that is no result of the probe, so the 2 below must come from this call.
    info.nAccessRight = -1;
    EXPECT_EQ(c->GetInformation(0x8, nullptr, nullptr, &info), 0);
    EXPECT_EQ(info.nAccessRight, 2);
    std::string bytes;
    ASSERT_TRUE(dav.Read(".ostra_last_access", bytes));
    EXPECT_EQ(bytes, mine);
    struct stat after {};
    ASSERT_EQ(::stat((dav.Folder() + "/.ostra_last_access").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A single PUT, and not to the taken name: the probe finds the name occupied without trying to
    // write to it.
    ASSERT_EQ(Sent("PUT"), 1u);
    const auto put = dav.Requests("PUT").front();
    EXPECT_NE(put.target, "/dav/.ostra_last_access");
    // With this header the server creates the resource only if nothing has the name, so a file
    // that appears between the look and the PUT is not overwritten.
    EXPECT_EQ(put.Header("If-None-Match"), "*") << "made only where nothing is";
    const auto deleted = dav.Requests("DELETE");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted.front().target, put.target) << "only the probe's own resource is removed";
    std::vector<std::string> names;
    // rfind with position 0 tests for the beginning of the name. The scan of the folder itself
    // finds leftovers under whatever name the probe chose.
    for (const auto& entry : std::filesystem::directory_iterator(dav.Folder()))
        if (entry.path().filename().string().rfind(".ostra", 0) == 0)
            names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{".ostra_last_access"}) << "nothing of the probe left";
}

TEST_F(WinHttpConnectionTest, TheSystemProxyIsTheEnvironmentsProxy) {
    telvatest::NasEmulator proxy;
    ASSERT_TRUE(proxy.Start(ScratchFolder("nas"), {telvatest::NasTls::None, "{}"})) << proxy.Error();
    // The variable is set only around the open and removed before the result is checked, because a
    // failed ASSERT leaves the test and would pass the proxy on to those after it.
    setenv("http_proxy", ("http://" + proxy.ProxyAddress()).c_str(), 1);
    CVConnection* c = nullptr;
    const int code =
        OpenDav(Url("/dav/", false), &c, L"ann", L"Dav-Secret-1", 0x8, nullptr, nullptr, nullptr);
    unsetenv("http_proxy");
    ASSERT_EQ(code, 0);
    m_open.push_back(c);
    const auto journal = proxy.Journal("proxy");
    // The open makes exactly one request, the PROPFIND on the root, and it is found in the proxy's
    // journal, not only at the server.
    ASSERT_EQ(journal.size(), 1u) << "the root check went through the proxy";
    EXPECT_EQ(journal[0].method, "PROPFIND");
    EXPECT_EQ(journal[0].outcome, "forwarded");
    EXPECT_TRUE(journal[0].proxyAuthorization.empty()) << "no proxy account was given";
}

TEST_F(WinHttpConnectionTest, ObjectsMoveAndCopyOnTheServer) {
    CVWinHttpConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(dav.Put("from.txt", "moved bytes"));
    ASSERT_TRUE(dav.Put("dir/inner.txt", "inner"));
    CVFile* file = OpenOn(c, L"/from.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    CVFile* copy = OpenOn(c, L"/copy.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(copy, nullptr);
    // Opening with OPEN_ALWAYS created copy.txt. It is removed again while its object stays open,
    // so that the copy meets a free destination; an existing one is refused, as the resource
    // requests above show.
    EXPECT_EQ(c->DeleteResource(L"/copy.txt"), 0);
    EXPECT_EQ(c->CopyFile(file, copy, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(DavBytes("copy.txt"), "moved bytes");
    EXPECT_EQ(OstraCloseFile(copy), 0);

    const std::wstring root = c->GetPathName();
    // The folder "sub dir" does not exist, and a move does not create it. The caller's pointer is
    // null afterwards even though the move failed, so the file must be opened anew from its old
    // place.
    EXPECT_EQ(c->MoveFileToPath(&file, (root + L"/sub dir/to.txt").c_str(), 0, nullptr, nullptr), -1)
        << "the parent collection is missing (409)";
    EXPECT_EQ(file, nullptr) << "the object was closed before the move";
    file = OpenOn(c, L"/from.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(file, nullptr);
    // On success the pointer is set to an object for the new place. The destination was given as a
    // URL, but the object's path is again the one below the root.
    ASSERT_EQ(c->MoveFileToPath(&file, (root + L"/to.txt").c_str(), 0, nullptr, nullptr), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetPathName(FALSE), L"/to.txt");
    EXPECT_EQ(file->IsDirectory(), 0);
    EXPECT_EQ(DavBytes("to.txt"), "moved bytes");
    EXPECT_FALSE(dav.Exists("from.txt"));
    EXPECT_EQ(OstraCloseFile(file), 0);

    // The same move with a folder. Its destination has no final "/", and the members go along; the
    // new object must know that it is a directory.
    CVFile* folder = OpenOn(c, L"/dir", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(c->MoveFileToPath(&folder, (root + L"/dir2").c_str(), 0, nullptr, nullptr), 0);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->IsDirectory(), 1) << "reopened as a directory";
    EXPECT_EQ(DavBytes("dir2/inner.txt"), "inner");
    EXPECT_EQ(OstraCloseFile(folder), 0);
}

} // namespace
