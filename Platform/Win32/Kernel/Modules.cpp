/*
 * Presents shared objects, data files and a list of system libraries as Win32 modules, known to
 * callers by made-up ids. A load first checks the name against the system libraries, then turns it
 * into candidate files and either maps one with dlopen or merely records its path. One table holds
 * a module's kind, path, loader handle and count, and later lookups, symbol queries and frees go
 * through it. Procedures of system libraries come from a second registry, filled by
 * RegisterSystemProc. The table's lock is taken before the registry's wherever both are held.
 */
#include "Modules.h"

#include "CodePages.h"
#include "LastError.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Places.h"
#include "Text.h"

#include <climits>
#include <utility>
#include <vector>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

// Ids, spaced as Windows spaces image bases, so that no HMODULE is a loader pointer. The
// low bits stay free for the data-file marks Windows also puts there.
constexpr uintptr_t kMainModule = 0x00400000;
constexpr uintptr_t kFirstModule = 0x10000000;
// Ids run 0x10000000, 0x10010000, 0x10020000 and so on. Their low 16 bits are zero, so adding a
// mark such as 0x1 never produces another module's id.
constexpr uintptr_t kModuleStep = 0x00010000;
constexpr uintptr_t kDataFileMark = 0x1;
constexpr uintptr_t kImageResourceMark = 0x2;

// Libraries that Windows always has. Those marked resident are mapped into every process,
// so GetModuleHandleW finds them without a LoadLibraryW.
struct SystemLibrary {
    // Has to be upper case with its extension, because it is compared directly with the result of
    // NormalName.
    const wchar_t* name;
    bool resident;
};
const SystemLibrary kSystemLibraries[] = {
    {L"KERNEL32.DLL", true},  {L"KERNELBASE.DLL", true}, {L"NTDLL.DLL", true},     {L"USER32.DLL", false},
    {L"GDI32.DLL", false},    {L"ADVAPI32.DLL", false},  {L"SHELL32.DLL", false},  {L"SHLWAPI.DLL", false},
    {L"OLE32.DLL", false},    {L"OLEAUT32.DLL", false},  {L"COMCTL32.DLL", false}, {L"COMDLG32.DLL", false},
    {L"UXTHEME.DLL", false},  {L"IPHLPAPI.DLL", false},  {L"ICMP.DLL", false},     {L"SENSAPI.DLL", false},
    {L"WININET.DLL", false},  {L"WINHTTP.DLL", false},   {L"MPR.DLL", false},      {L"WS2_32.DLL", false},
    {L"VERSION.DLL", false},  {L"PSAPI.DLL", false},     {L"DBGHELP.DLL", false},  {L"CRYPT32.DLL", false},
    {L"SECUR32.DLL", false},  {L"NETAPI32.DLL", false},  {L"USERENV.DLL", false},  {L"WTSAPI32.DLL", false},
    {L"SETUPAPI.DLL", false}, {L"GDIPLUS.DLL", false},   {L"CLDAPI.DLL", false},   {L"DWMAPI.DLL", false},
    {L"SHCORE.DLL", false},   {L"POWRPROF.DLL", false},  {L"RPCRT4.DLL", false},   {L"IMM32.DLL", false},
    {L"WINMM.DLL", false},    {L"URLMON.DLL", false},    {L"BCRYPT.DLL", false},
};

enum class Kind { Main, System, Library, Data };

struct Module {
    Kind kind = Kind::Library;
    std::wstring systemName; // upper case, for a system library
    std::string path;        // the file for a library or data file
    void* dl = nullptr;      // the loader's handle of a library
    // Compared as text with the file name dladdr reports, so it has to be the loader's own
    // spelling and not the path we passed in.
    std::string linkName;    // the loader's name of the library, to tell its own symbols
    // For a library, each count stands for one loader reference that FreeLibrary gives back. It is
    // 0 for a library that was merely found already mapped.
    int references = 0;      // LoadLibraryW and counting GetModuleHandleExW calls
    bool pinned = false;
    bool attached = false; // DllMain has seen DLL_PROCESS_ATTACH
};

