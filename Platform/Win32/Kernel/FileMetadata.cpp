/*
 * Windows attributes, creation time, extension bytes and security text are kept for POSIX items in
 * one extended attribute, or in a store file named by device and inode where the attribute cannot
 * hold them. Reads decode the attribute and follow it to the store when its flag or the file
 * system says so; the query functions then merge the record with the item's stat data into what
 * Windows would report. Listings go through QueryAt and a process-wide cache checked by change
 * time, and writes drop the item's cache entry before touching the disk. g_forceStore sends reads
 * and writes to the store alone.
 */
#include "FileMetadata.h"

#include "FileTimeConv.h"
#include "LastError.h"
#include "Places.h"
#include "TestHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <unordered_map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace win32::meta {

namespace {

// Layout of the packed record (little-endian):
//   0  version (1)
//   1  flags: bit 0 set when the record itself lives in the store (it did not fit the
//      file system's attribute space); the rest of this copy is then unused
//   2  attributes, 32 bits
//   6  creation time, 64-bit FILETIME ticks (0: not kept)
//  14  extension length, 16 bits
//  16  extension bytes
//   +  security length, 16 bits, then the security text (UTF-8 SDDL); absent in
//      records written before it existed
// Later versions may only append fields, so a reader takes the part it knows.
constexpr char kAttributeName[] = "user.telva.win";
// Decode takes any version but 0, in line with the rule that later versions only append.
constexpr unsigned char kVersion = 1;
constexpr unsigned char kFlagInStore = 0x01;
constexpr size_t kHeaderSize = 16;
// The lengths travel in 16 bits, so both limits must stay at or below 65535. The write functions
// check them before Encode, which would otherwise cut the length and not the bytes.
constexpr size_t kMaxExtension = 60000;
constexpr size_t kMaxSecurity = 4096;

std::atomic<bool> g_forceStore{false};

// The items a listing found without a record, by item, with the change time they were
// read at: one open-addressed table of plain slots, so that a look-up of one of a few
// hundred thousand items costs one probe into one array rather than a walk of a bucket's
// nodes scattered over the heap.
class NoRecordTable {
public:
    // The change time kept for the item, or nullptr.
    const int64_t* Find(uint64_t dev, uint64_t ino) const {
        // Besides saving time, this keeps the probe away from an empty vector, where the mask in
        // Home would be size 0 minus 1.
        if (m_used == 0)
            return nullptr;
        // A free slot ends the probe. At most half the slots are used, so one is always met.
        for (size_t at = Home(dev, ino);; at = Next(at)) {
            const Slot& slot = m_slots[at];
            if (!slot.Used())
                return nullptr;
            if (slot.dev == dev && slot.ino == ino)
                return &slot.ctimeNs;
        }
    }
    size_t size() const { return m_used; }
    void Set(uint64_t dev, uint64_t ino, int64_t ctimeNs) {
        // Growing comes before probing, so a free slot is certain. The first Set makes 1024 slots,
        // 512 items fit, and the next call doubles the table.
        if ((m_used + 1) * 2 > m_slots.size())
            Grow();
        for (size_t at = Home(dev, ino);; at = Next(at)) {
            Slot& slot = m_slots[at];
            if (!slot.Used()) {
                slot = {dev, ino, ctimeNs};
                ++m_used;
                return;
            }
            if (slot.dev == dev && slot.ino == ino) {
                slot.ctimeNs = ctimeNs;
                return;
            }
        }
    }
    void Erase(uint64_t dev, uint64_t ino) {
        if (m_used == 0)
            return;
        size_t hole = Home(dev, ino);
        for (;; hole = Next(hole)) {
            if (!m_slots[hole].Used())
                return;
            if (m_slots[hole].dev == dev && m_slots[hole].ino == ino)
                break;
        }
        // The slots after the hole whose probe passed over it move back into it, so that
        // every key stays reachable from its home without markers of removed keys.
        for (size_t at = Next(hole);; at = Next(at)) {
            Slot& slot = m_slots[at];
            if (!slot.Used())
                break;
            const size_t home = Home(slot.dev, slot.ino);
            // Asks whether the hole lies on the way from the item's home to its slot, with
            // wrap-around. With the hole at 5 and the item at 7, home 5 moves and home 6 stays.
            // With 1024 slots, the hole at 1022 and the item at 1, home 1020 moves and home 0
            // stays; moving that one would put it before its own home, out of reach.
            const bool passedHole = hole <= at ? (home <= hole || home > at) : (home <= hole && home > at);
            if (passedHole) {
                m_slots[hole] = slot;
                // The slot just vacated is the new hole, and the scan goes on from there until a
                // free slot.
                hole = at;
            }
        }
        // Clearing the time is enough, since Used looks at nothing else.
        m_slots[hole].ctimeNs = 0;
        --m_used;
    }
    void clear() {
        m_slots.clear();
        m_used = 0;
    }

private:
    // A change time of 0 is never kept (see Put): it marks a free slot.
    struct Slot {
        uint64_t dev = 0, ino = 0;
        int64_t ctimeNs = 0;
        bool Used() const { return ctimeNs != 0; }
    };
    size_t Home(uint64_t dev, uint64_t ino) const {
        // The multiplications scatter neighbouring inode numbers, and the shift brings high bits
        // down because the mask keeps only low ones. The mask works only while the table's size is
        // a power of two.
        uint64_t h = (dev * 0x9E3779B97F4A7C15ull) ^ ino;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        return static_cast<size_t>(h) & (m_slots.size() - 1);
    }
    size_t Next(size_t at) const { return (at + 1) & (m_slots.size() - 1); }
    void Grow() {
        // After the swap, m_slots is the new empty table and old holds the entries. Set counts
        // them again, so m_used starts from 0, and they fill at most a quarter of the new table,
        // so Set does not call Grow again.
        std::vector<Slot> old(std::max<size_t>(m_slots.size() * 2, 1024));
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old)
            if (slot.Used())
                Set(slot.dev, slot.ino, slot.ctimeNs);
    }

