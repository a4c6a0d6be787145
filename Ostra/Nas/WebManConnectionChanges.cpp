// Path changes of the NAS connection: folders created with their missing parents, empty
// files, deletions, renames and moves by path, each on a private copy of the session.
#include "NRXChange.h"
#include "NRXFolderRequests.h"
#include "NRXLayer.h"
#include "NRXResult.h"
#include "NRXTransfer.h"
#include "WebManConnectionTransfer.h"

using webman::ConnectionLossValue;
using webman::IsTimeoutResult;
using webman::kTimeoutValue;
using webman::NonEmpty;
using webman::PathSession;
using webman::Slave;

namespace {

// The longest name or parent folder the folder creation takes.
constexpr size_t kFolderTextMax = 32766;

// The folder above v: v without a trailing '/' cut at its last '/' (v itself without one,
// empty for a folder right below the NAS root).
std::wstring FolderAbove(const std::wstring& v) {
    std::wstring p = v;
    webman::TrimOneSlash(p);
    const size_t slash = p.rfind(L'/');
    return slash == std::wstring::npos ? p : p.substr(0, slash);
}

// The last component of v (a trailing '/' aside).
std::wstring LastPart(const std::wstring& v) {
    std::wstring p = v;
    webman::TrimOneSlash(p);
    const size_t slash = p.rfind(L'/');
    return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

bool TimedOut(int nResult, int nStatus) {
    return nResult == NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT ||
           (nResult == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL && nStatus == 0);
}

} // namespace

int CVWebManConnection::CreateFolder(LPCWSTR lpName, LPCWSTR lpParent, NRXAuthContext* pContext,
                                     LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveId, LONG* pbCancel,
                                     LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext) {
    if (!NonEmpty(lpName) || !NonEmpty(lpParent) || !pContext)
        return -1;
    const std::wstring name = lpName, parent = lpParent;
    if (name.size() > kFolderTextMax || parent.size() > kFolderTextMax)
        return ERROR_FILENAME_EXCED_RANGE;
    auto notify = [&] {
        if (lpProgress && lpContext) {
            LARGE_INTEGER zero{};
            lpProgress(zero, zero, zero, zero, 0, 0, nullptr, nullptr, lpContext);
        }
    };
    auto create = [&](const std::wstring& folder, const std::wstring& leaf, int& status) {
        status = -1;
        return NRXCreateFolder(pContext, lpHost, nPort, Slave(lpSlaveId), folder.c_str(), leaf.c_str(),
                               pbCancel, &status);
    };
    auto lost = [&] {
        const int value = ConnectionLossValue();
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  value == ERROR_NETWORK_UNREACHABLE
                      ? L"CVWebManConnection::CreateFolder NRXCreateFolder::(ERROR_NETWORK_UNREACHABLE)"
                      : L"CVWebManConnection::CreateFolder NRXCreateFolder::(ERROR_BAD_NETPATH)");
        return value;
    };

    notify();
    int status = -1;
    int rc = create(parent, name, status);
    if (rc == 0 && status == 0)
        return 0;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return lost();
    if (TimedOut(rc, status))
        status = kTimeoutValue;
    else if (status == ERROR_ACCESS_DENIED || status == ERROR_FILENAME_EXCED_RANGE ||
             status == ERROR_ALREADY_EXISTS)
        return status;

    // Up: the nearest folder that exists or can be made.
    std::wstring v = parent;
    bool made = false;
    while (!webman::Cancelled(pbCancel) && !v.empty()) {
        const std::wstring p = FolderAbove(v);
        notify();
        int st = -1;
        rc = create(p, LastPart(v), st);
        status = st;
        if (rc == 0 && st == 0) {
            made = true;
            break;
        }
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return lost();
        if (TimedOut(rc, st)) {
            status = kTimeoutValue;
        } else if (st == ERROR_ACCESS_DENIED || st == ERROR_FILENAME_EXCED_RANGE ||
                   st == ERROR_ALREADY_EXISTS) {
            break;
        }
        v = p;
    }
    if (!made && status != 0 && status != ERROR_ALREADY_EXISTS && status != kTimeoutValue)
        return status;

