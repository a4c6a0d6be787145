// Sessions and grants as peers meet them: the handshake on one connection, the checks of
// the session ids on later requests, second steps that fail, grants withdrawn, downloads
// from an offset.
#include "LanServerRig.h"

#include "TestEnv.h"

#include "Debug.h"

#include <gtest/gtest.h>

namespace lanserver {
namespace {

class LanServerSession : public telvatest::TelvaTest {
protected:
    // A failed assertion here skips the test's body, but TearDown still runs, which Stop allows
    // for by checking that there is a server.
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        // The library has to be initialized before the rig starts a server in it.
        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        ASSERT_TRUE(m_rig.Start(Home()));
    }
    // The server is stopped first, so the count of off-thread calls is final when it is checked
    // and no server is left when the library is uninitialized.
    void TearDown() override {
        if (HasFailure())
            fprintf(stderr, "%ls\n", telvatest::DebugOutputText().c_str());
        m_rig.Stop();
        EXPECT_EQ(CWebSocketServer::OffThreadCalls(), 0);
        VHttpServerUninitialize();
        TelvaTest::TearDown();
    }
    // Leaves the folder and both ids to the caller, so a test can make one of them wrong at a
    // time.
    static std::string Permission(const std::string& folder, const std::string& sid,
                                  const std::string& folderSid) {
        return Form({{"nas_uid", "nas-uid"},
                     {"share_folder_uid", folder},
                     {"sid", sid},
                     {"share_folder_sid", folderSid},
                     {"nas_cuid", "nas-cuid"}});
    }
    // The rig sends its own file whatever file_path says. The size of 10 matches the default file,
    // and the folder is fixed at sf1, so the ids passed in must be those of sf1.
    static std::string Download(const std::string& sid, const std::string& folderSid, int offset) {
        return Form({{"file_path", "a.txt"},
                     {"nas_uid", "nas-uid"},
                     {"share_folder_uid", "sf1"},
                     {"sid", sid},
                     {"share_folder_sid", folderSid},
                     {"file_time", "0"},
                     {"file_size", "10"},
                     {"offset", std::to_string(offset)},
                     {"nas_cuid", "nas-cuid"}});
    }
    // The same fields as the auth_1 form in Authenticate, except that the session's sid takes the
    // place of the user's uid.
    static std::string FolderStep1(const std::string& folder, const std::string& sid) {
        return Form({{"auth_data", "peer-proof"},
                     {"file_path", ""},
                     {"nas_uid", "nas-uid"},
                     {"share_folder_uid", folder},
                     {"file_time", ""},
                     {"file_size", ""},
                     {"digest", "d"},
                     {"iv", "peer-iv"},
                     {"sid", sid},
                     {"nas_cuid", "nas-cuid"}});
    }
    // Counts by kind of request where the rig's Count goes by event code, so it catches every
    // event a request of that kind raised.
    int EventsOfKind(int kind) {
        int n = 0;
        for (const Event& e : m_rig.Events())
            n += e.kind == kind ? 1 : 0;
        return n;
    }

