#include "PathMap.h"

#include "FolderNames.h"
#include "LastError.h"
#include "Places.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

struct ShareRoot {
    std::wstring name; // "server\share" as registered
    std::string root;
};

struct Table {
    std::mutex lock;
    std::map<wchar_t, std::string> drives;    // upper-case letter -> root
    std::map<std::wstring, ShareRoot> shares; // upper-case "SERVER\SHARE" -> root
    std::wstring currentDirectory;            // empty: not set since the start or the last reset
};

Table& Mapping() {
    static Table* table = new Table;
    return *table;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& t = Mapping();
    std::lock_guard guard(t.lock);
    t.drives.clear();
    t.shares.clear();
    t.currentDirectory.clear();
});

constexpr size_t kMaxLongPath = 32767;
constexpr size_t kMaxName = 255;

bool IsLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Device names reach a device on Windows, whatever the folder and with any extension;
// the stand-in refuses them rather than pretend to be a device.
bool IsDeviceName(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.remove_suffix(1);
    if (base.size() == 3) {
        for (const wchar_t* d : {L"CON", L"PRN", L"AUX", L"NUL"})
            if (EqualsNoCase(base, d))
                return true;
        return false;
    }
    if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9')
        return EqualsNoCase(base.substr(0, 3), L"COM") || EqualsNoCase(base.substr(0, 3), L"LPT");
    return false;
}

// The characters no Windows name may hold.
bool IsForbiddenChar(wchar_t c) {
    if (c >= 1 && c <= 31)
        return true;
    switch (c) {
    case L'"':
    case L'*':
    case L':':
    case L'<':
    case L'>':
    case L'?':
    case L'/':
    case L'|':
    case L'\\':
        return true;
    default:
        return false;
    }
}

DWORD CheckName(std::wstring_view name) {
    // "..." before more of the path leaves "..", which names no item.
    if (name == L"." || name == L"..")
        return ERROR_INVALID_NAME;
    for (wchar_t c : name)
        if (IsForbiddenChar(c))
            return ERROR_INVALID_NAME;
    if (IsDeviceName(name))
        return ERROR_INVALID_NAME;
    if (name.size() > kMaxName)
        return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

// Windows drops trailing dots and spaces of the last name in a normal (not \\?\) path.
std::wstring_view TrimName(std::wstring_view name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.remove_suffix(1);
    return name;
}

// Appends the names of `rest`, with "." and ".." resolved. Windows trims the last name
// of every trailing dot and space, but a name followed by more of the path only of its
// final dot ("a\\test..\\b" passes through "test."; "test. " stays as it is). True when
// the last name was nothing but dots and spaces: the path then names its folder, with
// the final backslash.
bool AppendSegments(std::wstring_view rest, std::vector<std::wstring>& names) {
    bool folderEnd = false;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find(L'\\', i);
        const bool last = j == std::wstring_view::npos;
        if (last)
            j = rest.size();
        std::wstring_view seg = rest.substr(i, j - i);
        i = j + 1;
        if (seg.empty() || seg == L".")
            continue;
        if (seg == L"..") {
            if (!names.empty())
                names.pop_back();
            continue;
        }
        if (last) {
            seg = TrimName(seg);
            if (seg.empty()) {
                folderEnd = true;
                continue;
            }
        } else if (seg.back() == L'.') {
            seg.remove_suffix(1);
        }
        names.emplace_back(seg);
    }
    return folderEnd;
}

std::string JoinPosix(const std::string& root, const std::vector<std::string>& names, size_t count) {
    std::string out = root;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    for (size_t i = 0; i < count; ++i) {
        if (out.empty() || out.back() != '/')
            out += '/';
        out += names[i];
    }
    return out.empty() ? "/" : out;
}

