/*
 * Windows environment calls are answered from four layers, highest first: the process's override
 * table, the machine record's map, the variables built by Derived, and the POSIX environment.
 * EnvironmentValue walks them downwards and stops at the first hit, while GetEnvironmentStringsW
 * merges them upwards so that the last writer of a name wins; the two orders must stay mirror
 * images. Only the override table is written here, under its own lock, and the reset hook empties
 * it. The W functions wrap these lookups in the Windows rules for buffer sizes and last errors.
 */
#include "Environment.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Places.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace win32 {

namespace {

using Variables = std::vector<std::pair<std::wstring, std::wstring>>;

// What SetEnvironmentVariableW changed: upper-cased name -> (name as set, value or
// removed). It shadows every other source.
struct Overrides {
    std::mutex lock;
    // An entry without a value marks a removed variable. It has to stay in the table, because
    // erasing it would let a lower layer's value show through again.
    std::map<std::wstring, std::pair<std::wstring, std::optional<std::wstring>>> byName;
};

// Built on first use, so the reset hook and other static initialisers can reach it in any order,
// and never deleted, so late calls at exit still find it.
Overrides& ProcessOverrides() {
    static Overrides* overrides = new Overrides;
    return *overrides;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& o = ProcessOverrides();
    std::lock_guard guard(o.lock);
    o.byName.clear();
});

std::wstring WindowsForm(const std::string& posix) {
    return PosixToWindowsPath(posix);
}

// A non-zero count in the machine record wins over the real one. sysconf gives -1 on failure,
// which becomes 1.
unsigned ProcessorCount() {
    if (Machine().numberOfProcessors)
        return Machine().numberOfProcessors;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// The variables a Windows session gives every process, in Windows form.
Variables Derived() {
    // Everything is built anew on each call, so a change to the places or the machine record shows
    // at the next look-up.
    const UserPlaces& p = Places();
    const MachineRecord& m = Machine();
    std::wstring profile = WindowsForm(p.profile);
    std::wstring homeDrive, homePath = profile;
    // "C:\Users\ann" splits into "C:" and "\Users\ann", and a bare "C:" gets the path "\". A
    // profile without a drive letter leaves homeDrive empty and keeps the whole path in homePath.
    if (profile.size() >= 2 && profile[1] == L':') {
        homeDrive = profile.substr(0, 2);
        homePath = profile.size() > 2 ? profile.substr(2) : L"\\";
    }
    std::wstring windows = WindowsForm(p.windowsFolder);
    std::wstring programFiles = WindowsForm(p.programFiles);
    std::wstring programFilesX86 = WindowsForm(p.programFilesX86);
    std::wstring temp = WindowsForm(p.temp);
    Variables v = {
        {L"ALLUSERSPROFILE", WindowsForm(p.programData)},
        {L"APPDATA", WindowsForm(p.roaming)},
        {L"COMPUTERNAME", m.computerName},
        {L"HOMEDRIVE", homeDrive},
        {L"HOMEPATH", homePath},
        {L"LOCALAPPDATA", WindowsForm(p.localData)},
        {L"NUMBER_OF_PROCESSORS", std::to_wstring(ProcessorCount())},
        {L"OS", L"Windows_NT"},
        {L"PROCESSOR_ARCHITECTURE", m.wow64 ? L"x86" : L"AMD64"},
        {L"ProgramData", WindowsForm(p.programData)},
        {L"ProgramFiles", m.wow64 ? programFilesX86 : programFiles},
        {L"ProgramFiles(x86)", programFilesX86},
        {L"ProgramW6432", programFiles},
        {L"PUBLIC", WindowsForm(p.publicFolder)},
        {L"SystemDrive", windows.substr(0, 2)},
        {L"SystemRoot", windows},
        {L"TEMP", temp},
        {L"TMP", temp},
        {L"USERDOMAIN", m.computerName},
        {L"USERNAME", Utf8ToWide(p.userName)},
        {L"USERPROFILE", profile},
        {L"windir", windows},
    };
    // Windows sets this name only for a 32-bit process on a 64-bit system, next to the x86 value
    // above.
    if (m.wow64)
        v.emplace_back(L"PROCESSOR_ARCHITEW6432", L"AMD64");
    // Without a drive the entry is taken out, so HOMEDRIVE is not answered from here as an empty
    // variable.
    if (homeDrive.empty())
        v.erase(std::remove_if(v.begin(), v.end(), [](const auto& e) { return e.first == L"HOMEDRIVE"; }),
                v.end());
    return v;
}

// The exact spelling is tried first, since POSIX may hold both "foo" and "FOO". Only then does a
// scan without case let "Path" find PATH.
std::optional<std::wstring> FromPosix(std::wstring_view name) {
    std::string narrow = WideToUtf8(name);
    if (const char* exact = getenv(narrow.c_str()))
        return Utf8ToWide(exact);
    // environ itself can be null, for instance after clearenv, hence the test of e before *e.
    for (char** e = environ; e && *e; ++e) {
        const char* eq = strchr(*e, '=');
        if (!eq || eq == *e)
            continue;
        if (EqualsNoCase(Utf8ToWide(std::string_view(*e, static_cast<size_t>(eq - *e))), name))
            return Utf8ToWide(eq + 1);
    }
    return std::nullopt;
}

// Compares key by key because the keys keep the case they were given. The pointer leads into the
// map, so it holds only while the map is unchanged.
template <class Map> const std::wstring* FindNoCase(const Map& map, std::wstring_view name) {
    for (const auto& [key, value] : map)
        if (EqualsNoCase(key, name))
            return &value;
    return nullptr;
}

} // namespace