struct Table {
    // Recursive because a DllMain runs with the lock held and may call back into these functions,
    // and because GetModuleHandleExW calls GetModuleHandleW under it.
    std::recursive_mutex lock;
    // A map keeps its entries in place while others are added or removed, so a reference to one
    // survives a DllMain that loads further libraries.
    std::map<uintptr_t, Module> modules;
    std::map<std::wstring, uintptr_t> systemIds;
    uintptr_t next = kFirstModule;
    std::string dllDirectory; // SetDllDirectoryW's folder, searched after the program's
};

// Never destroyed, so modules can still be looked up or freed from static destructors at exit.
Table& Modules() {
    static Table* table = new Table;
    return *table;
}

struct Procs {
    // Separate from the table's lock, so that registration from static initialisers needs only
    // this one.
    std::mutex lock;
    std::map<std::wstring, std::map<std::string, void*>> byLibrary;
};

Procs& SystemProcs() {
    static Procs* procs = new Procs;
    return *procs;
}

std::string RealExecutable() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length. A failed
    // read gives an empty string.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives "." for the current folder.
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last component of a Windows or POSIX name.
std::wstring_view BaseName(std::wstring_view name) {
    auto sep = name.find_last_of(L"\\/");
    return sep == std::wstring_view::npos ? name : name.substr(sep + 1);
}

// "kernel32" and "KERNEL32.dll" are one name: Windows adds ".DLL" to a name without an
// extension.
std::wstring NormalName(std::wstring_view name) {
    // The folder is dropped, so a full path to "user32.dll" gives the same name as the bare form.
    // A name that has a dot keeps its extension.
    std::wstring upper = ToUpper(BaseName(name));
    if (upper.find(L'.') == std::wstring::npos)
        upper += L".DLL";
    return upper;
}

bool IsSystemLibrary(const std::wstring& normal) {
    for (const auto& lib : kSystemLibraries)
        if (normal == lib.name)
            return true;
    auto& procs = SystemProcs();
    std::lock_guard guard(procs.lock);
    // Registering a single procedure is enough to make a library count as a system one, even if
    // the list above lacks it.
    return procs.byLibrary.count(normal) != 0;
}

bool IsResident(const std::wstring& normal) {
    for (const auto& lib : kSystemLibraries)
        if (normal == lib.name)
            return lib.resident;
    // A library known only through registered procedures is not resident, so it has to be loaded
    // before GetModuleHandleW finds it.
    return false;
}

// "X.dll" (or "X") is our "libX.so"; a name with another extension stays as it is.
std::string LibraryFileName(std::wstring_view base) {
    std::wstring name(base);
    // "foo.dll" and "foo" both become "libfoo.so", while "foo.ocx" is kept. The length test leaves
    // a bare ".dll" from turning into an empty name.
    if (name.size() > 4 && EqualsNoCase(std::wstring_view(name).substr(name.size() - 4), L".dll"))
        name.resize(name.size() - 4);
    else if (name.find(L'.') != std::wstring::npos)
        return WideToUtf8(name);
    return "lib" + WideToUtf8(name) + ".so";
}

// The display name of a library file: "libX.so" is "X.dll".
std::wstring WindowsFileName(const std::string& file) {
    // The name needs more than 6 characters so that something remains between the affixes:
    // "libfoo.so" gives "foo.dll", while "lib.so" stays as it is.
    if (file.size() > 6 && file.compare(0, 3, "lib") == 0 && file.compare(file.size() - 3, 3, ".so") == 0)
        return Utf8ToWide(file.substr(3, file.size() - 6)) + L".dll";
    return Utf8ToWide(file);
}

bool IsFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file of that name in a folder, exactly or, as Windows names ignore case, by a scan.
std::optional<std::string> FindInFolder(const std::string& folder, const std::string& file) {
    // The exact spelling wins over any other and saves the folder scan. Among names that differ
    // only in case, the scan takes the first one the folder lists.
    std::string exact = folder + "/" + file;
    if (IsFile(exact))
        return exact;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    std::wstring wanted = Utf8ToWide(file);
    while (dirent* entry = readdir(dir))
        if (EqualsNoCase(Utf8ToWide(entry->d_name), wanted) && IsFile(folder + "/" + entry->d_name)) {
            found = folder + "/" + entry->d_name;
            break;
        }
    closedir(dir);
    return found;
}

