/*
 * Sends ICMP echoes either over a kernel ping socket or from a table of answers set by a test.
 * IcmpCreateFile makes that choice once per handle: an IcmpObject with descriptor -1 is answered
 * from the table, one with a real descriptor goes to the network. IcmpSendEcho finds the object
 * through IcmpOf, checks the buffers, then takes the branch the descriptor selects; both branches
 * fill the same reply record with the data right behind it. The table is shared by all threads and
 * is read and changed under its lock.
 */
#include "Icmp.h"

#include "Clock.h"
#include "Handles.h"
#include "LastError.h"
#include "Modules.h"
#include "TestHooks.h"
#include "WinError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The test's answers by address (milliseconds before the reply, -1 never); while any is
// set, echoes are answered from here and no socket is opened.
struct EchoAnswers {
    std::mutex lock;
    std::map<IPAddr, int> delays;
};

// Created on first use and never destroyed, so it is there for static initialisers and for late
// calls at exit, whatever the order of the source files.
EchoAnswers& Answers() {
    static auto* answers = new EchoAnswers;
    return *answers;
}

const bool kAnswersReset = win32test::RegisterResetHook([] {
    std::lock_guard<std::mutex> hold(Answers().lock);
    Answers().delays.clear();
});

bool Scripted() {
    std::lock_guard<std::mutex> hold(Answers().lock);
    return !Answers().delays.empty();
}

