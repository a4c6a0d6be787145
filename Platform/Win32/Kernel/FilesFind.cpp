// FindFirstFileW and friends: folder listings with Windows wildcards, in the order NTFS
// gives them ("." and ".." first, then by upper-case name).
#include "FileObject.h"

#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

// The pattern after the DOS conversions Windows applies before matching: "?" matches one
// character or nothing at a dot or the end; "." before "*" or "?" (or at the end) matches
// a dot or the end of the name; "*" before "." stops at the last dot. The file system
// takes the converted forms themselves too: "<" is the stopping star, ">" the question
// mark and a double quote the dot.
enum class Token : wchar_t { Star = 1, DosStar, DosQm, DosDot };

struct Pattern {
    std::vector<wchar_t> items; // a character, or a Token value (below 0x20, never a name character)
    bool caseSensitive = false;
};

bool IsToken(wchar_t c) {
    return c >= 1 && c <= 4;
}

Pattern Compile(std::wstring_view text, bool caseSensitive) {
    Pattern p;
    p.caseSensitive = caseSensitive;
    if (text == L"*.*")
        text = L"*";
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        wchar_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == L'?' || c == L'>')
            p.items.push_back(static_cast<wchar_t>(Token::DosQm));
        else if (c == L'<')
            p.items.push_back(static_cast<wchar_t>(Token::DosStar));
        else if (c == L'"')
            p.items.push_back(static_cast<wchar_t>(Token::DosDot));
        else if (c == L'*')
            p.items.push_back(static_cast<wchar_t>(next == L'.' ? Token::DosStar : Token::Star));
        else if (c == L'.' && (next == L'*' || next == L'?' || next == 0))
            p.items.push_back(static_cast<wchar_t>(Token::DosDot));
        else
            p.items.push_back(caseSensitive ? c : ToUpper(c));
    }
    return p;
}

bool HasWildcards(std::wstring_view text) {
    return text.find_first_of(L"*?<>\"") != std::wstring_view::npos;
}

// Whether the folder of a missing name is a file: Windows then answers that the path
// names no folder (267) rather than that it is missing.
bool FolderIsAFile(const ResolvedPath& r) {
    if (r.state != PathState::ParentMissing || r.windows.names.empty())
        return false;
    WindowsPath folder = r.windows;
    folder.names.pop_back();
    folder.trailingSeparator = false;
    ResolvedPath parent;
    return ResolveParsedPath(folder, parent) == ERROR_SUCCESS && parent.state == PathState::Exists &&
           !S_ISDIR(parent.st.mode) && !S_ISLNK(parent.st.mode);
}

// Matching with memory of the (pattern, name) positions already refused, so that runs of
// stars stay linear in practice.
class Matcher {
public:
    Matcher(const Pattern& p, const std::wstring& name)
        : m_p(p.items), m_name(name), m_seen((p.items.size() + 1) * (name.size() + 1), false) {
        if (!p.caseSensitive)
            for (auto& c : m_name)
                c = ToUpper(c);
        m_lastDot = m_name.rfind(L'.');
    }
    bool Run() { return Match(0, 0); }

private:
    bool Match(size_t pi, size_t ni) {
        size_t key = pi * (m_name.size() + 1) + ni;
        if (m_seen[key])
            return false;
        bool ok = Step(pi, ni);
        if (!ok)
            m_seen[key] = true;
        return ok;
    }

    bool Step(size_t pi, size_t ni) {
        if (pi == m_p.size())
            return ni == m_name.size();
        const wchar_t t = m_p[pi];
        if (!IsToken(t))
            return ni < m_name.size() && m_name[ni] == t && Match(pi + 1, ni + 1);
        switch (static_cast<Token>(t)) {
        case Token::Star:
            for (size_t k = ni; k <= m_name.size(); ++k)
                if (Match(pi + 1, k))
                    return true;
            return false;
        case Token::DosStar: {
            // Up to (not past) the last dot of the name; to the end when it has none.
            size_t limit = m_lastDot == std::wstring::npos || m_lastDot < ni ? m_name.size() : m_lastDot;
            for (size_t k = ni; k <= limit; ++k)
                if (Match(pi + 1, k))
                    return true;
            return false;
        }
        case Token::DosQm:
            if (ni == m_name.size() || m_name[ni] == L'.') {
                // At a dot or the end the run of question marks matches nothing.
                size_t after = pi;
                while (after < m_p.size() && m_p[after] == static_cast<wchar_t>(Token::DosQm))
                    ++after;
                if (Match(after, ni))
                    return true;
                // The file system's matcher takes a pattern that runs out at a dot, through
                // parts that match nothing there, as having matched that dot: "?" matches ".",
                // "?.?" matches "..", but no name goes on past that dot.
                return ni + 1 == m_name.size() && OnlyEmptyMatchesFrom(after);
            }
            return Match(pi + 1, ni + 1);
        case Token::DosDot:
            if (ni == m_name.size())
                return Match(pi + 1, ni);
            return m_name[ni] == L'.' && Match(pi + 1, ni + 1);
        }
        return false;
    }

