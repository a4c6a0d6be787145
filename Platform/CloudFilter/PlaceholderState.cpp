// The placeholder state in an item's metadata record, and items by path or handle.
#include "CloudFilterInternal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudfilter {

namespace {

using Windows::Storage::Provider::StorageProviderItemProperty;

// Layout of the extension (little-endian):
//   "CF", version 1
//   flags (8 bits): 1 placeholder, 2 marked in sync, 4 population disabled
//   pin state (32), identity (32-bit length and bytes)
//   present ranges (32-bit count, then begin and end, 64 bits each)
//   in-sync write time (64, ns since 1970) and size (64)
//   custom states (32-bit count, then id (32), value and icon as 32-bit length and UTF-8)
constexpr char kMagic[] = {'C', 'F', 1};
// These bits are stored on disk, so a changed value would misread the records already written.
constexpr uint8_t kPlaceholder = 1, kInSync = 2, kPopulationDisabled = 4;
// A state that claims more than the attribute can hold is damaged.
constexpr uint32_t kMaxCount = 60000;

class Writer {
public:
    // Writes the low byte first: 0x0102 in 4 bytes becomes 02 01 00 00. Bits above the given width
    // are dropped.
    void Put(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            m_out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void PutBytes(const std::string& bytes) {
        Put(bytes.size(), 4);
        m_out += bytes;
    }
    std::string& Out() { return m_out; }

private:
    std::string m_out;
};

// Keeps a reference to the input, which has to outlive the reader. The position never passes the
// end, and a failed Get changes neither the position nor the value.
class Reader {
public:
    explicit Reader(const std::string& in) : m_in(in) {}
    bool Get(uint64_t& v, int bytes) {
        if (m_at + static_cast<size_t>(bytes) > m_in.size())
            return false;
        v = 0;
        // The cast to unsigned char matters: a byte such as 0xFF would otherwise be sign-extended
        // and set all the higher bits.
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(m_in[m_at + i])) << (8 * i);
        m_at += static_cast<size_t>(bytes);
        return true;
    }
    bool GetBytes(std::string& out) {
        uint64_t n;
        // Compared by subtraction, which cannot wrap because the position is at most the size. A
        // damaged length is refused before anything is allocated for it.
        if (!Get(n, 4) || n > m_in.size() - m_at)
            return false;
        out.assign(m_in, m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return true;
    }
    bool Skip(size_t n) {
        if (m_at + n > m_in.size())
            return false;
        m_at += n;
        return true;
    }

private:
    const std::string& m_in;
    size_t m_at = 0;
};

// Fills the state as it reads, so a false result leaves it half filled and the caller has to
// discard it. An empty or short input already fails at the magic bytes.
bool Decode(const std::string& in, ItemState& s) {
    if (in.compare(0, sizeof(kMagic), kMagic, sizeof(kMagic)) != 0)
        return false;
    Reader r(in);
    r.Skip(sizeof(kMagic));
    uint64_t flags, pin, count, a, b;
    if (!r.Get(flags, 1) || !r.Get(pin, 4) || !r.GetBytes(s.identity) || !r.Get(count, 4) ||
        count > kMaxCount)
        return false;
    s.placeholder = flags & kPlaceholder;
    s.inSync = flags & kInSync;
    s.populationDisabled = flags & kPopulationDisabled;
    s.pinState = static_cast<DWORD>(pin);
    for (uint64_t i = 0; i < count; ++i) {
        // An empty or reversed range is taken as damage, since AddRange does not produce one and
        // PresentBytes would wrap on a reversed one.
        if (!r.Get(a, 8) || !r.Get(b, 8) || a >= b)
            return false;
        s.present.push_back({a, b});
    }
    if (!r.Get(a, 8) || !r.Get(b, 8) || !r.Get(count, 4) || count > kMaxCount)
        return false;
    s.knownWriteTimeNs = static_cast<int64_t>(a);
    s.knownSize = b;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t id;
        std::string value, icon;
        if (!r.Get(id, 4) || !r.GetBytes(value) || !r.GetBytes(icon))
            return false;
        // The id goes through 32 signed bits so that negative ids survive: -1 is stored as FF FF
        // FF FF and reads back as -1.
        s.properties.push_back(
            {static_cast<int>(static_cast<int32_t>(id)), win32::Utf8ToWide(value), win32::Utf8ToWide(icon)});
    }
    return true;
}

// What counts as nothing to store: without a placeholder or custom states, EncodeState writes no
// extension, and a pin state or identity left in the state is dropped with it.
bool Empty(const ItemState& s) {
    return !s.placeholder && s.properties.empty();
}

// The attribute bits the placeholder state decides.
constexpr DWORD kStateAttributes =
    FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED;

} // namespace

