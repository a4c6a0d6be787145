// Translating paths between the pair's trees: the plain exchange of roots, and names that
// the NAS holds but Windows cannot, which get substitute names remembered in the
// special-character table.
#include "SessionTestSupport.h"

#include "BackJob.h"

namespace {

class PathTranslation : public sessiontest::SessionTest {
protected:
    CTelvaSession& OpenWithNas() {
        CTelvaSession& session = Open();
        GiveNasFolder(session);
        return session;
    }
    // The 7 is the length of the root that is cut off: "/Public/dir/a:b.txt" leaves
    // "/dir/a:b.txt", which goes beneath the monitored folder. Several tests ignore the result and
    // call this only because it leaves a row behind.
    CString ToLocal(CTelvaSession& session, const CString& nasPath) {
        return session.TranslateBackDir(nasPath, 7 /* "/Public" */,
                                        CString(session.m_MonitoredPathInfo.szPath),
                                        session.m_MonitoredPathInfo.hConnection, 0);
    }
    // The length to cut comes from the connect path of the tree in "from", so the path has to lie
    // beneath that same tree. Passing the monitored or the view tree lets one helper cover both
    // ways back to the NAS.
    CString ToNas(CTelvaSession& session, const CString& path, const SyncPathInfo& from) {
        return session.TranslateBackDir(path, static_cast<int>(wcslen(from.szConnectPath)), L"/Public",
                                        session.m_DestPathInfo.hConnection, 0);
    }
    std::vector<SpecialCharFileRecord> Rows(CTelvaSession& session) {
        std::vector<SpecialCharFileRecord> rows;
        session.m_pSpecialCharFileTable->GetData(rows);
        return rows;
    }
    // All rows, also those whose IsDir was never set.
    SpecialCharFileRecord RowOf(CTelvaSession& session, const CString& nasPath) {
        // The lookup key is relative to the share, so "/dir/a:b.txt" is asked for without
        // "/Public". A failed lookup is reported but does not end the test; the caller then
        // compares against a row that was not filled.
        SpecialCharFileRecord row;
        EXPECT_TRUE(session.TranslateSpecialCharPath(nasPath, L'/', &row)) << nasPath.GetString();
        return row;
    }
};

TEST_F(PathTranslation, ANasNameWithASpecialCharacterGetsASubstituteNameAndARow) {
    CTelvaSession& session = OpenWithNas();
    EXPECT_EQ(ToLocal(session, L"/Public/dir/a:b.txt"), W("local\\dir\\a\uFF1Ab.txt"));
    const SpecialCharFileRecord row = RowOf(session, L"/dir/a:b.txt");
    EXPECT_EQ(row.IsDir, -1) << "reserved until the file is there";
    EXPECT_EQ(row.SrcFullPath, L"\\dir\\a\uFF1Ab.txt");
    EXPECT_EQ(row.Path, L"/dir/");
    EXPECT_EQ(row.SrcFileName, L"a\uFF1Ab.txt");
    EXPECT_EQ(row.DestFileName, L"a:b.txt");
    EXPECT_EQ(ToLocal(session, L"/Public/dir/a:b.txt"), W("local\\dir\\a\uFF1Ab.txt"))
        << "the row answers again";

    // Back from the local folder and from the view tree (".file" dropped) to the NAS.
    EXPECT_EQ(ToNas(session, W("local\\dir\\a\uFF1Ab.txt"), session.m_MonitoredPathInfo),
              L"/Public/dir/a:b.txt");
    EXPECT_EQ(ToNas(session, W("info\\.view\\dir\\a\uFF1Ab.txt.file"), session.m_ViewPathInfo),
              L"/Public/dir/a:b.txt");
}

TEST_F(PathTranslation, ATakenSubstituteNameMovesOnToTheNextCandidate) {
    ::mkdir(P("local/dir").c_str(), 0755);
    // EF BC 9A is U+FF1A in UTF-8. The literal is split after it because 'b' is a hex digit:
    // written in one piece, the escape \x9A would run on into the name. The same holds for the 'd'
    // after \x8A below.
    telvatest::WriteFileBytes(P("local/dir/a\xEF\xBC\x9A"
                                "b.txt"),
                              "mine");
    CTelvaSession& session = OpenWithNas();
    EXPECT_EQ(ToLocal(session, L"/Public/dir/a:b.txt"), W("local\\dir\\a\uFF1Ab(1).txt"));
    EXPECT_EQ(RowOf(session, L"/dir/a:b.txt").SrcFileName, L"a\uFF1Ab(1).txt");

    // Taken in the destination cache counts the same, and a name another row holds too.
    ::mkdir(P("info/.destcache/dir").c_str(), 0755);
    telvatest::WriteFileBytes(P("info/.destcache/dir/c\xEF\xBC\x8A"
                                "d"),
                              "");
    EXPECT_EQ(ToLocal(session, L"/Public/dir/c*d"), W("local\\dir\\c\uFF0Ad(1)"));
    EXPECT_EQ(ToLocal(session, L"/Public/dir/a?b.txt"), W("local\\dir\\a\uFF1Fb.txt"))
        << "a free name of its own";
}

TEST_F(PathTranslation, WhatCannotBeMappedKeepsThePlainTranslation) {
    CTelvaSession& session = OpenWithNas();
    EXPECT_EQ(ToLocal(session, L"/Public/dir/.x:y"), W("local\\dir\\.x:y"))
        << "the whole name is its extension";
    // With no row to fill, the lookup only answers whether one exists. False here shows that the
    // translation just before reserved nothing for the name it could not map.
    EXPECT_FALSE(session.TranslateSpecialCharPath(L"/dir/.x:y", L'/', nullptr));
    EXPECT_EQ(ToLocal(session, L"/Public/dir/plain.txt"), W("local\\dir\\plain.txt"));

    // Between two drive trees names are never mapped, even with a row for them.
    ToLocal(session, L"/Public/dir/a:b.txt");
    // The row for "/dir/a:b.txt" was reserved by the line above, so the unchanged ':' in the
    // result comes from the kind of trees involved and not from a missing row.
    EXPECT_EQ(session.TranslateBackDir(W("local\\dir\\a:b.txt"), W("local").GetLength(),
                                       CString(session.m_ViewPathInfo.szPath),
                                       session.m_ViewPathInfo.hConnection, 0),
              W("info\\.view\\dir\\a:b.txt"));
    // Within the view tree ".file" stays.
    EXPECT_EQ(session.TranslateBackDir(W("info\\.view\\dir\\a\uFF1Ab.txt.file"), W("info\\.view").GetLength(),
                                       session.m_strSynchronizingMarkerPath,
                                       session.m_ViewPathInfo.hConnection, 0),
              session.m_strSynchronizingMarkerPath + L"\\dir\\a\uFF1Ab.txt.file");
    // A local name with substitutes but no row and no view record stays as it is.
    EXPECT_EQ(ToNas(session, W("local\\new\uFF1Cname"), session.m_MonitoredPathInfo),
              L"/Public/new\uFF1Cname");
}

TEST_F(PathTranslation, ATrailingSeparatorStaysInTheDestinationForm) {
    CTelvaSession& session = OpenWithNas();
    EXPECT_EQ(ToLocal(session, L"/Public/d:x/"), W("local\\d\uFF1Ax\\"));
    // This direction depends on the call before it: the row reserved for "d:x" turns U+FF1A back
    // into ':'. The lookup has to ignore the closing separator, which then returns as '/' because
    // the NAS is the destination.
    EXPECT_EQ(ToNas(session, W("local\\d\uFF1Ax\\"), session.m_MonitoredPathInfo), L"/Public/d:x/");
}

TEST_F(PathTranslation, WithoutHandlingEveryTranslationIsPlainAndNoRowIsWritten) {
    // Each variant switches off one condition and leaves the other on: first service version 5.0.0
    // with the setting enabled, then 5.0.1 with the setting disabled. Either one alone must stop
    // the mapping. Both values are set before the session is opened.
    for (int variant = 0; variant < 2; ++variant) {
        m_connection.m_strSyncServiceVersion = variant == 0 ? L"5.0.0" : L"5.0.1";
        m_connection.m_bSpecialCharFileSetting = variant == 0 ? TRUE : FALSE;
        CTelvaSession& session = OpenWithNas();
        EXPECT_EQ(ToLocal(session, L"/Public/dir/a:b.txt"), W("local\\dir\\a:b.txt")) << variant;
        EXPECT_FALSE(session.TranslateSpecialCharPath(L"/dir/a:b.txt", L'/', nullptr)) << variant;
        EXPECT_FALSE(session.UpdateSpecialCharFileRecord(W("local\\dir\\a\uFF1Ab.txt"), 0, 0)) << variant;
    }
}

TEST_F(PathTranslation, ConfirmingRemovingAndRenamingKeepTheRowsInStep) {
    CTelvaSession& session = OpenWithNas();
    ToLocal(session, L"/Public/dir/a:b.txt");
    // The second argument ends up in the row's IsDir, and the third tells a removal (1) from a
    // confirmation (0). Confirming turns the reserved -1 into 0 for a file.
    EXPECT_TRUE(session.UpdateSpecialCharFileRecord(W("local\\dir\\a\uFF1Ab.txt"), 0, 0));
    EXPECT_EQ(RowOf(session, L"/dir/a:b.txt").IsDir, 0);
    // One row after a reservation and a confirmation shows that confirming updates the reserved
    // row and does not add a second one for the same name.
    ASSERT_EQ(Rows(session).size(), 1u);

    // A rename gets the old and new names in both forms. The old NAS name must stop answering, or
    // a later "a:b.txt" would be led to a local file that no longer has that name.
    session.RenameSpecialCharFile(W("local\\dir\\a\uFF1Ab.txt"), W("local\\dir\\c\uFF1Ad.txt"),
                                  L"/Public/dir/a:b.txt", L"/Public/dir/c:d.txt", 0);
    EXPECT_FALSE(session.TranslateSpecialCharPath(L"/dir/a:b.txt", L'/', nullptr));
    const SpecialCharFileRecord renamed = RowOf(session, L"/dir/c:d.txt");
    EXPECT_EQ(renamed.SrcFullPath, L"\\dir\\c\uFF1Ad.txt");
    EXPECT_EQ(renamed.Path, L"/dir/");

    // The same call accepts a NAS path, with "/Public" still on it, as well as the local path used
    // for confirming above. Here the third argument removes the row.
    EXPECT_TRUE(session.UpdateSpecialCharFileRecord(L"/Public/dir/c:d.txt", 0, 1));
    EXPECT_FALSE(session.TranslateSpecialCharPath(L"/dir/c:d.txt", L'/', nullptr));

    // A folder without special characters that goes takes the rows beneath it.
    ToLocal(session, L"/Public/dir/e:f");
    session.UpdateSpecialCharFileRecord(W("local\\dir\\e\uFF1Af"), 1, 0);
    // The answer is false for "local\\dir" itself, yet the row of "/dir/e:f" beneath it has to
    // disappear. The return value therefore does not tell whether rows were removed.
    EXPECT_FALSE(session.UpdateSpecialCharFileRecord(W("local\\dir"), 1, 1));
    EXPECT_FALSE(session.TranslateSpecialCharPath(L"/dir/e:f", L'/', nullptr));
}

TEST_F(PathTranslation, ALocalNameTheViewTreeKnowsIsConfirmedAgainstTheNas) {
    CTelvaSession& session = OpenWithNas();
    for (const char* name : {"q\xEF\xBC\x9Ar.txt", "s\xEF\xBC\x9At.txt"})
        telvatest::WriteFileBytes(P(std::string("local/") + name), "l");
    // The view records of the two files name them as the NAS does.
    for (const auto& [viewName, nasName] :
         {std::pair{L"q\uFF1Ar.txt.file", L"q:r.txt"}, std::pair{L"s\uFF1At.txt.file", L"s:t.txt"}}) {
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(W("info\\.view\\") + viewName, 2, 0xC0000000, 7, CREATE_ALWAYS, 0,
                                session.m_ViewPathInfo.hConnection, FALSE, TRUE, L"", nullptr, &entry),
                  0);
        auto view = std::make_unique<NorbViewFileInfo>();
        wcscpy(view->szNasName, nasName);
        ASSERT_EQ(NorbSetViewFileInfo(view.get(), entry, NORB_VIEW_NAS_NAME), 0);
        NorbCloseFile(&entry);
    }
    // The two files differ only in what the scripted NAS reports: "q:r.txt" is there, "s:t.txt" is
    // not. That answer decides whether the name from the view entry becomes a row.
    m_engine.SetPresent(L"/Public/q:r.txt", true);
    m_engine.SetPresent(L"/Public/s:t.txt", false);