    // Whether every part of the pattern from `pi` on may match nothing at a dot.
    bool OnlyEmptyMatchesFrom(size_t pi) const {
        for (; pi < m_p.size(); ++pi)
            if (m_p[pi] != static_cast<wchar_t>(Token::Star) &&
                m_p[pi] != static_cast<wchar_t>(Token::DosStar) &&
                m_p[pi] != static_cast<wchar_t>(Token::DosQm))
                return false;
        return true;
    }

    const std::vector<wchar_t>& m_p;
    std::wstring m_name;
    std::vector<bool> m_seen;
    size_t m_lastDot;
};

// An entry of a listing: its name on disk and its sort key (the upper-case form of the
// name, as UTF-8, whose byte order is the order of the upper-case code points), both in
// the listing's one text buffer, so that a folder of many entries costs no allocation of
// its own per entry.
struct Entry {
    uint32_t name = 0, nameSize = 0;
    uint32_t key = 0, keySize = 0;
    unsigned char type = DT_UNKNOWN;
    uint64_t head = 0; // the sort's: 8 bytes of the key (see SortEntries)
};

class FindObject : public KernelObject {
public:
    FindObject() : KernelObject(ObjectKind::FindFile) {}
    ~FindObject() override {
        if (dirFd >= 0)
            close(dirFd);
    }
    std::string_view Name(const Entry& e) const { return std::string_view(text).substr(e.name, e.nameSize); }
    std::string_view Key(const Entry& e) const { return std::string_view(text).substr(e.key, e.keySize); }

    std::mutex lock;
    int dirFd = -1;             // the folder, so that each entry is looked up by its name alone
    std::string folder;         // POSIX folder of the entries
    std::string text;           // the names and sort keys of the entries
    std::vector<Entry> entries; // the single entry of a search without wildcards carries its full path
    size_t next = 0;
    bool single = false;
    bool namesAndKinds = false;
    std::string singlePath;
    std::wstring singleName;
    // The name and path of the entry being looked at, kept from one entry to the next.
    std::string nameBuffer, pathBuffer;
    FINDEX_INFO_LEVELS level = FindExInfoStandard;
};

// The entry's name as the listing gives it (a name that is no UTF-8 reads as Utf8ToWide
// reads it), cut to the record's room.
void CopyName(std::string_view name, WCHAR (&out)[MAX_PATH]) {
    size_t n = 0;
    for (size_t i = 0; i < name.size() && n < MAX_PATH - 1;)
        out[n++] = static_cast<wchar_t>(DecodeUtf8Char(name, i));
    out[n] = L'\0';
}

void Fill(const meta::WindowsInfo& info, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW& out) {
    std::memset(&out, 0, sizeof(out));
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = info.creation;
    out.ftLastAccessTime = info.access;
    out.ftLastWriteTime = info.write;
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    out.dwReserved0 = info.reparseTag;
    (void)level; // no 8.3 names: cAlternateFileName stays empty at every level
}

