#include "FolderNames.h"

#include "FileStat.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace win32 {

namespace {

// A kept listing follows its folder through an inotify watch: every name made, moved or
// removed there (by this process or another) is read from the watch before the listing
// answers, so it is current at every look-up however fast the folder changes. A folder
// filling with new files (a cache or record tree being built) is then listed once rather
// than at every file made in it.
constexpr size_t kMaxNames = 20000; // larger folders are listed each time
constexpr size_t kMaxFolders = 256;
constexpr size_t kMaxKeptNames = 100000; // all folders together (some 15 MB)
// Added to the mask the folder's watch may have already (another reading of it, a kept
// listing, the guard of a folder below), never in its place: a watch whose mask is
// replaced can miss a name made in that moment, and a kept listing sharing the watch would
// then answer without it.
constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The folders above a kept one are watched for their own move, and the one that holds it
// for the removal of its name or a move onto it: another folder can take the kept one's
// place at its path only through one of these changes (a folder above can go only once it
// is empty, the kept one first), so while none is told the path still leads to the folder
// listed, and a look-up needs no stat of the path to be sure of it. A removal is told by
// the folder above, since a folder's own removal is told only once nothing holds it open.
// Added to what a folder's watch already tells, never in its place (a folder above may be
// a kept one too).
constexpr uint32_t kGuarded = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
constexpr uint32_t kGuardedParent = kGuarded | IN_DELETE | IN_MOVED_TO;
constexpr uint32_t kSelfGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The upper-case names of a listing are found by any spelling of the name: a query is
// upper-cased as it is hashed and compared, so that a look-up builds no text.
struct UpperOf {
    std::wstring_view text;
};

struct UpperHash {
    using is_transparent = void;
    static size_t Mix(size_t h, wchar_t c) noexcept {
        return (h ^ static_cast<size_t>(static_cast<uint32_t>(c))) * 1099511628211ull;
    }
    size_t operator()(const std::wstring& upper) const noexcept {
        size_t h = 14695981039346656037ull;
        for (const wchar_t c : upper)
            h = Mix(h, c);
        return h;
    }
    size_t operator()(UpperOf query) const noexcept {
        size_t h = 14695981039346656037ull;
        for (const wchar_t c : query.text)
            h = Mix(h, ToUpper(c));
        return h;
    }
};

struct UpperEqual {
    using is_transparent = void;
    bool operator()(const std::wstring& a, const std::wstring& b) const noexcept { return a == b; }
    bool operator()(UpperOf query, const std::wstring& upper) const noexcept {
        if (query.text.size() != upper.size())
            return false;
        for (size_t i = 0; i < upper.size(); ++i)
            if (ToUpper(query.text[i]) != upper[i])
                return false;
        return true;
    }
    bool operator()(const std::wstring& upper, UpperOf query) const noexcept { return (*this)(query, upper); }
};

struct Listing {
    int watch = -1;
    // The folder the watch is on: a folder above renamed puts another one (or none) at the
    // path, which the watch does not tell.
    uint64_t dev = 0, ino = 0;
    // The watches of every folder above (see kGuarded); a listing without them (a link on
    // the way, no watch to be had) is confirmed by a stat of its path at each look-up.
    std::vector<int> guards;
    int parentGuard = -1; // the watch of the folder that holds it, and its name there
    std::string leaf;
    bool guarded = false;
    // upper-case name -> the names on disk (case variants of one another; the smallest answers)
    std::unordered_map<std::wstring, std::vector<std::string>, UpperHash, UpperEqual> byUpper;
    size_t names = 0;

    void Add(const std::string& name) {
        auto& variants = byUpper[ToUpper(Utf8ToWide(name))];
        if (std::find(variants.begin(), variants.end(), name) == variants.end()) {
            variants.push_back(name);
            ++names;
        }
    }
    void Remove(const std::string& name) {
        const auto at = byUpper.find(ToUpper(Utf8ToWide(name)));
        if (at == byUpper.end())
            return;
        auto& variants = at->second;
        const auto it = std::find(variants.begin(), variants.end(), name);
        if (it == variants.end())
            return;
        variants.erase(it);
        --names;
        if (variants.empty())
            byUpper.erase(at);
    }
    NameLookup Find(std::wstring_view wanted, std::string& found) const {
        const auto at = byUpper.find(UpperOf{wanted});
        if (at == byUpper.end())
            return NameLookup::Absent;
        found = *std::min_element(at->second.begin(), at->second.end());
        return NameLookup::Found;
    }
};

// A folder being read with no lock held, so that no other look-up waits for the reading.
// Its watch is set before the reading starts, and what the watch tells meanwhile is held
// here in order, to be played onto the names read: the last change of a name decides
// whether it is there, wherever the reading stood when it was made.
struct Pending {
    int watch = -1;
    std::vector<std::pair<bool, std::string>> changes; // a name made (true) or gone
    bool spoiled = false;   // changes were lost or the folder went: what is read is not kept
    bool unwatched = false; // the system dropped the watch
};
constexpr size_t kMaxChanges = kMaxNames; // held for one reading; beyond, it is not kept

// Folders are found by any text of their path, so that the folders above a path are looked
// for without a copy of each.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>()(path); }
};

