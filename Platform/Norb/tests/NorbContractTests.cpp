// The engine's contract as the main program relies on it: trees, path questions, files,
// listings, deletion and renaming, view records. The same tests run against the engine
// and against the scripted fake, so the fake answers what the engine answers.
#include "NorbTestSupport.h"

#include "CloudFileApi.h"

#include <dirent.h>
#include <map>
#include <set>

using norbtest::EngineTest;

namespace {

// Drives the Norb calls on files and folders that the fixture makes, and compares their answers
// with what the file system shows directly. A test takes a tree handle, opens an item through it,
// works on the item's handle and closes that by its address; a null tree means the local file
// system, and several tests run the same steps against both. Many calls answer 0 or a Win32 error
// code, while the validating, comparing and record-reading calls answer TRUE or FALSE. View
// records are written through an open entry and read back by handle, by path and from a second
// process.
DWORD Attr(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

// FILETIME has no comparison of its own, so both 32-bit halves are compared; equal high halves
// alone would still allow a difference of several minutes.
bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The empty classes only give each group of tests its own suite name. Setup and helpers such as
// Put, Get, W and Tree come from EngineTest.
class NorbTrees : public EngineTest {};
class NorbQuestions : public EngineTest {};
class NorbFiles : public EngineTest {};
class NorbListings : public EngineTest {};
class NorbChanges : public EngineTest {};
class NorbViews : public EngineTest {
protected:
    // A set makes the comparison independent of the order in which the folder is read. The view
    // tests use it to show that storing a record adds no file beside the entry.
    std::set<std::string> Names(const std::string& rel) const { return norbtest::NamesIn(P(rel)); }
};

} // namespace

TEST_F(NorbTrees, ATreeIsOpenedOnAFolderValidatedWhileItIsThereAndClosedThroughItsAddress) {
    MakeDir("root");
    HANDLE missing = nullptr;
    // Either code is accepted, so callers have to treat both as a missing root rather than test
    // for one of them.
    const int code = norbtest::OpenTree(W("nowhere"), missing);
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        << "a missing root gives 2 or 3, not " << code;
    EXPECT_EQ(missing, nullptr);
    Put("file", "x");
    EXPECT_NE(norbtest::OpenTree(W("file"), missing), 0) << "a file is no root";

    HANDLE tree = nullptr;
    ASSERT_EQ(norbtest::OpenTree(W("root"), tree), 0);
    ASSERT_NE(tree, nullptr);
    // Both values start at -1, so the zeros expected below can only have been written by the call.
    int32_t status = -1;
    int32_t changed = -1;
    EXPECT_TRUE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, &changed));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(changed, 0);

    // Filling both places with a question mark shows that the call writes the separator and also
    // the zero that ends it; two characters are just enough for both.
    WCHAR symbol[2] = {L'?', L'?'};
    ASSERT_NE(NorbGetConnectionPathSymbol(tree, 2, symbol), nullptr);
    EXPECT_STREQ(NorbGetConnectionPathSymbol(tree, 2, symbol), L"\\");
    EXPECT_STREQ(symbol, L"\\");
    EXPECT_STREQ(NorbGetConnectionPathSymbol(nullptr, 2, nullptr), L"\\") << "the local file system";

    // The flag is already set when the call begins. The root still exists at this point, so the
    // failure comes from the flag and not from the folder.
    LONG cancel = 1;
    EXPECT_FALSE(NorbValidateConnection(tree, 0, 0, L"", &cancel, &status, nullptr));
    EXPECT_EQ(status, ERROR_REQUEST_ABORTED) << "a cancelled check is no success";

    // The folder is removed behind the engine's back while the tree is open. Validation must
    // notice it, yet the handle stays valid and still has to be closed, which succeeds below.
    ASSERT_EQ(::rmdir(P("root").c_str()), 0);
    status = 0;
    EXPECT_FALSE(NorbValidateConnection(tree, 0, 0, L"", nullptr, &status, nullptr)) << "the root is gone";
    EXPECT_NE(status, 0);

    // Closing sets tree to null, so the old value is kept here to show that a used-up handle is
    // refused by the other calls as well.
    const HANDLE stale = tree;
    ASSERT_EQ(NorbCloseConnection(&tree, 1), 0);
    EXPECT_EQ(tree, nullptr) << "closing clears the handle";
    HANDLE again = stale;
    EXPECT_EQ(NorbCloseConnection(&again, 1), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(NorbValidateConnection(stale, 0, 0, L"", nullptr, &status, nullptr));
    EXPECT_EQ(status, ERROR_INVALID_HANDLE);
    // A closed handle is not the same as a null one: null means the local file system and gives a
    // backslash, while the closed handle gives null and empties the caller's buffer.
    EXPECT_EQ(NorbGetConnectionPathSymbol(stale, 2, symbol), nullptr);
    EXPECT_STREQ(symbol, L"");
    // A null address is an error for a connection, unlike NorbCloseFile, which accepts one and
    // answers 0.
    EXPECT_EQ(NorbCloseConnection(nullptr, 1), ERROR_INVALID_PARAMETER);
}