bool IsFolder(const std::string& posix) {
    struct stat s;
    return stat(posix.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// The path with every link on its way resolved; nothing when it cannot be resolved.
std::optional<std::string> RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return std::string(buf);
    return std::nullopt;
}

std::string Canonical(const std::string& path) {
    return RealPath(path).value_or(path);
}

// The resolved forms of the mapped roots, for the kernel's paths of open files: each was
// a read of every link on the root's way (five for the drive folder of a bench's home)
// for every final path of a file outside the mapped roots, twice for every file a job
// carries. A root keeps its resolved form while one stat still finds the very folder it
// was resolved as; a root that resolves to nothing is resolved again at each question.
struct CanonicalRoots {
    struct Known {
        std::string canonical;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::mutex lock;
    std::map<std::string, Known> known;
};

CanonicalRoots& Roots() {
    static CanonicalRoots* roots = new CanonicalRoots;
    return *roots;
}

const bool kRootsRegistered = win32test::RegisterResetHook([] {
    std::lock_guard guard(Roots().lock);
    Roots().known.clear();
});

std::string CanonicalRoot(const std::string& root) {
    struct stat now;
    if (stat(root.c_str(), &now) != 0)
        return Canonical(root);
    auto& roots = Roots();
    {
        std::lock_guard guard(roots.lock);
        auto it = roots.known.find(root);
        if (it != roots.known.end() && it->second.dev == now.st_dev && it->second.ino == now.st_ino)
            return it->second.canonical;
    }
    std::optional<std::string> resolved = RealPath(root);
    if (!resolved)
        return root;
    std::lock_guard guard(roots.lock);
    CanonicalRoots::Known& k = roots.known[root];
    k.canonical = std::move(*resolved);
    k.dev = now.st_dev;
    k.ino = now.st_ino;
    return k.canonical;
}

// The length of WindowsPath::Text() without building it.
size_t TextLength(const WindowsPath& p) {
    size_t n = p.unc ? 3 + p.server.size() + p.share.size() : 2;
    for (const auto& name : p.names)
        n += 1 + name.size();
    if (p.names.empty())
        return !p.unc || p.trailingSeparator ? n + 1 : n;
    return p.trailingSeparator ? n + 1 : n;
}

} // namespace

std::wstring WindowsPath::RootText() const {
    if (unc)
        return L"\\\\" + server + L"\\" + share;
    return std::wstring(1, drive) + L":";
}

std::wstring WindowsPath::Text(bool longPrefix) const {
    std::wstring out;
    if (longPrefix)
        out = unc ? L"\\\\?\\UNC\\" + server + L"\\" + share : L"\\\\?\\" + std::wstring(1, drive) + L":";
    else
        out = RootText();
    if (names.empty())
        return !unc || trailingSeparator ? out + L"\\" : out;
    for (const auto& n : names) {
        out += L'\\';
        out += n;
    }
    if (trailingSeparator)
        out += L'\\';
    return out;
}

std::wstring CurrentDirectory() {
    {
        auto& t = Mapping();
        std::lock_guard guard(t.lock);
        if (!t.currentDirectory.empty())
            return t.currentDirectory;
    }
    char buf[PATH_MAX];
    return PosixToWindowsPath(getcwd(buf, sizeof(buf)) ? buf : "/");
}

void SetCurrentDirectoryText(const std::wstring& full) {
    auto& t = Mapping();
    std::lock_guard guard(t.lock);
    t.currentDirectory = full;
}

DWORD ParseWindowsPath(std::wstring_view path, WindowsPath& out, unsigned flags) {
    out = WindowsPath();
    const bool checks = !(flags & kParseNoChecks);
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    if (path.substr(0, 4) == L"\\\\?\\") {
        // The long form passes names to the file system exactly as given: no other
        // separator, no "." or "..", trailing dots and spaces kept.
        out.longForm = true;
        std::wstring_view rest = path.substr(4);
        if (rest.size() >= 4 && EqualsNoCase(rest.substr(0, 4), L"UNC\\")) {
            rest.remove_prefix(4);
            size_t s1 = rest.find(L'\\');
            if (s1 == 0 || s1 == std::wstring_view::npos || s1 + 1 >= rest.size())
                return ERROR_BAD_NETPATH;
            size_t s2 = rest.find(L'\\', s1 + 1);
            out.unc = true;
            out.server = rest.substr(0, s1);
            out.share =
                rest.substr(s1 + 1, s2 == std::wstring_view::npos ? std::wstring_view::npos : s2 - s1 - 1);
            rest = s2 == std::wstring_view::npos ? std::wstring_view() : rest.substr(s2 + 1);
        } else if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == L':' &&
                   (rest.size() == 2 || rest[2] == L'\\')) {
            out.drive = rest[0];
            rest = rest.size() > 3 ? rest.substr(3) : std::wstring_view();
        } else {
            return ERROR_INVALID_NAME;
        }
        // Sized once: a path's names are many, and each growth moves them all.
        out.names.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), L'\\')) + 1);
        size_t i = 0;
        while (i < rest.size()) {
            size_t j = rest.find(L'\\', i);
            if (j == std::wstring_view::npos)
                j = rest.size();
            std::wstring_view seg = rest.substr(i, j - i);
            if (j == rest.size() - 1)
                out.trailingSeparator = true;
            i = j + 1;
            if (checks && (seg.empty() || seg == L"." || seg == L".."))
                return ERROR_INVALID_NAME;
            if (!seg.empty())
                out.names.emplace_back(seg);
        }
        if (out.names.empty())
            out.trailingSeparator = false;
        if (checks) {
            for (const auto& n : out.names)
                if (DWORD e = CheckName(n))
                    return e;
            if (path.size() > kMaxLongPath)
                return ERROR_FILENAME_EXCED_RANGE;
        }
        return ERROR_SUCCESS;
    }

    std::wstring p(path);
    for (auto& c : p)
        if (c == L'/')
            c = L'\\';
    // Device paths (\\.\X:, \\.\PhysicalDrive0...) reach no device here.
    if (p.compare(0, 4, L"\\\\.\\") == 0)
        return ERROR_PATH_NOT_FOUND;
    std::wstring_view rest;
    if (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\') {
        std::wstring_view v(p);
        v.remove_prefix(2);
        size_t s1 = v.find(L'\\');
        if (s1 == 0 || s1 == std::wstring_view::npos || s1 + 1 >= v.size())
            return ERROR_BAD_NETPATH;
        size_t s2 = v.find(L'\\', s1 + 1);
        out.unc = true;
        out.server = v.substr(0, s1);
        out.share = v.substr(s1 + 1, s2 == std::wstring_view::npos ? std::wstring_view::npos : s2 - s1 - 1);
        if (out.share.empty())
            return ERROR_BAD_NETPATH;
        rest = s2 == std::wstring_view::npos ? std::wstring_view() : v.substr(s2);
    } else if (p.size() >= 2 && IsLetter(p[0]) && p[1] == L':') {
        out.drive = p[0];
        rest = std::wstring_view(p).substr(2);
        if (rest.empty() || rest[0] != L'\\') {
            // Drive-relative ("C:name"): relative to the current directory when it is on
            // that drive, else to the drive's root.
            // On the current directory's drive the path takes that directory's spelling,
            // drive letter included.
            WindowsPath cwd;
            if (ParseWindowsPath(CurrentDirectory(), cwd, kParseNoChecks) == ERROR_SUCCESS && !cwd.unc &&
                ToUpper(cwd.drive) == ToUpper(out.drive)) {
                out.drive = cwd.drive;
                out.names = cwd.names;
            } else {
                out.drive = ToUpper(out.drive);
            }
        }
    } else {
        WindowsPath cwd;
        if (DWORD e = ParseWindowsPath(CurrentDirectory(), cwd, kParseNoChecks))
            return e;
        out.unc = cwd.unc;
        out.drive = cwd.drive;
        out.server = cwd.server;
        out.share = cwd.share;
        if (p[0] != L'\\')
            out.names = cwd.names;
        rest = p;
    }
    out.names.reserve(out.names.size() + static_cast<size_t>(std::count(rest.begin(), rest.end(), L'\\')) +
                      1);
    const bool folderEnd = AppendSegments(rest, out.names);
    out.trailingSeparator = !out.names.empty() && ((!rest.empty() && rest.back() == L'\\') || folderEnd);
    if (checks) {
        for (const auto& n : out.names)
            if (DWORD e = CheckName(n))
                return e;
        if (TextLength(out) >= MAX_PATH)
            return ERROR_FILENAME_EXCED_RANGE;
    }
    return ERROR_SUCCESS;
}

