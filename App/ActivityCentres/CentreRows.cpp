/*
 * Turns smart-delete and sync-error records into cell texts, sorted rows and column widths. The
 * functions keep no state between calls, and the two sorters reorder the caller's vector in place
 * through one shared stable sort, so an earlier order survives among equal rows. Stored widths are
 * read from the registry over a set of defaults; the width functions then stretch them to the list
 * and give one column whatever is left.
 */
#include "CentreRows.h"

#include "ApplicationService.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>
#include <cwctype>

namespace centrerows {

namespace {

// Entry 0 is a leading column that takes up width but is not among the widths returned to the
// caller.
constexpr std::array<int, 6> kSmartDeleteDefaults{40, 160, 160, 100, 120, 120};
constexpr std::array<int, 5> kSyncErrorDefaults{40, 250, 250, 140, 470};

bool HasDigit(const CString& text) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= L'0' && text[i] <= L'9')
            return true;
    return false;
}

int CompareTimes(const FILETIME& a, const FILETIME& b) {
    return CompareFileTime(&a, &b);
}

template <size_t N>
std::array<int, N> ReadWidths(const wchar_t* keyName, const std::array<int, N>& defaults) {
    // Starting from the defaults lets each value that is missing or not a DWORD fall back on its
    // own. Names count from 1, so Column1Width fills entry 0. A stored 0 is passed on as it is.
    std::array<int, N> widths = defaults;
    HKEY key = nullptr;
    const CString path = TelvaGetRegistryRoot() + L"\\" + keyName;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return widths;
    for (size_t i = 0; i < N; ++i) {
        CString name;
        name.Format(L"Column%dWidth", static_cast<int>(i + 1));
        DWORD value = 0, size = sizeof(value), type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            widths[i] = static_cast<int>(value);
    }
    RegCloseKey(key);
    return widths;
}

// Rows in the ascending order of `less`, or the other way round; equal rows keep their order.
template <typename Row, typename Less>
void StableSortRows(std::vector<Row>& rows, const Less& less, bool ascending) {
    // Descending swaps the arguments instead of negating the result: a negated test would call
    // equal rows less than each other, which std::stable_sort does not allow.
    if (ascending)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [&less](const Row& a, const Row& b) { return less(b, a); });
}

} // namespace

CString ParentFolder(const CString& fullPath) {
    CString path = fullPath;
    // With the separator left on, a folder such as "D:\Sync\docs\" would come back as its own
    // parent. A path without any "\" is returned whole.
    TelvaUtils::RemoveTrailingSeparator(path);
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? path : path.Left(slash);
}

CString Location(const CString& pairRoot, const CString& fullPath) {
    CString root = pairRoot;
    TelvaUtils::RemoveTrailingSeparator(root);
    const CString parent = ParentFolder(fullPath);
    // The length is that of the root as passed, with its trailing separator: "D:\Sync\" is 8 long,
    // so the parent "D:\Sync\docs" leaves "docs" and the result is "Sync\docs". For an item at the
    // top the parent is shorter than that and adds nothing. The path is not compared with the
    // root, so it has to lie under it.
    const int skip = pairRoot.GetLength();
    return TelvaUtils::GetLeafName(root, L'\\') + L"\\" +
           (parent.GetLength() > skip ? parent.Mid(skip) : CString());
}

CString LinkTarget(const CString& fullPath) {
    return L"file:\\\\" + ParentFolder(fullPath);
}

CString DoubledAmpersands(const CString& text) {
    CString doubled = text;
    doubled.Replace(L"&", L"&&");
    return doubled;
}

CString TypeText(BOOL isFolder, LONGLONG size) {
    if (isFolder)
        return TelvaLoadString(IDS_CENTRE_FOLDER);
    CString text;
    // Format takes variable arguments, so the strings go in as plain pointers; the temporaries
    // behind them last until the call is done.
    text.Format(L"%s (%s)", TelvaLoadString(IDS_CENTRE_FILE).GetString(),
                TelvaUtils::FormatSizeWithUnit(FALSE, size).GetString());
    return text;
}