struct Kept {
    std::mutex lock;
    int notify = -2; // the inotify instance: -2 not made yet, -1 none to be had
    std::unordered_map<std::string, std::unique_ptr<Listing>, PathHash, std::equal_to<>> folders;
    std::unordered_map<int, std::string> byWatch;
    std::unordered_map<int, size_t> guardUse; // watch -> kept listings it guards
    std::deque<std::string> order;            // the oldest first; bounds the folders kept
    size_t names = 0;                         // names of all kept listings
    // One folder has one watch (inotify answers the same one for the same folder), shared
    // by its kept listing and every reading of it under way.
    std::vector<Pending*> pending;
    // How many kept folders have each length of path (the last counts every longer one): a
    // look-up through the folders above a path looks only at those of a length kept.
    std::vector<uint32_t> lengths = std::vector<uint32_t>(kLengths, 0);
    static constexpr size_t kLengths = 4096;
    static size_t LengthSlot(size_t length) { return std::min(length, kLengths - 1); }
    bool MayHold(size_t length) const { return lengths[LengthSlot(length)] != 0; }
};

std::atomic<size_t>& KeptCount() {
    static std::atomic<size_t> count{0};
    return count;
}

Kept& Listings() {
    static Kept* kept = new Kept;
    return *kept;
}

// Removes a watch once neither a kept listing nor a reading relies on it (the lock held).
void Unwatch(Kept& kept, int watch) {
    if (watch < 0 || kept.notify < 0 || kept.byWatch.count(watch) || kept.guardUse.count(watch))
        return;
    for (const Pending* p : kept.pending)
        if (p->watch == watch)
            return;
    inotify_rm_watch(kept.notify, watch);
}

void Spoil(Pending& pending) {
    pending.spoiled = true;
    pending.changes.clear();
}

// Lets go of a listing's watches of the folders above it (the lock held).
void Unguard(Kept& kept, Listing& listing) {
    for (const int watch : listing.guards) {
        const auto use = kept.guardUse.find(watch);
        if (use == kept.guardUse.end() || --use->second > 0)
            continue;
        kept.guardUse.erase(use);
        Unwatch(kept, watch);
    }
    listing.guards.clear();
    listing.parentGuard = -1;
    listing.guarded = false;
}

// Drops a folder's listing and its watch (the lock held).
void Erase(Kept& kept, const std::string& folder, bool unwatch = true) {
    const auto at = kept.folders.find(folder);
    if (at == kept.folders.end())
        return;
    kept.names -= at->second->names;
    if (at->second->watch >= 0)
        kept.byWatch.erase(at->second->watch);
    Unguard(kept, *at->second);
    if (at->second->watch >= 0 && unwatch)
        Unwatch(kept, at->second->watch);
    --kept.lengths[Kept::LengthSlot(at->first.size())];
    kept.folders.erase(at);
    KeptCount().store(kept.folders.size());
}

// A folder above some kept listings moved or went: their paths may lead elsewhere now, and
// they are dropped (the lock held).
void EraseGuardedBy(Kept& kept, const inotify_event& e) {
    const bool self = (e.mask & kSelfGone) != 0;
    const bool child = (e.mask & (IN_DELETE | IN_MOVED_TO)) != 0 && e.len > 0;
    if (!(self || child) || !kept.guardUse.count(e.wd))
        return;
    if (e.mask & IN_IGNORED)
        kept.guardUse.erase(e.wd); // the system dropped the watch: no removal is owed
    std::vector<std::string> doomed;
    for (const auto& [folder, listing] : kept.folders) {
        if (self ? std::find(listing->guards.begin(), listing->guards.end(), e.wd) != listing->guards.end()
                 : listing->parentGuard == e.wd && listing->leaf == e.name)
            doomed.push_back(folder);
    }
    for (const std::string& folder : doomed)
        Erase(kept, folder);
}

