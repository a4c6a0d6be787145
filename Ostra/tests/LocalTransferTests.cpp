// Copies and moves between connections, and downloads from a NAS through a temporary file,
// between local folders and a NAS connection that moves real bytes.
#include "FakeNas.h"
#include "LocalTestSupport.h"

#include "OstraState.h"
#include "VCloudFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ostratest;

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return s;
}

// What a progress routine was told, call by call.
struct Progress {
    struct Call {
        LONGLONG total, done;
        DWORD reason;
    };
    std::vector<Call> calls;
    LONG* cancelAfterFirstBlock = nullptr;
    std::string truncateAfterFirstBlock; // a POSIX path to cut to half a block

    static DWORD CALLBACK Routine(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER streamSize,
                                  LARGE_INTEGER streamDone, DWORD stream, DWORD reason, HANDLE, HANDLE,
                                  LPVOID data) {
        auto* self = static_cast<Progress*>(data);
        EXPECT_EQ(streamSize.QuadPart, total.QuadPart);
        EXPECT_EQ(streamDone.QuadPart, done.QuadPart);
        EXPECT_EQ(stream, 1u);
        self->calls.push_back({total.QuadPart, done.QuadPart, reason});
        if (self->calls.size() == 2) {
            if (self->cancelAfterFirstBlock)
                *self->cancelAfterFirstBlock = 1;
            if (!self->truncateAfterFirstBlock.empty()) {
                EXPECT_EQ(::truncate(self->truncateAfterFirstBlock.c_str(), (1 << 20) + (1 << 19)), 0);
            }
        }
        return PROGRESS_CONTINUE;
    }
};

class Copies : public LocalTest {
protected:
    CVFile* Local(const std::string& rel, DWORD disposition = OPEN_EXISTING, CVConnection* c = nullptr) {
        CVFile* file = nullptr;
        EXPECT_EQ(OpenFileObject(c, 0, W(rel), GENERIC_READ | GENERIC_WRITE, disposition, &file), 0) << rel;
        return file;
    }
    CVFile* Nas(const std::wstring& path, DWORD disposition = OPEN_EXISTING) {
        CVFile* file = nullptr;
        EXPECT_EQ(m_nas.OpenFile(0, path.c_str(), GENERIC_READ, 7, disposition, 0, 0, FALSE, nullptr, 1,
                                 nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file),
                  0);
        return file;
    }
    FakeNas m_nas;
};

