// A file's Windows metadata (hidden, system, archive, read-only, the cloud-file bits and
// the creation time), which a Linux file system has no place for. It is one packed
// extended attribute in the user namespace; where the file system refuses user
// attributes (and for symbolic links, which cannot carry them) it lives in a store under
// the per-user data folder keyed by device and inode, never in a file inside the tree.
// Writing it never changes the file's last-write time.
//
// This header is the only reader and writer of that attribute: other stand-ins (the
// cloud-files placeholders) keep their own state in the record's extension bytes.
#pragma once

#include "FileStat.h"
#include "FileTypes.h"

#include <string>

namespace win32::meta {

// The attribute bits the record keeps. DIRECTORY and REPARSE_POINT come from the item
// itself, never from the record.
constexpr DWORD kStoredAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_OFFLINE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_PINNED |
    FILE_ATTRIBUTE_UNPINNED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;

struct Record {
    DWORD attributes = 0;       // stored bits only (kStoredAttributes)
    ULONGLONG creationTime = 0; // FILETIME ticks; 0: the file's own times answer
    std::string extension;      // other stand-ins' bytes, at most 60,000
    std::string security;       // the item's owner and DACL as SDDL (UTF-8), empty: derived
};

// The record of the item at `posix` itself (a link's own record, never its target's).
// false when it has none.
bool ReadRecord(const std::string& posix, Record& out);
// The same with the item's lstat already at hand (saves a stat).
bool ReadRecord(const std::string& posix, const FileStat& lst, Record& out);
// The record of an open file (any descriptor, O_PATH included).
bool ReadRecordFd(int fd, Record& out);

// Writes the record: 0 or a Win32 error (5 when the item may not be changed).
DWORD WriteRecord(const std::string& posix, const Record& record);
DWORD WriteRecord(const std::string& posix, const FileStat& lst, const Record& record);
DWORD WriteRecordFd(int fd, const Record& record);

// The record as it reads now, with the defaults of a new Windows item when there is none
// (ARCHIVE for a file, nothing for a folder) and the creation time filled in, ready to be
// changed and written back. `st` is the item's own stat (lstat for a path).
Record CurrentRecord(const std::string& posix, const FileStat& st);
Record CurrentRecordFd(int fd, const FileStat& st);
// The same from a record already read (null: the item has none).
Record CurrentRecordOf(const FileStat& st, const Record* stored);

// Whether the item's record is kept in the store rather than in the item itself. A
// remover asks before the item goes and drops the stored record once it is gone, so that
// a later file given the same inode does not inherit it.
bool KeptInStore(const std::string& posix, const FileStat& st);
void DropStored(const FileStat& st);
// The record (as ReadRecord) and where it is kept (as KeptInStore) from one read, for a
// remover that tests the record before the item goes.
bool ReadRecordAndPlace(const std::string& posix, const FileStat& lst, Record& out, bool& inStore);

// The creation time of an item without a record: its birth time where the file system
// keeps one, else the earliest time it has.
ULONGLONG DerivedCreationTime(const FileStat& st);

// The Windows view of one item.
struct WindowsInfo {
    DWORD attributes = 0;
    FILETIME creation{}, access{}, write{};
    ULONGLONG size = 0; // 0 for folders and links
    DWORD reparseTag = 0;
    FileStat st;
};

// The item at `posix` itself, from its lstat: a symbolic link is a reparse point (with
// DIRECTORY when it leads to a folder), as GetFileAttributesW reports it.
void QueryPath(const std::string& posix, const FileStat& lst, WindowsInfo& out);
// An entry of an open folder (`posix` is its full path, `lst` its own stat): the same as
// QueryPath, with the record read relative to the folder where the kernel allows it.
void QueryAt(int dirFd, const std::string& name, const std::string& posix, const FileStat& lst,
             WindowsInfo& out);
// An open file or folder; false with errno when the descriptor cannot be read.
bool QueryFd(int fd, WindowsInfo& out);

// The attributes an item reports for its stat and record (null: it has none).
DWORD EffectiveAttributes(const FileStat& st, const Record* record, bool linkToFolder);

// Applies the READONLY bit to the mode bits of a file: set clears every write bit,
// clear gives the owner's back. Folders keep their mode (Windows ignores the bit there).
DWORD ApplyReadOnlyMode(const std::string& posix, const FileStat& st, bool readOnly);

} // namespace win32::meta

namespace win32test {
// Keeps every record in the store instead of the extended attribute, as on a file
// system without user attributes (reset by the platform reset).
void UseMetadataStore(bool on);
} // namespace win32test
