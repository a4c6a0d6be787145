// Space-saving pairs over the program's own cloud-files library and the platform stand-in:
// the sync root's registration, connection and release, switching the mode, hydration of
// placeholders (the platform playing the program that opens them), and the local root's
// shortcut, folder icon, path case and emptiness tests.
#include "SpaceSavingTestSupport.h"

namespace {

using namespace spacesavingtest;

// ---- the sync root

TEST_F(SpaceSaving, ThePairsFolderIsRegisteredUnderTheProviderWithItsAccountNameAndIdMarker) {
    CTelvaSession& s = OpenPair();
    const auto info = Registration(W("local"));
    const std::wstring provider = L"VornTelvaCloudProvider!", account = L"!TelvaSession3";
    // The id must be longer than both ends together, so that something stands between provider and
    // account. That middle part is not compared, only the beginning and the end.
    ASSERT_GT(info.Id.size(), provider.size() + account.size()) << info.Id;
    EXPECT_EQ(info.Id.compare(0, provider.size(), provider), 0) << info.Id;
    EXPECT_EQ(info.Id.substr(info.Id.size() - account.size()), account) << "the pair number of the key";
    EXPECT_EQ(info.DisplayNameResource, L"Vorn Telva Client: Office (local)");
    EXPECT_NE(s.m_hSyncRootConnection, 0) << "connected at open";
    EXPECT_TRUE(s.m_bSyncRootConnected);
    const std::string marker = telvatest::ReadFileBytes(P("local/.telvaclient/.syncrootid"));
    // Only the beginning of the marker is compared with the id, since the file may hold more after
    // it.
    EXPECT_EQ(marker.substr(0, info.Id.size()), win32::WideToUtf8(info.Id));

    // The marker is rewritten only when forced.
    telvatest::WriteFileBytes(P("local/.telvaclient/.syncrootid"), "stale");
    EXPECT_TRUE(Fast([&] { return s.RegisterSyncRoot(FALSE); }));
    EXPECT_EQ(telvatest::ReadFileBytes(P("local/.telvaclient/.syncrootid")), "stale");
    EXPECT_TRUE(Fast([&] { return s.RegisterSyncRoot(TRUE); }));
    EXPECT_EQ(telvatest::ReadFileBytes(P("local/.telvaclient/.syncrootid")).substr(0, info.Id.size()),
              win32::WideToUtf8(info.Id));

    // The connection is closed before the registration is removed. Unregistering also deletes the
    // marker file, and a second call finds nothing and still returns TRUE without asking the user.
    s.DisonnectSyncRoot();
    EXPECT_EQ(s.m_hSyncRootConnection, 0);
    EXPECT_FALSE(s.m_bSyncRootConnected);
    EXPECT_TRUE(s.UnRegisterSyncRoot());
    EXPECT_FALSE(Registered());
    EXPECT_FALSE(Exists("local/.telvaclient/.syncrootid"));
    EXPECT_TRUE(s.UnRegisterSyncRoot()) << "nothing registered is no failure";
    EXPECT_TRUE(m_window.EnginePrompts().empty());
}

// Runs the reader and the writer of the connected flag at the same time. The checks on the flag
// are made on the writing thread, directly after each change; the other thread just keeps reading.
TEST_F(SpaceSaving, TheConnectedStateIsReadByTheShellWhileTheSyncRootConnectsAndDisconnects) {
    CTelvaSession& s = OpenPair();
    ASSERT_TRUE(s.m_bSyncRootConnected);
    std::atomic<bool> done{false};
    // The shell's side: whether the placeholders' states drive its overlays, read on a
    // thread of its own while the pair's root comes and goes.
    std::thread shell([&] {
        // The limit ends the thread even if done were never seen, so join cannot hang for good.
        for (int i = 0; i < 100000 && !done; ++i)
            s.NotifyPathChanged(W("local\\a.txt"), FALSE);
    });
    // Inside the loop only EXPECT is used. An early return from the test would destroy a
    // std::thread that has not been joined, and that terminates the program.
    for (int i = 0; i < 20; ++i) {
        s.DisonnectSyncRoot();
        EXPECT_FALSE(s.m_bSyncRootConnected);
        Fast([&] {
            s.ConnectSyncRoot();
            return TRUE;
        });
        EXPECT_TRUE(s.m_bSyncRootConnected);
    }
    done = true;
    shell.join();
}

TEST_F(SpaceSaving, AKeyWithoutAPairNumberHasNoAccountToUnregister) {
    // The account name comes from the number at the end of the key. Neither 0 nor x is accepted as
    // one, so the session name is empty.
    for (const wchar_t* key :
         {L"Software\\Vorn\\Telva\\FolderPairInfo\\0", L"Software\\Vorn\\Telva\\FolderPairInfo\\x"}) {
        m_pair.strRegPath = key;
        m_pair.nUseSpaceSaving = 0;
        CTelvaSession& s = Open();
        EXPECT_EQ(s.GetSessionName(), L"") << key;
        win32test::ClearDebugOutput();
        // Having no account is logged once and still counts as success, so a caller that wants the
        // root released is not held up.
        EXPECT_TRUE(s.UnRegisterSyncRoot()) << key;
        EXPECT_EQ(LogLinesWith(L"invalid session index"), 1u) << key;
        s.m_bUseSpaceSaving = 1;
        // The log is cleared so that the RegisterSyncRoot line counted below can only come from
        // this call.
        win32test::ClearDebugOutput();
        const BOOL registered = Fast([&] { return s.RegisterSyncRoot(FALSE); });
        // Either outcome is accepted, but it must be visible: on success the root is registered,
        // on failure the log says so. Skipping the registration in silence would fail here.
        EXPECT_EQ(registered ? Registered() : LogLinesWith(L"RegisterSyncRoot(") > 0, true)
            << "the registration is still tried: " << key;
        // The mode is switched off again, and the session closed and dropped, before the next key
        // opens a new one on the same folder.
        s.m_bUseSpaceSaving = 0;
        s.Close(FALSE, FALSE, nullptr);
        m_session.reset();
    }
    // Without the program's provider nothing is registered, and nothing needs releasing.
    m_pair.strRegPath = kPairKey;
    CTelvaSession& s = Open();
    // The two directions differ: without a provider, registering is a failure, whereas
    // unregistering has nothing to undo and succeeds.
    g_pCloudFileMan = nullptr;
    EXPECT_FALSE(s.RegisterSyncRoot(TRUE));
    EXPECT_TRUE(s.UnRegisterSyncRoot());
}

TEST_F(SpaceSaving, TheProviderCallsRefuseWhatCannotBeRegistered) {
    // An empty path or an empty account is refused with E_INVALIDARG.
    EXPECT_EQ(CloudFileMan::RegisterSyncRoot(L"", L"TelvaSession3", L"x"), E_INVALIDARG);
    EXPECT_EQ(CloudFileMan::UnregisterSyncRoot(W("local"), L""), E_INVALIDARG);
    LONGLONG key = 0;
    EXPECT_EQ(CloudFileMan::ConnectSyncRoot(L"", &key, &m_otherPair), E_INVALIDARG);

    // A Windows without cloud files (before build 17763) answers "not supported".
    win32test::MachineRecordForTest().buildNumber = 17134;
    EXPECT_EQ(CloudFileMan::RegisterSyncRoot(W("local"), L"TelvaSession3", L"x"), ERROR_NOT_SUPPORTED);
    // The refusal is checked before and after the library is bound anew under the older build, so
    // it must not depend on when the binding took place.
    VBindCloudFileLibrary();
    EXPECT_EQ(CloudFileMan::RegisterSyncRoot(W("local"), L"TelvaSession3", L"x"), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CloudFileMan::UnregisterSyncRoot(W("local"), L"TelvaSession3"), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(Registered());
}

TEST_F(SpaceSaving, AFailedUnregistrationAsksAgainUntilTheUserGivesUp) {
    CTelvaSession& s = OpenPair();
    s.DisonnectSyncRoot();
    // The failure stays in force for each later unregistration until it is lifted at the end, so a
    // retry fails just as the first try did.
    cftest::FailManagerCall(cftest::ManagerCall::Unregister, E_ACCESSDENIED);
    // True asks for another try and false gives up: try 1 fails, the answer is true, try 2 fails,
    // the answer is false. That makes two prompts and a result of FALSE.
    m_window.SetPromptAnswers({true, false});
    EXPECT_FALSE(s.UnRegisterSyncRoot());
    const auto prompts = m_window.EnginePrompts();
    ASSERT_EQ(prompts.size(), 2u) << "one prompt per failed try";
    EXPECT_EQ(prompts[0].kind, 10);
    EXPECT_EQ(prompts[0].session, static_cast<ISessionService*>(&s));

    // With no prompt thread to ask, the unregistration gives up at once.
    m_window.m_bPromptThreadRunning = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.UnRegisterSyncRoot());
    // The bound of two seconds separates giving up from waiting for an answer that nobody can
    // deliver.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // A prompt thread that ends while the question is open ends the wait too.
    m_window.m_bPromptThreadRunning = true;
    // With this off, an unanswered prompt is no longer taken as a refusal, so the question stays
    // open and the call keeps waiting.
    m_window.m_bDeclineWhenNoAnswer = false;
    // Runs on another thread because the call blocks until the prompt is answered or the prompt
    // thread ends, and it is this thread that ends it.
    std::future<BOOL> waiting = std::async(std::launch::async, [&] { return s.UnRegisterSyncRoot(); });
    // Polls for up to 500 × 10 ms = 5 s. The prompts are not cleared between the calls, so the
    // count goes on from those recorded above.
    for (int i = 0; i < 500 && m_window.EnginePrompts().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_window.EnginePrompts().size(), 4u);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits";
    m_window.m_bPromptThreadRunning = false;
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // Lifts the injected failure, which would otherwise hit later unregistrations too.
    cftest::FailManagerCall(cftest::ManagerCall::Unregister, S_OK);
}

// ---- switching the mode

TEST_F(SpaceSaving, AnUnchangedModeIsOnlyStored) {
    CTelvaSession& s = OpenPair();
    // A manual-reset event, not signalled at first, so a signal would still be seen when it is
    // looked at later.
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_app.m_hTriggerEvent = trigger;
    SetRegDword(kPairKey, L"NotShowSmartWarningMsg", 1);
    // The pair already saves space, so only the setting 3 is new. It is written to the registry,
    // but nobody is woken, the warning choice of 1 survives and no change is marked as pending.
    EXPECT_TRUE(s.UpdateSpaceSavingSetting(nullptr, TRUE, 3, TRUE));
    EXPECT_EQ(RegDword(kPairKey, L"UseSpaceSaving"), 1u);
    EXPECT_EQ(RegDword(kPairKey, L"SpaceSavingSetting"), 3u);
    EXPECT_EQ(RegDword(kPairKey, L"NotShowSmartWarningMsg"), 1u);
    EXPECT_EQ(WaitForSingleObject(trigger, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(s.m_bSpaceSavingChange);
    // The pointer is withdrawn before the handle is closed, so the program object never holds a
    // closed event.
    m_app.m_hTriggerEvent = nullptr;
    CloseHandle(trigger);
}

TEST_F(SpaceSaving, AChangeWakesThePollingThreadAndWaitsElevenSecondsAtMost) {
    CTelvaSession& s = OpenPair();
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_app.m_hTriggerEvent = trigger;
    // The event makes the session believe in a polling thread, but nobody serves it. The change
    // therefore stays pending and the wait runs to its limit.
    s.m_hPollingEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetRegDword(kPairKey, L"NotShowSmartWarningMsg", 1);
    int done = 0;
    BOOL stored = FALSE;
    EXPECT_EQ(StepSeconds([&] { stored = s.UpdateSpaceSavingSetting(&done, FALSE, 1, TRUE); }), 11)
        << "a polling thread that never applies the change";
    EXPECT_TRUE(stored);
    EXPECT_EQ(RegDword(kPairKey, L"UseSpaceSaving"), 0u);
    // This value is what the helper gives for an entry that is not there, so the stored 1 must
    // have been removed.
    EXPECT_EQ(RegDword(kPairKey, L"NotShowSmartWarningMsg"), 0xFFFFFFFFu) << "deleted on a change";
    EXPECT_EQ(WaitForSingleObject(trigger, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(s.m_hPollingEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Storing and applying are separate steps: the registry already says 0, while the pending flag
    // is still set and the sync root still registered.
    EXPECT_TRUE(s.m_bSpaceSavingChange);
    EXPECT_TRUE(Registered()) << "nothing applied yet";

    // The caller's done flag ends the wait.
    EXPECT_EQ(StepSeconds([&] { s.UpdateSpaceSavingSetting(&done, TRUE, 1, TRUE); },
                          [&](int step) {
                              if (step == 3)
                                  __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
                          }),
              3);
    CloseHandle(s.m_hPollingEvent);
    s.m_hPollingEvent = nullptr;
    m_app.m_hTriggerEvent = nullptr;
    CloseHandle(trigger);
}

TEST_F(SpaceSaving, TurningTheModeOffReleasesTheSyncRootAndTheConversionsAndOnRegistersAgain) {
    CTelvaSession& s = OpenPair();
    ASSERT_TRUE(s.m_pConvertFileTable);
    // Three leftovers are planted that the switch must clear: a row in the conversion table, a
    // file waiting to be unpinned, and a folder in the view tree.
    ConvertFileRecord row;
    row.Path = W("local\\a.txt");
    ASSERT_GT(s.m_pConvertFileTable->InsertDataAtTail(&row), 0);
    s.m_WaitUnpinnedFiles.push_back(W("local\\b.txt"));
    ::mkdir(P("info/.view/x").c_str(), 0755);
    s.m_hPollingEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // A polling event exists, so this call stores the change and leaves the work to that thread.
    // Everything is still registered when it returns.
    EXPECT_TRUE(s.UpdateSpaceSavingSetting(nullptr, FALSE, 1, FALSE));
    EXPECT_TRUE(Registered()) << "the polling thread applies the change";
    // The test plays the polling thread. This pass disconnects, unregisters, and empties the
    // table, the waiting list and the view tree, then clears the pending flag.
    s.ApplySpaceSavingModeChange(); // the polling thread's pass
    EXPECT_FALSE(s.m_bSpaceSavingChange);
    EXPECT_EQ(s.m_hSyncRootConnection, 0);
    EXPECT_FALSE(Registered());
    EXPECT_FALSE(Exists("local/.telvaclient/.syncrootid"));
    EXPECT_FALSE(Exists("info/.view/x")) << "the view tree is built anew for the mode";
    std::vector<ConvertFileRecord> rows;
    s.m_pConvertFileTable->GetDataInfo(rows, 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(s.m_WaitUnpinnedFiles.empty());
    EXPECT_EQ(m_window.Operations(), (std::vector<int>{2, 0}));
    ASSERT_EQ(m_window.UnpinnedQueueCalls().size(), 1u);
    EXPECT_EQ(m_window.UnpinnedQueueCalls()[0].first, FALSE);
    // With the flag cleared the pass returns early; the number of operations stays at 2.
    s.ApplySpaceSavingModeChange();
    EXPECT_EQ(m_window.Operations().size(), 2u) << "a pass without a change does nothing";

    // Without a polling thread the change is applied at once.
    CloseHandle(s.m_hPollingEvent);
    // A null event means that nobody would pick the change up, so the next call applies it itself
    // and the root is registered and connected when it returns.
    s.m_hPollingEvent = nullptr;
    Fast([&] { return s.UpdateSpaceSavingSetting(nullptr, TRUE, 1, FALSE); });
    EXPECT_TRUE(Registered());
    EXPECT_NE(s.m_hSyncRootConnection, 0);
}

TEST_F(SpaceSaving, GivingUpOnTheUnregistrationTurnsTheModeBackOn) {
    CTelvaSession& s = OpenPair();
    cftest::FailManagerCall(cftest::ManagerCall::Unregister, E_ACCESSDENIED);
    // A single refusal is enough: the first failed try asks, the answer is false, and no second
    // prompt follows.
    m_window.SetPromptAnswers({false});
    Fast([&] { return s.UpdateSpaceSavingSetting(nullptr, FALSE, 2, FALSE); });
    EXPECT_EQ(m_window.EnginePrompts().size(), 1u);
    // The root could not be released, so the mode is set back in memory and in the registry to
    // match it. The setting 2 that came with the request is kept.
    EXPECT_TRUE(s.m_bUseSpaceSaving);
    EXPECT_EQ(RegDword(kPairKey, L"UseSpaceSaving"), 1u);
    EXPECT_EQ(RegDword(kPairKey, L"SpaceSavingSetting"), 2u);
    EXPECT_TRUE(Registered());
    EXPECT_NE(s.m_hSyncRootConnection, 0) << "connected again";
    cftest::FailManagerCall(cftest::ManagerCall::Unregister, S_OK);
}

// ---- hydration

TEST_F(SpaceSaving, AProgramReadingAnOnlineOnlyFileGetsTheNasBytes) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    // The term i * 7 repeats every 256 bytes, so alone it would make all 4096-byte blocks equal.
    // Adding i / 4096 gives each of the 256 blocks in this 1 MiB its own content, and a block
    // delivered at the wrong offset shows up.
    std::string content(1048576, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    telvatest::WriteFileBytes(P("nas/Public/f.bin"), content);
    Placeholder("f.bin", 1048576);

    std::string got;
    ASSERT_EQ(cftest::ReadAsProgram(W("local\\f.bin").GetString(), 0, 1048576, &got), STATUS_SUCCESS);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both buffers of 1 MiB on a failure.
    EXPECT_TRUE(got == content) << "the NAS file's bytes";
    // The reader has its bytes before the worker is necessarily done, so the test waits for the
    // copies to end before it looks at history and log.
    ASSERT_TRUE(telvatest::CloudCopiesEnded(s));
    const auto copies = m_engine.CloudFileCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].nasPath, L"/Public/f.bin");
    EXPECT_EQ(copies[0].localPath, std::wstring(W("local\\f.bin")));
    EXPECT_EQ(copies[0].sessionName, L"TelvaSession3");
    // The whole megabyte was asked for at once, yet no single answer to the platform may exceed
    // the limit.
    for (const auto& execute : cftest::ExecuteCalls())
        EXPECT_LE(execute.length, TELVA_FETCH_MAX_LENGTH) << "the request is served in pieces";
    const auto history = m_window.FileUpdates();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].operation, 13);
    EXPECT_EQ(history[0].localPath, W("local\\f.bin"));
    EXPECT_EQ(LogLinesWith(L"[TASK] Download f.bin start"), 1u);
    EXPECT_EQ(LogLinesWith(L"[TASK] Download Completed"), 1u);
    EXPECT_EQ(LogLinesWith(L"[TASK] Download f.bin end"), 1u);
    EXPECT_EQ(s.m_unStartedCount, 1u);
}

TEST_F(SpaceSaving, AFileTheSyncIsTransferringIsRefused) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    telvatest::WriteFileBytes(P("nas/Public/f.bin"), std::string(5000, 'n'));
    Placeholder("f.bin", 5000);
    // Files in transfer are listed by their NAS path, not the local one. The entry alone blocks
    // the copy; no transfer is really running.
    s.m_mapProcessingFile[L"/Public/f.bin"] = FILE_ACTION_MODIFIED;
    EXPECT_NE(cftest::ReadAsProgram(W("local\\f.bin").GetString(), 0, 5000, nullptr), STATUS_SUCCESS);
    EXPECT_TRUE(m_engine.CloudFileCopies().empty());
    EXPECT_EQ(LogLinesWith(L"Skip Cloud File Copy"), 1u);
    const auto executes = cftest::ExecuteCalls();
    // The refusal still has to be answered, or the reading program would hang. One answer without
    // data covers all 5000 bytes.
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_FALSE(executes[0].buffer);
    EXPECT_EQ(executes[0].length, 5000);
}

// A LAN peer asking for a file of the pair: only a file whose data is on this computer is
// served; the same placeholder online only is not.
TEST_F(SpaceSaving, ALanPeerIsServedAFileOnlyWhileItsDataIsHere) {
    CTelvaSession& s = OpenPair();
    s.m_strSyncingFolderHash = L"KEY1";
    Placeholder("f.bin", 5000);
    // Joins the two halves of the FILETIME into the single 64-bit time that the peer's question
    // carries; size and time are the ones the peer expects the file to have.
    const LONGLONG time = static_cast<LONGLONG>((static_cast<ULONGLONG>(kNasTime.dwHighDateTime) << 32) |
                                                kNasTime.dwLowDateTime);
    // One placeholder is asked for twice with only its pin state changed: with 2 its data is not
    // here and it is not served, with 1 it is.
    for (const auto& [pin, served] : {std::pair{2u, FALSE}, std::pair{1u, TRUE}}) {
        ASSERT_EQ(TelvaUtils::SetPinState(pin, W("local\\f.bin")), 0);
        // 7 is neither TRUE nor FALSE, so the call has to write its answer. The return value is
        // TRUE both times and says nothing about being served; the local path is filled in both
        // times too.
        BOOL found = 7;
        CString local;
        EXPECT_TRUE(
            s.FindLocalFileForPeer("KEY1", L"/f.bin", &found, nullptr, nullptr, &local, nullptr, 5000, time))
            << pin;
        EXPECT_EQ(found, served) << pin;
        EXPECT_EQ(local, W("local\\f.bin")) << pin;
    }
}

TEST_F(SpaceSaving, TheDownloadSpeedIsLoggedInKilobytesOrMegabytesPerSecond) {
    struct Case {
        LONGLONG bytes;
        ULONGLONG ms;
        const wchar_t* speed;
    };
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    // 1048576 bytes in 2000 ms are 524288 bytes per second, or 512.00 KB/s; 3145728 bytes in 1000
    // ms reach the megabyte range and read 3.00 MB/s.
    for (const Case& c : {Case{1048576, 2000, L"512.00 KB/s"}, Case{3145728, 1000, L"3.00 MB/s"}}) {
        telvatest::WriteFileBytes(P("local/s.bin"), std::string(static_cast<size_t>(c.bytes), 's'));
        m_engine.OnCloudFileCopy([&](const fakenorb::CloudFileCopyCall&) {
            win32test::AdvanceClock(c.ms);
            return 0;
        });
        // On a manual clock the only time that passes is what the fake copy adds, so the speed
        // comes out exactly.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        win32test::ClearDebugOutput();
        // Only 4096 bytes are asked for, but the speed is reckoned from the size of the whole
        // file; from the request it would be 2 KB/s in the first case.
        auto request = Request(s, "local/s.bin", 0, 4096);
        s.CloudFileCopy(request.get());
        win32test::SetClockMode(win32test::ClockMode::Real());
        EXPECT_EQ(LogLinesWith(std::wstring(L"[TASK] Download SPEED ") + c.speed), 1u) << c.speed;
    }
    // A time of 0 would divide by zero, so 1 ms is used: 4096 bytes in 1 ms are 4096000 bytes per
    // second, and divided by 1048576 that is 3.91.
    EXPECT_EQ(CTelvaSession::FormatDownloadSpeed(4096, 0), L"3.91 MB/s") << "no time counts as a millisecond";
}

TEST_F(SpaceSaving, ANewerRequestForAPathCancelsTheOlderBeforeItsOwnCopy) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    telvatest::WriteFileBytes(P("local/f.bin"), std::string(100, 'x'));
    auto first = Request(s, "local/f.bin", 0, 100);
    auto second = Request(s, "local/f.bin", 0, 100);
    // entered tells the test that the older copy is running, released holds it there. Together
    // they fix the order without any sleeping.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    LONG firstCancelledBySecond = -1;
    size_t runningBySecond = 0;
    // Stands in for the copy of both requests. The first call waits and then looks at its cancel
    // flag; the second notes what it finds when its own copy starts.
    m_engine.OnCloudFileCopy([&](const fakenorb::CloudFileCopyCall& call) -> int {
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
            return __atomic_load_n(call.cancel, __ATOMIC_ACQUIRE) ? static_cast<int>(ERROR_REQUEST_ABORTED)
                                                                  : 0;
        }
        // Read from within the second copy, so a 1 proves that the older request was cancelled
        // before this copy began and not after it.
        firstCancelledBySecond = __atomic_load_n(&first->bCancelled, __ATOMIC_ACQUIRE);
        runningBySecond = s.m_FetchDataRequests.size();
        return 0;
    });
    std::thread older([&] { s.CloudFileCopy(first.get()); });
    // Without this wait the second request could reach the copy first, take the blocking branch on
    // this thread and never get to the release below.
    entered.get_future().wait();
    s.CloudFileCopy(second.get());
    // Released only once the newer request is complete. The older copy then sees its flag and ends
    // with ERROR_REQUEST_ABORTED, which is the 1235 in the log line.
    release.set_value();
    older.join();
    EXPECT_EQ(firstCancelledBySecond, 1);
    EXPECT_EQ(second->bCancelled, 0);
    EXPECT_EQ(runningBySecond, 2u) << "the older one stays listed until its copy ends";
    EXPECT_TRUE(s.m_FetchDataRequests.empty());
    EXPECT_EQ(
        LogLinesWith(L"CTelvaSession::CloudFileCopy(" + std::wstring(W("local\\f.bin")) + L") Failed(1235)"),
        1u);
}