    EXPECT_EQ(ToNas(session, W("local\\q\uFF1Ar.txt"), session.m_MonitoredPathInfo), L"/Public/q:r.txt");
    EXPECT_EQ(RowOf(session, L"/q:r.txt").IsDir, 1) << "confirmed by the NAS";
    // Both translations use the name from the view entry. For the absent file the result is still
    // "/Public/s:t.txt", but nothing is remembered and one log line notes the ignored name.
    EXPECT_EQ(ToNas(session, W("local\\s\uFF1At.txt"), session.m_MonitoredPathInfo), L"/Public/s:t.txt")
        << "the stored name all the same";
    EXPECT_FALSE(session.TranslateSpecialCharPath(L"/s:t.txt", L'/', nullptr)) << "but no row";
    EXPECT_EQ(LogLinesWith(L"nas path(/Public/s:t.txt) not existed but cache file have filename (Ignored)"),
              1u);
}

TEST_F(PathTranslation, ANasFolderNamedWithTheSubstitutesOfAMappedNameIsLeftToThePostProcess) {
    CTelvaSession& session = OpenWithNas();
    // "/dir/a:b" is "a\uFF1Ab" here; the NAS also holds a folder of that very name.
    EXPECT_EQ(ToLocal(session, L"/Public/dir/a:b"), W("local\\dir\\a\uFF1Ab"));
    CBackJob job;
    // The destination tree is passed as the source and the monitored folder as the target, so this
    // job runs from the NAS to the local folder, the direction in which two NAS folders can meet
    // in one local name.
    ASSERT_EQ(job.Setup(&session, nullptr, &session.m_DestPathInfo, &session.m_ViewPathInfo,
                        &session.m_MonitoredPathInfo, nullptr, nullptr,
                        &CTelvaSession::BackupProgressCallback, &job),
              0u);
    job.SetFlags(NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | 0x10 | 0x1);
    // The folder action is called directly and not through the progress callback, so the test sets
    // the progress code on the job itself.
    job.m_dwProgressCode = NORB_SCAN_DIR_ENTER;
    const auto enter = [&](const wchar_t* nasFolder) {
        WCHAR source[SYNC_PATH_INFO_PATH_CHARS] = {};
        // The buffer starts zeroed and at most its size minus one characters are copied, so it
        // stays terminated even for a name that is too long.
        wcsncpy(source, nasFolder, SYNC_PATH_INFO_PATH_CHARS - 1);
        int32_t mode = 0;
        return CTelvaSession::BackupJobDirEnterAction(&job, &session, source, nullptr, nullptr, nullptr,
                                                      nullptr, 0, 0, &mode, nullptr);
    };
    // Entering this folder would mix its content into the local folder that belongs to "/dir/a:b".
    // The job skips it and leaves one row with the full NAS path, marked as a folder, for the
    // later pass.
    EXPECT_EQ(enter(L"/Public/dir/a\uFF1Ab"), NORB_PROGRESS_SKIP);
    std::vector<PostProcessFileRecord> rows;
    ASSERT_TRUE(session.m_pPostProcessFileTable && session.m_pPostProcessFileTable->GetData(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].DestFullPath, L"/Public/dir/a\uFF1Ab");
    EXPECT_EQ(rows[0].IsDir, 1);

    EXPECT_EQ(enter(L"/Public/dir/c\uFF1Ad"), NORB_PROGRESS_CONTINUE) << "no row stands for its local name";
    // The local name of "a:b" does have a row, but that row names this very folder, so there is no
    // clash. Skipping on the mere presence of a row would shut out each mapped folder.
    EXPECT_EQ(enter(L"/Public/dir/a:b"), NORB_PROGRESS_CONTINUE) << "the mapped folder itself";
}

