#include "FileMapping.h"

#include "Handles.h"
#include "LastError.h"
#include "NamedObjects.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace win32 {

namespace {

// The memory of one mapping: a named object's file, or a memory file of the process. Each
// view is a mapping of its own of that file, so every view has its own address as on
// Windows and all of them share the bytes.
class MappingBlock : public KernelObject {
public:
    explicit MappingBlock(std::shared_ptr<NamedObjectFile> file)
        : KernelObject(ObjectKind::FileMapping), m_file(std::move(file)), m_fd(m_file->Fd()),
          m_offset(m_file->DataOffset()), m_size(m_file->DataSize()) {}
    MappingBlock(int fd, size_t size)
        : KernelObject(ObjectKind::FileMapping), m_ownFd(fd), m_fd(fd), m_size(size) {}
    ~MappingBlock() override {
        if (m_ownFd >= 0)
            close(m_ownFd);
    }

    int Fd() const { return m_fd; }
    size_t Offset() const { return m_offset; }
    size_t Size() const { return m_size; }

private:
    std::shared_ptr<NamedObjectFile> m_file;
    int m_ownFd = -1;
    int m_fd;
    size_t m_offset = 0;
    size_t m_size;
};

// A handle to a mapping: the access it was opened with belongs to the handle.
class MappingHandle : public KernelObject {
public:
    MappingHandle(std::shared_ptr<MappingBlock> block, bool writable)
        : KernelObject(ObjectKind::FileMapping), m_block(std::move(block)), m_writable(writable) {}
    const std::shared_ptr<MappingBlock>& Block() const { return m_block; }
    bool Writable() const { return m_writable; }

private:
    std::shared_ptr<MappingBlock> m_block;
    bool m_writable;
};

struct View {
    void* base;    // what mmap gave
    size_t length; // what mmap mapped
    size_t bytes;  // what the caller may use from the view's address
    std::shared_ptr<MappingBlock> block;
};

// The process's views by the address the caller was given; each holds its mapping.
struct ViewTable {
    std::mutex lock;
    std::map<const unsigned char*, View> views;
};

ViewTable& Views() {
    static ViewTable* table = new ViewTable;
    return *table;
}

bool ProtectionWritable(DWORD protect, bool& writable) {
    switch (protect & 0xFF) {
    case PAGE_READONLY:
        writable = false;
        return true;
    case PAGE_READWRITE:
        writable = true;
        return true;
    default:
        return false;
    }
}

HANDLE OpenNamedMapping(LPCWSTR name, size_t size, NamedOpen how, bool writable) {
    std::wstring key;
    if (DWORD err = ObjectNameKey(name, key)) {
        SetLastError(err);
        return nullptr;
    }
    std::shared_ptr<KernelObject> object;
    bool created = false;
    DWORD err = OpenNamedObject(
        key, kNamedFileMapping, size, how, [](void*) {},
        [](std::shared_ptr<NamedObjectFile> file) { return std::make_shared<MappingBlock>(std::move(file)); },
        object, created);
    if (err) {
        SetLastError(err);
        return nullptr;
    }
    HANDLE handle = InsertHandle(
        std::make_shared<MappingHandle>(std::static_pointer_cast<MappingBlock>(object), writable));
    SetLastError(created || how == NamedOpen::OpenExisting ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

} // namespace

} // namespace win32

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    using namespace win32;
    if (hFile != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    bool writable = false;
    const uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    // The block lives in a file of the runtime folder: a gigabyte at most.
    if (!ProtectionWritable(flProtect, writable) || size == 0 || size > 0x40000000u) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (lpName)
        return OpenNamedMapping(lpName, static_cast<size_t>(size), NamedOpen::CreateOrOpen, writable);
    int fd = memfd_create("telva-mapping", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        SetLastError(ErrorFromErrno(error));
        return nullptr;
    }
    HANDLE handle =
        InsertHandle(std::make_shared<MappingHandle>(std::make_shared<MappingBlock>(fd, size), writable));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
    return win32::OpenNamedMapping(lpName, 0, win32::NamedOpen::OpenExisting,
                                   (dwDesiredAccess & FILE_MAP_WRITE) != 0);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    using namespace win32;
    auto mapping = LookupHandleAs<MappingHandle>(hFileMappingObject, ObjectKind::FileMapping);
    if (!mapping)
        return nullptr;
    const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    if (offset % TELVA_ALLOCATION_GRANULARITY != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    const std::shared_ptr<MappingBlock>& block = mapping->Block();
    const size_t size = block->Size();
    const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if ((write && !mapping->Writable()) || offset >= size ||
        (dwNumberOfBytesToMap && dwNumberOfBytesToMap > size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t bytes = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : size - static_cast<size_t>(offset);
    // The record of a named object does not start on a page, so the view maps from the
    // file's start and hands out the place of the offset within.
    const size_t start = block->Offset() + static_cast<size_t>(offset);
    const size_t length = start + bytes;
    void* base = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, block->Fd(), 0);
    if (base == MAP_FAILED) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    auto* address = static_cast<unsigned char*>(base) + start;
    auto& table = Views();
    std::lock_guard guard(table.lock);
    table.views[address] = View{base, length, bytes, block};
    SetLastError(ERROR_SUCCESS);
    return address;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    using namespace win32;
    View view;
    {
        auto& table = Views();
        std::lock_guard guard(table.lock);
        auto it = table.views.find(static_cast<const unsigned char*>(lpBaseAddress));
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        table.views.erase(it);
    }
    munmap(view.base, view.length);
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T) {
    using namespace win32;
    auto& table = Views();
    std::lock_guard guard(table.lock);
    const auto* address = static_cast<const unsigned char*>(lpBaseAddress);
    auto it = table.views.upper_bound(address);
    if (it != table.views.begin()) {
        --it;
        if (address < it->first + it->second.bytes)
            return TRUE;
    }
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
}
