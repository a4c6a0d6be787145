// The FTP connection's login, command channel, features, metadata exchanges, access
// probe and keep-alive thread.
#include "WinInetConnection.h"

#include "OstraTransports.h"
#include "VHelpers.h"
#include "VTextConvert.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The pause between two NOOPs, measured from the end of one exchange. StopKeepAlive cuts it short
// through the event, so a stop never waits for the pause to run out.
constexpr DWORD kKeepAliveMs = 30000;
// How long StopKeepAlive waits for the thread to end by itself before it ends it by force.
constexpr DWORD kKeepAliveStopMs = 3000;
// The text limit of paths and commands handed to WinINet, terminator included.
constexpr int kNarrowBytes = 2084;

} // namespace

// The result is null when there is no memory for the object, so it has to be tested before use.
CVConnection* VNewWinInetConnection() {
    return new (std::nothrow) CVWinInetConnection;
}

// The critical section comes first because every CommandLock needs it. A failed InternetOpenW is
// not reported here: m_hInternet stays null, Open then answers -1, and Reconnect tries to open the
// handle again.
CVWinInetConnection::CVWinInetConnection() {
    InitializeCriticalSection(&m_csCommand);
    m_hInternet = InternetOpenW(L"Ostra WinInet Agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    m_nConnectionType = OSTRA_CONNECTION_FTP;
}

// The order matters: the keep-alive thread uses the lock and the FTP handle, so it ends first. The
// FTP handle goes before the internet handle it was made from. The inner scope releases the lock
// before the critical section is deleted.
CVWinInetConnection::~CVWinInetConnection() {
    StopKeepAlive();
    {
        CommandLock lock(*this);
        if (m_hFtp)
            InternetCloseHandle(m_hFtp);
        m_hFtp = nullptr;
    }
    if (m_hInternet)
        InternetCloseHandle(m_hInternet);
    m_hInternet = nullptr;
    // The framework's destructor then deletes the objects still open; theirs close their
    // own handles and reach nothing of this connection.
    DeleteCriticalSection(&m_csCommand);
}

// "/pub" and "a" give "/pub/a", and "/" and "a" give "/a". An empty name gives the folder with its
// closing slash, "/pub/", the form the access probes use to enter a folder.
std::wstring CVWinInetConnection::JoinServerPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'/')
        return folder + name;
    return folder + L"/" + name;
}

// Root "/" with "/a" gives "/a", root "/pub" with "a" gives "/pub/a", and the remaining cases need
// only plain joining. An empty path gives the root folder itself, so a caller that must not touch
// the root has to rule that out first.
std::wstring CVWinInetConnection::ServerPath(const std::wstring& path) const {
    const std::wstring& root = m_strRootFolder;
    if (!root.empty() && root.back() == L'/' && !path.empty() && path[0] == L'/')
        return root + path.substr(1);
    if (!root.empty() && root.back() != L'/' && !path.empty() && path[0] != L'/')
        return root + L"/" + path;
    return root + path;
}

// The answer holds only for the moment of the test, as the lock is released on return. A sequence
// that needs the login to last must hold the lock itself and test m_hFtp under it, as
// GetFolderAccessRight does.
bool CVWinInetConnection::LoggedIn() {
    CommandLock lock(*this);
    return m_hFtp != nullptr;
}