    std::vector<Slot> m_slots; // a power of two in size, at most half used
    size_t m_used = 0;
};

// Records read from the attribute during listings, by item, with the change time they were
// read at. Setting the attribute changes the item's change time, so an entry whose stat
// shows another time is read again; this process's own writes drop the entry at once.
// Records kept in the store are never kept here: writing the store leaves the item as it is.
class RecordCache {
public:
    // False means the cache cannot tell and the item must be read. True means the answer is known,
    // and has then says whether there is a record.
    bool Find(const FileStat& st, Record& out, bool& has) {
        std::lock_guard guard(m_lock);
        if (const int64_t* none = m_none.Find(st.dev, st.ino)) {
            // An item sits in only one of the two tables, so a stale time here settles it without
            // a look at m_records.
            if (*none != st.ctimeNs)
                return false;
            has = false;
            return true;
        }
        if (m_records.empty())
            return false;
        const auto it = m_records.find(KeyOf(st));
        if (it == m_records.end() || it->second.ctimeNs != st.ctimeNs)
            return false;
        has = true;
        out = it->second.record;
        return true;
    }
    // record is ignored when has is false. Each branch first removes the item from the other
    // table, or Find could answer from the outdated one.
    void Put(const FileStat& st, bool has, const Record& record) {
        if (st.ctimeNs == 0)
            return;
        std::lock_guard guard(m_lock);
        const Key key = KeyOf(st);
        if (has) {
            m_none.Erase(st.dev, st.ino);
            // A full table is emptied as a whole rather than by age. The cost is only that the
            // items are read again.
            if (m_records.size() >= kRecordLimit)
                m_records.clear();
            m_records[key] = {st.ctimeNs, record};
        } else {
            m_records.erase(key);
            if (m_none.size() >= kNoneLimit)
                m_none.clear();
            m_none.Set(st.dev, st.ino, st.ctimeNs);
        }
    }
    // Needed even though the change time is checked: a store write leaves that time alone, and two
    // changes within one tick of the file system's clock can share it.
    void Drop(const FileStat& st) {
        std::lock_guard guard(m_lock);
        m_none.Erase(st.dev, st.ino);
        m_records.erase(KeyOf(st));
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_none.clear();
        m_records.clear();
    }

private:
    // Most items have no record: those cost a key and a time each, so that a scan of a few
    // hundred thousand entries (the local folder, the cache and the view tree of a large
    // pair) stays within the cache from one scan to the next.
    static constexpr size_t kNoneLimit = 1 << 19;
    // A quarter of the limit above, since each entry here carries a whole record with its strings.
    static constexpr size_t kRecordLimit = 1 << 17;
    using Key = std::pair<uint64_t, uint64_t>;
    struct Entry {
        int64_t ctimeNs;
        Record record;
    };
    static Key KeyOf(const FileStat& st) { return {st.dev, st.ino}; }
    struct Hash {
        size_t operator()(const Key& k) const noexcept {
            return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };
    std::mutex m_lock;
    NoRecordTable m_none;
    std::unordered_map<Key, Entry, Hash> m_records;
};

RecordCache& Cache() {
    static RecordCache* cache = new RecordCache;
    return *cache;
}

// Both are reset together, so that neither the forced store nor a cached record reaches the next
// test.
const bool kRegistered = win32test::RegisterResetHook([] {
    g_forceStore.store(false);
    Cache().Clear();
});

// Lowest byte first: 0x1234 in 2 bytes is written as 34 12. Bits above the given width are
// dropped.
void Put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t Get(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// With kFlagInStore both texts are left out, so the marker is 16 bytes whatever the record holds.
// Empty security is not written at all: 3 extension bytes without security make 19 bytes.
std::string Encode(const Record& r, unsigned char flags = 0) {
    std::string out;
    out.reserve(kHeaderSize + r.extension.size());
    out += static_cast<char>(kVersion);
    out += static_cast<char>(flags);
    Put(out, r.attributes & kStoredAttributes, 4);
    Put(out, r.creationTime, 8);
    size_t ext = flags & kFlagInStore ? 0 : r.extension.size();
    Put(out, ext, 2);
    out.append(r.extension.data(), ext);
    size_t sec = flags & kFlagInStore ? 0 : r.security.size();
    if (sec) {
        Put(out, sec, 2);
        out.append(r.security.data(), sec);
    }
    return out;
}

enum class Decoded { Bad, Record, InStore };

// Each length is checked against size before its bytes are used, as the data comes from disk and
// may be cut short. Bytes after the known fields are ignored.
Decoded Decode(const char* data, size_t size, Record& r) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (size < kHeaderSize || p[0] == 0)
        return Decoded::Bad;
    if (p[1] & kFlagInStore)
        return Decoded::InStore;
    size_t ext = static_cast<size_t>(Get(p + 14, 2));
    if (kHeaderSize + ext > size)
        return Decoded::Bad;
    r.attributes = static_cast<DWORD>(Get(p + 2, 4)) & kStoredAttributes;
    r.creationTime = Get(p + 6, 8);
    r.extension.assign(data + kHeaderSize, ext);
    // r may hold an earlier record, and data without a security field would otherwise leave the
    // old text in place.
    r.security.clear();
    const size_t secAt = kHeaderSize + ext;
    // A 19-byte record with 3 extension bytes has secAt 19, and 21 exceeds 19, so its security
    // stays empty.
    if (secAt + 2 <= size) {
        const size_t sec = static_cast<size_t>(Get(p + secAt, 2));
        if (secAt + 2 + sec > size)
            return Decoded::Bad;
        r.security.assign(data + secAt + 2, sec);
    }
    return Decoded::Record;
}

std::string StoreFolder() {
    return Places().localData + "/telva/metadata";
}

// Device 2049 and inode 42 give "/801-2a". The name holds no path, so the record follows the item
// through a rename within its file system, and hard links share it.
std::string StorePath(const FileStat& st) {
    char name[64];
    snprintf(name, sizeof(name), "/%llx-%llx", static_cast<unsigned long long>(st.dev),
             static_cast<unsigned long long>(st.ino));
    return StoreFolder() + name;
}

bool StoreRead(const FileStat& st, Record& r) {
    int fd = open(StorePath(st).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        data.append(buf, static_cast<size_t>(n));
    close(fd);
    // A read error leaves n at -1 and discards what was read. A store file that itself says
    // InStore is refused, so the search ends here.
    return n == 0 && Decode(data.data(), data.size(), r) == Decoded::Record;
}

DWORD StoreWrite(const FileStat& st, const Record& r) {
    // Writing the store does not change the item's change time, so a cached entry would go on
    // looking current.
    Cache().Drop(st);
    if (!EnsureFolder(StoreFolder(), 0700))
        return ERROR_PATH_NOT_FOUND;
    const std::string path = StorePath(st);
    // Process and thread in the name keep simultaneous writers off each other's temporary file.
    // The rename then swaps the whole record in, so a reader sees the old one or the new one and
    // never a part.
    const std::string temp = path + "." + std::to_string(getpid()) + "." +
                             std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return ErrorFromErrno(errno);
    const std::string data = Encode(r);
    size_t done = 0;
    // write may take less than asked, so the loop goes on from done. A signal before any byte was
    // written is only a retry.
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            DWORD e = ErrorFromErrno(errno);
            close(fd);
            unlink(temp.c_str());
            return e;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        DWORD e = ErrorFromErrno(errno);
        unlink(temp.c_str());
        return e;
    }
    return ERROR_SUCCESS;
}

// Reads the attribute through `get` (a getxattr variant bound to the item).
template <class Get> ssize_t ReadAttribute(Get get, std::string& data) {
    // A record of up to 256 bytes is read with one call, and ERANGE tells of a longer one.
    char buf[256];
    ssize_t n = get(buf, sizeof(buf));
    if (n >= 0) {
        data.assign(buf, static_cast<size_t>(n));
        return n;
    }
    if (errno != ERANGE)
        return -1;
    // The attribute can grow between asking its size and reading it, which gives ERANGE again.
    // After three rounds the answer is -1, with errno still set for the caller.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = get(nullptr, 0);
        if (size < 0)
            return -1;
        data.resize(static_cast<size_t>(size));
        n = get(data.data(), data.size());
        if (n >= 0) {
            data.resize(static_cast<size_t>(n));
            return n;
        }
        if (errno != ERANGE)
            return -1;
    }
    return -1;
}

