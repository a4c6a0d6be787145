// The link cells a list owns: a cell's record goes when the cell gets another one or none,
// every record when the links are cleared or the map goes, and a link's target loses its
// "file:\\" whatever its case.
#include "LinkItem.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// A record that tells when it is deleted.
class CountedLink : public CLinkItem {
public:
    explicit CountedLink(int& deleted) : m_deleted(deleted) {}
    ~CountedLink() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(CellLinks, ACellsRecordIsDeletedWhenReplacedRemovedOrCleared) {
    int deleted = 0;
    {
        CCellLinks links;
        auto* first = new CountedLink(deleted);
        links.Set(3, 2, first);
        links.Set(2, 3, new CountedLink(deleted));
        EXPECT_EQ(links.Find(3, 2), first);
        EXPECT_EQ(links.Find(32, 0), nullptr) << "row 3, column 2 is not row 32, column 0";
        EXPECT_EQ(links.Count(), 2);

        auto* second = new CountedLink(deleted);
        links.Set(3, 2, second);
        EXPECT_EQ(deleted, 1) << "the replaced record goes";
        EXPECT_EQ(links.Find(3, 2), second);
        EXPECT_EQ(links.Count(), 2);

        links.Set(3, 2, nullptr);
        EXPECT_EQ(deleted, 2) << "a null record removes the cell's link";
        EXPECT_EQ(links.Find(3, 2), nullptr);
        EXPECT_EQ(links.Count(), 1);

        links.Clear();
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(links.Count(), 0);

        links.Set(0, 0, new CountedLink(deleted));
    }
    EXPECT_EQ(deleted, 4) << "the records still there go with the map";
}

TEST(CellLinks, ATargetLosesItsFilePrefixInAnyCase) {
    const struct {
        const wchar_t* target;
        const wchar_t* path;
    } cases[] = {
        {L"file:\\\\C:\\Sync\\a.txt", L"C:\\Sync\\a.txt"},
        {L"FILE:\\\\C:\\Sync", L"C:\\Sync"},
        {L"C:\\Sync\\file:\\\\b", L"C:\\Sync\\file:\\\\b"},
        {L"file:\\", L"file:\\"},
        {L"file:\\\\", L""},
        {L"", L""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(LinkTargetPath(cases[i].target), CString(cases[i].path)) << "case " << i;
}

} // namespace
