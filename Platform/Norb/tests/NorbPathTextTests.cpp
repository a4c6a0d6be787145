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