    LanServerRig m_rig;
};

TEST_F(LanServerSession, TheSessionIdsHoldOnlyOnTheirConnectionAndForTheirFolder) {
    LanHttpsClient peer(m_rig.Port());
    std::string sid, folderSid;
    ASSERT_TRUE(peer.Authenticate("sf1", sid, folderSid));
    EXPECT_EQ(peer.Connects(), 1) << "both steps on one connection";
    EXPECT_EQ(folderSid, "sfsid-sf1");

    // The rows leave the valid one at one point each and show the status for it: 6 when the
    // session doesn't fit, 7 when the folder's id is wrong and 5 when the folder has no grant. The
    // second row sends the right ids, so the connection alone makes it fail.
    struct Case {
        const char* what;
        bool sameConnection;
        std::string folder, sid, folderSid;
        int status;
    } cases[] = {
        {"valid", true, "sf1", sid, folderSid, 1},
        {"another connection", false, "sf1", sid, folderSid, 6},
        {"another sid", true, "sf1", "sid-x", folderSid, 6},
        {"another folder id", true, "sf1", sid, "sfsid-other", 7},
        {"a folder without grant", true, "sf2", sid, "sfsid-sf2", 5},
        {"the folder in other case", true, "SF1", sid, folderSid, 5},
    };
    // A second client means a second connection, on which no handshake was made.
    LanHttpsClient other(m_rig.Port());
    for (const Case& c : cases) {
        LanHttpsClient& client = c.sameConnection ? peer : other;
        const HttpReply reply =
            client.Post("/func=check_permission", Permission(c.folder, c.sid, c.folderSid));
        EXPECT_EQ(reply.code, 200) << c.what;
        EXPECT_EQ(StatusOf(reply.body), c.status) << c.what;
    }
    EXPECT_EQ(EventsOfKind(VHTTP_REQUEST_CHECK_PERMISSION), 0) << "the server alone answers";

    // The file from two offsets, as the handler prepared it.
    for (int offset : {0, 4}) {
        const HttpReply file = peer.Post("/func=download_file", Download(sid, folderSid, offset));
        EXPECT_EQ(file.code, 200);
        EXPECT_EQ(file.contentType, "application/force-download");
        // Offset 0 gives 10 bytes, and offset 4 gives 6, "456789".
        EXPECT_EQ(file.contentLength, 10 - offset);
        EXPECT_EQ(file.body, std::string("0123456789").substr(static_cast<size_t>(offset)));
    }
    // Refused downloads are empty answers and ask no controller.
    const HttpReply foreign = other.Post("/func=download_file", Download(sid, folderSid, 0));
    EXPECT_EQ(foreign.code, 200);
    EXPECT_EQ(foreign.contentLength, 0);
    // The two offsets above account for both events, so the refused download raised none.
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_DOWNLOAD_BEGIN), 2);
    // The peer may have the last byte before the server raises the end event, hence a wait and not
    // a plain count.
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_DOWNLOAD_END, 2));
    EXPECT_EQ(peer.Connects(), 1) << "the connection is kept";
}

TEST_F(LanServerSession, AFailedSecondStepSpendsItsNumbersAndAFailedAuth2EndsTheConnection) {
    LanHttpsClient peer(m_rig.Port());
    std::string sid, folderSid;
    ASSERT_TRUE(peer.Authenticate("sf1", sid, folderSid));

    // A further folder whose second step fails keeps nothing of it, and the first
    // folder's grant stays.
    ASSERT_EQ(StatusOf(peer.Post("/func=sharefolder_auth_1", FolderStep1("sf2", sid)).body), 1);
    // "wrong" makes the rig refuse the step, which the peer sees as status 7.
    EXPECT_EQ(
        StatusOf(peer.Post("/func=sharefolder_auth_2", Form({{"auth_data", "wrong"}, {"iv", "x"}})).body), 7);
    // The rig would accept "right" if the numbers came with it, so a second 7 shows that the
    // failed try used them up.
    EXPECT_EQ(
        StatusOf(peer.Post("/func=sharefolder_auth_2", Form({{"auth_data", "right"}, {"iv", "x"}})).body), 7)
        << "the numbers of the first step are spent";
    EXPECT_EQ(StatusOf(peer.Post("/func=check_permission", Permission("sf2", sid, "sfsid-sf2")).body), 5);
    EXPECT_EQ(StatusOf(peer.Post("/func=check_permission", Permission("sf1", sid, folderSid)).body), 1);
    // A folder's grant taken again replaces its id.
    ASSERT_EQ(StatusOf(peer.Post("/func=sharefolder_auth_1", FolderStep1("sf2", sid)).body), 1);
    EXPECT_EQ(
        StatusOf(peer.Post("/func=sharefolder_auth_2", Form({{"auth_data", "right"}, {"iv", "x"}})).body), 1);
    // The rig gives a folder the same id each time, so the new grant can be checked with the id
    // written out.
    EXPECT_EQ(StatusOf(peer.Post("/func=check_permission", Permission("sf2", sid, "sfsid-sf2")).body), 1);
    // The folder and proof are fine; the unknown sid alone leads to 5.
    EXPECT_EQ(StatusOf(peer.Post("/func=sharefolder_auth_1", FolderStep1("sf3", "sid-x")).body), 5)
        << "a further folder needs the session";
    EXPECT_EQ(peer.Connects(), 1);

    // A failed auth_2 is answered, and the connection ends with it.
    ASSERT_EQ(StatusOf(peer.Post("/func=auth_1", Form({{"auth_data", "p"},
                                                       {"file_path", ""},
                                                       {"local_user_uid", "peer-user"},
                                                       {"nas_uid", "nas-uid"},
                                                       {"share_folder_uid", "sf1"},
                                                       {"file_time", ""},
                                                       {"file_size", ""},
                                                       {"digest", "d"},
                                                       {"iv", "i"},
                                                       {"nas_cuid", "nas-cuid"}}))
                           .body),
              1);
    const HttpReply failed = peer.Post("/func=auth_2", Form({{"auth_data", "wrong"}, {"iv", "x"}}));
    EXPECT_EQ(failed.code, 200);
    EXPECT_EQ(StatusOf(failed.body), 7);
    // The server has closed the connection, so libcurl opens a new one for this request, which
    // raises the count below from 1 to 2.
    EXPECT_EQ(StatusOf(peer.Post("/func=auth_2", Form({{"auth_data", "right"}, {"iv", "x"}})).body), 7)
        << "a new connection holds no numbers";
    EXPECT_EQ(peer.Connects(), 2);
    // These ids passed the same check earlier in the test, before the connection was replaced.
    EXPECT_EQ(StatusOf(peer.Post("/func=check_permission", Permission("sf1", sid, folderSid)).body), 6)
        << "the session ended with its connection";
}