TEST_F(SpaceSaving, RequestsOutsideThePairOrForAnEmptyFileAreNotAnswered) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    ::mkdir(P("other").c_str(), 0755);
    telvatest::WriteFileBytes(P("other/f.bin"), "abc");
    telvatest::WriteFileBytes(P("local/empty.bin"), "");
    // Three ways to be refused: a file outside the pair's folder, one of zero length and one that
    // does not exist. All three write the same log line.
    for (const char* path : {"other/f.bin", "local/empty.bin", "local/missing.bin"}) {
        win32test::ClearDebugOutput();
        auto request = Request(s, path, 0, 3);
        s.CloudFileCopy(request.get());
        EXPECT_EQ(
            LogLinesWith(L"CTelvaSession::CloudFileCopy(" + std::wstring(W(path)) + L") Error Skip(3)(0)"),
            1u)
            << path;
    }
    // Nor are requests without a worker or of another pair, nor any while the pair is stopped.
    auto noWorker = Request(s, "local/empty.bin", 0, 3);
    noWorker->hThread = nullptr;
    s.CloudFileCopy(noWorker.get());
    auto otherPair = Request(s, "local/empty.bin", 0, 3);
    otherPair->pSession = &m_otherPair;
    s.CloudFileCopy(otherPair.get());
    // Checked once for all the requests above: none started a copy and none sent the platform an
    // answer.
    EXPECT_TRUE(m_engine.CloudFileCopies().empty());
    EXPECT_TRUE(cftest::ExecuteCalls().empty());
}