std::optional<std::wstring> EnvironmentValue(std::wstring_view name) {
    if (name.empty())
        return std::nullopt;
    {
        auto& o = ProcessOverrides();
        std::lock_guard guard(o.lock);
        auto it = o.byName.find(ToUpper(name));
        // A removed variable returns nullopt here and ends the search.
        if (it != o.byName.end())
            return it->second.second;
    }
    if (const std::wstring* v = FindNoCase(Machine().environment, name))
        return *v;
    for (const auto& [key, value] : Derived())
        if (EqualsNoCase(key, name))
            return value;
    return FromPosix(name);
}

std::wstring ExpandEnvironment(std::wstring_view text) {
    // As Windows does: a reference that does not resolve is copied through its first '%'
    // only, so its closing '%' may open the next reference ("%NO%TEMP%").
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'%') {
            out.push_back(text[i++]);
            continue;
        }
        size_t close = text.find(L'%', i + 1);
        if (close == std::wstring_view::npos) {
            out.append(text.substr(i));
            break;
        }
        std::optional<std::wstring> value;
        // "%%" encloses no name and counts as unresolved. In "100%%TEMP%" the first '%' is copied,
        // and the second then opens %TEMP%.
        if (close > i + 1)
            value = EnvironmentValue(text.substr(i + 1, close - i - 1));
        if (value) {
            // The value is appended without being scanned again, so percent signs inside it stay
            // as they are.
            out += *value;
            i = close + 1;
        } else {
            out.push_back(L'%');
            ++i;
        }
    }
    return out;
}

} // namespace win32

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    if (!lpName) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    auto value = win32::EnvironmentValue(lpName);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // nSize counts the terminator: a value of 3 characters with nSize 3 returns 4 and writes
    // nothing, with nSize 4 it is copied and 3 is returned.
    if (!lpBuffer || nSize <= value->size())
        return static_cast<DWORD>(value->size() + 1);
    wmemcpy(lpBuffer, value->data(), value->size());
    lpBuffer[value->size()] = L'\0';
    // An empty variable also answers 0; a cleared last error tells it from a missing one.
    if (value->empty())
        SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(value->size());
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    // From the places, not the variable: a process that sets its own windir does not move
    // the Windows folder.
    const std::wstring folder = win32::PosixToWindowsPath(win32::Places().windowsFolder);
    if (!lpBuffer || uSize <= folder.size())
        return static_cast<UINT>(folder.size() + 1);
    wmemcpy(lpBuffer, folder.data(), folder.size());
    lpBuffer[folder.size()] = L'\0';
    return static_cast<UINT>(folder.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    // The search for '=' starts at the second character, so names such as "=C:" pass. The empty
    // name must be ruled out first, or lpName + 1 would lie past the terminator.
    if (!lpName || !*lpName || wcschr(lpName + 1, L'=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& o = win32::ProcessOverrides();
    std::lock_guard guard(o.lock);
    // Setting "Foo" after "FOO" reuses the same entry and takes the new spelling. An empty lpValue
    // stores an empty variable, a null one marks the removal.
    auto& entry = o.byName[win32::ToUpper(lpName)];
    entry.first = lpName;
    entry.second = lpValue ? std::optional<std::wstring>(lpValue) : std::nullopt;
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
    if (!lpSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring expanded = win32::ExpandEnvironment(lpSrc);
    DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (lpDst && nSize >= needed) {
        wmemcpy(lpDst, expanded.data(), expanded.size());
        lpDst[expanded.size()] = L'\0';
    }
    return needed;
}

LPWCH GetEnvironmentStringsW() {
    // Lowest layer first; each higher one replaces a name it shares, whatever the case.
    std::map<std::wstring, std::pair<std::wstring, std::optional<std::wstring>>> merged;
    auto put = [&](std::wstring_view name, std::optional<std::wstring> value) {
        // A removed variable is put like any other, so its missing value replaces what the lower
        // layers gave.
        merged[win32::ToUpper(name)] = {std::wstring(name), std::move(value)};
    };
    for (char** e = environ; e && *e; ++e) {
        const char* eq = strchr(*e, '=');
        if (eq && eq != *e)
            put(win32::Utf8ToWide(std::string_view(*e, static_cast<size_t>(eq - *e))),
                win32::Utf8ToWide(eq + 1));
    }
    for (const auto& [name, value] : win32::Derived())
        put(name, value);
    for (const auto& [name, value] : win32::Machine().environment)
        put(name, value);
    {
        auto& o = win32::ProcessOverrides();
        std::lock_guard guard(o.lock);
        for (const auto& [key, entry] : o.byName)
            put(entry.first, entry.second);
    }
    std::wstring block;
    // The map's upper-cased keys give the block its order, while the names are written in their
    // own spelling.
    for (const auto& [key, entry] : merged) {
        if (!entry.second)
            continue;
        block += entry.first;
        block += L'=';
        block += *entry.second;
        block += L'\0';
    }
    // A block without variables still needs two terminators; otherwise the last variable's own
    // terminator is the first of the pair.
    if (block.empty())
        block += L'\0';
    block += L'\0';
    // The caller owns the block. It must come from malloc, because FreeEnvironmentStringsW
    // releases it with free.
    auto* out = static_cast<LPWCH>(malloc(block.size() * sizeof(WCHAR)));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    wmemcpy(out, block.data(), block.size());
    return out;
}

BOOL FreeEnvironmentStringsW(LPWCH penv) {
    free(penv);
    return TRUE;
}
