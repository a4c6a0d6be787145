// The normal form of a tree's paths: a path already in that form comes back as it is, and
// every other spelling of it (other separators, a doubled or final separator, "." and
// "..", the dots and spaces Windows drops from names) gives the form the parser spells.
#include "NorbPathText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NormalPath, KeepsTheNormalFormAndSpellsEveryOtherOneIntoIt) {
    const struct {
        const wchar_t* given;
        const wchar_t* normal;
    } cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a\\b.txt"},
        {L"c:\\Work Tree\\x y\\z", L"c:\\Work Tree\\x y\\z"},
        {L"C:\\a \\b", L"C:\\a \\b"},  // a space ends a name before another as it is
        {L"C:\\a.\\b", L"C:\\a\\b"},   // its last dot does not
        {L"C:\\a..\\b", L"C:\\a.\\b"}, // only the last one
        {L"C:\\a\\b.", L"C:\\a\\b"},   // the last name loses its trailing dots
        {L"C:\\a\\b. .", L"C:\\a\\b"}, // and spaces
        {L"C:\\a\\b ", L"C:\\a\\b"},
        {L"C:\\a\\\\b", L"C:\\a\\b"},
        {L"C:\\a\\b\\", L"C:\\a\\b"},
        {L"C:/a/b", L"C:\\a\\b"},
        {L"C:\\a\\.\\b", L"C:\\a\\b"},
        {L"C:\\a\\..\\b", L"C:\\b"},
        {L"C:\\", L"C:\\"},
        {L"C:\\...\\b", L"C:\\..\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(norb::NormalPath(c.given), c.normal) << std::wstring(c.given);
}

} // namespace

namespace {

// A caller that needs no normal form gets the answer of the full check for every spelling.
TEST(CheckTreePath, AnswersAsTheFullCheckWithoutTheNormalForm) {
    const std::wstring root = L"C:\\Tree";
    const wchar_t* paths[] = {L"C:\\Tree",
                              L"C:\\Tree\\a\\b.txt",
                              L"c:\\tree\\A",
                              L"C:\\Tree\\a\\..\\b",
                              L"C:\\Tree\\.\\a",
                              L"C:\\Other\\a",
                              L"C:\\Treeish",
                              L"C:/Tree/a",
                              L"C:\\Tree\\a.\\b",
                              L"C:\\Tree\\..\\x",
                              L"",
                              nullptr};
    for (const std::wstring& normalRoot : {root, std::wstring()})
        for (const wchar_t* path : paths) {
            std::wstring normal;
            EXPECT_EQ(norb::CheckTreePath(path, normalRoot), norb::CheckTreePath(path, normalRoot, normal))
                << (path ? path : L"(null)") << " below " << normalRoot;
        }
}

} // namespace
