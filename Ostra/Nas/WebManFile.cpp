/*
 * Implements file objects on the NAS, the base they share with directories, and the connection
 * methods that create and destroy both. CVWebManConnection::OpenFile checks the name, builds the
 * object and hands it to the base connection to open; CloseFile closes and deletes it. Opening
 * tests or changes the item on the NAS and then records its names. An object keeps two paths:
 * m_strFullPath for requests through the connection, and m_strUrlPathName for direct NRX calls,
 * which also marks the object as open. File contents move through CopyFrom and CopyTo, not through
 * Read and Write.
 */
#include "WebManFile.h"

#include "NRXFolderRequests.h"
#include "NRXPathQuery.h"
#include "NRXResult.h"
#include "WebManConnection.h"
#include "WebManConnectionTransfer.h"

using webman::ConnectionLossValue;
using webman::Slave;

namespace {

// One character less than the record's text fields, which leaves room for the terminating null.
constexpr size_t kRecordText = OSTRA_MAX_PATH_TEXT - 1;

// A NAS path split for the time requests: the folder ("/" for an item right below the
// NAS root) and the name; false without a '/'.
bool SplitForTime(std::wstring path, std::wstring& folder, std::wstring& name) {
    webman::TrimOneSlash(path);
    // "/Public/a.txt" gives "/Public" and "a.txt"; the share "/Public/" gives "/" and "Public".
    // The folder size request in CVWebManDirectory::GetSize splits a share differently, so the two
    // are not interchangeable.
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return false;
    folder = slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}

// Folds the two results of an NRX call into one: nResult tells whether the exchange worked, and
// nStatus is the NAS's answer, which counts only if it did.
int RequestValue(int nResult, int nStatus) {
    if (nResult == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    return nResult != 0 ? -1 : nStatus;
}

} // namespace

// The object keeps a plain pointer to the connection and sends its requests through it, so the
// connection has to outlive it.
CVWebManFileBase::CVWebManFileBase(CVWebManConnection* pConnection, int bDirectory)
    : CVFileBase(pConnection, bDirectory), m_pWebMan(pConnection) {}

// Stores the names an open object works with; no request is made here by way of the NRX calls.
int CVWebManFileBase::OpenNas(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags,
                              LPCWSTR lpSlaveId) {
    // A filled m_strUrlPathName means the object is already open, so a second open is refused
    // until Close has run.
    if (!m_pWebMan || !m_strUrlPathName.empty())
        return -1;
    m_strSlaveID = lpSlaveId ? lpSlaveId : L"";
    const int rc =
        SetName(lpName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
    if (rc != 0) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::Open() failed (lpPathName=%s)(%d)", lpName, rc);
        return rc;
    }
    // Set last, so a failed SetName leaves the object marked as closed. With root path
    // "/Public/Sync" and name "/Docs/" the result is "/Public/Sync/Docs/".
    m_strUrlPathName = webman::ReadPathRoots(*m_pWebMan).strRootPath + (lpName ? lpName : L"");
    return 0;
}

// Returns -1 for an object that is not open, which includes a second Close.
int CVWebManFileBase::Close() {
    if (m_strUrlPathName.empty())
        return -1;
    const int rc = CVFileBase::Close();
    // The path is kept on failure, so the object still counts as open and Close can be called
    // again.
    if (rc != 0) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::Close() failed (%d)", rc);
        return rc;
    }
    m_strUrlPathName.clear();
    return 0;
}

LPCWSTR CVWebManFileBase::GetDisplayName(DWORD) {
    return m_strName.c_str();
}

// The path for the connection's own methods. Direct NRX calls use m_strUrlPathName instead, and
// mixing the two would name the wrong item.
std::wstring CVWebManFileBase::RequestPath() const {
    return m_strFullPath;
}

