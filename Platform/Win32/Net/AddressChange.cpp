// Address-change notification over a netlink route socket: each request has its own socket
// subscribed to the IPv4 address group and a thread that waits on it and on a cancel
// descriptor, so a request ends promptly on its change, its cancel or a test's change.
#include "IpHelper.h"

#include "LastError.h"
#include "Sync.h"
#include "TestHooks.h"
#include "WinError.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The descriptors have no destructor of their own and a joinable thread may not be destroyed, so a
// request taken out of the table has to go through Finish.
struct Request {
    int route = -1;
    int cancel = -1;
    HANDLE event = nullptr;
    std::thread waiter;
};

std::mutex g_lock;
// Keyed by the caller's OVERLAPPED. A waiter that has signalled leaves its entry here, so such a
// request still counts as pending and can still be cancelled.
std::map<LPOVERLAPPED, std::unique_ptr<Request>> g_requests;

// Ends and frees a request taken out of the table.
void Finish(std::unique_ptr<Request> request) {
    const uint64_t one = 1;
    if (write(request->cancel, &one, sizeof(one)) < 0) {
        // The waiter still ends when its socket closes below.
    }
    // Join before the closes: the waiter polls both descriptors, and a closed number could be
    // reused by another open meanwhile.
    if (request->waiter.joinable())
        request->waiter.join();
    close(request->route);
    close(request->cancel);
}

// True when the socket's pending messages include an address change.
bool ReadChange(int route) {
    char buffer[8192];
    bool changed = false;
    for (;;) {
        // Reads until the queue is empty, so one burst of changes makes one notification. ENOBUFS
        // means the kernel dropped messages; an address change may be among them, so it counts as
        // one.
        const ssize_t n = recv(route, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n <= 0)
            return changed || (n < 0 && errno == ENOBUFS);
        int left = static_cast<int>(n);
        for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
            if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR)
                changed = true;
    }
}

void Wait(LPOVERLAPPED overlapped, int route, int cancel, HANDLE event) {
    for (;;) {
        pollfd fds[2] = {{route, POLLIN, 0}, {cancel, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Cancel is looked at first: when both descriptors are ready, the request ends without
        // touching the OVERLAPPED or its event.
        if (fds[1].revents)
            return;
        if (fds[0].revents && ReadChange(route))
            break;
    }
    // The status is stored before the event is set, so a thread woken by the event finds the final
    // value.
    overlapped->Internal = ERROR_SUCCESS;
    SetEvent(event);
}

const bool kResetRegistered = win32test::RegisterResetHook([] {
    std::map<LPOVERLAPPED, std::unique_ptr<Request>> pending;
    {
        std::lock_guard guard(g_lock);
        pending.swap(g_requests);
    }
    // Finished outside g_lock, as the joins may take a while. Finish itself signals no event.
    for (auto& entry : pending)
        Finish(std::move(entry.second));
});

} // namespace

DWORD NotifyAddrChange(PHANDLE Handle, LPOVERLAPPED overlapped) {
    (void)kResetRegistered;
    if (Handle)
        *Handle = nullptr;
    if (!overlapped || !overlapped->hEvent)
        return ERROR_INVALID_PARAMETER;
    const int route = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (route < 0)
        return win32::ErrorFromErrno(errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    // The subscription is made on the calling thread, so a change right after the return is queued
    // on the socket even if the waiter has not polled yet.
    if (bind(route, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        // Taken before close, which may overwrite errno.
        const DWORD error = win32::ErrorFromErrno(errno);
        close(route);
        return error;
    }
    const int cancel = eventfd(0, EFD_CLOEXEC);
    if (cancel < 0) {
        const DWORD error = win32::ErrorFromErrno(errno);
        close(route);
        return error;
    }
    auto request = std::make_unique<Request>();
    request->route = route;
    request->cancel = cancel;
    request->event = overlapped->hEvent;
    // Set before the thread starts, as the waiter may store ERROR_SUCCESS at once.
    overlapped->Internal = ERROR_IO_PENDING;
    std::unique_ptr<Request> replaced;
    {
        std::lock_guard guard(g_lock);
        request->waiter = std::thread(Wait, overlapped, route, cancel, request->event);
        auto& slot = g_requests[overlapped];
        // A second call with the same OVERLAPPED takes over the slot; the earlier request is
        // finished after the lock is released.
        replaced.swap(slot);
        slot = std::move(request);
    }
    if (replaced)
        Finish(std::move(replaced));
    return ERROR_IO_PENDING;
}

BOOL CancelIPChangeNotify(LPOVERLAPPED notifyOverlapped) {
    std::unique_ptr<Request> request;
    {
        std::lock_guard guard(g_lock);
        auto found = g_requests.find(notifyOverlapped);
        if (found == g_requests.end())
            return FALSE;
        request = std::move(found->second);
        g_requests.erase(found);
    }
    // Once this returns the waiter has been joined and no longer writes to the caller's
    // OVERLAPPED.
    Finish(std::move(request));
    return TRUE;
}

namespace win32test {

void SignalAddressChange() {
    std::map<LPOVERLAPPED, std::unique_ptr<Request>> pending;
    {
        std::lock_guard guard(g_lock);
        pending.swap(g_requests);
    }
    for (auto& entry : pending) {
        // Copied first, because Finish frees the request. The waiter is joined before the status
        // is written here, so the two never write at the same time.
        HANDLE event = entry.second->event;
        Finish(std::move(entry.second));
        entry.first->Internal = ERROR_SUCCESS;
        SetEvent(event);
    }
}

int PendingAddressChangeRequests() {
    std::lock_guard guard(g_lock);
    return static_cast<int>(g_requests.size());
}

} // namespace win32test
