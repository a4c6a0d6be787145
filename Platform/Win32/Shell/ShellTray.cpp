// The tray icon as a status-notifier item, and balloon notices as desktop notifications,
// over the session bus (sd-bus). Every bus object lives on the tray's own thread: the
// callers' threads hand it copies of what changed through a queue.
#include "ShellTray.h"

#include "GdiInternal.h"
#include "Text.h"
#include "UserDisplay.h"
#include "UserShell.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace win32::tray {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The same object path serves each item; they do not collide because each one has a connection of
// its own.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// A notice closed by the program's own call (a newer one took its place) tells the icon nothing.
constexpr uint32_t kClosedByCall = 3;

using Key = std::pair<HWND, UINT>;

// Each notice of the layer once per process (the tests' reset allows them again).
enum Once { NoBus, BusUnreachable, NoHost, HostRefused, OnceCount };
std::atomic<bool> g_said[OnceCount];

void SayOnce(Once which, const std::wstring& line) {
    // exchange hands back the earlier value, so of several threads arriving together just one sees
    // false and writes the line.
    if (!g_said[which].exchange(true))
        win32::display::Notice(L"Tray: " + line);
}

std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

std::string ProgramName() {
    const char* name = program_invocation_short_name;
    return name && *name ? name : "program";
}

// A balloon by value, so it can cross to the bus thread and wait there after the caller's strings
// are gone. An empty text asks for the shown notice to be taken down.
struct Notice {
    std::wstring title;
    std::wstring text;
    DWORD flags = 0;
    UINT timeoutMs = 0;
};

// One icon on the bus: a connection of its own (its well-known name goes with it), the item
// object, and its notices.
struct Item {
    Icon icon;
    sd_bus* bus = nullptr;
    std::string name;
    sd_bus_slot* object = nullptr;
    sd_bus_slot* watcherMatch = nullptr;
    sd_bus_slot* actionMatch = nullptr;
    sd_bus_slot* closedMatch = nullptr;
    // This slot and capsCall are non-null while their call waits for its answer; the reply
    // handlers set them back to null.
    sd_bus_slot* registerCall = nullptr;
    sd_bus_slot* capsCall = nullptr;
    bool capsKnown = false;
    bool markup = false;
    std::deque<Notice> waiting; // until the server's capabilities are known
    uint32_t shown = 0;         // the notice shown now, 0 for none
    // The desktop's ids of this icon's notices not closed yet, each with the connection of
    // the server that showed it: only that server speaks of it (any program on the bus may
    // send a signal of that name, even to this connection alone).
    std::map<uint32_t, std::string> open;
    std::set<uint32_t> clicked; // of those, the ones the person clicked

    // The callbacks hold a plain pointer to this item, so their slots are released before the
    // connection goes; a slot that was never filled is null, which sd_bus_slot_unref accepts.
    // Closing flushes what is still queued and gives up the well-known name, which is how the
    // desktop learns that the icon is gone.
    ~Item() {
        for (sd_bus_slot* s : {object, watcherMatch, actionMatch, closedMatch, registerCall, capsCall})
            sd_bus_slot_unref(s);
        if (bus)
            sd_bus_flush_close_unref(bus);
    }
};

