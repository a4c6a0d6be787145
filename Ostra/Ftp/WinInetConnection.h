// The FTP connection (connection type 2, scheme 4): one login to one server and account
// through WinINet, its command channel, the features the server offers, the keep-alive
// thread and the path operations. Its file and folder objects are in WinInetFile.h.
//
// Paths. The root folder is the URL's path, an absolute server path (one trailing "/"
// removed unless it is "/"); the root URL is the address prefix ("ftp://host:port") and
// the root folder. The server path of an item is the root folder and its path below it.
//
// Locking. Every WinINet call with the FTP handle is made under the command lock, a
// re-entrant lock. Sequences that depend on the server's current folder (a folder change
// and what follows it, the deletion walks, the access probes) hold it from their first
// call to their last, so another thread's folder change never falls between their steps;
// the keep-alive thread takes it for each NOOP. The open-file lock of the framework and
// the command lock are never taken in the other order.
#pragma once

#include "FtpReplies.h"
#include "VConnectionBase.h"
#include "WinInet.h"

#include <atomic>
#include <string>

class CVWinInetFileBase;

class CVWinInetConnection : public CVConnectionBase {
public:
    // Opens the internet handle ("Ostra WinInet Agent", the system's proxy settings).
    CVWinInetConnection();
    // Stops the keep-alive thread, then closes the FTP and internet handles.
    ~CVWinInetConnection() override;

    // Logs in: -1 without internet handle or when logged in already, 87 for open flags
    // with 1 or a scheme other than ftp, the URL's error, the mapped connect error, or the
    // error of entering the root folder. Open flags: 2 keeps the login alive, 4 passive.
    int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
             LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel, DWORD* pTimeoutMs,
             OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep,
             BOOL bWaitWhileBusy) override;
    // Logs out; user, password, open flags and features stay, the root and host go.
    int Close(int nWord) override;
    // Logs in again with the stored host, port and account.
    int Reconnect(LONG* pbCancel) override;
    int IsSupportSetFileTime() override;
    int IsSupportGetFileTime() override;
    int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;

    // Path operations (WinInetConnectionPaths.cpp). `dwFlags` bit 0x2: the path is a
    // URL that begins with the root URL; one that does not is refused before any command
    // (87, -1 from IsPathDirectory, 0 from IsServerPathPresent).
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    // Closes the object and deletes it when that succeeded.
    int CloseFile(CVFile* pFile) override;
    // Renames the object's item to a URL below the root and hands out an object opened
    // there (a download for a file); the old object is gone whatever the result.
    int MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags, LPCWSTR lpOpenWord,
                       LONG* pbCancel) override;
    int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                        BOOL* pbDirectory) override;
    int GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                           LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) override;
    // Non-zero when the path is a folder that can be entered or STAT lists it.
    virtual int IsServerPathPresent(DWORD dwFlags, LPCWSTR lpPath, LPCWSTR lpUnused1, LPCWSTR lpUnused2);
    // 0 when present, else the platform error; the answer into *pbPresent when given.
    virtual int IsServerPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, LPCWSTR lpUnused, LPCWSTR lpValue1,
                                      LPCWSTR lpValue2, BOOL* pbPresent);
    // Renames the first object's item to the second's path: 0, -1 or the platform error.
    virtual int RenameFile(CVFile* pFrom, CVFile* pTo, LPCWSTR lpUnused1, LPCWSTR lpUnused2);
    // Deletes the file or the whole folder tree at a URL below the root: 0; 2 when the
    // server refused a deletion; -1 for a URL outside the root (which would name the root
    // itself) or a folder that cannot be entered.
    virtual int DeleteServerPath(LPCWSTR lpPath);

    // The command channel. Commands go through FtpCommandA with their "%" doubled.
    // Non-zero when the server took the command; 0 for no text.
    int SendCommand(LPCWSTR lpCommand);
    // The calling thread's last reply into a buffer of kReplyChars: 0, or 8.
    int GetLastReply(LPWSTR lpBuffer);
    // Non-zero when the server's current folder changed.
    int SetCurrentDirectory(LPCWSTR lpFolder);
    // A listing of a pattern or path (WinINet's rules) and its first entry, or null.
    HINTERNET FindFirstEntry(LPCWSTR lpPattern, DWORD dwFlags, WIN32_FIND_DATAW* pEntry);
    // 0 and the next entry, or the platform error (18 at the end).
    int FindNextEntry(HINTERNET hFind, WIN32_FIND_DATAW* pEntry);
    int CloseEntries(HINTERNET hFind);
    // Last-write times: 0 or -1 (MDTM, MLST; GetPathTime tries both).
    int GetTimeByMDTM(LPCWSTR lpServerPath, FILETIME* pTime);
    int GetTimeByMLST(LPCWSTR lpServerPath, FILETIME* pTime);
    int GetPathTime(LPCWSTR lpServerPath, FILETIME* pTime);
    // MFMT with the last-write time: 0, or the platform error.
    int SetTimeByMFMT(LPCWSTR lpServerPath, const FILETIME& time);
    // SIZE: 0 and the size, 2 for a reply without 213, or the platform error.
    int GetSizeBySIZE(LPCWSTR lpServerPath, LONGLONG* pSize);
    // The access right of the root folder: 0, 2 (not enterable) or -1.
    int GetFolderAccessRight(int* pRight);
    // The access right of a folder by its probe (see the objects): 0 with the right.
    int ProbeFolderAccess(const std::wstring& folder, int* pRight);
    // true when anything answers to the server path `probe` in `folder`: a size, a STAT
    // listing that names it, or a folder that can be entered (the current folder is then
    // `folder` again). A probe is stored only under a name nothing holds.
    bool ProbeNameTaken(const std::wstring& folder, const std::wstring& probe);

    // WinINet calls with a server path, converted by the UTF8 flag, under the lock. Null
    // or FALSE with the platform error (206 for a path that does not fit).
    HINTERNET OpenTransfer(const std::wstring& path, DWORD dwAccess);
    BOOL DeleteServerFile(const std::wstring& path);
    BOOL CreateServerFolder(const std::wstring& path);
    BOOL RemoveServerFolder(const std::wstring& path);
    BOOL RenameServerPath(const std::wstring& from, const std::wstring& to);

    // The command lock: held by its owner's scope; re-entrant.
    class CommandLock {
    public:
        explicit CommandLock(CVWinInetConnection& c) : m_c(c) { EnterCriticalSection(&m_c.m_csCommand); }
        ~CommandLock() { LeaveCriticalSection(&m_c.m_csCommand); }
        CommandLock(const CommandLock&) = delete;
        CommandLock& operator=(const CommandLock&) = delete;

    private:
        CVWinInetConnection& m_c;
    };

    bool LoggedIn();
    // The server path of a path below the root: the root folder and the path with one
    // "/" between them.
    std::wstring ServerPath(const std::wstring& path) const;
    // A folder and a name with one "/" between them.
    static std::wstring JoinServerPath(const std::wstring& folder, const std::wstring& name);
    const std::wstring& RootFolder() const { return m_strRootFolder; }
    const std::wstring& AddressPrefix() const { return m_strAddressPrefix; }
    bool HasFeature(VFtpFeature feature) const { return m_nFeatures[feature] != 0; }
    // The narrow form of a text for WinINet (UTF-8 with the UTF8 feature, else the ANSI
    // code page); false with last error 206 when it does not fit.
    bool Narrow(LPCWSTR text, std::string& out) const;
    // A name of a listing in wide form, by the same rule.
    void Wide(LPCSTR text, LPWSTR out, int chars) const;

    static constexpr int kReplyChars = 2084;

