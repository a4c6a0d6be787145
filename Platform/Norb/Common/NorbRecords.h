// Which store holds an entry's view records, and keeping those records with their
// entries: a deleted entry loses them, a renamed one takes them along. A change may come
// without the tree (a null handle on a path inside a tree, or the tree's own root), so
// the open trees are known here and every store that may hold the path is visited.
#pragma once

#include "NorbViewStore.h"

#include <memory>
#include <string>

namespace norb {

struct RecordPlace {
    std::shared_ptr<ViewStore> store;
    std::wstring key;
};

// The place of an entry (a normal path) of the tree with this normal root (empty: the
// local file system). The store is null when it cannot be named (no data folder), or
// without `create` when it holds nothing yet.
RecordPlace PlaceOf(const std::wstring& normalRoot, const std::wstring& normalPath, bool create = false);

// The record calls on an entry of a tree (normal root, empty for the local file system):
// the answers of NorbSetViewFileInfo and NorbGetViewFileInfo.
int SetViewRecord(const std::wstring& normalRoot, const std::wstring& normalPath,
                  const NorbViewFileInfo* info, DWORD mask);
BOOL GetViewRecord(const std::wstring& normalRoot, const std::wstring& normalPath, DWORD selector,
                   DWORD* mask, NorbViewFileInfo* info);

// The time and size records of the entries right below a folder of the tree, by their
// names in upper case: 0, else the store's error.
DWORD GetChildRecords(const std::wstring& normalRoot, const std::wstring& normalFolder,
                      ChildRecords& children);

// The trees open now (counted: one root may be open more than once).
void AddOpenTree(const std::wstring& normalRoot);
void RemoveOpenTree(const std::wstring& normalRoot);

// The path was deleted (with `contentsOnly`: only what it held). Only a folder can be the
// root of a tree with a store beside it: a caller that knows the path was a file says so.
void DropRecords(const std::wstring& normalPath, bool contentsOnly, bool folder = true);
// The path was renamed.
void MoveRecords(const std::wstring& from, const std::wstring& to);

} // namespace norb