// Damaged input gives the empty state and not a partial one, so such an item reads as an ordinary
// file.
ItemState DecodeState(const std::string& extension) {
    ItemState s;
    if (!Decode(extension, s))
        s = ItemState();
    return s;
}

// Has to write the fields in exactly the order in which Decode reads them, as nothing in the bytes
// names a field.
std::string EncodeState(const ItemState& s) {
    if (Empty(s))
        return std::string();
    Writer w;
    w.Out().assign(kMagic, sizeof(kMagic));
    w.Put((s.placeholder ? kPlaceholder : 0) | (s.inSync ? kInSync : 0) |
              (s.populationDisabled ? kPopulationDisabled : 0),
          1);
    w.Put(s.pinState, 4);
    w.PutBytes(s.identity);
    w.Put(s.present.size(), 4);
    for (const Range& r : s.present) {
        w.Put(r.begin, 8);
        w.Put(r.end, 8);
    }
    w.Put(static_cast<uint64_t>(s.knownWriteTimeNs), 8);
    w.Put(s.knownSize, 8);
    w.Put(s.properties.size(), 4);
    for (const StorageProviderItemProperty& p : s.properties) {
        w.Put(static_cast<uint32_t>(p.Id), 4);
        w.PutBytes(win32::WideToUtf8(p.Value));
        w.PutBytes(win32::WideToUtf8(p.IconResource));
    }
    // Out returns a reference, so without the move the string would be copied.
    return std::move(w.Out());
}

void NoteContent(ItemState& s, const win32::FileStat& st) {
    s.knownWriteTimeNs = st.mtimeNs;
    s.knownSize = st.size;
}

// Either difference is enough: a write that keeps the size changes the time, and a resize with the
// time put back changes the size. Folders never count as written.
bool ContentWritten(const ItemState& s, const win32::FileStat& st) {
    return S_ISREG(st.mode) && (st.mtimeNs != s.knownWriteTimeNs || st.size != s.knownSize);
}

// The stored flag is not cleared by a program's write; the comparison overrules it until
// MarkInSync notes the new content.
bool InSyncNow(const ItemState& s, const win32::FileStat& st) {
    return s.inSync && !ContentWritten(s, st);
}

void MarkInSync(ItemState& s, const win32::FileStat& st) {
    s.inSync = true;
    NoteContent(s, st);
}

std::vector<Range> RangesToFetch(const ItemState& s, const win32::FileStat& st, uint64_t begin,
                                 uint64_t end) {
    if (ContentWritten(s, st))
        return {};
    // Clipped to the current size, so a range that reaches past the end does not report a gap that
    // could never be filled.
    return MissingRanges(s.present, begin, std::min<uint64_t>(end, st.size));
}

// Walks the sorted ranges with a cursor at the first byte not yet accounted for. With [0, 10) and
// [20, 30) present, asking for [5, 40) moves it to 10, reports [10, 20), moves it to 30 and
// reports the rest, [30, 40).
std::vector<Range> MissingRanges(const std::vector<Range>& present, uint64_t begin, uint64_t end) {
    std::vector<Range> missing;
    uint64_t at = begin;
    for (const Range& r : present) {
        if (at >= end)
            break;
        if (r.end <= at)
            continue;
        if (r.begin > at)
            missing.push_back({at, std::min(r.begin, end)});
        at = std::max(at, r.end);
    }
    if (at < end)
        missing.push_back({at, end});
    return missing;
}

