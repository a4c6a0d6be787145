// Named events, mutexes and semaphores: names, Windows lifetime within and between
// processes, and what a process that dies leaves behind.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <string>
#include <thread>

namespace {

using telvatest::TelvaTest;

// Child arguments and share names reach the tests as UTF-8, while the calls under test take wide
// strings. The result is a temporary, so a `.c_str()` taken from it is good only until the end of
// the full expression, which covers the one call it is passed to.
std::wstring W(const std::string& s) {
    return win32::Utf8ToWide(s);
}

// Files of named objects in the runtime folder.
int ObjectFiles() {
    // Counts one file per object, not per handle: a semaphore with two open handles still gives 1.
    // The folder is shared by every named object of the runtime, so an exact count holds only
    // while the test has no other named object open.
    int count = 0;
    DIR* dir = opendir((win32::Places().runtime + "/objects").c_str());
    // A folder that cannot be opened counts as holding no objects, so the answer is 0 rather than
    // an error.
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir))
        if (std::string(e->d_name).size() > 4 && std::string(e->d_name).rfind(".obj") != std::string::npos)
            ++count;
    closedir(dir);
    return count;
}

// The tests that start a child share one handshake: the parent makes a manual-reset event, the
// child sets it once it has reached the wanted state, and `Signalled` waits for that before the
// test goes on.
class NamedObjectTest : public TelvaTest {
protected:
    // Waits (bounded) for an event a child sets; reports the child's exit when it died.
    ::testing::AssertionResult Signalled(HANDLE event, telvatest::ChildProcess& child) {
        // A hundred slices of 100 ms bound the wait to about ten seconds. Slicing lets the loop
        // notice within a slice or so that the child has ended, instead of sitting out the whole
        // time for an event that can no longer come.
        for (int i = 0; i < 100; ++i) {
            // The event is tried before the child's state. A successful wait would use up an
            // auto-reset event; the callers pass manual-reset ones, which stay set until they are
            // reset.
            if (WaitForSingleObject(event, 100) == WAIT_OBJECT_0)
                return ::testing::AssertionSuccess();
            if (child.Wait(0) >= 0)
                return ::testing::AssertionFailure() << "the child ended with " << child.Wait(0);
        }
        return ::testing::AssertionFailure() << "the child never signalled";
    }
};

TEST_F(NamedObjectTest, LocalAndGlobalPrefixesNameOneObject) {
    // Made manual-reset and unsignalled. The third handle below asks for the opposite of both,
    // auto-reset and signalled, so the later waits show whose attributes hold.
    HANDLE local = CreateEventW(nullptr, TRUE, FALSE, L"Local\\TelvaTestEvent");
    ASSERT_NE(local, nullptr);
    // A create call that succeeds still tells new from existing through the last error alone: 0
    // for new, 183 for existing. It has to be read before another call can change it.
    EXPECT_EQ(GetLastError(), 0u) << "a new name";
    HANDLE global = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\TelvaTestEvent");
    ASSERT_NE(global, nullptr) << "Global\\ names the same per-user object";
    HANDLE bare = CreateEventW(nullptr, FALSE, TRUE, L"TelvaTestEvent");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "an existing name opens it with 183";
    EXPECT_EQ(WaitForSingleObject(bare, 0), WAIT_TIMEOUT)
        << "and keeps its state (not the initial state asked)";
    // One set through the second handle has to satisfy waits through the first and the third. Were
    // the object auto-reset, the wait on `local` would take the signal and the wait on `bare`
    // would time out.
    ASSERT_TRUE(SetEvent(global));
    EXPECT_EQ(WaitForSingleObject(local, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(bare, 0), WAIT_OBJECT_0) << "still manual-reset, as created";
    for (HANDLE h : {local, global, bare})
        CloseHandle(h);
}

TEST_F(NamedObjectTest, NamesAndKindsWindowsRefuses) {
    // Clearing the last error before each refused call makes sure that the code read afterwards
    // comes from that call and not from an earlier one.
    SetLastError(0);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Local\\TelvaMissing"), nullptr)
        << "a missing name should fail with ERROR_FILE_NOT_FOUND";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Events, mutexes and semaphores share one set of names. While this mutex is open, the name
    // refuses both the creation of an event and the opening of a semaphore, even through the other
    // prefix.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\TelvaKind");
    ASSERT_NE(mutex, nullptr);
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"Local\\TelvaKind"), nullptr)
        << "a name held by a mutex should fail with ERROR_INVALID_HANDLE";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Global\\TelvaKind"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);

    // Each name breaks a different rule: nothing after the prefix, a further backslash after the
    // prefix, and a length of 261 where MAX_PATH is 260. Each has an error of its own, so a
    // general failure code would not pass.
    struct Bad {
        std::wstring name;
        DWORD error;
    } bad[] = {
        {L"Local\\", ERROR_INVALID_NAME},
        {L"Local\\a\\b", ERROR_PATH_NOT_FOUND},
        {std::wstring(261, L'n'), ERROR_FILENAME_EXCED_RANGE},
    };
    // Failures name the entry by its length, 6, 9 or 261 characters, which is enough to tell the
    // three apart.
    for (const auto& b : bad) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, 1, 1, b.name.c_str()), nullptr) << "name of " << b.name.size();
        EXPECT_EQ(GetLastError(), b.error) << "name of " << b.name.size();
    }
}