std::vector<std::string> ProgramFolders(const Table& t) {
    std::vector<std::string> folders;
    // With a home folder set, its program folder is searched before the real executable's, and
    // SetDllDirectoryW's folder comes last. The comparison below avoids searching the same folder
    // twice in a row.
    if (!Places().home.empty())
        folders.push_back(Places().program);
    std::string real = FolderOf(RealExecutable());
    if (folders.empty() || folders.front() != real)
        folders.push_back(real);
    if (!t.dllDirectory.empty())
        folders.push_back(t.dllDirectory);
    return folders;
}

bool IsWindowsPath(std::wstring_view name) {
    // A drive prefix is enough, so "C:foo.dll" counts as a Windows path even without a backslash.
    return name.find(L'\\') != std::wstring_view::npos || (name.size() >= 2 && name[1] == L':');
}

// The files that could hold the library, in search order; empty names mean "ask the
// loader's own search" for the last one.
std::vector<std::string> Candidates(const Table& t, std::wstring_view name, bool dataFile, DWORD& mapError) {
    std::vector<std::string> found;
    mapError = ERROR_SUCCESS;
    std::wstring_view base = BaseName(name);
    std::string libFile = LibraryFileName(base), literal = WideToUtf8(base);
    // Code is looked for first under its converted name, data first under the literal one: for
    // "foo.dll" that is "libfoo.so" before "foo.dll", or the reverse for data.
    const std::string* order[2] = {&libFile, &literal};
    if (dataFile)
        std::swap(order[0], order[1]);
    auto lookIn = [&](const std::string& folder) {
        for (const std::string* file : order)
            if (auto path = FindInFolder(folder, *file))
                found.push_back(*path);
    };
    // A name with a folder is not looked for in the program folders. Only this branch can set
    // mapError, so for other names an empty result simply means not found.
    if (IsWindowsPath(name)) {
        ResolvedPath resolved;
        mapError = ResolveWindowsPath(name, resolved);
        if (mapError == ERROR_SUCCESS) {
            const std::string folder = FolderOf(resolved.posix);
            lookIn(folder);
            // The name GetModuleFileNameW gives a library beside the real executable
            // (reported in the test environment's program folder) loads that library.
            if (found.empty() && !Places().home.empty() && folder == Places().program)
                lookIn(FolderOf(RealExecutable()));
        }
    } else if (name.find(L'/') != std::wstring_view::npos) {
        lookIn(FolderOf(WideToUtf8(name)));
    } else {
        for (const auto& folder : ProgramFolders(t))
            lookIn(folder);
    }
    return found;
}

bool LooksLikeBadImage(const char* error) {
    if (!error)
        return false;
    // dlopen reports failure only as text, so a file that exists but is no loadable image is
    // recognised by the loader's wording. Text that matches none of these is reported as a missing
    // module.
    for (const char* sign : {"invalid ELF header", "file too short", "wrong ELF class", "ELF load command",
                             "not an ELF", "ELF file", "cannot map zero-fill", "unsupported version"})
        if (strstr(error, sign))
            return true;
    return false;
}

std::string LinkNameOf(void* dl) {
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        return map->l_name;
    return std::string();
}

// A symbol of the library itself, not of one it depends on.
void* OwnSymbol(const Module& module, const char* name) {
    dlerror();
    // dlsym on a library's handle also searches the libraries it depends on. The dladdr check
    // below rejects such a hit; otherwise a dependency's DllMain could be called in this library's
    // name.
    void* symbol = dlsym(module.dl, name);
    if (!symbol)
        return nullptr;
    Dl_info info;
    if (!dladdr(symbol, &info) || !info.dli_fname || module.linkName != info.dli_fname)
        return nullptr;
    return symbol;
}

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