// Drops every listing, and the trust in every reading under way.
void EraseAll(Kept& kept) {
    while (!kept.folders.empty()) {
        const std::string folder = kept.folders.begin()->first;
        Erase(kept, folder);
    }
    kept.order.clear();
    kept.names = 0;
    KeptCount().store(0);
    for (Pending* p : kept.pending)
        Spoil(*p);
}

struct ReadPause {
    std::atomic<bool> set{false};
    std::mutex lock;
    std::function<void(const std::string&)> pause;
};

ReadPause& Pause() {
    static ReadPause* pause = new ReadPause;
    return *pause;
}

void PauseRead(const std::string& folder) {
    ReadPause& p = Pause();
    if (!p.set.load(std::memory_order_acquire))
        return;
    std::function<void(const std::string&)> pause;
    {
        std::lock_guard guard(p.lock);
        pause = p.pause;
    }
    if (pause)
        pause(folder);
}

const bool kRegistered = win32test::RegisterResetHook([] {
    win32test::SetFolderReadPause(nullptr);
    Kept& kept = Listings();
    std::lock_guard guard(kept.lock);
    EraseAll(kept);
});

// A reading made known to the kept listings for as long as it lasts, however it ends.
struct Reading {
    explicit Reading(Kept& listings) : kept(listings) {}
    ~Reading() {
        if (known) {
            std::lock_guard guard(kept.lock);
            End(true);
        }
    }
    // Both with the lock held.
    void Begin(int watch) {
        pending.watch = watch;
        kept.pending.push_back(&pending);
        known = true;
    }
    void End(bool unwatch) {
        kept.pending.erase(std::find(kept.pending.begin(), kept.pending.end(), &pending));
        known = false;
        if (unwatch && !pending.unwatched)
            Unwatch(kept, pending.watch);
    }

    Kept& kept;
    Pending pending;
    bool known = false;
};

int Notify(Kept& kept) {
    if (kept.notify == -2)
        kept.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return kept.notify;
}

// What a watch tells of the folder a reading is under way in (the lock held).
void Hold(Kept& kept, const inotify_event& e) {
    for (Pending* p : kept.pending) {
        if (p->watch != e.wd)
            continue;
        if (e.mask & IN_IGNORED)
            p->unwatched = true;
        if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            Spoil(*p);
            continue;
        }
        if (p->spoiled || e.len == 0 || !(e.mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)))
            continue;
        if (p->changes.size() >= kMaxChanges)
            Spoil(*p);
        else
            p->changes.emplace_back((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0, e.name);
    }
}

// Brings every kept listing up to date with what its watch has seen, and holds what the
// watches of the readings under way have seen (the lock held). False when the watches had
// nothing to tell: every listing stands as it was.
bool Catch(Kept& kept) {
    if (kept.notify < 0 || (kept.folders.empty() && kept.pending.empty()))
        return false;
    alignas(inotify_event) char buffer[16384];
    for (bool told = false;; told = true) {
        const ssize_t got = read(kept.notify, buffer, sizeof buffer);
        if (got <= 0)
            return told; // EAGAIN: nothing more
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Changes were lost: no listing can be trusted any more.
                EraseAll(kept);
                continue;
            }
            if (!kept.pending.empty())
                Hold(kept, *e);
            if (!kept.guardUse.empty())
                EraseGuardedBy(kept, *e);
            const auto watched = kept.byWatch.find(e->wd);
            if (watched == kept.byWatch.end())
                continue;
            const std::string folder = watched->second;
            const auto listing = kept.folders.find(folder);
            if (listing == kept.folders.end())
                continue;
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                Erase(kept, folder, (e->mask & IN_IGNORED) == 0);
                continue;
            }
            if (e->len == 0)
                continue;
            const std::string name(e->name);
            Listing& l = *listing->second;
            const size_t before = l.names;
            if (e->mask & (IN_CREATE | IN_MOVED_TO))
                l.Add(name);
            else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                l.Remove(name);
            kept.names += l.names;
            kept.names -= before;
            if (l.names > kMaxNames)
                Erase(kept, folder);
        }
    }
}