TEST_F(PathTranslation, TheEngineLearnsTheNameOnTheOtherSideKeepsTheRowOfAStoredNameAndGetsItsRescans) {
    CTelvaSession& session = OpenWithNas();
    CBackJob job;
    ASSERT_EQ(job.Setup(&session, nullptr, &session.m_MonitoredPathInfo, &session.m_ViewPathInfo,
                        &session.m_DestPathInfo, nullptr, nullptr, &CTelvaSession::BackupProgressCallback,
                        &job),
              0u);
    job.SetFlags(NORB_JOB_VIEW | NORB_SYNC_UPLOAD);
    // Each call gives the callback fresh out-parameters, so no result leaks from one report to the
    // next. What varies is the code, the two paths, the name buffer, the kind (1 for a folder
    // below) and the direction, where 4 marks an entry that comes from the NAS.
    const auto send = [&](UINT code, const CString& src, const CString& dest, LPWSTR nameOut, int kind = 0,
                          int direction = 1) {
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        NorbProgressInfo progress{};
        int32_t skip = 0, related = 0, space = 0, space2 = 0;
        DWORD delay = 0;
        LONG cancel = 0;
        NorbMultiPartList multi{};
        return CTelvaSession::BackupProgressCallback(0, &job, code, 0, kind, 0, 0, src, view, dest, L"", L"",
                                                     nullptr, &progress, &skip, 0, nullptr, nullptr,
                                                     direction, &cancel, 0, 0, 0, 0, &related, &delay,
                                                     nullptr, &multi, nullptr, &space, &space2, 0, nameOut);
    };
    // The '#' filling makes a callback that writes nothing recognisable: the buffer then still
    // equals "untouched". The last element is zero so that the buffer can be read as a string.
    std::vector<WCHAR> name(NORB_NAME_OUT_CHARS, L'#');
    name.back() = 0;
    const CString untouched(name.data());

    // The leaf name a path takes in the other tree, its special characters mapped either way.
    EXPECT_EQ(send(137, W("local\\dir\\a\uFF1Ab.txt"), L"/Public/dir/a:b.txt", name.data()), 0);
    EXPECT_EQ(CString(name.data()), L"a\uFF1Ab.txt") << "no row yet: the plain name";
    EXPECT_EQ(ToLocal(session, L"/Public/dir/a:b.txt"), W("local\\dir\\a\uFF1Ab.txt"));
    EXPECT_EQ(send(137, W("local\\dir\\a\uFF1Ab.txt"), L"/Public/dir/a:b.txt", name.data()), 0);
    EXPECT_EQ(CString(name.data()), L"a:b.txt") << "the row names it on the NAS";
    EXPECT_EQ(send(137, L"/Public/dir/c?d.txt", W("local\\dir\\c\uFF1Fd.txt"), name.data(), 0, 4), 0);
    EXPECT_EQ(CString(name.data()), L"c\uFF1Fd.txt") << "a reversed entry from the NAS";
    // The earlier reports wrote names into the buffer, so it is filled again before the cases that
    // must leave it alone. The terminator at the end is spared.
    std::fill(name.begin(), name.end() - 1, L'#');
    // Giving the destination the local separator makes the job look like one between two drive
    // trees, where names are not mapped. It is set back to '/' afterwards because the later
    // reports need the NAS form again.
    job.DestBlock()->wPathSymbol = L'\\';
    send(137, W("local\\x.txt"), L"/Public/x.txt", name.data());
    EXPECT_EQ(CString(name.data()), untouched) << "a job between two trees of one separator";
    job.DestBlock()->wPathSymbol = L'/';
    send(137, L"/elsewhere/x.txt", W("local\\x.txt"), name.data(), 0, 4);
    EXPECT_EQ(CString(name.data()), untouched) << "a path outside every tree";
    // Nothing is compared here: the report only has to return without writing through the null
    // name buffer.
    send(137, W("local\\x.txt"), L"/Public/x.txt", nullptr);

    // A name the engine stored differently on the two sides becomes a row of the table.
    EXPECT_EQ(send(144, W("local\\dir\\e_f.txt"), L"/Public/dir/e|f.txt", name.data()), 0);
    const SpecialCharFileRecord row = RowOf(session, L"/dir/e|f.txt");
    EXPECT_EQ(row.SrcFullPath, L"\\dir\\e_f.txt");
    EXPECT_EQ(row.SrcFileName, L"e_f.txt");
    EXPECT_EQ(row.DestFileName, L"e|f.txt");
    EXPECT_EQ(row.Path, L"/dir/");
    EXPECT_EQ(row.IsDir, -1);
    const size_t rows = Rows(session).size();
    // Each of these three reports lacks one thing a row needs. The second and third use "g_h.txt",
    // which would qualify like "e_f.txt" above if it had a name buffer and a proper NAS name.
    send(144, W("local\\dir\\plain.txt"), L"/Public/dir/plain.txt", name.data());
    send(144, W("local\\dir\\g_h.txt"), L"/Public/dir/g|h.txt", nullptr);
    send(144, W("local\\dir\\g_h.txt"), L"/Public/", name.data());
    EXPECT_EQ(Rows(session).size(), rows) << "no special character, no name buffer, or the root itself";

    // A path to look at again is scanned from the side it lies on.
    session.m_bIsValidSession = 1;
    session.m_nPrivilege = 2;
    m_connection.SetReady(true);
    // The queue stays locked for the whole walk, and paths are copied out so that the result
    // remains usable after the unlock. Actions with another kind of context are passed over.
    const auto scans = [&] {
        std::vector<std::pair<CString, CString>> found; // path, source tree
        EXPECT_TRUE(session.m_ScanFileActQue.Lock());
        UINT n = 0;
        for (CFileAction* a = session.m_ScanFileActQue.Head(); a && n < session.m_ScanFileActQue.GetCount();
             a = a->pNext, ++n)
            if (auto* context = dynamic_cast<CScanPathContext*>(a->pContext))
                found.emplace_back(a->FileName, CString(context->SrcPathInfo.szConnectPath));
        session.m_ScanFileActQue.Unlock();
        return found;
    };
    send(145, L"/Public/dir", L"", nullptr, 1);
    send(145, W("local\\dir\\x.txt"), L"", nullptr);
    // The scans are expected in the order they were reported. The source tree follows from the
    // path: "/Public/dir" is scanned from the NAS side and "local\\dir\\x.txt" from the monitored
    // folder.
    const std::vector<std::pair<CString, CString>> expected = {
        {L"/Public/dir", CString(session.m_DestPathInfo.szConnectPath)},
        {W("local\\dir\\x.txt"), CString(session.m_MonitoredPathInfo.szConnectPath)}};
    EXPECT_EQ(scans(), expected);
}

} // namespace