// Owns its socket. IcmpSendEcho holds a shared_ptr for the whole call, so a close from another
// thread does not pull the descriptor away from a running request.
class IcmpObject : public win32::KernelObject {
public:
    explicit IcmpObject(int fd) : KernelObject(win32::ObjectKind::Other), m_fd(fd) {}
    ~IcmpObject() override {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Fd() const { return m_fd; }
    // Each request gets its own sequence number, so a late reply to an earlier request
    // is not taken for the reply to this one.
    uint16_t NextSequence() { return static_cast<uint16_t>(++m_sequence); }

private:
    int m_fd;
    // Atomic, so concurrent requests on one handle get different numbers. The first is 1; the cut
    // to 16 bits makes 65535 be followed by 0.
    std::atomic<unsigned> m_sequence{0};
};

// Null with ERROR_INVALID_HANDLE set, also for a valid handle of another kind, which the cast
// turns away. Callers just return their failure value.
std::shared_ptr<IcmpObject> IcmpOf(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto object = std::dynamic_pointer_cast<IcmpObject>(win32::LookupHandle(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// EACCES is what socket gives a process outside the permitted ping groups, hence the access-denied
// result of IcmpCreateFile.
DWORD SocketError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return 1231; // ERROR_NETWORK_UNREACHABLE
    case ENOMEM:
    case ENOBUFS:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

const bool kRegistered = win32::RegisterSystemProc(L"iphlpapi.dll", "IcmpCreateFile", &IcmpCreateFile) &&
                         win32::RegisterSystemProc(L"iphlpapi.dll", "IcmpSendEcho", &IcmpSendEcho) &&
                         win32::RegisterSystemProc(L"iphlpapi.dll", "IcmpCloseHandle", &IcmpCloseHandle);

} // namespace

HANDLE IcmpCreateFile() {
    (void)kRegistered;
    (void)kAnswersReset;
    // The choice lasts for the handle's life: a scripted handle stays without a socket after the
    // answers are cleared, and its echoes then time out.
    if (Scripted())
        return win32::InsertHandle(std::make_shared<IcmpObject>(-1));
    // Non-blocking, because poll can report a datagram that recvfrom then does not deliver; a
    // blocking read would hang past the time-out.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd < 0) {
        SetLastError(SocketError(errno));
        return INVALID_HANDLE_VALUE;
    }
    return win32::InsertHandle(std::make_shared<IcmpObject>(fd));
}

BOOL IcmpCloseHandle(HANDLE IcmpHandle) {
    if (!IcmpOf(IcmpHandle))
        return FALSE;
    win32::RemoveHandle(IcmpHandle);
    return TRUE;
}

DWORD IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                   PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer, DWORD ReplySize,
                   DWORD Timeout) {
    const std::shared_ptr<IcmpObject> icmp = IcmpOf(IcmpHandle);
    if (!icmp)
        return 0;
    if (!ReplyBuffer || (RequestSize && !RequestData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // For 32 bytes of data the buffer must hold the record plus 32 + 8 = 40 bytes. Both branches
    // rely on this check when they copy data behind the record.
    if (ReplySize < sizeof(ICMP_ECHO_REPLY) + RequestSize + 8) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int fd = icmp->Fd();
    if (fd < 0) {
        int delay = -1;
        {
            // The lock covers the lookup alone, so the Sleep below does not hold up other threads.
            std::lock_guard<std::mutex> hold(Answers().lock);
            const auto found = Answers().delays.find(DestinationAddress);
            if (found != Answers().delays.end())
                delay = found->second;
        }
        // With a Timeout of 100, a delay of 50 sleeps 50 ms and succeeds, 100 still succeeds, and
        // 150 sleeps 100 ms and times out. The sign is tested first: -1 as a DWORD is the largest
        // value and would pass for a Timeout of 0xFFFFFFFF.
        const bool answered = delay >= 0 && static_cast<DWORD>(delay) <= Timeout;
        Sleep(answered ? static_cast<DWORD>(delay) : Timeout);
        if (!answered) {
            SetLastError(IP_REQ_TIMED_OUT);
            return 0;
        }
        auto* record = static_cast<ICMP_ECHO_REPLY*>(ReplyBuffer);
        memset(record, 0, sizeof(*record));
        unsigned char* data = static_cast<unsigned char*>(ReplyBuffer) + sizeof(ICMP_ECHO_REPLY);
        if (RequestSize)
            memcpy(data, RequestData, RequestSize);
        record->Address = DestinationAddress;
        record->Status = IP_SUCCESS;
        record->RoundTripTime = static_cast<ULONG>(delay);
        record->DataSize = RequestSize;
        record->Data = data;
        // The TTL asked for, or 0 without options; the network branch reports it the same way and
        // does not read the TTL of the received packet.
        record->Options.Ttl = RequestOptions ? RequestOptions->Ttl : 0;
        SetLastError(ERROR_SUCCESS);
        return 1;
    }
    if (RequestOptions) {
        // A TTL of 0 stands for 128 here; the kernel refuses 0 for IP_TTL.
        const int ttl = RequestOptions->Ttl ? RequestOptions->Ttl : 128;
        setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
    }

    // The kernel fills the identifier and the checksum of a ping socket's requests.
    const uint16_t sequence = icmp->NextSequence();
    std::vector<unsigned char> packet(sizeof(icmphdr) + RequestSize);
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(sequence);
    memcpy(packet.data(), &header, sizeof(header));
    if (RequestSize)
        memcpy(packet.data() + sizeof(header), RequestData, RequestSize);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Already in network byte order, so no htonl.
    to.sin_addr.s_addr = DestinationAddress;
    const int64_t startNs = win32::ClockNowNs();
    if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
        SetLastError(SocketError(errno));
        return 0;
    }

    const win32::Deadline deadline = win32::Deadline::After(Timeout);
    // Larger than the payload of any IPv4 packet, so a reply is not cut off.
    std::vector<unsigned char> in(sizeof(icmphdr) + 65536);
    for (;;) {
        // Short real-time slices, so the time-out follows the one clock in every mode.
        pollfd p{fd, POLLIN, 0};
        const int rc = poll(&p, 1, 10);
        if (rc < 0 && errno != EINTR) {
            SetLastError(SocketError(errno));
            return 0;
        }
        if (rc > 0) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n =
                recvfrom(fd, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // The cast keeps the comparison signed: a failed read gives -1, which as an unsigned
            // size would pass for a long packet. Failed and short reads just go on to the deadline
            // check.
            if (n >= static_cast<ssize_t>(sizeof(icmphdr))) {
                icmphdr reply;
                memcpy(&reply, in.data(), sizeof(reply));
                // Anything else, such as the late answer to a request that timed out, is dropped
                // and the wait goes on. The identifier needs no check, as the kernel delivers to a
                // ping socket by identifier.
                if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == sequence) {
                    // Limited to the request's size, for which the buffer was checked: 56 bytes
                    // coming back for a request of 32 are cut to 32.
                    const size_t dataSize =
                        std::min<size_t>(static_cast<size_t>(n) - sizeof(icmphdr), RequestSize);
                    auto* record = static_cast<ICMP_ECHO_REPLY*>(ReplyBuffer);
                    memset(record, 0, sizeof(*record));
                    unsigned char* data = static_cast<unsigned char*>(ReplyBuffer) + sizeof(ICMP_ECHO_REPLY);
                    memcpy(data, in.data() + sizeof(icmphdr), dataSize);
                    record->Address = from.sin_addr.s_addr;
                    record->Status = IP_SUCCESS;
                    // Whole milliseconds, rounded down: 1,999,999 ns is reported as 1, and a reply
                    // in under a millisecond as 0.
                    record->RoundTripTime = static_cast<ULONG>((win32::ClockNowNs() - startNs) / 1'000'000);
                    record->DataSize = static_cast<USHORT>(dataSize);
                    record->Data = data;
                    record->Options.Ttl = RequestOptions ? RequestOptions->Ttl : 0;
                    SetLastError(ERROR_SUCCESS);
                    return 1;
                }
            }
        }
        // Tested after the poll and on each round, so a Timeout of 0 still gets one look at the
        // socket, and neither interrupted polls nor foreign packets prolong the wait.
        if (deadline.Passed()) {
            SetLastError(IP_REQ_TIMED_OUT);
            return 0;
        }
    }
}

namespace win32test {

void SetEchoAnswer(const char* address, int delayMs) {
    std::lock_guard<std::mutex> hold(Answers().lock);
    // inet_addr yields the same byte order as DestinationAddress, so the keys compare directly. A
    // second answer for an address replaces the first.
    Answers().delays[inet_addr(address)] = delayMs;
}

void ClearEchoAnswers() {
    std::lock_guard<std::mutex> hold(Answers().lock);
    Answers().delays.clear();
}

} // namespace win32test
