// The fixture of the engine's NAS tests: the engine fixture with the NAS emulator running
// on loopback (its share /Public/Sync made), NAS trees signed in as "ann" and closed after
// the test, the NAS's items read and written on the emulator's disk, and at the end the
// check that no session id, token or password reached a log of the test's home.
#pragma once

#include "NorbTestSupport.h"

#include "NasEmulator.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace norbtest {

// A file time as whole seconds since 1970.
inline long long UnixSeconds(const FILETIME& t) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
}

// Opens a NAS tree on a folder's address (`url`), signed in as "ann".
inline int OpenNasTree(const std::wstring& url, const std::wstring& password, HANDLE& tree,
                       LONG* cancel = nullptr) {
    DWORD timeout = 10000;
    NorbLoginState login{};
    return NorbOpenConnection(4, 0, url.c_str(), L"ann", password.c_str(), 0, L"", L"", L"", L"PC-1", L"UUID-1",
                              L"client-7", 1, 4, L"", L"NASUID-0001", L"NASCUID-0001", L"USERCUID-ANN", nullptr,
                              cancel, L"5.0.0", L"3.1.0", L"TelvaTest/1.0", L"", L"", L"", &timeout, FALSE, &login,
                              1, nullptr, 0, &tree, nullptr, nullptr);
}

class NasTreeTest : public EngineTest {
protected:
    virtual telvatest::NasOptions Options() const {
        telvatest::NasOptions o;
        o.tls = telvatest::NasTls::None;
        return o;
    }

    void SetUp() override {
        EngineTest::SetUp();
        // The emulator serves the shares that are there when it starts.
        m_nasFolder = ScratchFolder("nas");
        MakeFoldersOf(m_nasFolder + "/shares/Public/Sync");
        ASSERT_TRUE(nas.Start(m_nasFolder, Options())) << nas.Error();
    }

    void TearDown() override {
        for (HANDLE& tree : m_nasTrees)
            if (tree)
                NorbCloseConnection(&tree, 1);
        std::vector<std::string> secrets = nas.IssuedSecrets();
        secrets.push_back("Ann-Secret-1");
        const std::string logs = LogsOf(Home(), m_nasFolder);
        for (const auto& secret : secrets) {
            if (secret.empty())
                continue;
            EXPECT_EQ(logs.find(secret), std::string::npos) << "a secret reached a log: " << secret;
        }
        nas.Stop();
        EngineTest::TearDown();
    }

    std::wstring Url(const std::string& folder = "/Public/Sync") const {
        return win32::Utf8ToWide(nas.HttpUrl(folder));
    }

    int OpenNas(const std::wstring& url, const std::wstring& password, HANDLE& tree, LONG* cancel = nullptr) {
        return OpenNasTree(url, password, tree, cancel);
    }

    // A NAS tree on a folder of the NAS (/Public/Sync unless told), closed after the test.
    HANDLE NasTree(const std::string& folder = "/Public/Sync") {
        HANDLE tree = nullptr;
        EXPECT_EQ(OpenNas(Url(folder), L"Ann-Secret-1", tree), 0) << folder;
        m_nasTrees.push_back(tree);
        return tree;
    }

    // Items of the NAS by their path below its shares ("Public/Sync/a.txt").
    std::string NasDisk(const std::string& rel) const { return nas.SharesFolder() + "/" + rel; }
    void MakeNasFolders(const std::string& rel) { MakeFoldersOf(NasDisk(rel)); }
    static void MakeFoldersOf(const std::string& path) {
        for (size_t at = 1; at != std::string::npos;) {
            at = path.find('/', at + 1);
            ::mkdir(path.substr(0, at).c_str(), 0755);
        }
    }
    void PutNas(const std::string& rel, const std::string& bytes) {
        const size_t slash = rel.rfind('/');
        if (slash != std::string::npos)
            MakeNasFolders(rel.substr(0, slash));
        telvatest::WriteFileBytes(NasDisk(rel), bytes);
    }
    bool NasExists(const std::string& rel) const {
        struct stat st {};
        return ::lstat(NasDisk(rel).c_str(), &st) == 0;
    }
    std::string NasBytes(const std::string& rel) const {
        return NasExists(rel) ? telvatest::ReadFileBytes(NasDisk(rel)) : std::string("<missing>");
    }
    long long NasMtime(const std::string& rel) const {
        struct stat st {};
        return ::stat(NasDisk(rel).c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
    }

    telvatest::NasEmulator nas;

private:
    // Every log file below a folder but the emulator's own, joined.
    static std::string LogsOf(const std::string& folder, const std::string& skip) {
        std::string all;
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return all;
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (path != skip)
                    all += LogsOf(path, skip);
            } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
                std::ifstream in(path, std::ios::binary);
                std::stringstream s;
                s << in.rdbuf();
                all += s.str();
            }
        }
        closedir(dir);
        return all;
    }

    std::vector<HANDLE> m_nasTrees;
    std::string m_nasFolder;
};

} // namespace norbtest