TEST_F(SpaceSaving, AFileThatCanNeverBeFetchedIsMarkedAsAnIgnoredError) {
    struct Case {
        int code;
        bool notice;
    };
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    // The first three codes lie in the name or the rights, so another try would fail as well and a
    // mark is left. Only the first also shows a notice, and ERROR_NOT_READY may pass.
    for (const Case& c : {Case{ERROR_FILENAME_EXCED_RANGE, true}, Case{ERROR_INVALID_NAME, false},
                          Case{ERROR_ACCESS_DENIED, false}, Case{ERROR_NOT_READY, false}}) {
        // The code is part of the name, so each case has its own file and cannot find the mark of
        // an earlier one.
        const std::string name = "e" + std::to_string(c.code) + ".bin";
        telvatest::WriteFileBytes(P("local/" + name), "abc");
        m_engine.OnCloudFileCopy([&](const fakenorb::CloudFileCopyCall&) { return c.code; });
        // Notices and history pile up over the cases, so each is measured from the count before
        // its request.
        const size_t notices = m_window.FileNotices().size();
        const size_t history = m_window.FileUpdates().size();
        auto request = Request(s, "local/" + name, 0, 3);
        s.CloudFileCopy(request.get());
        auto view = std::make_unique<NorbViewFileInfo>();
        // The mark is looked for where the overlay test of the shell expects it: under the ignored
        // errors, at the file's relative path with .file added.
        const bool ignored = NorbGetViewFileInfoByPath(
            s.m_ViewPathInfo.hConnection, 2, W("info\\.view\\.telva\\.errorignore\\" + name + ".file"),
            NORB_VIEW_ERROR_CODE, TRUE, view.get());
        if (c.code == ERROR_NOT_READY) {
            EXPECT_FALSE(ignored) << "a passing failure leaves no mark";
            EXPECT_EQ(m_window.FileUpdates().size(), history);
            continue;
        }
        ASSERT_TRUE(ignored) << c.code;
        EXPECT_EQ(view->dwErrorCode, static_cast<DWORD>(c.code));
        ASSERT_EQ(m_window.FileUpdates().size(), history + 1) << c.code;
        EXPECT_EQ(m_window.FileUpdates().back().operation, 1);
        EXPECT_EQ(m_window.FileUpdates().back().secondCode, 2);
        ASSERT_EQ(m_window.FileNotices().size(), notices + (c.notice ? 1 : 0)) << c.code;
        if (c.notice) {
            const auto notice = m_window.FileNotices().back();
            EXPECT_EQ(notice.captionId, 216u);
            EXPECT_EQ(notice.textId, 648u);
            EXPECT_EQ(notice.folder, W("local"));
            EXPECT_EQ(notice.name, CString(name.c_str()));
        }
    }
}