    // Down: each missing folder below it, ending with the one asked for.
    const std::wstring full = parent + (parent.back() == L'/' ? L"" : L"/") + name;
    std::wstring rest = full.size() > v.size() ? full.substr(v.size()) : std::wstring();
    while (!rest.empty()) {
        const size_t k = rest.find(L'/', 1);
        if (k != std::wstring::npos) {
            v += rest.substr(0, k);
            rest.erase(0, k);
        } else if (rest[0] == L'/' && rest.size() > 1) {
            v += rest;
            rest.erase(0, 1);
        } else {
            break;
        }
        const std::wstring p = v.find(L'/') == std::wstring::npos ? std::wstring() : FolderAbove(v);
        int st = -1;
        rc = create(p, LastPart(v), st);
        if (rc == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL)
            rc = create(p, LastPart(v), st);
        status = st;
        if (rc == 0 && st == 0)
            continue;
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return ConnectionLossValue();
        if (TimedOut(rc, st))
            status = kTimeoutValue;
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CreateFolder NRXCreateFolder::(szRoot=%s)(szPath=%s)(%d)(%d)", parent,
                  name, rc, st);
    }
    return status == ERROR_ALREADY_EXISTS ? 0 : status;
}

int CVWebManConnection::CreatePath(LPCWSTR lpPath, LPCWSTR lpSlaveId, LPPROGRESS_ROUTINE lpProgress,
                                   LPVOID lpContext, LONG* pbCancel) {
    const webman::PathRoots roots = webman::ReadPathRoots(*this);
    if (!NonEmpty(lpPath) || roots.strUrlRoot.empty())
        return -1;
    // A path that is not the connection's is refused: nothing was created.
    std::wstring nasPath;
    if (!webman::ToNasPath(roots, webman::kFullPathFlag, lpPath, nasPath))
        return -1;
    webman::TrimOneSlash(nasPath);
    webman::FolderAndName split;
    if (!webman::SplitAtLastSlash(nasPath, split) || split.strName.empty())
        return -1;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    const int rc = CreateFolder(split.strName.c_str(), split.strFolder.c_str(), session.Context(),
                                session.Host(), session.Port(), lpSlaveId, pbCancel, lpProgress, lpContext);
    if (rc != 0 && rc != ERROR_ALREADY_EXISTS)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CreatePath CreateFolder::(strPath=%s)(strFolder=%s)(%d)",
                  split.strName, split.strFolder, rc);
    return rc;
}

int CVWebManConnection::CreateFile(LPCWSTR lpPath, LPCWSTR lpSlaveId, LONG* pbCancel) {
    const webman::PathRoots roots = webman::ReadPathRoots(*this);
    if (!NonEmpty(lpPath) || roots.strUrlRoot.empty())
        return -1;
    std::wstring nasPath;
    if (!webman::ToNasPath(roots, webman::kFullPathFlag, lpPath, nasPath))
        return -1;
    const std::wstring path = lpPath;
    const size_t slash = path.rfind(L'/');
    if (slash != std::wstring::npos)
        CreatePath(path.substr(0, slash + 1).c_str(), lpSlaveId, nullptr, nullptr, pbCancel);
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc = NRXCreateFile(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                 nasPath.c_str(), pbCancel, &status);
    int ret = -1;
    if (rc == 0 && status == 0)
        ret = 0;
    else if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    if (rc != 0 || ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CreateFile NRXCreateFile::(strPathName=%s)(%d)(%d)", nasPath, rc,
                  ret);
    return ret;
}

