#include "FinderIPC.h"

#include "TelvaDebugLog.h"

#include "CString.h"
#include "Handles.h"
#include "Threads.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kReadSliceMs = 1000;
constexpr int kWriteWaitMs = 30000;
constexpr DWORD kReaderEndWaitMs = 3000;

DWORD ReadLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

void WriteLe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

} // namespace

// ---- CIPCCmd

BOOL CIPCCmd::Reserve(int size) {
    if (size < 0)
        return FALSE;
    if (static_cast<int>(m_buffer.size()) < size) {
        m_buffer.assign(static_cast<size_t>(size), 0);
        m_nUsed = 0;
        m_bMessage = m_bCommand = false;
    }
    return TRUE;
}

BOOL CIPCCmd::BeginMessage() {
    if (m_buffer.size() < 8 || m_bMessage)
        return FALSE;
    WriteLe32(m_buffer.data(), 0);
    m_nUsed = 8;
    m_bMessage = true;
    return TRUE;
}

BOOL CIPCCmd::BeginCommand(DWORD command) {
    if (!m_bMessage || m_bCommand || m_buffer.size() < FINDER_IPC_HEAD_SIZE)
        return FALSE;
    WriteLe32(m_buffer.data() + 8, command);
    WriteLe32(m_buffer.data() + 12, 0);
    m_nUsed = FINDER_IPC_HEAD_SIZE;
    m_bCommand = true;
    UpdateLengths();
    return TRUE;
}

void CIPCCmd::UpdateLengths() {
    if (m_nUsed < FINDER_IPC_HEAD_SIZE)
        return;
    WriteLe32(m_buffer.data() + 16, static_cast<DWORD>(m_nUsed - FINDER_IPC_HEAD_SIZE));
    WriteLe32(m_buffer.data() + 4, static_cast<DWORD>(m_nUsed - 8));
}

DWORD CIPCCmd::GetCommand() const {
    return m_nUsed >= FINDER_IPC_HEAD_SIZE ? ReadLe32(m_buffer.data() + 8) : 0;
}

DWORD CIPCCmd::GetItemCount() const {
    return m_nUsed >= FINDER_IPC_HEAD_SIZE ? ReadLe32(m_buffer.data() + 12) : 0;
}

BOOL CIPCCmd::GetItem(DWORD key, BYTE* buffer, int* length) const {
    if (!length || *length < 0 || m_nUsed < FINDER_IPC_HEAD_SIZE)
        return FALSE;
    const DWORD count = GetItemCount();
    size_t pos = FINDER_IPC_HEAD_SIZE;
    const size_t end = static_cast<size_t>(m_nUsed);
    for (DWORD i = 0; i < count && pos + 8 <= end; ++i) {
        const DWORD itemKey = ReadLe32(m_buffer.data() + pos);
        const DWORD itemSize = ReadLe32(m_buffer.data() + pos + 4);
        if (itemSize > end - pos - 8)
            return FALSE; // an item that runs past the message ends the walk
        if (itemKey == key && itemSize <= static_cast<DWORD>(*length)) {
            if (itemSize && buffer)
                memcpy(buffer, m_buffer.data() + pos + 8, itemSize);
            *length = static_cast<int>(itemSize);
            return TRUE;
        }
        pos += 8 + itemSize;
    }
    return FALSE;
}

BOOL CIPCCmd::GetSizeItem(DWORD* value) const {
    if (!value)
        return FALSE;
    BYTE raw[4] = {};
    int length = sizeof(raw);
    if (!GetItem(FINDER_IPC_ITEM_REPLY_SIZE, raw, &length))
        return FALSE;
    *value = ReadLe32(raw);
    return TRUE;
}

// ---- CSocketComm

CSocketComm::CSocketComm() = default;

CSocketComm::~CSocketComm() {
    CloseComm();
}