private:
    // A WinINet call with one server path, converted, under the lock.
    BOOL OnePath(const std::wstring& path, BOOL (*call)(HINTERNET, LPCSTR));
    int DetectFeatures();
    int StartKeepAlive();
    int StopKeepAlive();
    static DWORD WINAPI KeepAliveThread(LPVOID lpParameter);
    void KeepAliveLoop();
    // The path below the root of a path in either form (URL form: it must begin with the
    // root URL), with "\\" made "/" when asked; a path with a "." or ".." part is none.
    enum class PathForm { Inside, OutsideRoot, DotPart };
    PathForm RelativePath(LPCWSTR lpPath, bool urlForm, bool slashes, std::wstring& out) const;
    // The file or directory object behind an interface pointer, or null.
    CVWinInetFileBase* FtpObject(CVFile* file);

    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hFtp = nullptr;
    int m_nFeatures[VFTP_FEATURE_COUNT] = {};
    HANDLE m_hKeepAliveThread = nullptr;
    std::atomic<int> m_bStopKeepAlive{0};
    HANDLE m_hKeepAliveEvent = nullptr;
    CRITICAL_SECTION m_csCommand;
    std::wstring m_strScheme;
    std::wstring m_strHost;
    INTERNET_PORT m_wPort = 0;
    DWORD m_dwOpenFlags = 0;
    std::wstring m_strRootFolder;
    std::wstring m_strAddressPrefix;
    std::wstring m_strUserName;
    std::wstring m_strPassword; // kept for Reconnect only; never logged or stored
};
