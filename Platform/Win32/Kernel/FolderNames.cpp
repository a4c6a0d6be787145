#include "FolderNames.h"

#include "FileStat.h"
#include "TestHooks.h"
#include "Text.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

namespace win32 {

namespace {

// A change made after a listing started shows in the folder's change time only when it is
// stamped later than the time the folder had: file systems stamp from a clock that may lag
// the one read here by a tick, and some keep whole seconds. A folder changed within this
// margin before its listing is listed again the next time.
constexpr int64_t kStillNs = 2'000'000'000;
constexpr size_t kMaxNames = 20000; // larger folders are listed each time
constexpr size_t kMaxFolders = 256;
constexpr size_t kMaxKeptNames = 100000; // all folders together (some 15 MB)

struct Listing {
    uint64_t dev = 0, ino = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    std::unordered_map<std::wstring, std::string> byUpper; // upper-case name -> smallest name on disk
    bool Current(const FileStat& st) const {
        return st.dev == dev && st.ino == ino && st.mtimeNs == mtimeNs && st.ctimeNs == ctimeNs;
    }
};

struct Kept {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> folders;
    std::deque<std::string> order; // the oldest first; bounds the folders kept
    size_t names = 0;              // names of all kept listings
};

std::atomic<size_t>& KeptCount() {
    static std::atomic<size_t> count{0};
    return count;
}

Kept& Listings() {
    static Kept* kept = new Kept;
    return *kept;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    Kept& kept = Listings();
    std::lock_guard guard(kept.lock);
    kept.folders.clear();
    kept.order.clear();
    kept.names = 0;
    KeptCount().store(0);
});

// Drops a folder's listing (the lock held).
void Erase(Kept& kept, const std::string& folder) {
    const auto at = kept.folders.find(folder);
    if (at == kept.folders.end())
        return;
    kept.names -= at->second->byUpper.size();
    kept.folders.erase(at);
}

void Keep(const std::string& folder, std::shared_ptr<const Listing> listing) {
    Kept& kept = Listings();
    std::lock_guard guard(kept.lock);
    const bool known = kept.folders.count(folder) != 0;
    Erase(kept, folder);
    kept.names += listing->byUpper.size();
    kept.folders.emplace(folder, std::move(listing));
    if (!known)
        kept.order.push_back(folder);
    // The oldest go first; a folder taken again later only loses its listing early.
    while (!kept.order.empty() && (kept.order.size() > kMaxFolders || kept.names > kMaxKeptNames)) {
        Erase(kept, kept.order.front());
        kept.order.pop_front();
    }
    KeptCount().store(kept.folders.size());
}

void Forget(const std::string& folder) {
    Kept& kept = Listings();
    std::lock_guard guard(kept.lock);
    Erase(kept, folder);
    KeptCount().store(kept.folders.size());
}

// File systems that stamp every change of a folder's entries on the folder itself, from the
// clock of this machine. Network and foreign file systems are listed each time.
bool StampsEachChange(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

int64_t NowNs() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

namespace {

std::shared_ptr<const Listing> KeptListing(const std::string& folder) {
    if (KeptCount().load(std::memory_order_relaxed) == 0)
        return nullptr;
    Kept& kept = Listings();
    std::lock_guard guard(kept.lock);
    const auto at = kept.folders.find(folder);
    return at == kept.folders.end() ? nullptr : at->second;
}

NameLookup LookUp(const Listing& listing, const std::wstring& wanted, std::string& found) {
    const auto name = listing.byUpper.find(ToUpper(wanted));
    if (name == listing.byUpper.end())
        return NameLookup::Absent;
    found = name->second;
    return NameLookup::Found;
}

} // namespace

bool AnyListingKept() {
    return KeptCount().load(std::memory_order_relaxed) != 0;
}

NameLookup KeptNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found) {
    const std::shared_ptr<const Listing> listing = KeptListing(folder);
    return listing ? LookUp(*listing, wanted, found) : NameLookup::Unknown;
}

NameLookup KnownNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found) {
    const std::shared_ptr<const Listing> listing = KeptListing(folder);
    if (!listing)
        return NameLookup::Unknown;
    FileStat st;
    if (!StatPath(folder, true, st) || !listing->Current(st)) {
        Forget(folder);
        return NameLookup::Unknown;
    }
    return LookUp(*listing, wanted, found);
}

bool FindNameNoCase(const std::string& folder, const std::wstring& wanted, const std::string& wanted8,
                    std::string& found) {
    switch (KnownNameNoCase(folder, wanted, found)) {
    case NameLookup::Found:
        return true;
    case NameLookup::Absent:
        return false;
    case NameLookup::Unknown:
        break;
    }
    // The time is read before the folder: whatever changes it from now on is stamped later
    // than a folder time older than the margin.
    const int64_t started = NowNs();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    FileStat st;
    std::shared_ptr<Listing> listing;
    if (StatFd(fd, st) && st.ctimeNs < started - kStillNs && StampsEachChange(fd)) {
        listing = std::make_shared<Listing>();
        listing->dev = st.dev;
        listing->ino = st.ino;
        listing->mtimeNs = st.mtimeNs;
        listing->ctimeNs = st.ctimeNs;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // The upper-case table never folds a non-ASCII letter onto ASCII, so an ASCII name
    // can only match an ASCII name of the same length.
    const bool ascii = IsAscii(wanted8);
    bool any = false;
    while (struct dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        bool match;
        if (ascii)
            match = AsciiEqualsNoCase(name, wanted8);
        else
            match = !IsAscii(name) && EqualsNoCase(Utf8ToWide(name), wanted);
        if (match && (!any || name < found)) {
            found.assign(name);
            any = true;
        }
        if (listing) {
            if (listing->byUpper.size() >= kMaxNames) {
                listing.reset();
                continue;
            }
            auto [at, added] = listing->byUpper.try_emplace(ToUpper(Utf8ToWide(name)), name);
            if (!added && name < at->second)
                at->second.assign(name);
        }
    }
    closedir(dir);
    if (listing)
        Keep(folder, std::move(listing));
    return any;
}

} // namespace win32