TEST_F(SpaceSaving, AStalePlaceholderIsRebuiltFromTheNasFile) {
    CTelvaSession& s = OpenPair();
    GiveFakeNas(s);
    // A pair at work, so that its scan queue takes actions.
    s.m_bIsValidSession = 1;
    m_connection.SetReady(true);
    telvatest::WriteFileBytes(P("nas/Public/f.bin"), std::string(5000, 'n'));
    Placeholder("f.bin", 1000);
    // ERROR_INVALID_DATA is the answer that makes the session rebuild the placeholder. The NAS
    // file has 5000 bytes and the placeholder still says 1000.
    m_engine.OnCloudFileCopy([](const fakenorb::CloudFileCopyCall&) { return ERROR_INVALID_DATA; });
    auto request = Request(s, "local/f.bin", 0, 1000);
    s.CloudFileCopy(request.get());
    LONGLONG size = 0;
    TelvaUtils::GetFileSizeEx(&size, FALSE, W("local\\f.bin"));
    EXPECT_EQ(size, 5000) << "the placeholder takes the NAS file's size";
    auto mirror = std::make_unique<NorbViewFileInfo>();
    // The cache tree must take the new size along with the placeholder, or the two would disagree
    // about a file that was just corrected.
    ASSERT_TRUE(NorbGetViewFileInfoByPath(s.m_DestCachePathInfo.hConnection, 2, W("info\\.destcache\\f.bin"),
                                          NORB_VIEW_SIZE, TRUE, mirror.get()));
    EXPECT_EQ(mirror->llFileSize, 5000);
    // Takes the waiting scans off the queue and returns their paths, so the next call sees only
    // what was added since.
    auto scanned = [&] {
        std::vector<std::wstring> paths;
        // Read before the loop, because the queue shrinks with each action taken from it.
        const INT_PTR count = static_cast<INT_PTR>(s.m_ScanFileActQue.GetCount());
        for (INT_PTR i = 0; i < count; ++i) {
            CFileAction* scan = nullptr;
            if (s.m_ScanFileActQue.GetDataAtHead(&scan, TRUE) && scan) {
                paths.emplace_back(static_cast<LPCWSTR>(scan->FileName));
                EXPECT_FALSE(scan->IsDir);
                // An action taken off the queue belongs to the taker, who has to release it.
                CFileActionQueue::DeleteAction(scan);
            }
        }
        return paths;
    };
    EXPECT_EQ(scanned(), std::vector<std::wstring>{std::wstring(s.m_DestPathInfo.szPath) + L"/f.bin"})
        << "the NAS file is scanned again";

    // A NAS file that cannot be opened leaves the placeholder as it is and is still scanned.
    Placeholder("g.bin", 1000);
    auto gone = Request(s, "local/g.bin", 0, 1000);
    s.CloudFileCopy(gone.get());
    TelvaUtils::GetFileSizeEx(&size, FALSE, W("local\\g.bin"));
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(scanned(), std::vector<std::wstring>{std::wstring(s.m_DestPathInfo.szPath) + L"/g.bin"});
    EXPECT_EQ(LogLinesWith(L"AddScanAction failed"), 0u);
}