// A file system without user attributes answers ENOTSUP (EOPNOTSUPP is the same value).
bool Unsupported(int err) {
    return err == ENOTSUP;
}

// statItem is called only when the store is needed, as its file name comes from the device and
// inode. An item without the attribute gives false.
template <class Get> bool ReadVia(Get get, const std::function<bool(FileStat&)>& statItem, Record& out) {
    std::string data;
    FileStat st;
    if (ReadAttribute(get, data) < 0) {
        if (Unsupported(errno) && statItem(st))
            return StoreRead(st, out);
        return false;
    }
    switch (Decode(data.data(), data.size(), out)) {
    case Decoded::Record:
        return true;
    case Decoded::InStore:
        return statItem(st) && StoreRead(st, out);
    default:
        return false;
    }
}

// Writes through `set` (a setxattr variant bound to the item), moving the record to the
// store when the file system has no room or no support for it.
template <class Set>
DWORD WriteVia(Set set, const FileStat& st, const Record& r, const std::string& modePath) {
    // Dropped before the attempt, so the entry is gone whichever way the write ends.
    Cache().Drop(st);
    const std::string data = Encode(r);
    if (set(data.data(), data.size()) == 0)
        return ERROR_SUCCESS;
    int err = errno;
    if (Unsupported(err))
        return StoreWrite(st, r);
    if (err == E2BIG || err == ENOSPC) {
        // The store file is written before the marker. In the other order a failed store write
        // would leave a marker pointing at no record, with the old attribute already replaced.
        if (DWORD e = StoreWrite(st, r))
            return e;
        const std::string marker = Encode(r, kFlagInStore);
        return set(marker.data(), marker.size()) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
    }
    if ((err == EACCES || err == EPERM) && S_ISREG(st.mode) && st.mode != 0 && !(st.mode & S_IWUSR) &&
        !modePath.empty()) {
        // User attributes need write permission, which a read-only file lacks: lift it
        // for the write alone (a mode change never touches the last-write time).
        if (chmod(modePath.c_str(), (st.mode & 07777) | S_IWUSR) != 0)
            return ErrorFromErrno(err);
        int rc = set(data.data(), data.size());
        // Saved at once, because the chmod that puts the old mode back may overwrite errno. The
        // mode is restored whether or not the write succeeded.
        int setErr = errno;
        chmod(modePath.c_str(), st.mode & 07777);
        return rc == 0 ? ERROR_SUCCESS : ErrorFromErrno(setErr);
    }
    return ErrorFromErrno(err);
}

} // namespace

