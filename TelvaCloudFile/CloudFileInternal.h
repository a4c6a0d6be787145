// What the parts of the cloud-files library share: its diagnostics, the connection table
// and the helpers of paths, handles and results.
#pragma once

#include "TelvaCloudFile.h"

#include "CloudFilter.h"

#include <map>
#include <memory>
#include <string>

namespace telvacloud {

// Writes one diagnostic line (the format ends with "\n") to standard output. The stream
// stays byte-oriented, so the lines mix with the process's other output.
void WriteDiagnostic(const std::wstring& line);
template <class... Args> void Diag(LPCWSTR format, const Args&... args) {
    WriteDiagnostic(win32::FormatW(format, args...));
}

// Runs the body of an export or a platform callback. Only a lack of memory can raise an
// exception here, and none may leave the library: the call then answers `onFailure`.
template <class Body, class Result> Result Guard(Body&& body, Result onFailure) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// The HRESULT of the calling thread's last Win32 error.
inline HRESULT LastErrorResult() {
    return HRESULT_FROM_WIN32(GetLastError());
}

// "\\?\" before a path of five or more characters that does not begin with it.
std::wstring AddLongPathPrefix(const std::wstring& path);

// A handle the library opened itself, closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE* Out() {
        Close();
        return &m_handle;
    }
    HANDLE Get() const { return m_handle; }
    void Close() {
        if (m_handle != INVALID_HANDLE_VALUE && m_handle)
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// One connection of a sync root with the caller's callbacks.
class SyncRootConnection {
public:
    SyncRootConnection();

    // Connects through the platform; 0 or its failure (logged).
    HRESULT Connect(LPCWSTR path, LPVOID context);
    // Disconnects through the platform; 0 or its failure (logged).
    HRESULT Disconnect();

    std::wstring path;
    LPVOID context = nullptr;
    LONGLONG key = -1;
    CF_CALLBACK_REGISTRATION registration[3];
    std::map<int, CloudFileCallback> callbacks; // by the caller's type
};

// The connection of a key, or null when the key is -1 or not in the table. The record
// stays valid while the caller holds it, also when it is disconnected meanwhile.
std::shared_ptr<SyncRootConnection> FindConnection(LONGLONG key);

// Answers a platform request of a connection (vcExecuteAction after its checks).
HRESULT ExecuteOnConnection(const SyncRootConnection& connection, LONGLONG transferKey, DWORD actionType,
                            LONG status, LPCVOID buffer, LONGLONG offset, LONGLONG length);

// The caller's Win32-style completion status as the platform's status.
NTSTATUS MapCompletionStatus(LONG status);

} // namespace telvacloud