// Serves both kinds of object. It asks the NAS only for what the path cannot tell, then fills the
// name fields from the path itself.
int CVWebManFileBase::FillInformation(DWORD dwInfoFlags, bool bFolder, LPCWSTR lpSlaveId, LONG* pbCancel,
                                      OstraFileInformation* pInfo) {
    if (!m_pWebMan || !pInfo)
        return -1;
    // Clears the whole record, so fields that were not asked for read as 0;
    // CVWebManDirectory::Fill leaves them alone.
    memset(pInfo, 0, sizeof(*pInfo));
    const std::wstring path = RequestPath();
    // Stays -1 if none of the flags handled below is set.
    int ret = -1;
    // Flags that need a request. With only 0x1, 0x2 or 0x4 set, the NAS is not asked, so success
    // then does not prove that the item exists.
    const DWORD asked = bFolder ? 0x40 | 0x80 | 0x100 | 0x200 | 0x8000 : 0x40 | 0x80 | 0x100 | 0x200;
    if (dwInfoFlags & asked) {
        DWORD fields = 0;
        if (dwInfoFlags & 0x40)
            fields |= NRX_NODE_IS_FOLDER;
        if (dwInfoFlags & 0x80)
            fields |= NRX_NODE_FILETIME;
        if (dwInfoFlags & 0x100)
            fields |= NRX_NODE_FILE_SIZE;
        if (dwInfoFlags & 0x200)
            fields |= NRX_NODE_ORVEL;
        if (dwInfoFlags & 0x8000)
            fields |= NRX_NODE_VERSIONING;
        auto node = std::make_unique<NRXNodeInfo>();
        // The list type restricts the lookup to the object's own kind.
        ret = m_pWebMan->GetPathInfo(0, fields, path.c_str(), bFolder ? NRX_LIST_FOLDERS : NRX_LIST_FILES,
                                     lpSlaveId, pbCancel, node.get());
        if (ret != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManFileBase::GetInformation failed (GetPathInfo = (strPathName=%s)(%d))", path,
                      ret);
            return ret;
        }
        if (dwInfoFlags & 0x40)
            pInfo->dwAttributes = node->bIsFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
        if (dwInfoFlags & 0x80) {
            pInfo->ftLastWriteTime = node->ftModifyTime;
            // A zero time counts as no answer for a file, and the call fails although other fields
            // may already be filled. A folder may have a zero time here.
            if (!bFolder && node->ftModifyTime.dwLowDateTime == 0 && node->ftModifyTime.dwHighDateTime == 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManFileBase::GetInformation get invalid time (strPathName=%s))", path);
                return -1;
            }
        }
        if (dwInfoFlags & 0x100)
            pInfo->llFileSize = node->llFileSize;
        if (dwInfoFlags & 0x200) {
            pInfo->nOrvelType = node->nOrvelType;
            if (node->szOrvelShareID[0])
                webman::CopyCut(pInfo->szOrvelShareID, node->szOrvelShareID);
        }
        if (bFolder)
            pInfo->nVersioningSupport = (dwInfoFlags & 0x400) ? node->nVersioningSupport : -1;
    }
    std::wstring buffer;
    const std::wstring last = VGetLastPathPart(path.c_str(), L'/', buffer);
    // The name fields need no answer from the NAS, so they alone are enough for a result of 0. A
    // failed request has returned before this point.
    if (dwInfoFlags & 0x1) {
        webman::CopyCut(pInfo->szPathName, OSTRA_MAX_PATH_TEXT, path.substr(0, kRecordText));
        ret = 0;
    }
    if (dwInfoFlags & 0x2) {
        webman::CopyCut(pInfo->szName, OSTRA_MAX_PATH_TEXT, last.substr(0, kRecordText));
        ret = 0;
    }
    if (dwInfoFlags & 0x4) {
        webman::CopyCut(pInfo->szDisplayName, OSTRA_MAX_PATH_TEXT, last.substr(0, kRecordText));
        ret = 0;
    }
    return ret;
}

int CVWebManFileBase::GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) {
    return FillInformation(dwInfoFlags, false, m_strSlaveID.c_str(), pbCancel, pInfo);
}

// The record is allocated on the heap because its path-sized text fields would take much stack.
// *pRight is written only on success.
int CVWebManFileBase::GetFolderAccessRight(LONG* pbCancel, int* pRight) {
    if (!m_pWebMan)
        return -1;
    auto info = std::make_unique<OstraFileInformation>();
    const int rc =
        m_pWebMan->GetPathInformation(webman::kFullPathFlag, NRX_NODE_ACCESS_RIGHT, RequestPath().c_str(),
                                      FALSE, m_strSlaveID.c_str(), pbCancel, info.get());
    if (rc == 0 && pRight)
        *pRight = info->nAccessRight;
    return rc;
}