// lst must describe the item itself, not a link's target. Symbolic links go straight to the store
// because Linux allows no user attributes on them.
bool ReadRecord(const std::string& posix, const FileStat& lst, Record& out) {
    if (g_forceStore.load(std::memory_order_relaxed) || S_ISLNK(lst.mode))
        return StoreRead(lst, out);
    return ReadVia(
        [&](void* buf, size_t size) { return lgetxattr(posix.c_str(), kAttributeName, buf, size); },
        [&](FileStat& st) {
            st = lst;
            return true;
        },
        out);
}

namespace {

// getxattrat(2) (Linux 6.13): an attribute of a name inside an open folder, without a walk
// of the whole path. Older kernels answer ENOSYS once and the full path is used after.
#ifndef SYS_getxattrat
#if defined(__x86_64__) || defined(__aarch64__)
#define SYS_getxattrat 464
#endif
#endif
// Relaxed order is enough: a thread that misses the change merely gets ENOSYS itself and falls
// back too.
std::atomic<bool> g_haveGetXattrAt{true};

// The kernel reads this layout, 16 bytes with the buffer's address first, so the fields must keep
// their order and widths.
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

// name is looked up inside dirFd and posix is the full path for the fallback, so both must lead to
// the same item.
ssize_t GetXattrAt(int dirFd, const std::string& name, const std::string& posix, void* buf, size_t size) {
#ifdef SYS_getxattrat
    if (g_haveGetXattrAt.load(std::memory_order_relaxed)) {
        XattrArgs args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
        const long rc = syscall(SYS_getxattrat, dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kAttributeName,
                                &args, sizeof(args));
        // Errors other than ENOSYS are real answers about the item. They go back with errno
        // intact, as ReadAttribute depends on ERANGE and ReadRecordAt on ENODATA.
        if (rc >= 0 || errno != ENOSYS)
            return static_cast<ssize_t>(rc);
        g_haveGetXattrAt.store(false, std::memory_order_relaxed);
    }
#endif
    (void)dirFd;
    (void)name;
    return lgetxattr(posix.c_str(), kAttributeName, buf, size);
}

// Does the work of ReadRecord for listings, with the cache in front. lst should be fresh, since
// its change time decides whether a cached answer still holds.
bool ReadRecordAt(int dirFd, const std::string& name, const std::string& posix, const FileStat& lst,
                  Record& out) {
    if (g_forceStore.load(std::memory_order_relaxed) || S_ISLNK(lst.mode))
        return StoreRead(lst, out);
    bool has = false;
    if (Cache().Find(lst, out, has))
        return has;
    std::string data;
    if (ReadAttribute([&](void* buf, size_t size) { return GetXattrAt(dirFd, name, posix, buf, size); },
                      data) < 0) {
        // Only a definite absence is remembered. Other failures may pass, and caching them would
        // hide a record until the item changes.
        if (errno == ENODATA) {
            Cache().Put(lst, false, out);
            return false;
        }
        return Unsupported(errno) && StoreRead(lst, out);
    }
    switch (Decode(data.data(), data.size(), out)) {
    case Decoded::Record:
        Cache().Put(lst, true, out);
        return true;
    case Decoded::InStore:
        // Not put in the cache, since lst would not show a later change to the store file.
        return StoreRead(lst, out);
    default:
        return false;
    }
}

} // namespace