// Watches the folders above a listing's folder (see kGuarded) and confirms that its path
// still leads to the folder listed (the lock held). Without success the listing stays
// unguarded.
void Guard(Kept& kept, const std::string& folder, Listing& listing) {
    if (folder.empty() || folder[0] != '/' || (folder.size() > 1 && folder.back() == '/') || kept.notify < 0)
        return;
    bool ok = true;
    const size_t parentEnd = folder.find_last_of('/');
    for (size_t slash = 0; ok && slash != std::string::npos && slash + 1 < folder.size();
         slash = folder.find('/', slash + 1)) {
        const std::string above = slash == 0 ? std::string("/") : folder.substr(0, slash);
        const bool parent = slash == parentEnd;
        const int watch = inotify_add_watch(kept.notify, above.c_str(), parent ? kGuardedParent : kGuarded);
        if (watch < 0) {
            ok = false;
            break;
        }
        listing.guards.push_back(watch);
        ++kept.guardUse[watch];
        if (parent) {
            listing.parentGuard = watch;
            listing.leaf = folder.substr(slash + 1);
        }
        // A link on the way could be replaced without a change of any folder watched.
        FileStat st;
        ok = StatPath(above, false, st) && (st.mode & S_IFMT) == S_IFDIR;
    }
    // Watched from here on; the folder at the path now is the one listed, or it is not kept
    // as guarded.
    FileStat st;
    if (ok && StatPath(folder, true, st) && st.dev == listing.dev && st.ino == listing.ino)
        listing.guarded = true;
    else
        Unguard(kept, listing);
}

void Keep(Kept& kept, const std::string& folder, std::unique_ptr<Listing> listing) {
    const auto same = kept.folders.find(folder);
    const bool known = same != kept.folders.end();
    // A listing of the same folder made meanwhile shares the watch, which stays.
    if (known)
        Erase(kept, folder, same->second->watch != listing->watch);
    // Two spellings of one folder share its watch: the later one keeps it.
    if (const auto other = kept.byWatch.find(listing->watch); other != kept.byWatch.end()) {
        const std::string spelling = other->second;
        Erase(kept, spelling, false);
    }
    kept.names += listing->names;
    kept.byWatch[listing->watch] = folder;
    kept.folders.emplace(folder, std::move(listing));
    ++kept.lengths[Kept::LengthSlot(folder.size())];
    if (!known)
        kept.order.push_back(folder);
    // The oldest go first; a folder taken again later only loses its listing early.
    while (!kept.order.empty() && (kept.order.size() > kMaxFolders || kept.names > kMaxKeptNames)) {
        Erase(kept, kept.order.front());
        kept.order.pop_front();
    }
    KeptCount().store(kept.folders.size());
}

// Local file systems, whose watches see every change. Network and foreign file systems
// are listed each time.
bool WatchesEachChange(int fd) {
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

// What `answer` says of the kept listing of `folder` (current: brought up to date with its
// watches first, and confirmed to be the folder at the path); Unknown without one.
template <class Answer>
NameLookup LookWith(std::string_view folder, bool current, const Answer& answer) {
    if (KeptCount().load(std::memory_order_relaxed) == 0)
        return NameLookup::Unknown;
    Kept& kept = Listings();
    if (current) {
        // A guarded listing is current once its watches are read.
        std::lock_guard guard(kept.lock);
        Catch(kept);
        const auto at = kept.folders.find(folder);
        if (at == kept.folders.end())
            return NameLookup::Unknown;
        if (at->second->guarded)
            return answer(*at->second);
    }
    const std::string path(folder);
    FileStat st;
    if (current && !StatPath(path, true, st))
        st = FileStat{};
    std::lock_guard guard(kept.lock);
    if (current)
        Catch(kept);
    const auto at = kept.folders.find(folder);
    if (at == kept.folders.end())
        return NameLookup::Unknown;
    if (current && (at->second->dev != st.dev || at->second->ino != st.ino || st.ino == 0)) {
        Erase(kept, path);
        return NameLookup::Unknown;
    }
    return answer(*at->second);
}

NameLookup Look(std::string_view folder, std::wstring_view wanted, std::string& found, bool current) {
    return LookWith(folder, current, [&](const Listing& l) { return l.Find(wanted, found); });
}

// KnownNameAbove for names held as texts or as views of a path.
template <class Names>
NameLookup NameAbove(std::string_view posix, const std::vector<size_t>& ends, const Names& names,
                     size_t& level) {
    if (KeptCount().load(std::memory_order_relaxed) == 0)
        return NameLookup::Unknown;
    Kept& kept = Listings();
    std::string found;
    size_t k = std::min(ends.size(), names.size());
    for (;;) {
        // From memory, the deepest folder left with a kept listing, all under one hold of the
        // lock.
        bool listed = false;
        NameLookup memory = NameLookup::Unknown;
        {
            std::lock_guard guard(kept.lock);
            while (k-- > 0) {
                const std::string_view folder = posix.substr(0, ends[k]);
                if (!kept.MayHold(folder.size()))
                    continue;
                auto at = kept.folders.find(folder);
                if (at == kept.folders.end())
                    continue;
                memory = at->second->Find(names[k], found);
                listed = true;
                // A guarded listing is current once its watches are read, under the same
                // hold: as Look would answer it, without a second look for the folder
                // unless the watches told of changes.
                if (memory == NameLookup::Absent && at->second->guarded && Catch(kept)) {
                    at = kept.folders.find(folder);
                    if (at == kept.folders.end() || !at->second->guarded)
                        break; // dropped or no longer guarded: asked the long way below
                    memory = at->second->Find(names[k], found);
                } else if (memory == NameLookup::Absent && !at->second->guarded) {
                    break;
                }
                if (memory == NameLookup::Absent)
                    level = k;
                return memory;
            }
        }
        if (!listed)
            return NameLookup::Unknown;
        if (memory == NameLookup::Found)
            return NameLookup::Found;
        // A name the listing lacks counts only once the listing is current.
        const NameLookup known = Look(posix.substr(0, ends[k]), names[k], found, true);
        if (known == NameLookup::Absent) {
            level = k;
            return known;
        }
        if (known == NameLookup::Found)
            return known;
        // An out-of-date listing is dropped; a folder further up may still answer.
    }
}

} // namespace