// On failure `out` stays as it was and the last error is set here, so callers can pass on
// GetLastError(). A null text fails in the same way as one that is too long.
bool CVWinInetConnection::Narrow(LPCWSTR text, std::string& out) const {
    char buffer[kNarrowBytes];
    if (!text || !VToNarrow(text, buffer, m_nFeatures[VFTP_UTF8] ? TRUE : FALSE)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    out = buffer;
    return true;
}

// A name that cannot be converted becomes an empty text, so the caller never reads a half-written
// buffer. The test of `chars` keeps the terminator out of a buffer without room.
void CVWinInetConnection::Wide(LPCSTR text, LPWSTR out, int chars) const {
    if (!VToWide(text, out, chars, m_nFeatures[VFTP_UTF8] ? TRUE : FALSE) && chars > 0)
        out[0] = 0;
}

// The new login stays in the local handle until its folder has been entered. Only then are the
// members filled, so an attempt that fails before that point leaves the connection logged out with
// its stored account and root unchanged.
int CVWinInetConnection::Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption,
                              DWORD dwFlags, LPCWSTR, LPCWSTR, int*, LONG*, DWORD*, OstraNASAddressInfo*,
                              int*, OstraTwoStepInfo*, BOOL) {
    if (!m_hInternet || LoggedIn())
        return -1;
    if (dwFlags & 0x1)
        return ERROR_INVALID_PARAMETER;
    std::wstring scheme, host, path;
    INTERNET_PORT port = 0;
    // A scheme the URL functions do not know (ftps) is as much another scheme as http.
    if (int code = VCanonicalizeUrl(lpUrl, scheme, host, port, path))
        return code == ERROR_INTERNET_UNRECOGNIZED_SCHEME ? ERROR_INVALID_PARAMETER : code;
    if (!win32::EqualsNoCase(scheme, L"ftp"))
        return ERROR_INVALID_PARAMETER;
    // A URL without a path names the server's top folder.
    if (path.empty())
        path = L"/";
    HINTERNET ftp = InternetConnectW(m_hInternet, host.c_str(), port, lpUserName, lpPassword,
                                     INTERNET_SERVICE_FTP, (dwFlags & 0x4) ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (!ftp)
        return MapConnectError(GetLastError());
    std::string folder;
    BOOL entered = FALSE;
    {
        CommandLock lock(*this);
        // The folder is entered on the new handle directly, because SetCurrentDirectory would use
        // m_hFtp, which is still null. This also proves that the URL names a folder this account
        // can enter.
        entered = Narrow(path.c_str(), folder) && FtpSetCurrentDirectoryA(ftp, folder.c_str());
    }
    if (!entered) {
        // The error is read before the handle is closed, since closing may set another one.
        const int error = static_cast<int>(GetLastError());
        InternetCloseHandle(ftp);
        return error;
    }
    std::wstring root = path;
    if (root.size() > 1 && root.back() == L'/')
        root.pop_back();
    const std::wstring prefix = scheme + L"://" + host + L":" + std::to_wstring(port);
    SetPath((prefix + root).c_str(), lpUserName, lpPassword, nOption, dwFlags);
    {
        CommandLock lock(*this);
        m_hFtp = ftp;
        // A std::wstring cannot be built from a null pointer, so a missing user name or password
        // is stored as an empty text.
        m_strUserName = lpUserName ? lpUserName : L"";
        m_strPassword = lpPassword ? lpPassword : L"";
        m_strScheme = scheme;
        m_strHost = host;
        m_wPort = port;
        m_dwOpenFlags = dwFlags;
        m_strRootFolder = root;
        m_strAddressPrefix = prefix;
    }
    // This needs m_hFtp in place, as it tests the login first. It runs before the keep-alive
    // thread starts, so no NOOP falls among its commands. Neither step's result changes that of
    // Open: the login stands without features or thread.
    DetectFeatures();
    if (dwFlags & 0x2)
        StartKeepAlive();
    const int ftpScheme = OSTRA_SCHEME_FTP;
    SetConnectionScheme(&ftpScheme);
    return 0;
}

// The thread is stopped before the lock is taken. With the lock held, a thread waiting for it
// could not end, and the stop would run into its time limit. The keep-alive is over even when the
// result is an error.
int CVWinInetConnection::Close(int) {
    StopKeepAlive();
    CommandLock lock(*this);
    if (!m_hInternet || !m_hFtp)
        return -1;
    // If the handle does not close, it and the root stay stored, so the connection still counts as
    // logged in.
    if (!InternetCloseHandle(m_hFtp))
        return static_cast<int>(GetLastError());
    m_hFtp = nullptr;
    ClearPath();
    // The host goes with the login, so after Close a new login needs Open: Reconnect would find no
    // server name to use.
    m_strScheme.clear();
    m_strHost.clear();
    m_wPort = 0;
    m_strRootFolder.clear();
    m_strAddressPrefix.clear();
    return 0;
}

// Replaces the FTP handle only. The root folder and the feature flags stay as Open set them, and
// neither FEAT nor HELP is sent again.
int CVWinInetConnection::Reconnect(LONG*) {
    StopKeepAlive();
    if (!m_hInternet)
        m_hInternet =
            InternetOpenW(L"Ostra WinInet Agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    std::wstring host, user, password;
    INTERNET_PORT port;
    DWORD flags;
    {
        CommandLock lock(*this);
        // An old handle that does not close stays in m_hFtp, and the result is -1 rather than a
        // second login beside it.
        if (m_hFtp && InternetCloseHandle(m_hFtp))
            m_hFtp = nullptr;
        if (!m_hInternet || m_hFtp)
            return -1;
        // The login data is copied under the lock and the connect runs without it, so a slow
        // server does not hold up other threads at the lock.
        host = m_strHost;
        user = m_strUserName;
        password = m_strPassword;
        port = m_wPort;
        flags = m_dwOpenFlags;
    }
    HINTERNET ftp = InternetConnectW(m_hInternet, host.c_str(), port, user.c_str(), password.c_str(),
                                     INTERNET_SERVICE_FTP, (flags & 0x4) ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (!ftp)
        return MapConnectError(GetLastError());
    {
        CommandLock lock(*this);
        m_hFtp = ftp;
    }
    // The error of starting the thread is passed on here, unlike in Open, so a non-zero result can
    // come with a login that was made.
    return (flags & 0x2) ? StartKeepAlive() : 0;
}

int CVWinInetConnection::IsSupportSetFileTime() {
    return m_nFeatures[VFTP_MFMT] ? 1 : 0;
}

int CVWinInetConnection::IsSupportGetFileTime() {
    // The || binds before the ?, so either feature alone gives 1. GetPathTime does not look at
    // these flags: it simply tries both commands.
    return m_nFeatures[VFTP_MDTM] || m_nFeatures[VFTP_MLST] ? 1 : 0;
}

int CVWinInetConnection::GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                                        OstraConnectionInformation* pInfo) {
    int code = CVConnectionBase::GetInformation(dwFlags, lpPath, pbCancel, pInfo);
    // The access right is asked for only with one of these two bits and only after the framework's
    // part succeeded, because it costs several commands and may store a probe file on the server.
    if (code == 0 && (dwFlags & (0x40000000 | 0x8)))
        code = GetFolderAccessRight(&pInfo->nAccessRight);
    return code;
}

// The command channel.

int CVWinInetConnection::SendCommand(LPCWSTR lpCommand) {
    if (!lpCommand)
        return 0;
    std::string text;
    if (!Narrow(lpCommand, text))
        return 0;
    text = VFtpDoublePercent(text);
    // The length is tested again because doubling can nearly double it: a command of 1100 "%"
    // passes Narrow but comes out at 2200 characters and is refused here.
    if (text.size() >= static_cast<size_t>(kNarrowBytes)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    CommandLock lock(*this);
    // FALSE asks for no data connection: the answer arrives on the control channel and is read
    // with GetLastReply. A reply that reports an error makes the call fail, but its text can still
    // be read.
    return FtpCommandA(m_hFtp, FALSE, FTP_TRANSFER_TYPE_BINARY, text.c_str(), 0, nullptr) ? 1 : 0;
}

// WinINet keeps the reply text per thread. This must therefore run on the thread that sent the
// command and before that thread sends another, but it needs no lock.
int CVWinInetConnection::GetLastReply(LPWSTR lpBuffer) {
    if (!lpBuffer)
        return ERROR_INVALID_PARAMETER;
    // Emptied first, so that a caller which ignores the result parses an empty text, one without a
    // reply code, when no reply can be fetched.
    lpBuffer[0] = 0;
    DWORD code = 0, length = 0;
    // The first call has no buffer and only yields the length; the second copies the text. One
    // character more is reserved for the terminator.
    InternetGetLastResponseInfoW(&code, nullptr, &length);
    std::unique_ptr<WCHAR[]> reply(new (std::nothrow) WCHAR[length + 1]);
    if (!reply)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD room = length + 1;
    if (!InternetGetLastResponseInfoW(&code, reply.get(), &room))
        return 0;
    // A reply longer than the buffer is cut: the parts the connection reads come first.
    wcsncpy(lpBuffer, reply.get(), kReplyChars - 1);
    // wcsncpy writes no terminator when it cuts: of a reply of 3000 characters the first 2083 stay
    // and this ends them.
    lpBuffer[kReplyChars - 1] = 0;
    return 0;
}

// This moves the folder of the FTP session, not that of the process, and every later command with
// a relative name depends on it. The null test comes first because OnePath takes a std::wstring.
int CVWinInetConnection::SetCurrentDirectory(LPCWSTR lpFolder) {
    return lpFolder && OnePath(lpFolder, &FtpSetCurrentDirectoryA) ? 1 : 0;
}

namespace {

// Numbers and times are copied as they are; only the two names need converting. The lengths
// passed, MAX_PATH and 14, are those of the name arrays in WIN32_FIND_DATAW.
void WideEntry(const CVWinInetConnection& c, const WIN32_FIND_DATAA& narrow, WIN32_FIND_DATAW* wide) {
    wide->dwFileAttributes = narrow.dwFileAttributes;
    wide->ftCreationTime = narrow.ftCreationTime;
    wide->ftLastAccessTime = narrow.ftLastAccessTime;
    wide->ftLastWriteTime = narrow.ftLastWriteTime;
    wide->nFileSizeHigh = narrow.nFileSizeHigh;
    wide->nFileSizeLow = narrow.nFileSizeLow;
    wide->dwReserved0 = narrow.dwReserved0;
    wide->dwReserved1 = narrow.dwReserved1;
    c.Wide(narrow.cFileName, wide->cFileName, MAX_PATH);
    c.Wide(narrow.cAlternateFileName, wide->cAlternateFileName, 14);
}

} // namespace

// Null may also mean an empty folder, with ERROR_NO_MORE_FILES as the last error. An FTP session
// carries one listing at a time, so the handle must go to CloseEntries before the next listing
// starts.
HINTERNET CVWinInetConnection::FindFirstEntry(LPCWSTR lpPattern, DWORD dwFlags, WIN32_FIND_DATAW* pEntry) {
    std::string pattern;
    if (!Narrow(lpPattern, pattern))
        return nullptr;
    WIN32_FIND_DATAA narrow{};
    HINTERNET find;
    {
        CommandLock lock(*this);
        find = FtpFindFirstFileA(m_hFtp, pattern.c_str(), &narrow, dwFlags, 0);
    }
    if (find && pEntry)
        WideEntry(*this, narrow, pEntry);
    return find;
}

// An error, the end of the listing included, leaves *pEntry as it was, so a loop has to test the
// result before it uses the entry.
int CVWinInetConnection::FindNextEntry(HINTERNET hFind, WIN32_FIND_DATAW* pEntry) {
    WIN32_FIND_DATAA narrow{};
    BOOL found;
    {
        CommandLock lock(*this);
        found = InternetFindNextFileA(hFind, &narrow);
    }
    if (!found)
        return static_cast<int>(GetLastError());
    if (pEntry)
        WideEntry(*this, narrow, pEntry);
    return 0;
}

int CVWinInetConnection::CloseEntries(HINTERNET hFind) {
    return InternetCloseHandle(hFind) ? 0 : static_cast<int>(GetLastError());
}

// Metadata exchanges.

int CVWinInetConnection::GetTimeByMDTM(LPCWSTR lpServerPath, FILETIME* pTime) {
    std::string path;
    if (!Narrow(lpServerPath, path))
        return -1;
    const std::string command = "MDTM " + VFtpDoublePercent(path);
    WCHAR reply[kReplyChars];
    {
        CommandLock lock(*this);
        // The result of the call is not needed: the reply decides. A refusal such as "550 ..."
        // does not begin with 213, so the parser turns it into -1.
        FtpCommandA(m_hFtp, FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 0, nullptr);
    }
    GetLastReply(reply);
    return VFtpParseMdtmReply(reply, pTime);
}

// Asks for the item by its bare name from inside its folder, then goes back to the root folder.
// The current folder is therefore changed even when no time was found.
int CVWinInetConnection::GetTimeByMLST(LPCWSTR lpServerPath, FILETIME* pTime) {
    if (!lpServerPath)
        return -1;
    const std::wstring full = lpServerPath;
    const size_t slash = full.rfind(L'/');
    // "/pub/a.txt" splits into "/pub" and "a.txt". A path without a slash serves as folder and
    // name alike.
    std::wstring folder = slash == std::wstring::npos ? full : full.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    // An item of the server's top folder: its folder is "/".
    if (slash == 0)
        folder = L"/";
    std::string narrowName;
    // Converted before the folder changes, so a name that does not fit leaves the server's current
    // folder alone.
    if (!Narrow(name.c_str(), narrowName))
        return -1;
    const std::string command = "MLST \"" + VFtpDoublePercent(narrowName) + "\"";
    WCHAR reply[kReplyChars];
    // The exchange runs in the item's folder: no other call may move the folder meanwhile.
    CommandLock lock(*this);
    if (!SetCurrentDirectory(folder.c_str()))
        return -1;
    FtpCommandA(m_hFtp, FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 0, nullptr);
    // The reply has to be fetched before the way back to the root folder, whose own reply would
    // replace it.
    GetLastReply(reply);
    const int result = VFtpParseMlstReply(reply, pTime);
    SetCurrentDirectory(m_strRootFolder.c_str());
    return result;
}

int CVWinInetConnection::GetPathTime(LPCWSTR lpServerPath, FILETIME* pTime) {
    if (!LoggedIn())
        return -1;
    // MDTM comes first because it takes the full path and leaves the current folder alone, while
    // MLST moves it.
    if (GetTimeByMDTM(lpServerPath, pTime) == 0)
        return 0;
    return GetTimeByMLST(lpServerPath, pTime);
}

int CVWinInetConnection::SetTimeByMFMT(LPCWSTR lpServerPath, const FILETIME& time) {
    SYSTEMTIME st{};
    std::string path;
    if (!FileTimeToSystemTime(&time, &st))
        return static_cast<int>(GetLastError());
    if (!Narrow(lpServerPath, path))
        return static_cast<int>(GetLastError());
    char stamp[32];
    // The parts are in UTC, as FileTimeToSystemTime gives them, and padded with zeros: 5 March
    // 2024, 07:08:09 becomes "20240305070809". Fractions of a second are dropped.
    snprintf(stamp, sizeof(stamp), "%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    const std::string command = std::string("MFMT ") + stamp + " " + VFtpDoublePercent(path);
    if (command.size() >= 3108) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    BOOL done;
    {
        CommandLock lock(*this);
        done = FtpCommandA(m_hFtp, FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 0, nullptr);
    }
    // Saved before the reply is read, because the WinINet calls in GetLastReply can change the
    // last error.
    const DWORD error = done ? 0 : GetLastError();
    WCHAR reply[kReplyChars];
    GetLastReply(reply);
    return static_cast<int>(error);
}

int CVWinInetConnection::GetSizeBySIZE(LPCWSTR lpServerPath, LONGLONG* pSize) {
    if (!lpServerPath)
        return ERROR_INVALID_PARAMETER;
    const std::wstring command = std::wstring(L"SIZE ") + lpServerPath;
    WCHAR reply[kReplyChars];
    const int sent = SendCommand(command.c_str());
    const DWORD error = sent ? 0 : GetLastError();
    // ERROR_INTERNET_EXTENDED_ERROR means that the server did answer, with an error reply, so the
    // reply is still examined. With any other error, such as a time-out or a path that does not
    // fit, there is no reply to judge.
    if (!sent && error != ERROR_INTERNET_EXTENDED_ERROR)
        return static_cast<int>(error);
    GetLastReply(reply);
    return VFtpParseSizeReply(reply, pSize) ? 0 : ERROR_FILE_NOT_FOUND;
}

// Access right.

bool CVWinInetConnection::ProbeNameTaken(const std::wstring& folder, const std::wstring& probe) {
    // Held over all three tests, since the last one moves the current folder and back. Each test
    // runs only when those before it found nothing.
    CommandLock lock(*this);
    LONGLONG size = 0;
    if (GetSizeBySIZE(probe.c_str(), &size) == 0)
        return true;
    if (SendCommand((L"STAT " + probe).c_str())) {
        WCHAR reply[kReplyChars];
        GetLastReply(reply);
        const size_t slash = probe.rfind(L'/');
        if (VFtpStatListsName(reply, probe.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str()))
            return true;
    }
    // A folder may have no size and an empty STAT listing, but it can be entered. Having got in,
    // the next call returns to `folder`.
    if (!SetCurrentDirectory(probe.c_str()))
        return false;
    SetCurrentDirectory(JoinServerPath(folder, L"").c_str());
    return true;
}

// Sets 2 when a probe file could be stored, 1 when the folder can only be listed and 0 when
// neither works. The result itself is 0 in all three cases.
int CVWinInetConnection::ProbeFolderAccess(const std::wstring& folder, int* pRight) {
    CommandLock lock(*this);
    // FTP stores over whatever holds a name: a user's item of the probe's name is left
    // alone, and only the probe stored here is deleted.
    for (int attempt = 0; attempt < kAccessProbeAttempts; ++attempt) {
        const std::wstring probe = JoinServerPath(folder, VAccessProbeName(attempt));
        if (ProbeNameTaken(folder, probe))
            continue;
        HINTERNET transfer = OpenTransfer(probe, GENERIC_WRITE);
        // A refused store ends the attempts, and the listing below decides. A name already taken
        // only leads to the next name.
        if (!transfer)
            break;
        // The transfer must be closed before the deletion: while it is open, the session takes no
        // other command.
        InternetCloseHandle(transfer);
        DeleteServerFile(probe);
        *pRight = 2;
        return 0;
    }
    // A listing that starts shows the right to read, an empty folder's as well.
    WIN32_FIND_DATAW entry;
    HINTERNET find = FindFirstEntry(JoinServerPath(folder, L"").c_str(), 0, &entry);
    *pRight = find || GetLastError() == ERROR_NO_MORE_FILES ? 1 : 0;
    if (find)
        CloseEntries(find);
    return 0;
}

int CVWinInetConnection::GetFolderAccessRight(int* pRight) {
    if (!pRight)
        return ERROR_INVALID_PARAMETER;
    // Taken before m_hFtp is tested, so the login cannot be closed between the test and the last
    // probe.
    CommandLock lock(*this);
    if (!m_hFtp)
        return -1;
    // Both the root folder and "/" must let the account in. The session then stands in "/", which
    // does no harm because the probes use full paths.
    if (!SetCurrentDirectory(JoinServerPath(m_strRootFolder, L"").c_str()) || !SetCurrentDirectory(L"/")) {
        *pRight = 0;
        return ERROR_FILE_NOT_FOUND;
    }
    return ProbeFolderAccess(m_strRootFolder, pRight);
}

// WinINet calls with a server path.

HINTERNET CVWinInetConnection::OpenTransfer(const std::wstring& path, DWORD dwAccess) {
    std::string narrow;
    if (!Narrow(path.c_str(), narrow))
        return nullptr;
    // The lock covers only the opening. The handle outlives it, and the caller must close it
    // before the session can do anything else.
    CommandLock lock(*this);
    return FtpOpenFileA(m_hFtp, narrow.c_str(), dwAccess, FTP_TRANSFER_TYPE_BINARY, 0);
}

// The path is converted before the lock is taken, and one that does not fit sends nothing. The
// pointer lets the folder change, both deletions and the folder creation share these steps.
BOOL CVWinInetConnection::OnePath(const std::wstring& path, BOOL (*call)(HINTERNET, LPCSTR)) {
    std::string narrow;
    if (!Narrow(path.c_str(), narrow))
        return FALSE;
    CommandLock lock(*this);
    return call(m_hFtp, narrow.c_str());
}

BOOL CVWinInetConnection::DeleteServerFile(const std::wstring& path) {
    return OnePath(path, &FtpDeleteFileA);
}

BOOL CVWinInetConnection::CreateServerFolder(const std::wstring& path) {
    return OnePath(path, &FtpCreateDirectoryA);
}

BOOL CVWinInetConnection::RemoveServerFolder(const std::wstring& path) {
    return OnePath(path, &FtpRemoveDirectoryA);
}

BOOL CVWinInetConnection::RenameServerPath(const std::wstring& from, const std::wstring& to) {
    std::string a, b;
    // Both names are converted before anything is sent, so one that does not fit leaves the server
    // untouched.
    if (!Narrow(from.c_str(), a) || !Narrow(to.c_str(), b))
        return FALSE;
    CommandLock lock(*this);
    return FtpRenameFileA(m_hFtp, a.c_str(), b.c_str());
}

// Features and keep-alive.

int CVWinInetConnection::DetectFeatures() {
    // Cleared before the commands go out, so flags of an earlier login neither survive nor steer
    // the text conversion of this one.
    for (int& flag : m_nFeatures)
        flag = 0;
    if (!LoggedIn())
        return -1;
    WCHAR reply[kReplyChars];
    int found[VFTP_FEATURE_COUNT] = {};
    // Both replies add to the same flags, so a server that refuses FEAT can still show its
    // features through HELP.
    for (LPCWSTR command : {L"FEAT", L"HELP"}) {
        SendCommand(command);
        GetLastReply(reply);
        VFtpMatchFeatureWords(reply, found);
    }
    // The text conversions read the UTF8 flag: it changes only once both replies are in.
    memcpy(m_nFeatures, found, sizeof(found));
    return 0;
}

int CVWinInetConnection::StartKeepAlive() {
    // The event resets itself after one wait and starts unsignalled, so the first pause lasts its
    // full time unless a stop comes.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return static_cast<int>(GetLastError());
    // The flag and the event must be in place before the thread exists: the loop reads both at
    // once and ends when it finds the flag set or the event missing.
    m_bStopKeepAlive.store(0);
    m_hKeepAliveEvent = event;
    HANDLE thread = CreateThread(nullptr, 0, KeepAliveThread, this, 0, nullptr);
    if (!thread) {
        const int error = static_cast<int>(GetLastError());
        CloseHandle(event);
        m_hKeepAliveEvent = nullptr;
        return error;
    }
    m_hKeepAliveThread = thread;
    return 0;
}

int CVWinInetConnection::StopKeepAlive() {
    if (!m_hKeepAliveThread)
        return -1;
    // The flag is set before the event. In the other order the thread could wake, find the flag
    // still 0 and go into another full pause.
    m_bStopKeepAlive.store(1);
    SetEvent(m_hKeepAliveEvent);
    // A NOOP in progress ends within the FTP layer's time-outs; a thread still in one
    // after the wait is ended through the platform, which returns it from its call with
    // the lock released before the handle it used is closed.
    if (WaitForSingleObject(m_hKeepAliveThread, kKeepAliveStopMs) != WAIT_OBJECT_0)
        TerminateThread(m_hKeepAliveThread, 0);
    CloseHandle(m_hKeepAliveThread);
    m_hKeepAliveThread = nullptr;
    // Closed only after the thread is over, because the thread waits on this event.
    CloseHandle(m_hKeepAliveEvent);
    m_hKeepAliveEvent = nullptr;
    return 0;
}

// The thread works on the bare object pointer, so the object must outlive it; the destructor
// ensures this by stopping the thread first.
DWORD WINAPI CVWinInetConnection::KeepAliveThread(LPVOID lpParameter) {
    static_cast<CVWinInetConnection*>(lpParameter)->KeepAliveLoop();
    return 1;
}

void CVWinInetConnection::KeepAliveLoop() {
    WCHAR reply[kReplyChars];
    while (!m_bStopKeepAlive.load()) {
        {
            CommandLock lock(*this);
            // Tested again under the lock, since a stop may have come while the thread waited for
            // it.
            if (!m_hFtp || m_bStopKeepAlive.load())
                break;
            SendCommand(L"NOOP");
        }
        // Read outside the lock, as the reply belongs to this thread. A refused NOOP does not end
        // the loop.
        GetLastReply(reply);
        if (!m_hKeepAliveEvent) {
            m_bStopKeepAlive.store(1);
            break;
        }
        // A time-out leads to the next NOOP, and a signal leads back to the loop's own test of the
        // stop flag. Only a failed wait ends the loop here, which would otherwise send NOOPs
        // without a pause.
        if (WaitForSingleObject(m_hKeepAliveEvent, kKeepAliveMs) == WAIT_FAILED)
            break;
    }
}