BOOL CallEntry(const Module& module, uintptr_t id, DWORD reason) {
    auto entry = reinterpret_cast<EntryPoint>(OwnSymbol(module, "DllMain"));
    // A library without a DllMain has nothing to refuse, so this counts as a successful start.
    if (!entry)
        return TRUE;
    return entry(reinterpret_cast<HINSTANCE>(id), reason, nullptr);
}

HMODULE AsModule(uintptr_t id) {
    return reinterpret_cast<HMODULE>(id);
}

// The entry is made on first request with a count of 0, and FreeLibrary does not erase it, so a
// system library keeps one id for the life of the process.
uintptr_t SystemModule(Table& t, const std::wstring& normal) {
    auto it = t.systemIds.find(normal);
    if (it != t.systemIds.end())
        return it->second;
    uintptr_t id = t.next;
    t.next += kModuleStep;
    Module m;
    m.kind = Kind::System;
    m.systemName = normal;
    t.modules[id] = m;
    t.systemIds[normal] = id;
    return id;
}

// Null for an unknown id. The main program has no entry either, so callers that accept it test for
// kMainModule first.
Module* Find(Table& t, HMODULE module) {
    auto it = t.modules.find(reinterpret_cast<uintptr_t>(module));
    return it == t.modules.end() ? nullptr : &it->second;
}

// dlopen returns the same handle for an object that is already mapped, so equal handles mean the
// same library, whatever name it was opened by.
std::optional<uintptr_t> ByLoaderHandle(Table& t, void* dl) {
    for (const auto& [id, m] : t.modules)
        if (m.kind == Kind::Library && m.dl == dl)
            return id;
    return std::nullopt;
}

// A library already mapped (linked at start, or loaded by someone else): its entry, made
// when first asked for. The loader's reference taken to learn its handle is given back.
std::optional<uintptr_t> AdoptMapped(Table& t, const std::string& path) {
    // RTLD_NOLOAD maps nothing: it succeeds only if the library is already present, but still
    // takes a reference.
    void* dl = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!dl)
        return std::nullopt;
    auto known = ByLoaderHandle(t, dl);
    if (!known) {
        // The count stays 0 and attached stays false, so FreeLibrary neither unloads this library
        // nor calls its DllMain until a counted load has taken a reference.
        Module m;
        m.kind = Kind::Library;
        m.dl = dl;
        m.linkName = LinkNameOf(dl);
        m.path = m.linkName.empty() ? path : m.linkName;
        uintptr_t id = t.next;
        t.next += kModuleStep;
        t.modules[id] = m;
        known = id;
    }
    // The handle stays usable as long as whoever mapped the library keeps it mapped.
    dlclose(dl);
    return known;
}

const void* MainProgramBase() {
    static const void* base = [] {
        const void* found = nullptr;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) -> int {
                // Starts at the highest address, so the first loadable segment replaces it. The
                // result is the load offset plus the lowest segment address rounded down to a
                // page, for comparison with dladdr's dli_fbase. With offset 0 and a lowest segment
                // at 0x400000 the base is 0x400000.
                ElfW(Addr) lowest = ~ElfW(Addr)(0);
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
                        lowest = info->dlpi_phdr[i].p_vaddr;
                lowest &= ~static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE) - 1);
                *static_cast<const void**>(out) = reinterpret_cast<const void*>(info->dlpi_addr + lowest);
                return 1; // the first object is the program
            },
            &found);
        return found;
    }();
    return base;
}

std::wstring WindowsPathOf(const Module& m) {
    if (m.kind == Kind::System) {
        std::wstring file = ToLower(m.systemName);
        // A system library has no file behind it; its path is composed. A 32-bit program on 64-bit
        // Windows is shown SysWOW64.
        std::string folder = Places().windowsFolder + (Machine().wow64 ? "/SysWOW64" : "/system32");
        return PosixToWindowsPath(folder) + L"\\" + file;
    }
    std::string folder = FolderOf(m.path);
    // The test environment links the program's files into TELVA_HOME/program; a library
    // beside the real executable is reported there too, so that a module's folder and the
    // program's folder agree.
    if (!Places().home.empty() && folder == FolderOf(RealExecutable()))
        folder = Places().program;
    // Only code libraries get the Windows spelling of their name; a data file is reported under
    // the name it has on disk.
    std::wstring file =
        m.kind == Kind::Library ? WindowsFileName(FileOf(m.path)) : Utf8ToWide(FileOf(m.path));
    return PosixToWindowsPath(folder) + L"\\" + file;
}