DWORD MapRoot(const WindowsPath& path, std::string& posixRoot) {
    if (path.unc) {
        auto& t = Mapping();
        std::lock_guard guard(t.lock);
        auto it = t.shares.find(ToUpper(path.server + L"\\" + path.share));
        if (it == t.shares.end())
            return ERROR_BAD_NETPATH;
        posixRoot = it->second.root;
        return ERROR_SUCCESS;
    }
    wchar_t letter = ToUpper(path.drive);
    if (letter == L'Z') {
        posixRoot = "/";
        return ERROR_SUCCESS;
    }
    if (letter == L'C') {
        posixRoot = Places().driveC;
        return ERROR_SUCCESS;
    }
    auto& t = Mapping();
    std::lock_guard guard(t.lock);
    auto it = t.drives.find(letter);
    if (it == t.drives.end())
        return ERROR_PATH_NOT_FOUND;
    posixRoot = it->second;
    return ERROR_SUCCESS;
}

DWORD MapWindowsPath(std::wstring_view path, std::string& posix) {
    WindowsPath wp;
    if (DWORD e = ParseWindowsPath(path, wp))
        return e;
    std::string root;
    if (DWORD e = MapRoot(wp, root))
        return e;
    std::vector<std::string> names;
    names.reserve(wp.names.size());
    for (const auto& n : wp.names)
        names.push_back(WideToUtf8(n));
    posix = JoinPosix(root, names, names.size());
    return ERROR_SUCCESS;
}