bool AnyListingKept() {
    return KeptCount().load(std::memory_order_relaxed) != 0;
}

NameLookup KeptNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found) {
    return Look(folder, wanted, found, false);
}

NameLookup KnownNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found) {
    return Look(folder, wanted, found, true);
}

NameLookup KnownAnyName(const std::string& folder) {
    return LookWith(folder, true,
                    [](const Listing& l) { return l.names > 0 ? NameLookup::Found : NameLookup::Absent; });
}

NameLookup KnownNameAbove(const std::string& posix, const std::vector<size_t>& ends,
                          const std::vector<std::wstring>& names, size_t& level) {
    return NameAbove(posix, ends, names, level);
}

NameLookup KnownNameAbove(std::string_view posix, const std::vector<size_t>& ends,
                          const std::vector<std::wstring_view>& names, size_t& level) {
    return NameAbove(posix, ends, names, level);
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
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The watch is set on the folder just opened before it is read, and the reading is
    // made known with it under the lock (so that no other thread removes the watch it
    // shares); the folder itself is read with no lock held.
    Kept& kept = Listings();
    Reading reading(kept);
    std::unique_ptr<Listing> listing;
    FileStat st;
    if (WatchesEachChange(fd) && StatFd(fd, st)) {
        std::lock_guard guard(kept.lock);
        const int notify = Notify(kept);
        const int watch = notify >= 0 ? inotify_add_watch(notify, FdPath(fd).c_str(), kWatched) : -1;
        if (watch >= 0) {
            reading.Begin(watch);
            listing = std::make_unique<Listing>();
            listing->watch = watch;
            listing->dev = st.dev;
            listing->ino = st.ino;
        }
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
    bool paused = false;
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
            listing->Add(std::string(name));
            // Too large to keep: the watch goes at once, and nothing more is held for it.
            if (listing->names > kMaxNames) {
                listing.reset();
                std::lock_guard guard(kept.lock);
                reading.End(true);
            }
        }
        if (!paused) {
            paused = true;
            PauseRead(folder);
        }
    }
    closedir(dir);
    if (listing) {
        std::lock_guard guard(kept.lock);
        Catch(kept);
        const Pending& pending = reading.pending;
        if (!pending.spoiled) {
            for (const auto& [made, name] : pending.changes) {
                if (made)
                    listing->Add(name);
                else
                    listing->Remove(name);
            }
        }
        const bool trusted = !pending.spoiled && listing->names <= kMaxNames;
        reading.End(!trusted);
        if (trusted) {
            Guard(kept, folder, *listing);
            Keep(kept, folder, std::move(listing));
        }
    }
    return any;
}

} // namespace win32

namespace win32test {

void SetFolderReadPause(std::function<void(const std::string& folder)> pause) {
    win32::ReadPause& p = win32::Pause();
    std::lock_guard guard(p.lock);
    p.set.store(static_cast<bool>(pause), std::memory_order_release);
    p.pause = std::move(pause);
}

} // namespace win32test
