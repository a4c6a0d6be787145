/*
 * Routes each record call to the store that holds the entry, and carries deletions and renames
 * through the local store and those of the open trees. Roots and paths go through PlaceOf, where
 * ViewStore::ForTree picks the store and EntryKey cuts the key from the root that store uses. The
 * open trees are a counted, process-wide list: setting and getting a record consult it when no
 * root is given, while drops and moves walk all of it. The walks use a copy, so the list's lock is
 * not held during database work.
 */
#include "NorbRecords.h"

#include "NorbPathText.h"

#include "LastError.h"
#include "Text.h"
#include "WinError.h"

#include <map>
#include <mutex>
#include <vector>

namespace norb {

namespace {

struct OpenTrees {
    std::mutex lock;
    // Both maps have the same keys and gain or lose them together; `roots` keeps the spelling the
    // first opener gave.
    std::map<std::wstring, int> counts; // by upper-case normal root
    std::map<std::wstring, std::wstring> roots;
};

OpenTrees& Trees() {
    // Allocated once and not freed, so calls made while static objects are being destroyed still
    // find a live list.
    static auto* trees = new OpenTrees;
    return *trees;
}

std::vector<std::wstring> OpenRoots() {
    OpenTrees& t = Trees();
    std::lock_guard guard(t.lock);
    std::vector<std::wstring> roots;
    for (const auto& [id, root] : t.roots)
        roots.push_back(root);
    return roots;
}

// A path given without its tree that lies in an open tree is that tree's entry: its record is
// the one the tree keeps (the innermost tree's, where trees nest). Elsewhere it is a path of
// the local file system, kept by itself.
std::wstring TreeRootHolding(const std::wstring& normalPath) {
    std::wstring holding;
    // With C:\A and C:\A\B open, C:\A\B\x.txt lies in both and the longer root wins, whatever
    // order the map gives. No match leaves the text empty, which means the local file system.
    for (const std::wstring& root : OpenRoots())
        if (root.size() > holding.size() && IsWithin(normalPath, root))
            holding = root;
    return holding;
}

std::wstring RecordRootOf(const std::wstring& normalRoot, const std::wstring& normalPath) {
    return normalRoot.empty() ? TreeRootHolding(normalPath) : normalRoot;
}

} // namespace

RecordPlace PlaceOf(const std::wstring& normalRoot, const std::wstring& normalPath, bool create) {
    RecordPlace place;
    std::wstring keyRoot;
    // Must run before the key is made: ForTree empties keyRoot for a root without a name of its
    // own, such as C:\, and the key is then the whole path in the local store.
    place.store = ViewStore::ForTree(normalRoot, keyRoot, create);
    place.key = EntryKey(normalPath, keyRoot);
    return place;
}

int SetViewRecord(const std::wstring& normalRoot, const std::wstring& normalPath,
                  const NorbViewFileInfo* info, DWORD mask) {
    if (!info)
        return ERROR_INVALID_PARAMETER;
    RecordPlace place = PlaceOf(RecordRootOf(normalRoot, normalPath), normalPath, true);
    if (!place.store)
        return ERROR_PATH_NOT_FOUND;
    return static_cast<int>(place.store->Put(place.key, mask, *info));
}

BOOL GetViewRecord(const std::wstring& normalRoot, const std::wstring& normalPath, DWORD selector,
                   DWORD* mask, NorbViewFileInfo* info) {
    if (mask)
        *mask = 0;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RecordPlace place = PlaceOf(RecordRootOf(normalRoot, normalPath), normalPath);
    if (!place.store) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    DWORD present = 0;
    const DWORD code = place.store->Get(place.key, selector, *info, present);
    // Passed on even when the read failed: an entry may have records but none that the selector
    // asks for.
    if (mask)
        *mask = present;
    if (code != 0) {
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}

DWORD GetChildRecords(const std::wstring& normalRoot, const std::wstring& normalFolder,
                      ChildRecords& children) {
    children.clear();
    RecordPlace place = PlaceOf(normalRoot, normalFolder);
    return place.store ? place.store->GetChildren(place.key, children) : 0;
}

void AddOpenTree(const std::wstring& normalRoot) {
    OpenTrees& t = Trees();
    const std::wstring id = win32::ToUpper(normalRoot);
    std::lock_guard guard(t.lock);
    if (t.counts[id]++ == 0)
        t.roots[id] = normalRoot;
}

void RemoveOpenTree(const std::wstring& normalRoot) {
    OpenTrees& t = Trees();
    const std::wstring id = win32::ToUpper(normalRoot);
    std::lock_guard guard(t.lock);
    const auto it = t.counts.find(id);
    if (it == t.counts.end())
        return;
    if (--it->second <= 0) {
        t.counts.erase(it);
        t.roots.erase(id);
    }
}

void DropRecords(const std::wstring& normalPath, bool contentsOnly, bool folder) {
    if (normalPath.empty())
        return;
    // As a path of the local file system.
    RecordPlace local = PlaceOf(std::wstring(), normalPath);
    if (local.store)
        local.store->Drop(local.key, !contentsOnly);
    // As the root of a tree, open or not: its store lies beside it. Asking after that store
    // costs a look at the disk, made for every file a job or a mark removes.
    if (folder) {
        RecordPlace asRoot = PlaceOf(normalPath, normalPath);
        // For a drive root PlaceOf gives the local store again, and the empty key would then clear
        // the records of unrelated paths.
        if (asRoot.store && asRoot.store != local.store)
            asRoot.store->Drop(std::wstring(), !contentsOnly);
    }
    for (const std::wstring& root : OpenRoots()) {
        if (win32::EqualsNoCase(root, normalPath))
            continue;
        if (IsWithin(normalPath, root)) {
            RecordPlace place = PlaceOf(root, normalPath);
            if (place.store)
                place.store->Drop(place.key, !contentsOnly);
        } else if (IsWithin(root, normalPath)) {
            // contentsOnly is not consulted here: this tree's root lies below the path, so it is
            // itself part of the contents that went.
            RecordPlace place = PlaceOf(root, root);
            if (place.store)
                place.store->Drop(std::wstring());
        }
    }
}

void MoveRecords(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty())
        return;
    RecordPlace local = PlaceOf(std::wstring(), from);
    if (local.store)
        local.store->Move(local.key, PlaceOf(std::wstring(), to).key);
    for (const std::wstring& root : OpenRoots()) {
        const bool fromHere = IsWithin(from, root);
        const bool toHere = IsWithin(to, root);
        if (!fromHere && !toHere)
            continue;
        RecordPlace source = PlaceOf(root, from);
        if (!source.store)
            continue;
        // Records move within one tree's store but are not carried across its border. On leaving,
        // the old key is dropped; on entering, whatever an earlier entry left under the target's
        // key is dropped, so that it is not taken for the newcomer's.
        if (fromHere && toHere)
            source.store->Move(source.key, PlaceOf(root, to).key);
        else if (fromHere)
            source.store->Drop(source.key);
        else
            source.store->Drop(PlaceOf(root, to).key);
    }
}

} // namespace norb
