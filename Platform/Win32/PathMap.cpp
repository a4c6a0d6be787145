/*
 * Translates full paths between the Windows and the POSIX form, through one table of drive and
 * share roots that a mutex guards. Towards POSIX, the prefix is taken off, a root is chosen by
 * share or drive letter, and JoinRest appends what is left. Towards Windows, the roots are tried
 * as prefixes, C: first, then shares, then drives, with Z: when none holds the path. Letters and
 * share names are upper-cased both when stored and when looked up, which makes them
 * case-insensitive.
 */
#include "PathMap.h"

#include "LastError.h"
#include "Places.h"
#include "TestHooks.h"
#include "Text.h"

#include <map>
#include <mutex>

namespace win32 {

namespace {

// Both maps are read and changed only with the lock held.
struct Table {
    std::mutex lock;
    std::map<wchar_t, std::string> drives;               // upper-case letter -> root
    std::map<std::wstring, std::string> shares;          // upper-case "SERVER\SHARE" -> root
};

Table& Mapping() {
    // Made on first use, so it is there for the initializers of other files, and never deleted, so
    // it still works while static objects are destroyed at exit.
    static Table* table = new Table;
    return *table;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& t = Mapping();
    std::lock_guard guard(t.lock);
    t.drives.clear();
    t.shares.clear();
});

std::string JoinRest(std::string root, std::wstring_view rest) {
    // rest starts after the drive or share, with or without a leading separator.
    std::string tail = WideToUtf8(rest);
    for (auto& c : tail)
        if (c == '\\')
            c = '/';
    // Trailing slashes go so that joining gives just one: "/srv/data/" with "\a\b" gives
    // "/srv/data/a/b". A root of "/" is kept whole.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (tail.empty() || tail == "/")
        return root.empty() ? "/" : root;
    if (tail.front() != '/')
        tail.insert(tail.begin(), '/');
    // Prefixing "/" as well would give "//a" for the root folder.
    return root == "/" ? tail : root + tail;
}

} // namespace

DWORD MapWindowsPath(std::wstring_view path, std::string& posix) {
    std::wstring_view p = path;
    bool longForm = false;
    bool unc = false;
    if (p.substr(0, 8) == L"\\\\?\\UNC\\") {
        p.remove_prefix(8);
        longForm = unc = true;
    } else if (p.substr(0, 4) == L"\\\\?\\") {
        p.remove_prefix(4);
        longForm = true;
    } else if (p.substr(0, 2) == L"\\\\") {
        p.remove_prefix(2);
        unc = true;
    }
    // Measures the path as given, prefix included: 259 characters pass, 260 do not.
    if (!longForm && path.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    auto& t = Mapping();
    if (unc) {
        // For SERVER\SHARE\dir, s1 ends the server and s2 the share; the key is SERVER\SHARE and
        // the rest \dir. Without an s2 the path names the share itself and the rest is empty.
        size_t s1 = p.find(L'\\');
        if (s1 == std::wstring_view::npos || s1 == 0)
            return ERROR_BAD_NETPATH;
        size_t s2 = p.find(L'\\', s1 + 1);
        std::wstring key = ToUpper(p.substr(0, s2 == std::wstring_view::npos ? p.size() : s2));
        std::wstring_view rest = s2 == std::wstring_view::npos ? std::wstring_view() : p.substr(s2);
        std::lock_guard guard(t.lock);
        auto it = t.shares.find(key);
        if (it == t.shares.end())
            return ERROR_BAD_NETPATH;
        posix = JoinRest(it->second, rest);
        return ERROR_SUCCESS;
    }
    if (p.size() < 2 || p[1] != L':' || !((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')))
        return ERROR_PATH_NOT_FOUND;
    if (p.size() > 2 && p[2] != L'\\' && p[2] != L'/')
        return ERROR_PATH_NOT_FOUND; // drive-relative forms are not used by the system
    wchar_t letter = ToUpper(p[0]);
    std::wstring_view rest = p.substr(2);
    // Z: and C: are answered before the table is looked at, so they need no entry and no lock.
    if (letter == L'Z') {
        posix = JoinRest("/", rest);
        return ERROR_SUCCESS;
    }
    if (letter == L'C') {
        posix = JoinRest(Places().driveC, rest);
        return ERROR_SUCCESS;
    }
    std::lock_guard guard(t.lock);
    auto it = t.drives.find(letter);
    if (it == t.drives.end())
        return ERROR_PATH_NOT_FOUND;
    posix = JoinRest(it->second, rest);
    return ERROR_SUCCESS;
}

std::wstring PosixToWindowsPath(std::string_view posix) {
    auto under = [&](const std::string& root) -> bool {
        if (root.empty() || posix.size() < root.size() || posix.compare(0, root.size(), root) != 0)
            return false;
        // The match has to end at a separator: "/srv/a" holds "/srv/a/x" but not "/srv/ab".
        return posix.size() == root.size() || posix[root.size()] == '/';
    };
    auto convert = [](std::string_view rest) {
        std::wstring w = Utf8ToWide(rest);
        for (auto& c : w)
            if (c == L'/')
                c = L'\\';
        return w;
    };
    const std::string& driveC = Places().driveC;
    if (under(driveC)) {
        std::wstring rest = convert(posix.substr(driveC.size()));
        // A path equal to the root leaves no rest; "C:" alone would mean the current folder on C:,
        // so the backslash is added.
        return L"C:" + (rest.empty() ? std::wstring(L"\\") : rest);
    }
    {
        auto& t = Mapping();
        std::lock_guard guard(t.lock);
        for (const auto& [key, root] : t.shares)
            if (under(root))
                return L"\\\\" + key + convert(posix.substr(root.size()));
        for (const auto& [letter, root] : t.drives)
            if (under(root)) {
                std::wstring rest = convert(posix.substr(root.size()));
                return std::wstring(1, letter) + L":" + (rest.empty() ? std::wstring(L"\\") : rest);
            }
    }
    std::wstring rest = convert(posix);
    return L"Z:" + (rest.empty() ? std::wstring(L"\\") : rest);
}

} // namespace win32

namespace win32test {

void MapDrive(wchar_t letter, const std::string& posixRoot) {
    auto& t = win32::Mapping();
    std::lock_guard guard(t.lock);
    letter = win32::ToUpper(letter);
    if (posixRoot.empty())
        t.drives.erase(letter);
    else
        t.drives[letter] = posixRoot;
}

void MapShare(const std::wstring& server, const std::wstring& share, const std::string& posixRoot) {
    auto& t = win32::Mapping();
    std::lock_guard guard(t.lock);
    // Has to be built just as MapWindowsPath builds its key, upper case with one backslash
    // between, or the look-up misses.
    std::wstring key = win32::ToUpper(server + L"\\" + share);
    if (posixRoot.empty())
        t.shares.erase(key);
    else
        t.shares[key] = posixRoot;
}

} // namespace win32test
