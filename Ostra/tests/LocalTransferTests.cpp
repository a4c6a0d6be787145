// Copies and moves between connections, and downloads from a NAS through a temporary file,
// between local folders and a NAS connection that moves real bytes.
#include "FakeNas.h"
#include "LocalTestSupport.h"

#include "OstraState.h"
#include "VCloudFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ostratest;

// Builds a text in which a lost, repeated or shifted block shows up. Steps of 7 through 26 letters
// visit every letter before repeating, and i / 4096 moves the sequence on by one letter per 4096
// bytes. Byte 0 is 'a', byte 1 is 'h', byte 4096 is 'v' where the plain sequence would give 'u'.
// Mebibytes start differently too: 'a' at 0, 'u' at 1 MiB, 'o' at 2 MiB.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    // i / 4096 is integer division, so the extra step stays the same within a 4096-byte stretch.
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return s;
}

// What a progress routine was told, call by call.
struct Progress {
    // One report, with the 64-bit values already taken out of their LARGE_INTEGER so that tests
    // compare plain numbers.
    struct Call {
        LONGLONG total, done;
        DWORD reason;
    };
    // Kept in call order. Entry 0 is the report made before any data moved, entry 1 the one after
    // the first block.
    std::vector<Call> calls;
    // Not owned: it points at the same LONG the test hands to the copy as its cancel flag, so that
    // variable must outlive the copy.
    LONG* cancelAfterFirstBlock = nullptr;
    // Left empty, nothing is cut. Otherwise the file is shortened while the copy is running,
    // between its first and second block.
    std::string truncateAfterFirstBlock; // a POSIX path to cut to half a block

    // Static because the copy takes a plain function pointer; the object comes back through the
    // data argument, so a test passes the address of its Progress together with this routine. The
    // checks inside are EXPECT ones, since a fatal gtest assertion needs a function that returns
    // void.
    static DWORD CALLBACK Routine(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER streamSize,
                                  LARGE_INTEGER streamDone, DWORD stream, DWORD reason, HANDLE, HANDLE,
                                  LPVOID data) {
        auto* self = static_cast<Progress*>(data);
        // The file is reported as a single stream, so the stream's numbers must equal the file's
        // in every call.
        EXPECT_EQ(streamSize.QuadPart, total.QuadPart);
        EXPECT_EQ(streamDone.QuadPart, done.QuadPart);
        EXPECT_EQ(stream, 1u);
        self->calls.push_back({total.QuadPart, done.QuadPart, reason});
        // The second report is the first that follows copied data, because the opening one has 0
        // bytes done. Acting exactly here puts the cancel or the cut in the middle of a 3 MiB
        // copy, with one block done and two to come.
        if (self->calls.size() == 2) {
            if (self->cancelAfterFirstBlock)
                *self->cancelAfterFirstBlock = 1;
            if (!self->truncateAfterFirstBlock.empty()) {
                // Leaves 1,572,864 bytes: the mebibyte already copied and half of the next. The
                // copy then meets the end of the file before the size it announced at the start.
                EXPECT_EQ(::truncate(self->truncateAfterFirstBlock.c_str(), (1 << 20) + (1 << 19)), 0);
            }
        }
        // The routine asks to go on each time, so a copy that stops was stopped by the flag or by
        // the source, never by this return value.
        return PROGRESS_CONTINUE;
    }
};

