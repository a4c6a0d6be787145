// The file-access library's placeholder routines on top of the cloud-files binding:
// the symbolic-link test, pin and in-sync states, placeholder state, making and
// converting placeholders, and the two pin-state numberings.
#pragma once

#include "CloudFileApi.h"

#include <string>

// The library's own pin-state numbering (the exports' arguments).
enum OSTRA_FILE_PIN_STATE {
    OSTRA_FILE_PIN_STATE_UNSPECIFIED = 1,
    OSTRA_FILE_PIN_STATE_UNPINNED = 2,
    OSTRA_FILE_PIN_STATE_PINNED = 3,
    OSTRA_FILE_PIN_STATE_EXCLUDED = 4,
    OSTRA_FILE_PIN_STATE_INHERIT = 5,
};

// The state asked for a symbolic link or junction that is never excluded.
#define OSTRA_ERROR_LINK_NOT_EXCLUDED 681

// true when the path is a symbolic link or junction (also one whose target is missing).
bool IsSymbolLinkPath(LPCWSTR path);
// 0, -1 (no binding, no path), 681 (excluding a link is refused), or the low 16 bits of
// the library's failure.
int SetPinState(LPCWSTR path, VCF_PIN_STATE pin);
int SetInSyncState(LPCWSTR path);
// true when the path is a placeholder; its cloud-files pin state in *pin when asked.
bool GetPlaceholderState(LPCWSTR path, DWORD* pin);
// Between the two numberings; false (logged) for a number that has no counterpart.
bool ConvertPinState(OSTRA_FILE_PIN_STATE state, VCF_PIN_STATE* converted);
bool ConvertPinState(VCF_PIN_STATE state, OSTRA_FILE_PIN_STATE* converted);

// A placeholder of the NAS item at `path`: made in the parent folder when the path does
// not exist, updated when it is a placeholder, or an in-sync full file dehydrated and
// updated. 0 or a code (87 no path, 50 no binding, or the library's failure).
int CreateCloudFile(LPCWSTR path, BOOL isFolder, FILETIME creation, FILETIME lastAccess, FILETIME lastWrite,
                    LONGLONG size);
// Brings a local item to a pin state of the library (1 to 4), converting it into a
// placeholder first when it is none.
int ConvertToCloudFileEx(LPCWSTR path, BOOL isFolder, int state, DWORD attributes, FILETIME creation,
                         FILETIME lastAccess, FILETIME lastWrite, LONGLONG size);

// The description of the item at `path` (identity: its last part, kept in `identity`).
PlaceholderRecord VMakePlaceholderRecord(LPCWSTR path, std::wstring& identity, DWORD attributes,
                                         FILETIME creation, FILETIME lastAccess, FILETIME lastWrite,
                                         LONGLONG size);
