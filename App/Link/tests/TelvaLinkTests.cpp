// TelvaLink against the NAS emulator on loopback: it is run as tools/run runs it (the
// password on its input), and what it stored is read back through the configuration
// store's own loading.
#include "TelvaDlg.h"

#include "NasEmulator.h"
#include "ScriptChild.h"
#include "TestEnv.h"

#include "PathMap.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The ä takes two bytes in UTF-8, so the later comparison of the loaded password also shows that
// its text encoding survived the way through the tool and the store.
const char kPassword[] = "Link-Pässword-7";

// What one run of the tool left: `code` stays -1 when the pipes could not be made, which matches
// neither the 0 nor the 1 the tests expect.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Runs the tool with the arguments and `input` on its standard input; waits at most a minute.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input) {
    ToolRun run;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child drops its own copy of in[1] too: while it held a write end of its own input,
        // it would never see that input end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv{const_cast<char*>(TELVA_LINK_TOOL)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TELVA_LINK_TOOL, argv.data());
        // Reached only when execv failed. _exit keeps the forked copy of the test program from
        // running its exit handlers or flushing buffers it shares with the parent.
        _exit(127);
    }
    // The parent gives up the ends that belong to the tool. With a write end of an output still
    // open here, the loop below would see no end of file and would run through all its rounds.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A tool that ends before it reads its input would otherwise kill the test program with
    // SIGPIPE; now the write just fails, and the test judges the exit code and the outputs.
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in[1], input.data(), input.size());
    // The tool's input ends after the bytes written, so a read beyond them returns instead of
    // waiting.
    close(in[1]);
    // Both outputs are read until they close, so a chatty tool never blocks on a full pipe.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // A silent tool costs 100 ms a round, so 600 rounds make 60 s. The loop ends sooner once both
    // outputs have closed.
    for (int round = 0; open > 0 && round < 600; ++round) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A closed output has fd -1, which poll passes over. POLLHUP counts as well as POLLIN,
            // because a pipe whose writer is gone with nothing left in it may report only the
            // hang-up; the read then returns 0 and closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    run.code = telvatest::ScriptChild::WaitChild(pid, 10000);
    return run;
}

// Gives each test an emulated NAS of its own with one account, and a local folder to pair. The
// emulator is started after the base's set-up and stopped before its tear-down.
class TelvaLinkTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        // Not 127.0.0.1, which the program keeps for the local end of a relay tunnel.
        options.hosts = {"127.0.0.2"};
        // The raw strings close around the password to form one JSON object. The cuid given here
        // is the one the first test expects to find stored.
        options.config = std::string(R"({"accounts": {"telva": {"password": ")") + kPassword +
                         R"(", "cuid": "USERCUID-TELVA", "admin": false}}})";
        // A fatal failure in SetUp makes the test framework skip the test's body, so no test runs
        // against a NAS that did not start.
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        m_folder = ScratchFolder("Telva");
    }
    void TearDown() override {
        m_nas.Stop();
        TelvaTest::TearDown();
    }

    // Without --nas-folder, the pair is expected to be made with the home sync folder. The newline
    // ends the password as a typed line would.
    ToolRun Link(const std::string& folder, const std::string& password = kPassword) {
        return RunTool({"--nas", "http://127.0.0.2:" + std::to_string(m_nas.HttpPort()), "--user", "telva",
                        "--folder", folder},
                       password + "\n");
    }
    // The names of the keys directly under one branch of the program's settings. A branch that
    // does not exist gives an empty list, so "nothing stored" and "never created" look alike to
    // the tests.
    static std::vector<CString> Subkeys(const CString& tree) {
        HKEY key = nullptr;
        std::vector<CString> names;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, CString(L"SOFTWARE\\Vorn\\Telva\\") + tree, 0, KEY_READ, &key))
            return names;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            // Set anew in each round, since the call replaces it with the length of the name it
            // found; a short name would otherwise leave too little room for a longer one after it.
            // Key names have at most 255 characters, so 256 holds one with its terminator.
            DWORD length = 256;
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name);
        }
        RegCloseKey(key);
        return names;
    }
    CString Windows(const std::string& posix) const {
        return CString(win32::PosixToWindowsPath(posix).c_str());
    }

    telvatest::NasEmulator m_nas;
    std::string m_folder;
};