TEST_F(Copies, ABlockCopyReportsEachMebibyteAndTheEnd) {
    const size_t size = (3u << 20) + 1;
    Put(P("src"), Pattern(size));
    CVFile* source = Local("src");
    CVFile* destination = Local("dst", CREATE_NEW);
    Progress progress;
    ASSERT_EQ(OstraCopyFile(source, destination, &Progress::Routine, &progress, nullptr, 0, nullptr), 0);
    const LONGLONG total = static_cast<LONGLONG>(size);
    const std::vector<std::pair<LONGLONG, DWORD>> expected = {
        {0, 1}, {1 << 20, 0}, {2 << 20, 0}, {3 << 20, 0}, {total, 0}};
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
        Put(P("src"), Pattern(3u << 20));
        CVFile* source = Local("src");
        CVFile* destination = Local("dst", CREATE_ALWAYS);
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
    ASSERT_EQ(OpenFileObject(nullptr, 0, W(), FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    CVFile* destination = Local("dst", CREATE_ALWAYS);
    EXPECT_EQ(OstraCopyFile(folder, destination, nullptr, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED)
        << "a folder reads nothing";
    OstraCloseFile(folder);
    OstraCloseFile(destination);
    EXPECT_EQ(OstraCopyFile(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Copies, TheSideThatCannotBePositionedMovesTheData) {
    Put(P("up.txt"), "to the nas");
    CVFile* local = Local("up.txt");
    CVFile* remote = Nas(L"/Public/Sync/up.txt", CREATE_ALWAYS);
    EXPECT_EQ(OstraCopyFile(local, remote, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(m_nas.copyFrom, 1) << "the NAS file pulls from the local one";
    EXPECT_EQ(m_nas.files[L"/Public/Sync/up.txt"], "to the nas");

    m_nas.files[L"/Public/Sync/down.txt"] = "from the nas";
    CVFile* source = Nas(L"/Public/Sync/down.txt");
    CVFile* target = Local("down.txt", CREATE_NEW);
    EXPECT_EQ(OstraCopyFile(source, target, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(m_nas.copyTo, 1);
    EXPECT_EQ(OstraCopyFile(source, remote, nullptr, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED)
        << "NAS to NAS";
    for (CVFile* f : {local, target})
        OstraCloseFile(f);
    m_nas.CloseFile(remote);
    m_nas.CloseFile(source);
    EXPECT_EQ(Get(P("down.txt")), "from the nas");
}

TEST_F(Copies, ChunksAreNumberedPiecesOfTheFile) {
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
        EXPECT_EQ(progress.calls.front().done, index * chunk) << "offset plus bytes done";
        EXPECT_EQ(progress.calls.front().total, static_cast<LONGLONG>(data.size()));
        OstraCloseFile(piece);
    }
    OstraCloseFile(source);
    Put(P("exact"), Pattern(3000));
    source = Local("exact");
    CVFile* piece = Local("part3", CREATE_NEW);
    EXPECT_EQ(OstraCopyFileToChunk(source, piece, nullptr, nullptr, nullptr, 0, 0, 1000, 3),
              ERROR_INVALID_PARAMETER)
        << "index times chunk size equal to the file size";
    EXPECT_EQ(OstraCopyFileToChunk(source, piece, nullptr, nullptr, nullptr, 0, 0, 1000, 2), 0);
    OstraCloseFile(piece);
    OstraCloseFile(source);
    EXPECT_EQ(Get(P("part3")), Pattern(3000).substr(2000));
    EXPECT_EQ(Get(P("part2")), data.substr(2 << 20));

    CVFile* whole = Local("whole", CREATE_NEW);
    for (DWORD index : {2u, 0u, 1u}) {
        CVFile* part = Local("part" + std::to_string(index));
        ASSERT_EQ(OstraCopyFileFromChunk(part, whole, nullptr, nullptr, nullptr, 0, 0,
                                         static_cast<LONGLONG>(data.size()), chunk, index),
                  0);
        OstraCloseFile(part);
    }
    OstraCloseFile(whole);
    EXPECT_EQ(Get(P("whole")), data) << "the pieces in any order make the file";
}

TEST_F(Copies, ToAPathAcrossConnectionsCopiesOrMovesAndRefusesFolders) {
    MakeDir(P("a"));
    MakeDir(P("b"));
    MakeDir(P("b/target"));
    Put(P("b/target/keep.txt"), "keep");
    Put(P("a/f.txt"), Pattern(5000));
    CVConnection* first = OpenRoot(W("a"));
    CVConnection* second = OpenRoot(W("b"));
    ASSERT_TRUE(first && second);

    CVFile* folder = nullptr;
    ASSERT_EQ(OpenFileObject(first, 0, L"\\", FILE_LIST_DIRECTORY, OPEN_EXISTING, &folder), 0);
    CVFile* out = nullptr;
    EXPECT_EQ(OstraCopyFileToPath(folder, second, (W("b") + L"\\target").c_str(), nullptr, nullptr, nullptr,
                                  0, FALSE, nullptr, &out),
              ERROR_NOT_SUPPORTED);
    CVFile* cell = folder;
    EXPECT_EQ(OstraMoveFileToPath(&cell, second, (W("b") + L"\\target").c_str(), 0, FALSE, nullptr, nullptr),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Get(P("b/target/keep.txt")), "keep") << "the destination folder keeps its files";
    OstraCloseFile(folder);

    CVFile* file = nullptr;
    ASSERT_EQ(OpenFileObject(first, 0, L"\\f.txt", GENERIC_READ, OPEN_EXISTING, &file), 0);
    ASSERT_EQ(OstraCopyFileToPath(file, second, (W("b") + L"\\copy.txt").c_str(), nullptr, nullptr, nullptr,
                                  0, FALSE, nullptr, &out),
              0);
    ASSERT_NE(out, nullptr) << "the new object is handed out";
    EXPECT_EQ(out->GetConnection(), second);
    OstraCloseFile(out);
    out = nullptr;
    EXPECT_EQ(OstraCopyFileToPath(file, second, (W("b") + L"\\copy.txt").c_str(), nullptr, nullptr, nullptr,
                                  0x1, FALSE, nullptr, &out),
              ERROR_FILE_EXISTS)
        << "fail if it exists";
    ASSERT_EQ(OstraCopyFileToPath(file, first, (W("a") + L"\\same.txt").c_str(), nullptr, nullptr, nullptr, 0,
                                  FALSE, nullptr, nullptr),
              0)
        << "on one connection the connection copies";
    OstraCloseFile(file);
    EXPECT_EQ(Get(P("b/copy.txt")), Get(P("a/f.txt")));
    EXPECT_EQ(Get(P("a/same.txt")), Get(P("a/f.txt")));

    ASSERT_EQ(OpenFileObject(first, 0, L"\\f.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, &file), 0);
    const std::string moved = Get(P("a/f.txt"));
    ASSERT_EQ(
        OstraMoveFileToPath(&file, second, (W("b") + L"\\moved.txt").c_str(), 0, FALSE, nullptr, nullptr), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetConnection(), second) << "the caller now holds the destination";
    OstraCloseFile(file);
    EXPECT_EQ(Get(P("b/moved.txt")), moved);
    EXPECT_FALSE(Exists(P("a/f.txt"))) << "the source goes after all of it was copied";
}

// Downloads through a temporary file.

FILETIME Time(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

class Downloads : public Copies {
protected:
    void SetUp() override {
        Copies::SetUp();
        MakeDir(P("sync"));
        m_nas.files[L"/Public/Sync/a.txt"] = "new content";
        m_source = Nas(L"/Public/Sync/a.txt");
    }
    void TearDown() override {
        m_nas.CloseFile(m_source);
        Copies::TearDown();
    }
    int Download(const std::wstring& destination, LPCWSTR conflict = nullptr, DWORD flags = 0, int mode = 0,
                 LONG* cancel = nullptr) {
        return OstraCopyandMoveFileToPath(m_source, nullptr, W("tmp").c_str(), nullptr, destination.c_str(),
                                          conflict, 0, nullptr, nullptr, nullptr, cancel, flags, 11, kCreated,
                                          kAccessed, kWritten, nullptr, nullptr, nullptr, mode);
    }
    int Resume(const std::wstring& destination, WCHAR* tempName, LONGLONG offset) {
        return OstraResumeCopyandMoveFileToPath(
            m_source, nullptr, W("tmp").c_str(), tempName, destination.c_str(), nullptr, offset, 0, nullptr,
            nullptr, nullptr, nullptr, 0, 11, kCreated, kAccessed, kWritten, nullptr, nullptr, nullptr, 0);
    }
    // The names in the temporary folder.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> out;
        if (DIR* dir = ::opendir(P("tmp").c_str())) {
            while (dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            ::closedir(dir);
        }
        return out;
    }
    const FILETIME kCreated = Time(132000000000000000ull);
    const FILETIME kAccessed = Time(132000000100000000ull);
    const FILETIME kWritten = Time(132000000200000000ull);
    CVFile* m_source = nullptr;
};

TEST_F(Downloads, AFileArrivesWithItsTimesThroughATemporaryFile) {
    ASSERT_EQ(Download(W("sync\\a.txt")), 0);
    EXPECT_EQ(Get(P("sync/a.txt")), "new content");
    EXPECT_TRUE(Temporaries().empty()) << "the temporary file became the destination";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("sync\\a.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(filetest::Ticks(data.ftLastWriteTime), filetest::Ticks(kWritten));
    EXPECT_EQ(filetest::Ticks(data.ftCreationTime), filetest::Ticks(kCreated));

    EXPECT_EQ(Download(W("sync\\bad ")), ERROR_INVALID_NAME) << "a name ending in a space";
    EXPECT_EQ(Download(W("sync\\x?y")), ERROR_INVALID_NAME);
    EXPECT_EQ(m_nas.copyMoveTo, 1) << "nothing was fetched for them";
    EXPECT_TRUE(Temporaries().empty());

    CVFile* local = Local("sync/a.txt");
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
    EXPECT_EQ(OstraCopyandMoveFileToPath(local, &m_nas, W("tmp").c_str(), name, L"/Public/Sync/up.txt",
                                         nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 11, kCreated,
                                         kAccessed, kWritten, nullptr, nullptr, nullptr, 0),
              0)
        << "an upload is the NAS connection's";
    EXPECT_EQ(m_nas.files[L"/Public/Sync/up.txt"], "new content");
    OstraCloseFile(local);
}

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

    EXPECT_EQ(Download(W("sync\\a.txt"), nullptr, 0x1), 0) << "fail if it exists: nothing to do";
    EXPECT_EQ(Get(P("sync/a.txt")), "second edit");
    EXPECT_EQ(m_nas.copyMoveTo, 2) << "nothing was fetched for it";
}

TEST_F(Downloads, ACancelledFinalMoveKeepsTheDestination) {
    Put(P("sync/a.txt"), "local");
    m_nas.cancelAfterDownload = true;
    LONG cancel = 0;
    EXPECT_EQ(Download(W("sync\\a.txt"), L"a (conflict).txt", 0, 0, &cancel), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(Get(P("sync/a.txt")), "local");
    EXPECT_FALSE(Exists(P("sync/a (conflict).txt"))) << "nor moved aside";
    EXPECT_TRUE(Temporaries().empty()) << "the temporary file is deleted";
}

TEST_F(Downloads, AResumedDownloadGoesOnOnlyFromWhatTheTemporaryFileHolds) {
    MakeDir(P("tmp"));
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
    name[0] = 0;
    EXPECT_EQ(Resume(W("sync\\b.txt"), name, 0), ERROR_RETRY);
    ASSERT_NE(name[0], 0);
    const std::string kept = P("tmp/" + win32::WideToUtf8(name));
    EXPECT_EQ(Get(kept), "new ");
    EXPECT_FALSE(Exists(P("sync/b.txt")));
    m_nas.resumeStopsAfter = -1;
    ASSERT_EQ(Resume(W("sync\\b.txt"), name, 4), 0);
    EXPECT_EQ(m_nas.resumeOffsets.back(), 4);
    EXPECT_EQ(Get(P("sync/b.txt")), "new content");
    EXPECT_FALSE(Exists(kept));
}

TEST_F(Downloads, APlaceholderOnlyDownloadMakesNoTemporaryFile) {
    BindCloudFiles();
    ASSERT_EQ(Download(W("sync\\a.txt"), nullptr, 0, 2), 0);
    EXPECT_EQ(m_nas.copyMoveTo, 0) << "no data fetched";
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_TRUE(GetPlaceholderState(W("sync\\a.txt").c_str(), nullptr));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W("sync\\a.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    EXPECT_EQ(data.nFileSizeLow, 11u);
    EXPECT_EQ(filetest::Ticks(data.ftLastWriteTime), filetest::Ticks(kWritten));
    EXPECT_EQ(filetest::Ticks(data.ftCreationTime), filetest::Ticks(kCreated));

    ASSERT_EQ(Download(W("sync\\b.txt"), nullptr, 0, 1), 0) << "a placeholder with content";
    EXPECT_EQ(Get(P("sync/b.txt")), "new content");
    EXPECT_TRUE(GetPlaceholderState(W("sync\\b.txt").c_str(), nullptr));
    EXPECT_TRUE(Temporaries().empty());
}

} // namespace