int CVWebManFileBase::GetAttributes(LONG* pbCancel, DWORD* pAttributes) {
    if (!m_pWebMan)
        return -1;
    auto node = std::make_unique<NRXNodeInfo>();
    // Asks for files and folders alike, so the answer shows what really stands under the path,
    // whichever class this object has. A file yields 0, not FILE_ATTRIBUTE_NORMAL.
    const int rc =
        m_pWebMan->GetPathInfo(0, NRX_NODE_IS_FOLDER, RequestPath().c_str(),
                               NRX_LIST_FILES | NRX_LIST_FOLDERS, m_strSlaveID.c_str(), pbCancel, node.get());
    if (rc == 0 && pAttributes)
        *pAttributes = node->bIsFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    return rc;
}

// Only the last-write time is available. The creation and access arguments are ignored, so callers
// must not read them afterwards.
int CVWebManFileBase::GetTime(FILETIME*, FILETIME*, FILETIME* pLastWrite, LONG* pbCancel) {
    std::wstring folder, name;
    if (!m_pWebMan || !SplitForTime(m_strUrlPathName, folder, name))
        return -1;
    webman::PathSession session(*m_pWebMan);
    if (!session.Ok())
        return -1;
    auto node = std::make_unique<NRXNodeInfo>();
    int status = -1;
    const int rc = NRXGetPathInformation(
        session.Context(), session.Host(), session.Port(), m_strSlaveID.c_str(), name.c_str(), folder.c_str(),
        NRX_NODE_FILETIME, NRX_LIST_FILES | NRX_LIST_FOLDERS, 0, pbCancel, &status, node.get());
    const int ret = RequestValue(rc, status);
    if (ret != 0)
        return ret;
    // A zero time is an error here for folders too, unlike in FillInformation.
    if (node->ftModifyTime.dwLowDateTime == 0 && node->ftModifyTime.dwHighDateTime == 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManFileBase::GetTime incorrect value (NRXGetPathInformation "
                  L"(strUrlPathName=%s)(strPath=%s)(strFolder=%s))",
                  m_strUrlPathName, name, folder);
        return -1;
    }
    if (pLastWrite)
        *pLastWrite = node->ftModifyTime;
    return 0;
}

// The time travels as the two 32-bit halves of the FILETIME. The first two arguments are ignored,
// so setting only those fails with -1.
int CVWebManFileBase::SetTime(const FILETIME*, const FILETIME*, const FILETIME* pLastWrite, LONG* pbCancel) {
    std::wstring folder, name;
    // Only the last-write time goes to the NAS: without one there is nothing to send.
    if (!m_pWebMan || !pLastWrite || !SplitForTime(m_strUrlPathName, folder, name))
        return -1;
    webman::PathSession session(*m_pWebMan);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc = NRXSetFileTime(session.Context(), session.Host(), session.Port(), m_strSlaveID.c_str(),
                                  name.c_str(), folder.c_str(), pLastWrite->dwLowDateTime,
                                  pLastWrite->dwHighDateTime, pbCancel, &status);
    return RequestValue(rc, status);
}

int CVWebManFileBase::GetEXIF(DWORD, OstraEXIFInfo*) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::GetEXIF(ERROR_NOT_SUPPORTED)");
    return ERROR_NOT_SUPPORTED;
}

// Looks among files only; CVWebManDirectory has its own version that totals a folder.
int CVWebManFileBase::GetSize(LONG* pbCancel, LONGLONG* pSize) {
    if (!m_pWebMan)
        return -1;
    auto node = std::make_unique<NRXNodeInfo>();
    const int rc = m_pWebMan->GetPathInfo(0, NRX_NODE_FILE_SIZE, RequestPath().c_str(), NRX_LIST_FILES,
                                          m_strSlaveID.c_str(), pbCancel, node.get());
    if (rc == 0 && pSize)
        *pSize = node->llFileSize;
    return rc;
}

// Read, Write, SetPointer and SetEndofFile all refuse, because an open object holds no NAS handle
// or position; only names are stored.
int CVWebManFileBase::Read(LPVOID, DWORD, DWORD*) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::Read(ERROR_NOT_SUPPORTED)");
    return ERROR_NOT_SUPPORTED;
}

int CVWebManFileBase::Write(LPCVOID, DWORD, DWORD*) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::Write(ERROR_NOT_SUPPORTED)");
    return ERROR_NOT_SUPPORTED;
}