BOOL CSocketComm::ConnectTo(LPCWSTR port, int socketType) {
    if (!port || m_socket.load() >= 0)
        return FALSE;
    const CStringA portText(port);
    int portNumber = 0;
    if (portText.GetLength() > 0 && portText[0] >= '0' && portText[0] <= '9') {
        portNumber = atoi(portText.GetString());
    } else {
        servent* service = getservbyname(portText.GetString(), socketType == SOCK_DGRAM ? "udp" : "tcp");
        if (!service)
            return FALSE;
        portNumber = ntohs(static_cast<uint16_t>(service->s_port));
    }
    if (portNumber <= 0 || portNumber > 65535)
        return FALSE;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = socketType;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &found) != 0 || !found)
        return FALSE;
    sockaddr_in address{};
    memcpy(&address, found->ai_addr, std::min(sizeof(address), static_cast<size_t>(found->ai_addrlen)));
    freeaddrinfo(found);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(portNumber));
    const int fd = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FALSE;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return FALSE;
    }
    m_socket = fd;
    return TRUE;
}

void CSocketComm::RecordPeerAddress() {
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    const int fd = m_socket.load();
    if (fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0)
        m_dwPeerAddress = ntohl(peer.sin_addr.s_addr);
}

void CSocketComm::CloseComm() {
    const int fd = m_socket.exchange(-1);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    const bool onReader = m_dwReaderThreadId.load() == GetCurrentThreadId();
    if (onReader) {
        // The reader ends on its own once back from here; its handle is closed by the owner.
        if (fd >= 0)
            close(fd);
        return;
    }
    if (m_hThread) {
        if (WaitForSingleObject(m_hThread, kReaderEndWaitMs) != WAIT_OBJECT_0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CSocketComm::CloseComm reader thread did not end; stopped");
            TerminateThread(m_hThread, 1);
        }
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_dwThreadId = 0;
    }
    // Closed only once the reader is gone, so that its descriptor is never reused under it.
    if (fd >= 0)
        close(fd);
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

int CSocketComm::ReadComm(BYTE* buffer, int size) {
    if (!buffer || size <= 0)
        return -1;
    for (;;) {
        const int fd = m_socket.load();
        if (fd < 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kReadSliceMs);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready <= 0)
            continue;
        const ssize_t got = recv(fd, buffer, static_cast<size_t>(size), 0);
        if (got > 0)
            return static_cast<int>(got);
        if (got < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

int CSocketComm::WriteComm(const BYTE* bytes, int length) {
    const int fd = m_socket.load();
    if (fd < 0 || !bytes || length < 0)
        return -1;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, kWriteWaitMs);
    if (ready < 0)
        return -1;
    if (ready == 0)
        return 0;
    const ssize_t sent = send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

BOOL CSocketComm::IsReaderRunning() {
    if (!m_hThread)
        return FALSE;
    if (WaitForSingleObject(m_hThread, 0) != WAIT_OBJECT_0)
        return TRUE;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
    return FALSE;
}

BOOL CSocketComm::StartReader() {
    if (IsReaderRunning())
        return FALSE;
    m_hThread = CreateThread(nullptr, 0, &CSocketComm::ReaderProc, this, 0, &m_dwThreadId);
    return m_hThread != nullptr;
}

DWORD WINAPI CSocketComm::ReaderProc(LPVOID param) {
    auto* self = static_cast<CSocketComm*>(param);
    self->m_dwReaderThreadId = GetCurrentThreadId();
    self->Run();
    self->m_dwReaderThreadId = 0;
    return 0;
}

// ---- CSocketManager

CSocketManager::CSocketManager() {
    InitializeCriticalSection(&m_queueLock);
}

CSocketManager::~CSocketManager() {
    // The reader must be gone before the queue and callbacks it uses.
    CloseComm();
    for (CIPCCmd* command : m_commands)
        delete command;
    DeleteCriticalSection(&m_queueLock);
}

void CSocketManager::SetStateCallback(FinderStateCallback callback, void* context) {
    m_stateCallback = callback;
    m_stateContext = context;
}

void CSocketManager::SetDataCallback(FinderDataCallback callback, void* context) {
    m_dataCallback = callback;
    m_dataContext = context;
}

BOOL CSocketManager::RemoveCommand(CIPCCmd* command) {
    EnterCriticalSection(&m_queueLock);
    auto it = std::find(m_commands.begin(), m_commands.end(), command);
    const bool found = it != m_commands.end();
    if (found)
        m_commands.erase(it);
    LeaveCriticalSection(&m_queueLock);
    return found ? TRUE : FALSE;
}

BOOL CSocketManager::ReadFull(BYTE* buffer, int size) {
    // A message may arrive in any number of pieces; the stream is only in step when each
    // count is read whole.
    for (int done = 0; done < size;) {
        const int got = ReadComm(buffer + done, size - done);
        if (got <= 0)
            return FALSE;
        done += got;
    }
    return TRUE;
}

void CSocketManager::Run() {
    while (IsOpen()) {
        BYTE head[FINDER_IPC_HEAD_SIZE];
        if (!ReadFull(head, FINDER_IPC_HEAD_SIZE)) {
            if (IsOpen()) {
                if (m_stateCallback)
                    m_stateCallback(m_stateContext, this, FINDER_IPC_EVENT_LOST);
                CloseComm();
            }
            return;
        }
        const DWORD itemBytes = ReadLe32(head + 16);
        if (ReadLe32(head + 4) != itemBytes + 12 || itemBytes > 0xFFFFFFFFu - 12)
            continue;
        if (ReadLe32(head) != m_dwHeaderValue || itemBytes > FINDER_IPC_MAX_ITEM_BYTES) {
            // Whole but not for us, or far beyond any answer: read past it without holding it,
            // so that the next head is read where it starts.
            BYTE sink[4096];
            DWORD left = itemBytes;
            while (left > 0) {
                const int piece = static_cast<int>(std::min<DWORD>(left, sizeof(sink)));
                if (!ReadFull(sink, piece))
                    break;
                left -= static_cast<DWORD>(piece);
            }
            continue;
        }
        auto* command = new CIPCCmd;
        command->Reserve(static_cast<int>(itemBytes) + FINDER_IPC_HEAD_SIZE);
        memcpy(command->Buffer(), head, FINDER_IPC_HEAD_SIZE);
        if (!ReadFull(command->Buffer() + FINDER_IPC_HEAD_SIZE, static_cast<int>(itemBytes)) ||
            !m_dataCallback) {
            delete command;
            continue;
        }
        command->SetLength(static_cast<int>(itemBytes) + FINDER_IPC_HEAD_SIZE);
        EnterCriticalSection(&m_queueLock);
        m_commands.push_back(command);
        LeaveCriticalSection(&m_queueLock);
        m_dataCallback(m_dataContext, this, command);
    }
}

// ---- CIPCClient

int CIPCClient::Open(UINT port, DWORD headerValue) {
    m_uPort = port;
    m_dwHeaderValue = headerValue;
    m_manager.SetHeaderValue(headerValue);
    return 1;
}

void CIPCClient::Close() {
    m_manager.CloseComm();
}

void CIPCClient::SetStateCallback(FinderStateCallback callback, void* context) {
    m_manager.SetStateCallback(callback, context);
}

void CIPCClient::SetDataCallback(FinderDataCallback callback, void* context) {
    m_manager.SetDataCallback(callback, context);
}

BOOL CIPCClient::Start() {
    CString port;
    port.Format(L"%u", m_uPort);
    if (!m_manager.ConnectTo(port, m_bDatagram ? SOCK_DGRAM : SOCK_STREAM))
        return FALSE;
    m_manager.RecordPeerAddress();
    if (m_manager.IsReaderRunning())
        return FALSE;
    if (!m_manager.StartReader()) {
        m_manager.CloseComm();
        return FALSE;
    }
    m_dwPeerAddress = m_manager.GetPeerAddress();
    return TRUE;
}

BOOL CIPCClient::SendCommand(DWORD command) {
    CIPCCmd message;
    if (!message.Reserve(FINDER_IPC_HEAD_SIZE) || !message.BeginMessage() || !message.BeginCommand(command))
        return FALSE;
    m_manager.WriteComm(message.Data(), message.Length());
    return TRUE;
}

BOOL CFinderIPCClient::SendFind() {
    return SendCommand(FINDER_IPC_FIND);
}

BOOL CFinderIPCClient::SendFinish() {
    return SendCommand(FINDER_IPC_FINISH);
}