TEST_F(NamedObjectTest, ObjectIsGoneWithItsLastHandle) {
    HANDLE a = CreateSemaphoreW(nullptr, 1, 5, L"Local\\TelvaLifetime");
    HANDLE b = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, L"Local\\TelvaLifetime");
    ASSERT_NE(b, nullptr);
    // Both handles lead to one object, so one file is expected. This also makes the 0 after the
    // last close meaningful, because the count has been seen at 1.
    EXPECT_EQ(ObjectFiles(), 1);
    CloseHandle(a);
    LONG previous = -1;
    // Adding 2 to the initial count of 1 gives 3, within the maximum of 5. The previous count of 1
    // shows that the state outlived the handle that created it.
    EXPECT_TRUE(ReleaseSemaphore(b, 2, &previous)) << "another handle keeps it";
    EXPECT_EQ(previous, 1);
    CloseHandle(b);
    EXPECT_EQ(ObjectFiles(), 0) << "the last close removes the object";
    SetLastError(0);
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Local\\TelvaLifetime"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The old semaphore ended with a count of 3. This one asks for 0, so a wait that times out
    // proves that no count was carried over from the object of the same name.
    HANDLE again = CreateSemaphoreW(nullptr, 0, 1, L"Local\\TelvaLifetime");
    EXPECT_EQ(GetLastError(), 0u) << "a new object, not 183";
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT) << "with the new initial count";
    CloseHandle(again);
}