namespace {

// The outcome of a change request: the NAS's verdict, a lost connection, a time-out.
int PlainMapping(int nResult, int nStatus) {
    if (nResult == 0)
        return nStatus;
    if (nResult == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    if (IsTimeoutResult(nResult))
        return kTimeoutValue;
    return nStatus != 0 ? nStatus : -1;
}

int64_t Join(DWORD low, DWORD high) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

} // namespace

// The NAS path of a path to delete: slash trim, prefix removal and root test; false when
// the path is not the connection's.
static bool DeletePathSteps(CVWebManConnection& c, LPCWSTR lpPath, bool bTrim, std::wstring& nasPath) {
    const webman::PathRoots roots = webman::ReadPathRoots(c);
    if (!NonEmpty(lpPath) || roots.strUrlRoot.empty())
        return false;
    std::wstring path = lpPath;
    if (bTrim)
        webman::TrimOneSlash(path);
    return webman::ToNasPath(roots, webman::kFullPathFlag, path, nasPath);
}

int CVWebManConnection::DeletePath(LPCWSTR lpPath, BOOL, LPCWSTR lpSlaveId, BOOL, LONG* pbCancel) {
    std::wstring nasPath;
    if (!DeletePathSteps(*this, lpPath, true, nasPath))
        return -1;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int out = -1;
    const int rc = NRXDeletePath(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                 nasPath.c_str(), pbCancel, &out);
    const int ret = PlainMapping(rc, out);
    if (ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::DeletePath NRXDeletePath::(strPathName=%s)(%d)(%d)", nasPath, rc,
                  ret);
    return ret;
}

int CVWebManConnection::DeletePathWithCheckProfile(LPCWSTR lpPath, DWORD dwTimeLow, DWORD dwTimeHigh,
                                                   DWORD dwSizeLow, DWORD dwSizeHigh, BOOL bDirectory,
                                                   LPCWSTR lpSlaveId, LONG* pbCancel) {
    std::wstring nasPath;
    if (!DeletePathSteps(*this, lpPath, true, nasPath))
        return -1;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    const int64_t time = Join(dwTimeLow, dwTimeHigh), size = Join(dwSizeLow, dwSizeHigh);
    auto gone = [](int rc, int out) { return rc == 0 && (out == 0 || out == 2 || out == 3); };
    int out = -1;
    int rc =
        NRXDeletePathwithCheckProfile(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                      nasPath.c_str(), time, size, bDirectory ? 1 : 0, 0, pbCancel, &out);
    if (bDirectory && !gone(rc, out) && out != ERROR_NOT_SUPPORTED) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::DeletePathWithCheckProfile "
                  L"NRXDeletePathwithCheckProfile::(strPathName=%s)(%d)"
                  L"(%d)(time_H=%lld time_L=%lld)(FileSize=%lld)-retry",
                  nasPath, rc, out, static_cast<LONGLONG>(dwTimeHigh), static_cast<LONGLONG>(dwTimeLow),
                  size);
        out = -1;
        rc =
            NRXDeletePathwithCheckProfile(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                          nasPath.c_str(), time, size, 1, 1, pbCancel, &out);
    }
    if (gone(rc, out))
        return out;
    const int ret = PlainMapping(rc, out);
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::DeletePathWithCheckProfile "
              L"NRXDeletePathwithCheckProfile::(strPathName=%s)(%d)(%d)"
              L"(time_H=%lld time_L=%lld)(FileSize=%lld)",
              nasPath, rc, ret, static_cast<LONGLONG>(dwTimeHigh), static_cast<LONGLONG>(dwTimeLow), size);
    return ret;
}

int CVWebManConnection::DeleteFile(LPCWSTR lpPath, LPCWSTR lpSlaveId, LONG* pbCancel) {
    std::wstring nasPath;
    if (!DeletePathSteps(*this, lpPath, false, nasPath))
        return -1;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int out = -1;
    const int rc = NRXDeletePath(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                 nasPath.c_str(), pbCancel, &out);
    int ret = -1;
    if (rc == 0 && out == 0)
        ret = 0;
    else if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    if (ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::DeleteFile NRXDeletePath::(strPathName=%s)(%d)(%d)", nasPath, rc,
                  ret);
    return ret;
}

int CVWebManConnection::MoveFile(CVFile* pSource, CVFile* pDestination, DWORD, LPCWSTR lpSlaveId,
                                 LONG* pbCancel) {
    if (!webman::HasName(pSource) || !webman::HasName(pDestination))
        return -1;
    const std::wstring root = webman::ReadPathRoots(*this).strRootPath;
    const std::wstring from = root + pSource->GetPathName(FALSE),
                       to = root + pDestination->GetPathName(FALSE);
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int out = -1;
    const int rc = NRXRenamePath(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                 from.c_str(), to.c_str(), pbCancel, &out);
    int ret = -1;
    if (rc == 0)
        ret = out;
    else if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    else if (IsTimeoutResult(rc))
        ret = kTimeoutValue;
    if (rc != 0 || ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::MoveFile() NRXRenamePath failure(strSrcPathName=%s)(%d)(%d)", from,
                  rc, ret);
    return ret;
}

// The steps both moves to a path begin with: the source's NAS path, the destination's
// (empty when it is not the connection's), the source object closed and the caller's
// pointer cleared; 0, or the early result. bMove tells a move from a rename.
static int MoveSteps(CVWebManConnection& c, CVFile** ppFile, LPCWSTR lpDestination, std::wstring& from,
                     std::wstring& to, bool& bMove) {
    CVFile* source = ppFile ? *ppFile : nullptr;
    if (!webman::HasName(source) || !NonEmpty(lpDestination))
        return -1;
    const webman::PathRoots roots = webman::ReadPathRoots(c);
    from = roots.strRootPath + source->GetPathName(FALSE);
    // A destination outside the connection's folder is left empty, which the request refuses.
    // So is the folder itself: its own folder lies outside, and the item would leave it.
    to = webman::RemoveUrlPrefix(lpDestination, roots.UrlPrefix());
    webman::TrimOneSlash(to);
    if (!webman::UnderRootPath(to, roots.strRootPath) ||
        (!roots.strRootPath.empty() && to == roots.strRootPath))
        to.clear();
    if (const int rc = c.CloseFile(source))
        return rc;
    *ppFile = nullptr;
    webman::TrimOneSlash(from);
    const size_t a = from.rfind(L'/'), b = to.rfind(L'/');
    bMove =
        a != std::wstring::npos && a > 0 && b != std::wstring::npos && b > 0 &&
        win32::CompareNoCase(std::wstring_view(from).substr(0, a), std::wstring_view(to).substr(0, b)) != 0;
    return 0;
}

