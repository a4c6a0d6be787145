// What tells one folder apart from any other under the same path: the change monitor asks it
// of the folder it watches again after its watch ended, and the emptied-folder check of the
// folder it finds at the pair's path. One reader serves both, so the two cannot come to
// differ on what a folder is.
#pragma once

#include "Win32.h"

#include <optional>

// Its volume, its index on it and when it was made (the root folders of two drives mounted
// in turn under one name can share volume and index, and a folder removed and made again under
// its path is often given the index the removed one had).
struct FolderIdentity {
    DWORD dwVolumeSerialNumber = 0;
    ULONGLONG ullFileIndex = 0;
    ULONGLONG ullCreationTime = 0;
    // When an entry in it last came, went or was renamed: no part of which folder it is.
    ULONGLONG ullLastWriteTime = 0;
    bool operator==(const FolderIdentity& other) const {
        return dwVolumeSerialNumber == other.dwVolumeSerialNumber && ullFileIndex == other.ullFileIndex &&
               ullCreationTime == other.ullCreationTime;
    }
    // Whether the creation time tells when the folder was made. Where the file system keeps no
    // birth time, what is given for it is the folder's earliest time of its own, which moves
    // with every entry, so it always equals the last change; a folder untouched since it was
    // made cannot tell the two apart either.
    bool CreationTold() const { return ullCreationTime < ullLastWriteTime; }
};

// The identity of the folder open under `folder`; none when it cannot be read or is no folder.
std::optional<FolderIdentity> IdentityOf(HANDLE folder);
// The identity of the folder at `path`; none when it cannot be opened or read. The open shares
// everything, so a user's move of the folder is not refused for it.
std::optional<FolderIdentity> IdentityAt(const WCHAR* path);