// Ranges that overlap or touch the new one are absorbed into it: adding [10, 20) to [0, 10) gives
// [0, 20). Because the list is sorted and apart, growing the new range cannot make it reach a
// range that was already kept.
void AddRange(std::vector<Range>& ranges, uint64_t begin, uint64_t end) {
    if (begin >= end)
        return;
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (r.end < begin || r.begin > end) {
            out.push_back(r);
        } else {
            begin = std::min(begin, r.begin);
            end = std::max(end, r.end);
        }
    }
    out.push_back({begin, end});
    std::sort(out.begin(), out.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    ranges = std::move(out);
}

// A range that sticks out on both sides is split: removing [10, 20) from [0, 30) leaves [0, 10)
// and [20, 30). The order is kept, so no sort is needed.
void RemoveRange(std::vector<Range>& ranges, uint64_t begin, uint64_t end) {
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (r.end <= begin || r.begin >= end) {
            out.push_back(r);
            continue;
        }
        if (r.begin < begin)
            out.push_back({r.begin, begin});
        if (r.end > end)
            out.push_back({end, r.end});
    }
    ranges = std::move(out);
}

// Right only for ranges that do not overlap, which AddRange ensures.
uint64_t PresentBytes(const std::vector<Range>& ranges) {
    uint64_t n = 0;
    for (const Range& r : ranges)
        n += r.end - r.begin;
    return n;
}

// Not recursive, so a function that holds it, such as StoreContent, must not call one that takes
// it, such as HydrateRange. It is not destroyed at exit.
std::mutex& StateLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

bool Item::IsFolder() const {
    return S_ISDIR(st.mode);
}

// Fills the item only on success. A missing last name gives ERROR_FILE_NOT_FOUND, and other
// missing parts give ERROR_PATH_NOT_FOUND.
DWORD ItemOfPath(std::wstring_view path, Item& out) {
    win32::ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(path, r))
        return e;
    if (r.state != win32::PathState::Exists)
        return r.state == win32::PathState::LastMissing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    out.windows = r.windows.Text();
    out.posix = r.posix;
    out.st = r.st;
    return ERROR_SUCCESS;
}

