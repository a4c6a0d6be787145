// The NAS connection's questions on one path: existence (as mapped, or as the physical
// path), the folder test, the information by node field flags or by information flags,
// and the node record of a full path.
#include "WebManConnection.h"

#include "NRXListing.h"
#include "NRXPathQuery.h"
#include "VHelpers.h"
#include "WebManPathSteps.h"

#include <cstring>

using namespace webman;

namespace {

// Retry lines of the requests (one %d each).
constexpr wchar_t kPresentRootRetry[] =
    L"CVWebManConnection::IsPathPresent() NRXGetFolderInformation dwParsingResult(%d) retry)";
constexpr wchar_t kFolderRootRetry[] =
    L"CVWebManConnection::IsPathPresent NRXGetFolderInformation dwParseResult(%d) retry)";
constexpr wchar_t kFolderPresentRetry[] =
    L"CVWebManConnection::IsPathPresent() NRXIsPathPresent dwParsingStatus(%d) retry)";
constexpr wchar_t kDirectoryRetry[] =
    L"CVWebManConnection::IsPathDirectory() NRXIsPathDirectory dwParsingStatus(%d) retry)";
constexpr wchar_t kInformationRetry[] =
    L"CVWebManConnection::GetPathInformation() NRXGetPathInformation dwParsingResult(%d) retry)";
constexpr wchar_t kPermissionRetry[] =
    L"CVWebManConnection::GetPathInformation() NRXTelvaCheckPermission dwParseResult(%d) retry)";
constexpr wchar_t kPathInfoRetry[] =
    L"CVWebManConnection::GetPathInfo() NRXGetPathInformation dwParseResult(%d) retry)";

constexpr wchar_t kRootFailure[] =
    L"CVWebManConnection::IsPathPresent() NRXGetFolderInformation failure(strFolder=%s)(strPath=%s)(%d)(%d)";

bool Empty(LPCWSTR text) {
    return !text || !text[0];
}

// The root path without one trailing '/', split into its folder and name; false when it
// has no '/'.
bool SplitRootPath(std::wstring rootPath, FolderAndName& out) {
    TrimOneSlash(rootPath);
    return SplitAtLastSlash(rootPath, out);
}

// The existence question of both forms; bAsGiven asks for the physical path, without the
// team-folder mapping.
int PathPresence(CVWebManConnection& c, int bAsGiven, const wchar_t* retryLine, DWORD dwFlags, LPCWSTR lpPath,
                 BOOL bDirectory, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    int result = -1;
    int present = 0;
    const auto answer = [&](int value) {
        if (pbPresent)
            *pbPresent = present;
        // A missing item is an answer, not a failure.
        return value == ERROR_FILE_NOT_FOUND || value == ERROR_PATH_NOT_FOUND ? 0 : value;
    };
    const PathRoots roots = ReadPathRoots(c);
    if (Empty(lpPath) || roots.strUrlRoot.empty())
        return answer(-1);
    std::wstring path = (dwFlags & kFullPathFlag) ? RemoveUrlPrefix(lpPath, roots.UrlPrefix()) : lpPath;

    if (path == L"/") {
        FolderAndName root;
        if (roots.strRootPath.empty() || !SplitRootPath(roots.strRootPath, root))
            return answer(-1);
        PathSession session(c);
        if (!session.Ok())
            return answer(-1);
        int status = -1;
        const int rc = RunAttempts(pbCancel, false, kPresentRootRetry, status, [&] {
            return NRXGetFolderInformation(session.Context(), session.Host(), session.Port(), lpSlaveId,
                                           root.strFolder.c_str(), root.strName.c_str(), 0, bAsGiven,
                                           pbCancel, &status, nullptr);
        });
        if (rc == 0) {
            result = status;
            // A share the user may not open still exists.
            present = status == 0 || status == ERROR_ACCESS_DENIED ? 1 : 0;
        } else {
            result = rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ConnectionLossValue() : status;
        }
        if (rc != 0 || result != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE, kRootFailure, root.strFolder, path, rc, result);
        return answer(result);
    }

    if (path.empty() || !UnderRootPath(path, roots.strRootPath))
        return answer(-1);
    TrimOneSlash(path);
    PathSession session(c);
    if (!session.Ok())
        return answer(-1);
    int status = -1;
    const int rc = RunAttempts(pbCancel, true, retryLine, status, [&] {
        return NRXIsPathPresent(session.Context(), session.Host(), session.Port(), lpSlaveId, path.c_str(),
                                bDirectory ? 1 : 0, bAsGiven, pbCancel, &status, &present);
    });
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        result = ConnectionLossValue();
    else
        result = rc != 0 && status == 0 ? -1 : status;
    if (rc != 0 || (result != 0 && result != ERROR_FILE_NOT_FOUND && result != ERROR_PATH_NOT_FOUND))
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::IsPathPresent() NRXIsPathPresent failure(strPathName=%s)(%d)(%d)",
                  path, rc, result);
    return answer(result);
}

} // namespace

