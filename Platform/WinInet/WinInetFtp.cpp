// The WinINet FTP calls over the sessions of FtpSession.cpp: the handle kinds and the
// checks of each call.
#include "WinInet.h"

#include "FtpListing.h"
#include "FtpSession.h"

#include "Clock.h"
#include "Handles.h"
#include "LastError.h"
#include "Text.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using wininet::FtpSession;

enum class InternetKind { Root, Session, Find, File };

struct InternetObject : win32::KernelObject {
    explicit InternetObject(InternetKind kind) : KernelObject(win32::ObjectKind::Other), kind(kind) {}
    InternetKind kind;
};

struct RootObject : InternetObject {
    RootObject() : InternetObject(InternetKind::Root) {}
    std::wstring agent;
};

struct SessionObject : InternetObject {
    SessionObject() : InternetObject(InternetKind::Session) {}
    std::shared_ptr<FtpSession> session;
};

struct FindObject : InternetObject {
    FindObject() : InternetObject(InternetKind::Find) {}
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

struct FileObject : InternetObject {
    FileObject() : InternetObject(InternetKind::File) {}
    ~FileObject() override {
        // A handle dropped without InternetCloseHandle still frees the session.
        if (session)
            session->CloseTransfer(id);
    }
    std::shared_ptr<FtpSession> session;
    uint64_t id = 0;
};

template <class T> std::shared_ptr<T> Lookup(HINTERNET handle, InternetKind kind) {
    auto object = std::dynamic_pointer_cast<InternetObject>(win32::LookupHandle(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

std::shared_ptr<FtpSession> SessionOf(HINTERNET handle) {
    auto object = Lookup<SessionObject>(handle, InternetKind::Session);
    return object ? object->session : nullptr;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool Empty(LPCSTR text) {
    return !text || !text[0];
}

std::string Narrow(LPCWSTR text) {
    return text ? win32::WideToUtf8(text) : std::string();
}

// The folder to list and the last part that chooses the entries.
void SplitSearch(const std::string& search, std::string& folder, std::string& pattern) {
    const size_t slash = search.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        pattern = search;
    } else {
        folder = slash == 0 ? "/" : search.substr(0, slash);
        pattern = search.substr(slash + 1);
    }
}

// A call of a session with one path.
BOOL OnePath(HINTERNET hConnect, LPCSTR path, bool (FtpSession::*call)(const std::string&)) {
    auto session = SessionOf(hConnect);
    if (!session)
        return FALSE;
    if (Empty(path))
        return Fail(ERROR_INVALID_PARAMETER);
    return ((*session).*call)(path) ? TRUE : FALSE;
}

bool Chosen(const std::string& pattern, const std::string& name) {
    if (pattern.empty())
        return true;
    return wininet::HasWildcard(pattern) ? wininet::MatchesPattern(pattern, name) : pattern == name;
}

} // namespace

HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD, LPCWSTR, LPCWSTR, DWORD) {
    auto root = std::make_shared<RootObject>();
    root->agent = lpszAgent ? lpszAgent : L"";
    return static_cast<HINTERNET>(win32::InsertHandle(root));
}

HINTERNET InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                           DWORD_PTR) {
    if (!Lookup<RootObject>(hInternet, InternetKind::Root))
        return nullptr;
    if (dwService != INTERNET_SERVICE_FTP || !lpszServerName || !lpszServerName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FtpSession::Login login;
    login.host = Narrow(lpszServerName);
    // An IPv6 address may come as a URL writes it.
    if (login.host.size() > 2 && login.host.front() == '[' && login.host.back() == ']')
        login.host = login.host.substr(1, login.host.size() - 2);
    login.port = nServerPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_FTP_PORT : nServerPort;
    login.user = Narrow(lpszUserName);
    login.password = Narrow(lpszPassword);
    if (login.user.empty()) {
        login.user = "anonymous";
        if (login.password.empty())
            login.password = "guest";
    }
    login.passive = (dwFlags & INTERNET_FLAG_PASSIVE) != 0;
    auto object = std::make_shared<SessionObject>();
    object->session = FtpSession::Connect(login);
    if (!object->session)
        return nullptr;
    return static_cast<HINTERNET>(win32::InsertHandle(object));
}

BOOL InternetCloseHandle(HINTERNET hInternet) {
    auto object = std::dynamic_pointer_cast<InternetObject>(win32::LookupHandle(hInternet));
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    win32::RemoveHandle(hInternet);
    switch (object->kind) {
    case InternetKind::Session:
        static_cast<SessionObject&>(*object).session->Close();
        return TRUE;
    case InternetKind::File: {
        auto& file = static_cast<FileObject&>(*object);
        auto session = std::move(file.session);
        return session->CloseTransfer(file.id) ? TRUE : FALSE;
    }
    default:
        return TRUE;
    }
}

BOOL FtpCommandA(HINTERNET hConnect, BOOL fExpectResponse, DWORD dwFlags, LPCSTR lpszCommand, DWORD_PTR,
                 HINTERNET* phFtpCommand) {
    if (phFtpCommand)
        *phFtpCommand = nullptr;
    auto session = SessionOf(hConnect);
    if (!session)
        return FALSE;
    // Commands that open a data connection of their own are not served here.
    if (fExpectResponse || Empty(lpszCommand))
        return Fail(ERROR_INVALID_PARAMETER);
    std::string command;
    for (const char* p = lpszCommand; *p; ++p) {
        command += *p;
        if (p[0] == '%' && p[1] == '%')
            ++p;
    }
    const DWORD type = dwFlags & 3;
    return session->Command(command, type == FTP_TRANSFER_TYPE_BINARY  ? 'I'
                                     : type == FTP_TRANSFER_TYPE_ASCII ? 'A'
                                                                       : 0)
               ? TRUE
               : FALSE;
}

BOOL InternetGetLastResponseInfoW(LPDWORD lpdwError, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength) {
    if (!lpdwBufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    const auto& reply = wininet::LastThreadReply();
    const std::wstring text = win32::Utf8ToWide(reply.text);
    if (lpdwError)
        *lpdwError = static_cast<DWORD>(reply.code);
    if (!lpszBuffer || *lpdwBufferLength < text.size() + 1) {
        *lpdwBufferLength = static_cast<DWORD>(text.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(lpszBuffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *lpdwBufferLength = static_cast<DWORD>(text.size());
    return TRUE;
}

BOOL FtpSetCurrentDirectoryA(HINTERNET hConnect, LPCSTR lpszDirectory) {
    return OnePath(hConnect, lpszDirectory, &FtpSession::ChangeFolder);
}

HINTERNET FtpFindFirstFileA(HINTERNET hConnect, LPCSTR lpszSearchFile, LPWIN32_FIND_DATAA lpFindFileData,
                            DWORD, DWORD_PTR) {
    auto session = SessionOf(hConnect);
    if (!session)
        return nullptr;
    std::string folder, pattern;
    SplitSearch(lpszSearchFile ? lpszSearchFile : "", folder, pattern);
    std::string text;
    if (!session->List(folder, text))
        return nullptr;
    auto find = std::make_shared<FindObject>();
    for (const auto& entry : wininet::ParseListing(text, win32::SystemTimeTicks())) {
        if (!Chosen(pattern, entry.name) || entry.name.size() >= MAX_PATH)
            continue;
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = entry.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = entry.lastWrite;
        data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(entry.size) >> 32);
        data.nFileSizeLow = static_cast<DWORD>(entry.size);
        memcpy(data.cFileName, entry.name.c_str(), entry.name.size() + 1);
        find->entries.push_back(data);
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    if (lpFindFileData)
        *lpFindFileData = find->entries[0];
    find->next = 1;
    return static_cast<HINTERNET>(win32::InsertHandle(find));
}

BOOL InternetFindNextFileA(HINTERNET hFind, LPVOID lpvFindData) {
    auto find = Lookup<FindObject>(hFind, InternetKind::Find);
    if (!find)
        return FALSE;
    if (!lpvFindData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (find->next >= find->entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    *static_cast<WIN32_FIND_DATAA*>(lpvFindData) = find->entries[find->next++];
    return TRUE;
}

HINTERNET FtpOpenFileA(HINTERNET hConnect, LPCSTR lpszFileName, DWORD dwAccess, DWORD dwFlags, DWORD_PTR) {
    auto session = SessionOf(hConnect);
    if (!session)
        return nullptr;
    const bool read = (dwAccess & GENERIC_READ) != 0, write = (dwAccess & GENERIC_WRITE) != 0;
    if (Empty(lpszFileName) || read == write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto file = std::make_shared<FileObject>();
    if (!session->OpenTransfer(lpszFileName, write, (dwFlags & 3) == FTP_TRANSFER_TYPE_ASCII, file->id))
        return nullptr;
    file->session = session;
    return static_cast<HINTERNET>(win32::InsertHandle(file));
}

BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead) {
    auto file = Lookup<FileObject>(hFile, InternetKind::File);
    if (!file)
        return FALSE;
    if (!lpdwNumberOfBytesRead || (!lpBuffer && dwNumberOfBytesToRead))
        return Fail(ERROR_INVALID_PARAMETER);
    return file->session->Read(file->id, lpBuffer, dwNumberOfBytesToRead, *lpdwNumberOfBytesRead) ? TRUE
                                                                                                  : FALSE;
}

BOOL InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                       LPDWORD lpdwNumberOfBytesWritten) {
    auto file = Lookup<FileObject>(hFile, InternetKind::File);
    if (!file)
        return FALSE;
    if (!lpdwNumberOfBytesWritten || (!lpBuffer && dwNumberOfBytesToWrite))
        return Fail(ERROR_INVALID_PARAMETER);
    return file->session->Write(file->id, lpBuffer, dwNumberOfBytesToWrite, *lpdwNumberOfBytesWritten)
               ? TRUE
               : FALSE;
}

DWORD InternetSetFilePointer(HINTERNET hFile, LONG lDistanceToMove, PLONG lDistanceToMoveHigh,
                             DWORD dwMoveMethod, DWORD_PTR) {
    auto file = Lookup<FileObject>(hFile, InternetKind::File);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    int64_t distance = lDistanceToMoveHigh
                           ? static_cast<int64_t>(
                                 (static_cast<uint64_t>(static_cast<uint32_t>(*lDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove))
                           : static_cast<int64_t>(lDistanceToMove);
    int64_t position = 0;
    if (!file->session->Seek(file->id, distance, dwMoveMethod, position))
        return INVALID_SET_FILE_POINTER;
    if (lDistanceToMoveHigh)
        *lDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(position);
}

DWORD FtpGetFileSize(HINTERNET hFile, LPDWORD lpdwFileSizeHigh) {
    auto file = Lookup<FileObject>(hFile, InternetKind::File);
    int64_t size = 0;
    if (!file || !file->session->Size(file->id, size))
        return 0xFFFFFFFFu;
    if (lpdwFileSizeHigh)
        *lpdwFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

BOOL FtpDeleteFileA(HINTERNET hConnect, LPCSTR lpszFileName) {
    return OnePath(hConnect, lpszFileName, &FtpSession::DeleteFile);
}

BOOL FtpCreateDirectoryA(HINTERNET hConnect, LPCSTR lpszDirectory) {
    return OnePath(hConnect, lpszDirectory, &FtpSession::MakeFolder);
}

BOOL FtpRemoveDirectoryA(HINTERNET hConnect, LPCSTR lpszDirectory) {
    return OnePath(hConnect, lpszDirectory, &FtpSession::RemoveFolder);
}

BOOL FtpRenameFileA(HINTERNET hConnect, LPCSTR lpszExisting, LPCSTR lpszNew) {
    auto session = SessionOf(hConnect);
    if (!session)
        return FALSE;
    if (Empty(lpszExisting) || Empty(lpszNew))
        return Fail(ERROR_INVALID_PARAMETER);
    return session->Rename(lpszExisting, lpszNew) ? TRUE : FALSE;
}
