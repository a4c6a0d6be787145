// The library frame: its export table, the one set-up entry under two names, the
// platform check.
#include "LibraryTestSupport.h"

#include "Modules.h"
#include "VCloudFileBinder.h"

#include <elf.h>
#include <fstream>
#include <set>

namespace {

using cloudtest::LibraryTest;

// The names callers look up, in their order.
const std::set<std::string> kExports(VCloudFileBinder::kEntryNames,
                                     VCloudFileBinder::kEntryNames + VCloudFileBinder::kEntryCount);

// The names a shared library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& file) {
    // The file is read whole and its ELF section headers are walked in memory. A file that cannot
    // be opened gives an empty image and so an empty set, which then fails the comparison with the
    // expected names.
    std::ifstream in(file, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // The section header table must end within the image before its entries are read.
    if (header->e_shoff + static_cast<uint64_t>(header->e_shnum) * sizeof(Elf64_Shdr) > image.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // For a dynamic symbol table, sh_link is the index of the section that holds its names, so
        // the index is checked before it is used.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        for (size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
            const unsigned bind = ELF64_ST_BIND(symbols[s].st_info);
            // Undefined symbols are imports from other libraries, and local ones cannot be looked
            // up from outside. Weak definitions can be, so they count as exports.
            if (symbols[s].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names.insert(image.data() + strings.sh_offset + symbols[s].st_name);
        }
    }
    return names;
}

TEST_F(LibraryTest, TheLibraryExportsItsTwentyEightNamesAndNothingElse) {
    HMODULE module = LoadLibraryW(L"TelvaCloudFile.dll");
    ASSERT_NE(module, nullptr) << "loaded by its Windows name; error " << GetLastError();
    const std::string file = win32::ModulePosixPath(module);
    // The size is checked on its own because a set merges duplicates: a name listed twice would
    // leave 27 here.
    EXPECT_EQ(kExports.size(), 28u);
    // Comparing whole sets finds a missing export as well as an extra one.
    EXPECT_EQ(DefinedDynamicSymbols(file), kExports) << file;
    for (const std::string& name : kExports)
        EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << name;
    EXPECT_EQ(GetProcAddress(module, "vcInit"), GetProcAddress(module, "vcUninit"))
        << "one function under two names";
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, TheFileAccessLibrarysBinderBindsIt) {
    VCloudFileBinder* binder = VBindCloudFileLibrary();
    ASSERT_NE(binder, nullptr) << "found as TelvaCloudFile.dll, every name bound, cloud files supported";
    EXPECT_TRUE(binder->IsLoaded());
    EXPECT_EQ(binder->Module(), GetModuleHandleW(L"TelvaCloudFile.dll"));
    EXPECT_EQ(reinterpret_cast<void*>(binder->vcInit), reinterpret_cast<void*>(binder->vcUninit));
    // This call goes through the binding and not through the fixture's Register, so the test has
    // to speed the clock up for the settling wait itself, and set it back to real time afterwards.
    win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    EXPECT_EQ(vcf::RegisterSyncRoot(W().c_str(), cloudtest::kProvider, L"ann", nullptr, nullptr), S_OK)
        << "a call through the binding reaches the library";
    win32test::SetClockMode(win32test::ClockMode::Real());
    LONG state = 0;
    EXPECT_TRUE(vcf::IsRegisteredSyncRoot(W().c_str(), &state));
    EXPECT_EQ(state, 1);
}

TEST_F(LibraryTest, CloudFilesNeedBuild17763) {
    // Build 17763 is the first that counts and 17762 the last that does not. A failed version
    // query means no support even when the build, here 19045, would be enough.
    struct Case {
        DWORD build;
        bool queryFails;
        BOOL expected;
    } cases[] = {{19045, false, TRUE}, {17763, false, TRUE}, {17762, false, FALSE}, {19045, true, FALSE}};
    for (const Case& c : cases) {
        win32test::MachineRecordForTest().buildNumber = c.build;
        win32test::MachineRecordForTest().versionQueryFails = c.queryFails;
        EXPECT_EQ(vcSupportCloudFiles(), c.expected)
            << "build " << c.build << (c.queryFails ? ", query fails" : "");
    }
}

} // namespace