int CVWebManConnection::IsPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL,
                                        LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    return PathPresence(*this, 0,
                        L"CVWebManConnection::IsPathPresent() NRXIsPathPresent dwParseResult(%d) retry)",
                        dwFlags, lpPath, bDirectory, lpSlaveId, pbCancel, pbPresent);
}

int CVWebManConnection::IsPhyPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL,
                                           LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    return PathPresence(*this, 1,
                        L"CVWebManConnection::IsPathPresent() NRXIsPathPresent dwParsingResult(%d) retry)",
                        dwFlags, lpPath, bDirectory, lpSlaveId, pbCancel, pbPresent);
}

int CVWebManConnection::IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL, LPCWSTR lpSlaveId,
                                      LONG* pbCancel) {
    const PathRoots roots = webman::ReadPathRoots(*this);
    if (Empty(lpPath) || roots.strUrlRoot.empty())
        return 0;
    std::wstring path = (dwFlags & kFullPathFlag) ? RemoveUrlPrefix(lpPath, roots.UrlPrefix()) : lpPath;

    if (path == L"/") {
        // The connection's own folder: its share, or the folder above it, is asked for
        // it by name. Only a connection to the whole NAS asks for every share; its root is
        // there whenever the NAS answers, one share or many (the listing names a single
        // entry only when there is one).
        FolderAndName root;
        const bool wholeNas = roots.strRootPath.empty() || roots.strRootPath == L"/";
        if (wholeNas) {
            root.strFolder = L"/";
            root.strName = L"*";
        } else if (!SplitRootPath(roots.strRootPath, root)) {
            return 0;
        }
        PathSession session(*this);
        if (!session.Ok())
            return 0;
        int status = -1;
        const int rc = RunAttempts(pbCancel, false, kFolderRootRetry, status, [&] {
            return NRXGetFolderInformation(session.Context(), session.Host(), session.Port(), lpSlaveId,
                                           root.strFolder.c_str(), root.strName.c_str(), 0, 0, pbCancel,
                                           &status, nullptr);
        });
        if (rc == 0 && (status == 0 || status == ERROR_ACCESS_DENIED || wholeNas))
            return 1;
        OSTRA_LOG(OSTRA_LOG_FAILURE, kRootFailure, root.strFolder, path, rc, status);
        return 0;
    }

    if (path.empty() || !UnderRootPath(path, roots.strRootPath))
        return 0;
    TrimOneSlash(path);
    PathSession session(*this);
    if (!session.Ok())
        return 0;
    int status = -1;
    int present = 0;
    const int rc = RunAttempts(pbCancel, true, kFolderPresentRetry, status, [&] {
        return NRXIsPathPresent(session.Context(), session.Host(), session.Port(), lpSlaveId, path.c_str(), 1,
                                0, pbCancel, &status, &present);
    });
    return rc == 0 ? present : 0;
}

int CVWebManConnection::IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL, LPCWSTR lpSlaveId,
                                        LONG* pbCancel, BOOL* pbDirectory) {
    const PathRoots roots = webman::ReadPathRoots(*this);
    std::wstring path;
    if (!pbDirectory || Empty(lpPath) || roots.strUrlRoot.empty() || !ToNasPath(roots, dwFlags, lpPath, path))
        return -1;
    TrimOneSlash(path);
    if (path.find(L'/') == std::wstring::npos)
        return -1;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    int folder = 0;
    const int rc = RunAttempts(pbCancel, true, kDirectoryRetry, status, [&] {
        return NRXIsPathDirectory(session.Context(), session.Host(), session.Port(), lpSlaveId, path.c_str(),
                                  pbCancel, &status, &folder);
    });
    *pbDirectory = folder;
    if (rc != 0 || (status != 0 && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND))
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::IsPathDirectory NRXIsPathDirectory::(strPathName=%s)(%d)(%d)", path,
                  rc, status);
    return status;
}