int CVWebManFileBase::SetPointer(LONGLONG*, DWORD) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::SetPointer(ERROR_NOT_SUPPORTED)");
    return ERROR_NOT_SUPPORTED;
}

int CVWebManFileBase::SetEndofFile() {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFileBase::SetEndofFile(ERROR_NOT_SUPPORTED)");
    return ERROR_NOT_SUPPORTED;
}

// Passes no cancel flag, so the caller cannot stop this delete. CVWebManFile overrides it with a
// refusal.
int CVWebManFileBase::Delete() {
    if (!m_pWebMan)
        return -1;
    // The connection's delete takes a full path.
    const int rc = m_pWebMan->DeleteFile(RequestPath().c_str(), m_strSlaveID.c_str(), nullptr);
    if (rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManFileBase::Delete failed (DeleteFile = (m_strUrlPathName=%s)(%d))",
                  m_strUrlPathName, rc);
    return rc;
}

// Sets present only if an item of this object's kind stands under the name. The caller must have
// checked m_pWebMan, which is used here without a test.
int CVWebManFileBase::TestPresence(const std::wstring& full, DWORD dwCreationDisposition, DWORD dwInfoFlags,
                                   LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo,
                                   int* pExists, bool& present) {
    present = false;
    if (pInfo && dwInfoFlags) {
        // One request both tests the item and fills the caller's record. Flag 0x40 is added
        // because the kind check below reads dwAttributes, so that field is filled even if it was
        // not asked for.
        const int rc = m_pWebMan->GetPathInformationEx(dwInfoFlags | 0x40, full.c_str(), FALSE, lpSlaveId,
                                                       pbCancel, pInfo);
        if (rc == 0) {
            // Reports an item of either kind. Opening a file "Docs" where a folder "Docs" stands
            // gives *pExists 1 but present false, and OPEN_EXISTING then returns
            // ERROR_FILE_NOT_FOUND.
            if (pExists)
                *pExists = 1;
            // An item of the other kind under the name does not count.
            present = ((pInfo->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == (m_bDirectory != 0);
        }
        return rc;
    }
    // Disposition 0 makes no decision that depends on presence, so the request is saved.
    if (dwCreationDisposition == 0)
        return 0;
    BOOL found = FALSE;
    // Here the request itself is told which kind to look for, so no check of the attributes
    // follows.
    const int rc = m_pWebMan->IsPathPresentEx(
        webman::kFullPathFlag, full.c_str(), m_bDirectory ? TRUE : FALSE, FALSE, lpSlaveId, pbCancel, &found);
    present = rc == 0 && found;
    return rc;
}

// ---- Files ----

int CVWebManFile::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                       DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL, LPCWSTR lpSlaveId, int,
                       LONG* pbCancel, LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation* pInfo,
                       int* pExists) {
    // Cleared first, so an early error does not leave an old value with the caller.
    if (pExists)
        *pExists = 0;
    if (!m_pWebMan)
        return -1;
    // The requests below take the full path; OpenNas gets lpPath and adds the NAS root path to it.
    const std::wstring full = webman::ReadPathRoots(*m_pWebMan).strUrlRoot + (lpPath ? lpPath : L"");
    bool present = false;
    const int test =
        TestPresence(full, dwCreationDisposition, dwInfoFlags, lpSlaveId, pbCancel, pInfo, pExists, present);
    // Not found is a normal answer that the switch below deals with; other codes leave the state
    // of the name unknown, so nothing is created or deleted.
    if (test != 0 && test != ERROR_FILE_NOT_FOUND && test != ERROR_PATH_NOT_FOUND) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManFile::Open (IsPathPresent = (strPathName=%s)(%d))", full,
                  test);
        return test;
    }
    // A caller that asked for the time (0x80) must not take zero for a real one, so the open fails
    // before anything is changed on the NAS. A missing file (test not 0) is let through, as it may
    // still be created.
    if (pInfo && (dwInfoFlags & 0x80) && test == 0 && pInfo->ftLastWriteTime.dwLowDateTime == 0 &&
        pInfo->ftLastWriteTime.dwHighDateTime == 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManFile::Open (%s)(%d)(Get FileTime failed)", full, test);
        return -1;
    }
    int rc = 0;
    switch (dwCreationDisposition) {
    // Neither creates the file nor requires it to exist.
    case 0:
        break;
    case CREATE_NEW:
        if (present)
            return ERROR_ALREADY_EXISTS;
        if ((rc = m_pWebMan->CreateFile(full.c_str(), lpSlaveId, pbCancel)) != 0)
            return rc;
        break;
    case CREATE_ALWAYS:
        if (present) {
            // The old file is replaced by a delete and a create, not emptied in place. If the
            // create then fails, no file is left under the name.
            if ((rc = m_pWebMan->DeleteFile(full.c_str(), lpSlaveId, pbCancel)) != 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManFile::Open (CREATE_ALWAYS:DeleteFile = (strPathName=%s)(%d))", full, rc);
                return rc;
            }
            if ((rc = m_pWebMan->CreateFile(full.c_str(), lpSlaveId, pbCancel)) != 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManFile::Open (CREATE_ALWAYS:CreateFile = (strPathName=%s)(%d))", full, rc);
                return rc;
            }
        } else if ((rc = m_pWebMan->CreateFile(full.c_str(), lpSlaveId, pbCancel)) != 0) {
            OSTRA_LOG(
                OSTRA_LOG_FAILURE,
                L"CVWebManFile::Open (CREATE_ALWAYS:CreateFile(!bIsPathPresent) = (strPathName=%s)(%d))",
                full, rc);
            return rc;
        }
        break;
    case OPEN_EXISTING:
        if (!present)
            return ERROR_FILE_NOT_FOUND;
        break;
    case OPEN_ALWAYS:
        // The create runs only if the file is absent; an existing one is opened with its contents
        // untouched.
        if (!present && (rc = m_pWebMan->CreateFile(full.c_str(), lpSlaveId, pbCancel)) != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManFile::Open (OPEN_ALWAYS:CreateFile = (strPathName=%s)(%d))", full, rc);
            return rc;
        }
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // Only records names and access values. A file created above stays on the NAS if this fails.
    rc = OpenNas(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags,
                 lpSlaveId);
    if (rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManFile::Open (CVWebManFileBase::Open = (lpPathName=%s)(%d))",
                  lpPath, rc);
    return rc;
}

