#include "TelvaCachePipe.h"

#include <cstring>

namespace {

bool IsValid(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE;
}

class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~Locked() { LeaveCriticalSection(&m_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

// A path that does not fit is refused rather than cut: a cut path could name another item.
bool BuildRequest(TelvaPipeRequest& request, const std::wstring& path, int command, int parameter) {
    const std::u16string text = win32::WideToUtf16(path);
    if (text.size() > kTelvaPipePathChars)
        return false;
    std::memset(&request, 0, sizeof(request));
    request.nCommand = command;
    request.nParam = parameter;
    std::memcpy(request.szPath, text.data(), text.size() * sizeof(char16_t));
    return true;
}

} // namespace

std::wstring GetUserSidString() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    std::wstring text;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size) {
        if (void* buffer = LocalAlloc(LPTR, size)) {
            LPWSTR sid = nullptr;
            if (GetTokenInformation(token, TokenUser, buffer, size, &size) &&
                ConvertSidToStringSidW(static_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
                text = sid;
                LocalFree(sid);
            }
            LocalFree(buffer);
        }
    }
    CloseHandle(token);
    return text;
}

std::wstring BuildCachePipeName() {
    return std::wstring(TELVA_PIPE_BASE_NAME) + GetUserSidString();
}

CTelvaCachePipe::CTelvaCachePipe() {
    InitializeCriticalSection(&m_lock);
}

CTelvaCachePipe::~CTelvaCachePipe() {
    Close();
    DeleteCriticalSection(&m_lock);
}

bool CTelvaCachePipe::OpenPipe(HANDLE& handle, const std::wstring& name) {
    if (IsValid(handle))
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (IsValid(handle))
            break;
        handle = INVALID_HANDLE_VALUE;
        if (GetLastError() == ERROR_PIPE_BUSY && attempt < 2)
            WaitNamedPipeW(name.c_str(), 50);
    }
    if (!IsValid(handle))
        return false;
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(handle, &mode, nullptr, nullptr)) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

bool CTelvaCachePipe::EnsureConnected() {
    Locked lock(m_lock);
    if (!OpenPipe(m_hPipe, BuildCachePipeName()))
        return false;
    if (!m_hEvent)
        m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hEvent) {
        Close();
        return false;
    }
    return true;
}

bool CTelvaCachePipe::IsConnected() {
    HANDLE handle = m_hPipe;
    if (!IsValid(handle))
        return false;
    if (!GetNamedPipeHandleStateW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, 0) &&
        GetLastError() == ERROR_PIPE_NOT_CONNECTED) {
        Close();
        return false;
    }
    return true;
}

void CTelvaCachePipe::Close() {
    Locked lock(m_lock);
    if (IsValid(m_hPipe)) {
        DisconnectNamedPipe(m_hPipe);
        CloseHandle(m_hPipe);
    }
    m_hPipe = INVALID_HANDLE_VALUE;
    if (m_hEvent)
        CloseHandle(m_hEvent);
    m_hEvent = nullptr;
}

// Issues the transaction: true when it completed at once or is under way (error 997).
bool CTelvaCachePipe::Send(const TelvaPipeRequest& request, TelvaPipeReply* reply, DWORD& error) {
    std::memset(&m_overlapped, 0, sizeof(m_overlapped));
    m_overlapped.hEvent = m_hEvent;
    DWORD bytes = 0;
    if (TransactNamedPipe(m_hPipe, const_cast<TelvaPipeRequest*>(&request), sizeof(request), reply,
                          sizeof(*reply), &bytes, &m_overlapped)) {
        error = ERROR_SUCCESS;
        return true;
    }
    error = GetLastError();
    return error == ERROR_IO_PENDING;
}

bool CTelvaCachePipe::WaitForReply(int command) {
    const DWORD timeout = command == TELVA_PIPE_MENU_TEXT ? kTelvaPipeTextTimeoutMs : kTelvaPipeTimeoutMs;
    DWORD bytes = 0;
    if (WaitForSingleObject(m_hEvent, timeout) == WAIT_OBJECT_0 &&
        GetOverlappedResult(m_hPipe, &m_overlapped, &bytes, FALSE))
        return bytes == sizeof(TelvaPipeReply);
    // Abandoned: the request is cancelled and waited for, so the caller's reply buffer is
    // never written after we return; the connection goes, so a late reply cannot be read
    // as the answer to a later request.
    if (CancelIo(m_hPipe))
        GetOverlappedResult(m_hPipe, &m_overlapped, &bytes, TRUE);
    Close();
    return false;
}

bool CTelvaCachePipe::Transact(std::wstring path, TelvaPipeReply* reply, int command, int parameter) {
    if (!reply)
        return false;
    TelvaPipeRequest request;
    if (!BuildRequest(request, path, command, parameter))
        return false;
    if (!EnsureConnected())
        return false;
    Locked lock(m_lock);
    DWORD error = ERROR_SUCCESS;
    if (!Send(request, reply, error)) {
        // The server may have restarted since the last request: one new connection.
        Close();
        if (!EnsureConnected())
            return false;
        if (!Send(request, reply, error)) {
            Close();
            return false;
        }
    }
    if (error != ERROR_SUCCESS)
        return WaitForReply(command);
    // Answered at once; a reply of the wrong size is no answer.
    if (m_overlapped.InternalHigh == sizeof(TelvaPipeReply))
        return true;
    Close();
    return false;
}