int CVWebManConnection::GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL,
                                           LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) {
    if (!pInfo)
        return -1;
    std::memset(pInfo, 0, sizeof(*pInfo));
    const PathRoots roots = webman::ReadPathRoots(*this);
    std::wstring path;
    if (Empty(lpPath) || roots.strUrlRoot.empty() || !ToNasPath(roots, dwFlags, lpPath, path))
        return -1;
    TrimOneSlash(path);
    FolderAndName split;
    if (!SplitAtLastSlash(path, split))
        return -1;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    auto node = std::make_unique<NRXNodeInfo>();
    // Folders only: the file objects ask this of folders.
    const int rc = RunAttempts(pbCancel, false, kInformationRetry, status, [&] {
        return NRXGetPathInformation(session.Context(), session.Host(), session.Port(), lpSlaveId,
                                     split.strName.c_str(), split.strFolder.c_str(),
                                     static_cast<int>(dwInfoFlags), NRX_LIST_FOLDERS, 0, pbCancel, &status,
                                     node.get());
    });
    int result = rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ConnectionLossValue() : status;
    if (rc == 0 && status == 0) {
        if (dwInfoFlags & NRX_NODE_ACCESS_RIGHT)
            pInfo->nAccessRight = node->nAccessRight == 1 || node->nAccessRight == 2 ? node->nAccessRight : 0;
        if (dwInfoFlags & NRX_NODE_FILETIME)
            pInfo->ftLastWriteTime = node->ftModifyTime;
        if (dwInfoFlags & NRX_NODE_IS_FOLDER)
            pInfo->dwAttributes = node->bIsFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
        if (dwInfoFlags & NRX_NODE_FILE_SIZE)
            pInfo->llFileSize = node->llFileSize;
    }
    if (rc != 0 || result != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::GetPathInformation "
                  L"NRXGetPathInformation::(strPath=%s)(strFolder=%s)(%d)(%d)",
                  split.strName, split.strFolder, rc, result);
    return result;
}

int CVWebManConnection::GetPathInfo(DWORD, DWORD dwFieldFlags, LPCWSTR lpFullPath, int dwListType,
                                    LPCWSTR lpSlaveId, LONG* pbCancel, NRXNodeInfo* pNode) {
    // A path that names nothing inside the connection is a caller's mistake, never an
    // answer with an empty record.
    const PathRoots roots = webman::ReadPathRoots(*this);
    std::wstring path;
    if (!pNode || Empty(lpFullPath) || roots.strUrlRoot.empty() ||
        !ToNasPath(roots, kFullPathFlag, lpFullPath, path))
        return ERROR_INVALID_PARAMETER;
    TrimOneSlash(path);
    FolderAndName split;
    if (!SplitAtLastSlash(path, split))
        return ERROR_INVALID_PARAMETER;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc = RunAttempts(pbCancel, true, kPathInfoRetry, status, [&] {
        return NRXGetPathInformation(session.Context(), session.Host(), session.Port(), lpSlaveId,
                                     split.strName.c_str(), split.strFolder.c_str(),
                                     static_cast<int>(dwFieldFlags), dwListType, 0, pbCancel, &status, pNode);
    });
    const int result = rc == 0                                     ? status
                       : rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ConnectionLossValue()
                                                                   : -1;
    if (rc != 0 || (status != 0 && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND))
        OSTRA_LOG(
            OSTRA_LOG_FAILURE,
            L"CVWebManConnection::GetPathInfo NRXGetPathInformation::(strPath=%s)(strFolder=%s)(%d)(%d)",
            split.strName, split.strFolder, rc, status);
    return result;
}