// The next entry that still exists, or false at the end.
bool NextEntry(FindObject& f, WIN32_FIND_DATAW& out) {
    while (f.next < f.entries.size()) {
        const Entry& e = f.entries[f.next++];
        if (f.single) {
            FileStat st;
            if (!StatPath(f.singlePath, false, st))
                continue;
            meta::WindowsInfo info;
            meta::QueryPath(f.singlePath, st, info);
            Fill(info, f.level, out);
            const size_t n = std::min(f.singleName.size(), static_cast<size_t>(MAX_PATH - 1));
            std::memcpy(out.cFileName, f.singleName.data(), n * sizeof(wchar_t));
            return true;
        }
        const std::string_view name = f.Name(e);
        if (f.namesAndKinds && (e.type == DT_DIR || e.type == DT_REG)) {
            std::memset(&out, 0, sizeof(out));
            out.dwFileAttributes = e.type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            CopyName(name, out.cFileName);
            return true;
        }
        f.nameBuffer.assign(name);
        f.pathBuffer.assign(f.folder);
        if (f.folder != "/")
            f.pathBuffer += '/';
        f.pathBuffer += name;
        FileStat st;
        const bool inFolder = f.dirFd >= 0;
        if (!(inFolder ? StatAt(f.dirFd, f.nameBuffer, false, st) : StatPath(f.pathBuffer, false, st)))
            continue; // gone since the listing was taken
        meta::WindowsInfo info;
        if (inFolder)
            meta::QueryAt(f.dirFd, f.nameBuffer, f.pathBuffer, st, info);
        else
            meta::QueryPath(f.pathBuffer, st, info);
        Fill(info, f.level, out);
        CopyName(name, out.cFileName);
        return true;
    }
    return false;
}

// Adds a name and its sort key to the listing's text.
void AddEntry(FindObject& f, std::string_view name, unsigned char type) {
    Entry e;
    e.type = type;
    e.name = static_cast<uint32_t>(f.text.size());
    e.nameSize = static_cast<uint32_t>(name.size());
    f.text.append(name);
    e.key = static_cast<uint32_t>(f.text.size());
    for (size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            f.text += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
            ++i;
            continue;
        }
        char bytes[4];
        const int n = EncodeUtf8Char(
            static_cast<char32_t>(ToUpper(static_cast<wchar_t>(DecodeUtf8Char(name, i)))), bytes);
        f.text.append(bytes, static_cast<size_t>(n));
    }
    e.keySize = static_cast<uint32_t>(f.text.size() - e.key);
    f.entries.push_back(e);
}

// "." and ".." first, then by the upper-case names, and names of one upper-case form by
// their bytes. The names of a folder often share a long beginning ("IMG_2024...",
// "entry-0..."): each key's 8 bytes after the beginning all keys share are read once into a
// number, in their order, so that most comparisons are of two numbers; only keys whose 8
// bytes there are alike are compared further. A key that ends sooner reads as zeros, which
// no name holds, so it still sorts before the longer keys it begins.
void SortEntries(FindObject& f) {
    auto isDot = [&](const Entry& e) {
        const std::string_view n = f.Name(e);
        return n == "." || n == "..";
    };
    const auto rest = std::partition(f.entries.begin(), f.entries.end(), isDot);
    std::sort(f.entries.begin(), rest,
              [&](const Entry& a, const Entry& b) { return a.nameSize < b.nameSize; });
    if (rest == f.entries.end())
        return;
    size_t shared = rest->keySize;
    const std::string_view first = f.Key(*rest);
    for (auto it = rest + 1; it != f.entries.end() && shared > 0; ++it) {
        const std::string_view key = f.Key(*it);
        const size_t n = std::min(shared, key.size());
        size_t i = 0;
        while (i < n && key[i] == first[i])
            ++i;
        shared = i;
    }
    const char* text = f.text.data();
    for (auto it = rest; it != f.entries.end(); ++it) {
        uint64_t head = 0;
        for (size_t i = 0; i < 8; ++i) {
            const size_t at = shared + i;
            head = (head << 8) | (at < it->keySize ? static_cast<unsigned char>(text[it->key + at]) : 0u);
        }
        it->head = head;
    }
    std::sort(rest, f.entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const int c = f.Key(a).compare(f.Key(b));
        return c != 0 ? c < 0 : f.Name(a) < f.Name(b);
    });
}