int CVWebManConnection::MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD, LPCWSTR lpSlaveId,
                                       LONG* pbCancel) {
    std::wstring from, to;
    bool move = false;
    if (const int early = MoveSteps(*this, ppFile, lpDestination, from, to, move))
        return early;
    int rc = 0, out = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = move ? NRXMovePath(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                from.c_str(), to.c_str(), pbCancel, &out)
                  : NRXRenamePath(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                  from.c_str(), to.c_str(), pbCancel, &out);
    }
    int ret = PlainMapping(rc, out);
    if (ret != 0) {
        if (move)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::MoveFileToPath() NRXMovePath failure(strSrcPathName=%s)(%d)(%d)",
                      from, rc, ret);
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::MoveFileToPath() NRXRenamePath failure(strSrcPathName=%s)(%d)(%d)",
                  from, rc, ret);
        return ret;
    }
    BOOL folder = FALSE;
    if ((ret = IsPathDirectory(webman::kFullPathFlag, lpDestination, FALSE, lpSlaveId, pbCancel, &folder)) !=
        0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::MoveFileToPath() IsPathDirectory failure(lpDestPathName=%s)(%d)",
                  lpDestination, ret);
        return ret;
    }
    CVFile* moved = nullptr;
    ret = OpenFile(webman::kFullPathFlag, lpDestination, folder ? FILE_LIST_DIRECTORY : GENERIC_READ,
                   FILE_SHARE_READ, OPEN_EXISTING, 0, 0, 1, lpSlaveId, 1, pbCancel, nullptr, nullptr, 0,
                   nullptr, nullptr, &moved);
    if (ret != 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::MoveFileToPath() OpenFile failure(lpDestPathName=%s)(%d)",
                  lpDestination, ret);
        return ret;
    }
    *ppFile = moved;
    return 0;
}

int CVWebManConnection::MoveFileToPathWithCheckProfile(CVFile** ppFile, LPCWSTR lpDestination, DWORD,
                                                       DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                                       DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                                       LONG* pbCancel) {
    std::wstring from, to;
    bool move = false;
    if (const int early = MoveSteps(*this, ppFile, lpDestination, from, to, move))
        return early;
    int rc = 0, out = -1;
    {
        PathSession session(*this);
        if (!session.Ok()) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::MoveFileToPathWithCheckProfile() failure(lpDestPathName=%s)(%d)",
                      lpDestination, -1);
            return -1;
        }
        rc = move ? NRXMovePathwithCheckProfile(session.Context(), session.Host(), session.Port(),
                                                Slave(lpSlaveId), from.c_str(), to.c_str(), dwTimeLow,
                                                dwTimeHigh, dwSizeLow, dwSizeHigh, bDirectory ? 1 : 0,
                                                pbCancel, &out)
                  : NRXRenamePathwithCheckProfile(session.Context(), session.Host(), session.Port(),
                                                  Slave(lpSlaveId), from.c_str(), to.c_str(), dwTimeLow,
                                                  dwTimeHigh, dwSizeLow, dwSizeHigh, bDirectory ? 1 : 0,
                                                  pbCancel, &out);
    }
    if (rc == 0 && out == 0)
        return 0;
    const int ret = PlainMapping(rc, out);
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              move
                  ? L"CVWebManConnection::MoveFileToPathWithCheckProfile() NRXMovePathwithCheckProfile(Move) "
                    L"failure(strSrcPathName=%s)(%d)(%d)"
                  : L"CVWebManConnection::MoveFileToPathWithCheckProfile() NRXRenamePathwithCheckProfile "
                    L"failure(strSrcPathName=%s)(%d)(%d)",
              from, rc, ret);
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::MoveFileToPathWithCheckProfile() failure(lpDestPathName=%s)(%d)",
              lpDestination, ret);
    return ret;
}