// Two sides meet here. Callers' threads use Post, Known, SetKnown and Stop, which share the queue
// and the known keys under m_lock; the queued jobs then run on the bus thread, which works on
// m_items without a lock. The thread lives as long as there are items or jobs, ends by itself when
// both run out, and is started again by the next Post.
class Bus {
public:
    // From any thread.
    void Post(std::function<void(Bus&)> job) {
        std::lock_guard guard(m_lock);
        if (!m_running) {
            // A thread that ended by itself is still joinable, and assigning over a joinable
            // std::thread terminates the process. The join is short although the lock is held: Run
            // clears m_running in its last locked section.
            if (m_thread.joinable())
                m_thread.join();
            // The descriptor is made once and outlives the thread, so a restarted thread polls the
            // same one.
            if (m_wake < 0)
                m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            m_running = true;
            m_thread = std::thread([this] { Run(); });
        }
        m_jobs.push_back(std::move(job));
        // Job and wake are both given under the lock, and Run empties the counter and the queue
        // under it too, so a wake is not used up without its job being taken.
        const uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof(one));
    }
    bool Known(const Key& key) {
        std::lock_guard guard(m_lock);
        return m_known.count(key) != 0;
    }
    // Set by the callers when they post, not when the job runs, so it can run ahead of m_items.
    void SetKnown(const Key& key, bool known) {
        std::lock_guard guard(m_lock);
        if (known)
            m_known.insert(key);
        else
            m_known.erase(key);
    }
    // Ends the thread and returns once it is gone. Jobs that have not run by then are dropped, and
    // the thread itself destroys the items, since they are its own.
    void Stop() {
        std::thread ending;
        {
            std::lock_guard guard(m_lock);
            m_known.clear();
            m_stop = true;
            if (m_wake >= 0) {
                const uint64_t one = 1;
                (void)!write(m_wake, &one, sizeof(one));
            }
            // The handle is moved out and joined without the lock: Run needs m_lock to end, so
            // joining while holding it would wait forever.
            ending = std::move(m_thread);
        }
        if (ending.joinable())
            ending.join();
        std::lock_guard guard(m_lock);
        m_stop = false;
        m_jobs.clear();
        // A thread started meanwhile (it saw the stop and ends by itself) is joined by the next start.
        if (!m_thread.joinable())
            m_running = false;
    }

    // ---- on the bus thread ----
    void Add(const Icon& icon);
    void Change(const Icon& icon, bool pixmaps, bool tip, bool status);
    void Remove(const Key& key) { m_items.erase(key); }
    void ShowNotice(const Key& key, Notice notice);

private:
    void Run();

    std::mutex m_lock;
    std::deque<std::function<void(Bus&)>> m_jobs;
    std::set<Key> m_known; // the icons that are items (as the callers see it)
    std::thread m_thread;
    bool m_running = false;
    // Atomic because Run also reads it between two jobs, where it does not hold the lock.
    std::atomic<bool> m_stop{false};
    int m_wake = -1;
    uint32_t m_serial = 0;
    std::map<Key, std::unique_ptr<Item>> m_items; // the bus thread's alone
};

Bus& TheBus() {
    // Never deleted, so no destructor meets a thread still running at process exit.
    static Bus* bus = new Bus;
    return *bus;
}

// ---- the item's object ----

Item& Of(void* userdata) {
    return *static_cast<Item*>(userdata);
}

// Writes an array of (width, height, bytes) structures and stops at the first error, which goes
// back to sd-bus. An empty list still gives a well-formed empty array, as GetToolTip needs.
int AppendPixmaps(sd_bus_message* reply, const std::vector<Pixmap>& pixmaps) {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const Pixmap& p : pixmaps) {
        if (r < 0)
            break;
        r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0)
            r = sd_bus_message_append(reply, "ii", p.width, p.height);
        if (r >= 0)
            r = sd_bus_message_append_array(reply, 'y', p.argb.data(), p.argb.size());
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// One getter serves the string properties and tells them apart by name; IconName is the one in the
// table that falls through to the last line.
int GetText(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
    const Item& item = Of(userdata);
    const std::string program = ProgramName();
    if (!strcmp(property, "Category"))
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (!strcmp(property, "Id") || !strcmp(property, "Title"))
        return sd_bus_message_append(reply, "s", program.c_str());
    // A hidden icon keeps its item and its connection; only the status it reports changes.
    if (!strcmp(property, "Status"))
        return sd_bus_message_append(reply, "s", item.icon.hidden ? "Passive" : "Active");
    return sd_bus_message_append(reply, "s", "");
}

int GetIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
    return AppendPixmaps(reply, Of(userdata).icon.pixmaps);
}

int GetToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
               sd_bus_error*) {
    // The structure's fields are icon name, pictures, title and text, in that order. The icon's
    // tip goes into the title.
    const std::string tip = Utf8(Of(userdata).icon.tip);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0)
        r = sd_bus_message_append(reply, "s", "");
    if (r >= 0)
        r = AppendPixmaps(reply, {});
    if (r >= 0)
        r = sd_bus_message_append(reply, "ss", tip.c_str(), "");
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int GetWindowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

int GetItemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

int GetMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // No object is exported at this path: a right click arrives as a ContextMenu call instead,
    // which OnClick passes to the icon's window.
    return sd_bus_message_append(reply, "o", "/NO_DBUSMENU");
}

// Shared by both buttons and run on the bus thread. The host sends the position with the call; a
// message that cannot be read returns its negative error, which sd-bus sends back as the answer.
int OnClick(sd_bus_message* m, void* userdata, bool right) {
    int32_t x = 0, y = 0;
    const int r = sd_bus_message_read(m, "ii", &x, &y);
    if (r < 0)
        return r;
    const Item& item = Of(userdata);
    PostClick(item.icon.hwnd, item.icon.id, right, POINT{x, y});
    return sd_bus_reply_method_return(m, "");
}

int OnActivate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return OnClick(m, userdata, false);
}

int OnContextMenu(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return OnClick(m, userdata, true);
}

// A middle click and the wheel do nothing to the icon.
int OnIgnored(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// CONST tells clients that they may keep a value. Status, IconPixmap and ToolTip go without it
// because Bus::Change alters them, and it announces each with its own signal. The signatures must
// match what the getters append, or the reply fails.
const sd_bus_vtable kItemTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", GetWindowId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetIconPixmap, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetToolTip, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", GetItemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", GetMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", OnActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", OnContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", OnIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", OnIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// ---- the tray host and the notification server ----

int OnRegistered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    Item& item = Of(userdata);
    // The unref returns null, so this line both releases the finished call and marks that none is
    // pending.
    item.registerCall = sd_bus_slot_unref(item.registerCall);
    // Neither error removes the item. With no host present it stays on the bus, and OnWatcherOwner
    // registers it when one appears.
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
        if (sd_bus_error_has_name(e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
            sd_bus_error_has_name(e, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
            SayOnce(NoHost, L"no tray host on the session bus (" + Utf8ToWide(kWatcher) +
                                L"); the icon stays in the program until one comes");
        else
            SayOnce(HostRefused, L"the tray host did not take the icon (" +
                                     Utf8ToWide(e->message ? e->message : e->name ? e->name : "") + L")");
    }
    return 0;
}

void RegisterItem(Item& item) {
    // An earlier registration still waiting for its answer is dropped here, so its reply no longer
    // reaches OnRegistered.
    item.registerCall = sd_bus_slot_unref(item.registerCall);
    sd_bus_call_method_async(item.bus, &item.registerCall, kWatcher, kWatcherPath, kWatcher,
                             "RegisterStatusNotifierItem", OnRegistered, &item, "s", item.name.c_str());
}

// The tray host came (a panel started, or started again): it learns of the icon anew.
int OnWatcherOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // The signal carries the name, its old owner and its new one. An old owner of "" and a new one
    // of ":1.42" means a host has come, and the item registers; ":1.42" and then "" means it left,
    // and there is nobody to tell.
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !after || !*after)
        return 0;
    RegisterItem(Of(userdata));
    return 0;
}

// Whether the signal is of a notice of the item, from the server that showed it.
bool FromServerOf(const Item& item, uint32_t id, sd_bus_message* m) {
    // Signals about other programs' notices can arrive here as well, so an id that is not in the
    // open list is not this icon's.
    const auto it = item.open.find(id);
    const char* sender = sd_bus_message_get_sender(m);
    return it != item.open.end() && sender && it->second == sender;
}

int OnActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
    uint32_t id = 0;
    const char* action = nullptr;
    if (sd_bus_message_read(m, "us", &id, &action) < 0)
        return 0;
    Item& item = Of(userdata);
    // The server is checked before the id is recorded, so foreign ids never get into the clicked
    // set. The insert fails for an id already there, so a second action on the same notice posts
    // no second click.
    if (!FromServerOf(item, id, m) || !item.clicked.insert(id).second)
        return 0;
    PostBalloonEvent(item.icon.hwnd, item.icon.id, NIN_BALLOONUSERCLICK);
    return 0;
}

int OnNotificationClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    uint32_t id = 0, reason = 0;
    if (sd_bus_message_read(m, "uu", &id, &reason) < 0)
        return 0;
    Item& item = Of(userdata);
    if (!FromServerOf(item, id, m))
        return 0;
    // If notice 7 was clicked, the erase below finds it and nothing more is posted. Notice 8, not
    // clicked and closed with reason 1, posts the timeout; with reason 3 it stays silent.
    item.open.erase(id);
    // A newer notice may have taken over as the shown one; its id must survive the closing of an
    // older one.
    if (item.shown == id)
        item.shown = 0;
    // A notice the person clicked is done with; one closed for a newer one tells nothing.
    if (!item.clicked.erase(id) && reason != kClosedByCall)
        PostBalloonEvent(item.icon.hwnd, item.icon.id, NIN_BALLOONTIMEOUT);
    return 0;
}

int OnNotified(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    Item& item = Of(userdata);
    uint32_t id = 0;
    // An error or an id of 0 leaves the shown notice and the open list as they were.
    if (sd_bus_message_get_error(reply) || sd_bus_message_read(reply, "u", &id) < 0 || !id)
        return 0;
    const char* server = sd_bus_message_get_sender(reply);
    if (!server)
        return 0;
    item.shown = id;
    // The reply's sender is the server's unique bus name, the same one its later signals bear,
    // which is what FromServerOf compares.
    item.open[id] = server;
    return 0;
}

void SendNotice(Item& item, const Notice& notice) {
    // Only the request is sent here. The server's closed signal then clears the shown id in
    // OnNotificationClosed, with the reason that posts no timeout to the icon.
    if (notice.text.empty()) {
        if (item.shown)
            sd_bus_call_method_async(item.bus, nullptr, kNotifications, kNotificationsPath, kNotifications,
                                     "CloseNotification", nullptr, nullptr, "u", item.shown);
        return;
    }
    const char* iconName = "";
    uint8_t urgency = 1;
    // The field also carries flags such as NIIF_NOSOUND, so the icon kind is masked out first.
    // Only an error raises the urgency from 1 (normal) to 2 (critical).
    switch (notice.flags & NIIF_ICON_MASK) {
    case NIIF_INFO:
        iconName = "dialog-information";
        break;
    case NIIF_WARNING:
        iconName = "dialog-warning";
        break;
    case NIIF_ERROR:
        iconName = "dialog-error";
        urgency = 2;
        break;
    default:
        break;
    }
    const std::string program = ProgramName();
    const std::string title = Utf8(notice.title);
    // Escaping is for a server that reads markup; another one would show the escapes as they
    // stand.
    const std::string body = item.markup ? MarkupEscape(Utf8(notice.text)) : Utf8(notice.text);
    // No timeout of its own: the desktop's.
    const int32_t timeout = notice.timeoutMs ? static_cast<int32_t>(std::min<UINT>(notice.timeoutMs, INT32_MAX)) : -1;
    sd_bus_message* m = nullptr;
    // Each step below runs only if the one before it succeeded, so a message that could not be
    // built whole is not sent. The unref at the end releases it either way.
    int r = sd_bus_message_new_method_call(item.bus, &m, kNotifications, kNotificationsPath, kNotifications,
                                           "Notify");
    // The shown id stands in the place of the notice to replace: 0 opens a new one, any other id
    // has its content replaced.
    if (r >= 0)
        r = sd_bus_message_append(m, "susss", program.c_str(), item.shown, iconName, title.c_str(), body.c_str());
    // The 2 counts strings, not actions: one action with the key "default" and the label "Open".
    // Its use comes back as ActionInvoked.
    if (r >= 0)
        r = sd_bus_message_append(m, "as", 2, "default", "Open");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "{sv}", "urgency", "y", urgency);
    if (r >= 0 && (notice.flags & NIIF_NOSOUND))
        r = sd_bus_message_append(m, "{sv}", "suppress-sound", "b", 1);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    // 5000 ms goes out as 5000, while 0 has become -1, which leaves the time to the server.
    if (r >= 0)
        r = sd_bus_message_append(m, "i", timeout);
    // No slot is kept, so sd-bus holds the callback until the reply or the end of the connection.
    // The item owns that connection, so the pointer passed here does not outlive it.
    if (r >= 0)
        sd_bus_call_async(item.bus, nullptr, m, OnNotified, &item, 0);
    sd_bus_message_unref(m);
}


