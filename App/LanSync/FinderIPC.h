// The client of the local finder service: when another program on this PC holds the finder
// port, that program runs the NAS search for us and answers over a stream connection on the
// local host. Messages are a 20-byte head (all numbers 32-bit little-endian: header value,
// length of the rest, command, item count, item bytes) and keyed items; a reader thread
// reassembles them and hands each to the owner's callbacks.
#pragma once

#include "Sync.h"
#include "WinTypes.h"

#include <atomic>
#include <vector>

#define FINDER_IPC_FIND 101
#define FINDER_IPC_FINISH 102
#define FINDER_IPC_HEAD_SIZE 20
// Item keys of a find answer: the size of the NAS's reply, its address, the reply itself.
#define FINDER_IPC_ITEM_REPLY_SIZE 255
#define FINDER_IPC_ITEM_ADDRESS 253
#define FINDER_IPC_ITEM_REPLY 254
// No answer of the service comes near this; a longer one is read past, never held.
#define FINDER_IPC_MAX_ITEM_BYTES 65536

// State callback events.
#define FINDER_IPC_EVENT_ACCEPTED 0
#define FINDER_IPC_EVENT_ACCEPT_FAILED 1
#define FINDER_IPC_EVENT_LOST 2
#define FINDER_IPC_EVENT_EMPTY_DATAGRAM 3

// One message in memory, built to be sent or filled by the reader.
class CIPCCmd {
public:
    // Keeps the buffer when it holds `size` bytes already.
    BOOL Reserve(int size);
    BOOL BeginMessage();
    BOOL BeginCommand(DWORD command);
    void UpdateLengths();
    // The first of the message's items with the key whose data fits *length bytes: copied,
    // *length set to its size, TRUE.
    BOOL GetItem(DWORD key, BYTE* buffer, int* length) const;
    // The reply-size item (at most 4 bytes).
    BOOL GetSizeItem(DWORD* value) const;

    DWORD GetCommand() const;
    DWORD GetItemCount() const;
    const BYTE* Data() const { return m_buffer.data(); }
    BYTE* Buffer() { return m_buffer.data(); }
    int Capacity() const { return static_cast<int>(m_buffer.size()); }
    int Length() const { return m_nUsed; }
    // The reader copies a whole message in at once.
    void SetLength(int used) { m_nUsed = used; }

private:
    std::vector<BYTE> m_buffer;
    int m_nUsed = 0;
    bool m_bMessage = false, m_bCommand = false;
};

// A stream socket to the local host with a reader thread.
class CSocketComm {
public:
    CSocketComm();
    virtual ~CSocketComm();
    CSocketComm(const CSocketComm&) = delete;
    CSocketComm& operator=(const CSocketComm&) = delete;

    // Only while no socket is open: connects to the port (a number, or a service name) of
    // "localhost".
    BOOL ConnectTo(LPCWSTR port, int socketType);
    // Closes the socket; from the owner's thread it also ends the reader thread (3 s, then
    // by force), from the reader thread itself it only closes the socket.
    void CloseComm();
    // Waits in 1-second slices while the socket stays open; the bytes received, -1 at the
    // end of the stream, on an error or once closed.
    virtual int ReadComm(BYTE* buffer, int size);
    // The bytes written, 0 when the socket stays unwritable for 30 s, -1 on an error.
    int WriteComm(const BYTE* bytes, int length);
    virtual BOOL IsOpen() const { return m_socket.load() >= 0; }
    // The reader thread, once, while none runs.
    BOOL StartReader();
    BOOL IsReaderRunning();
    DWORD GetPeerAddress() const { return m_dwPeerAddress; }
    void RecordPeerAddress();

protected:
    virtual void Run() = 0;

private:
    static DWORD WINAPI ReaderProc(LPVOID param);

    std::atomic<int> m_socket{-1};
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    // Set by the reader itself, so that it knows itself before its creator has the id.
    std::atomic<DWORD> m_dwReaderThreadId{0};
    DWORD m_dwModeFlags = 0; // client, stream
    HANDLE m_hMutex = nullptr;
    DWORD m_dwPeerAddress = 0;
};

class CSocketManager;
typedef void (*FinderStateCallback)(void* context, CSocketManager* manager, int event);
typedef void (*FinderDataCallback)(void* context, CSocketManager* manager, CIPCCmd* command);

class CSocketManager : public CSocketComm {
public:
    CSocketManager();
    ~CSocketManager() override;

    // Takes a command out of the received queue; FALSE when it was not there.
    BOOL RemoveCommand(CIPCCmd* command);
    void SetHeaderValue(DWORD value) { m_dwHeaderValue = value; }
    void SetStateCallback(FinderStateCallback callback, void* context);
    void SetDataCallback(FinderDataCallback callback, void* context);
    // The reader: whole messages to the data callback until the stream ends.
    void Run() override;

private:
    // Exactly `size` bytes, or FALSE at the end of the stream.
    BOOL ReadFull(BYTE* buffer, int size);

    DWORD m_dwHeaderValue = 0;
    std::vector<CIPCCmd*> m_commands;
    CRITICAL_SECTION m_queueLock;
    FinderStateCallback m_stateCallback = nullptr;
    void* m_stateContext = nullptr;
    FinderDataCallback m_dataCallback = nullptr;
    void* m_dataContext = nullptr;
};

class CIPCBase {
public:
    virtual ~CIPCBase() = default;
    virtual int Open(UINT port, DWORD headerValue) = 0;
    virtual void Close() = 0;
    virtual void SetStateCallback(FinderStateCallback callback, void* context) = 0;
    virtual void SetDataCallback(FinderDataCallback callback, void* context) = 0;
};

class CIPCClient : public CIPCBase {
public:
    int Open(UINT port, DWORD headerValue) override;
    void Close() override;
    void SetStateCallback(FinderStateCallback callback, void* context) override;
    void SetDataCallback(FinderDataCallback callback, void* context) override;
    // Connects and starts the reader; whether both were made.
    BOOL Start();
    BOOL IsConnected() const { return m_manager.IsOpen(); }

    // The owner's own connected flag, cleared when the connection is lost.
    std::atomic<BOOL> m_bConnected{FALSE};

protected:
    // A bare command (no items) written whole.
    BOOL SendCommand(DWORD command);

    DWORD m_dwHeaderValue = 0;
    BOOL m_bDatagram = FALSE;
    UINT m_uPort = 0;
    CSocketManager m_manager;
    DWORD m_dwPeerAddress = 0;
};

class CFinderIPCClient : public CIPCClient {
public:
    // Asks the service to search (command 101); whether the message could be built.
    BOOL SendFind();
    // Tells the service that this search is over (command 102).
    BOOL SendFinish();
};
