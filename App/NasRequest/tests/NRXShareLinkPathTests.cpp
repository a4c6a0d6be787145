// The node prefix and the team-folder translation of the share-link requests, on
// records of their own (no NAS needed).
#include "NRXShareLinkPath.h"
#include "NasRequestTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nasreqtest::Endpoint;

// TeamA is received from another user: at /home/.Telva/TeamA/ in the home sync folder,
// /Share/TeamA/ on the NAS, held by node NodeA (the record's own).
std::unique_ptr<Endpoint> Record(const wchar_t* slaveID = L"NodeA", int syncCgi = 1) {
    auto e = std::make_unique<Endpoint>("sid");
    e->info.bSyncCGI = syncCgi;
    Endpoint::Set(e->info.szSlaveID, slaveID);
    e->TeamFolders({{L"/home/.Telva/TeamA/", L"/Share/TeamA/", L"NodeA"},
                    {L"/home/.Telva/TeamB/", L"/Share/TeamB/", L"NodeB"},
                    {L"/home/.Telva/TeamE/", L"/Share/TeamE/", L""}},
                   true);
    return e;
}

TEST(ShareLinkPath, NodePrefixNamesAnotherNodeOfACluster) {
    const struct {
        const wchar_t* record;
        const wchar_t* target;
        const wchar_t* prefix;
    } cases[] = {
        {L"NodeA", L"NodeB", L"NodeB/"},
        {L"NodeB", L"nodeb", L""},
        {L"", L"NodeB", L""},
        {L"NodeA", L"", L""},
        {L"NodeA", nullptr, L""},
    };
    for (const auto& c : cases) {
        auto e = Record(c.record);
        EXPECT_EQ(NRXShareLinkNodePrefix(&e->info, c.target), c.prefix) << c.record << " " << c.target;
    }
    // An item in a team folder goes to the team folder's node, unless it is the record's.
    auto e = Record(L"NodeA");
    EXPECT_EQ(NRXShareLinkItemNodePrefix(&e->info, L"NodeB", L"NodeC"), L"NodeB/");
    EXPECT_EQ(NRXShareLinkItemNodePrefix(&e->info, L"nodea", L"NodeC"), L"");
    EXPECT_EQ(NRXShareLinkItemNodePrefix(&e->info, L"", L"NodeC"), L"NodeC/");
}

TEST(ShareLinkPath, PathAndItemFormsOfTheTranslation) {
    auto e = Record();
    const struct {
        const wchar_t* path;
        const wchar_t* translated;
    } paths[] = {
        {L"/home/.Telva/TeamA/sub", L"/Share/TeamA/sub"},
        {L"/home/.Telva/TeamA", L"/Share/TeamA"},
        {L"/home/.Telva/TeamA/", L"/Share/TeamA"},
        {L"/home/.Telva/TeamAB/x", L"/home/.Telva/TeamAB/x"},
        {L"/home/.Telva/", L"/home/.Telva/"},
        {L"/Public/TeamA", L"/Public/TeamA"},
        {L"home/.Telva/TeamA", L"home/.Telva/TeamA"},
    };
    for (const auto& c : paths)
        EXPECT_EQ(NRXShareLinkTranslatePath(&e->info, c.path).strFolder, c.translated) << c.path;
    EXPECT_EQ(NRXShareLinkTranslatePath(&e->info, L"/home/.Telva/TeamB/x").strTeamSlaveID, L"NodeB");

    const struct {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* newFolder;
        const wchar_t* newName;
    } items[] = {
        {L"/home/.Telva/TeamA/sub", L"f.txt", L"/Share/TeamA/sub", L"f.txt"},
        {L"/home/.Telva/TeamA", L"f.txt", L"/Share/TeamA", L"f.txt"},
        {L"/home/.Telva", L"TeamA", L"/Share/TeamA", L""},
        {L"/home/.Telva/TeamAB", L"x", L"/home/.Telva/TeamAB", L"x"},
    };
    for (const auto& c : items) {
        const NRXTeamFolderMapping m = NRXShareLinkTranslateItem(&e->info, c.folder, c.name);
        EXPECT_EQ(m.strFolder, c.newFolder) << c.folder << "/" << c.name;
        EXPECT_EQ(m.strName, c.newName) << c.folder << "/" << c.name;
    }

    // Without the sync CGI a NAS has no team folders to translate.
    auto plain = Record(L"NodeA", 0);
    EXPECT_EQ(NRXShareLinkTranslatePath(&plain->info, L"/home/.Telva/TeamA/sub").strFolder,
              L"/home/.Telva/TeamA/sub");
    EXPECT_EQ(NRXShareLinkTranslateItem(&plain->info, L"/home/.Telva", L"TeamA").strName, L"TeamA");
}

TEST(ShareLinkPath, NamesOfTheHomeSyncFolderBecomeFullPaths) {
    auto e = Record();
    const struct {
        std::vector<std::wstring> names;
        const wchar_t* base;
        std::vector<std::wstring> expected;
        int translated;
        const wchar_t* teamSlaveID;
    } cases[] = {
        {{L"a", L"TeamA"}, L"/home/.Telva/", {L"/Share/TeamA", L"/home/.Telva/a"}, 1, L"NodeA"},
        {{L"a", L"TeamA"}, L"/Public", {L"a", L"TeamA"}, 0, L""},
        // In the home sync folder the list is walked backwards even when nothing is
        // translated.
        {{L"a", L"b"}, L"/home/.Telva", {L"b", L"a"}, 0, L""},
        // Two nodes: the later name is walked first and decides the node.
        {{L"TeamA", L"TeamB"}, L"/home/.Telva", {L"/Share/TeamB", L"/home/.Telva/TeamA"}, 1, L"NodeB"},
        // A team folder listed without a node goes with any.
        {{L"TeamE", L"TeamB"}, L"/home/.Telva", {L"/Share/TeamB", L"/Share/TeamE"}, 1, L"NodeB"},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> names = c.names;
        int translated = -1;
        std::wstring team = L"stale";
        NRXMakeShareLinkPath(&e->info, names, &translated, team, c.base);
        EXPECT_EQ(names, c.expected) << c.base;
        EXPECT_EQ(translated, c.translated) << c.base;
        EXPECT_EQ(team, c.teamSlaveID) << c.base;
    }

    // A record without a list of nodes still translates (its own node holds the folders).
    e->info.lppTeamFolderSlaveIDList = nullptr;
    std::vector<std::wstring> names = {L"TeamB"};
    int translated = 0;
    std::wstring team;
    NRXMakeShareLinkPath(&e->info, names, &translated, team, L"/home/.Telva");
    EXPECT_EQ(names, std::vector<std::wstring>{L"/Share/TeamB"});
    EXPECT_EQ(team, L"");
    NRXMakeShareLinkPath(nullptr, names, &translated, team, L"/home/.Telva");
    EXPECT_EQ(translated, 0);
}

} // namespace