CString TimeText(const FILETIME& utc) {
    SYSTEMTIME universal{}, local{};
    // The conversion uses the daylight-saving rule for the date itself, so a summer time keeps its
    // clock time when shown in winter.
    if (!FileTimeToSystemTime(&utc, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return CString();
    CString text;
    text.Format(L"%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute, local.wSecond);
    return text;
}

bool NamePasses(const CString& name, const CString& lowerFilter) {
    // The filter is not lowered here: a capital letter in it would match no name.
    if (lowerFilter.IsEmpty())
        return true;
    CString lower = name;
    lower.MakeLower();
    return lower.Find(lowerFilter) >= 0;
}

int CompareNames(const CString& a, const CString& b) {
    // "file2" comes before "file10" here because 2 is less than 10; a plain text comparison would
    // put "file10" first.
    if (HasDigit(a) && HasDigit(b))
        return TelvaUtils::NaturalCompare(a, b);
    return a.CompareNoCase(b);
}

void SortSmartDeleteRows(std::vector<SmartDeleteFileInfo>& rows, int key, bool flag) {
    if (key < 1 || key > 5)
        return;
    // The flag has opposite meanings for the two key groups: a clear flag sorts names and paths
    // ascending, but sizes and times descending.
    const bool ascending = key <= 2 ? !flag : flag;
    // The ascending order of the key; descending takes it the other way round.
    auto less = [key](const SmartDeleteFileInfo& a, const SmartDeleteFileInfo& b) {
        switch (key) {
        case 1:
            return CompareNames(a.strFileName, b.strFileName) < 0;
        case 2:
            return CompareNames(a.strLocalPath, b.strLocalPath) < 0;
        case 3:
            if (a.n64FileSize != b.n64FileSize)
                return a.n64FileSize < b.n64FileSize;
            // Equal sizes are a tie unless both are 0, where a folder goes before a file.
            // Descending turns this round as well, so folders of size 0 then come last.
            return a.n64FileSize == 0 && a.bIsFolder && !b.bIsFolder;
        case 4:
            return CompareTimes(a.ftModifiedTime, b.ftModifiedTime) < 0;
        default:
            return CompareTimes(a.ftDeletedTime, b.ftDeletedTime) < 0;
        }
    };
    StableSortRows(rows, less, ascending);
}

void SortSyncErrorRows(std::vector<SyncErrorFileInfo>& rows, int key, bool flag) {
    if (key < 1 || key > 4)
        return;
    const bool ascending = key <= 2 ? !flag : flag;
    auto less = [key](const SyncErrorFileInfo& a, const SyncErrorFileInfo& b) {
        switch (key) {
        case 1:
            return CompareNames(a.strFileName, b.strFileName) < 0;
        case 2:
            return CompareNames(a.strLocalPath, b.strLocalPath) < 0;
        case 3:
            return a.strErrorOrigin.CompareNoCase(b.strErrorOrigin) < 0;
        default:
            return a.strErrorDescription.CompareNoCase(b.strErrorDescription) < 0;
        }
    };
    StableSortRows(rows, less, ascending);
}

std::array<int, 5> SmartDeleteColumnWidths(int listWidth, const std::array<int, 6>& stored) {
    std::array<int, 6> w{};
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = stored[i] > 0 ? stored[i] : kSmartDeleteDefaults[i];
    long long sum = 0;
    for (size_t i = 0; i < stored.size(); ++i)
        sum += stored[i];
    // Widths are stretched but not shrunk. Stored 40, 160, 160, 100, 120 and 120 add up to 700, so
    // a list of 1400 gives a factor of 2 and 80, 320, 320, 240 and 240 for the others, which
    // leaves 200 for Type.
    const double factor = sum < listWidth && sum > 0 ? static_cast<double>(listWidth) / sum : 1.0;
    for (size_t i : {0, 1, 2, 4, 5})
        w[i] = static_cast<int>(w[i] * factor);
    // Taking the rest instead of scaling Type lets it absorb the pixels lost when the other widths
    // are cut to whole numbers.
    const int rest = listWidth - w[0] - w[1] - w[2] - w[4] - w[5];
    // Stored widths wider than the list leave nothing for Type: it keeps its default then.
    w[3] = rest > 0 ? rest : kSmartDeleteDefaults[3];
    return {w[1], w[2], w[3], w[4], w[5]};
}

std::array<int, 4> SyncErrorColumnWidths(int availableWidth, const std::array<int, 5>& stored) {
    std::array<int, 5> w = stored;
    long long sum = 0;
    for (int v : stored)
        sum += v;
    const double factor = sum < availableWidth && sum > 0 ? static_cast<double>(availableWidth) / sum : 1.0;
    // The origin's width, entry 3, is not stretched. Stored 40, 250, 250, 140 and 470 on 2300
    // pixels give a factor of 2, so 80, 500, 500 and 140, and the description gets the remaining
    // 1080.
    for (size_t i : {0, 1, 2})
        w[i] = static_cast<int>((w[i] > 0 ? w[i] : kSyncErrorDefaults[i]) * factor);
    const int rest = availableWidth - w[0] - w[1] - w[2] - w[3];
    w[4] = rest > 0 ? rest : kSyncErrorDefaults[4];
    return {w[1], w[2], w[3], w[4]};
}

std::array<int, 6> ReadSmartDeleteWidths() {
    return ReadWidths(L"SmartDeleteCenter", kSmartDeleteDefaults);
}

std::array<int, 5> ReadSyncErrorWidths() {
    return ReadWidths(L"SyncErrorCenter", kSyncErrorDefaults);
}

} // namespace centrerows