DWORD ItemOfHandle(HANDLE handle, Item& out) {
    WCHAR buffer[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(handle, buffer, MAX_PATH * 4, VOLUME_NAME_DOS);
    if (n == 0)
        return GetLastError();
    // A result as large as the buffer is the length that would be needed, and the buffer then
    // holds no usable path.
    if (n >= MAX_PATH * 4)
        return ERROR_FILENAME_EXCED_RANGE;
    return ItemOfPath(std::wstring_view(buffer, n), out);
}

// To change the state, hold StateLock from this read until WriteItem, or a change made in between
// is lost.
ItemRecord ReadItem(const Item& item) {
    ItemRecord r;
    r.record = win32::meta::CurrentRecord(item.posix, item.st);
    r.state = DecodeState(r.record.extension);
    return r;
}

DWORD WriteItem(const Item& item, ItemRecord& current) {
    // The size may have changed since the item was looked up (content written, a new size).
    win32::FileStat st;
    if (!win32::StatPath(item.posix, false, st))
        return win32::ErrorFromErrno(errno);
    ItemState& s = current.state;
    // The three bits are cleared and derived afresh, so an item that stops being a placeholder
    // loses them, and the record's other attributes stay.
    DWORD attributes = current.record.attributes & ~kStateAttributes;
    if (s.placeholder) {
        // A 10000-byte file with [0, 8192) present still misses its tail and gets the bit. An
        // empty file misses nothing and does not.
        if (S_ISREG(st.mode) && !MissingRanges(s.present, 0, st.size).empty())
            attributes |= FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
        if (s.pinState == CF_PIN_STATE_PINNED)
            attributes |= FILE_ATTRIBUTE_PINNED;
        else if (s.pinState == CF_PIN_STATE_UNPINNED)
            attributes |= FILE_ATTRIBUTE_UNPINNED;
    }
    current.record.attributes = attributes;
    current.record.extension = EncodeState(s);
    return win32::meta::WriteRecord(item.posix, st, current.record);
}

// Access is checked when a file is opened, so write permission is needed just for that moment:
// mode 0444 becomes 0644 for the second open and then 0444 again, while the descriptor stays
// writable. O_NOFOLLOW refuses a symbolic link put in the file's place.
ContentFile::ContentFile(const Item& item) {
    m_fd = open(item.posix.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0 && errno == EACCES && !(item.st.mode & S_IWUSR) &&
        chmod(item.posix.c_str(), (item.st.mode & 07777) | S_IWUSR) == 0) {
        m_fd = open(item.posix.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        // Saved because the chmod that restores the mode may overwrite the reason for a failed
        // open.
        const int err = errno;
        chmod(item.posix.c_str(), item.st.mode & 07777);
        errno = err;
    }
    m_error = m_fd < 0 ? win32::ErrorFromErrno(errno) : ERROR_SUCCESS;
    if (m_fd >= 0)
        m_quiet.emplace(m_fd);
}

ContentFile::~ContentFile() {
    m_quiet.reset(); // after the last change and before the close: it notes what the change left
    if (m_fd >= 0)
        close(m_fd);
}

void ContentFile::KeepWriteTime(const win32::FileStat& before) const {
    // The access time is left alone, and the write time is split into seconds and nanoseconds:
    // 1500000000 gives 1 and 500000000.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(before.mtimeNs / 1000000000LL),
                                static_cast<long>(before.mtimeNs % 1000000000LL)}};
    futimens(m_fd, times);
    if (m_quiet)
        m_quiet->Settled();
}

// Goes from the exact matches to the carried errors and then to a general failure, so a provider's
// unknown failure status still reaches the reader as an error.
DWORD Win32FromStatus(NTSTATUS status) {
    struct Pair {
        NTSTATUS status;
        DWORD error;
    };
    static const Pair kTable[] = {
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING, ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING},
        {STATUS_CLOUD_FILE_INSUFFICIENT_RESOURCES, ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES},
        {STATUS_CLOUD_FILE_NETWORK_UNAVAILABLE, ERROR_CLOUD_FILE_NETWORK_UNAVAILABLE},
        {STATUS_CLOUD_FILE_UNSUCCESSFUL, ERROR_CLOUD_FILE_UNSUCCESSFUL},
        {STATUS_CLOUD_FILE_IN_USE, ERROR_CLOUD_FILE_IN_USE},
        {STATUS_CLOUD_FILE_REQUEST_ABORTED, ERROR_CLOUD_FILE_REQUEST_ABORTED},
        {STATUS_CLOUD_FILE_ACCESS_DENIED, ERROR_CLOUD_FILE_ACCESS_DENIED},
        {STATUS_CLOUD_FILE_REQUEST_CANCELED, ERROR_CLOUD_FILE_REQUEST_CANCELED},
        {STATUS_CLOUD_FILE_REQUEST_TIMEOUT, ERROR_CLOUD_FILE_REQUEST_TIMEOUT},
    };
    if (status == STATUS_SUCCESS)
        return ERROR_SUCCESS;
    for (const Pair& p : kTable)
        if (p.status == status)
            return p.error;
    // A Win32 error carried in a status (facility 7) is that error.
    const DWORD u = static_cast<DWORD>(status);
    // 0xC0070002 gives 2, the reverse of what HydrateRange does with a lookup error.
    if ((u & 0xFFFF0000u) == 0xC0070000u)
        return u & 0xFFFF;
    return ERROR_CLOUD_FILE_UNSUCCESSFUL;
}

// The id Acme!user gives Acme. Without a "!" the search returns npos and the whole id is the name.
std::wstring ProviderNameOfId(const std::wstring& id) {
    return id.substr(0, id.find(L'!'));
}

} // namespace cloudfilter