TEST_F(NamedObjectTest, NamedMutexKeepsMutexRules) {
    HANDLE owned = CreateMutexW(nullptr, TRUE, L"Local\\TelvaMutex");
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    // Creation with initial ownership took the mutex once and this wait takes it a second time.
    // Two releases are therefore needed further down, and the third must fail.
    EXPECT_EQ(WaitForSingleObject(owned, 0), WAIT_OBJECT_0) << "re-entrant";
    // `otherRelease` starts non-zero, so finding it false proves that the release ran and was
    // refused. The other three start at 0, which none of their expected codes equals.
    DWORD otherWait = 0, otherCreate = 0, otherRelease = 1, otherError = 0;
    // Ownership belongs to a thread, so the refusals can only be seen from a second one; on this
    // thread the wait would simply re-enter. Results are stored there and checked here after the
    // join, which also rules out a race on the plain variables.
    std::thread([&] {
        HANDLE mine = CreateMutexW(nullptr, TRUE, L"Local\\TelvaMutex");
        otherCreate = GetLastError();
        otherWait = WaitForSingleObject(mine, 0);
        SetLastError(0);
        otherRelease = ReleaseMutex(mine);
        otherError = GetLastError();
        CloseHandle(mine);
    }).join();
    EXPECT_EQ(otherCreate, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(otherWait, WAIT_TIMEOUT) << "creating an existing mutex with initial owner does not take it";
    EXPECT_FALSE(otherRelease) << "should fail with ERROR_NOT_OWNER";
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(owned));
    EXPECT_TRUE(ReleaseMutex(owned));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(owned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // The mutex is free at this point because both holds were released, so the new thread's wait
    // takes it. The thread then ends without a release, which is what abandons it.
    std::thread([&] { WaitForSingleObject(owned, 0); }).join();
    EXPECT_EQ(WaitForSingleObject(owned, 0), WAIT_ABANDONED) << "a thread that ended owning it abandons it";
    // WAIT_ABANDONED still hands over ownership, so the mutex has to be released like after any
    // other successful wait.
    ReleaseMutex(owned);
    CloseHandle(owned);
}

TEST_F(NamedObjectTest, WaitsMixNamedAndLocalObjects) {
    HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE named = CreateEventW(nullptr, FALSE, FALSE, L"Local\\TelvaMixed");
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 2, L"Local\\TelvaMixedSem");
    HANDLE any[] = {local, named};
    // Starts at a value that no expected wait result has, so a waiter that never stored an answer
    // would show up in the comparison.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, any, FALSE, 5000); });
    // Without this the event could be set before the waiter reaches its wait. The wait would then
    // return at once, and waking a blocked one would go untested.
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    SetEvent(named);
    waiter.join();
    // The answer is WAIT_OBJECT_0 plus the index in the array: `named` stands second, so 1 is
    // added.
    EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(named, 0), WAIT_TIMEOUT) << "the wait reset the auto-reset event";

    // The semaphore's count is 0, so the wait for all must fail although both events are set. The
    // auto-reset event shows whether the failed wait took anything: it has to be still set
    // afterwards.
    HANDLE all[] = {named, sem, local};
    SetEvent(named);
    SetEvent(local);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(named, 0), WAIT_OBJECT_0) << "nothing taken by the failed wait for all";
    // The check just above used up the auto-reset event, so it is set again; the manual-reset one
    // is still set. With one count released all three are ready, and the successful wait takes
    // that count, which leaves the semaphore at 0.
    SetEvent(named);
    ReleaseSemaphore(sem, 1, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
    for (HANDLE h : {local, named, sem})
        CloseHandle(h);
}

// ---- between processes ----

TELVA_CHILD(named_set_event) {
    // Opens only and never creates, so the parent must have made the event first. The distinct
    // exit codes tell which step failed: 10 for the open, 11 for the set.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, W(args.at(0)).c_str());
    if (!event)
        return 10;
    return SetEvent(event) ? 0 : 11;
}

TEST_F(NamedObjectTest, EventSetInAnotherProcessWakesTheWait) {
    // Made before the child starts, because the child fails with 10 if the name is missing. The
    // two sides use different prefixes, so the test also shows that both reach one object across
    // processes.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Local\\TelvaCrossEvent");
    auto child = telvatest::StartChild("named_set_event", {"Global\\TelvaCrossEvent"});
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(child.Wait(), 0);
    CloseHandle(event);
}

// Plays the first start of a single-instance program: it creates the semaphore, takes its only
// count and stays alive holding it. It never releases or closes, so only its death can free the
// name.
TELVA_CHILD(named_semaphore_holder) {
    HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, W(args.at(0)).c_str());
    if (!sem)
        return 10;
    // Read straight after the creation, since the wait that follows may change the last error.
    if (GetLastError() != 0)
        return 11; // must be the one that creates it
    if (WaitForSingleObject(sem, 0) != WAIT_OBJECT_0)
        return 12;
    // The ready event is set only after the count has been taken. When the parent sees it, a
    // second process is sure to find the count at 0.
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, W(args.at(1)).c_str());
    if (!ready || !SetEvent(ready))
        return 13;
    Sleep(INFINITE);
    return 0;
}

TELVA_CHILD(named_semaphore_second) {
    // Asks for an initial count of 1, which an existing semaphore ignores. The wait below would
    // succeed if the request were honoured, so its time-out shows that the count is still the one
    // the first process left.
    HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, W(args.at(0)).c_str());
    if (!sem)
        return 10;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return 11;
    if (WaitForSingleObject(sem, 200) != WAIT_TIMEOUT)
        return 12; // the first process holds the only count
    HANDLE checked = OpenEventW(EVENT_MODIFY_STATE, FALSE, W(args.at(1)).c_str());
    if (!checked || !SetEvent(checked))
        return 13;
    Sleep(INFINITE);
    return 0;
}