TEST_F(SpaceSaving, TheFetchCallbackCapsTheRequestAndClosingWaitsForItsWorker) {
    struct Case {
        LONGLONG asked, served;
    };
    telvatest::FakeSession& pair = m_otherPair;
    // The worker routine below captures nothing, so each case hands it its promises through these
    // two pointers.
    static std::promise<LONGLONG>* s_served = nullptr;
    static std::shared_future<void>* s_release = nullptr;
    m_window.m_pfnFetchDataThreadProc = [](LPVOID parameter) -> DWORD {
        auto* request = static_cast<FetchDataRequest*>(parameter);
        // The length is reported first and the worker then held back, so that the test can look at
        // a worker that is certainly still running.
        s_served->set_value(request->llRequiredLength);
        if (s_release)
            s_release->wait();
        // The worker owns the request: it closes its own thread handle and deletes the object, and
        // nobody may touch the request afterwards.
        CloseHandle(request->hThread);
        delete request;
        return 0;
    };
    // 1048576 bytes exceed the limit and are cut down to it; 4096 pass unchanged.
    for (const Case& c : {Case{1048576, TELVA_FETCH_MAX_LENGTH}, Case{4096, 4096}}) {
        std::promise<LONGLONG> served;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        s_served = &served;
        s_release = &released;
        CloudFileCallbackInfo info{};
        info.lpCallbackContext = &pair;
        info.lpVolumeDosName = L"C:";
        info.lpNormalizedPath = L"\\pair\\f.bin";
        info.llTransferKey = 9;
        CloudFileFetchParams params{};
        params.llRequiredFileOffset = 0;
        params.llRequiredLength = c.asked;
        CloudFileMan::OnFetchData(&info, &params);
        // The worker may have set the value already; the promise keeps it until the future is
        // taken.
        std::future<LONGLONG> got = served.get_future();
        ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(got.get(), c.served) << c.asked;
        // Closing a pair relies on this answer: FALSE after 50 ms while the worker is held, TRUE
        // once it has been released and has ended.
        EXPECT_FALSE(CloudFileMan::WaitForFetchWorkers(&pair, 50)) << "its worker still runs";
        release.set_value();
        EXPECT_TRUE(CloudFileMan::WaitForFetchWorkers(&pair, 5000));
    }
    // The pointer would otherwise lead to an object that ended with the loop.
    s_release = nullptr;
    // Without a worker routine the request stays unanswered.
    m_window.m_pfnFetchDataThreadProc = nullptr;
    CloudFileCallbackInfo info{};
    info.lpCallbackContext = &pair;
    CloudFileFetchParams params{};
    params.llRequiredLength = 10;
    CloudFileMan::OnFetchData(&info, &params);
    // A timeout of zero succeeds at once, so the unanswered request was not counted as a worker.
    EXPECT_TRUE(CloudFileMan::WaitForFetchWorkers(&pair, 0));

    // A cancel goes to the controller with the session and the transfer key.
    info.llTransferKey = 31;
    CloudFileMan::OnCancelFetchData(&info, nullptr);
    ASSERT_EQ(m_window.FetchCancels().size(), 1u);
    EXPECT_EQ(m_window.FetchCancels()[0].session, static_cast<ISessionService*>(&pair));
    EXPECT_EQ(m_window.FetchCancels()[0].transferKey, 31);
}