TEST_F(TelvaLinkTest, StoresTheConnectionAndItsHomeFolderPairOnceAndFindsThemAgain) {
    const ToolRun first = Link(m_folder);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "linked /home/.Telva\n");

    CTelvaDlg dlg;
    ConnectionLinkInfo info;
    // Loading by id 1 relies on the first link in an empty store getting that number; the pairs
    // below are looked up by the same id.
    ASSERT_TRUE(dlg.LoadConnectionInfo(1, &info)) << "the program loads what the tool stored";
    EXPECT_EQ(info.nEnabled, 1);
    EXPECT_EQ(info.strIPAddress, L"127.0.0.2");
    EXPECT_EQ(info.usPort, m_nas.HttpPort());
    EXPECT_EQ(info.strUserName, L"telva");
    EXPECT_EQ(info.strPassword, CString(win32::Utf8ToWide(kPassword).c_str())) << "sealed and opened again";
    EXPECT_EQ(info.strNasSUID, L"NASSUID-0001") << "the identity the NAS told";
    EXPECT_EQ(info.strNasID, L"NASUID-0001");
    EXPECT_EQ(info.strNasUserCUID, L"USERCUID-TELVA");
    EXPECT_EQ(info.nAutoConnect, 0) << "only the typed address is used";
    std::vector<FolderPairInfo> pairs;
    dlg.LoadFolderPairInfoByConnectionID(1, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].strMonitoredPath, Windows(m_folder));
    EXPECT_EQ(pairs[0].strShareFolderPath, L"/home/.Telva");
    EXPECT_EQ(pairs[0].nEnable, 1);
    EXPECT_EQ(pairs[0].nPrivilege, 2);
    EXPECT_EQ(pairs[0].nUseSpaceSaving, 0) << "the whole folder is kept on the PC";

    // The same arguments again: the exit code is still 0, only the output differs, and the counts
    // below show that no second entry was added.
    const ToolRun second = Link(m_folder);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "already linked /home/.Telva\n");
    EXPECT_EQ(Subkeys(L"ConnectionInfo").size(), 1u);
    EXPECT_EQ(Subkeys(L"FolderPairInfo").size(), 1u);

    // The password is in no output and not in the clear in the configuration store.
    std::string bytes;
    // SQLite may keep recent commits in the -wal file until a checkpoint, so both files are
    // searched. One that is absent just adds no bytes.
    for (const char* file : {"registry.db", "registry.db-wal"}) {
        std::ifstream store(Home() + "/home/.config/telva/" + file, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(store), std::istreambuf_iterator<char>());
    }
    // Without this, a wrong path would leave nothing to search and the password check would pass
    // for no reason.
    EXPECT_FALSE(bytes.empty());
    for (const std::string& text : {first.out, first.err, second.out, second.err, bytes})
        EXPECT_EQ(text.find(kPassword), std::string::npos);
}

// A share the NAS lists is paired in place of the home sync folder, and LAN sync is switched
// on for the NAS when asked; a folder the NAS does not list is paired nowhere.
TEST_F(TelvaLinkTest, PairsAListedShareWithLanSyncOnWhenAsked) {
    const auto link = [&](const std::string& nasFolder) {
        return RunTool({"--nas", "http://127.0.0.2:" + std::to_string(m_nas.HttpPort()), "--user", "telva",
                        "--folder", m_folder, "--nas-folder", nasFolder, "--lan-sync", "1"},
                       std::string(kPassword) + "\n");
    };
    // Tried while no pair exists yet, so the empty list below can only mean that the refusal
    // stored none. The same folder is then linked to a listed share.
    const ToolRun unlisted = link("/Nowhere");
    EXPECT_EQ(unlisted.code, 1) << unlisted.err;
    EXPECT_TRUE(Subkeys(L"FolderPairInfo").empty());

    const ToolRun linked = link("/Public");
    ASSERT_EQ(linked.code, 0) << linked.err;
    EXPECT_EQ(linked.out, "linked /Public\n");
    CTelvaDlg dlg;
    ConnectionLinkInfo info;
    ASSERT_TRUE(dlg.LoadConnectionInfo(1, &info));
    EXPECT_EQ(info.NasSettings.nLANSync, 1);
    std::vector<FolderPairInfo> pairs;
    dlg.LoadFolderPairInfoByConnectionID(1, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].strShareFolderPath, L"/Public");
    EXPECT_EQ(pairs[0].strShareFolderFullPath, L"/share/CACHEDEV1_DATA/Public");

    // 2 is neither off nor on: the option's value is refused with the usage text, though the
    // folder is already linked by now.
    const ToolRun bad = RunTool({"--nas", "http://127.0.0.2:" + std::to_string(m_nas.HttpPort()), "--user",
                                 "telva", "--folder", m_folder, "--lan-sync", "2"},
                                std::string(kPassword) + "\n");
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("usage:"), std::string::npos) << bad.err;
}

TEST_F(TelvaLinkTest, RefusalsStoreNothing) {
    // Comes before any successful link, so that an empty ConnectionInfo proves the failed sign-in
    // left nothing.
    const ToolRun wrong = Link(m_folder, "not-the-password");
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.err.find("did not sign the user in"), std::string::npos) << wrong.err;
    EXPECT_TRUE(Subkeys(L"ConnectionInfo").empty());

    // The refusals below need an existing pair to collide with.
    const ToolRun linked = Link(m_folder);
    ASSERT_EQ(linked.code, 0) << linked.err;
    struct Case {
        const char* what;
        std::string folder;
    };
    // The first collides by its place under the paired folder, the second only by its NAS, as its
    // folder lies elsewhere. Both must be answered with the path of the existing pair.
    const std::vector<Case> cases = {
        {"a folder inside the paired one", m_folder + "/inner"},
        {"another folder for the same NAS", ScratchFolder("Other")},
    };
    for (const Case& c : cases) {
        const ToolRun run = Link(c.folder);
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_NE(run.err.find(m_folder + " is paired already"), std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
    }
    // Still the one connection and the one pair of the successful link: neither refused run added
    // an entry.
    EXPECT_EQ(Subkeys(L"ConnectionInfo").size(), 1u);
    EXPECT_EQ(Subkeys(L"FolderPairInfo").size(), 1u);
}

} // namespace