int CVWebManFile::Close() {
    const int rc = CVWebManFileBase::Close();
    if (rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManFile::Close() (CVWebManFileBase::Close() = %d)", rc);
    return rc;
}

int CVWebManFile::Read(LPVOID, DWORD, DWORD*) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFile::Read(ERROR_NOT_SUPPORTED");
    return ERROR_NOT_SUPPORTED;
}

int CVWebManFile::Write(LPCVOID, DWORD, DWORD*) {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFile::Write(ERROR_NOT_SUPPORTED");
    return ERROR_NOT_SUPPORTED;
}

int CVWebManFile::SetPointer(LONGLONG*, DWORD) {
    return ERROR_NOT_SUPPORTED;
}

// Hides the base class's working delete: a file object refuses, and files are deleted by path
// through the connection's DeleteFile, as CREATE_ALWAYS does above.
int CVWebManFile::Delete() {
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManFile::Delete(ERROR_NOT_SUPPORTED");
    return ERROR_NOT_SUPPORTED;
}

// This object is the destination: the whole source file is sent to this object's name, with the
// slave ID stored at open time.
int CVWebManFile::CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                           DWORD) {
    if (!m_pWebMan)
        return -1;
    const int rc = m_pWebMan->CopyFileToPathEx(pSource, m_strName.c_str(), lpProgress, lpData, pbCancel,
                                               m_strSlaveID.c_str());
    if (rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManFile::CopyFrom() (CVWebManFileBase::GetWebManConnection()->CopyFileToPath() = "
                  L"(PathName=%s)(%d))",
                  m_strName, rc);
    return rc;
}

// The reverse direction: this object is the source. The slave ID comes from the caller here, not
// from the one stored at open time.
int CVWebManFile::CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                         DWORD, LPCWSTR lpSlaveId) {
    if (!m_pWebMan)
        return -1;
    const int rc = m_pWebMan->CopyFileFromPath(pDestination, m_strName.c_str(), lpProgress, lpData, pbCancel,
                                               lpSlaveId, nullptr);
    if (rc != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManFile::CopyTo() (CVWebManFileBase::GetWebManConnection()->CopyFileFromPath() = "
                  L"(PathName=%s)(%d))",
                  m_strName, rc);
    return rc;
}

// ---- The connection's objects ----

int CVWebManConnection::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                                 BOOL bCaseCheck, LPCWSTR lpSlaveId, int nOpenSwitch, LONG* pbCancel,
                                 LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int,
                                 OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    // Checked before anything is built, since a new object could not be handed back without it.
    if (!ppFile)
        return ERROR_INVALID_PARAMETER;
    std::wstring name = lpPath ? lpPath : L"";
    // A full path is cut down to the part below the connection's root, which is the form the
    // objects expect.
    if (dwOpenFlags & webman::kFullPathFlag) {
        const std::wstring root = webman::ReadPathRoots(*this).strUrlRoot;
        // The root has to match up to a component boundary, ignoring case. With a root ending in
        // "/Sync", a path continuing "/Sync/a.txt" passes and becomes "/a.txt", while
        // "/Sync2/a.txt" fails on the '2'. The size test comes first because substr and the index
        // depend on it, and an empty root matches nothing.
        const bool inside = !root.empty() && name.size() >= root.size() &&
                            win32::CompareNoCase(std::wstring_view(name).substr(0, root.size()), root) == 0 &&
                            (name.size() == root.size() || name[root.size()] == L'/');
        if (!inside) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::OpenFile (%s) not match ignore", name);
            return -1;
        }
        name.erase(0, root.size());
    }
    // The object's requests join the root path and its name as text: a name without its
    // '/' would name a folder beside the connection's own (/Public/Sync2 for "2"), and a
    // "." or ".." component one outside it (/Public/Sync/../Other).
    std::wstring rooted;
    if (!webman::RootedName(name, rooted)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::OpenFile (%s) not the connection's path", name);
        return ERROR_INVALID_PARAMETER;
    }
    name = rooted;
    CVWebManFileBase* object = nullptr;
    // The access bit alone picks the class, and the name is then made to fit: "/Docs" becomes
    // "/Docs/" for a directory, and "/a.txt/" becomes "/a.txt" for a file.
    if (dwDesiredAccess & FILE_LIST_DIRECTORY) {
        object = new (std::nothrow) CVWebManDirectory(this);
        if (name.empty() || name.back() != L'/')
            name += L'/';
    } else {
        object = new (std::nothrow) CVWebManFile(this);
        webman::TrimOneSlash(name);
    }
    // The nothrow allocation returns null instead of throwing, so the shortage reaches the caller
    // as an error code.
    if (!object)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The base call gets the address of this local and not ppFile, so the caller's pointer is
    // written only on success.
    CVFile* cell = object;
    const int rc = CVConnectionBase::OpenFile(dwOpenFlags, name.c_str(), dwDesiredAccess, dwShareMode,
                                              dwCreationDisposition, dwFlagsAndAttributes, dwInfoFlags,
                                              bCaseCheck, lpSlaveId, nOpenSwitch, pbCancel, lpProgress,
                                              lpContext, 0, pInfo, pExisted, &cell);
    if (rc == 0) {
        *ppFile = object;
        return 0;
    }
    // These three codes are everyday answers to an open and are not logged.
    if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND && rc != ERROR_ALREADY_EXISTS)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::OpenFile() CVConnectionBase::OpenFile failure(%d)",
                  rc);
    // On failure the object still belongs to this method. On success the caller holds it until
    // CloseFile.
    delete object;
    return rc;
}

// Ends the life of an object that OpenFile returned; the pointer must not be used after a result
// of 0.
int CVWebManConnection::CloseFile(CVFile* pFile) {
    const int rc = CVConnectionBase::CloseFile(pFile);
    // A failed close keeps the object alive, so the caller's pointer stays valid and the close can
    // be repeated.
    if (rc != 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CloseFile() CVConnectionBase::CloseFile failure(%d)", rc);
        return rc;
    }
    delete pFile;
    return 0;
}

// The limit is shared by the connection's directory objects, which may list on different threads,
// so it is read under the same lock that guards its change.
UINT CVWebManConnection::GetNodeLimit() {
    webman::AuthLock lock(m_csAuth);
    return m_unGetNodeLimit;
}

void CVWebManConnection::LowerNodeLimit(UINT uLimit) {
    webman::AuthLock lock(m_csAuth);
    // The limit only goes down here, so the order of two callers does not matter: 40 followed by
    // 60 leaves 40, and so does 60 followed by 40.
    if (uLimit < m_unGetNodeLimit)
        m_unGetNodeLimit = uLimit;
}
