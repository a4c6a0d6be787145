// The small path-text helpers the session's files share: prefixes and suffixes ignoring
// case, a trailing separator added or dropped, a name joined to a folder, and the answer
// that a path is not there.
#pragma once

#include "CString.h"
#include "TelvaUtils.h"
#include "Norb.h"
#include "WinError.h"
#include "WinTypes.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace sessionpath {

// A look-up or request that found no such file or folder (either code means "not there").
inline bool IsNotFound(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A tree's separator; a record without one is a Windows path.
inline WCHAR SeparatorOf(const SyncPathInfo& tree) {
    return tree.wPathSymbol ? tree.wPathSymbol : L'\\';
}

inline bool PrefixNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(text.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

inline bool EndsWithNoCase(const CString& text, LPCWSTR suffix) {
    const int n = static_cast<int>(wcslen(suffix));
    return text.GetLength() >= n && text.Right(n).CompareNoCase(suffix) == 0;
}

inline CString WithoutTrailing(CString text, WCHAR separator) {
    if (!text.IsEmpty() && text[text.GetLength() - 1] == separator)
        text.Delete(text.GetLength() - 1);
    return text;
}

inline CString WithTrailing(CString text, WCHAR separator) {
    if (!text.IsEmpty() && text[text.GetLength() - 1] != separator)
        text += separator;
    return text;
}

inline CString JoinPath(const CString& folder, WCHAR separator, LPCWSTR name) {
    return WithTrailing(folder, separator) + name;
}

// The path equals the folder or lies below it (a separator at the boundary), ignoring case.
inline bool IsAtOrBelow(const CString& path, const CString& folder, WCHAR separator) {
    const CString base = WithoutTrailing(folder, separator);
    if (base.IsEmpty() || !PrefixNoCase(path, base))
        return false;
    return path.GetLength() == base.GetLength() || path[base.GetLength()] == separator;
}

// A place at or below a folder renamed in letter case alone (`from` to `to`, same parent),
// spelt there with the folder's new name and not its old: what was moved there was moved
// after the rename, the folder having had that spelling only since.
inline bool SpeltAsRenamedInCase(const CString& place, const CString& from, const CString& to, WCHAR separator) {
    const CString before = WithoutTrailing(from, separator), after = WithoutTrailing(to, separator);
    if (after.IsEmpty() || before == after || before.CompareNoCase(after) != 0 ||
        !IsAtOrBelow(place, after, separator))
        return false;
    const int cut = after.ReverseFind(separator) + 1;
    const CString name = place.Mid(cut, after.GetLength() - cut);
    return name == after.Mid(cut) && name != before.Mid(cut);
}

// The part before the last separator (a final separator dropped first); empty for none.
inline CString ParentOf(const CString& path, WCHAR separator) {
    const CString text = WithoutTrailing(path, separator);
    const int cut = text.ReverseFind(separator);
    return cut < 0 ? CString() : text.Left(cut);
}

// A NAS path without the NAS's web address in front ("https://host:port/home/x" gives
// "/home/x"): the program roots its NAS records at the web address, the engine may answer a
// tree's paths without it, and both name the same items.
inline CString WithoutWebAddress(const CString& path) {
    const int scheme = path.Find(L"://");
    if (scheme <= 0 || path.Find(L'/') < scheme)
        return path;
    const CString name = path.Left(scheme);
    if (name.CompareNoCase(L"http") != 0 && name.CompareNoCase(L"https") != 0)
        return path;
    const int slash = path.Find(L'/', scheme + 3);
    return slash < 0 ? CString(L"/") : path.Mid(slash);
}

// The file-name part of a path: the text after its last '\\', '/' or ':'.
inline CString FileNameOf(LPCWSTR path) {
    const CString text(path ? path : L"");
    int cut = -1;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] == L'\\' || text[i] == L'/' || text[i] == L':')
            cut = i;
    return text.Mid(cut + 1);
}

// Whether a local path (this disk's names ignore case) stands on disk under its own name spelt
// otherwise in letter case alone: a folder Box asked after where the user made BOX since. The
// NAS holds both names as two items. The spelling on disk goes to onDisk.
inline bool OwnNameSpeltOtherwise(const CString& path, CString& onDisk) {
    return TelvaUtils::CheckCaseDisMatch(path, onDisk) && FileNameOf(onDisk) != FileNameOf(path) &&
           FileNameOf(onDisk).CompareNoCase(FileNameOf(path)) == 0;
}

// The paths of a list the pair keeps in its key as one value (each path ended by a zero, an
// empty one ending the list), as read back: each once, letter case aside, none empty, at most
// `most`, the last ones kept. A text cut short ends the list where it is cut.
inline std::vector<CString> PathsOfKeptList(const WCHAR* text, size_t count, size_t most) {
    std::vector<CString> paths;
    for (size_t start = 0; most > 0 && start < count;) {
        size_t end = start;
        while (end < count && text[end] != 0)
            ++end;
        const CString path(text + start, static_cast<int>(end - start));
        start = end + 1;
        if (path.IsEmpty() || std::any_of(paths.begin(), paths.end(),
                                          [&](const CString& kept) { return kept.CompareNoCase(path) == 0; }))
            continue;
        if (paths.size() >= most)
            paths.erase(paths.begin());
        paths.push_back(path);
    }
    return paths;
}

} // namespace sessionpath
