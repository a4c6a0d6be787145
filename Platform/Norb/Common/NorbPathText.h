// Path texts as the engine compares and files them: one normal form, tests of a path
// against a tree's root, and the keys of the view-record stores.
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>

namespace norb {

// The path in one normal form: "\" separators, no "\\?\" prefix, "." and ".." resolved,
// no trailing separator (a drive root keeps its "\"). Empty when it cannot be read as a
// full Windows path.
std::wstring NormalPath(std::wstring_view path);

// Whether the path, as given, names a "." or ".." component.
bool HasDotComponent(std::wstring_view path);

// Whether a normal path is the normal root or lies below it (without regard to case).
bool IsWithin(std::wstring_view normalPath, std::wstring_view normalRoot);

// Checks a path given with a tree whose normal root is `normalRoot` (empty: the local file
// system, where any full path is accepted): 0, 87 for an empty path, 123 for a "." or ".."
// component, 3 for a path outside the tree. `normal` receives its normal form.
DWORD CheckTreePath(LPCWSTR path, const std::wstring& normalRoot, std::wstring& normal);
// The same answer for a caller that needs no normal form (a path already in it is not copied).
DWORD CheckTreePath(LPCWSTR path, const std::wstring& normalRoot);

// The store key of an entry: its normal path below the root ("" for the root itself), or
// the whole normal path when there is no root; upper case, as names compare on Windows.
std::wstring EntryKey(std::wstring_view normalPath, std::wstring_view normalRoot);

// Whether the last component is "*" (a request for a folder's contents); `folder` then
// receives the path before it.
bool IsContentsPath(std::wstring_view path, std::wstring& folder);

// The last component of a path, after one trailing separator is dropped.
std::wstring LeafName(std::wstring_view path);

// The text before the last component (after one trailing separator is dropped); empty
// when there is no separator.
std::wstring ParentPath(std::wstring_view path);

// NAS trees. Their paths are NAS paths: "/" separators from the NAS's top ("/Public/a"),
// with or without the NAS's web address in front.

// A NAS path given with the web address of its NAS in front ("https://host:port/Public/a",
// as the program roots its NAS trees) without that address ("/Public/a"; "/" for the
// address alone); any other text as it is.
std::wstring_view WithoutWebAddress(std::wstring_view path);

// The NAS path in its normal form: no trailing "/" ("/" itself stays). Empty when it is no
// NAS path (not beginning with "/", holding a "\\" or an empty component between two
// "/").
std::wstring NormalNasPath(std::wstring_view path);

// Checks a path given with a NAS tree whose normal root is `nasRoot` ("/" for the whole
// NAS): 0, 87 for an empty path, 123 for a "." or ".." component or a path that is no NAS
// path, 3 for a path outside the tree (NAS names keep their case: /Public/sync is not in
// /Public/Sync). `normal` receives its normal form.
DWORD CheckNasTreePath(LPCWSTR path, const std::wstring& nasRoot, std::wstring& normal);

// The parts of a NAS sign-in URL ("http://host:port/Public/Sync"): the NAS folder it
// names ("/" when none), the host and port that name the NAS, and the URL up to the
// folder. False for a text that is no URL of the NAS's schemes (http, https).
bool SplitNasUrl(const std::wstring& url, std::wstring& folder, std::wstring& nasId, std::wstring& prefix);

// What a local tree answers about its disk: 0, 112 when no free space is left, else the
// code that kept the question from an answer.
int FreeSpaceAnswer(const std::wstring& normalRoot);

// Where the view records of a NAS tree's entry are kept: a path of the per-user store that
// no local path can be (a NAS path's "/" become "\\", below a first component naming the
// NAS), so the stores' rules for folders and their entries hold for it too.
std::wstring NasRecordPath(const std::wstring& nasId, const std::wstring& normalNasPath);

} // namespace norb
