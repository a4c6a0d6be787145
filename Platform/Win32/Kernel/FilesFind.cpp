// FindFirstFileW and friends: folder listings with Windows wildcards, in the order NTFS
// gives them ("." and ".." first, then by upper-case name).
#include "FileObject.h"

#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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
                return Match(after, ni);
            }
            return Match(pi + 1, ni + 1);
        case Token::DosDot:
            if (ni == m_name.size())
                return Match(pi + 1, ni);
            return m_name[ni] == L'.' && Match(pi + 1, ni + 1);
        }
        return false;
    }

    const std::vector<wchar_t>& m_p;
    std::wstring m_name;
    std::vector<bool> m_seen;
    size_t m_lastDot;
};

struct Entry {
    std::string name8;
    std::wstring name;
    std::wstring upper; // the sort key, made once
    unsigned char type = DT_UNKNOWN;
};

class FindObject : public KernelObject {
public:
    FindObject() : KernelObject(ObjectKind::FindFile) {}
    ~FindObject() override {
        if (dirFd >= 0)
            close(dirFd);
    }
    std::mutex lock;
    int dirFd = -1;             // the folder, so that each entry is looked up by its name alone
    std::string folder;         // POSIX folder of the entries
    std::vector<Entry> entries; // the single entry of a search without wildcards carries its full path
    size_t next = 0;
    bool single = false;
    bool namesAndKinds = false;
    std::string singlePath;
    FINDEX_INFO_LEVELS level = FindExInfoStandard;
};

void Fill(const std::wstring& name, const meta::WindowsInfo& info, FINDEX_INFO_LEVELS level,
          WIN32_FIND_DATAW& out) {
    std::memset(&out, 0, sizeof(out));
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = info.creation;
    out.ftLastAccessTime = info.access;
    out.ftLastWriteTime = info.write;
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    out.dwReserved0 = info.reparseTag;
    size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::memcpy(out.cFileName, name.data(), n * sizeof(wchar_t));
    (void)level; // no 8.3 names: cAlternateFileName stays empty at every level
}

// The next entry that still exists, or false at the end.
bool NextEntry(FindObject& f, WIN32_FIND_DATAW& out) {
    while (f.next < f.entries.size()) {
        const Entry& e = f.entries[f.next++];
        if (f.namesAndKinds && (e.type == DT_DIR || e.type == DT_REG)) {
            std::memset(&out, 0, sizeof(out));
            out.dwFileAttributes = e.type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            const size_t n = std::min(e.name.size(), static_cast<size_t>(MAX_PATH - 1));
            std::memcpy(out.cFileName, e.name.data(), n * sizeof(wchar_t));
            return true;
        }
        std::string path = f.single ? f.singlePath : f.folder + (f.folder == "/" ? "" : "/") + e.name8;
        FileStat st;
        const bool inFolder = !f.single && f.dirFd >= 0;
        if (!(inFolder ? StatAt(f.dirFd, e.name8, false, st) : StatPath(path, false, st)))
            continue; // gone since the listing was taken
        meta::WindowsInfo info;
        if (inFolder)
            meta::QueryAt(f.dirFd, e.name8, path, st, info);
        else
            meta::QueryPath(path, st, info);
        Fill(e.name, info, f.level, out);
        return true;
    }
    return false;
}

bool Before(const Entry& a, const Entry& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    int ra = rank(a.name8), rb = rank(b.name8);
    if (ra != rb)
        return ra < rb;
    const int c = a.upper.compare(b.upper);
    return c != 0 ? c < 0 : a.name8 < b.name8;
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
        f->entries.push_back({std::string(), r.windows.names.back()});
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
    DIR* dir = opendir(folder.posix.c_str());
    if (!dir)
        return errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno);
    const Pattern pattern = Compile(patternText, caseSensitive);
    const bool everything =
        pattern.items.size() == 1 && pattern.items[0] == static_cast<wchar_t>(Token::Star);
    // The root of a drive or share has no "." and ".." entries on Windows.
    const bool root = folder.IsRoot();
    while (struct dirent* d = readdir(dir)) {
        std::string_view n = d->d_name;
        if (root && (n == "." || n == ".."))
            continue;
        Entry e{std::string(n), Utf8ToWide(n), {}, d->d_type};
        if (everything || Matcher(pattern, e.name).Run()) {
            e.upper = ToUpper(e.name);
            f->entries.push_back(std::move(e));
        }
    }
    closedir(dir);
    f->dirFd = open(folder.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f->entries.empty())
        return ERROR_FILE_NOT_FOUND;
    std::sort(f->entries.begin(), f->entries.end(), Before);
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