namespace {

// The answer for a path whose name k is missing from the folder above it in every case:
// out.posix, the whole path as spelt, names that folder and what is missing below it.
DWORD Missing(ResolvedPath& out, size_t n, size_t k) {
    out.state = k + 1 == n ? PathState::LastMissing : PathState::ParentMissing;
    return ERROR_SUCCESS;
}

void AppendUtf8(std::string& out, std::wstring_view text) {
    for (wchar_t ch : text) {
        const auto c = static_cast<uint32_t>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char bytes[4];
            out.append(bytes, static_cast<size_t>(EncodeUtf8Char(c, bytes)));
        }
    }
}

std::vector<std::string> Utf8Names(const WindowsPath& path) {
    std::vector<std::string> names;
    names.reserve(path.names.size());
    for (const auto& name : path.names)
        names.push_back(WideToUtf8(name));
    return names;
}

// Resolves out.windows in place.
DWORD Resolve(ResolvedPath& out) {
    const WindowsPath& path = out.windows;
    out.state = PathState::Exists;
    std::string root;
    if (DWORD e = MapRoot(path, root))
        return e;
    const size_t n = path.names.size();
    // A path with an empty name (none that parsing makes) is joined name by name.
    const bool spelt = std::none_of(path.names.begin(), path.names.end(),
                                    [](const std::wstring& name) { return name.empty(); });
    // The whole path is spelt at once, and each folder on the way is where it ends in it
    // (ends[k]: the length of the folder that holds name k, its separator before the name
    // dropped unless that separator is the whole folder "/"). The names one by one are
    // needed only by a walk.
    std::vector<size_t> ends(spelt ? n : 0);
    std::vector<std::string> names;
    if (spelt) {
        out.posix = root;
        while (out.posix.size() > 1 && out.posix.back() == '/')
            out.posix.pop_back();
        for (size_t k = 0; k < n; ++k) {
            if (out.posix.empty() || out.posix.back() != '/')
                out.posix += '/';
            const size_t start = out.posix.size();
            ends[k] = start > 1 ? start - 1 : start;
            AppendUtf8(out.posix, path.names[k]);
        }
        if (out.posix.empty())
            out.posix = "/";
    } else {
        names = Utf8Names(path);
        out.posix = JoinPosix(root, names, n);
    }
    // A kept listing of a folder above that lacks the next name answers with one stat of
    // that folder, without a walk of the whole path (marker trees are mostly empty): nothing
    // below it exists in any case. The folders looked at are the path's own names, so they
    // exist as spelt while their listing is current. Each of them is a beginning of the
    // whole path.
    if (AnyListingKept()) {
        if (spelt) {
            // A name found (perhaps in another case) is left to the walk below.
            size_t level = 0;
            if (KnownNameAbove(out.posix, ends, path.names, level) == NameLookup::Absent)
                return Missing(out, n, level);
        } else {
            for (size_t k = n; k-- > 0;) {
                const std::string above = JoinPosix(root, names, k);
                std::string found;
                const NameLookup kept = KeptNameNoCase(above, path.names[k], found);
                if (kept == NameLookup::Unknown)
                    continue;
                if (kept == NameLookup::Found)
                    break; // the name, perhaps in another case: found by the walk below
                const NameLookup known = KnownNameNoCase(above, path.names[k], found);
                if (known == NameLookup::Absent)
                    return Missing(out, n, k);
                if (known == NameLookup::Found)
                    break;
                // An out-of-date listing is dropped; a folder further up may still answer.
            }
        }
    }

    // The hot path: the exact name exists, one stat and no scan.
    if (StatPath(out.posix, false, out.st))
        return ERROR_SUCCESS;
    int err = errno;
    if (names.empty())
        names = Utf8Names(path);
    if (err == ENOTDIR) {
        out.state = PathState::ParentMissing;
        return ERROR_SUCCESS;
    }
    if (err != ENOENT)
        return ErrorFromErrno(err);
    if (n == 0) {
        out.state = PathState::ParentMissing; // the mapped folder itself is gone
        return ERROR_SUCCESS;
    }

    // Only the last name differs or is missing (a new file in an existing folder): one
    // more stat, then a scan of that folder alone.
    size_t start = 0;
    std::string folder = JoinPosix(root, names, n - 1);
    if (IsFolder(folder))
        start = n - 1;
    else
        folder = root;
    if (start == 0 && !IsFolder(root)) {
        out.state = PathState::ParentMissing;
        return ERROR_SUCCESS;
    }
    for (size_t i = start; i < n; ++i) {
        std::string candidate = JoinPosix(folder, {names[i]}, 1);
        // The exact name was tried already when only the last one is looked up.
        const bool triedExact = start == n - 1;
        bool exists = !triedExact && StatPath(candidate, false, out.st);
        if (!exists) {
            std::string found;
            if (FindNameNoCase(folder, path.names[i], names[i], found)) {
                names[i] = found;
                out.windows.names[i] = Utf8ToWide(found);
                candidate = JoinPosix(folder, {found}, 1);
                exists = StatPath(candidate, false, out.st);
            }
        }
        if (!exists) {
            out.state = i + 1 == n ? PathState::LastMissing : PathState::ParentMissing;
            std::vector<std::string> tail(names.begin() + static_cast<long>(i), names.end());
            out.posix = JoinPosix(folder, tail, tail.size());
            return ERROR_SUCCESS;
        }
        if (i + 1 < n && !S_ISDIR(out.st.mode) && !(S_ISLNK(out.st.mode) && IsFolder(candidate))) {
            out.state = PathState::ParentMissing;
            std::vector<std::string> tail(names.begin() + static_cast<long>(i), names.end());
            out.posix = JoinPosix(folder, tail, tail.size());
            return ERROR_SUCCESS;
        }
        folder = std::move(candidate);
    }
    out.posix = folder;
    return ERROR_SUCCESS;
}