// ---- the local root

TEST_F(SpaceSaving, PairsWithOneLeafOnOneNasGetShortcutsOfTheirOwn) {
    m_pair.nUseSpaceSaving = 0;
    ::mkdir(P("a").c_str(), 0755);
    ::mkdir(P("a/local").c_str(), 0755);
    // The folders a\local and local share their last part, and both pairs use the same NAS, so
    // both would get the same shortcut name.
    m_pair.strMonitoredPath = W("a\\local");
    m_pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\4";
    // The fixture holds one session, so the first pair lives here on the stack. It must stay open,
    // with its name taken, while the second one opens.
    CTelvaSession first(&m_connection, &m_window);
    ASSERT_TRUE(first.Open(m_pair));
    m_pair.strMonitoredPath = W("local");
    m_pair.strRegPath = kPairKey;
    CTelvaSession& second = Open();
    EXPECT_EQ(first.GetQuickAccessName(), L"local (Office)");
    // The first pair keeps the plain name and the later one gets a number. Each name is stored
    // under its pair's own key, so both are found again.
    EXPECT_EQ(second.GetQuickAccessName(), L"local (Office) (1)");
    EXPECT_TRUE(Exists("data/Quick Access/local (Office).lnk"));
    EXPECT_TRUE(Exists("data/Quick Access/local (Office) (1).lnk"));
    EXPECT_NE(telvatest::ReadFileBytes(P("data/Quick Access/local (Office) (1).lnk"))
                  .find("Target=" + win32::WideToUtf8(W("local").GetString())),
              std::string::npos);
    EXPECT_EQ(RegText(L"Software\\Vorn\\Telva\\FolderPairInfo\\4", L"QuickAccessName"), L"local (Office)");
    EXPECT_EQ(RegText(kPairKey, L"QuickAccessName"), L"local (Office) (1)");

    // A new display name replaces the shortcut and the stored name.
    m_connection.m_strDisplayName = L"Home";
    second.UpdateQuickAccessReg(FALSE);
    // No other pair uses local (Home), so the new name needs no number, and the shortcut under the
    // old name is removed.
    EXPECT_FALSE(Exists("data/Quick Access/local (Office) (1).lnk"));
    EXPECT_TRUE(Exists("data/Quick Access/local (Home).lnk"));
    EXPECT_EQ(RegText(kPairKey, L"QuickAccessName"), L"local (Home)");
    // This session is not the fixture's, so the test closes it itself.
    first.Close(FALSE, FALSE, nullptr);
}

