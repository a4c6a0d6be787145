// Path and file-name helpers of TelvaUtils.
#include "TelvaUtils.h"

#include "CameraImportSources.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"

#include "Crt.h"
#include "Files.h"
#include "LastError.h"

#include <cstring>

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool EndsWithSeparator(const CString& text) {
    return !text.IsEmpty() && IsSeparator(text[text.GetLength() - 1]);
}

CString WithoutFinalSeparator(const CString& text) {
    return EndsWithSeparator(text) ? text.Left(text.GetLength() - 1) : text;
}

bool PrefixEqualsNoCase(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(text.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

bool PrefixEquals(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() &&
           wcsncmp(text.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

// Cuts the text at every separator; empty parts are kept.
std::vector<CString> CutAt(const CString& text, wchar_t sep) {
    std::vector<CString> parts;
    int start = 0;
    for (;;) {
        const int hit = text.Find(sep, start);
        if (hit < 0) {
            parts.push_back(text.Mid(start));
            return parts;
        }
        parts.push_back(text.Mid(start, hit - start));
        start = hit + 1;
    }
}

bool ContainsNoCase(const std::vector<CString>& list, const CString& text) {
    for (const CString& item : list)
        if (item.GetLength() == text.GetLength() && item.CompareNoCase(text) == 0)
            return true;
    return false;
}

// Paths of five or more characters take the extended prefix ("\\?\", or "\\?\UNC\" for a
// share) so that long paths reach the file system whole.
CString LongPathForm(const CString& path) {
    if (path.GetLength() < 5 || PrefixEquals(path, L"\\\\?\\"))
        return path;
    if (PrefixEquals(path, L"\\\\"))
        return CString(L"\\\\?\\UNC\\") + path.Mid(2);
    return CString(L"\\\\?\\") + path;
}

} // namespace

// ---- Splitting and joining

void TelvaUtils::SlashToBackslash(wchar_t* buffer) {
    if (!buffer)
        return;
    for (; *buffer; ++buffer)
        if (*buffer == L'/')
            *buffer = L'\\';
}

void TelvaUtils::RemoveTrailingSeparator(CString& text) {
    if (EndsWithSeparator(text))
        text.Delete(text.GetLength() - 1);
}

CString TelvaUtils::GetParentPath(const CString& path, wchar_t sep) {
    if (path.IsEmpty())
        return CString();
    if (sep == L'\\' || sep == L'/') {
        CString trimmed = path;
        if (trimmed[trimmed.GetLength() - 1] == sep)
            trimmed.Delete(trimmed.GetLength() - 1);
        const int cut = trimmed.ReverseFind(sep);
        return cut < 0 ? trimmed : trimmed.Left(cut);
    }
    const CString trimmed = WithoutFinalSeparator(path);
    int cut = trimmed.ReverseFind(L'\\');
    if (cut < 0)
        cut = trimmed.ReverseFind(L'/');
    return cut < 0 ? trimmed : trimmed.Left(cut);
}

CString TelvaUtils::GetLastPathComponent(const CString& path) {
    if (path.IsEmpty())
        return CString();
    const CString trimmed = WithoutFinalSeparator(path);
    int cut = trimmed.ReverseFind(L'\\');
    if (cut < 0)
        cut = trimmed.ReverseFind(L'/');
    return cut < 0 ? trimmed : trimmed.Mid(cut + 1);
}

bool TelvaUtils::HasDotComponent(const CString& path) {
    int start = 0;
    for (int i = 0; i <= path.GetLength(); ++i) {
        if (i < path.GetLength() && path[i] != L'/' && path[i] != L'\\')
            continue;
        const CString part = path.Mid(start, i - start);
        if (part == L"." || part == L"..")
            return true;
        start = i + 1;
    }
    return false;
}

CString TelvaUtils::GetLeafName(const CString& path, wchar_t sep) {
    if (path.IsEmpty())
        return CString();
    if (sep != L'\\' && sep != L'/')
        return GetLastPathComponent(path);
    CString trimmed = path;
    if (trimmed[trimmed.GetLength() - 1] == sep)
        trimmed.Delete(trimmed.GetLength() - 1);
    const int cut = trimmed.ReverseFind(sep);
    if (cut >= 0)
        return trimmed.Mid(cut + 1);
    // A local drive path asked by slash, or a URL asked by backslash, is still split.
    const bool drivePath = sep == L'/' && path.GetLength() >= 3 && path[1] == L':' && path[2] == L'\\';
    const bool url = sep == L'\\' && ((PrefixEquals(path, L"https://") && path.GetLength() > 8) ||
                                      (PrefixEquals(path, L"http://") && path.GetLength() >= 8));
    return drivePath || url ? GetLastPathComponent(path) : trimmed;
}

void TelvaUtils::SplitString(const CString& text, wchar_t sep, std::vector<CString>& list) {
    list.clear();
    for (const CString& part : CutAt(text, sep))
        if (!part.IsEmpty())
            list.push_back(part);
}

void TelvaUtils::SplitByChar(const CString& text, wchar_t sep, std::vector<CString>& list) {
    if (text.IsEmpty() || sep == L' ')
        return;
    SplitString(text, sep, list);
}

void TelvaUtils::SplitByComma(const CString& text, std::vector<CString>& list) {
    if (text.IsEmpty())
        return;
    list.clear();
    for (CString part : CutAt(text, L',')) {
        if (part.IsEmpty() || IsPathRelatedToList(part, &list, FALSE, FALSE, TRUE, FALSE))
            continue;
        part.Remove(L' ');
        list.push_back(part);
    }
}

void TelvaUtils::SplitAddressList(const CString& text, std::vector<CString>& list) {
    list.clear();
    CString rest = text;
    while (!rest.IsEmpty()) {
        const int hit = rest.FindOneOf(L",;");
        const CString part = hit < 0 ? rest : rest.Left(hit);
        rest = hit < 0 ? CString() : rest.Mid(hit + 1);
        if (!ContainsNoCase(list, part))
            list.push_back(part);
    }
}

int TelvaUtils::SplitToVector(const CString& text, wchar_t sep, std::vector<wchar_t>& list) {
    list.clear();
    if (text.IsEmpty())
        return 0;
    for (const CString& part : CutAt(text, sep))
        if (part.GetLength() == 1)
            list.push_back(part[0]);
    return static_cast<int>(list.size());
}

bool TelvaUtils::SplitAtFirstTab(const CString& text, CString& first, CString& rest) {
    if (text.IsEmpty())
        return false;
    first.Empty();
    rest.Empty();
    const int tab = text.Find(L'\t');
    if (tab < 0) {
        rest = text;
        return true;
    }
    first = text.Left(tab);
    rest = text.Mid(tab + 1);
    return !first.IsEmpty() && !rest.IsEmpty();
}

bool TelvaUtils::WildcardMatch(LPCWSTR pattern, LPCWSTR text) {
    if (!pattern || !text)
        return false;
    while (*text && *pattern != L'*') {
        if (*pattern != *text && *pattern != L'?')
            return false;
        ++pattern;
        ++text;
    }
    LPCWSTR starPattern = nullptr; // the pattern after the most recent asterisk
    LPCWSTR starText = nullptr;    // where the text stood when it was taken
    while (*text) {
        if (*pattern == L'*') {
            if (!*++pattern)
                return true;
            starPattern = pattern;
            starText = text + 1;
        } else if (*pattern == *text || *pattern == L'?') {
            ++pattern;
            ++text;
        } else {
            pattern = starPattern;
            text = starText++;
        }
    }
    while (*pattern == L'*')
        ++pattern;
    return !*pattern;
}

// ---- List tests

bool TelvaUtils::IsPathUnderListPrefix(const CString& path, const std::vector<CString>* list,
                                       BOOL sameLength) {
    if (path.IsEmpty() || !list)
        return false;
    const CString p = WithoutFinalSeparator(path);
    for (const CString& item : *list) {
        const CString i = WithoutFinalSeparator(item);
        if (i.IsEmpty())
            continue;
        if (i.CompareNoCase(p) == 0)
            return true;
        const bool lengthFits =
            sameLength ? i.GetLength() == path.GetLength() : i.GetLength() <= path.GetLength();
        if (lengthFits && i.GetLength() < p.GetLength() && PrefixEqualsNoCase(p, i) &&
            IsSeparator(p[i.GetLength()]))
            return true;
    }
    return false;
}

bool TelvaUtils::IsPathUnderListItem(const CString& path, std::vector<CString>* list, BOOL remove,
                                     BOOL sameLength, BOOL alsoParent) {
    if (path.IsEmpty() || !list)
        return false;
    for (auto it = list->begin(); it != list->end(); ++it) {
        const CString& item = *it;
        if (item.IsEmpty())
            continue;
        const bool lengthFits =
            sameLength ? item.GetLength() == path.GetLength() : item.GetLength() <= path.GetLength();
        bool match = lengthFits && PrefixEquals(path, item);
        if (!match && alsoParent && path.GetLength() < item.GetLength())
            match = PrefixEqualsNoCase(WithoutFinalSeparator(item), path);
        if (match) {
            if (remove)
                list->erase(it);
            return true;
        }
    }
    return false;
}

bool TelvaUtils::IsPathRelatedToList(const CString& path, std::vector<CString>* list, BOOL remove,
                                     BOOL removeAll, BOOL sameLength, BOOL alsoParent) {
    if (path.IsEmpty() || !list)
        return false;
    bool found = false;
    for (size_t index = 0; index < list->size();) {
        const CString& item = (*list)[index];
        bool counts = false;
        if (!item.IsEmpty()) {
            const bool lengthFits =
                sameLength ? item.GetLength() == path.GetLength() : item.GetLength() >= path.GetLength();
            if (lengthFits && PrefixEqualsNoCase(item, path))
                // An item below the path needs a separator at the boundary: C:\ab is not below C:\a.
                counts = item.GetLength() == path.GetLength() || IsSeparator(item[path.GetLength()]);
            else if (alsoParent && item.GetLength() < path.GetLength())
                counts = PrefixEqualsNoCase(path, item);
        }
        if (!counts) {
            ++index;
            continue;
        }
        found = true;
        if (!remove)
            break;
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
        if (!removeAll)
            break;
    }
    return found;
}

int TelvaUtils::FindAddressEntry(const CString& address, const std::vector<PingAddressEntry>* entries) {
    if (address.IsEmpty() || !entries)
        return -1;
    for (size_t i = 0; i < entries->size(); ++i) {
        const CString& entry = (*entries)[i].strAddress;
        if (entry.GetLength() == address.GetLength() && entry.CompareNoCase(address) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool TelvaUtils::IsPathInGlobalPrefixList(const CString& path) {
    if (path.IsEmpty())
        return false;
    for (const CString& folder : GetCameraImportSourceFolders())
        if (!folder.IsEmpty() && PrefixEqualsNoCase(path, folder))
            return true;
    return false;
}

bool TelvaUtils::GetCommonPathPart(const CString& a, const CString& b, CString& outA, CString& outB) {
    outA.Empty();
    outB.Empty();
    if (a.IsEmpty() || b.IsEmpty())
        return false;
    CString levelA = b.GetLength() < a.GetLength() ? a.Left(b.GetLength()) : a;
    CString levelB = b;
    if (levelA.CompareNoCase(levelB) != 0 || levelA == levelB)
        return false;
    while (!levelA.IsEmpty() && !levelB.IsEmpty()) {
        const CString parentA = GetParentPath(levelA, L'\\');
        const CString parentB = GetParentPath(levelB, L'\\');
        if (parentA == parentB) {
            outA = levelA;
            outB = levelB;
            return true;
        }
        // A top level that still differs in case has no parent to walk to.
        if (parentA.CompareNoCase(parentB) != 0 || parentA.GetLength() >= levelA.GetLength())
            return false;
        levelA = parentA;
        levelB = parentB;
    }
    return false;
}

// ---- Attributes through long paths

CString TelvaUtils::GetLongPathForm(const CString& path) {
    return LongPathForm(path);
}

BOOL TelvaUtils::GetFileAttributesExLong(const CString& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    if (data)
        memset(data, 0, sizeof(*data));
    return GetFileAttributesExW(LongPathForm(path).GetString(), GetFileExInfoStandard, data);
}

DWORD TelvaUtils::GetFileAttributesLongPath(const CString& path) {
    return GetFileAttributesW(LongPathForm(path).GetString());
}

DWORD TelvaUtils::GetFileSizeEx(LONGLONG* size, BOOL log, const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExLong(path, &data)) {
        const DWORD error = GetLastError();
        if (log)
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetFileSizeEx GetFileAttributesEx(%s) failed(%d)", path,
                      error);
        return error;
    }
    if (data.dwFileAttributes == INVALID_FILE_ATTRIBUTES)
        return ERROR_FILE_NOT_FOUND;
    if (size)
        *size = static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return 0;
}

int TelvaUtils::GetDirectoryFlag(const CString& path, BOOL* isDirectory) {
    if (path.IsEmpty() || !isDirectory)
        return -1;
    const DWORD attributes = GetFileAttributesLongPath(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    *isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
    return 0;
}

bool TelvaUtils::IsFolderHere(const CString& path) {
    BOOL directory = FALSE;
    return GetDirectoryFlag(path, &directory) == 0 && directory;
}

// ---- Special characters

CString TelvaUtils::MapSpecialChars(const CString& name, wchar_t excluded) {
    const IMainWindowService* window = TelvaGetMainWindow();
    if (name.IsEmpty() || !window)
        return name;
    const std::vector<wchar_t>& specials = window->GetSpecialCharTable();
    const std::vector<wchar_t>& substitutes = window->GetSubstituteTable();
    if (specials.empty() || specials.size() != substitutes.size())
        return name;
    CString mapped = name;
    for (int i = 0; i < mapped.GetLength(); ++i) {
        const wchar_t c = mapped[i];
        if (c == excluded)
            continue;
        for (size_t k = 0; k < specials.size(); ++k)
            if (specials[k] == c) {
                mapped.SetAt(i, substitutes[k]);
                break;
            }
    }
    return mapped;
}

namespace {

bool HoldsAnyOf(const CString& name, const std::vector<wchar_t>& table, wchar_t except) {
    for (wchar_t c : table)
        if (c != except && name.Find(c) >= 0)
            return true;
    return false;
}

} // namespace

bool TelvaUtils::IsSpecialCharFile(BOOL relative, wchar_t sep, const CString& path, CString root,
                                   BOOL checkSubstitutes, int* substituteFound) {
    if (substituteFound)
        *substituteFound = 0;
    if (!root.IsEmpty() && root[root.GetLength() - 1] != sep)
        root += sep;
    const bool underRoot = PrefixEquals(path, root.Left(root.GetLength() - 1));
    const IMainWindowService* window = TelvaGetMainWindow();
    if (!window || path.IsEmpty()) {
        if (!underRoot)
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::IsSpecialCharFile invalid parameters");
        return false;
    }
    CString name;
    if (relative)
        name = path.GetLength() > root.GetLength() && PrefixEqualsNoCase(path, root)
                   ? path.Mid(root.GetLength() - 1)
                   : path;
    else
        name = GetLeafName(path, sep);
    if (name.IsEmpty()) {
        if (!underRoot)
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::IsSpecialCharFile got empty file name(%s)", path);
        return false;
    }
    if (HoldsAnyOf(name, window->GetSpecialCharTable(), sep))
        return true;
    if (checkSubstitutes && HoldsAnyOf(name, window->GetSubstituteTable(), sep)) {
        if (substituteFound)
            *substituteFound = 1;
        return true;
    }
    return false;
}