// Sets local files, opened through the exports, against files of a fake NAS that are opened on the
// connection object directly. The two kinds are also closed differently: local objects with
// OstraCloseFile, NAS objects with CloseFile on the connection that opened them.
class Copies : public LocalTest {
protected:
    // With no connection given the export picks the default local one. A failed open is reported
    // but does not stop the test, and the result is then whatever the export left in the pointer,
    // which starts as null. In this class and those derived from it the name hides the base
    // fixture's Local(CVConnection*) cast.
    CVFile* Local(const std::string& rel, DWORD disposition = OPEN_EXISTING, CVConnection* c = nullptr) {
        CVFile* file = nullptr;
        EXPECT_EQ(OpenFileObject(c, 0, W(rel), GENERIC_READ | GENERIC_WRITE, disposition, &file), 0) << rel;
        return file;
    }
    // Goes round the exports and asks the fake itself, so the object belongs to m_nas and the test
    // gives it back with m_nas.CloseFile.
    CVFile* Nas(const std::wstring& path, DWORD disposition = OPEN_EXISTING) {
        CVFile* file = nullptr;
        EXPECT_EQ(m_nas.OpenFile(0, path.c_str(), GENERIC_READ, 7, disposition, 0, 0, FALSE, nullptr, 1,
                                 nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
                  0);
        return file;
    }
    // gtest builds a new fixture object per test, so the fake's files, counters and recorded calls
    // start afresh, and tests can compare its counters with absolute numbers such as 1.
    FakeNas m_nas;
};

// Pins down the exact sequence of progress reports: one before the data, then one per block with
// the running total.
TEST_F(Copies, ABlockCopyReportsEachMebibyteAndTheEnd) {
    // 3,145,729 bytes: three full mebibytes and one byte over, so the last block is a single byte
    // and the final report differs from the third block's.
    const size_t size = (3u << 20) + 1;
    Put(P("src"), Pattern(size));
    CVFile* source = Local("src");
    CVFile* destination = Local("dst", CREATE_NEW);
    Progress progress;
    ASSERT_EQ(OstraCopyFile(source, destination, &Progress::Routine, &progress, nullptr, 0, nullptr), 0);
    const LONGLONG total = static_cast<LONGLONG>(size);
    // Pairs of bytes done and reason. Reason 1 is CALLBACK_STREAM_SWITCH, sent once at the start;
    // 0 is CALLBACK_CHUNK_FINISHED, sent after each block. The last pair goes from 3,145,728 to
    // 3,145,729.
    const std::vector<std::pair<LONGLONG, DWORD>> expected = {
        {0, 1}, {1 << 20, 0}, {2 << 20, 0}, {3 << 20, 0}, {total, 0}};
    // Fatal, because the loop below indexes progress.calls by the expected length.
    ASSERT_EQ(progress.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(progress.calls[i].total, total);
        EXPECT_EQ(progress.calls[i].done, expected[i].first) << i;
        EXPECT_EQ(progress.calls[i].reason, expected[i].second) << i;
    }
    OstraCloseFile(source);
    OstraCloseFile(destination);
    EXPECT_EQ(Get(P("dst")), Get(P("src")));
}

// Whatever cuts a copy short must come back as an error code, even when some blocks have already
// been written to the destination.
TEST_F(Copies, ACopyThatStopsShortIsNoSuccess) {
    Put(P("src"), Pattern(3u << 20));
    struct Case {
        const char* what;
        bool cancelAtStart, cancelAfterBlock, truncate;
        int code;
    } const cases[] = {
        {"cancelled before", true, false, false, ERROR_REQUEST_ABORTED},
        {"cancelled after a block", false, true, false, ERROR_REQUEST_ABORTED},
        {"a source that shrinks", false, false, true, ERROR_HANDLE_EOF},
    };
    for (const Case& k : cases) {
        // Written anew in each round, as the truncating case leaves a shorter file on disk. The
        // destination is opened with CREATE_ALWAYS for a like reason: it remains from the round
        // before.
        Put(P("src"), Pattern(3u << 20));
        CVFile* source = Local("src");
        CVFile* destination = Local("dst", CREATE_ALWAYS);
        // One variable serves both ways of cancelling. It is either 1 before the copy starts, or 0
        // until the progress routine sets it through its pointer after the first block.
        LONG cancel = k.cancelAtStart ? 1 : 0;
        Progress progress;
        if (k.cancelAfterBlock)
            progress.cancelAfterFirstBlock = &cancel;
        if (k.truncate)
            progress.truncateAfterFirstBlock = P("src");
        EXPECT_EQ(OstraCopyFile(source, destination, &Progress::Routine, &progress, &cancel, 0, nullptr),
                  k.code)
            << k.what;
        OstraCloseFile(source);
        OstraCloseFile(destination);
    }
    CVFile* folder = nullptr;
    // A folder opens successfully as a file object, so it is the copy that has to refuse it.
    ASSERT_EQ(OpenFileObject(nullptr, 0, W(), FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    CVFile* destination = Local("dst", CREATE_ALWAYS);
    EXPECT_EQ(OstraCopyFile(folder, destination, nullptr, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED)
        << "a folder reads nothing";
    OstraCloseFile(folder);
    OstraCloseFile(destination);
    // Two null objects are an invalid argument, a different answer from that for a pair of objects
    // no route can serve.
    EXPECT_EQ(OstraCopyFile(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_PARAMETER);
}

// The route depends on which side is the NAS file. As destination it takes the data in (copyFrom),
// as source it gives the data out (copyTo), and with a NAS file on both sides there is no local
// end to read or write, so the copy is refused.
TEST_F(Copies, TheSideThatCannotBePositionedMovesTheData) {
    Put(P("up.txt"), "to the nas");
    CVFile* local = Local("up.txt");
    CVFile* remote = Nas(L"/Public/Sync/up.txt", CREATE_ALWAYS);
    EXPECT_EQ(OstraCopyFile(local, remote, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(m_nas.copyFrom, 1) << "the NAS file pulls from the local one";
    EXPECT_EQ(m_nas.files[L"/Public/Sync/up.txt"], "to the nas");

    // Placed straight into the fake's file table, so the download has content that no upload
    // produced.
    m_nas.files[L"/Public/Sync/down.txt"] = "from the nas";
    CVFile* source = Nas(L"/Public/Sync/down.txt");
    CVFile* target = Local("down.txt", CREATE_NEW);
    EXPECT_EQ(OstraCopyFile(source, target, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(m_nas.copyTo, 1);
    // Both objects come from m_nas, so sharing one connection does not make a NAS-to-NAS copy
    // possible here.
    EXPECT_EQ(OstraCopyFile(source, remote, nullptr, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED)
        << "NAS to NAS";
    for (CVFile* f : {local, target})
        OstraCloseFile(f);
    // These two were opened by the fake, so they go back to it rather than through the export.
    m_nas.CloseFile(remote);
    m_nas.CloseFile(source);
    EXPECT_EQ(Get(P("down.txt")), "from the nas");
}

// A chunk is found by arithmetic alone: it starts at index times chunk size and ends a chunk later
// or at the end of the file. The test cuts a file into chunks, tries the index at the boundary,
// and puts the file together again out of order.
TEST_F(Copies, ChunksAreNumberedPiecesOfTheFile) {
    // 2,097,252 bytes, which at 1 MiB per chunk gives two full chunks and a third of 100 bytes.
    const std::string data = Pattern((2u << 20) + 100);
    Put(P("src"), data);
    CVFile* source = Local("src");
    const LONGLONG chunk = 1 << 20;
    for (DWORD index = 0; index < 3; ++index) {
        CVFile* piece = Local("part" + std::to_string(index), CREATE_NEW);
        Progress progress;
        ASSERT_EQ(
            OstraCopyFileToChunk(source, piece, &Progress::Routine, &progress, nullptr, 0, 0, chunk, index),
            0);
        // Progress is told in terms of the whole file. The chunk with index 2 opens with 2,097,152
        // done out of 2,097,252, not with 0 out of 100.
        EXPECT_EQ(progress.calls.front().done, index * chunk) << "offset plus bytes done";
        EXPECT_EQ(progress.calls.front().total, static_cast<LONGLONG>(data.size()));
        OstraCloseFile(piece);
    }
    OstraCloseFile(source);
    // A size that chunks of 1000 divide evenly: indexes 0 to 2 start at 0, 1000 and 2000, while
    // index 3 would start at 3000, where nothing is left. It is refused instead of yielding an
    // empty piece.
    Put(P("exact"), Pattern(3000));
    source = Local("exact");
    CVFile* piece = Local("part3", CREATE_NEW);
    EXPECT_EQ(OstraCopyFileToChunk(source, piece, nullptr, nullptr, nullptr, 0, 0, 1000, 3),
              ERROR_INVALID_PARAMETER)
        << "index times chunk size equal to the file size";
    // Uses the same two objects as the refused call, which therefore has to leave both of them
    // open and usable.
    EXPECT_EQ(OstraCopyFileToChunk(source, piece, nullptr, nullptr, nullptr, 0, 0, 1000, 2), 0);
    OstraCloseFile(piece);
    OstraCloseFile(source);
    EXPECT_EQ(Get(P("part3")), Pattern(3000).substr(2000));
    // The last chunk holds just the 100 bytes that remain and is not padded to the chunk size.
    EXPECT_EQ(Get(P("part2")), data.substr(2 << 20));

    CVFile* whole = Local("whole", CREATE_NEW);
    // Starting with index 2 makes the first write land at offset 2,097,152 of a file that is still
    // empty. A copy that appended the pieces would put the last 100 bytes first.
    for (DWORD index : {2u, 0u, 1u}) {
        CVFile* part = Local("part" + std::to_string(index));
        // The size of the finished file is passed along with every piece, since a piece alone
        // cannot tell it.
        ASSERT_EQ(OstraCopyFileFromChunk(part, whole, nullptr, nullptr, nullptr, 0, 0,
                                         static_cast<LONGLONG>(data.size()), chunk, index),
                  0);
        OstraCloseFile(part);
    }
    OstraCloseFile(whole);
    EXPECT_EQ(Get(P("whole")), data) << "the pieces in any order make the file";
}

// Two local connections on sibling folders stand for different connections, which keeps the NAS
// out of it. The test follows who owns the file object afterwards as closely as it follows the
// bytes.
TEST_F(Copies, ToAPathAcrossConnectionsCopiesOrMovesAndRefusesFolders) {
    MakeDir(P("a"));
    MakeDir(P("b"));
    MakeDir(P("b/target"));
    Put(P("b/target/keep.txt"), "keep");
    Put(P("a/f.txt"), Pattern(5000));
    // Both are closed by the fixture's tear-down, after the test has closed its file objects.
    CVConnection* first = OpenRoot(W("a"));
    CVConnection* second = OpenRoot(W("b"));
    ASSERT_TRUE(first && second);

    CVFile* folder = nullptr;
    ASSERT_EQ(OpenFileObject(first, 0, L"\\", FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    CVFile* out = nullptr;
    // The destination exists and has a file in it, so a route that replaced or emptied it before
    // refusing the folder would be noticed.
    EXPECT_EQ(OstraCopyFileToPath(folder, second, (W("b") + L"\\target").c_str(), nullptr, nullptr, nullptr,
                                  0, FALSE, nullptr, &out),
              ERROR_NOT_SUPPORTED);
    // The move takes the address of the caller's pointer because it may put another object there.
    // A separate cell is used here, and the folder object is closed through the first pointer
    // after the refusal.
    CVFile* cell = folder;
    EXPECT_EQ(OstraMoveFileToPath(&cell, second, (W("b") + L"\\target").c_str(), 0, FALSE, nullptr, nullptr),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Get(P("b/target/keep.txt")), "keep") << "the destination folder keeps its files";
    OstraCloseFile(folder);

    CVFile* file = nullptr;
    // Opened for reading only, which is enough for a copy; the move further down opens the file
    // with write access as well.
    ASSERT_EQ(OpenFileObject(first, 0, L"\\f.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    ASSERT_EQ(OstraCopyFileToPath(file, second, (W("b") + L"\\copy.txt").c_str(), nullptr, nullptr, nullptr,
                                  0, FALSE, nullptr, &out),
              0);
    // On success the caller receives an open object on the destination and has to close it.
    ASSERT_NE(out, nullptr) << "the new object is handed out";
    EXPECT_EQ(out->GetConnection(), second);
    OstraCloseFile(out);
    out = nullptr;
    // The same call as before with flag 0x1 added; copy.txt is there from the first copy, so the
    // flag alone decides the outcome.
    EXPECT_EQ(OstraCopyFileToPath(file, second, (W("b") + L"\\copy.txt").c_str(), nullptr, nullptr, nullptr,
                                  0x1, FALSE, nullptr, &out),
              ERROR_FILE_EXISTS)
        << "fail if it exists";
    // The last argument is null: a caller with no use for the new object need not take it.
    ASSERT_EQ(OstraCopyFileToPath(file, first, (W("a") + L"\\same.txt").c_str(), nullptr, nullptr, nullptr, 0,
                                  FALSE, nullptr, nullptr),
              0)
        << "on one connection the connection copies";
    OstraCloseFile(file);
    EXPECT_EQ(Get(P("b/copy.txt")), Get(P("a/f.txt")));
    EXPECT_EQ(Get(P("a/same.txt")), Get(P("a/f.txt")));

    ASSERT_EQ(OpenFileObject(first, 0, L"\\f.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, &file), 0);
    // Read before the move, because the source file is gone by the time the destination is
    // compared.
    const std::string moved = Get(P("a/f.txt"));
    ASSERT_EQ(
        OstraMoveFileToPath(&file, second, (W("b") + L"\\moved.txt").c_str(), 0, FALSE, nullptr, nullptr), 0);
    // The pointer now refers to another object than the one passed in. Only this one is closed by
    // the test; the source object is no longer the caller's.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetConnection(), second) << "the caller now holds the destination";
    OstraCloseFile(file);
    EXPECT_EQ(Get(P("b/moved.txt")), moved);
    EXPECT_FALSE(Exists(P("a/f.txt"))) << "the source goes after all of it was copied";
}

// The exports that hand their arguments to one connection operation: what each refuses
// before anything is asked, and what the operation is given.

TEST_F(Copies, AMoveBetweenTwoFilesRefusesWhatNoRouteServesAndDeletesTheSourceAfterTheCopy) {
    // The order matters: all refusals run first against files that must stay untouched, and then
    // the same NAS object receives the one move that works.
    Put(P("a.txt"), "moved");
    Put(P("keep.txt"), "kept");
    CVFile* local = Local("keep.txt");
    CVFile* remote = Nas(L"/Public/Sync/x.txt", CREATE_ALWAYS);
    // A second fake, so that two NAS files can belong to different connections.
    FakeNas other;
    CVFile* elsewhere = nullptr;
    ASSERT_EQ(other.OpenFile(0, L"/Public/Sync/y.txt", GENERIC_READ, 7, CREATE_ALWAYS, 0, 0, FALSE, nullptr,
                             1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &elsewhere),
              0);
    CVFile* folder = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W(), FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    // Its connection is null and it lives on the stack; it is only ever passed to calls that must
    // turn it down.
    FakeNasFile unowned(nullptr);
    struct Case {
        const char* what;
        CVFile* source;
        CVFile* destination;
        int code;
    } const cases[] = {
        {"no source", nullptr, remote, ERROR_INVALID_PARAMETER},
        {"no destination", local, nullptr, ERROR_INVALID_PARAMETER},
        {"a source without a connection", &unowned, remote, ERROR_INVALID_PARAMETER},
        {"a folder to another connection", folder, remote, ERROR_NOT_SUPPORTED},
        {"between two NAS connections", remote, elsewhere, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstraMoveFile(c.source, c.destination, 0, nullptr, nullptr), c.code) << c.what;
    // A single sum covers both directions on both fakes, so a copy started by any row would show.
    EXPECT_EQ(m_nas.copyFrom + m_nas.copyTo + other.copyFrom + other.copyTo, 0) << "nothing was copied";
    EXPECT_EQ(Get(P("keep.txt")), "kept");
    OstraCloseFile(folder);
    other.CloseFile(elsewhere);

    // Across connections the NAS side pulls the bytes, then the source goes.
    CVFile* source = Local("a.txt");
    // Unlike the move to a path, this one takes the source object by value, so it stays the
    // caller's and is closed below although its file no longer exists.
    EXPECT_EQ(OstraMoveFile(source, remote, 0, nullptr, nullptr), 0);
    EXPECT_EQ(m_nas.copyFrom, 1);
    EXPECT_EQ(m_nas.files[L"/Public/Sync/x.txt"], "moved");
    EXPECT_FALSE(Exists(P("a.txt")));
    OstraCloseFile(source);
    // On one connection the connection moves it, over a name no handle holds: the
    // destination's own object holds the file it names, which is then not replaced.
    CVFile* target = Local("moved.txt", CREATE_NEW);
    EXPECT_EQ(OstraMoveFile(local, target, MOVEFILE_REPLACE_EXISTING, nullptr, nullptr), ERROR_ACCESS_DENIED)
        << "a destination held open should fail with 5";
    EXPECT_EQ(Get(P("keep.txt")), "kept");
    // Only the name is removed; the target object stays open and goes into the next call as it
    // was. The two moves are identical, so what changes the result is whether the name is still
    // there.
    ASSERT_TRUE(DeleteFileW(W("moved.txt").c_str())) << GetLastError();
    EXPECT_EQ(OstraMoveFile(local, target, MOVEFILE_REPLACE_EXISTING, nullptr, nullptr), 0);
    EXPECT_EQ(Get(P("moved.txt")), "kept");
    EXPECT_FALSE(Exists(P("keep.txt")));
    OstraCloseFile(local);
    OstraCloseFile(target);
    m_nas.CloseFile(remote);
}

// This export serves one connection only: the one the object was opened on. Success leaves the
// caller's pointer alone, while a failure of the operation itself closes the object and clears the
// pointer.
TEST_F(Copies, AMoveWithTheProfileCheckStaysOnTheObjectsOwnConnection) {
    CVFile* remote = Nas(L"/Public/Sync/x.txt", CREATE_ALWAYS);
    FakeNas other;
    // The calls get the address of this copy, so that remote keeps the original value to compare
    // with.
    CVFile* cell = remote;
    CVFile* none = nullptr;
    // Each row spoils one argument of a call that would otherwise be accepted.
    struct Case {
        const char* what;
        CVFile** file;
        CVConnection* connection;
        LPCWSTR path;
        int code;
    } const cases[] = {
        {"no cell", nullptr, &m_nas, L"/Public/Sync/y.txt", ERROR_INVALID_PARAMETER},
        {"an empty cell", &none, &m_nas, L"/Public/Sync/y.txt", ERROR_INVALID_PARAMETER},
        {"no connection", &cell, nullptr, L"/Public/Sync/y.txt", ERROR_INVALID_PARAMETER},
        {"no path", &cell, &m_nas, L"", ERROR_INVALID_PARAMETER},
        {"another connection", &cell, &other, L"/Public/Sync/y.txt", ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstraMoveFileToPathWithCheckProfile(c.file, c.connection, c.path, 0, 1, 2, 3, 4, FALSE, L"",
                                                      nullptr),
                  c.code)
            << c.what;
    // The fake records the operations it is given, so empty lists prove that the refusals came
    // before either connection was asked.
    EXPECT_TRUE(m_nas.passed.empty() && other.passed.empty());
    EXPECT_EQ(cell, remote) << "a refusal leaves the caller's object";

    LONG cancel = 0;
    ASSERT_EQ(OstraMoveFileToPathWithCheckProfile(&cell, &m_nas, L"/Public/Sync/y.txt", 0, 1, 2, 3, 4, FALSE,
                                                  L"", &cancel),
              0);
    ASSERT_EQ(m_nas.passed.size(), 1u);
    EXPECT_EQ(m_nas.passed[0].op, "MoveFileToPathWithCheckProfile");
    EXPECT_EQ(m_nas.passed[0].pFile, remote);
    EXPECT_EQ(m_nas.passed[0].path, L"/Public/Sync/y.txt");
    // The address is compared, not the value: the operation must see the caller's own flag to
    // notice a cancel set later.
    EXPECT_EQ(m_nas.passed[0].pbCancel, &cancel);
    EXPECT_EQ(cell, remote);

    // Makes the fake answer with an error, which separates a failed operation from the refusals
    // above, where the pointer was kept.
    m_nas.passResult = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(OstraMoveFileToPathWithCheckProfile(&cell, &m_nas, L"/Public/Sync/z.txt", 0, 1, 2, 3, 4, FALSE,
                                                  L"", nullptr),
              ERROR_FILE_NOT_FOUND);
    // The object is gone at this point, so the test does not hand remote to CloseFile; that would
    // close it a second time.
    EXPECT_EQ(cell, nullptr) << "a failed move closes the object";
}

// Both exports take a list of items and check it, and the connections, before passing it on. The
// direction is fixed: items from the local disk, destination on a NAS.
TEST_F(Copies, MultiPartUploadsAndDeletesGoFromTheLocalDiskToANasOnly) {
    Put(P("a.txt"), "a");
    CVFile* local = Local("a.txt");
    CVFile* remote = Nas(L"/Public/Sync/r.txt", CREATE_ALWAYS);
    CVFile* folder = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W(), FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    // The connection the default open landed on. It serves as the valid source of the deletes and
    // as the destination that has to be refused.
    CVConnection* disk = local->GetConnection();
    FakeNasFile unowned(nullptr);
    // Value-initialised, so noFile is an item whose file pointer is null.
    OstraMultiPartItem item{}, fromNas{}, fromFolder{}, noFile{}, noConnection{};
    item.pFile = local;
    fromNas.pFile = remote;
    fromFolder.pFile = folder;
    noConnection.pFile = &unowned;
    OstraMultiPartItem* items[] = {&item};
    OstraMultiPartItem* nasItems[] = {&fromNas};
    OstraMultiPartItem* folderItems[] = {&fromFolder};
    OstraMultiPartItem* emptyItems[] = {&noFile};
    OstraMultiPartItem* strayItems[] = {&noConnection};
    OstraMultiPartItem* nullItems[] = {nullptr};
    const LPCWSTR to = L"/Public/Sync/in";
    // A valid call would be items, 1, to, &m_nas. Each row departs from it in one argument, so the
    // code belongs to that argument.
    struct Case {
        const char* what;
        OstraMultiPartItem** items;
        int count;
        LPCWSTR path;
        CVConnection* connection;
        int code;
    } const uploads[] = {
        {"no list", nullptr, 1, to, &m_nas, ERROR_INVALID_PARAMETER},
        {"no items", items, 0, to, &m_nas, ERROR_INVALID_PARAMETER},
        {"a first item of null", nullItems, 1, to, &m_nas, ERROR_INVALID_PARAMETER},
        {"a first item without a file", emptyItems, 1, to, &m_nas, ERROR_INVALID_PARAMETER},
        {"a file without a connection", strayItems, 1, to, &m_nas, ERROR_INVALID_PARAMETER},
        {"no destination", items, 1, to, nullptr, ERROR_INVALID_PARAMETER},
        {"no path", items, 1, L"", &m_nas, ERROR_INVALID_PARAMETER},
        {"a folder", folderItems, 1, to, &m_nas, ERROR_NOT_SUPPORTED},
        {"a NAS file", nasItems, 1, to, &m_nas, ERROR_NOT_SUPPORTED},
        {"to the local disk", items, 1, to, disk, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : uploads)
        EXPECT_EQ(OstraCopyandMoveMultiPartFileToPath(c.items, c.count, c.path, c.connection, nullptr,
                                                      nullptr, L"", nullptr, nullptr),
                  c.code)
            << "upload: " << c.what;
    // A delete is told its source connection explicitly, where an upload takes it from the first
    // item's file. The valid call here is items, 1, to, disk, &m_nas, again changed in one place
    // per row.
    struct DeleteCase {
        const char* what;
        OstraMultiPartItem** items;
        int count;
        LPCWSTR path;
        CVConnection* source;
        CVConnection* destination;
        int code;
    } const deletes[] = {
        {"no list", nullptr, 1, to, disk, &m_nas, ERROR_INVALID_PARAMETER},
        {"no items", items, 0, to, disk, &m_nas, ERROR_INVALID_PARAMETER},
        {"no source connection", items, 1, to, nullptr, &m_nas, ERROR_INVALID_PARAMETER},
        {"no destination", items, 1, to, disk, nullptr, ERROR_INVALID_PARAMETER},
        {"no path", items, 1, L"", disk, &m_nas, ERROR_INVALID_PARAMETER},
        {"from a NAS", items, 1, to, &m_nas, &m_nas, ERROR_NOT_SUPPORTED},
        {"on the local disk", items, 1, to, disk, disk, ERROR_NOT_SUPPORTED},
    };
    for (const DeleteCase& c : deletes)
        EXPECT_EQ(
            OstraDeleteMultiPartFileToPath(c.items, c.count, c.path, c.source, c.destination, L"", nullptr),
            c.code)
            << "delete: " << c.what;
    EXPECT_TRUE(m_nas.passed.empty());

    // The second entry is null and the call still succeeds: the export looks at the first item
    // only and leaves the rest of the list to the operation.
    OstraMultiPartItem* pair[] = {&item, nullptr};
    LONG cancel = 0;
    EXPECT_EQ(
        OstraCopyandMoveMultiPartFileToPath(pair, 2, to, &m_nas, nullptr, nullptr, L"", nullptr, &cancel), 0);
    // -1 is no code the export uses for its own refusals here, so seeing it come back shows the
    // operation's result passed through unchanged.
    m_nas.passResult = -1;
    EXPECT_EQ(OstraDeleteMultiPartFileToPath(pair, 2, to, disk, &m_nas, L"", &cancel), -1);
    ASSERT_EQ(m_nas.passed.size(), 2u);
    // Both calls were given the same list, count, path, connection and flag, so one set of checks
    // does for the two records; only the operation's name differs.
    for (const auto& [call, op] : {std::pair{m_nas.passed[0], "CopyMoveMultiPartFrom"},
                                   std::pair{m_nas.passed[1], "DeleteMultiPartFrom"}}) {
        EXPECT_EQ(call.op, op);
        EXPECT_EQ(call.ppItems, pair) << "the caller's list as it is";
        EXPECT_EQ(call.nCount, 2);
        EXPECT_EQ(call.path, to);
        EXPECT_EQ(call.pConnection, &m_nas);
        EXPECT_EQ(call.pbCancel, &cancel);
    }
    OstraCloseFile(local);
    OstraCloseFile(folder);
    m_nas.CloseFile(remote);
}

// A delta upload is up to two operations on the NAS: the transfer, and then a commit of the
// version if the caller wants one and the transfer succeeded.
TEST_F(Copies, ADeltaUploadGoesToAnotherConnectionThatIsANasAndIsCommittedWhenAsked) {
    Put(P("new.bin"), "new");
    Put(P("new.sig"), "sig");
    CVFile* source = Local("new.bin");
    CVFile* signature = Local("new.sig");
    CVFile* folder = nullptr;
    ASSERT_EQ(OpenFileObject(nullptr, 0, W(), FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    FakeNasFile unowned(nullptr);
    OstraVersioningInfo versioning{};
    const LPCWSTR to = L"/Public/Sync/new.bin";
    // Fixes the arguments that play no part in these cases, leaving each call to show only what it
    // varies.
    auto upload = [&](CVFile* file, CVFile* sig, CVConnection* connection, LPCWSTR path, BOOL commit,
                      LONG* cancel = nullptr) {
        return OstraCopyDeltaSignatureToPath(file, sig, connection, path, 0, 0, 0, nullptr, nullptr, cancel,
                                             0, 10, 10, 0, 0, 0, 0, FILETIME{}, &versioning, commit, L"");
    };
    // Missing arguments give -1 here, not ERROR_INVALID_PARAMETER as in the exports above.
    // ERROR_NOT_SUPPORTED is for complete calls whose file or connection cannot be used.
    struct Case {
        const char* what;
        CVFile* source;
        CVFile* signature;
        CVConnection* connection;
        LPCWSTR path;
        int code;
    } const cases[] = {
        {"no source", nullptr, signature, &m_nas, to, -1},
        {"no signature", source, nullptr, &m_nas, to, -1},
        {"a signature without a connection", source, &unowned, &m_nas, to, -1},
        {"no path", source, signature, &m_nas, L"", -1},
        {"the signature's own connection", source, signature, signature->GetConnection(), to,
         ERROR_NOT_SUPPORTED},
        {"the default local connection for none", source, signature, nullptr, to, ERROR_NOT_SUPPORTED},
        {"a folder", folder, signature, &m_nas, to, ERROR_NOT_SUPPORTED},
    };
    // Run with the commit asked for, so a refusal has to suppress both operations and not just the
    // transfer.
    for (const Case& c : cases)
        EXPECT_EQ(upload(c.source, c.signature, c.connection, c.path, TRUE), c.code) << c.what;
    EXPECT_TRUE(m_nas.passed.empty());

    LONG cancel = 0;
    EXPECT_EQ(upload(source, signature, &m_nas, to, FALSE, &cancel), 0);
    ASSERT_EQ(m_nas.passed.size(), 1u) << "no commit unless asked";
    // The record grows from 1 to 3: entry 1 is the second transfer and entry 2 its commit, which
    // fixes their order as well.
    EXPECT_EQ(upload(source, signature, &m_nas, to, TRUE, &cancel), 0);
    ASSERT_EQ(m_nas.passed.size(), 3u);
    EXPECT_EQ(m_nas.passed[1].op, "DeltaSyncCopyMoveFrom");
    EXPECT_EQ(m_nas.passed[1].pFile, source);
    EXPECT_EQ(m_nas.passed[1].pOther, signature);
    EXPECT_EQ(m_nas.passed[1].path, to);
    EXPECT_EQ(m_nas.passed[1].pVersioning, &versioning);
    EXPECT_EQ(m_nas.passed[1].pbCancel, &cancel);
    EXPECT_EQ(m_nas.passed[2].op, "VersioningCommitVersion");
    EXPECT_EQ(m_nas.passed[2].path, to);
    EXPECT_EQ(m_nas.passed[2].pVersioning, &versioning);

    // With the transfer failing, the record grows by one entry only, from 3 to 4, and the caller
    // gets the transfer's code.
    m_nas.passResult = ERROR_RETRY;
    EXPECT_EQ(upload(source, signature, &m_nas, to, TRUE), ERROR_RETRY);
    EXPECT_EQ(m_nas.passed.size(), 4u) << "a failed upload is not committed";
    for (CVFile* f : {source, signature, folder})
        OstraCloseFile(f);
}

// Downloads through a temporary file.

FILETIME Time(ULONGLONG ticks) {
    // FILETIME keeps its low half first. 132000000000000000 splits into a low half of 4133093376
    // and a high half of 30733644, and high * 2^32 + low gives the number back.
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// Adds one NAS file, opened once as the source of all downloads, and a local folder to receive it.
// The temporary folder is left unmade, so a test that needs it beforehand makes it itself.
class Downloads : public Copies {
protected:
    void SetUp() override {
        Copies::SetUp();
        MakeDir(P("sync"));
        m_nas.files[L"/Public/Sync/a.txt"] = "new content";
        // Opened after the content is in the fake's table, since the open is for an existing file.
        m_source = Nas(L"/Public/Sync/a.txt");
    }
    void TearDown() override {
        // Closed before the base tear-down, while the fake and the library are both still up.
        m_nas.CloseFile(m_source);
        Copies::TearDown();
    }
    // The null after the source stands for the default local connection, and no buffer is given
    // for the temporary file's name. 11 is the length of "new content". Mode 0 makes a plain file,
    // 1 a placeholder with its content, 2 a placeholder without data.
    int Download(const std::wstring& destination, LPCWSTR conflict = nullptr, DWORD flags = 0, int mode = 0,
                 LONG* cancel = nullptr) {
        return OstraCopyandMoveFileToPath(m_source, nullptr, W("tmp").c_str(), nullptr, destination.c_str(),
                                          conflict, 0, nullptr, nullptr, nullptr, cancel, flags, 11, kCreated,
                                          kAccessed, kWritten, nullptr, nullptr, nullptr, mode);
    }
    // tempName goes in and comes out: it names the temporary file to go on with, and receives the
    // name in use if that changes. It must therefore be a writable buffer. The offset is what the
    // caller believes has already arrived.
    int Resume(const std::wstring& destination, WCHAR* tempName, LONGLONG offset) {
        return OstraResumeCopyandMoveFileToPath(
            m_source, nullptr, W("tmp").c_str(), tempName, destination.c_str(), nullptr, offset, 0, nullptr,
            nullptr, nullptr, nullptr, 0, 11, kCreated, kAccessed, kWritten, nullptr, nullptr, nullptr, 0);
    }
    // The names in the temporary folder.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> out;
        // A folder that does not exist yields an empty list, so an empty result means that no
        // temporary file is left, not that the folder was made. Names starting with a dot are
        // skipped, which takes care of "." and "..".
        if (DIR* dir = ::opendir(P("tmp").c_str())) {
            while (dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            ::closedir(dir);
        }
        return out;
    }
    // The three times lie 10 seconds apart (100,000,000 ticks of 100 ns), so a created and a
    // written time that were swapped would not compare equal.
    const FILETIME kCreated = Time(132000000000000000ull);
    const FILETIME kAccessed = Time(132000000100000000ull);
    const FILETIME kWritten = Time(132000000200000000ull);
    // Stays the test's own: a download does not close its source, which lets one test run several
    // from the same object.
    CVFile* m_source = nullptr;
};

TEST_F(Downloads, AFileArrivesWithItsTimesThroughATemporaryFile) {
    ASSERT_EQ(Download(W("sync\\a.txt")), 0);
    EXPECT_EQ(Get(P("sync/a.txt")), "new content");
    EXPECT_TRUE(Temporaries().empty()) << "the temporary file became the destination";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Asked by path after the download, so the times are those that survived the move into place.
    ASSERT_TRUE(GetFileAttributesExW(W("sync\\a.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(filetest::Ticks(data.ftLastWriteTime), filetest::Ticks(kWritten));
    EXPECT_EQ(filetest::Ticks(data.ftCreationTime), filetest::Ticks(kCreated));

    EXPECT_EQ(Download(W("sync\\bad ")), ERROR_INVALID_NAME) << "a name ending in a space";
    EXPECT_EQ(Download(W("sync\\x?y")), ERROR_INVALID_NAME);
    // Still 1 from the first download, so the names were judged before the NAS was asked for data.
    EXPECT_EQ(m_nas.copyMoveTo, 1) << "nothing was fetched for them";
    EXPECT_TRUE(Temporaries().empty());

    // From here the roles change: the file just downloaded becomes a local source.
    CVFile* local = Local("sync/a.txt");
    // With a null destination connection both ends are local, and this export only carries data
    // between connections. The next call repeats it with a free name, which shows that the
    // existing destination was not the reason.
    EXPECT_EQ(OstraCopyandMoveFileToPath(local, nullptr, W("tmp").c_str(), nullptr, W("sync\\a.txt").c_str(),
                                         nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 11, kCreated,
                                         kAccessed, kWritten, nullptr, nullptr, nullptr, 0),
              ERROR_NOT_SUPPORTED)
        << "one connection on both sides";
    EXPECT_EQ(OstraCopyandMoveFileToPath(local, nullptr, W("tmp").c_str(), nullptr, W("sync\\b.txt").c_str(),
                                         nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 11, kCreated,
                                         kAccessed, kWritten, nullptr, nullptr, nullptr, 0),
              ERROR_NOT_SUPPORTED);
    WCHAR name[MAX_PATH] = L"";
    // With a NAS connection as destination the same export uploads, and the result is read back
    // from the fake's file table.
    EXPECT_EQ(OstraCopyandMoveFileToPath(local, &m_nas, W("tmp").c_str(), name, L"/Public/Sync/up.txt",
                                         nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 11, kCreated,
                                         kAccessed, kWritten, nullptr, nullptr, nullptr, 0),
              0)
        << "an upload is the NAS connection's";
    EXPECT_EQ(m_nas.files[L"/Public/Sync/up.txt"], "new content");
    OstraCloseFile(local);
}

TEST_F(Downloads, AMissingTemporaryFolderIsMadeAfterTheNameFailsWithErrorDirectory) {
    // Guards the premise: if the set-up ever made the folder, the failure this test is about would
    // not occur.
    ASSERT_FALSE(Exists(P("tmp")));
    ASSERT_EQ(Download(W("sync\\a.txt")), 0);
    EXPECT_EQ(Get(P("sync/a.txt")), "new content");
    // The log is the only trace of the first attempt, since the download as a whole succeeds.
    EXPECT_EQ(DebugLinesWith(L"OstraCopyandMoveFileToPath(GenerateRandomFileName Failed)(267)"), 1u)
        << "a temporary name in a missing folder fails with 267 once; the folder is then made";
    struct stat st;
    ASSERT_EQ(::stat(P("tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(Downloads, ATemporaryNameOnAFullDiskFailsWithDiskFull) {
    // Made beforehand so that the missing-folder path is not taken and the full disk is the only
    // thing that can stop the name.
    ASSERT_EQ(::mkdir(P("tmp").c_str(), 0755), 0);
    win32test::SetDiskFull(true);
    EXPECT_EQ(Download(W("sync\\a.txt")), ERROR_DISK_FULL)
        << "the name's own failure, not a code of no meaning";
    // Switched off right after the download, so that nothing that follows runs on a full disk.
    win32test::SetDiskFull(false);
    EXPECT_FALSE(Exists(P("sync/a.txt")));
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(Downloads, AHeldDestinationIsTriedAgainAndLeftAsItWasWhenItStaysHeld) {
    // This download uses mode 1, a placeholder with content, so the fake cloud-files library is
    // bound first.
    BindCloudFiles();
    Put(P("sync/a.txt"), "local");
    ASSERT_TRUE(
        win32test::HoldPath(W("sync\\a.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    // Time now moves only when the test advances it, so the waits between tries can be counted
    // exactly and cost no real time.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // The download runs on its own thread; each wait between two tries is moved on here.
    auto run = [&](bool releaseAtFirstWait, ULONGLONG& waited) {
        // done and thread are shared while both threads run and are therefore atomic. result is a
        // plain int and is read only after the join.
        std::atomic<bool> done{false};
        std::atomic<DWORD> thread{0};
        int result = -2;
        std::thread worker([&] {
            thread = GetCurrentThreadId();
            result = Download(W("sync\\a.txt"), nullptr, 0, 1);
            done = true;
        });
        waited = 0;
        // Up to 5 seconds for the worker to give its thread id, without which the blocked check
        // below has nothing to look at.
        for (int i = 0; i < 500 && !thread; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 40 && !done; ++i) {
            // The clock moves only when the worker is seen blocked. Advancing it earlier would add
            // to waited without ending a wait, and the counts below would no longer match the
            // tries.
            if (!win32test::ThreadBlocked(thread, 250))
                continue;
            // waited is still 0 at the first wait, that is, after the first try failed and before
            // the second. Releasing here lets the second try succeed after 500 ms.
            if (releaseAtFirstWait && waited == 0) {
                EXPECT_EQ(Get(P("sync/a.txt")), "local") << "the first move failed";
                win32test::ReleaseHeld(W("sync\\a.txt"));
            }
            win32test::AdvanceClock(500);
            waited += 500;
        }
        // Needed before returning: the worker writes to this lambda's locals.
        worker.join();
        return result;
    };
    ULONGLONG waited = 0;
    EXPECT_EQ(run(false, waited), ERROR_ACCESS_DENIED) << "a held destination should fail with 5";
    // The tries fall at 0, 500 and 1000 ms. The sum covers the whole download, so the plain finish
    // that follows the failed placeholder move adds no wait of its own.
    EXPECT_EQ(waited, 1000u) << "three tries, 500 ms apart";
    EXPECT_EQ(Get(P("sync/a.txt")), "local") << "the destination is left as it was";
    EXPECT_EQ(DebugLinesWith(L"OstraCopyandMoveFileToPath(MoveFileEx Failed)(5)(DestPath=" +
                             W("sync\\a.txt") + L")(tszTempPath="),
              1u)
        << "one failure line after the last try";
    EXPECT_EQ(DebugLinesWith(L"OstraCopyandMoveFileToPath(MoveFileToPath Failed)(5)"), 1u)
        << "and the plain finish is refused too";
    EXPECT_TRUE(Temporaries().empty()) << "the temporary file is deleted";

    // The hold from the start of the test is still in force, so this run begins under the same
    // conditions and only the release differs.
    EXPECT_EQ(run(true, waited), 0) << "released during the wait: the next try moves it";
    EXPECT_EQ(waited, 500u);
    EXPECT_EQ(Get(P("sync/a.txt")), "new content");
    // The log goes on from the first run, so the count stays at 1 instead of starting over.
    EXPECT_EQ(DebugLinesWith(L"(MoveFileEx Failed)"), 1u) << "no new failure line";
    EXPECT_TRUE(Temporaries().empty());
}

// The plain download's move over the destination waits out a hold as well: a look at the file
// (the program's own scan, an indexer) that ends within the tries lets the copy in, and only a
// hold that lasts is the refusal.
TEST_F(Downloads, APlainDownloadOntoAHeldDestinationIsTriedAgainAndLeftAsItWasWhenItStaysHeld) {
    // No cloud-files library is bound here: a plain download takes another way to its final move
    // than the placeholder above, and it has to wait in the same manner.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // Released at the first wait, one advance of 500 ms is enough; held throughout, the two waits
    // between three tries make 1000 ms.
    struct Case {
        bool release; // at the first wait
        int result;
        ULONGLONG waited;
        const char* content;
    } cases[] = {
        {true, 0, 500, "new content"},
        {false, ERROR_ACCESS_DENIED, 1000, "local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release ? "released" : "held throughout");
        // Puts the old content back, because a successful round leaves "new content" in its place.
        Put(P("sync/a.txt"), "local");
        ASSERT_TRUE(
            win32test::HoldPath(W("sync\\a.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
        std::atomic<bool> done{false};
        std::atomic<DWORD> thread{0};
        int result = -2;
        std::thread worker([&] {
            thread = GetCurrentThreadId();
            result = Download(W("sync\\a.txt"));
            done = true;
        });
        ULONGLONG waited = 0;
        for (int i = 0; i < 500 && !thread; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 40 && !done; ++i) {
            if (!win32test::ThreadBlocked(thread, 250))
                continue;
            if (c.release && waited == 0) {
                EXPECT_EQ(Get(P("sync/a.txt")), "local") << "the first move failed";
                win32test::ReleaseHeld(W("sync\\a.txt"));
            }
            win32test::AdvanceClock(500);
            waited += 500;
        }
        worker.join();
        // Ends the hold of the round that never released it, before the next round or the checks
        // touch the file.
        win32test::ReleaseHeld(W("sync\\a.txt"));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(waited, c.waited) << "three tries at most, 500 ms apart";
        EXPECT_EQ(Get(P("sync/a.txt")), c.content);
        EXPECT_TRUE(Temporaries().empty()) << "the temporary file became the destination or went";
    }
    // Counted over both rounds, so the released one must not have logged its first, failed try.
    EXPECT_EQ(DebugLinesWith(L"OstraCopyandMoveFileToPath(MoveFileToPath Failed)(5)"), 1u)
        << "one failure line, after the last try of the lasting hold";
}

// A hold on the destination is often its writer's: a program saving the file keeps it open
// while it writes. A save that ends while the download waits to try its move again is the
// user's newer file, which the download's copy never replaces: the move is refused as a
// lasting hold is, the save kept (the plain finish and the placeholder's move alike).
TEST_F(Downloads, ASaveEndedWhileTheMoveWaitsOutAHoldIsNeverReplaced) {
    // As in the tests above, the manual clock keeps the download in its wait until the save has
    // been written.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "plain finish" : "placeholder move");
        Put(P("sync/a.txt"), "local");
        ASSERT_TRUE(
            win32test::HoldPath(W("sync\\a.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
        std::atomic<bool> done{false};
        std::atomic<DWORD> thread{0};
        int result = -2;
        std::thread worker([&] {
            thread = GetCurrentThreadId();
            result = Download(W("sync\\a.txt"), nullptr, 0, mode);
            done = true;
        });
        for (int i = 0; i < 500 && !thread; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Makes the save happen once, at the first wait, and later shows that there was a wait at
        // all.
        bool saved = false;
        for (int i = 0; i < 40 && !done; ++i) {
            if (!win32test::ThreadBlocked(thread, 250))
                continue;
            if (!saved) {
                saved = true;
                // Written through the POSIX path while the hold still stands, then the hold ends:
                // the order of a program that writes and closes. The clock is advanced only
                // afterwards, so the next try meets a free name with newer content.
                Put(P("sync/a.txt"), "the user's save");
                win32test::ReleaseHeld(W("sync\\a.txt"));
            }
            win32test::AdvanceClock(500);
        }
        worker.join();
        // If the download never waited, the hold is still there; it is dropped so that the next
        // mode does not start under it.
        win32test::ReleaseHeld(W("sync\\a.txt"));
        EXPECT_TRUE(saved) << "the move waited";
        // Any failure will do. What counts is that the caller is not told the download succeeded.
        EXPECT_NE(result, 0) << "the save is not replaced, so the download is not done";
        EXPECT_EQ(Get(P("sync/a.txt")), "the user's save");
        EXPECT_TRUE(Temporaries().empty());
    }
}

// The conflict name is for the file already at the destination, which is moved aside to it. If
// that name is taken, nothing is replaced or overwritten and the download gives up.
TEST_F(Downloads, AnExistingDestinationIsKeptUnderAFreeConflictNameOnly) {
    Put(P("sync/a.txt"), "local edit");
    ASSERT_EQ(Download(W("sync\\a.txt"), L"a (conflict).txt"), 0);
    EXPECT_EQ(Get(P("sync/a.txt")), "new content");
    EXPECT_EQ(Get(P("sync/a (conflict).txt")), "local edit");

    Put(P("sync/a.txt"), "second edit");
    EXPECT_EQ(Download(W("sync\\a.txt"), L"a (conflict).txt"), ERROR_ALREADY_EXISTS)
        << "the conflict name is taken";
    EXPECT_EQ(Get(P("sync/a.txt")), "second edit") << "the destination is intact";
    EXPECT_EQ(Get(P("sync/a (conflict).txt")), "local edit") << "and so is the older copy";
    EXPECT_TRUE(Temporaries().empty());

    // Flag 0x1 means something else here than in the copy to a path: an existing destination
    // counts as success, not as ERROR_FILE_EXISTS.
    EXPECT_EQ(Download(W("sync\\a.txt"), nullptr, 0x1), 0) << "fail if it exists: nothing to do";
    EXPECT_EQ(Get(P("sync/a.txt")), "second edit");
    // The first download and the one refused for its conflict name make 2, so a taken conflict
    // name is found only after the data was fetched.
    EXPECT_EQ(m_nas.copyMoveTo, 2) << "nothing was fetched for it";
}

// Another program saves the file under its name between the move of the older copy to the
// conflict name and the download's move into place: it writes a new file there, or moves its
// own scratch file onto the name. The save stays, the download ends with 183, and the older
// copy stays under the conflict name. Without a conflict name the copy replaces the file.
TEST_F(Downloads, AFileSavedAtTheDestinationAfterTheMoveAsideStays) {
    struct Case {
        const char* what;
        int mode; // 0 plain, 1 placeholder with content
        bool scratch;
    };
    const Case cases[] = {
        {"plain, written", 0, false},
        {"plain, scratch file moved onto the name", 0, true},
        {"placeholder, written", 1, false},
        {"placeholder, scratch file moved onto the name", 1, true},
    };
    // Binding shuts the library down and starts it again, so it is done once, at the first
    // placeholder row. The plain rows come first in the table and run without it.
    bool bound = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == 1 && !bound) {
            BindCloudFiles();
            bound = true;
        }
        ::remove(P("sync/a (conflict).txt").c_str());
        // The older conflict copy was removed just before. Were it still there, the download would
        // end with the same ERROR_ALREADY_EXISTS for the wrong reason.
        Put(P("sync/a.txt"), "local edit");
        std::atomic<bool> saved{false};
        const std::wstring aside = L"a (conflict).txt";
        // Called with the new path of a moved item. The size is tested first so that the
        // subtraction cannot wrap, and saved is set last, so only a move to the conflict name uses
        // it up. The scratch file's own move ends in a.txt and does not match.
        win32test::OnItemMoved([&](const std::wstring& to) {
            if (to.size() < aside.size() || to.compare(to.size() - aside.size(), aside.size(), aside) != 0 ||
                saved.exchange(true))
                return;
            if (!c.scratch) {
                Put(P("sync/a.txt"), "the user's save");
                return;
            }
            Put(P("sync/~a.tmp"), "the user's save");
            // Flags of 0 do not permit replacing, so this succeeds only while the name is free,
            // which confirms the moment between the two moves.
            EXPECT_TRUE(MoveFileExW(W("sync\\~a.tmp").c_str(), W("sync\\a.txt").c_str(), 0));
        });
        EXPECT_EQ(Download(W("sync\\a.txt"), aside.c_str(), 0, c.mode), ERROR_ALREADY_EXISTS);
        // The hook refers to this round's locals and must be gone before they are.
        win32test::OnItemMoved(nullptr);
        // Tells this case from a refusal made earlier, which could return the same code without
        // the save ever having happened.
        ASSERT_TRUE(saved) << "the older copy was never moved aside";
        EXPECT_EQ(Get(P("sync/a.txt")), "the user's save");
        EXPECT_EQ(Get(P("sync/a (conflict).txt")), "local edit");
        EXPECT_TRUE(Temporaries().empty());
    }
    // The last round left the user's save at the destination, so there is a file to replace.
    EXPECT_EQ(Download(W("sync\\a.txt")), 0);
    EXPECT_EQ(Get(P("sync/a.txt")), "new content") << "without a conflict name the copy replaces the file";
}

TEST_F(Downloads, ACancelledFinalMoveKeepsTheDestination) {
    Put(P("sync/a.txt"), "local");
    // The fake raises the caller's flag once the data is delivered, so the cancel falls between
    // the fetch and the final move, when the download has the least left to do.
    m_nas.cancelAfterDownload = true;
    LONG cancel = 0;
    EXPECT_EQ(Download(W("sync\\a.txt"), L"a (conflict).txt", 0, 0, &cancel), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(Get(P("sync/a.txt")), "local");
    EXPECT_FALSE(Exists(P("sync/a (conflict).txt"))) << "nor moved aside";
    EXPECT_TRUE(Temporaries().empty()) << "the temporary file is deleted";
}

// The caller's offset is a claim, checked against the temporary file. If the file is shorter, the
// download starts over in a new one; if it holds that much, the NAS is asked for the rest only.
TEST_F(Downloads, AResumedDownloadGoesOnOnlyFromWhatTheTemporaryFileHolds) {
    MakeDir(P("tmp"));
    // Three bytes against an offset of 5: going on from 5 would leave bytes 3 and 4 unwritten.
    Put(P("tmp/old.tmp"), "new");
    WCHAR name[MAX_PATH] = L"old.tmp";
    ASSERT_EQ(Resume(W("sync\\a.txt"), name, 5), 0);
    EXPECT_EQ(m_nas.resumeOffsets, std::vector<LONGLONG>{0}) << "a short temporary file starts again at 0";
    EXPECT_NE(std::wstring(name), L"old.tmp") << "the new temporary file's name is written back";
    EXPECT_EQ(std::wstring(name).compare(0, 3, L"tel"), 0) << std::wstring(name);
    EXPECT_FALSE(Exists(P("tmp/old.tmp")));
    EXPECT_EQ(Get(P("sync/a.txt")), "new content");

    // Cut short: the temporary file stays for the next attempt, which goes on from there.
    m_nas.resumeStopsAfter = 4;
    // An empty name means there is no earlier temporary file, so this starts a download from the
    // beginning, with the buffer ready to receive the new name.
    name[0] = 0;
    EXPECT_EQ(Resume(W("sync\\b.txt"), name, 0), ERROR_RETRY);
    // The name has to be written back on failure too; without it the caller could not resume.
    ASSERT_NE(name[0], 0);
    const std::string kept = P("tmp/" + win32::WideToUtf8(name));
    // The four bytes that arrived before the cut, which is the offset the next attempt passes.
    EXPECT_EQ(Get(kept), "new ");
    EXPECT_FALSE(Exists(P("sync/b.txt")));
    m_nas.resumeStopsAfter = -1;
    // Only "content" is fetched this time, and it is added to the "new " already in the file to
    // make the 11 bytes.
    ASSERT_EQ(Resume(W("sync\\b.txt"), name, 4), 0);
    EXPECT_EQ(m_nas.resumeOffsets.back(), 4);
    EXPECT_EQ(Get(P("sync/b.txt")), "new content");
    EXPECT_FALSE(Exists(kept));
}

// Under a pinned folder a placeholder download becomes a pinned placeholder; a plain one
// stays a plain file.
TEST_F(Downloads, UnderAPinnedFolderOnlyAPlaceholderDownloadIsPinned) {
    BindCloudFiles();
    // The folder has to be a placeholder before it can be given a pin state, and a placeholder
    // download into it brings that about.
    ASSERT_EQ(Download(W("sync\\first.txt"), nullptr, 0, 1), 0) << "makes the folder a placeholder";
    ASSERT_EQ(SetPinState(W("sync").c_str(), VCF_PIN_STATE_PINNED), 0);
    struct Case {
        const char* name;
        int mode;
        bool placeholder;
    };
    for (const Case& c : {Case{"plain.txt", 0, false}, Case{"content.txt", 1, true}}) {
        SCOPED_TRACE(c.name);
        const std::wstring path = W(std::string("sync\\") + c.name);
        ASSERT_EQ(Download(path, nullptr, 0, c.mode), 0);
        EXPECT_EQ(Get(P(std::string("sync/") + c.name)), "new content");
        DWORD pin = 0;
        EXPECT_EQ(GetPlaceholderState(path.c_str(), &pin), c.placeholder);
        // The pin state is compared only for the placeholder, as a plain file has none to report.
        if (c.placeholder)
            EXPECT_EQ(pin, static_cast<DWORD>(VCF_PIN_STATE_PINNED));
    }
    EXPECT_TRUE(Temporaries().empty());
}

// The destination's folder, there as the download began, renamed or removed by the user while
// the data came: the download fails as on a missing path, makes nothing at the folder's old
// name and leaves no temporary file; the renamed folder stays as the user left it. So too for
// a folder still to come below one that was there and that the user renamed. A folder not
// there as the download began, below none that was (its own making still to come), is made, as
// always. Plain files and placeholders with content alike.
TEST_F(Downloads, ADestinationFolderGoneWhileTheDataCameIsNotMadeAgain) {
    BindCloudFiles();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const struct {
            const char* what;
            bool renamed;
        } rows[] = {{"renamed", true}, {"removed", false}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            MakeDir(P("sync/in"));
            // Runs when the data has arrived and before the file is put in place. Both calls need
            // the folder as the test left it: rmdir removes only an empty folder, so its success
            // also shows that the download had put nothing there yet.
            m_nas.afterDownload = [&] {
                EXPECT_EQ(row.renamed ? ::rename(P("sync/in").c_str(), P("sync/out").c_str())
                                      : ::rmdir(P("sync/in").c_str()),
                          0);
            };
            EXPECT_EQ(Download(W("sync\\in\\a.txt"), nullptr, 0, mode), ERROR_PATH_NOT_FOUND);
            // The callback refers to this round's row and would act again on the next download.
            m_nas.afterDownload = nullptr;
            EXPECT_FALSE(Exists(P("sync/in"))) << "the folder made again at its old name";
            EXPECT_TRUE(Temporaries().empty());
            if (row.renamed) {
                EXPECT_FALSE(Exists(P("sync/out/a.txt")));
                // rmdir fails on a folder with anything in it, so this is a check and a clean-up
                // at once; the next mode renames to the same name again.
                ASSERT_EQ(::rmdir(P("sync/out").c_str()), 0) << "the renamed folder holds something";
            }
        }
        // The destination's folder still to come, below one that is here and that the user
        // renames while the data comes: the folders to come went with it, and none is made
        // under its old name.
        MakeDir(P("sync/top"));
        // Only top exists when the download starts; sub and deep would be made on the way.
        m_nas.afterDownload = [&] { EXPECT_EQ(::rename(P("sync/top").c_str(), P("sync/mine").c_str()), 0); };
        EXPECT_EQ(Download(W("sync\\top\\sub\\deep\\a.txt"), nullptr, 0, mode), ERROR_PATH_NOT_FOUND);
        m_nas.afterDownload = nullptr;
        EXPECT_FALSE(Exists(P("sync/top"))) << "the folder above made again at its old name";
        EXPECT_TRUE(Temporaries().empty());
        EXPECT_FALSE(Exists(P("sync/mine/sub")));
        ASSERT_EQ(::rmdir(P("sync/mine").c_str()), 0) << "the renamed folder holds something";
        // A name per mode, so that the folder is missing for the second mode as well.
        const std::string folder = "sync/new" + std::to_string(mode);
        ASSERT_EQ(Download(W(folder + "\\sub\\a.txt"), nullptr, 0, mode), 0);
        EXPECT_EQ(Get(P(folder + "/sub/a.txt")), "new content") << "a folder still to come is made";
    }
}

// The folder there as the download began respelt in letter case alone while the data came
// (the user's rename, or the pair carrying the NAS's): looked up without case as every path
// is, the folder is still there, and the download does not end as one into a folder gone. It
// ends as any download whose path is spelt otherwise on disk (12), which the program looks at
// again; nothing is made under the old spelling and no temporary file stays.
TEST_F(Downloads, AFolderRespeltInCaseWhileTheDataCameIsNoFolderGone) {
    BindCloudFiles();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The rows carry two spellings: file, with backslashes, is added to the path the download
        // is asked for, and placed, with slashes, is where the result would lie on disk.
        const struct {
            const char* what;
            std::string folder, respelt, file, placed;
        } rows[] = {
            {"the destination's folder", "sync/in" + std::to_string(mode), "sync/IN" + std::to_string(mode),
             "\\a.txt", "/a.txt"},
            {"a folder above the ones to come", "sync/top" + std::to_string(mode),
             "sync/TOP" + std::to_string(mode), "\\sub\\deep\\a.txt", "/sub/deep/a.txt"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            MakeDir(P(row.folder));
            m_nas.afterDownload = [&] {
                // Only the case changes, from sync/in0 to sync/IN0 for instance, after the data
                // has arrived.
                EXPECT_EQ(::rename(P(row.folder).c_str(), P(row.respelt).c_str()), 0);
            };
            std::string windows = row.folder;
            std::replace(windows.begin(), windows.end(), '/', '\\');
            // 12, not the 3 of ERROR_PATH_NOT_FOUND that a folder really gone gives in the test
            // above.
            EXPECT_EQ(Download(W(windows + row.file), nullptr, 0, mode), ERROR_INVALID_ACCESS);
            m_nas.afterDownload = nullptr;
            // Looked up by its POSIX path, where case counts. That is what lets the old and the
            // new spelling be told apart, and a second folder beside the renamed one be seen.
            EXPECT_FALSE(Exists(P(row.folder))) << "a folder made again under the old spelling";
            EXPECT_FALSE(Exists(P(row.respelt + row.placed)));
            EXPECT_TRUE(Temporaries().empty());
        }
    }
}

// Mode 2 creates the entry with its size and times but leaves the data on the NAS, so neither the
// temporary folder nor the connection's transfer is used.
TEST_F(Downloads, APlaceholderOnlyDownloadMakesNoTemporaryFile) {
    BindCloudFiles();
    ASSERT_EQ(Download(W("sync\\a.txt"), nullptr, 0, 2), 0);
    EXPECT_EQ(m_nas.copyMoveTo, 0) << "no data fetched";
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_TRUE(GetPlaceholderState(W("sync\\a.txt").c_str(), nullptr));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("sync\\a.txt").c_str(), GetFileExInfoStandard, &data));
    // This attribute marks a file whose data is fetched when it is first read.
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    // The size comes from the argument of the call, as no data arrived from which it could have
    // been measured.
    EXPECT_EQ(data.nFileSizeLow, 11u);
    EXPECT_EQ(filetest::Ticks(data.ftLastWriteTime), filetest::Ticks(kWritten));
    EXPECT_EQ(filetest::Ticks(data.ftCreationTime), filetest::Ticks(kCreated));

    // The contrast: with mode 1 the result is again a placeholder, but its data is fetched through
    // a temporary file that must be gone afterwards.
    ASSERT_EQ(Download(W("sync\\b.txt"), nullptr, 0, 1), 0) << "a placeholder with content";
    EXPECT_EQ(Get(P("sync/b.txt")), "new content");
    EXPECT_TRUE(GetPlaceholderState(W("sync\\b.txt").c_str(), nullptr));
    EXPECT_TRUE(Temporaries().empty());
}

} // namespace