TEST_F(LanServerSession, AWithdrawnShareFolderLosesItsGrantInTheSessionsOfThatNasOnly) {
    // Two connections with the same nas_uid and nas_cuid: both get a grant for sf1, and a gets one
    // for sf2 as well. That shows whether a withdrawal reaches every session of the NAS and spares
    // the other folder.
    LanHttpsClient a(m_rig.Port()), b(m_rig.Port());
    std::string sidA, sfA, sidB, sfB;
    ASSERT_TRUE(a.Authenticate("sf1", sidA, sfA));
    ASSERT_TRUE(a.Post("/func=sharefolder_auth_1", FolderStep1("sf2", sidA)).code == 200);
    ASSERT_EQ(StatusOf(a.Post("/func=sharefolder_auth_2", Form({{"auth_data", "r"}, {"iv", "x"}})).body), 1);
    ASSERT_TRUE(b.Authenticate("sf1", sidB, sfB));

    CWebSocketServer* server = m_rig.Server();
    // The uid matches and the cuid doesn't, and the grant stays.
    server->RemoveShareFolderAuth(L"nas-uid", L"another-cuid", "sf1");
    EXPECT_EQ(StatusOf(a.Post("/func=check_permission", Permission("sf1", sidA, sfA)).body), 1)
        << "both sides have a cuid: the cuids decide";
    server->RemoveShareFolderAuth(L"nas-uid", L"nas-cuid", "SF1");
    EXPECT_EQ(StatusOf(a.Post("/func=check_permission", Permission("sf1", sidA, sfA)).body), 1)
        << "the folder in another case is another folder";
    // The reverse of the first call: the uid differs, the cuid matches, and both sessions lose sf1
    // with status 5, though their sids are still valid.
    server->RemoveShareFolderAuth(L"another-uid", L"nas-cuid", "sf1");
    EXPECT_EQ(StatusOf(a.Post("/func=check_permission", Permission("sf1", sidA, sfA)).body), 5);
    EXPECT_EQ(StatusOf(b.Post("/func=check_permission", Permission("sf1", sidB, sfB)).body), 5);
    EXPECT_EQ(StatusOf(a.Post("/func=check_permission", Permission("sf2", sidA, "sfsid-sf2")).body), 1)
        << "the other grant stays";
    server->RemoveShareFolderAuth(L"nas-uid", L"", "sf2");
    EXPECT_EQ(StatusOf(a.Post("/func=check_permission", Permission("sf2", sidA, "sfsid-sf2")).body), 5)
        << "without a cuid the uid decides";
}

} // namespace
} // namespace lanserver