bool ReadRecord(const std::string& posix, Record& out) {
    FileStat st;
    return StatPath(posix, false, st) && ReadRecord(posix, st, out);
}

// The stat is deferred to statItem, so a record found in the attribute costs no fstat.
bool ReadRecordFd(int fd, Record& out) {
    auto statItem = [fd](FileStat& st) { return StatFd(fd, st); };
    if (g_forceStore.load(std::memory_order_relaxed)) {
        FileStat st;
        return StatFd(fd, st) && StoreRead(st, out);
    }
    const std::string proc = FdPath(fd);
    return ReadVia(
        [&](void* buf, size_t size) {
            ssize_t n = fgetxattr(fd, kAttributeName, buf, size);
            // An O_PATH descriptor takes no attribute calls; its /proc link does.
            if (n < 0 && errno == EBADF)
                n = getxattr(proc.c_str(), kAttributeName, buf, size);
            return n;
        },
        statItem, out);
}

// The whole record is replaced, so a caller changing one field has to pass the others along;
// CurrentRecord gives a filled one to start from.
DWORD WriteRecord(const std::string& posix, const FileStat& lst, const Record& record) {
    if (record.extension.size() > kMaxExtension || record.security.size() > kMaxSecurity)
        return ERROR_INVALID_PARAMETER;
    if (g_forceStore.load(std::memory_order_relaxed) || S_ISLNK(lst.mode))
        return StoreWrite(lst, record);
    return WriteVia([&](const void* data,
                        size_t size) { return lsetxattr(posix.c_str(), kAttributeName, data, size, 0); },
                    lst, record, posix);
}

