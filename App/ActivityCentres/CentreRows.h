// The rows of the smart-delete and sync-error centres as their lists show them: where an
// item lies in its pair, its type and times, its name with the list's prefix character
// kept, the name search, the orders of the columns and the columns' widths.
#pragma once

#include "SmartDeleteInfo.h"
#include "SyncErrorFileInfo.h"

#include "CString.h"
#include "WinTypes.h"

#include <array>
#include <vector>

namespace centrerows {

// The folder holding the item: the full path without a trailing separator up to its last
// "\".
CString ParentFolder(const CString& fullPath);
// The Path column: the pair root's last component, "\", then the parent folder below the
// root ("Sync\docs"; "Sync\" for an item at the top of the pair).
CString Location(const CString& pairRoot, const CString& fullPath);
// The link cell's target: "file:\\" and the parent folder.
CString LinkTarget(const CString& fullPath);
// The list draws cell texts with "&" as a prefix mark: each one doubled shows as itself.
CString DoubledAmpersands(const CString& text);
// "Folder", or "File (<size with its unit>)".
CString TypeText(BOOL isFolder, LONGLONG size);
// The UTC time in local time as "YYYY-MM-DD hh:mm:ss"; empty when it cannot be converted.
CString TimeText(const FILETIME& utc);
// The name passes a filter (kept in lower case) when it holds it in any letter case.
bool NamePasses(const CString& name, const CString& lowerFilter);

// The order of names and paths: by the value of embedded numbers when both hold a digit,
// else without regard to case.
int CompareNames(const CString& a, const CString& b);

// Sorts by a column's key with its direction flag: keys 1 name, 2 full path, 3 size, 4
// modified time, 5 deleted time; for 1 and 2 a set flag is descending, for the others a set
// flag is ascending. Ascending by size puts folders first, then empty files.
void SortSmartDeleteRows(std::vector<SmartDeleteFileInfo>& rows, int key, bool flag);
// Keys 1 name, 2 full path, 3 origin, 4 description; 1 and 2 as above, for 3 and 4 a set
// flag is ascending.
void SortSyncErrorRows(std::vector<SyncErrorFileInfo>& rows, int key, bool flag);

// The stored widths as read (0 or less: not stored), and what the columns 1 to 5 (1 to 4)
// get on a list of that width. The smart-delete list spreads the widths over its whole
// width and gives Type what is left (never less than its default, so no column is lost);
// the sync-error list spreads them over its width without a vertical scroll bar and gives
// the description what is left.
std::array<int, 5> SmartDeleteColumnWidths(int listWidth, const std::array<int, 6>& stored);
std::array<int, 4> SyncErrorColumnWidths(int availableWidth, const std::array<int, 5>& stored);
// The values under "\SmartDeleteCenter" and "\SyncErrorCenter" (defaults for what cannot be
// read).
std::array<int, 6> ReadSmartDeleteWidths();
std::array<int, 5> ReadSyncErrorWidths();

} // namespace centrerows