TEST_F(NamedObjectTest, NamedSemaphoreLimitsASecondProcessAndDiesWithBoth) {
    const std::string name = "Local\\TelvaSingleInstance";
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"Local\\TelvaFirstReady");
    HANDLE checked = CreateEventW(nullptr, TRUE, FALSE, L"Local\\TelvaSecondChecked");
    auto first = telvatest::StartChild("named_semaphore_holder", {name, "Local\\TelvaFirstReady"});
    // The second child may start only after the first holds the count; started earlier, it could
    // become the creator itself and exit with 11.
    ASSERT_TRUE(Signalled(ready, first));
    auto second = telvatest::StartChild("named_semaphore_second", {name, "Local\\TelvaSecondChecked"});
    ASSERT_TRUE(Signalled(checked, second))
        << "the second process should find the semaphore (183) and be refused";

    // Both children are killed in their endless sleep, so neither closes a handle. Both have to be
    // gone before the creation below, because either one alone would keep the old object alive and
    // give 183.
    first.Kill();
    second.Kill();
    HANDLE fresh = CreateSemaphoreW(nullptr, 1, 1, W(name).c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "after both holders died a new start creates it afresh, without 183";
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0) << "with its full count";
    CloseHandle(fresh);
    CloseHandle(ready);
    CloseHandle(checked);
}

TELVA_CHILD(named_mutex_owner) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, W(args.at(0)).c_str());
    // Ownership comes with the creation only when the mutex is new, so an existing name counts as
    // a failure here. The parent uses this later to learn that the abandoned mutex is really gone.
    if (!mutex || GetLastError() != 0)
        return 10;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, W(args.at(1)).c_str());
    if (!ready || !SetEvent(ready))
        return 11;
    Sleep(INFINITE);
    return 0;
}

TEST_F(NamedObjectTest, MutexOfAKilledProcessIsAbandonedToTheWaiter) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"Local\\TelvaOwnerReady");
    auto owner =
        telvatest::StartChild("named_mutex_owner", {"Local\\TelvaRestart", "Local\\TelvaOwnerReady"});
    ASSERT_TRUE(Signalled(ready, owner));
    // This handle keeps the mutex alive when its owner dies. That is why the waiter below gets an
    // abandoned mutex and not an object made afresh.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\TelvaRestart");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT) << "the other process owns it";

    std::atomic<DWORD> result{0xDEAD};
    // The thread that got the mutex must also release it. If it ended while still owning it, the
    // mutex would be abandoned a second time and the later check would not see a plain
    // WAIT_OBJECT_0.
    std::thread waiter([&] {
        result = WaitForSingleObject(mutex, 20000);
        if (result == WAIT_ABANDONED)
            ReleaseMutex(mutex);
    });
    // The owner may die only once the waiter is blocked; otherwise the test would cover a wait
    // that begins after the death, not one that is woken by it.
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    owner.Kill();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_ABANDONED) << "the blocked wait gets the mutex of the dead owner";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "reported once";
    ReleaseMutex(mutex);
    CloseHandle(mutex);

    // Nobody holds it now: the next start makes it afresh and owns it.
    ResetEvent(ready);
    // The reset above is needed because the manual-reset event is still set from the first owner;
    // without it the next wait would return before this child had done anything. If the old mutex
    // still existed, the child would exit with 10 and `Signalled` would report it.
    owner = telvatest::StartChild("named_mutex_owner", {"Local\\TelvaRestart", "Local\\TelvaOwnerReady"});
    ASSERT_TRUE(Signalled(ready, owner));
    owner.Kill();
    HANDLE next = CreateMutexW(nullptr, TRUE, L"Local\\TelvaRestart");
    EXPECT_EQ(GetLastError(), 0u) << "a crash never blocks the next start";
    // A release succeeds only for the owner, so this proves that the request for initial ownership
    // was honoured, which happens only for a new mutex.
    EXPECT_TRUE(ReleaseMutex(next)) << "and the new one is owned";
    CloseHandle(next);
    CloseHandle(ready);
}

} // namespace