// The server's capabilities came: the notices that waited for them go out.
int OnCapabilities(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    Item& item = Of(userdata);
    item.capsCall = sd_bus_slot_unref(item.capsCall);
    // Set after an error too: markup then stays false, and the waiting notices go out as plain
    // text instead of waiting for good.
    item.capsKnown = true;
    char** caps = nullptr;
    // The list is allocated for the caller, who frees each string and then the array.
    if (!sd_bus_message_get_error(reply) && sd_bus_message_read_strv(reply, &caps) >= 0 && caps) {
        for (char** c = caps; *c; ++c) {
            item.markup = item.markup || !strcmp(*c, "body-markup");
            free(*c);
        }
        free(caps);
    }
    std::deque<Notice> waiting;
    waiting.swap(item.waiting);
    for (const Notice& n : waiting)
        SendNotice(item, n);
    return 0;
}

} // namespace

void Bus::Add(const Icon& icon) {
    const Key key{icon.hwnd, icon.id};
    // An item already held under the same key goes first, with its connection, its name and the
    // notices it still had waiting. The new one enters the map only after its connection and name
    // are in place, so after a failure later jobs for the key find nothing and return.
    m_items.erase(key);
    auto item = std::make_unique<Item>();
    item->icon = icon;
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    int r = sd_bus_new(&item->bus);
    if (r >= 0)
        r = sd_bus_set_address(item->bus, address ? address : "");
    // Makes the connection greet the bus daemon and receive a unique name; without that it could
    // not request a well-known one.
    if (r >= 0)
        r = sd_bus_set_bus_client(item->bus, 1);
    if (r >= 0)
        r = sd_bus_start(item->bus);
    if (r >= 0) {
        // The first item of process 4711 is org.kde.StatusNotifierItem-4711-1. The serial goes up
        // with each further item, so an icon added again gets a new name.
        item->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++m_serial);
        r = sd_bus_request_name(item->bus, item->name.c_str(), 0);
    }
    if (r < 0) {
        SayOnce(BusUnreachable, L"the session bus could not be reached (" + Utf8ToWide(strerror(-r)) +
                                    L"); the icon and its notices stay in the program");
        return;
    }
    // This pointer is the userdata of the callbacks. It stays valid when the unique_ptr moves into
    // the map, since only the ownership moves and not the Item.
    Item* p = item.get();
    sd_bus_add_object_vtable(p->bus, &p->object, kItemPath, kItemInterface, kItemTable, p);
    sd_bus_add_match(p->bus, &p->watcherMatch,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                     OnWatcherOwner, p);
    sd_bus_match_signal(p->bus, &p->actionMatch, kNotifications, kNotificationsPath, kNotifications,
                        "ActionInvoked", OnActionInvoked, p);
    sd_bus_match_signal(p->bus, &p->closedMatch, kNotifications, kNotificationsPath, kNotifications,
                        "NotificationClosed", OnNotificationClosed, p);
    // Registered last, because the host may read the properties and call the object as soon as it
    // knows the name.
    RegisterItem(*p);
    m_items.emplace(key, std::move(item));
}