TEST_F(SpaceSaving, AStoredNameDifferingOnlyInCaseKeepsItsShortcut) {
    m_pair.nUseSpaceSaving = 0;
    m_pair.strQuickAccessName = L"LOCAL (OFFICE)";
    // Where file names ignore case, both spellings are one file, and deleting the shortcut under
    // the old name would delete the current one. So only the stored spelling is brought up to
    // date.
    telvatest::WriteFileBytes(P("data/Quick Access/LOCAL (OFFICE).lnk"), "");
    CTelvaSession& s = Open();
    EXPECT_TRUE(Exists("data/Quick Access/LOCAL (OFFICE).lnk")) << "the file stays";
    EXPECT_EQ(s.GetQuickAccessName(), L"local (Office)");
    EXPECT_EQ(RegText(kPairKey, L"QuickAccessName"), L"local (Office)");
}

TEST_F(SpaceSaving, AForeignFolderIconStaysUnlessTheUpdateIsForced) {
    auto icon = [&] {
        WCHAR value[261] = {};
        // Section names in an ini file ignore case. Only IconFile is read, the entry the program
        // writes; an icon given as IconResource leaves the result empty.
        GetPrivateProfileStringW(L".shellclassinfo", L"IconFile", L"", value, 260, W("local\\desktop.ini"));
        return std::wstring(value);
    };
    m_pair.nUseSpaceSaving = 0;
    CTelvaSession& s = Open();
    EXPECT_EQ(icon(), L"C:\\Program\\Res\\TelvaFolder.ico") << "a folder without icon gets the program's";
    // The program's own icon is kept current: here the mode's variant.
    s.m_bUseSpaceSaving = 1;
    s.UpdateQuickAccessReg(FALSE);
    EXPECT_EQ(icon(), L"C:\\Program\\Res\\TelvaFolder_space_saving_mode.ico");
    s.m_bUseSpaceSaving = 0;

    // This icon does not come from the program, so the plain update must leave it alone and only
    // the forced one may write IconFile.
    telvatest::WriteFileBytes(P("local/desktop.ini"),
                              "[.ShellClassInfo]\r\nIconResource=C:\\Icons\\mine.ico,0\r\n");
    s.UpdateQuickAccessReg(FALSE);
    EXPECT_EQ(icon(), L"") << "the user's icon stays";
    s.UpdateQuickAccessReg(TRUE);
    EXPECT_EQ(icon(), L"C:\\Program\\Res\\TelvaFolder.ico");
}

TEST_F(SpaceSaving, TheLocalDesktopIniOfAConnectedRootNeverLosesItsData) {
    CTelvaSession& s = OpenPair();
    ASSERT_TRUE(Exists("local/desktop.ini"));
    DWORD pin = 0;
    ASSERT_TRUE(TelvaUtils::GetPlaceholderState(&pin, nullptr, W("local\\desktop.ini")));
    // The file has been turned into a placeholder with pin state 3, which keeps it out of the
    // space saving.
    EXPECT_EQ(pin, 3u) << "excluded";
    (void)s;
}