// The last path spelt for a look-up on this thread. Look-ups come in runs below one folder
// (a scan asks the marks of each entry in turn), so the names a path shares with the last
// one, each with the separator after it, are taken as they were checked and spelt.
struct Spelling {
    struct Name {
        size_t start = 0, length = 0; // in the path
        size_t folderEnd = 0;         // the end of the folder that holds it, in `posix`
        size_t posixEnd = 0;          // the end of the name in `posix`
    };
    std::wstring path;
    std::string root, mapped; // the drive's folder for `path`, and for the path asked now
    std::string posix;
    std::vector<Name> names;
    std::vector<std::wstring_view> views;
    std::vector<size_t> ends;

    void Forget() {
        path.clear();
        root.clear();
        names.clear();
    }
};

// Spells `path` into `s` as the whole resolution would, when its parse leaves it as it is:
// a drive path with no forward slash, no "." or ".." or empty name, no trailing dot or space,
// within the name rules and the length limit. False for any other path.
bool SpellPlainDrivePath(std::wstring_view path, Spelling& s) {
    const bool longForm = path.substr(0, 4) == L"\\\\?\\";
    const size_t base = (longForm ? 4 : 0) + 3; // where the first name begins
    if (path.size() <= base || !IsLetter(path[base - 3]) || path[base - 2] != L':' || path[base - 1] != L'\\')
        return false;
    if (longForm ? path.size() > kMaxLongPath : path.size() >= MAX_PATH)
        return false;
    if (!longForm && path.find(L'/') != std::wstring_view::npos)
        return false;
    WindowsPath drive;
    drive.drive = path[base - 3];
    if (MapRoot(drive, s.mapped) != ERROR_SUCCESS) {
        s.Forget();
        return false;
    }
    size_t keep = 0;
    if (s.mapped == s.root) {
        const size_t common = static_cast<size_t>(
            std::mismatch(path.begin(), path.end(), s.path.begin(), s.path.end()).first - path.begin());
        while (keep < s.names.size() && s.names[keep].start + s.names[keep].length < common)
            ++keep;
    } else {
        s.root = s.mapped;
    }
    s.names.resize(keep);
    if (keep > 0) {
        s.posix.resize(s.names.back().posixEnd);
    } else {
        s.posix = s.root;
        while (s.posix.size() > 1 && s.posix.back() == '/')
            s.posix.pop_back();
    }
    for (size_t i = keep > 0 ? s.names.back().start + s.names.back().length + 1 : base; i < path.size();) {
        size_t j = path.find(L'\\', i);
        if (j == std::wstring_view::npos)
            j = path.size();
        const std::wstring_view name = path.substr(i, j - i);
        if (name.empty() || name == L"." || name == L".." ||
            (!longForm && (name.back() == L'.' || (j == path.size() && name.back() == L' '))) ||
            CheckName(name) != ERROR_SUCCESS) {
            s.Forget();
            return false;
        }
        if (s.posix.empty() || s.posix.back() != '/')
            s.posix += '/';
        Spelling::Name spelt;
        spelt.start = i;
        spelt.length = j - i;
        spelt.folderEnd = s.posix.size() > 1 ? s.posix.size() - 1 : s.posix.size();
        AppendUtf8(s.posix, name);
        spelt.posixEnd = s.posix.size();
        s.names.push_back(spelt);
        i = j + 1;
    }
    if (s.names.empty()) {
        s.Forget();
        return false;
    }
    s.path.assign(path);
    s.views.clear();
    s.ends.clear();
    for (const Spelling::Name& n : s.names) {
        s.views.push_back(path.substr(n.start, n.length));
        s.ends.push_back(n.folderEnd);
    }
    return true;
}