void Bus::Change(const Icon& icon, bool pixmaps, bool tip, bool status) {
    auto it = m_items.find(Key{icon.hwnd, icon.id});
    if (it == m_items.end())
        return;
    Item& item = *it->second;
    // Each change of the icon is told again in full: the desktop hears only of what differs.
    const bool wasHidden = item.icon.hidden;
    // Both comparisons come before the copies; made afterwards they would find no difference, and
    // no signal would go out.
    pixmaps = pixmaps && item.icon.pixmaps != icon.pixmaps;
    tip = tip && item.icon.tip != icon.tip;
    if (pixmaps)
        item.icon.pixmaps = icon.pixmaps;
    if (tip)
        item.icon.tip = icon.tip;
    if (status)
        item.icon.hidden = icon.hidden;
    // NewIcon and NewToolTip carry no data: the host reads the property again and gets the values
    // stored above. NewStatus carries the new state itself.
    if (pixmaps)
        sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewIcon", "");
    if (tip)
        sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewToolTip", "");
    if (status && wasHidden != item.icon.hidden)
        sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewStatus", "s",
                           item.icon.hidden ? "Passive" : "Active");
}

void Bus::ShowNotice(const Key& key, Notice notice) {
    auto it = m_items.find(key);
    if (it == m_items.end())
        return;
    Item& item = *it->second;
    // The server is asked once for each item, at its first notice; from then on notices go out
    // directly.
    if (item.capsKnown) {
        SendNotice(item, notice);
        return;
    }
    // Whether the server reads markup in a notice's body decides how its text is sent.
    item.waiting.push_back(std::move(notice));
    // The question is already on its way, and its one answer sends the whole queue in the order it
    // was filled.
    if (item.capsCall)
        return;
    sd_bus_call_method_async(item.bus, &item.capsCall, kNotifications, kNotificationsPath, kNotifications,
                             "GetCapabilities", OnCapabilities, &item, "");
}

// Each round takes the queued jobs and runs them, lets every connection work until it has nothing
// left to do, and then sleeps in poll until a wake, bus traffic or a timeout.
void Bus::Run() {
    for (;;) {
        std::deque<std::function<void(Bus&)>> jobs;
        {
            std::lock_guard guard(m_lock);
            // The swap lets the jobs run without the lock, so callers can post more in the
            // meantime. They wait for the next round.
            jobs.swap(m_jobs);
            uint64_t n = 0;
            (void)!read(m_wake, &n, sizeof(n));
        }
        // An end asked meanwhile is not kept waiting for the rest of what was queued.
        for (auto& job : jobs) {
            if (m_stop.load())
                break;
            job(*this);
        }
        // sd_bus_process does one step per call. It is repeated until idle because messages
        // already read into the library's buffers would not wake poll. The callbacks change an
        // item but never add or remove one, which this loop over the map relies on.
        for (auto& [key, item] : m_items)
            while (sd_bus_process(item->bus, nullptr) > 0) {
            }
        // The wake descriptor is always in the set, so Post and Stop can interrupt the sleep even
        // when no connection is there.
        std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
        uint64_t until = UINT64_MAX;
        for (auto& [key, item] : m_items) {
            const int fd = sd_bus_get_fd(item->bus);
            const int events = sd_bus_get_events(item->bus);
            if (fd >= 0 && events >= 0)
                fds.push_back({fd, static_cast<short>(events), 0});
            // sd-bus gives an absolute time in microseconds of the monotonic clock; the earliest
            // of all connections limits the sleep.
            uint64_t at = 0;
            if (sd_bus_get_timeout(item->bus, &at) >= 0 && at < until)
                until = at;
        }
        bool ending = false;
        {
            std::lock_guard guard(m_lock);
            ending = m_stop || (m_jobs.empty() && m_items.empty());
        }
        if (ending) {
            // Its items go before it says it has ended: a thread started after it never meets them.
            m_items.clear();
            std::lock_guard guard(m_lock);
            // The items were destroyed without the lock, and a job may have come in during that
            // time. Post saw m_running still true and started no thread, so this one must go on
            // and run it. Clearing the flag under the same lock as the test leaves no gap between
            // the two.
            if (m_stop || m_jobs.empty()) {
                m_running = false;
                break;
            }
            continue;
        }
        int wait = -1;
        if (until != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
            // Rounded up to whole milliseconds: with 1500 us left, (1500 + 999) / 1000 gives 2.
            // Rounding down would wake before the time and turn the last fraction into a busy
            // loop. A time already past gives 0, and no sleep is longer than a minute.
            wait = until <= nowUs ? 0 : static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, 60000));
        }
        // The result is not needed, since the next round looks at the queue and every connection
        // anyway.
        poll(fds.data(), fds.size(), wait);
    }
}

