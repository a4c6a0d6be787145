// What the controller reads of the shell extension's input, apart from the pipe itself:
// the path field of a request, the names of the list files the extension leaves in the
// temporary folder, and the share-link list text such a file holds.
#pragma once

#include "CString.h"
#include "TelvaPipeProtocol.h"

#include <vector>

// The request's path field up to its first zero, never beyond the field.
CString ShellRequestPath(const TelvaPipeRequest& request);

// The path names a list file of the extension: a leaf "ext*.tmp" (any case, no ".."),
// directly in `tempFolder` (which ends with a backslash).
BOOL IsShellListName(const CString& path, const CString& tempFolder);

// A share-link list: line 1 the count, line 2 the folder, line 3 the names, then a
// second list; each list's names end with a tab.
struct ShellShareList {
    long nCount = 0;
    CString strFolder;
    std::vector<CString> names;
    std::vector<CString> others;
};
ShellShareList ParseShellShareList(const CString& text);

// The items of a tab-ended list: the text before each tab, empty ones skipped; what
// follows the last tab is no item.
std::vector<CString> ShellTabList(const CString& line);