DWORD WriteRecord(const std::string& posix, const Record& record) {
    FileStat st;
    if (!StatPath(posix, false, st))
        return ErrorFromErrno(errno);
    return WriteRecord(posix, st, record);
}

DWORD WriteRecordFd(int fd, const Record& record) {
    if (record.extension.size() > kMaxExtension || record.security.size() > kMaxSecurity)
        return ERROR_INVALID_PARAMETER;
    FileStat st;
    if (!StatFd(fd, st))
        return ErrorFromErrno(errno);
    if (g_forceStore.load(std::memory_order_relaxed))
        return StoreWrite(st, record);
    const std::string proc = FdPath(fd);
    // proc also serves as the path for lifting a read-only mode, so the chmod reaches the open
    // item even if its name has changed.
    return WriteVia(
        [&](const void* data, size_t size) {
            int rc = fsetxattr(fd, kAttributeName, data, size, 0);
            if (rc != 0 && errno == EBADF)
                rc = setxattr(proc.c_str(), kAttributeName, data, size, 0);
            return rc;
        },
        st, record, proc);
}

// Takes the earliest known time, as a copy that keeps its write time is older than its birth here.
// Write 500, change 400 and birth 450 give 400; a birth time of 0 or less counts as unknown.
ULONGLONG DerivedCreationTime(const FileStat& st) {
    int64_t t = st.mtimeNs;
    if (st.ctimeNs < t)
        t = st.ctimeNs;
    if (st.btimeNs > 0 && st.btimeNs < t)
        t = st.btimeNs;
    return FileTimeToU64(FileTimeFromUnixNanos(t));
}

