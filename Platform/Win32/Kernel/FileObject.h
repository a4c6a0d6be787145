// The kernel objects behind file and folder handles, and the helpers the file calls
// share. Internal to the file stand-in.
#pragma once

#include "CompletionPorts.h"
#include "FileMetadata.h"
#include "Files.h"
#include "PathMap.h"
#include "ShareModes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace win32 {

class DirectoryWatch;

// An open file or folder (a CreateFileW handle).
class FileObject : public KernelObject {
public:
    FileObject() : KernelObject(ObjectKind::File) {}
    ~FileObject() override;

    int fd = -1;       // O_PATH when the open asked for no data access
    std::string posix; // the path it was opened by
    DWORD rights = 0;  // specific rights granted (generic ones mapped)
    DWORD flags = 0;   // the FILE_FLAG_* bits of the open
    bool directory = false;
    bool deleteOnClose = false;
    share::Lease lease;

    // Synchronous handles keep one position and serialise their transfers, as Windows
    // does for a file object opened without FILE_FLAG_OVERLAPPED.
    std::mutex lock;
    uint64_t position = 0;
    // A change of the data sets ARCHIVE, as NTFS does; looked at once per handle.
    bool archiveSet = false;

    // Where the object's overlapped requests report (CreateIoCompletionPort).
    IoPortBinding port;
    // A folder's directory-change watch, made by its first ReadDirectoryChangesW; it ends
    // with the object, its pending read with 995.
    std::shared_ptr<DirectoryWatch> watch;

    bool MayRead() const { return rights & FILE_READ_DATA; }
    bool MayWrite() const { return rights & (FILE_WRITE_DATA | FILE_APPEND_DATA); }
    bool AppendOnly() const { return (rights & FILE_APPEND_DATA) && !(rights & FILE_WRITE_DATA); }
};

// Called with the object's lock held after its data changed. `read`: the caller has just
// read the file's record, `record` (null when the file has none).
void MarkArchive(FileObject& file, bool read = false, const meta::Record* record = nullptr);

// The open file of a handle, or null with last error 6.
std::shared_ptr<FileObject> LookupFile(HANDLE handle);

struct OpenRequest {
    DWORD access = 0; // as given to CreateFileW
    DWORD share = 0;
    DWORD disposition = OPEN_EXISTING;
    DWORD flagsAndAttributes = 0;
};

// CreateFileW without the handle: 0 and the object, with `successError` the last error a
// successful CreateFileW leaves (0 or 183); or the Win32 error.
DWORD OpenFileObject(std::wstring_view path, const OpenRequest& request, std::shared_ptr<FileObject>& out,
                     DWORD& successError);

// The serial number of the volume that holds an open file (the machine record's, by the
// drive its path maps to).
DWORD VolumeSerialOfFd(int fd);

// Held while a name that the lookup found missing is made (a file, a folder, a rename's
// target), with the lookup done again under it: two threads making "a.txt" and "A.TXT"
// at once then make one file, as on Windows. `name` is the last name of the path made (as
// parsed, any case): names that differ only in case share a lock, other names mostly do not,
// so that the creations of many files (a cache tree built, files coming down) do not wait
// for one another.
std::mutex& NewNameLock(std::wstring_view name);

// True while the disk-full hook is set for every drive, or for the drive that holds `posix`.
bool DiskFullForTest(const std::string& posix);
// Whether a new file or folder may be made at `posix` as far as the tests' hooks go: 0,
// 5 inside a folder made read-only for the user, 112 on a full disk.
DWORD NewItemRefusedForTest(const std::string& posix);

// Runs the before-read hook, when one is set: 0 or the error the read fails with.
DWORD BeforeRead(int fd, uint64_t offset, uint64_t length);

// Sets the last error and returns FALSE (for BOOL calls).
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Copies `text` into a caller's buffer by the Windows rule: the length without the
// terminator when it fits, else the size needed with it (the buffer left alone).
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size);
// The final path of an open file in the form the flags of GetFinalPathNameByHandleW ask
// for, without a caller's buffer: false with the last error set as that call sets it.
bool FinalPathOf(HANDLE hFile, DWORD dwFlags, std::wstring& out);

// The error of a path that does not fully exist (2 for a missing last name, 3 for a
// missing folder on the way).
inline DWORD MissingError(const ResolvedPath& r) {
    return r.state == PathState::LastMissing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Copies the data, attributes and times of an open source into an open destination
// (the engine of CopyFileExW and of moves between file systems). `keepCreation` also
// gives the destination the source's creation time.
struct CopyProgress {
    LPPROGRESS_ROUTINE routine = nullptr;
    LPVOID data = nullptr;
    LPBOOL cancel = nullptr;
    HANDLE sourceHandle = nullptr;
    HANDLE destinationHandle = nullptr;
};
DWORD CopyOpenFile(FileObject& source, FileObject& destination, CopyProgress& progress, bool keepCreation);

} // namespace win32