TEST_F(SpaceSaving, OnlyTheProgramsOwnEntriesLeaveAFolderEmpty) {
    struct Case {
        std::vector<std::string> folders, files;
        // Two tests give two answers: the plain one passes over a fixed set of entries, the
        // extended one also over what the filters and the veto list leave out.
        bool empty, emptyExtended;
    };
    m_pair.nUseSpaceSaving = 0;
    CTelvaSession& s = Open();
    m_connection.m_vetoFiles = {L"*.TMP"};
    m_window.m_pathFilters.ExcludeFolderNames = {L".telva", L"cache"};
    // Case counts differently by source: a.tmp meets the veto *.TMP and Cache the excluded cache,
    // but .Telva and @recycle are not taken for .telva and @Recycle and leave the folder filled.
    const Case cases[] = {
        {{".telva", "@Recycle", ".telvaclient"}, {"desktop.ini"}, true, true},
        {{}, {"DESKTOP.INI", ".telva_sn"}, false, true},
        {{}, {"a.tmp"}, false, true},
        {{"Cache"}, {}, false, true},
        {{"x"}, {}, false, false},
        {{}, {"f.txt"}, false, false},
        {{".Telva"}, {}, false, false},
        {{"@recycle"}, {}, false, false},
        {{}, {}, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = "t" + std::to_string(n++);
        ::mkdir(P(dir).c_str(), 0755);
        for (const std::string& folder : c.folders)
            ::mkdir(P(dir + "/" + folder).c_str(), 0755);
        for (const std::string& file : c.files)
            telvatest::WriteFileBytes(P(dir + "/" + file), "x");
        // A copy of the session's own record with only its path replaced, so the other fields keep
        // the values of a real local root.
        SyncPathInfo record = s.m_MonitoredPathInfo;
        SetSyncPathText(record.szPath, W(dir));
        // 2 is neither TRUE nor FALSE, so both calls have to write an answer.
        BOOL empty = 2, extended = 2;
        EXPECT_EQ(s.IsFolderEmpty(&record, W(dir), nullptr, &empty), 0u) << dir;
        EXPECT_EQ(s.IsFolderEmpty(&record, nullptr, &extended), 0u) << dir;
        EXPECT_EQ(empty, c.empty ? TRUE : FALSE) << dir;
        EXPECT_EQ(extended, c.emptyExtended ? TRUE : FALSE) << dir;
    }

    // A missing folder is empty, but for a NAS record in the extended test.
    SyncPathInfo record = s.m_MonitoredPathInfo;
    SetSyncPathText(record.szPath, W("none"));
    BOOL empty = FALSE;
    EXPECT_EQ(s.IsFolderEmpty(&record, W("none"), nullptr, &empty), 0u);
    EXPECT_TRUE(empty);
    empty = FALSE;
    EXPECT_EQ(s.IsFolderEmpty(&record, nullptr, &empty), 0u);
    EXPECT_TRUE(empty);
    // Type 4 makes the same record a NAS one. There a missing folder is reported as an error, so
    // that it is not mistaken for an empty one.
    record.nConnectionType = 4;
    const DWORD missing = s.IsFolderEmpty(&record, nullptr, &empty);
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
    EXPECT_EQ(s.IsFolderEmpty(&record, W("none"), nullptr, &empty), 0u) << "the plain test: empty";
    // Without a record the return value is 0 as well, so 0 alone does not mean empty; the flag has
    // to be read too.
    EXPECT_EQ(s.IsFolderEmpty(nullptr, nullptr, &empty), 0u);
    EXPECT_FALSE(empty) << "no record, no answer";
}

TEST_F(SpaceSaving, TheRootPathTakesItsParentsCaseFromTheDiskAndGivesTheDiskItsOwnName) {
    m_pair.nUseSpaceSaving = 0;
    CTelvaSession& s = Open();
    ::mkdir(P("Parent").c_str(), 0755);
    ::mkdir(P("Parent/Child").c_str(), 0755);
    const std::wstring scratch = W().GetString();
    SyncPathInfo record = s.m_MonitoredPathInfo;
    // The parent is spelled differently from the disk and the last part alike. Only the parent
    // changes, and both path fields of the record are corrected.
    SetSyncPathText(record.szPath, (scratch + L"\\PARENT\\Child").c_str());
    SetSyncPathText(record.szConnectPath, (scratch + L"\\PARENT\\Child").c_str());
    s.UpdateDisplaySyncPath(&record);
    EXPECT_EQ(std::wstring(record.szConnectPath), scratch + L"\\Parent\\Child");
    EXPECT_EQ(std::wstring(record.szPath), scratch + L"\\Parent\\Child");

    // Now the last part differs. It is the name the user configured, so the record keeps CHILD and
    // the folder on disk is renamed from Child.
    SetSyncPathText(record.szPath, (scratch + L"\\Parent\\CHILD").c_str());
    SetSyncPathText(record.szConnectPath, (scratch + L"\\Parent\\CHILD").c_str());
    s.UpdateDisplaySyncPath(&record);
    EXPECT_EQ(std::wstring(record.szConnectPath), scratch + L"\\Parent\\CHILD")
        << "the configured name stays";
    EXPECT_TRUE(Exists("Parent/CHILD")) << "and the folder on disk takes it";
    EXPECT_FALSE(Exists("Parent/Child"));

    // A NAS record or one without a root is left alone.
    record.nConnectionType = 4;
    // Both parts differ from the disk here, so a correction of either one would show.
    SetSyncPathText(record.szConnectPath, (scratch + L"\\PARENT\\child").c_str());
    s.UpdateDisplaySyncPath(&record);
    EXPECT_EQ(std::wstring(record.szConnectPath), scratch + L"\\PARENT\\child");
}

} // namespace