// A plain file without a record counts as archive, so mode 0444 gives archive and read-only, 0x21.
// A record with no attributes on a writable file gives 0, which becomes NORMAL, a value Windows
// uses only on its own.
DWORD EffectiveAttributes(const FileStat& st, const Record* record, bool linkToFolder) {
    DWORD a;
    if (S_ISLNK(st.mode)) {
        a = FILE_ATTRIBUTE_REPARSE_POINT | (linkToFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
        a |= record ? record->attributes & kStoredAttributes : (linkToFolder ? 0 : FILE_ATTRIBUTE_ARCHIVE);
    } else if (S_ISDIR(st.mode)) {
        a = FILE_ATTRIBUTE_DIRECTORY | (record ? record->attributes & kStoredAttributes : 0);
    } else {
        a = record ? record->attributes & kStoredAttributes : FILE_ATTRIBUTE_ARCHIVE;
        // For files the owner's write bit adds read-only even when the record lacks it. A folder's
        // mode has no such effect.
        if (!(st.mode & S_IWUSR))
            a |= FILE_ATTRIBUTE_READONLY;
    }
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Gives a record ready to be changed and written back: missing parts are filled from the stat
// data, so writing it fixes the creation time before later changes can shift the derived one.
Record CurrentRecord(const std::string& posix, const FileStat& st) {
    Record r;
    bool has = ReadRecord(posix, st, r);
    bool linkToFolder = false;
    if (S_ISLNK(st.mode)) {
        FileStat target;
        // A link whose target is missing fails the stat and counts as a link to a file.
        linkToFolder = StatPath(posix, true, target) && S_ISDIR(target.mode);
    }
    r.attributes = EffectiveAttributes(st, has ? &r : nullptr, linkToFolder) & kStoredAttributes;
    if (!r.creationTime)
        r.creationTime = DerivedCreationTime(st);
    return r;
}

Record CurrentRecordFd(int fd, const FileStat& st) {
    Record r;
    const bool has = ReadRecordFd(fd, r);
    return CurrentRecordOf(st, has ? &r : nullptr);
}

// A null stored starts from an empty record. EffectiveAttributes still gets null then, so that its
// defaults for items without a record apply.
Record CurrentRecordOf(const FileStat& st, const Record* stored) {
    Record r = stored ? *stored : Record{};
    r.attributes = EffectiveAttributes(st, stored ? &r : nullptr, false) & kStoredAttributes;
    if (!r.creationTime)
        r.creationTime = DerivedCreationTime(st);
    return r;
}

// Reads the attribute without opening the store file, so true says where a record belongs and not
// that one exists.
bool KeptInStore(const std::string& posix, const FileStat& st) {
    if (g_forceStore.load(std::memory_order_relaxed) || S_ISLNK(st.mode))
        return true;
    std::string data;
    Record r;
    ssize_t n = ReadAttribute(
        [&](void* buf, size_t size) { return lgetxattr(posix.c_str(), kAttributeName, buf, size); }, data);
    return n < 0 ? Unsupported(errno) : Decode(data.data(), data.size(), r) == Decoded::InStore;
}

// Finds record and place in one attribute read. inStore can be true with a false result, when the
// file system takes no attributes and the store has no file for the item.
bool ReadRecordAndPlace(const std::string& posix, const FileStat& lst, Record& out, bool& inStore) {
    if (g_forceStore.load(std::memory_order_relaxed) || S_ISLNK(lst.mode)) {
        inStore = true;
        return StoreRead(lst, out);
    }
    std::string data;
    if (ReadAttribute(
            [&](void* buf, size_t size) { return lgetxattr(posix.c_str(), kAttributeName, buf, size); },
            data) < 0) {
        inStore = Unsupported(errno);
        return inStore && StoreRead(lst, out);
    }
    switch (Decode(data.data(), data.size(), out)) {
    case Decoded::Record:
        inStore = false;
        return true;
    case Decoded::InStore:
        inStore = true;
        return StoreRead(lst, out);
    default:
        inStore = false;
        return false;
    }
}

// Inode numbers are reused, so a store file that outlives its item would be taken for the record
// of a later one. A file that is not there is no error.
void DropStored(const FileStat& st) {
    Cache().Drop(st);
    unlink(StorePath(st).c_str());
}

void QueryPath(const std::string& posix, const FileStat& lst, WindowsInfo& out) {
    out.st = lst;
    bool linkToFolder = false;
    out.reparseTag = 0;
    if (S_ISLNK(lst.mode)) {
        FileStat target;
        linkToFolder = StatPath(posix, true, target) && S_ISDIR(target.mode);
        out.reparseTag = IO_REPARSE_TAG_SYMLINK;
    }
    Record r;
    bool has = ReadRecord(posix, lst, r);
    out.attributes = EffectiveAttributes(lst, has ? &r : nullptr, linkToFolder);
    // A stored creation time of 0 means not kept, so it falls back to the derived time just as a
    // missing record does.
    out.creation = U64ToFileTime(has && r.creationTime ? r.creationTime : DerivedCreationTime(lst));
    out.access = FileTimeFromUnixNanos(lst.atimeNs);
    out.write = FileTimeFromUnixNanos(lst.mtimeNs);
    // Folders and links report 0, whatever length the file system gives them.
    out.size = S_ISREG(lst.mode) ? lst.size : 0;
}

// Matches QueryPath field by field, but resolves names from the open folder and reads through the
// cache. A change to one belongs in the other as well.
void QueryAt(int dirFd, const std::string& name, const std::string& posix, const FileStat& lst,
             WindowsInfo& out) {
    out.st = lst;
    bool linkToFolder = false;
    out.reparseTag = 0;
    if (S_ISLNK(lst.mode)) {
        FileStat target;
        linkToFolder = StatAt(dirFd, name, true, target) && S_ISDIR(target.mode);
        out.reparseTag = IO_REPARSE_TAG_SYMLINK;
    }
    Record r;
    bool has = ReadRecordAt(dirFd, name, posix, lst, r);
    out.attributes = EffectiveAttributes(lst, has ? &r : nullptr, linkToFolder);
    out.creation = U64ToFileTime(has && r.creationTime ? r.creationTime : DerivedCreationTime(lst));
    out.access = FileTimeFromUnixNanos(lst.atimeNs);
    out.write = FileTimeFromUnixNanos(lst.mtimeNs);
    out.size = S_ISREG(lst.mode) ? lst.size : 0;
}

// False means the stat failed; a missing record is no failure and gives the derived values.
bool QueryFd(int fd, WindowsInfo& out) {
    if (!StatFd(fd, out.st))
        return false;
    Record r;
    bool has = ReadRecordFd(fd, r);
    out.reparseTag = 0;
    out.attributes = EffectiveAttributes(out.st, has ? &r : nullptr, false);
    out.creation = U64ToFileTime(has && r.creationTime ? r.creationTime : DerivedCreationTime(out.st));
    out.access = FileTimeFromUnixNanos(out.st.atimeNs);
    out.write = FileTimeFromUnixNanos(out.st.mtimeNs);
    out.size = S_ISREG(out.st.mode) ? out.st.size : 0;
    return true;
}

DWORD ApplyReadOnlyMode(const std::string& posix, const FileStat& st, bool readOnly) {
    if (!S_ISREG(st.mode))
        return ERROR_SUCCESS;
    mode_t mode = st.mode & 07777;
    // Read-only takes every write bit away, but lifting it returns only the owner's, the one
    // EffectiveAttributes tests: 0664 becomes 0444 and then 0644.
    mode_t wanted = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    // Skipping a needless chmod also leaves the change time alone, so cached records of the item
    // stay valid.
    if (wanted == mode)
        return ERROR_SUCCESS;
    return chmod(posix.c_str(), wanted) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

} // namespace win32::meta

namespace win32test {
// The cache is emptied so that nothing read before the switch answers after it.
void UseMetadataStore(bool on) {
    win32::meta::g_forceStore.store(on);
    win32::meta::Cache().Clear();
}
} // namespace win32test