std::wstring MainProgramPath() {
    std::string exe = RealExecutable();
    std::string folder = Places().home.empty() ? FolderOf(exe) : Places().program;
    // The executable "app" is reported as "app.exe"; GetModuleHandleW accepts both spellings.
    return PosixToWindowsPath(folder) + L"\\" + Utf8ToWide(FileOf(exe)) + L".exe";
}

HMODULE LoadData(Table& t, std::wstring_view name, DWORD flags) {
    DWORD mapError;
    auto files = Candidates(t, name, true, mapError);
    // The mapping error says more than a plain "not found", so it takes precedence.
    if (files.empty()) {
        SetLastError(mapError != ERROR_SUCCESS ? mapError : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Each data load makes a new entry with its own id, even for the same file, so each needs its
    // own FreeLibrary. The file is not mapped here.
    Module m;
    m.kind = Kind::Data;
    m.path = files.front();
    m.references = 1;
    // The mark becomes part of the id and of the table key: with the next id at 0x10020000, an
    // image resource gets 0x10020002.
    uintptr_t id = t.next | ((flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE) ? kImageResourceMark : kDataFileMark);
    t.next += kModuleStep;
    t.modules[id] = m;
    return AsModule(id);
}

HMODULE LoadCode(Table& t, std::wstring_view name, DWORD flags) {
    DWORD mapError;
    auto files = Candidates(t, name, false, mapError);
    void* dl = nullptr;
    std::string path;
    bool badImage = false;
    for (const auto& file : files) {
        // RTLD_NOW makes unresolved symbols fail the load here instead of at a later call.
        dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dl) {
            path = file;
            break;
        }
        // One bad image among the candidates is remembered while the search goes on. It shapes the
        // error code only if no candidate loads.
        badImage = badImage || LooksLikeBadImage(dlerror());
    }
    // Only a bare name reaches the loader's own search; a name with a folder has to be found in
    // that folder.
    if (!dl && !IsWindowsPath(name) && name.find(L'/') == std::wstring_view::npos) {
        // The library path, as the loader searches it.
        std::string file = LibraryFileName(BaseName(name));
        dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dl)
            path = file;
        else
            badImage = badImage || LooksLikeBadImage(dlerror());
    }
    if (!dl) {
        SetLastError(mapError != ERROR_SUCCESS ? mapError
                     : badImage                ? ERROR_BAD_EXE_FORMAT
                                               : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The library is already in the table, perhaps under another name or through AdoptMapped. The
    // caller gets the existing id, and DllMain is not called again.
    if (auto known = ByLoaderHandle(t, dl)) {
        // Every LoadLibraryW keeps its own loader reference, given back by its FreeLibrary.
        ++t.modules[*known].references;
        return AsModule(*known);
    }
    Module m;
    m.kind = Kind::Library;
    m.dl = dl;
    m.linkName = LinkNameOf(dl);
    m.path = m.linkName.empty() ? path : m.linkName;
    m.references = 1;
    uintptr_t id = t.next;
    t.next += kModuleStep;
    // Stored before DllMain runs, so that the library can look itself up by the id it is given.
    Module& stored = t.modules[id] = m;
    if (!(flags & DONT_RESOLVE_DLL_REFERENCES)) {
        // Without the attach call this stays false, and FreeLibrary then sends no detach either.
        stored.attached = true;
        if (!CallEntry(stored, id, DLL_PROCESS_ATTACH)) {
            // As Windows does, a library that refuses to start is told to stop, then unloaded.
            CallEntry(stored, id, DLL_PROCESS_DETACH);
            // Erased only after the detach call, which still uses the entry, and before dlclose
            // makes its handle stale.
            t.modules.erase(id);
            dlclose(dl);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    return AsModule(id);
}

} // namespace

bool RegisterSystemProc(std::wstring_view library, const char* name, void* proc) {
    auto& procs = SystemProcs();
    std::lock_guard guard(procs.lock);
    // The library name is normalised the same way as in a load, so "kernel32" and "kernel32.dll"
    // share one list. Registering the same procedure again replaces the earlier pointer.
    procs.byLibrary[NormalName(library)][name] = proc;
    return true;
}

std::string ModulePosixPath(HMODULE module) {
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    // A null handle means the main program, as in the Win32 calls. System libraries and unknown
    // ids give an empty path.
    if (!module || reinterpret_cast<uintptr_t>(module) == kMainModule)
        return RealExecutable();
    Module* m = Find(t, module);
    return m && m->kind != Kind::System ? m->path : std::string();
}

} // namespace win32

using namespace win32;

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    std::wstring normal = NormalName(lpLibFileName);
    // System names are tested before any file search, so a file of the same name in the program's
    // folder is not loaded, and the flags do not matter for them.
    if (IsSystemLibrary(normal)) {
        uintptr_t id = SystemModule(t, normal);
        ++t.modules[id].references;
        return AsModule(id);
    }
    if (dwFlags &
        (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
        return LoadData(t, lpLibFileName, dwFlags);
    return LoadCode(t, lpLibFileName, dwFlags);
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryW(AnsiToWide(lpLibFileName).c_str());
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // Windows passes an ordinal as a pointer below 0x10000. No ordinals are known here, so such a
    // value, null included, is refused before it could be read as a string.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    void* proc = nullptr;
    if (!hModule || reinterpret_cast<uintptr_t>(hModule) == kMainModule) {
        // A handle for the whole program also finds symbols of the libraries linked to it, so the
        // hit counts only if it lies in the program's own image.
        void* self = dlopen(nullptr, RTLD_LAZY);
        void* symbol = self ? dlsym(self, lpProcName) : nullptr;
        Dl_info info;
        if (symbol && dladdr(symbol, &info) && info.dli_fbase == MainProgramBase())
            proc = symbol;
        if (self)
            dlclose(self);
    } else {
        Module* m = Find(t, hModule);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (m->kind == Kind::System) {
            auto& procs = SystemProcs();
            std::lock_guard procGuard(procs.lock);
            auto lib = procs.byLibrary.find(m->systemName);
            if (lib != procs.byLibrary.end()) {
                auto it = lib->second.find(lpProcName);
                if (it != lib->second.end())
                    proc = it->second;
            }
        } else if (m->kind == Kind::Library) {
            proc = OwnSymbol(*m, lpProcName);
        }
    }
    // A data file also ends here, because no branch above looks up symbols for it.
    if (!proc) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(proc);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    uintptr_t id = reinterpret_cast<uintptr_t>(hLibModule);
    if (id == kMainModule)
        return TRUE;
    Module* m = Find(t, hLibModule);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    switch (m->kind) {
    case Kind::Main:
        return TRUE;
    case Kind::System:
        // The count stops at 0 and the entry stays. At 0, a library that is not resident is no
        // longer found by GetModuleHandleW.
        if (m->references > 0)
            --m->references;
        return TRUE;
    case Kind::Data:
        if (--m->references <= 0)
            t.modules.erase(id);
        return TRUE;
    case Kind::Library:
        break;
    }
    // A pinned library stays for good, and with a count of 0 there is no loader reference of ours
    // to give back. Both still report success.
    if (m->pinned || m->references == 0)
        return TRUE;
    if (m->references > 1) {
        --m->references;
        dlclose(m->dl);
        return TRUE;
    }
    // A copy, because the loader handle is needed after the entry is erased. The detach call has
    // to come before dlclose, which may unmap the code it runs.
    Module last = *m;
    if (last.attached)
        CallEntry(last, id, DLL_PROCESS_DETACH);
    t.modules.erase(id);
    dlclose(last.dl);
    return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName)
        return AsModule(kMainModule);
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    std::wstring normal = NormalName(lpModuleName);
    if (IsSystemLibrary(normal)) {
        uintptr_t id = SystemModule(t, normal);
        // SystemModule makes an entry for any system name, so having an id does not mean loaded;
        // the count or residency decides. This call takes no reference itself.
        if (IsResident(normal) || t.modules[id].references > 0)
            return AsModule(id);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::wstring_view base = BaseName(lpModuleName);
    std::string exe = RealExecutable();
    if (EqualsNoCase(base, Utf8ToWide(FileOf(exe)) + L".exe") || EqualsNoCase(base, Utf8ToWide(FileOf(exe))))
        return AsModule(kMainModule);
    // "foo" is compared as "foo.dll". The match is on the reported Windows name, so an entry whose
    // file is "libfoo.so" is found.
    std::wstring wanted =
        base.find(L'.') == std::wstring_view::npos ? std::wstring(base) + L".dll" : std::wstring(base);
    for (const auto& [id, m] : t.modules)
        if ((m.kind == Kind::Library || m.kind == Kind::Data) &&
            EqualsNoCase(BaseName(WindowsPathOf(m)), wanted))
            return AsModule(id);
    // A library mapped without LoadLibraryW (linked at start).
    std::string file = LibraryFileName(base);
    for (const auto& folder : ProgramFolders(t))
        if (auto id = AdoptMapped(t, folder + "/" + file))
            return AsModule(*id);
    // The bare file name catches libraries mapped from outside the program's folders. RTLD_NOLOAD
    // keeps this query from loading anything.
    if (auto id = AdoptMapped(t, file))
        return AsModule(*id);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    HMODULE found = nullptr;
    // With this flag lpModuleName is an address inside some module, not a string, so it goes to
    // dladdr and is never read as text.
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        if (!lpModuleName || !dladdr(lpModuleName, &info)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        if (info.dli_fbase == MainProgramBase()) {
            found = AsModule(kMainModule);
        } else if (info.dli_fname) {
            if (auto id = AdoptMapped(t, info.dli_fname))
                found = AsModule(*id);
        }
    } else {
        found = GetModuleHandleW(lpModuleName);
    }
    if (!found) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The main program has no entry, so it passes through here without being counted or pinned.
    if (Module* m = Find(t, found)) {
        // Pinning takes precedence over counting: a call with this flag adds no reference.
        if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN)
            m->pinned = true;
        else if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
            if (m->kind == Kind::Library) {
                // The reference is a loader reference too, so that FreeLibrary balances it.
                if (void* dl = dlopen(m->path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
                    m->dl = dl;
                    ++m->references;
                }
            } else {
                // System and data modules have no loader handle, so the count alone is their
                // reference.
                ++m->references;
            }
        }
    }
    *phModule = found;
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::wstring path;
    {
        // The path is composed under the lock and copied out after it is released, since the entry
        // could go away in between.
        auto& t = Modules();
        std::lock_guard guard(t.lock);
        if (!hModule || reinterpret_cast<uintptr_t>(hModule) == kMainModule) {
            path = MainProgramPath();
        } else {
            Module* m = Find(t, hModule);
            if (!m) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            path = WindowsPathOf(*m);
        }
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too: a path of 20 characters with nSize 20 is cut to 19 plus the
    // terminator, and the result is 20. A path that fits returns its length without the
    // terminator.
    if (path.size() >= nSize) {
        wmemcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    wmemcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

// DllMain is never called for threads here, so there is nothing to turn off.
BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
    return TRUE;
}

// The search never includes the current folder, which is what programs remove with
// SetDllDirectoryW(""); a folder given here is searched after the program's own.
BOOL SetDllDirectoryW(LPCWSTR lpPathName) {
    std::string posix;
    // Null and "" both leave the path empty, which removes an earlier folder from the search. A
    // path that cannot be mapped returns before the table is touched, so the earlier folder stays.
    if (lpPathName && *lpPathName) {
        DWORD error = MapWindowsPath(lpPathName, posix);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return FALSE;
        }
    }
    auto& t = Modules();
    std::lock_guard guard(t.lock);
    t.dllDirectory = posix;
    return TRUE;
}
