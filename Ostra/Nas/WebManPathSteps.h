// The steps every path operation of the NAS connection shares: a caller's path turned
// into a NAS path inside the connection's root, the split into folder and name, the
// private session copy a request runs on, the attempts of a request while it times out
// or the NAS is busy, and the values a lost connection and a time-out become.
//
// Path forms: the URL root is scheme://host:port followed by the root path (the NAS
// folder the connection starts at, such as /Public/Sync, or empty for the whole NAS); the
// URL prefix is the URL root without the root path. A full path begins with the URL
// root (path flag 2 says a caller passes one); a NAS path begins with the root path.
#pragma once

#include "OstraLog.h"
#include "VHelpers.h"
#include "WebManConnection.h"
#include "WebManConnectionInternal.h"
#include "WinError.h"

#include <memory>
#include <string>

namespace webman {

// The path flag of a caller's full path.
constexpr DWORD kFullPathFlag = 2;

// The URL root and the root path of a connection, read together.
struct PathRoots {
    std::wstring strUrlRoot;
    std::wstring strRootPath;
    // The URL root without the root path at its end.
    std::wstring UrlPrefix() const;
};
PathRoots ReadPathRoots(CVWebManConnection& connection);

// The NAS path of a full path: the path without the URL prefix when it begins with the
// prefix (letter case aside) and the prefix is followed by '/' or the end; otherwise
// empty. A plain text comparison would take https://nas:4430/... for https://nas:443.
// A path with a "." or ".." component is empty too: the NAS would resolve it to another
// folder than the one its text begins with.
std::wstring RemoveUrlPrefix(const std::wstring& fullPath, const std::wstring& urlPrefix);

// Whether a path has a component "." or ".." (between '/', or at either end).
bool HasDotComponent(const std::wstring& path);

// Whether a NAS path lies inside the root path (letter case counts): the root path,
// followed by '/' or the end, so /Public/Sync2 is not inside /Public/Sync. An empty root
// path holds every path. A path with a "." or ".." component lies inside none:
// /Public/Sync/../Other begins with the root path but names a folder beside it.
bool UnderRootPath(const std::wstring& nasPath, const std::wstring& rootPath);

// One trailing '/' removed.
void TrimOneSlash(std::wstring& path);

// A caller's name below the connection's root as the connection's objects keep it: with
// exactly one '/' in front (an empty name, the root itself, stays empty), so that the
// root path and the name join as text into a path inside the root. False for a name with
// a "." or ".." component, or with a backslash: a NAS may read one as a separator, so
// "..\Other" would lead out of the root, and no Windows name can hold one.
bool RootedName(const std::wstring& name, std::wstring& rooted);

// The NAS path of a name below the root path: the two joined with exactly one '/', so that
// with the root /Public/Sync the name "2/x" is /Public/Sync/2/x, never /Public/Sync2/x
// beside it. False, as for RootedName, and for a name of nothing but '/' (no item below
// the root) or a result outside the root path.
bool NameNasPath(const std::wstring& rootPath, const std::wstring& name, std::wstring& nasPath);

// A path split at its last '/': the name after it, the folder before it ("/" when that
// '/' is the first character). False when the path has no '/'.
struct FolderAndName {
    std::wstring strFolder;
    std::wstring strName;
};
bool SplitAtLastSlash(const std::wstring& path, FolderAndName& out);

// Prefix removal under path flag 2, then the root test: the NAS path, or false when the
// path is empty or not the connection's. The trailing '/' is left as given.
bool ToNasPath(const PathRoots& roots, DWORD dwPathFlags, const std::wstring& path, std::wstring& nasPath);

// What a request result 2 (the NAS could not be reached) becomes: 53 while the computer
// has a network, else 1231.
int ConnectionLossValue();

// What the change operations make of a request that timed out (results 4 and 15).
inline bool IsTimeoutResult(int nResult) {
    return nResult == 4 || nResult == 15;
}
constexpr int kTimeoutValue = ERROR_TIMEOUT;

// Whether another attempt follows a request's outcome: results 4 (timed out) and 12 (the
// NAS busy), and with bStatus5 a refusal (status 5) the NAS may lift; never when the
// caller cancelled or the computer has no network.
bool RetryWorthy(int nResult, int nStatus, bool bStatus5, const LONG* pCancel);

// Runs a request at most three times as RetryWorthy allows, writing the operation's
// retry line (one %d: the result, or the status when the result was 0) before each
// further attempt. `request` returns the request result and leaves its status in
// `status`. The last attempt's result is returned.
template <class Request>
int RunAttempts(const LONG* pCancel, bool bStatus5, const wchar_t* retryLine, int& status,
                Request&& request) {
    int result = 0;
    for (int attempt = 1;; ++attempt) {
        result = request();
        if (attempt == 3 || !RetryWorthy(result, status, bStatus5, pCancel))
            return result;
        OSTRA_LOG(OSTRA_LOG_FAILURE, retryLine, result != 0 ? result : status);
    }
}

// The private copy of the connection's session that one operation runs its requests on,
// inside the connection's trust scope. When it goes, a system proxy its requests found
// is taken into the connection and the copy is freed, however the operation ended.
class PathSession {
public:
    explicit PathSession(CVWebManConnection& connection);
    ~PathSession();
    PathSession(const PathSession&) = delete;
    PathSession& operator=(const PathSession&) = delete;

    // False without a session (nothing may be asked).
    bool Ok() const { return m_copy.pContext != nullptr; }
    NRXAuthContext* Context() const { return m_copy.pContext; }
    LPCWSTR Host() const { return m_copy.strHost.c_str(); }
    int Port() const { return m_copy.wPort; }

private:
    CVWebManConnection& m_connection;
    CVWebManConnection::SessionCopy m_copy;
    std::unique_ptr<NRXTrustScope> m_scope;
};

} // namespace webman