TEST_F(NorbTrees, OtherKindsAreRefusedANasNeedsItsUrlAndACancelledOpenMakesNone) {
    MakeDir("root");
    HANDLE tree = nullptr;
    // Only the kind and the root vary between the calls. The lambda writes into the shared tree
    // handle, so checking that handle afterwards covers both refusals.
    const auto open = [&](int32_t type, const std::wstring& root) {
        return NorbOpenConnection(type, 0, root.c_str(), L"", L"", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"",
                                  L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"", nullptr,
                                  FALSE, nullptr, 1, nullptr, 0, &tree, nullptr, nullptr);
    };
    EXPECT_EQ(open(1, W("root")), ERROR_NOT_SUPPORTED) << "WebDAV is no tree of the engine";
    EXPECT_EQ(open(4, W("root")), ERROR_INVALID_PARAMETER) << "a NAS is signed in at a URL";
    EXPECT_EQ(tree, nullptr);
    // The root and kind would be accepted without the flag, so the refusal is due to the
    // cancellation, and no handle may be handed out for it.
    LONG cancel = 1;
    EXPECT_EQ(norbtest::OpenTree(W("root"), tree, &cancel), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(tree, nullptr);
}

TEST_F(NorbTrees, OnlyANasTreeHasAnEndpointRecordToClone) {
    MakeDir("root");
    const HANDLE tree = Tree("root");
    NRXConnectionInfo* clone = nullptr;
    // The tree handle is valid for other calls. The invalid-handle answer here means that the tree
    // has no endpoint record behind it.
    EXPECT_EQ(NorbCloneConnectionInstance(tree, &clone), ERROR_INVALID_HANDLE) << "a local tree";
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(NorbCloneConnectionInstance(nullptr, &clone), ERROR_INVALID_HANDLE) << "the local file system";
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(NorbCloneConnectionInstance(tree, nullptr), ERROR_INVALID_PARAMETER);
    // The address of this local record merely makes the out pointer non-null. It was not made by
    // the engine and must not be passed to NorbDestroyConnectionInstance.
    NRXConnectionInfo taken{};
    clone = &taken;
    EXPECT_EQ(NorbCloneConnectionInstance(tree, &clone), ERROR_INVALID_PARAMETER) << "the out pointer is set";
    EXPECT_EQ(clone, &taken);
    EXPECT_EQ(NorbDestroyConnectionInstance(tree, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(NorbQuestions, PresenceKindAndCaseAgreeWithTheFileSystem) {
    MakeDir("Docs");
    Put("Docs/Report.txt", "report");
    Put("Docs/secret.txt", "s");
    // A hidden file must be reported like any other one. The table below therefore expects the
    // same answers for it as for the plain file.
    ASSERT_TRUE(SetFileAttributesW(W("Docs/secret.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    MakeDir("Docs/Sub");
    const HANDLE tree = Tree("Docs");

    struct Case {
        const char* path;
        bool file, folder; // what exists under the name, whatever its case
        bool exactCase;    // the name is given in its case on disk
    };
    const Case cases[] = {
        {"Docs/Report.txt", true, false, true},
        {"Docs/secret.txt", true, false, true},
        {"Docs/Sub", false, true, true},
        {"Docs/REPORT.TXT", true, false, false},
        {"Docs/sub", false, true, false},
        {"Docs/none.txt", false, false, true},
        {"Docs/none/deeper.txt", false, false, true},
    };
    // The cast is needed because the braces must hold one type: a bare nullptr has a type of its
    // own, and the list could not be deduced beside a HANDLE.
    for (HANDLE where : {static_cast<HANDLE>(nullptr), tree}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (where ? " in the tree" : " on the local file system"));
            const std::wstring path = W(c.path);
            const DWORD attributes = Attr(path);
            // The table is first checked against the file system itself, which ignores case here.
            // A wrong table entry then stops the test before the engine is blamed for it.
            ASSERT_EQ(attributes != INVALID_FILE_ATTRIBUTES, c.file || c.folder) << "the stand-in's view";
            for (BOOL directory : {FALSE, TRUE}) {
                for (BOOL caseCheck : {FALSE, TRUE}) {
                    // Seven is neither TRUE nor FALSE, so a call that answers 0 without writing
                    // its result is caught.
                    BOOL present = 7;
                    ASSERT_EQ(NorbIsPathPresent(where, 2, path.c_str(), directory, caseCheck, L"", nullptr,
                                                &present),
                              0);
                    // The kind must match, and the case too when it is asked about. For
                    // Docs/REPORT.TXT, a file given in the wrong case, only the question for a
                    // file without the case check expects TRUE; the other three combinations
                    // expect FALSE.
                    const bool expected = (directory ? c.folder : c.file) && (!caseCheck || c.exactCase);
                    EXPECT_EQ(present, expected ? TRUE : FALSE)
                        << "directory " << directory << " case " << caseCheck;
                }
            }
            BOOL directory = 7;
            // This question ignores case: Docs/sub answers 0 and TRUE although the folder is named
            // Sub. A missing item is an error here, whereas NorbIsPathPresent answers 0 and
            // reports FALSE for it.
            const int code = NorbIsPathDirectory(where, 2, path.c_str(), FALSE, L"", nullptr, &directory);
            if (c.file || c.folder) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(directory, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE);
            } else {
                EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
                EXPECT_EQ(directory, FALSE);
            }
        }
    }
}

TEST_F(NorbQuestions, AttributesAndTimesOfAnOpenItemAreTheFileSystemsOwn) {
    MakeDir("d");
    Put("d/plain.txt", "abc");
    Put("d/hidden.txt", "h");
    ASSERT_TRUE(
        SetFileAttributesW(W("d/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const HANDLE tree = Tree("d");
    // The third path names the hidden file in another case and must open the same item; the last
    // one is the folder, which needs the folder argument set to match.
    for (const char* rel : {"d/plain.txt", "d/hidden.txt", "d/HIDDEN.TXT", "d"}) {
        SCOPED_TRACE(rel);
        const std::wstring path = W(rel);
        const bool folder = std::string(rel) == "d";
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile(path.c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, folder, 0, L"",
                               nullptr, &file),
                  0);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The expected values are read by path while the engine holds the item open, so both views
        // describe the same state.
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
        DWORD attributes = 0;
        EXPECT_EQ(NorbGetFileAttributes(file, &attributes), 0);
        EXPECT_EQ(attributes, data.dwFileAttributes);
        FILETIME creation{}, access{}, write{};
        EXPECT_EQ(NorbGetFileTime(file, &creation, &access, &write, nullptr), 0);
        EXPECT_TRUE(SameTime(creation, data.ftCreationTime));
        EXPECT_TRUE(SameTime(write, data.ftLastWriteTime));
        EXPECT_EQ(NorbGetFileTime(file, nullptr, nullptr, &write, nullptr), 0)
            << "the times not wanted may be null";
        EXPECT_EQ(NorbCloseFile(&file), 0);
    }

    HANDLE marker = OpenFile(tree, W("d/plain.txt"));
    // The attributes are set through the engine's handle and then read by path, which shows that
    // they reached the file and not just the engine's own notes.
    EXPECT_EQ(NorbSetFileAttributes(marker, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0);
    EXPECT_EQ(Attr(W("d/plain.txt")) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    NorbCloseFile(&marker);
    DWORD attributes = 0;
    // The close above has set marker to null, so this call receives a null handle. Unlike a null
    // tree, a null file handle has no meaning and is refused.
    EXPECT_EQ(NorbGetFileAttributes(marker, &attributes), ERROR_INVALID_HANDLE)
        << "a closed handle is no file";
}

TEST_F(NorbQuestions, PathsOutsideTheTreeAreRefusedAndCancelledQuestionsAnswerNothing) {
    MakeDir("root");
    Put("outside.txt", "o");
    const HANDLE tree = Tree("root");
    // The value starts as TRUE so that the FALSE below proves that a refused question still clears
    // its result.
    BOOL present = TRUE;
    EXPECT_EQ(NorbIsPathPresent(tree, 2, W("outside.txt").c_str(), FALSE, 0, L"", nullptr, &present),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(present, FALSE);
    // This path starts with the text of the root, so comparing beginnings alone would let it
    // through. It is refused for its parent step with a different code than the plain outside
    // path, which is simply not found in the tree.
    const std::wstring escape = W("root") + L"\\..\\outside.txt";
    EXPECT_EQ(NorbIsPathPresent(tree, 2, escape.c_str(), FALSE, 0, L"", nullptr, &present),
              ERROR_INVALID_NAME);
    EXPECT_EQ(NorbDeleteFileByPath(tree, escape.c_str(), 1, L"", nullptr), ERROR_INVALID_NAME);
    EXPECT_EQ(NorbDeleteFileByPath(tree, W("outside.txt").c_str(), 1, L"", nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Get("outside.txt"), "o") << "nothing outside the tree is touched through it";
    EXPECT_EQ(NorbIsPathPresent(tree, 2, L"", FALSE, 0, L"", nullptr, &present), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NorbIsPathPresent(nullptr, 2, W("outside.txt").c_str(), FALSE, 0, L"", nullptr, nullptr),
              ERROR_INVALID_PARAMETER);

    // The flag stays set for the calls below. The questions and the deletion name items that
    // exist, so each would have succeeded had the flag been clear.
    LONG cancel = 1;
    present = TRUE;
    EXPECT_EQ(NorbIsPathPresent(nullptr, 2, W("outside.txt").c_str(), FALSE, 0, L"", &cancel, &present),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(present, FALSE);
    BOOL directory = TRUE;
    EXPECT_EQ(NorbIsPathDirectory(nullptr, 2, W("root").c_str(), 0, L"", &cancel, &directory),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(NorbDeleteFileByPath(nullptr, W("outside.txt").c_str(), 1, L"", &cancel),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(Get("outside.txt"), "o");
    HANDLE file = nullptr;
    // CREATE_ALWAYS would make the file as soon as the open was carried out, so its absence
    // afterwards shows that the flag is looked at before anything is created.
    EXPECT_EQ(NorbOpenFile(W("new.txt").c_str(), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, nullptr, FALSE, 1,
                           L"", &cancel, &file),
              ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(Exists("new.txt"));
    EXPECT_EQ(file, nullptr);
}

TEST_F(NorbFiles, EachDispositionOnMissingAndExistingFiles) {
    const HANDLE tree = Tree();
    struct Case {
        DWORD disposition;
        bool exists;
        int code;
        const char* after; // the file's bytes after the open, before anything is written
    };
    // Get returns the text "<missing>" where there is no file, so the table also tells that a
    // failed open created nothing. Compare the rows for an existing file: OPEN_ALWAYS keeps "old",
    // CREATE_ALWAYS and TRUNCATE_EXISTING empty it, and CREATE_NEW fails and keeps it.
    const Case cases[] = {
        {CREATE_NEW, false, 0, ""},
        {CREATE_NEW, true, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, 0, ""},
        {CREATE_ALWAYS, true, 0, ""},
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_EXISTING, true, 0, "old"},
        {OPEN_ALWAYS, false, 0, ""},
        {OPEN_ALWAYS, true, 0, "old"},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {TRUNCATE_EXISTING, true, 0, ""},
    };
    int n = 0;
    for (HANDLE where : {static_cast<HANDLE>(nullptr), tree}) {
        for (const Case& c : cases) {
            // The counter runs on across both rounds: f0 to f9 on the local file system, f10 to
            // f19 in the tree. A case that needs a missing file therefore never meets one left by
            // an earlier case.
            const std::string rel = "f" + std::to_string(n++);
            SCOPED_TRACE(rel + " disposition " + std::to_string(c.disposition) +
                         (c.exists ? " existing" : " missing"));
            if (c.exists)
                Put(rel, "old");
            HANDLE file = nullptr;
            ASSERT_EQ(NorbOpenFile(W(rel).c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, c.disposition, 0,
                                   where, FALSE, 1, L"", nullptr, &file),
                      c.code);
            // The bytes are looked at before the write below, while the engine still has the file
            // open, so they show the effect of the disposition alone.
            EXPECT_EQ(Get(rel), c.after);
            if (c.code != 0) {
                EXPECT_EQ(file, nullptr);
                continue;
            }
            ASSERT_NE(file, nullptr);
            DWORD done = 0;
            // Five bytes cover the three of "old" completely, so the final text is "hello" in the
            // cases that kept the old contents as well as in those that did not.
            EXPECT_EQ(NorbWriteFile(file, "hello", 5, &done), 0);
            EXPECT_EQ(done, 5u);
            EXPECT_EQ(NorbCloseFile(&file), 0);
            EXPECT_EQ(file, nullptr) << "closing clears the handle";
            EXPECT_EQ(ReadAll(where, W(rel)), "hello");
        }
    }
}

TEST_F(NorbFiles, AnOpenFilesWin32HandleReadsFromThePositionMoved) {
    Put("data.bin", std::string("0123456789"));
    HANDLE file = OpenFile(nullptr, W("data.bin"));
    // This handle belongs to the engine's file. The test reads from it but does not close it, and
    // NorbCloseFile ends its use.
    const HANDLE os = NorbGetFileHandle(file);
    ASSERT_NE(os, nullptr);
    // ReadFile without an OVERLAPPED starts at the handle's current position. After moving to 4,
    // the ten-byte file has six bytes left, so a request for sixteen returns "456789".
    EXPECT_EQ(NorbSetFilePointer(file, 4, FILE_BEGIN), 0);
    char buffer[16] = {};
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(os, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "456789") << "the handle reads from the engine file's position";
    // Three back from the end of ten bytes is position 7. Asking for eight bytes then gives the
    // three that remain, and the short read is a success.
    EXPECT_EQ(NorbSetFilePointer(file, -3, FILE_END), 0);
    EXPECT_EQ(NorbReadFile(file, buffer, 8, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "789");
    EXPECT_NE(NorbSetFilePointer(file, -1, FILE_BEGIN), 0) << "before the start";
    const HANDLE stale = file;
    EXPECT_EQ(NorbCloseFile(&file), 0);
    EXPECT_EQ(NorbGetFileHandle(stale), nullptr);
    EXPECT_EQ(NorbSetFilePointer(stale, 0, FILE_BEGIN), ERROR_INVALID_HANDLE);
}

// A file is sized by moving its position and setting its end there, without writing its
// bytes (the connection test's 100 MiB file); a folder or a closed handle cannot be.
TEST_F(NorbFiles, AFileIsSizedByItsPositionAndItsEnd) {
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile(W("sized.bin").c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, CREATE_NEW, 0, nullptr,
                           FALSE, 1, L"", nullptr, &file),
              0);
    // 104857600 is 100 times 1024 times 1024. Moving the position does not change the size; the
    // call that sets the end there does.
    EXPECT_EQ(NorbSetFilePointer(file, 104857600, FILE_BEGIN), 0);
    EXPECT_EQ(NorbEndofFile(file), 0);
    LONGLONG size = 0;
    EXPECT_EQ(NorbGetFileSize(file, nullptr, &size), 0);
    EXPECT_EQ(size, 104857600);
    // The same pair of calls also shortens a file: the end moves from 104857600 back to 10, and
    // the size found on disk must agree.
    EXPECT_EQ(NorbSetFilePointer(file, 10, FILE_BEGIN), 0);
    EXPECT_EQ(NorbEndofFile(file), 0) << "an end before the old one cuts the file";
    const HANDLE stale = file;
    EXPECT_EQ(NorbCloseFile(&file), 0);
    // The word struct is needed because stat is also the name of a function, which would otherwise
    // hide the type.
    struct stat st {};
    ASSERT_EQ(::stat(P("sized.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 10);
    EXPECT_EQ(NorbEndofFile(stale), ERROR_INVALID_HANDLE);

    MakeDir("folder");
    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile(W("folder").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, TRUE, 1, L"",
                           nullptr, &folder),
              0);
    // The folder handle is valid, so the answer says that the operation does not apply to it,
    // while the closed file above is refused as an invalid handle.
    EXPECT_EQ(NorbEndofFile(folder), ERROR_NOT_SUPPORTED);
    NorbCloseFile(&folder);
}

// The right on a folder: 2 where the user may add items, 1 where the user may only read.
TEST_F(NorbFiles, AFolderTheUserMayChangeHasRightTwoAndAReadOnlyOneRightOne) {
    MakeDir("open");
    MakeDir("shut");
    // One known file is placed in the folder so that the listing below can show that finding out
    // the right neither left a trial item behind nor removed this one.
    Put("open/mine", "m");
    ASSERT_TRUE(win32test::DenyNewItems(W("shut")));
    // The checks inside are EXPECT and not ASSERT: an ASSERT returns without a value, which a
    // lambda that returns the right could not compile.
    const auto rightOf = [&](const char* rel) {
        HANDLE folder = nullptr;
        EXPECT_EQ(NorbOpenFile(W(rel).c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, TRUE, 1, L"",
                               nullptr, &folder),
                  0);
        int32_t right = -1;
        EXPECT_EQ(NorbGetFileAccessRight(folder, nullptr, &right), 0) << rel;
        NorbCloseFile(&folder);
        return right;
    };
    EXPECT_EQ(rightOf("open"), 2);
    EXPECT_EQ(rightOf("shut"), 1);
    EXPECT_EQ(norbtest::NamesIn(P("open")), std::set<std::string>{"mine"}) << "nothing of the check is left";
    // The value is expected to stay -1: a refused call must not leave a number that reads like a
    // right.
    int32_t right = -1;
    EXPECT_EQ(NorbGetFileAccessRight(nullptr, nullptr, &right), ERROR_INVALID_HANDLE);
    EXPECT_EQ(right, -1);
}

namespace {

// What a copy's progress routine was told, and what it answers: continue, or the answer
// from the given call on (counted from 1).
struct CopyLog {
    struct Step {
        DWORD reason, stream;
        LONGLONG done, total;
    };
    std::vector<Step> steps;
    // Zero means that the routine goes on answering continue. Two means that the first call, the
    // start report, still continues and the special answer begins with the second.
    int answerFrom = 0;
    DWORD answer = PROGRESS_CONTINUE;
    // When set, the routine raises this caller's flag from inside the copy, which imitates a user
    // cancelling while bytes are moving.
    LONG* cancelToSet = nullptr;

    // The callback must be a plain function pointer, so the routine is static and finds its log
    // through the data pointer. The caller has to pass the address of a CopyLog there.
    static DWORD CALLBACK Routine(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER,
                                  DWORD stream, DWORD reason, HANDLE, HANDLE, LPVOID data) {
        auto& log = *static_cast<CopyLog*>(data);
        log.steps.push_back({reason, stream, done.QuadPart, total.QuadPart});
        // The step is stored before the size is read, so the first call counts as 1 and the
        // comparison with answerFrom needs no correction.
        const int call = static_cast<int>(log.steps.size());
        if (log.answerFrom != 0 && call >= log.answerFrom) {
            // The flag is raised with an atomic store, since the engine may read it from another
            // thread. The answer returned afterwards can still be continue, which leaves the flag
            // as the sole reason to stop.
            if (log.cancelToSet)
                __atomic_store_n(log.cancelToSet, 1, __ATOMIC_RELEASE);
            return log.answer;
        }
        return PROGRESS_CONTINUE;
    }
};

} // namespace

// A copy to a path reports its start once and then its bytes rising to the size; an answer
// of 1 or the caller's cancel flag stops it, and no file it began is left; a file already
// at the path is not replaced when the flags forbid it.
TEST_F(NorbFiles, ACopyToAPathReportsItsStartOnceItsBytesRisingAndStopsLeavingNothing) {
    // The size is 3145733 bytes, five more than three mebibytes, so a copy working in pieces of a
    // round size has a short last piece to get right.
    std::string bytes(3 * 1048576 + 5, '\0');
    // The second term keeps the pattern from repeating every 256 bytes. Bytes 0 and 1048576 would
    // otherwise both be 0; with it the latter is 24, so pieces written in the wrong place show up
    // in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 1000);
    Put("source.bin", bytes);
    MakeDir("to");
    HANDLE source = OpenFile(nullptr, W("source.bin"));

    CopyLog log;
    HANDLE made = nullptr;
    ASSERT_EQ(NorbFileCopyToPath(source, nullptr, W("to/copy.bin").c_str(), &CopyLog::Routine, &log, nullptr,
                                 0, 1, L"", &made),
              0);
    EXPECT_EQ(Get("to/copy.bin"), bytes);
    // Three steps are the start plus at least two progress reports. With fewer, the rising byte
    // counts checked below would prove nothing.
    ASSERT_GE(log.steps.size(), 3u) << "a start and more than one piece";
    EXPECT_EQ(log.steps[0].reason, static_cast<DWORD>(CALLBACK_STREAM_SWITCH));
    EXPECT_EQ(log.steps[0].done, 0);
    LONGLONG last = 0;
    // Step 0 is the start report, so the loop begins at 1. The count may stay equal between two
    // reports but must not fall, and the last one must be the whole size.
    for (size_t i = 1; i < log.steps.size(); ++i) {
        EXPECT_EQ(log.steps[i].reason, static_cast<DWORD>(CALLBACK_CHUNK_FINISHED)) << i;
        EXPECT_EQ(log.steps[i].stream, 1u) << i;
        EXPECT_GE(log.steps[i].done, last) << i;
        last = log.steps[i].done;
    }
    EXPECT_EQ(last, static_cast<LONGLONG>(bytes.size()));
    ASSERT_NE(made, nullptr) << "the new file is handed back";
    LONGLONG size = 0;
    EXPECT_EQ(NorbGetFileSize(made, nullptr, &size), 0);
    EXPECT_EQ(size, static_cast<LONGLONG>(bytes.size()));
    // The new file comes back as an open handle that the caller owns. Without this close it would
    // remain open while the rest of the test runs.
    NorbCloseFile(&made);

    struct Stop {
        const char* what;
        DWORD answer;
        bool setsCancel;
    };
    // Two independent ways to stop are tried. In the first the routine asks for it and the flag
    // stays 0; in the second the routine answers continue and only the raised flag can end the
    // copy.
    for (const Stop& stop : {Stop{"the routine answers 1", PROGRESS_CANCEL, false},
                             Stop{"the caller's flag is set", PROGRESS_CONTINUE, true}}) {
        SCOPED_TRACE(stop.what);
        LONG cancel = 0;
        CopyLog stopping;
        // Stopping at the second call means that the copy has begun by then, so the check for a
        // missing target below is about cleaning up and not about never having started.
        stopping.answerFrom = 2;
        stopping.answer = stop.answer;
        stopping.cancelToSet = stop.setsCancel ? &cancel : nullptr;
        HANDLE none = nullptr;
        EXPECT_EQ(NorbFileCopyToPath(source, nullptr, W("to/stopped.bin").c_str(), &CopyLog::Routine,
                                     &stopping, &cancel, 0, 1, L"", &none),
                  ERROR_REQUEST_ABORTED);
        EXPECT_EQ(none, nullptr);
        EXPECT_FALSE(Exists("to/stopped.bin")) << "no part of the copy is left";
    }

    Put("to/kept.bin", "the user's");
    EXPECT_EQ(NorbFileCopyToPath(source, nullptr, W("to/kept.bin").c_str(), nullptr, nullptr, nullptr, 0x1, 1,
                                 L"", nullptr),
              ERROR_FILE_EXISTS);
    EXPECT_EQ(Get("to/kept.bin"), "the user's");
    // Here the flag is set before the call, so the copy must end without creating the target at
    // all.
    LONG cancelled = 1;
    EXPECT_EQ(NorbFileCopyToPath(source, nullptr, W("to/late.bin").c_str(), nullptr, nullptr, &cancelled, 0,
                                 1, L"", nullptr),
              ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(Exists("to/late.bin"));
    EXPECT_EQ(NorbFileCopyToPath(nullptr, nullptr, W("to/x.bin").c_str(), nullptr, nullptr, nullptr, 0, 1,
                                 L"", nullptr),
              ERROR_INVALID_HANDLE);
    NorbCloseFile(&source);
}

TEST_F(NorbFiles, ReadingAndWritingThroughTheHandleAndClosingThroughItsAddress) {
    Put("data.bin", std::string("0123456789"));
    HANDLE file = OpenFile(nullptr, W("data.bin"));
    char buffer[4] = {};
    DWORD done = 0;
    // The read moves the position to 4, so the two bytes written next replace "45" and the file
    // ends as "0123ab6789". Reading and writing share one position.
    EXPECT_EQ(NorbReadFile(file, buffer, 4, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "0123");
    EXPECT_EQ(NorbWriteFile(file, "ab", 2, &done), 0) << "writing goes on at the position";
    // A read of zero bytes is a success that sets the count to 0. It must overwrite the 2 left
    // there by the write above.
    EXPECT_EQ(NorbReadFile(file, buffer, 0, &done), 0);
    EXPECT_EQ(done, 0u);
    // The count is required even though the code tells success: without it a caller could not see
    // a short read.
    EXPECT_EQ(NorbReadFile(file, buffer, 4, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NorbCloseFile(&file), 0);
    EXPECT_EQ(Get("data.bin"), "0123ab6789");

    EXPECT_EQ(NorbCloseFile(nullptr), 0) << "a null address is accepted";
    HANDLE none = nullptr;
    EXPECT_EQ(NorbCloseFile(&none), 0) << "a null handle is accepted";
    file = OpenFile(nullptr, W("data.bin"));
    const HANDLE stale = file;
    EXPECT_EQ(NorbCloseFile(&file), 0);
    // The call clears whatever variable it is given, even when it refuses the handle, so a
    // separate variable is passed and stale keeps its value for the two checks below.
    HANDLE again = stale;
    EXPECT_EQ(NorbCloseFile(&again), ERROR_INVALID_HANDLE);
    EXPECT_EQ(again, nullptr) << "even a stale handle is cleared";
    EXPECT_EQ(NorbReadFile(stale, buffer, 4, &done), ERROR_INVALID_HANDLE);
    EXPECT_EQ(NorbWriteFile(stale, "x", 1, &done), ERROR_INVALID_HANDLE);

    // This handle serves twice: as an out variable that is already filled, and as the open file
    // that the sharing check below runs into.
    HANDLE reopen = OpenFile(nullptr, W("data.bin"));
    HANDLE taken = nullptr;
    // If this were accepted, the handle already held would be overwritten and could no longer be
    // closed.
    EXPECT_EQ(NorbOpenFile(W("data.bin").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, FALSE, 1,
                           L"", nullptr, &reopen),
              ERROR_INVALID_PARAMETER)
        << "the out handle must be empty";
    EXPECT_EQ(NorbOpenFile(W("data.bin").c_str(), 2, GENERIC_READ, 0, OPEN_EXISTING, 0, nullptr, FALSE, 1,
                           L"", nullptr, &taken),
              ERROR_SHARING_VIOLATION)
        << "a second open that shares nothing meets the first";
    NorbCloseFile(&reopen);
}

TEST_F(NorbFiles, FoldersAreOpenedAndMadeWithTheFoldersAboveThem) {
    MakeDir("a");
    Put("a/file", "f");
    const HANDLE tree = Tree("a");
    HANDLE folder = nullptr;
    // Neither a/b nor a/b/c exists yet. OPEN_ALWAYS with the folder argument makes both, and the
    // later checks in this test depend on them.
    ASSERT_EQ(NorbOpenFile(W("a/b/c").c_str(), 2, GENERIC_READ, 1, OPEN_ALWAYS, 0, tree, TRUE, 1, L"",
                           nullptr, &folder),
              0);
    EXPECT_EQ(Attr(W("a/b/c")) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    NorbCloseFile(&folder);
    // The code depends on the kind asked for: a missing folder is answered as a path not found, a
    // missing file as a file not found. An item of the other kind counts as missing in both
    // directions.
    EXPECT_EQ(
        NorbOpenFile(W("a/none").c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, TRUE, 1, L"", nullptr, &folder),
        ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(
        NorbOpenFile(W("a/file").c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, TRUE, 1, L"", nullptr, &folder),
        ERROR_PATH_NOT_FOUND)
        << "a file is no folder";
    EXPECT_EQ(NorbOpenFile(W("a/b").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, FALSE, 1, L"",
                           nullptr, &folder),
              ERROR_FILE_NOT_FOUND)
        << "a folder is no file";
    Put("a/b/c/kept", "k");
    ASSERT_EQ(NorbOpenFile(W("a/b/c").c_str(), 2, GENERIC_READ, 7, CREATE_ALWAYS, 0, tree, TRUE, 1, L"",
                           nullptr, &folder),
              0);
    NorbCloseFile(&folder);
    EXPECT_EQ(Get("a/b/c/kept"), "k") << "opening a folder never empties it";
    // For a folder that is there, CREATE_NEW answers ERROR_ALREADY_EXISTS. For a file the same
    // disposition answers ERROR_FILE_EXISTS, so callers must not expect one code for both.
    EXPECT_EQ(NorbOpenFile(W("a/b/c").c_str(), 2, GENERIC_READ, 7, CREATE_NEW, 0, tree, TRUE, 1, L"", nullptr,
                           &folder),
              ERROR_ALREADY_EXISTS);

    HANDLE third = nullptr;
    auto info = norbtest::NewFileInfo();
    // The mask decides what the open reports about the item. With this one the size and the write
    // time are filled while the path stays empty.
    ASSERT_EQ(NorbOpenFile3(W("a/file").c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, FALSE, 0x180, 1, L"", 1, 0,
                            nullptr, info.get(), &third),
              0);
    EXPECT_EQ(info->llFileSize, 1);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("a/file").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(SameTime(info->ftLastWriteTime, data.ftLastWriteTime));
    EXPECT_STREQ(info->szPathName, L"") << "only the fields asked for are filled";
    NorbCloseFile(&third);
    // Looked up without data access, the item must still be there and be a file.
    for (const char* rel : {"a/none", "a/b"}) {
        // The access is 0 and no information is wanted, so nothing else would reveal that the item
        // is absent or is a folder. The open itself has to look and leave the handle null.
        EXPECT_EQ(NorbOpenFile3(W(rel).c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, FALSE, 0, 1, L"", 0, 0,
                                nullptr, nullptr, &third),
                  ERROR_FILE_NOT_FOUND)
            << rel;
        EXPECT_EQ(third, nullptr);
    }
    EXPECT_EQ(NorbOpenFile3(W("a/file").c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, FALSE, 0, 1, L"", 0, 0,
                            nullptr, nullptr, &third),
              0);
    NorbCloseFile(&third);
    BOOL found = FALSE;
    // The same record is used again with another mask. This time the path is filled, and because
    // the item is a folder it ends with a separator.
    ASSERT_EQ(NorbOpenFile5(W("a/b").c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, TRUE, 0x41, 1, L"", nullptr,
                            info.get(), &found, &third),
              0);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::wstring(info->szPathName), W("a/b") + L"\\");
    EXPECT_EQ(info->dwAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    NorbCloseFile(&third);
    // This form of the open call must make a missing folder under OPEN_ALWAYS too, just as
    // NorbOpenFile did at the start of the test.
    EXPECT_EQ(NorbOpenFile6(W("a/.telvaclient").c_str(), 2, 0, 7, OPEN_ALWAYS, 0, tree, TRUE, 1, L"", nullptr,
                            0, &third),
              0);
    NorbCloseFile(&third);
    EXPECT_EQ(Attr(W("a/.telvaclient")) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(NorbListings, AListingGivesEachEntryOnceWithItsNameAndSizeAndEndsWithNoMoreFiles) {
    MakeDir("big");
    std::map<std::wstring, LONGLONG> expected;
    // The sizes run from 0 to 16 and start again, so empty files are among the entries and a size
    // given to the wrong name is likely to differ.
    for (int i = 0; i < 240; ++i) {
        const std::string name = "file " + std::to_string(i) + ".dat";
        Put("big/" + name, std::string(static_cast<size_t>(i % 17), 'x'));
        expected[W("big/" + name)] = i % 17;
    }
    for (int i = 0; i < 10; ++i) {
        MakeDir("big/folder" + std::to_string(i));
        // Folders are expected with a trailing separator and size 0, in the form in which the loop
        // below leaves them once it has cleared their sizes.
        expected[W("big/folder" + std::to_string(i)) + L"\\"] = 0;
    }
    const HANDLE tree = Tree("big");
    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile(W("big").c_str(), 2, 0, 7, OPEN_EXISTING, 0, tree, TRUE, 1, L"", nullptr, &folder),
              0);
    auto entry = norbtest::NewFileInfo();
    std::map<std::wstring, LONGLONG> seen;
    int code = NorbFindFirstFile(folder, 0x1C1, L"*", 1, 0, nullptr, entry.get());
    // The guard ends the loop after 1000 entries, well above the 250 expected. A listing that
    // never finished would then fail the check on the code instead of hanging the run.
    for (int guard = 0; code == 0 && guard < 1000; ++guard) {
        const std::wstring path = entry->szPathName;
        // emplace refuses a key that is already there, so an entry that is delivered a second time
        // is reported by its name.
        EXPECT_TRUE(seen.emplace(path, entry->llFileSize).second) << "twice: " << win32::WideToUtf8(path);
        const bool isFolder = entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY;
        EXPECT_EQ(isFolder, !path.empty() && path.back() == L'\\') << "folders end with the separator";
        code = NorbFindNextFile(folder, 0x1C1, 1, 0, nullptr, entry.get());
    }
    EXPECT_EQ(code, ERROR_NO_MORE_FILES);
    EXPECT_EQ(seen.size(), 250u);
    // The sizes are changed in the map itself, hence the reference without const. After that the
    // whole map can be compared with the expected one in a single step.
    for (auto& [path, size] : seen)
        if (path.back() == L'\\')
            size = 0; // a folder's size is not asked about
    EXPECT_EQ(seen, expected);
    // This ends the listing but not the folder handle, which is used for two more listings before
    // it is closed.
    EXPECT_EQ(NorbFindClose(folder), 0);

    // Again, filtered by a pattern, after the first listing ended.
    auto hits = 0;
    code = NorbFindFirstFile(folder, 0x1, L"file 1*.dat", 1, 0, nullptr, entry.get());
    // The count goes up after each further call, including the one that answers that nothing is
    // left. The first hit has already been fetched before the loop, so 111 hits give exactly 111.
    for (int guard = 0; code == 0 && guard < 1000; ++guard, ++hits)
        code = NorbFindNextFile(folder, 0x1, 1, 0, nullptr, entry.get());
    EXPECT_EQ(code, ERROR_NO_MORE_FILES);
    EXPECT_EQ(hits, 1 + 10 + 100) << "file 1, file 10-19 and file 100-199";
    NorbFindClose(folder);

    // Names and kinds alone: the same entries, each folder told by its bit, nothing else read.
    std::set<std::wstring> kinds;
    const DWORD kindFlags = NORB_INFO_PATH | NORB_INFO_ATTRIBUTES | NORB_INFO_KIND_ONLY;
    // A fresh record is taken because the zeros checked below must not be hidden by times and
    // sizes left over from the earlier listings.
    entry = norbtest::NewFileInfo();
    code = NorbFindFirstFile(folder, kindFlags, L"*", 1, 0, nullptr, entry.get());
    for (int guard = 0; code == 0 && guard < 1000; ++guard) {
        const std::wstring path = entry->szPathName;
        EXPECT_EQ((entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, path.back() == L'\\');
        // No bits but the directory and normal ones may be set. Callers who ask for kinds alone
        // cannot read hidden or read-only from such an entry.
        EXPECT_EQ(entry->dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL),
                  0u);
        EXPECT_EQ(entry->ftLastWriteTime.dwLowDateTime | entry->ftLastWriteTime.dwHighDateTime, 0u);
        EXPECT_EQ(entry->llFileSize, 0);
        kinds.insert(path);
        code = NorbFindNextFile(folder, kindFlags, 1, 0, nullptr, entry.get());
    }
    EXPECT_EQ(code, ERROR_NO_MORE_FILES);
    ASSERT_EQ(kinds.size(), expected.size());
    // The two sets have equal size, so finding each expected path among the listed ones is enough
    // to show that they are the same.
    for (const auto& seenPath : expected)
        EXPECT_EQ(kinds.count(seenPath.first), 1u) << win32::WideToUtf8(seenPath.first);
    NorbFindClose(folder);
    NorbCloseFile(&folder);
}

TEST_F(NorbListings, AnEmptyFolderEndsAtOnceAndAFileCannotBeListed) {
    MakeDir("empty");
    Put("plain", "p");
    HANDLE folder = nullptr;
    ASSERT_EQ(
        NorbOpenFile(W("empty").c_str(), 2, 0, 7, OPEN_EXISTING, 0, nullptr, TRUE, 1, L"", nullptr, &folder),
        0);
    auto entry = norbtest::NewFileInfo();
    // An empty folder ends with the first call, so a caller needs no separate case for it, and no
    // entries for the folder itself or its parent are given.
    EXPECT_EQ(NorbFindFirstFile(folder, 0x41, L"*", 1, 0, nullptr, entry.get()), ERROR_NO_MORE_FILES);
    EXPECT_EQ(NorbFindFirstFile(folder, 0x41, L"*", 1, 0, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    NorbFindClose(folder);
    NorbCloseFile(&folder);
    HANDLE file = OpenFile(nullptr, W("plain"));
    // The file handle is valid but cannot be listed, which has its own code. After the close below
    // the same variable is null and is refused as an invalid handle instead.
    EXPECT_EQ(NorbFindFirstFile(file, 0x41, L"*", 1, 0, nullptr, entry.get()), ERROR_DIRECTORY);
    NorbCloseFile(&file);
    EXPECT_EQ(NorbFindFirstFile(file, 0x41, L"*", 1, 0, nullptr, entry.get()), ERROR_INVALID_HANDLE);
}

TEST_F(NorbChanges, DeletingRemovesAWholeTreeAndAnswersTwoOrThreeWhenNothingIsThere) {
    MakeDir("t");
    MakeDir("t/a");
    MakeDir("t/a/b");
    Put("t/a/b/deep.txt", "d");
    Put("t/a/top.txt", "t");
    const HANDLE tree = Tree("t");
    // Both values of the flag must give the same results, so the whole sequence runs once for
    // each.
    for (BOOL flag : {TRUE, FALSE}) {
        SCOPED_TRACE(flag ? "flag 1" : "flag 0");
        // The first round finds the folder made above. It is gone by the second round and has to
        // be built again, or the first deletion there would answer that nothing exists.
        if (!Exists("t/a")) {
            MakeDir("t/a");
            MakeDir("t/a/b");
            Put("t/a/b/deep.txt", "d");
        }
        EXPECT_EQ(NorbDeleteFileByPath(tree, W("t/a").c_str(), flag, L"", nullptr), 0);
        EXPECT_FALSE(Exists("t/a"));
        const int again = NorbDeleteFileByPath(tree, W("t/a").c_str(), flag, L"", nullptr);
        EXPECT_TRUE(again == ERROR_FILE_NOT_FOUND || again == ERROR_PATH_NOT_FOUND) << again;
        // Here the folders above the file are missing as well, and the question goes to the local
        // file system. The caller must again accept either of the two codes.
        const int deeper = NorbDeleteFileByPath(nullptr, W("t/a/b/deep.txt").c_str(), flag, L"", nullptr);
        EXPECT_TRUE(deeper == ERROR_FILE_NOT_FOUND || deeper == ERROR_PATH_NOT_FOUND) << deeper;
    }
    Put("t/one.txt", "1");
    EXPECT_EQ(NorbDeleteFileByPath(nullptr, W("t/one.txt").c_str(), 0, L"", nullptr), 0);
    EXPECT_FALSE(Exists("t/one.txt"));
}

// A deletion the file system refuses is never reported as done.
TEST_F(NorbChanges, AFileHeldOpenElsewhereStaysAndItsDeletionFails) {
    MakeDir("h");
    Put("h/held.txt", "h");
    const HANDLE tree = Tree("h");
    // The file is held by a plain Win32 handle that shares reading but not deletion, so Windows
    // refuses to remove it until that handle is closed.
    const HANDLE held = CreateFileW(W("h/held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The file is tried by itself and then through its folder. Deleting the folder must not report
    // success when an item inside it could not be removed.
    for (const char* item : {"h/held.txt", "h"}) {
        SCOPED_TRACE(item);
        EXPECT_NE(NorbDeleteFileByPath(tree, W(item).c_str(), 1, L"", nullptr), 0);
        EXPECT_EQ(Get("h/held.txt"), "h");
    }
    // Once the holder is gone the same call succeeds, which shows that the failed attempts left
    // the items usable.
    CloseHandle(held);
    EXPECT_EQ(NorbDeleteFileByPath(tree, W("h").c_str(), 1, L"", nullptr), 0);
    EXPECT_FALSE(Exists("h"));
}

TEST_F(NorbChanges, AFoldersContentsGoAndTheFolderStays) {
    MakeDir("box");
    MakeDir("box/inner");
    Put("box/inner/x", "x");
    Put("box/y", "y");
    // The star at the end asks for the contents and not the folder. The folder inside goes with
    // what it holds, while box itself remains.
    EXPECT_EQ(NorbDeleteFileByPath(nullptr, (W("box") + L"\\*").c_str(), 1, L"", nullptr), 0);
    EXPECT_TRUE(Exists("box"));
    EXPECT_FALSE(Exists("box/inner"));
    EXPECT_FALSE(Exists("box/y"));
    Put("plain", "p");
    // A file has no contents to delete in this sense. The call must say so and must not fall back
    // to deleting the file.
    EXPECT_EQ(NorbDeleteFileByPath(nullptr, (W("plain") + L"\\*").c_str(), 1, L"", nullptr), ERROR_DIRECTORY);
    EXPECT_EQ(Get("plain"), "p");
}

TEST_F(NorbChanges, RenamingOntoAnotherItemAnswersEightyAndChangesNothing) {
    MakeDir("r");
    Put("r/a.txt", "a");
    Put("r/b.txt", "b");
    MakeDir("r/dir");
    const HANDLE tree = Tree("r");
    for (HANDLE where : {static_cast<HANDLE>(nullptr), tree}) {
        EXPECT_EQ(NorbRenamePath(W("r/a.txt").c_str(), W("r/b.txt").c_str(), where, 2, 0, L"", nullptr, 0),
                  ERROR_FILE_EXISTS);
        // Names compare without case, so DIR is taken by the folder dir. The kind of the item
        // holding the name makes no difference to the answer.
        EXPECT_EQ(NorbRenamePath(W("r/a.txt").c_str(), W("r/DIR").c_str(), where, 2, 0, L"", nullptr, 0),
                  ERROR_FILE_EXISTS)
            << "a folder of the name in another case holds it too";
        EXPECT_EQ(Get("r/a.txt"), "a");
        EXPECT_EQ(Get("r/b.txt"), "b");
    }
    const int missing =
        NorbRenamePath(W("r/none").c_str(), W("r/c.txt").c_str(), nullptr, 2, 0, L"", nullptr, 0);
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;

    // The target lies beside the tree's root and is free, so the refusal comes from the tree's
    // boundary alone. The source must remain under its old name.
    EXPECT_EQ(NorbRenamePath(W("r/b.txt").c_str(), W("outside").c_str(), tree, 2, 0, L"", nullptr, 0),
              ERROR_PATH_NOT_FOUND)
        << "a tree's rename stays in the tree";
    LONG cancel = 1;
    EXPECT_EQ(NorbRenamePath(W("r/a.txt").c_str(), W("r/c.txt").c_str(), tree, 2, 0, L"", &cancel, 0),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(Get("r/a.txt"), "a");
    EXPECT_EQ(Get("r/b.txt"), "b");
    EXPECT_FALSE(Exists("outside"));
    EXPECT_FALSE(Exists("r/c.txt"));
}

TEST_F(NorbChanges, ARenameMovesTheItemAndAChangeOfCaseIsARename) {
    MakeDir("r");
    Put("r/a.txt", "a");
    MakeDir("r/dir");
    Put("r/dir/inner", "i");
    const HANDLE tree = Tree("r");
    EXPECT_EQ(NorbRenamePath(W("r/a.txt").c_str(), W("r/c.txt").c_str(), tree, 2, 0, L"", nullptr, 0), 0);
    EXPECT_FALSE(Exists("r/a.txt"));
    EXPECT_EQ(Get("r/c.txt"), "a");
    // The new name already finds an item, but it is the one being renamed. The check for an
    // occupied target must leave that case out, or a change of case would answer that the file
    // exists.
    EXPECT_EQ(NorbRenamePath(W("r/c.txt").c_str(), W("r/C.TXT").c_str(), nullptr, 2, 0, L"", nullptr, 0), 0)
        << "a change of case only";
    EXPECT_EQ(Get("r/C.TXT"), "a");
    EXPECT_EQ(NorbRenamePath(W("r/dir").c_str(), W("r/Folder").c_str(), tree, 2, 0, L"", nullptr, 0), 0);
    EXPECT_EQ(Get("r/Folder/inner"), "i");
    EXPECT_FALSE(Exists("r/dir"));
}

TEST_F(NorbChanges, AnOpenFileMovesToAnotherFolderAndItsHandleFollows) {
    MakeDir("from");
    MakeDir("to");
    Put("from/a.db", "records");
    Put("to/taken.db", "mine");
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile(W("from/a.db").c_str(), 2, 0, 7, OPEN_EXISTING, 0, nullptr, FALSE, FALSE, L"",
                           nullptr, &file),
              0);
    // The name is taken by another file, so the move fails, and neither file may be changed by the
    // attempt.
    const int taken = NorbMoveFileToPath(file, nullptr, W("to/taken.db").c_str(), 0, FALSE, L"", nullptr);
    EXPECT_TRUE(taken == ERROR_FILE_EXISTS || taken == ERROR_ALREADY_EXISTS)
        << "an existing item is never replaced, not " << taken;
    EXPECT_EQ(Get("to/taken.db"), "mine");
    EXPECT_EQ(Get("from/a.db"), "records");
    // The target is free this time, yet the call is refused because the failed move has used up
    // the handle. A caller who wants to try again must open the source anew.
    EXPECT_EQ(NorbMoveFileToPath(file, nullptr, W("to/a.db").c_str(), 0, FALSE, L"", nullptr),
              ERROR_INVALID_HANDLE)
        << "after a failed move the handle holds nothing";
    NorbCloseFile(&file);

    // This is that second opening. With a fresh handle the move to a free name succeeds, and the
    // handle stays usable until it is closed.
    ASSERT_EQ(NorbOpenFile(W("from/a.db").c_str(), 2, 0, 7, OPEN_EXISTING, 0, nullptr, FALSE, FALSE, L"",
                           nullptr, &file),
              0);
    ASSERT_EQ(NorbMoveFileToPath(file, nullptr, W("to/a.db").c_str(), 0, FALSE, L"", nullptr), 0);
    EXPECT_FALSE(Exists("from/a.db"));
    EXPECT_EQ(Get("to/a.db"), "records");
    EXPECT_EQ(NorbCloseFile(&file), 0) << "the handle names the moved item";
    EXPECT_EQ(NorbMoveFileToPath(nullptr, nullptr, W("to/b.db").c_str(), 0, FALSE, L"", nullptr),
              ERROR_INVALID_HANDLE);
}

TEST_F(NorbViews, AViewRecordKeepsTheFieldsOfItsMaskBesideTheTree) {
    MakeDir("info");
    MakeDir("info/.view");
    const HANDLE view = Tree("info/.view");
    const std::wstring entry = W("info/.view/doc.txt.file");
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile4(entry.c_str(), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, view, FALSE, 1, L"",
                            nullptr, &file),
              0);
    NorbViewFileInfo info{};
    // The low half comes first in the braces and the high half second. The two differ, so swapping
    // them while storing would be seen.
    info.ftLastWriteTime = {0x89ABCDEF, 0x01D9A1B2};
    // The value needs more than 32 bits, so a size cut to a DWORD would not read back equal.
    info.llFileSize = 0x123456789LL;
    info.dwRetryCount = 9; // not in the mask: not stored
    ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);

    NorbViewFileInfo back{};
    DWORD mask = 0;
    // All fields are asked for, and the returned mask tells which of them the record holds. A
    // field outside it stays 0 and must not be read as a stored zero.
    ASSERT_TRUE(NorbGetViewFileInfo(file, NORB_VIEW_ALL, &mask, &back));
    EXPECT_EQ(mask, static_cast<DWORD>(NORB_VIEW_TIME | NORB_VIEW_SIZE));
    EXPECT_TRUE(SameTime(back.ftLastWriteTime, info.ftLastWriteTime));
    EXPECT_EQ(back.llFileSize, info.llFileSize);
    EXPECT_EQ(back.dwRetryCount, 0u);

    NorbViewFileInfo counter{};
    SetLastError(0);
    // The record exists but lacks the field asked for, which counts as not found. The mask still
    // lists the fields that are stored, so a caller can tell this from having no record.
    EXPECT_FALSE(NorbGetViewFileInfo(file, NORB_VIEW_RETRY_COUNT, &mask, &counter))
        << "no counter was stored";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(mask, static_cast<DWORD>(NORB_VIEW_TIME | NORB_VIEW_SIZE));
    // Time and size are zero in this structure. If the write ignored its mask, it would wipe the
    // values stored before, and the size check below would notice.
    counter.dwRetryCount = 3;
    ASSERT_EQ(NorbSetViewFileInfo(&counter, file, NORB_VIEW_RETRY_COUNT), 0);
    back = {};
    ASSERT_TRUE(NorbGetViewFileInfo(file, NORB_VIEW_ALL, &mask, &back));
    // Seven is the two bits stored first, which make 3, together with the retry count's bit 4.
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(back.dwRetryCount, 3u);
    EXPECT_EQ(back.llFileSize, info.llFileSize) << "a write keeps the fields outside its mask";

    EXPECT_EQ(NorbSetViewFileInfo(&info, file, 0x8), ERROR_INVALID_PARAMETER)
        << "a field the engine does not know";
    EXPECT_EQ(NorbSetViewFileInfo(nullptr, file, 3), ERROR_INVALID_PARAMETER);
    NorbCloseFile(&file);
    EXPECT_EQ(NorbSetViewFileInfo(&info, file, 3), ERROR_INVALID_HANDLE);

    back = {};
    EXPECT_TRUE(NorbGetViewFileInfoByPath(view, 2, entry.c_str(), NORB_VIEW_SIZE, 1, &back));
    EXPECT_EQ(back.llFileSize, info.llFileSize);
    EXPECT_EQ(Names("info/.view"), std::set<std::string>{"doc.txt.file"})
        << "the record is kept outside the tree";
}

TEST_F(NorbViews, RecordsGoWithTheirEntries) {
    MakeDir("info");
    MakeDir("info/.view");
    MakeDir("info/.view/sub");
    const HANDLE view = Tree("info/.view");
    // OPEN_ALWAYS makes the entry if it is missing, so a record can be given to a new name in one
    // step. The handle is closed again, which leaves the record as the sole thing that remains.
    auto set = [&](const std::string& rel, LONGLONG size) {
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(W(rel).c_str(), 2, GENERIC_WRITE, 7, OPEN_ALWAYS, 0, view, FALSE, 1, L"",
                                nullptr, &file),
                  0);
        NorbViewFileInfo info{};
        info.llFileSize = size;
        ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&file);
    };
    // The value -1 stands for no record, since a stored size of 0 would be a legitimate answer.
    // The argument before the result is 0 here, and names then compare without case.
    auto size = [&](const std::string& rel) -> LONGLONG {
        NorbViewFileInfo info{};
        return NorbGetViewFileInfoByPath(view, 2, W(rel).c_str(), NORB_VIEW_SIZE, 0, &info) ? info.llFileSize
                                                                                            : -1;
    };
    set("info/.view/sub/a.file", 1);
    set("info/.view/sub/b.file", 2);
    set("info/.view/c.file", 3);
    EXPECT_EQ(size("info/.view/SUB/A.FILE"), 1) << "names compare without case";

    // Deleting the folder must also remove the records of the entries below it, although none of
    // them is named in the call.
    ASSERT_EQ(NorbDeleteFileByPath(view, W("info/.view/sub").c_str(), 1, L"", nullptr), 0);
    MakeDir("info/.view/sub");
    // The entry is made again directly in the file system, past the engine. If the record of the
    // deleted one had been left behind, the new file would wrongly inherit the size 1.
    Put("info/.view/sub/a.file", "");
    EXPECT_EQ(size("info/.view/sub/a.file"), -1) << "a deleted entry's record is gone";
    EXPECT_EQ(size("info/.view/c.file"), 3);

    HANDLE file = nullptr;
    // CREATE_ALWAYS counts as a new entry even though the file exists. Opening it with
    // OPEN_ALWAYS, as the lambda above does, is not such a new start.
    ASSERT_EQ(NorbOpenFile4(W("info/.view/c.file").c_str(), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, view,
                            FALSE, 1, L"", nullptr, &file),
              0);
    NorbCloseFile(&file);
    EXPECT_EQ(size("info/.view/c.file"), -1) << "creating the entry anew drops its record";

    set("info/.view/c.file", 4);
    // The tree is still open as view while its root is deleted through the local file system. The
    // engine has to connect the path with the open tree to find the records that must go.
    ASSERT_EQ(NorbDeleteFileByPath(nullptr, W("info/.view").c_str(), 0, L"", nullptr), 0)
        << "the whole tree, deleted without its handle";
    MakeDir("info/.view");
    Put("info/.view/c.file", "");
    EXPECT_EQ(size("info/.view/c.file"), -1);
    EXPECT_EQ(size("info/.view/none.file"), -1);
}

// Entries of a folder that held no record (status marks) come and go by the thousand; a
// record that a later write or rename gives an entry of that folder still goes with it.
TEST_F(NorbViews, ARecordGivenToAnEntryOfAFolderWithoutRecordsStillGoesWithIt) {
    MakeDir("info");
    MakeDir("info/.view");
    MakeDir("info/.view/m");
    MakeDir("info/.view/n");
    MakeDir("info/.view/o");
    const HANDLE view = Tree("info/.view");
    auto set = [&](const std::string& rel, LONGLONG size) {
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(W(rel).c_str(), 2, GENERIC_WRITE, 7, OPEN_ALWAYS, 0, view, FALSE, 1, L"",
                                nullptr, &file),
                  0);
        NorbViewFileInfo info{};
        info.llFileSize = size;
        ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&file);
    };
    // Reads a record's size by path, with -1 for no record. The test stores the sizes 1, 5 and 6,
    // so -1 cannot be mistaken for one of them.
    auto size = [&](const std::string& rel) -> LONGLONG {
        NorbViewFileInfo info{};
        return NorbGetViewFileInfoByPath(view, 2, W(rel).c_str(), NORB_VIEW_SIZE, 0, &info) ? info.llFileSize
                                                                                            : -1;
    };
    set("info/.view/n/keep.file", 1); // the store is there
    // Marks come and go in both folders, so that each is without records when its entry
    // gets one: "m" by a write, "o" by a rename into it.
    for (const char* mark :
         {"info/.view/m/a.file", "info/.view/m/b.file", "info/.view/o/a.file", "info/.view/o/b.file"}) {
        // The file is made without a record and deleted through the tree. Afterwards the engine
        // has seen deletions in m and o while neither folder held any record, which is the state
        // the two cases below start from.
        Put(mark, "");
        ASSERT_EQ(NorbDeleteFileByPath(view, W(mark).c_str(), 1, L"", nullptr), 0);
    }

    // Deletes the entry, puts an empty file in its place and asks for the record again. Without
    // the new file the question could fail simply because the entry is missing.
    const auto deletedWithItsRecord = [&](const std::string& entry) {
        SCOPED_TRACE(entry);
        ASSERT_EQ(NorbDeleteFileByPath(view, W(entry).c_str(), 1, L"", nullptr), 0);
        Put(entry, "");
        EXPECT_EQ(size(entry), -1) << "the deleted entry's record went with it";
    };
    set("info/.view/m/b.file", 5);
    ASSERT_EQ(size("info/.view/m/b.file"), 5);
    deletedWithItsRecord("info/.view/m/b.file");
    set("info/.view/n/c.file", 6);
    // The record enters o by a rename and not by a write to an entry there. The engine must learn
    // from this as well that o now holds a record.
    ASSERT_EQ(NorbRenamePath(W("info/.view/n/c.file").c_str(), W("info/.view/o/c.file").c_str(), view, 2, 0,
                             L"", nullptr, 0),
              0);
    ASSERT_EQ(size("info/.view/o/c.file"), 6);
    deletedWithItsRecord("info/.view/o/c.file");
    // The record of the neighbour in n must survive: the removals may take the records of the
    // named entries and no others.
    EXPECT_EQ(size("info/.view/n/keep.file"), 1);
}

TEST_F(NorbViews, ARenameTakesTheRecordsAlong) {
    MakeDir("info");
    MakeDir("info/.view");
    MakeDir("info/.view/sub");
    Put("info/.view/sub/a.file", "");
    const HANDLE view = Tree("info/.view");
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile4(W("info/.view/sub/a.file").c_str(), 2, GENERIC_WRITE, 7, OPEN_EXISTING, 0, view,
                            FALSE, 1, L"", nullptr, &file),
              0);
    NorbViewFileInfo info{};
    info.llFileSize = 11;
    ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_SIZE), 0);
    NorbCloseFile(&file);
    auto size = [&](const std::string& rel) -> LONGLONG {
        NorbViewFileInfo back{};
        return NorbGetViewFileInfoByPath(view, 2, W(rel).c_str(), NORB_VIEW_SIZE, 0, &back) ? back.llFileSize
                                                                                            : -1;
    };
    // Only the folder is named, but the paths of the entries below it change too, so their records
    // must be found under the new folder name.
    ASSERT_EQ(NorbRenamePath(W("info/.view/sub").c_str(), W("info/.view/moved").c_str(), view, 2, 0, L"",
                             nullptr, 0),
              0);
    EXPECT_EQ(size("info/.view/moved/a.file"), 11);
    // No tree is given, yet the record belongs to the open tree and must follow its entry to the
    // new name.
    ASSERT_EQ(NorbRenamePath(W("info/.view/moved/a.file").c_str(), W("info/.view/moved/b.file").c_str(),
                             nullptr, 2, 0, L"", nullptr, 0),
              0)
        << "renamed without the tree's handle";
    EXPECT_EQ(size("info/.view/moved/b.file"), 11);
    MakeDir("info/.view/sub");
    // A new file under the old path must start without a record, which shows that the record was
    // moved and not copied.
    Put("info/.view/sub/a.file", "");
    EXPECT_EQ(size("info/.view/sub/a.file"), -1) << "the old name keeps nothing";
}

TEST_F(NorbViews, TheLocalFileSystemKeepsRecordsOfAbsolutePaths) {
    Put("song.mp3", "la");
    HANDLE file = nullptr;
    // With a null tree the record belongs to the file by its full path. The file is opened as it
    // is, so its contents play no part in the test.
    ASSERT_EQ(NorbOpenFile4(W("song.mp3").c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                            nullptr, FALSE, 1, L"", nullptr, &file),
              0);
    NorbViewFileInfo info{};
    info.ftLastWriteTime = {1, 2};
    ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_TIME), 0);
    NorbCloseFile(&file);
    NorbViewFileInfo back{};
    ASSERT_TRUE(NorbGetViewFileInfoByPath(nullptr, 2, W("song.mp3").c_str(), NORB_VIEW_TIME, 1, &back));
    EXPECT_TRUE(SameTime(back.ftLastWriteTime, info.ftLastWriteTime));
    SetLastError(0);
    // The argument 1 asks for the exact case, so the same file under another spelling has no
    // record. With 0 there, the view tests above find a record in any case.
    EXPECT_FALSE(NorbGetViewFileInfoByPath(nullptr, 2, W("SONG.MP3").c_str(), NORB_VIEW_TIME, 1, &back))
        << "the exact case is asked for";
    ASSERT_EQ(NorbDeleteFileByPath(nullptr, W("song.mp3").c_str(), 0, L"", nullptr), 0);
    // This question no longer asks for the exact case, so a record left under any spelling of the
    // name would be found.
    EXPECT_FALSE(NorbGetViewFileInfoByPath(nullptr, 2, W("song.mp3").c_str(), NORB_VIEW_TIME, 0, &back));
}

// An entry of an open tree has one record, whether a call reaches it through the tree or by
// its path alone (a peer search notes the holders of a file in the record of its cache entry,
// which it knows by path): the record is the tree's, beside its root.
TEST_F(NorbViews, AnEntryOfAnOpenTreeAskedByItsPathAloneHasTheTreesRecord) {
    MakeDir("pair");
    MakeDir("pair/.destcache");
    Put("pair/.destcache/big.bin", "");
    // The tree is opened first and stays in use, because the path-only calls below have to
    // recognise that the entry lies in it.
    const HANDLE cache = Tree("pair/.destcache");
    const std::wstring entry = W("pair/.destcache/big.bin");
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile4(entry.c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, cache, FALSE,
                            1, L"", nullptr, &file),
              0);
    NorbViewFileInfo info{};
    info.llFileSize = 5000;
    ASSERT_EQ(NorbSetViewFileInfo(&info, file, NORB_VIEW_SIZE), 0);
    NorbCloseFile(&file);

    // By path, without the tree: the tree's record, and a field written so is the tree's too.
    ASSERT_EQ(NorbOpenFile4(entry.c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, nullptr,
                            FALSE, 1, L"", nullptr, &file),
              0);
    NorbViewFileInfo back{};
    DWORD mask = 0;
    // The file was opened without the tree, yet the size that was written through the tree must be
    // found, with no other field set.
    ASSERT_TRUE(NorbGetViewFileInfo(file, NORB_VIEW_ALL, &mask, &back));
    EXPECT_EQ(mask, static_cast<DWORD>(NORB_VIEW_SIZE));
    EXPECT_EQ(back.llFileSize, 5000);
    // The structure still carries the size just read, and that field's bit is in the mask, so the
    // write below stores the old size again beside the new list.
    wcscpy(back.szLanEngines, L"peer-a;peer-b");
    ASSERT_EQ(NorbSetViewFileInfo(&back, file, mask | NORB_VIEW_LAN_ENGINES), 0);
    NorbCloseFile(&file);
    back = {};
    // Reading once through the tree and once by path alone shows that both reach one record and
    // not two that happen to hold equal values.
    ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, entry.c_str(), NORB_VIEW_ALL, 1, &back));
    EXPECT_STREQ(back.szLanEngines, L"peer-a;peer-b") << "the tree reads what the path alone wrote";
    EXPECT_EQ(back.llFileSize, 5000);
    back = {};
    ASSERT_TRUE(NorbGetViewFileInfoByPath(nullptr, 2, entry.c_str(), NORB_VIEW_ALL, 1, &back));
    EXPECT_STREQ(back.szLanEngines, L"peer-a;peer-b");
}

// The engine loaded again in a fresh process reads what the first one stored.
TELVA_CHILD(norb_read_view_record) {
    // Each kind of failure ends the child with its own number, from 2 for wrong arguments to 5 for
    // a different record, because the exit code is all that the parent checks.
    if (args.size() != 3)
        return 2;
    const std::wstring root = win32::Utf8ToWide(args[0]);
    const std::wstring entry = win32::Utf8ToWide(args[1]);
    HANDLE tree = nullptr;
    if (norbtest::OpenTree(root, tree) != 0)
        return 3;
    HANDLE file = nullptr;
    // The value 4 stands until a record has been read. An entry that cannot be opened and a record
    // that cannot be read therefore give the same answer.
    int result = 4;
    if (NorbOpenFile4(entry.c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, FALSE, 1, L"", nullptr,
                      &file) == 0) {
        NorbViewFileInfo info{};
        DWORD mask = 0;
        if (NorbGetViewFileInfo(file, NORB_VIEW_TIME | NORB_VIEW_SIZE, &mask, &info)) {
            // The parent passes its expectation in this form too: high half, low half, size and
            // mask, separated by colons. The order of the halves is the reverse of their order in
            // a FILETIME initialiser.
            const std::string got = std::to_string(info.ftLastWriteTime.dwHighDateTime) + ":" +
                                    std::to_string(info.ftLastWriteTime.dwLowDateTime) + ":" +
                                    std::to_string(info.llFileSize) + ":" + std::to_string(mask);
            result = got == args[2] ? 0 : 5;
        }
        NorbCloseFile(&file);
    }
    // The tree is closed on every path that opened it; the early returns above happen before there
    // is a tree.
    NorbCloseConnection(&tree, 1);
    return result;
}

TEST_F(NorbViews, ARecordReadsBackEqualAfterTheEngineIsLoadedAgain) {
    MakeDir("info");
    MakeDir("info/.view");
    HANDLE view = Tree("info/.view");
    const std::wstring entry = W("info/.view/photo.jpg.file");
    HANDLE file = nullptr;
    ASSERT_EQ(NorbOpenFile4(entry.c_str(), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, view, FALSE, 1, L"",
                            nullptr, &file),
              0);
    NorbViewFileInfo info{};
    // 4000000000 does not fit a signed 32-bit number and 5000000000 does not fit an unsigned one,
    // so a value that is stored too narrowly or with a sign would differ when it is read again.
    info.ftLastWriteTime = {4000000000u, 30000000u};
    info.llFileSize = 5000000000LL;
    ASSERT_EQ(NorbSetViewFileInfo(&info, file, 3), 0);
    NorbCloseFile(&file);
    const std::string expected = "30000000:4000000000:5000000000:3";
    // The entry's handle is closed before the child starts, so the child depends on what has been
    // stored and not on anything held in this process's memory.
    auto child = telvatest::StartChild(
        "norb_read_view_record", {win32::WideToUtf8(W("info/.view")), win32::WideToUtf8(entry), expected});
    EXPECT_EQ(child.Wait(), 0) << "3: no tree, 4: no record, 5: another record";
}

// ---- the calls on one file of a tree and on two files

class NorbFileCalls : public EngineTest {};

TEST_F(NorbFileCalls, AnOpenItemTellsTheFieldsItIsAskedFor) {
    Put("f.txt", "12345");
    MakeDir("d");
    const HANDLE tree = Tree();
    HANDLE file = OpenFile(tree, W("f.txt"));
    auto info = norbtest::NewFileInfo();
    // The fields are chosen by the mask when the item is already open, so a caller does not have
    // to open it again to learn more about it.
    ASSERT_EQ(
        NorbGetFileInformation(file, NORB_INFO_ATTRIBUTES | NORB_INFO_SIZE | NORB_INFO_TIMES, info.get()), 0);
    EXPECT_EQ(info->llFileSize, 5);
    EXPECT_EQ(info->dwAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(info->ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_EQ(NorbGetFileInformation(file, NORB_INFO_SIZE, nullptr), ERROR_INVALID_PARAMETER);
    NorbCloseFile(&file);
    EXPECT_EQ(NorbGetFileInformation(file, NORB_INFO_SIZE, info.get()), ERROR_INVALID_HANDLE)
        << "a closed handle names no item";

    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile(W("d").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, tree, TRUE, 1, L"", nullptr,
                           &folder),
              0);
    auto folderInfo = norbtest::NewFileInfo();
    // The item's kind is known from its attributes alone; for a folder the size is not asked
    // about.
    ASSERT_EQ(NorbGetFileInformation(folder, NORB_INFO_ATTRIBUTES, folderInfo.get()), 0);
    EXPECT_NE(folderInfo->dwAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    NorbCloseFile(&folder);
}

TEST_F(NorbFileCalls, ACopyTakesTheBytesAndTheViewRecordAndLeavesNothingHalfDone) {
    MakeDir("view");
    MakeDir("view/archive");
    const HANDLE view = Tree("view");
    // With 200000 equal bytes a copy cut short is noticed by its length, which the comparison of
    // the two strings covers.
    const std::string bytes(200000, 'x');
    Put("view/a.txt.file", bytes);
    HANDLE source = nullptr;
    ASSERT_EQ(NorbOpenFile4(W("view/a.txt.file").c_str(), 2, GENERIC_WRITE, 7, OPEN_EXISTING, 0, view, FALSE,
                            1, L"", nullptr, &source),
              0);
    NorbViewFileInfo record{};
    record.llFileSize = 777;
    record.ftLastWriteTime = {0x11111111, 0x01D00000};
    // The record is stored before the copy and its handle closed, so the copy finds a finished
    // entry with its record.
    ASSERT_EQ(NorbSetViewFileInfo(&record, source, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
    NorbCloseFile(&source);

    ASSERT_EQ(NorbCopyFile(W("view/a.txt.file").c_str(), W("view/archive/a.txt.file").c_str(), view, 2, 0,
                           L"", nullptr),
              0);
    EXPECT_EQ(Get("view/archive/a.txt.file"), bytes);
    EXPECT_EQ(Get("view/a.txt.file"), bytes) << "the source stays";
    NorbViewFileInfo copied{};
    // The copy has a record of its own with the size 777, which differs from the file's real
    // 200000 bytes. It was therefore taken from the source's record and not worked out from the
    // new file.
    ASSERT_TRUE(
        NorbGetViewFileInfoByPath(view, 2, W("view/archive/a.txt.file").c_str(), NORB_VIEW_SIZE, 1, &copied));
    EXPECT_EQ(copied.llFileSize, 777);

    // The missing folder is not made, and the code tells the two gaps apart: a missing target
    // folder is a path not found, a missing source is a file not found.
    EXPECT_EQ(NorbCopyFile(W("view/a.txt.file").c_str(), W("view/none/a.txt.file").c_str(), view, 2, 0, L"",
                           nullptr),
              ERROR_PATH_NOT_FOUND)
        << "a missing target folder";
    EXPECT_EQ(NorbCopyFile(W("view/b.txt.file").c_str(), W("view/archive/b.txt.file").c_str(), view, 2, 0,
                           L"", nullptr),
              ERROR_FILE_NOT_FOUND);
    LONG cancel = 1;
    EXPECT_EQ(NorbCopyFile(W("view/a.txt.file").c_str(), W("view/archive/c.txt.file").c_str(), view, 2, 0,
                           L"", &cancel),
              ERROR_REQUEST_ABORTED);
    EXPECT_FALSE(Exists("view/archive/c.txt.file"));
    EXPECT_EQ(NorbCopyFile(L"", W("view/archive/d").c_str(), view, 2, 0, L"", nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(NorbFileCalls, TwoFilesAreEqualOnlyWithTheSameBytes) {
    MakeDir("local");
    MakeDir("nas");
    const HANDLE local = Tree("local");
    // Both trees are plain folders opened in the same way. The variable names only mark the two
    // sides of the comparison.
    const HANDLE nas = Tree("nas");
    const std::string big(150000, 'q');
    std::string other = big;
    // Only the last of the 150000 bytes differs, and the lengths are equal, so the difference is
    // found only by comparing up to the very end.
    other[149999] = 'r';
    Put("local/same", big);
    Put("nas/same", big);
    Put("local/last", big);
    Put("nas/last", other);
    Put("local/short", "abc");
    Put("nas/short", "abcd");
    MakeDir("local/d");
    MakeDir("nas/d");
    // The first path belongs to the first tree and the second to the other one. The cancel flag is
    // optional, and most of the calls below leave it out.
    const auto equal = [&](const std::string& a, const std::string& b, LONG* cancel = nullptr) {
        return NorbCompareTwoFileEqual(local, nas, 2, 2, W(a).c_str(), W(b).c_str(), 0, 0, 0, 1, 1, nullptr,
                                       cancel);
    };
    EXPECT_TRUE(equal("local/same", "nas/same"));
    EXPECT_FALSE(equal("local/last", "nas/last")) << "one byte differs at the end";
    EXPECT_FALSE(equal("local/short", "nas/short"));
    // FALSE means different as well as not comparable, and only the last error tells them apart.
    // It is cleared first so that an older error cannot pass for the answer.
    SetLastError(0);
    EXPECT_FALSE(equal("local/gone", "nas/same"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(equal("local/d", "nas/d")) << "folders are no files to compare";
    LONG cancel = 1;
    // The two files are equal, as the first check showed. A cancelled comparison must still not
    // answer TRUE, since a caller could act on files that were not compared.
    EXPECT_FALSE(equal("local/same", "nas/same", &cancel));
}

TEST_F(NorbFileCalls, TreesOtherThanLanPeersHoldNoAuthorisations) {
    const HANDLE tree = Tree();
    FILETIME when{};
    // A tree without authorisations passes the check, as does the null handle of the local file
    // system, so callers can ask without first finding out the kind of tree.
    EXPECT_EQ(NorbCheckAuth(tree), 0);
    EXPECT_EQ(NorbGetServerLastAccessTime(tree, &when), ERROR_NOT_SUPPORTED);
    // Having nothing to remove counts as success, so this call can be made for a tree of this kind
    // without special handling.
    EXPECT_EQ(
        NorbRemoveShareFolderAuth(tree, L"nas-uid", L"cuid", "0123456789012345678901234567890123456789"), 0);
    EXPECT_EQ(NorbCheckAuth(nullptr), 0);
    // This value was not handed out by any open call. It is refused as a handle, while the real
    // tree above is told that the question does not apply to it.
    EXPECT_EQ(NorbGetServerLastAccessTime(reinterpret_cast<HANDLE>(0x7777), &when), ERROR_INVALID_HANDLE);
    NorbClearLog(); // the engine's log may be emptied at any time
}

// ---- hydration copies: what is answered before any byte moves

TEST_F(NorbFileCalls, AHydrationCopyGoesOnlyFromANasTreeIntoALocalOne) {
    MakeDir("local");
    Put("local/a.txt", "");
    const HANDLE local = Tree("local");
    const std::wstring file = W("local\\a.txt");
    // The two records are linked by hand: the copy requires a context that points to its callback
    // record, and the checks below take that link away in one case.
    CloudFileCallbackInfo info{};
    CloudFileCopyContext context{};
    context.pCallbackInfo = &info;
    context.llRemaining = 10;
    context.llLength = 10;
    int progressCalls = 0;
    context.pSession = &progressCalls;
    // A lambda that captures nothing converts to the plain function pointer needed here. It
    // therefore reaches the counter through the session pointer of the context, which arrives as
    // the data argument.
    const LPPROGRESS_ROUTINE progress = [](LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                           DWORD, HANDLE, HANDLE, LPVOID data) -> DWORD {
        ++*static_cast<int*>(static_cast<CloudFileCopyContext*>(data)->pSession);
        return PROGRESS_CONTINUE;
    };
    // Only the arguments that the checks vary are parameters. The local tree, the progress routine
    // and the rest stay the same, so a different answer comes from the argument that was changed.
    const auto copy = [&](LPCWSTR nasPath, HANDLE nas, LPCWSTR localPath, CloudFileCopyContext* ctx,
                          LONG* cancel) {
        return NorbCloudFileCopy(nasPath, 5, nas, localPath, 0, local, progress, ctx, cancel,
                                 L"TelvaSession1", 1, W("local\\.telvaclient").c_str(), 0);
    };
    // The handle in the NAS place is a local tree, which is itself unsuitable. The answer is still
    // an invalid parameter, so the arguments are checked before the kind of the tree.
    EXPECT_EQ(copy(L"/a.txt", local, file.c_str(), nullptr, nullptr), ERROR_INVALID_PARAMETER)
        << "no context";
    CloudFileCopyContext bare{};
    EXPECT_EQ(copy(L"/a.txt", local, file.c_str(), &bare, nullptr), ERROR_INVALID_PARAMETER)
        << "a context without its callback record";
    EXPECT_EQ(copy(L"", local, file.c_str(), &context, nullptr), ERROR_INVALID_PARAMETER) << "no NAS path";
    EXPECT_EQ(copy(L"/a.txt", local, nullptr, &context, nullptr), ERROR_INVALID_PARAMETER) << "no local path";
    LONG cancel = 1;
    EXPECT_EQ(copy(file.c_str(), local, file.c_str(), &context, &cancel), ERROR_REQUEST_ABORTED)
        << "a request cancelled before the copy";
    // The arguments are the same as in the call above except for the flag. The cancellation is
    // thus answered before the kind of the tree is looked at.
    EXPECT_EQ(copy(file.c_str(), local, file.c_str(), &context, nullptr), ERROR_NOT_SUPPORTED)
        << "a local tree is no NAS tree";
    EXPECT_EQ(copy(L"/a.txt", reinterpret_cast<HANDLE>(0x7ffe1234), file.c_str(), &context, nullptr),
              ERROR_INVALID_HANDLE)
        << "a handle that is no tree";
    // None of the refusals may have reached the stage where progress is reported. A start followed
    // by a failure would have raised this count.
    EXPECT_EQ(progressCalls, 0) << "nothing was started";
    EXPECT_EQ(Get("local/a.txt"), "");
}