// ---- what Shell_NotifyIconW tells ----

std::vector<Pixmap> PixmapsOf(HICON icon) {
    std::vector<Pixmap> out;
    for (const auto& image : win32::gdi::IconImages(icon)) {
        if (!image || image->width <= 0 || image->height <= 0)
            continue;
        Pixmap p;
        p.width = image->width;
        p.height = image->height;
        p.argb.reserve(image->bgra.size() * 4);
        // The item protocol wants the bytes in network order, alpha first. Shifting gives that on
        // any machine: 0xFF112233 becomes FF 11 22 33.
        for (uint32_t v : image->bgra) {
            p.argb.push_back(static_cast<uint8_t>(v >> 24));
            p.argb.push_back(static_cast<uint8_t>(v >> 16));
            p.argb.push_back(static_cast<uint8_t>(v >> 8));
            p.argb.push_back(static_cast<uint8_t>(v));
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Tests only the display and the address, without connecting; whether the bus can be reached shows
// later, in Bus::Add.
bool Wanted() {
    if (!win32::display::Active())
        return false;
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        SayOnce(NoBus, L"no session bus (DBUS_SESSION_BUS_ADDRESS is not set); the icon and its notices stay "
                       L"in the program");
        return false;
    }
    return true;
}

void Added(const Icon& icon) {
    // Marked before the job is posted, so a change or balloon that follows at once is not turned
    // away. Jobs run in the order posted, so the item is added first.
    TheBus().SetKnown({icon.hwnd, icon.id}, true);
    TheBus().Post([icon](Bus& bus) { bus.Add(icon); });
}

bool OnBus(HWND hwnd, UINT id) {
    return TheBus().Known({hwnd, id});
}

void Changed(const Icon& icon, bool pixmaps, bool tip, bool status) {
    if (!TheBus().Known({icon.hwnd, icon.id}))
        return;
    // The icon is captured by value: the job runs later on another thread, when the caller's
    // object may be gone.
    TheBus().Post([icon, pixmaps, tip, status](Bus& bus) { bus.Change(icon, pixmaps, tip, status); });
}

void Removed(HWND hwnd, UINT id) {
    if (!TheBus().Known({hwnd, id}))
        return;
    // From here on new changes and balloons are refused, while those already queued still run
    // ahead of the removal.
    TheBus().SetKnown({hwnd, id}, false);
    TheBus().Post([key = Key{hwnd, id}](Bus& bus) { bus.Remove(key); });
}

void Balloon(HWND hwnd, UINT id, const std::wstring& title, const std::wstring& text, DWORD infoFlags,
             UINT timeoutMs) {
    if (!TheBus().Known({hwnd, id}))
        return;
    TheBus().Post([key = Key{hwnd, id}, notice = Notice{title, text, infoFlags, timeoutMs}](Bus& bus) {
        bus.ShowNotice(key, notice);
    });
}

void Shutdown() {
    // The thread is joined before the flags are reset, so none of its last jobs can set one again
    // afterwards.
    TheBus().Stop();
    for (auto& said : g_said)
        said = false;
}

} // namespace win32::tray