DWORD StartSearch(std::wstring_view path, FINDEX_INFO_LEVELS level, bool caseSensitive, bool namesAndKinds,
                  std::shared_ptr<FindObject>& out) {
    const bool longForm = path.substr(0, 4) == L"\\\\?\\";
    size_t cut = longForm ? path.rfind(L'\\') : path.find_last_of(L"\\/");
    // "C:*.txt" names the current folder of drive C:.
    if (cut == std::wstring_view::npos && path.size() >= 2 && path[1] == L':')
        cut = 1;
    std::wstring_view patternText = cut == std::wstring_view::npos ? path : path.substr(cut + 1);
    if (patternText.empty())
        return ERROR_FILE_NOT_FOUND;

    auto f = std::make_shared<FindObject>();
    f->level = level;
    f->namesAndKinds = namesAndKinds;
    if (!HasWildcards(patternText)) {
        // A plain name: that one item, found as any path is (no scan when it exists).
        ResolvedPath r;
        if (DWORD e = ResolveWindowsPath(path, r))
            return e;
        if (r.state != PathState::Exists)
            return FolderIsAFile(r) ? ERROR_DIRECTORY : MissingError(r);
        if (r.IsRoot())
            return ERROR_FILE_NOT_FOUND;
        f->single = true;
        f->singlePath = r.posix;
        f->singleName = r.windows.names.back();
        f->entries.emplace_back();
        out = std::move(f);
        return ERROR_SUCCESS;
    }

    for (wchar_t c : patternText)
        if (c < 32 || std::wcschr(L"|:/\\", c))
            return ERROR_INVALID_NAME;
    std::wstring folderText(cut == std::wstring_view::npos ? std::wstring_view(L".")
                                                           : path.substr(0, cut + 1));
    ResolvedPath folder;
    if (DWORD e = ResolveWindowsPath(folderText, folder))
        return e;
    if (folder.state != PathState::Exists)
        return ERROR_PATH_NOT_FOUND;
    // One descriptor serves the reading of the folder and the look at each entry.
    f->dirFd = open(folder.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f->dirFd < 0)
        return errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno);
    const Pattern pattern = Compile(patternText, caseSensitive);
    const bool everything =
        pattern.items.size() == 1 && pattern.items[0] == static_cast<wchar_t>(Token::Star);
    // The root of a drive or share has no "." and ".." entries on Windows. Elsewhere the
    // two come together: a pattern that matches the folder's own entry lists its parent's
    // as well ("?" and "??." list both).
    const bool root = folder.IsRoot();
    const bool dots = !root && (everything || Matcher(pattern, L".").Run());
    // Read in large steps: a folder of a thousand entries takes one or two reads. The step
    // is left as it comes (the reads fill what is looked at), not cleared for each listing.
    constexpr size_t kStep = 64 << 10;
    const std::unique_ptr<char[]> step(new char[kStep]);
    for (;;) {
        const ssize_t got = getdents64(f->dirFd, step.get(), kStep);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return ErrorFromErrno(errno);
        }
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(step.get() + at);
            at += d->d_reclen;
            if (d->d_ino == 0)
                continue; // a removed entry, which readdir passed over too
            const std::string_view n = d->d_name;
            if (n == "." || n == "..") {
                if (dots || (!root && Matcher(pattern, Utf8ToWide(n)).Run()))
                    AddEntry(*f, n, d->d_type);
                continue;
            }
            if (everything || Matcher(pattern, Utf8ToWide(n)).Run())
                AddEntry(*f, n, d->d_type);
        }
    }
    if (f->entries.empty())
        return ERROR_FILE_NOT_FOUND;
    SortEntries(*f);
    f->folder = folder.posix;
    out = std::move(f);
    return ERROR_SUCCESS;
}

} // namespace

} // namespace win32

HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags) {
    // Limiting to folders is advisory on Windows (NTFS ignores it), and so it is here.
    if (!lpFileName || !lpFindFileData || fInfoLevelId >= FindExInfoMaxInfoLevel ||
        fSearchOp > FindExSearchLimitToDirectories || lpSearchFilter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<win32::FindObject> f;
    if (DWORD e =
            win32::StartSearch(lpFileName, fInfoLevelId, dwAdditionalFlags & FIND_FIRST_EX_CASE_SENSITIVE,
                               dwAdditionalFlags & FIND_FIRST_EX_NAMES_AND_KINDS, f)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    auto& data = *static_cast<LPWIN32_FIND_DATAW>(lpFindFileData);
    if (!win32::NextEntry(*f, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = win32::InsertHandle(std::move(f));
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr,
                            0);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto f = win32::LookupHandleAs<win32::FindObject>(hFindFile, win32::ObjectKind::FindFile);
    if (!f)
        return FALSE;
    if (!lpFindFileData)
        return win32::Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(f->lock);
    if (!win32::NextEntry(*f, *lpFindFileData))
        return win32::Fail(ERROR_NO_MORE_FILES);
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    if (!win32::LookupHandleAs<win32::FindObject>(hFindFile, win32::ObjectKind::FindFile))
        return FALSE;
    return win32::RemoveHandle(hFindFile) ? TRUE : FALSE;
}
