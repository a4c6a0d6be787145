// FindFirstFileW, FindNextFileW and FindClose: Windows wildcards, the entries' records,
// their order and the end and failure codes.
#include "FileTestSupport.h"

#include <algorithm>
#include <set>
#include <sys/xattr.h>
#include <vector>

namespace {

using filetest::FileTest;
using filetest::Ticks;

class FindFiles : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        for (const char* name : {"a.txt", "b.TXT", "c.doc", "d.txt.bak", "e"})
            Put(P(name), name);
        MakeDir(P("sub"));
        ASSERT_TRUE(SetFileAttributesW(W("a.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    }

    // Every name a search gives, in order; stops at 100 entries.
    std::vector<std::string> List(const std::wstring& pattern, DWORD* firstError = nullptr) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW fd;
        SetLastError(0);
        HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
        if (firstError)
            *firstError = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(win32::WideToUtf8(fd.cFileName));
        while (FindNextFileW(h, &fd) && names.size() < 100);
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES) << "a listing ends with 18";
        EXPECT_TRUE(FindClose(h));
        return names;
    }
};

TEST_F(FindFiles, StarDotTxtListsExactlyTheMatchingEntriesWithTheirRecords) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W("*.txt").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<WIN32_FIND_DATAW> found;
    do
        found.push_back(fd);
    while (FindNextFileW(h, &fd) && found.size() < 10);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    ASSERT_EQ(found.size(), 2u) << "a.txt and b.TXT, not d.txt.bak";
    EXPECT_EQ(std::wstring(found[0].cFileName), L"a.txt");
    EXPECT_EQ(std::wstring(found[1].cFileName), L"b.TXT");
    for (const auto& e : found) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        std::wstring path = W(win32::WideToUtf8(e.cFileName));
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(e.dwFileAttributes, data.dwFileAttributes);
        EXPECT_EQ(Ticks(e.ftCreationTime), Ticks(data.ftCreationTime));
        EXPECT_EQ(Ticks(e.ftLastWriteTime), Ticks(data.ftLastWriteTime));
        EXPECT_EQ(Ticks(e.ftLastAccessTime), Ticks(data.ftLastAccessTime));
        EXPECT_EQ(e.nFileSizeLow, static_cast<DWORD>(win32::WideToUtf8(e.cFileName).size()));
        EXPECT_EQ(e.nFileSizeHigh, 0u);
        EXPECT_EQ(e.cAlternateFileName[0], L'\0') << "no 8.3 names";
    }
    EXPECT_EQ(found[0].dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(found[1].dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FindFiles, WildcardsFollowTheWindowsRules) {
    using V = std::vector<std::string>;
    const V all = {".", "..", "a.txt", "b.TXT", "c.doc", "d.txt.bak", "e", "sub"};
    struct Case {
        const char* pattern;
        V names;
    } cases[] = {
        {"*", all},
        {"*.*", all}, // every name, with or without a dot
        {"*.TXT", {"a.txt", "b.TXT"}},
        {"?.txt", {"a.txt", "b.TXT"}},
        {"A*", {"a.txt"}},
        {"*.txt*", {"a.txt", "b.TXT", "d.txt.bak"}},
        {"*.", {".", "..", "e", "sub"}}, // names without an extension
        {"e?", {"e"}},                   // "?" also matches nothing at the end
        // and nothing before a dot: the folder's own entry matches, its parent's comes with it
        {"?", {".", "..", "e"}},
        {"??", {".", "..", "e"}},
        {"??.", {".", "..", "e"}},
        {"?.?", {".", "..", "e"}},
        {"c.*", {"c.doc"}},
        {"e.*", {"e"}}, // ".*" also matches no extension
        {"*b*", {"b.TXT", "d.txt.bak", "sub"}},
        {"s?b", {"sub"}},
        {"?????", {".", "..", "e", "sub"}},
        {"a?.txt", {"a.txt"}}, // nothing before a dot, never the dot itself
        {"??.t?t", {"a.txt", "b.TXT"}},
        {"<.txt", {"a.txt", "b.TXT"}}, // "<" is the star that stops at the last dot
        {"d<.bak", {"d.txt.bak"}},
        {"e>", {"e"}},         // ">" is the question mark
        {"c\"doc", {"c.doc"}}, // and a double quote the dot
        {"e\"*", {"e"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(List(W(c.pattern)), c.names) << c.pattern;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(W("A.*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_CASE_SENSITIVE);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a case-sensitive search";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FindFiles, FoldersDotsAndRoots) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W("s*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(fd.nFileSizeLow, 0u) << "a folder has no size";
    FindClose(h);
    EXPECT_EQ(List(W("sub\\*")), (std::vector<std::string>{".", ".."})) << "an empty folder lists its dots";
    EXPECT_EQ(List(W("sub\\?")), (std::vector<std::string>{".", ".."}));
    // The root of a drive has no "." and "..".
    Put(win32::Places().driveC + "/root.txt", "r");
    auto root = List(L"C:\\*");
    EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
    EXPECT_EQ(List(L"C:\\?"), std::vector<std::string>{}) << "nor does \"?\" find them there";
    EXPECT_EQ(std::count(root.begin(), root.end(), "root.txt"), 1);

    // A plain name finds that one item, in its case on disk.
    h = FindFirstFileW(W("SUB").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(fd.cFileName), L"sub");
    EXPECT_FALSE(FindNextFileW(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
}

TEST_F(FindFiles, FailuresAnswerAsWindows) {
    DWORD error = 0;
    List(W("none\\*"), &error);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND) << "a missing folder should fail with 3";
    List(W("*.xyz"), &error);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND) << "no match should fail with 2";
    List(W("none.txt"), &error);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    List(W("sub\\"), &error);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND) << "a path ending in a separator names no entry";
    List(W("a.txt\\*"), &error);
    EXPECT_EQ(error, ERROR_DIRECTORY) << "a file listed as a folder should fail with 267";
    List(W("a.txt\\x.txt"), &error);
    EXPECT_EQ(error, ERROR_DIRECTORY) << "a name in a file should fail with 267";
    List(W("a.txt\\sub\\*"), &error);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND) << "a file further up the path should fail with 3";
    List(W("a|b*"), &error);
    EXPECT_EQ(error, ERROR_INVALID_NAME);

    Put(P("f"), "");
    HANDLE file = Open(W("f"));
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "FindClose takes search handles only";
    WIN32_FIND_DATAW fd;
    EXPECT_FALSE(FindNextFileW(file, &fd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(file);
}

TEST_F(FindFiles, ListingsSeeAttributeChangesFromThisProcessAndFromOthers) {
    auto attributesOf = [&](const std::string& name) -> DWORD {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((W() + L"\\*").c_str(), &fd);
        DWORD found = INVALID_FILE_ATTRIBUTES;
        if (h == INVALID_HANDLE_VALUE)
            return found;
        do
            if (win32::WideToUtf8(fd.cFileName) == name)
                found = fd.dwFileAttributes;
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return found;
    };
    EXPECT_EQ(attributesOf("e"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(SetFileAttributesW(W("e").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(attributesOf("e"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) << "a change made here";
    // Another program gives c.doc the record of a.txt behind this process's back.
    EXPECT_EQ(attributesOf("c.doc"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    char record[512];
    const ssize_t n = ::getxattr(P("a.txt").c_str(), "user.telva.win", record, sizeof(record));
    ASSERT_GT(n, 0);
    ASSERT_EQ(::setxattr(P("c.doc").c_str(), "user.telva.win", record, static_cast<size_t>(n), 0), 0);
    EXPECT_EQ(attributesOf("c.doc"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))
        << "a change made elsewhere";
}

// A folder of some thousands of items, most of them without a record: the listing's
// memory of the items it found without one must still answer each item's own attributes
// once records come and go, here and behind this process's back.
TEST_F(FindFiles, ListingsOfManyItemsSeeEachItemsRecordAsItChanges) {
    constexpr int kItems = 3000;
    MakeDir(P("many"));
    for (int i = 0; i < kItems; ++i)
        Put(P("many/f" + std::to_string(i)), "");
    char hidden[512];
    const ssize_t n = ::getxattr(P("a.txt").c_str(), "user.telva.win", hidden, sizeof(hidden));
    ASSERT_GT(n, 0);
    auto listed = [&] {
        std::vector<DWORD> attributes(kItems, INVALID_FILE_ATTRIBUTES);
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((W("many") + L"\\*").c_str(), &fd);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        if (h == INVALID_HANDLE_VALUE)
            return attributes;
        int guard = 0;
        do {
            const std::string name = win32::WideToUtf8(fd.cFileName);
            if (name[0] == 'f')
                attributes[static_cast<size_t>(std::stoi(name.substr(1)))] = fd.dwFileAttributes;
        } while (FindNextFileW(h, &fd) && ++guard < kItems + 10);
        FindClose(h);
        return attributes;
    };
    for (const DWORD a : listed())
        ASSERT_EQ(a, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    // Items read-only through this process, others given a.txt's record by another program,
    // and some of those losing it there again.
    std::vector<DWORD> expected(kItems, FILE_ATTRIBUTE_ARCHIVE);
    const auto item = [&](int i) { return "many/f" + std::to_string(i); };
    for (int i = 1; i < kItems; i += 3) {
        ASSERT_TRUE(SetFileAttributesW(W(item(i)).c_str(), FILE_ATTRIBUTE_READONLY));
        expected[static_cast<size_t>(i)] = FILE_ATTRIBUTE_READONLY;
    }
    for (int i = 0; i < kItems; i += 7) {
        if (i % 3 == 1)
            continue;
        ASSERT_EQ(::setxattr(P(item(i)).c_str(), "user.telva.win", hidden, static_cast<size_t>(n), 0), 0);
        expected[static_cast<size_t>(i)] = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    }
    EXPECT_EQ(listed(), expected);
    for (int i = 0; i < kItems; i += 77) {
        if (i % 3 == 1)
            continue;
        ASSERT_EQ(::removexattr(P(item(i)).c_str(), "user.telva.win"), 0);
        expected[static_cast<size_t>(i)] = FILE_ATTRIBUTE_ARCHIVE;
    }
    EXPECT_EQ(listed(), expected);
}

TEST_F(FindFiles, EntriesRemovedDuringAListingAreSkipped) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W("?.*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(fd.cFileName), L".");
    ASSERT_EQ(unlink(P("b.TXT").c_str()), 0);
    std::vector<std::wstring> rest;
    while (FindNextFileW(h, &fd) && rest.size() < 10)
        rest.push_back(fd.cFileName);
    FindClose(h);
    EXPECT_EQ(rest, (std::vector<std::wstring>{L"..", L"a.txt", L"c.doc", L"d.txt.bak", L"e"}));
}

// The stand-in's names-and-kinds listing: the same names in the same order, each folder
// told from a file, nothing else read; a link (whose kind the folder read does not tell)
// carries its full record.
TEST_F(FindFiles, NamesAndKindsListingGivesTheNamesAndTheFolderBitAlone) {
    ASSERT_EQ(symlink(P("sub").c_str(), P("tosub").c_str()), 0);
    struct Seen {
        std::wstring name;
        DWORD attributes;
        DWORD size;
        ULONGLONG written;
    };
    auto list = [&](DWORD flags) {
        std::vector<Seen> seen;
        WIN32_FIND_DATAW fd;
        HANDLE h =
            FindFirstFileExW(W("*").c_str(), FindExInfoStandard, &fd, FindExSearchNameMatch, nullptr, flags);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        if (h == INVALID_HANDLE_VALUE)
            return seen;
        do
            seen.push_back({fd.cFileName, fd.dwFileAttributes, fd.nFileSizeLow, Ticks(fd.ftLastWriteTime)});
        while (FindNextFileW(h, &fd) && seen.size() < 20);
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        FindClose(h);
        return seen;
    };
    const std::vector<Seen> full = list(0), kinds = list(FIND_FIRST_EX_NAMES_AND_KINDS);
    ASSERT_EQ(kinds.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        SCOPED_TRACE(win32::WideToUtf8(full[i].name));
        EXPECT_EQ(kinds[i].name, full[i].name) << "the same names in the same order";
        if (full[i].attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            EXPECT_EQ(kinds[i].attributes, full[i].attributes) << "a link is looked at";
            EXPECT_EQ(kinds[i].written, full[i].written);
            continue;
        }
        const bool folder = (full[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        EXPECT_EQ(kinds[i].attributes, folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL)
            << "the folder bit and nothing more (a.txt is hidden in full)";
        EXPECT_EQ(kinds[i].size, 0u);
        EXPECT_EQ(kinds[i].written, 0u) << "no times read";
    }
    EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(), [](const Seen& s) { return s.name == L"tosub"; }));
}

} // namespace

// The order of a listing: "." and ".." first, then by the upper-case form of each name,
// code point by code point (an underscore after the letters, a character outside the
// case table after U+FFFD), and names of one upper-case form by their bytes. A name that
// is no UTF-8 counts as U+FFFD. Both listings, with and without the entries' records.
TEST_F(FindFiles, EntriesComeInTheUpperCaseOrderWhateverTheirBytes) {
    MakeDir(P("order"));
    const std::vector<std::string> expected = {".",
                                               "..",
                                               "a",
                                               "B",
                                               "b",
                                               "Z",
                                               "z1",
                                               "_u",
                                               "\xC3\x89",
                                               "\xC3\xA9",
                                               "\xE6\x97\xA5",
                                               "\xFF",
                                               "\xF0\x9F\x98\x80"};
    for (size_t i = expected.size(); i-- > 2;)
        Put(P("order/" + expected[i]), "x");
    for (const DWORD flags : {0u, static_cast<DWORD>(FIND_FIRST_EX_NAMES_AND_KINDS)}) {
        SCOPED_TRACE(flags);
        std::vector<std::wstring> seen;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileExW(W("order\\*").c_str(), FindExInfoStandard, &fd, FindExSearchNameMatch,
                                    nullptr, flags);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        do
            seen.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd) && seen.size() < 20);
        FindClose(h);
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(seen[i], win32::Utf8ToWide(expected[i])) << i;
    }
}

// Names that share a long beginning, and differ right after it, far past it, or only by
// ending sooner, come in the same order.
TEST_F(FindFiles, EntriesSharingALongBeginningComeInTheUpperCaseOrder) {
    MakeDir(P("shared"));
    const std::vector<std::string> expected = {
        "entry-",  "entry-0",         "ENTRY-00000000",  "entry-000000001", "entry-00000000a", "ENTRY-1",
        "entry-1", "entry-12345678x", "entry-12345678y", "Entry-9",         "entry-Z",         "entry-_"};
    for (size_t i = expected.size(); i-- > 0;)
        Put(P("shared/" + expected[i]), "x");
    std::vector<std::string> seen;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W("shared\\*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    do
        if (fd.cFileName[0] != L'.')
            seen.push_back(win32::WideToUtf8(fd.cFileName));
    while (FindNextFileW(h, &fd) && seen.size() < 20);
    FindClose(h);
    EXPECT_EQ(seen, expected);
}
