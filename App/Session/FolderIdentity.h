// What tells one folder apart from any other under the same path: the change monitor asks it
// of the folder it watches again after its watch ended, and the emptied-folder check of the
// folder it finds at the pair's path. One reader serves both, so the two cannot come to
// differ on what a folder is.
#pragma once

#include "Win32.h"

#include <optional>

// Its volume, its index on it and when it was made (the root folders of two drives mounted
// in turn under one name can share volume and index).
struct FolderIdentity {
    DWORD dwVolumeSerialNumber = 0;
    ULONGLONG ullFileIndex = 0;
    ULONGLONG ullCreationTime = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// The identity of the folder open under `folder`; none when it cannot be read or is no folder.
std::optional<FolderIdentity> IdentityOf(HANDLE folder);
// The identity of the folder at `path`; none when it cannot be opened or read. The open shares
// everything, so a user's move of the folder is not refused for it.
std::optional<FolderIdentity> IdentityAt(const WCHAR* path);
