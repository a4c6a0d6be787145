// The fixture of the engine's tests: a scratch folder with Windows names for its items,
// local trees opened on it, and the engine's records on the heap.
#pragma once

#include "Norb.h"

#include "FileBytes.h"
#include "TestEnv.h"

#include "Win32.h"

#include <dirent.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace norbtest {

// Opens a local tree on the root, as every local tree of the program is opened.
inline int OpenTree(const std::wstring& root, HANDLE& tree, LONG* cancel = nullptr) {
    return NorbOpenConnection(0, 2, root.c_str(), L"", L"", 0, L"", L"", L"", L"", L"", L"", 1, 4, L"", L"",
                              L"", L"", nullptr, cancel, L"5.0.0", L"", L"", L"", L"", L"", nullptr, FALSE,
                              nullptr, 1, nullptr, 0, &tree, nullptr, nullptr);
}

// The names a folder holds on disk.
inline std::set<std::string> NamesIn(const std::string& posix) {
    std::set<std::string> names;
    if (DIR* dir = opendir(posix.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(dir);
    }
    return names;
}

inline std::unique_ptr<NorbFileInfo> NewFileInfo() {
    return std::make_unique<NorbFileInfo>();
}

class EngineTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("tree");
    }
    void TearDown() override {
        for (HANDLE& tree : m_trees)
            if (tree)
                NorbCloseConnection(&tree, 1);
        TelvaTest::TearDown();
    }

    // The POSIX path of an item of the scratch folder, and its Windows (Z:) path.
    std::string P(const std::string& rel = "") const { return rel.empty() ? m_dir : m_dir + "/" + rel; }
    std::wstring W(const std::string& rel = "") const {
        std::wstring w = win32::PosixToWindowsPath(m_dir);
        if (!rel.empty()) {
            std::wstring r = win32::Utf8ToWide(rel);
            for (auto& c : r)
                if (c == L'/')
                    c = L'\\';
            w += L"\\" + r;
        }
        return w;
    }

    void Put(const std::string& rel, const std::string& bytes) { telvatest::WriteFileBytes(P(rel), bytes); }
    std::string Get(const std::string& rel) const {
        return Exists(rel) ? telvatest::ReadFileBytes(P(rel)) : std::string("<missing>");
    }
    bool Exists(const std::string& rel) const {
        struct stat st;
        return ::lstat(P(rel).c_str(), &st) == 0;
    }
    void MakeDir(const std::string& rel) { ASSERT_EQ(::mkdir(P(rel).c_str(), 0755), 0) << rel; }

    // A tree on a folder of the scratch folder (its root when empty), closed after the test.
    HANDLE Tree(const std::string& rel = "") {
        HANDLE tree = nullptr;
        EXPECT_EQ(norbtest::OpenTree(W(rel), tree), 0) << rel;
        m_trees.push_back(tree);
        return tree;
    }

    // Opens a file of the tree (or of the local file system) for reading and writing.
    HANDLE OpenFile(HANDLE tree, const std::wstring& path, DWORD disposition = OPEN_EXISTING) {
        HANDLE file = nullptr;
        const int code = NorbOpenFile(path.c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, disposition, 0, tree,
                                      FALSE, 1, L"", nullptr, &file);
        EXPECT_EQ(code, 0) << win32::WideToUtf8(path);
        return file;
    }

    std::string ReadAll(HANDLE tree, const std::wstring& path) {
        HANDLE file = OpenFile(tree, path);
        std::string bytes;
        char buffer[7];
        DWORD got = 0;
        int code;
        while ((code = NorbReadFile(file, buffer, sizeof(buffer), &got)) == 0 && got > 0)
            bytes.append(buffer, got);
        EXPECT_EQ(code, 0);
        NorbCloseFile(&file);
        return bytes;
    }

private:
    std::string m_dir;
    std::vector<HANDLE> m_trees;
};

} // namespace norbtest