// The last few paths spelt on a thread. A scan asks the marks of each entry under several
// mark trees in turn, so that one path alone would share little more than the marker folder
// with the next one; each tree's last path shares all its folders with the next mark there.
struct Spellings {
    static constexpr size_t kSlots = 4;
    Spelling slots[kSlots];
    unsigned used[kSlots] = {};
    unsigned clock = 0;

    // The slot whose path holds every folder of `path` as spelt, else the one used longest
    // ago (to be spelt from its own common beginning with the path, if any).
    Spelling& For(std::wstring_view path) {
        size_t pick = 0;
        const size_t cut = path.rfind(L'\\');
        for (size_t i = 0; i < kSlots; ++i) {
            const std::wstring& kept = slots[i].path;
            if (cut != std::wstring_view::npos && kept.size() > cut && kept[cut] == L'\\' &&
                kept.find(L'\\', cut + 1) == std::wstring::npos &&
                std::wstring_view(kept).substr(0, cut) == path.substr(0, cut)) {
                pick = i;
                break;
            }
            if (used[i] < used[pick])
                pick = i;
        }
        used[pick] = ++clock;
        return slots[pick];
    }
};

} // namespace

DWORD KnownMissing(std::wstring_view path) {
    if (!AnyListingKept())
        return ERROR_SUCCESS;
    // Asked for every mark of every entry a scan meets: the texts are kept per thread and
    // the names are views of the path, so that the answer makes no text of its own.
    thread_local Spellings spellings;
    Spelling& last = spellings.For(path);
    if (!SpellPlainDrivePath(path, last))
        return ERROR_SUCCESS;
    size_t level = 0;
    if (KnownNameAbove(std::string_view(last.posix), last.ends, last.views, level) != NameLookup::Absent)
        return ERROR_SUCCESS;
    return level + 1 == last.names.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD ResolveWindowsPath(std::wstring_view path, ResolvedPath& out) {
    if (DWORD e = ParseWindowsPath(path, out.windows))
        return e;
    return Resolve(out);
}

DWORD ResolveParsedPath(const WindowsPath& path, ResolvedPath& out) {
    out.windows = path;
    return Resolve(out);
}

DWORD TrueCaseWindowsPath(std::wstring_view path, std::wstring& out) {
    ResolvedPath r;
    if (DWORD e = ResolveWindowsPath(path, r))
        return e;
    if (r.state != PathState::Exists)
        return r.state == PathState::LastMissing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    WindowsPath wp = r.windows;
    if (!wp.unc)
        wp.drive = ToUpper(wp.drive);
    out = wp.Text(wp.longForm);
    return ERROR_SUCCESS;
}

std::wstring PosixToWindowsPath(std::string_view posix, bool canonicalRoots) {
    auto under = [&](const std::string& root, size_t& len) -> bool {
        std::string_view r = root;
        while (r.size() > 1 && r.back() == '/')
            r.remove_suffix(1);
        if (r.empty() || posix.size() < r.size() || posix.compare(0, r.size(), r) != 0)
            return false;
        if (posix.size() != r.size() && posix[r.size()] != '/' && r != "/")
            return false;
        len = r == "/" ? 0 : r.size();
        return true;
    };
    auto convert = [](std::string_view rest) {
        std::wstring w = Utf8ToWide(rest);
        for (auto& c : w)
            if (c == L'/')
                c = L'\\';
        return w;
    };
    auto drivePath = [&](wchar_t letter, std::string_view rest) {
        std::wstring r = convert(rest);
        return std::wstring(1, letter) + L":" + (r.empty() ? std::wstring(L"\\") : r);
    };

    std::string driveC = Places().driveC;
    std::vector<std::pair<std::wstring, std::string>> shares;
    std::vector<std::pair<wchar_t, std::string>> drives;
    {
        auto& t = Mapping();
        std::lock_guard guard(t.lock);
        for (const auto& [key, s] : t.shares)
            shares.emplace_back(s.name, s.root);
        for (const auto& [letter, root] : t.drives)
            drives.emplace_back(letter, root);
    }
    for (int pass = 0; pass < (canonicalRoots ? 2 : 1); ++pass) {
        auto root = [&](const std::string& r) { return pass == 0 ? r : CanonicalRoot(r); };
        size_t len = 0;
        if (under(root(driveC), len))
            return drivePath(L'C', posix.substr(len));
        for (const auto& [name, r] : shares)
            if (under(root(r), len))
                return L"\\\\" + name + convert(posix.substr(len));
        for (const auto& [letter, r] : drives)
            if (under(root(r), len))
                return drivePath(letter, posix.substr(len));
    }
    return drivePath(L'Z', posix);
}

std::vector<wchar_t> MappedDriveLetters() {
    auto& t = Mapping();
    std::lock_guard guard(t.lock);
    std::vector<wchar_t> out;
    for (const auto& [letter, root] : t.drives)
        out.push_back(letter);
    return out;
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
    std::wstring name = server + L"\\" + share;
    std::wstring key = win32::ToUpper(name);
    if (posixRoot.empty())
        t.shares.erase(key);
    else
        t.shares[key] = {name, posixRoot};
}

} // namespace win32test