int CVWebManConnection::GetPathInformationEx(DWORD dwInfoFlags, LPCWSTR lpFullPath, BOOL, LPCWSTR lpSlaveId,
                                             LONG* pbCancel, OstraFileInformation* pInfo) {
    if (!pInfo)
        return -1;
    std::memset(pInfo, 0, sizeof(*pInfo));
    if (Empty(lpFullPath))
        return -1;
    pInfo->nPrivilegeEx = -1;

    // Whether the user may write there; a step that cannot be taken leaves -1.
    if ((dwInfoFlags & 0x2000) && (dwInfoFlags & 0x40)) {
        const PathRoots roots = webman::ReadPathRoots(*this);
        std::wstring path;
        FolderAndName split;
        PathSession session(*this);
        if (session.Ok() && !roots.strUrlRoot.empty() && ToNasPath(roots, kFullPathFlag, lpFullPath, path)) {
            TrimOneSlash(path);
            const size_t slash = path.rfind(L'/');
            if (slash != std::wstring::npos) {
                split.strFolder = path.substr(0, slash);
                split.strName = path.substr(slash + 1);
                int status = -1;
                int readOnly = 0;
                const int rc = RunAttempts(pbCancel, false, kPermissionRetry, status, [&] {
                    return NRXTelvaCheckPermission(session.Context(), session.Host(), session.Port(),
                                                   lpSlaveId, split.strFolder.c_str(), split.strName.c_str(),
                                                   pbCancel, &status, &readOnly);
                });
                if (rc == 0) {
                    if (readOnly) {
                        pInfo->nPrivilegeEx = 1;
                    } else if (status == NRX_PERMISSION_DENY) {
                        pInfo->nPrivilegeEx = 0;
                    } else {
                        pInfo->nPrivilegeEx = 2;
                        if (status != 0 && status != NRX_FILE_NO_EXIST && status != NRX_ILLEGAL_NAME &&
                            status != -45)
                            OSTRA_LOG(OSTRA_LOG_FAILURE,
                                      L"CVWebManConnection::GetPathInformation() NRXTelvaCheckPermission "
                                      L"failure(%s)(dwParsingStatus=%d)(dwNRXStatus=%d)",
                                      path, rc, status);
                    }
                }
            }
        }
    }

    if ((dwInfoFlags & (0x40 | 0x80 | 0x100 | 0x200 | 0x8000)) == 0)
        return ERROR_NOT_SUPPORTED;
    DWORD fields = 0;
    const struct {
        DWORD info, field;
    } kFields[] = {{0x40, NRX_NODE_IS_FOLDER},   {0x80, NRX_NODE_FILETIME},   {0x100, NRX_NODE_FILE_SIZE},
                   {0x200, NRX_NODE_ORVEL},      {0x800, NRX_NODE_PRIVILEGE}, {0x1000, NRX_NODE_UPLOAD_CHECK},
                   {0x8000, NRX_NODE_VERSIONING}};
    for (const auto& f : kFields)
        if (dwInfoFlags & f.info)
            fields |= f.field;

    auto node = std::make_unique<NRXNodeInfo>();
    const auto stat = [&] {
        const int rc = GetPathInfo(0, fields, lpFullPath, NRX_LIST_FILES | NRX_LIST_FOLDERS, lpSlaveId,
                                   pbCancel, node.get());
        // The stat's extended privilege, also of a missing item, is the NAS's own word.
        if ((rc == 0 || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) && (dwInfoFlags & 0x1800) &&
            node->nPrivilegeEx >= 0 && node->nPrivilegeEx <= 2)
            pInfo->nPrivilegeEx = node->nPrivilegeEx;
        if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::GetPathInformation() (GetPathInfo = (strPathName=%s)(%d))",
                      lpFullPath, rc);
        return rc;
    };
    if (const int rc = stat())
        return rc;
    if (dwInfoFlags & 0x80) {
        pInfo->ftLastWriteTime = node->ftModifyTime;
        if (pInfo->ftLastWriteTime.dwLowDateTime == 0 && pInfo->ftLastWriteTime.dwHighDateTime == 0) {
            if (const int rc = stat())
                return rc;
            pInfo->ftLastWriteTime = node->ftModifyTime;
            if (pInfo->ftLastWriteTime.dwLowDateTime == 0 && pInfo->ftLastWriteTime.dwHighDateTime == 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManConnection::GetPathInformation() get invalid time(%s))", lpFullPath);
                return -1;
            }
        }
    }
    if (dwInfoFlags & 0x40)
        pInfo->dwAttributes = node->bIsFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (dwInfoFlags & 0x100)
        pInfo->llFileSize = node->llFileSize;
    pInfo->nVersioningSupport = (dwInfoFlags & 0x8000) ? node->nVersioningSupport : -1;
    return 0;
}
