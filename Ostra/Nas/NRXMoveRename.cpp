// Renames within a folder, moves into another folder with the NAS job that carries them
// out, the job's status poll and its removal from the NAS job list, and their replies.
#include "NRXChange.h"
#include "NRXChangeSteps.h"

#include "NRXPathQuery.h"
#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "Clock.h"
#include "Text.h"
#include "VHelpers.h"

#include <memory>
#include <string>

namespace {

constexpr DWORD kFirstPollWaitMs = 500;
constexpr DWORD kPollIntervalMs = 200;

bool Cancelled(const int* pbCancel) {
    return pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED) != 0;
}

// The caller's profile of the item, sent for the NAS to check before it acts.
struct Profile {
    int64_t seconds = 0;
    int64_t size = 0;
    bool folder = false;
};

int64_t Join64(DWORD low, DWORD high) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Both paths of a rename or move, split into folder and name, with the cluster node of
// each (from the team-folder mapping; empty outside team folders).
struct PreparedPaths {
    std::wstring srcFolder, srcName, dstFolder, dstName;
    std::wstring srcNode, dstNode;
};

enum class Refusal { None, Share, Folders, Node };

// Removes one trailing slash and, unless the path is already a real NAS path, maps a
// team folder's link path onto its real path.
std::wstring PreparePath(const NRXAuthContext* c, std::wstring path, bool translate, std::wstring& node) {
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
    if (translate && NRXTeamFolderListsUsable(c)) {
        const NRXTeamFolderMapping m = NRXMapTeamFolder(c, path, L"", false, true);
        if (m.bMapped) {
            path = m.strFolder;
            node = m.strTeamSlaveID;
        }
    }
    return path;
}

Refusal Prepare(const NRXAuthContext* c, LPCWSTR src, LPCWSTR dst, bool translate, bool move, bool checkNodes,
                PreparedPaths& p) {
    const std::wstring source = PreparePath(c, src, translate, p.srcNode);
    const std::wstring dest = PreparePath(c, dst, translate, p.dstNode);
    if (checkNodes && p.srcNode != p.dstNode)
        return Refusal::Node;
    const size_t s = source.rfind(L'/');
    const size_t d = dest.rfind(L'/');
    // A share cannot be renamed or moved, nor can anything become one; a destination
    // without any slash (the root itself) would name no folder either.
    if (s == std::wstring::npos || s == 0 || d == std::wstring::npos || d == 0)
        return Refusal::Share;
    p.srcFolder = source.substr(0, s);
    p.srcName = source.substr(s + 1);
    p.dstFolder = dest.substr(0, d);
    p.dstName = dest.substr(d + 1);
    if ((p.srcFolder == p.dstFolder) == move)
        return Refusal::Folders;
    return Refusal::None;
}

// The profile fields after a request's own.
bool AddProfileFields(cpr::Payload& form, const std::wstring& itemPath, const Profile& profile) {
    std::string path;
    if (!NRXFormValue(itemPath, path))
        return false;
    form.Add({"check_orvel_file_profile", "1"});
    form.Add({"check_orvel_file_path", path});
    form.Add({"check_orvel_file_exist", "1"});
    form.Add({"check_orvel_file_type", profile.folder ? "1" : "0"});
    if (!profile.folder) {
        form.Add({"check_orvel_file_size", std::to_string(profile.size)});
        form.Add({"check_orvel_file_time", std::to_string(profile.seconds)});
    }
    return true;
}

int Rename(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, LPCWSTR oldPath, LPCWSTR newPath,
           const Profile* profile, bool translate, int* pbCancel, int* pOut) {
    const wchar_t* fn = profile ? L"NRXRenamePathwithCheckProfile" : L"NRXRenamePath";
    NRXRequest r(fn, host, port);
    if (!NRXHasSession(c) || !host || !host[0] || !oldPath || !oldPath[0] || !newPath || !newPath[0] ||
        !pOut || (profile && profile->seconds == 0))
        return r.InvalidParameter();
    if (!r.FromContext(c))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pOut = -1;

    PreparedPaths p;
    const Refusal refusal = Prepare(c, oldPath, newPath, translate, false, false, p);
    if (refusal != Refusal::None) {
        const bool share = refusal == Refusal::Share;
        NRX_LOG(NRX_LOG_ERROR, L"%s: %s", fn, share ? L"ERROR_ACCESS_DENIED" : L"ERROR_INVALID_PARAMETER");
        const int code = share ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
        if (!profile)
            return code;
        *pOut = code;
        return NRX_PARSE_XML_FAIL;
    }

    std::string prefix, folder, oldName, newName;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(c, p.srcNode, slave), prefix) ||
        !NRXFormValue(p.srcFolder, folder) || !NRXFormValue(p.srcName, oldName) ||
        !NRXFormValue(p.dstName, newName))
        return r.InvalidParameter();
    NRXSetUpChangePost(r, c, prefix, NRXFormatA("?func=rename&sid=%s", r.m_sid));
    r.m_form.Add({"path", folder});
    r.m_form.Add({"source_name", oldName});
    r.m_form.Add({"dest_name", newName});
    if (profile && !AddProfileFields(r.m_form, NRXJoinPath(p.srcFolder, p.srcName), *profile))
        return r.InvalidParameter();
    r.m_logDetail = std::wstring(L"(") + oldPath + L")(" + newPath + L")";

    if (const int rc = NRXSendChange(r, c, pbCancel))
        return rc;
    CDorviManGetResultJson reply(1);
    const int parsed = reply.Parser(r.Body());
    if (parsed != 1 || !reply.m_bSuccess) {
        if (profile)
            NRX_LOG(NRX_LOG_DETAIL, L"%s: NRX_PARSE_XML_FAIL(nParseResult=%d)(Result=%d)", fn, parsed,
                    reply.m_bSuccess);
        else
            NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRX_PARSE_XML_FAIL(%s)(%s) nParseResult(%d)Result(%d)", fn,
                    r.m_host, port, oldPath, newPath, parsed, reply.m_bSuccess);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    const int status = reply.m_nStatus;
    if (status == 0) {
        *pOut = 0;
    } else if (status == -15) { // the new name is taken
        if (profile)
            NRX_LOG(NRX_LOG_DETAIL, L"%s(%s): ERROR_DEPENDENCY_ALREADY_EXISTS(%s)(%s)", fn, r.m_host, oldPath,
                    newPath);
        *pOut = ERROR_DEPENDENCY_ALREADY_EXISTS;
    } else if (status == NRX_PERMISSION_DENY) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): ERROR_ACCESS_DENIED(%s)(%s)", fn, r.m_host, port, oldPath,
                newPath);
        *pOut = ERROR_ACCESS_DENIED;
    } else if (profile && NRXIsProfileFailure(status)) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s): ERROR_INVALID_DATA(%s)(%s)(%d)", fn, r.m_host, oldPath, newPath,
                status);
        *pOut = ERROR_INVALID_DATA;
    } else {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): ERROR_UNKNOWN(%s)(%s)(%d)", fn, r.m_host, port, oldPath, newPath,
                status);
    }
    return 0;
}

// Whether the item at folder/name is known to be a file: only then may the rename step
// clear it away.
bool FileInTheWay(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, const std::wstring& folder,
                  const std::wstring& name, int* pbCancel) {
    int status = -1;
    auto node = std::make_unique<NRXNodeInfo>();
    const int rc =
        NRXGetPathInformation(c, host, port, slave, name.c_str(), folder.c_str(), NRX_NODE_IS_FOLDER,
                              NRX_LIST_FILES | NRX_LIST_FOLDERS, 1, pbCancel, &status, node.get());
    return rc == 0 && status == 0 && !node->bIsFolder;
}

constexpr int kNameTaken = -15; // the NAS's status 2: the destination name exists

int Move(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, LPCWSTR src, LPCWSTR dst,
         const Profile* profile, int* pbCancel, int* pOut);

// Moves an item that was moved to dst's folder under its own name (srcName) back to src, for
// a move whose rename there could not be made. Made even while the caller cancels, as the
// item would stand where nothing records it; a failure is logged as an error.
void PutBackAfterMove(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, LPCWSTR src, LPCWSTR dst,
                      const std::wstring& srcName) {
    std::wstring moved(dst);
    if (!moved.empty() && moved.back() == L'/')
        moved.pop_back();
    moved = moved.substr(0, moved.rfind(L'/') + 1) + srcName;
    int back = -1;
    const int rc = Move(c, host, port, slave, moved.c_str(), src, nullptr, nullptr, &back);
    NRX_LOG(rc == 0 && back == 0 ? NRX_LOG_DETAIL : NRX_LOG_ERROR,
            L"NRXMovePath: rename after the move not made, moved back(%d)(%d)(%s)(%s)", rc, back, moved, src);
}

int RenameThenMove(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, LPCWSTR src, LPCWSTR dst,
                   const std::wstring& newName, const Profile* profile, int* pbCancel, int* pOut) {
    const std::wstring from(src);
    const std::wstring renamed = from.substr(0, from.rfind(L'/') + 1) + newName;
    NRX_LOG(NRX_LOG_DETAIL, L"NRXMovePath: name taken at the destination, renamed first(%s)(%s)", src,
            renamed);
    // The move was not made, whatever the rename found in its way: the caller's item has not
    // gone where it was to go.
    const auto notMoved = [](int code) { return code == 0 || code == ERROR_DEPENDENCY_ALREADY_EXISTS ? -1 : code; };
    int result = Rename(c, host, port, slave, src, renamed.c_str(), profile, true, pbCancel, pOut);
    if (result != 0 || *pOut != 0) {
        *pOut = notMoved(*pOut);
        return result;
    }
    result = Move(c, host, port, slave, renamed.c_str(), dst, profile, pbCancel, pOut);
    if (result == 0 && *pOut == 0)
        return 0;
    const int moved = notMoved(*pOut);
    // Put back even when the caller is cancelling: left under the new name, the item would stand
    // where nothing records it.
    int back = -1;
    const int rc = Rename(c, host, port, slave, renamed.c_str(), src, nullptr, true, nullptr, &back);
    NRX_LOG(rc == 0 && back == 0 ? NRX_LOG_DETAIL : NRX_LOG_ERROR,
            L"NRXMovePath: move after the rename failed(%d)(%d), name put back(%d)(%d)(%s)", result, moved, rc,
            back, src);
    *pOut = moved;
    return result;
}

int Move(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slave, LPCWSTR src, LPCWSTR dst,
         const Profile* profile, int* pbCancel, int* pOut) {
    const wchar_t* fn = profile ? L"NRXMovePathwithCheckProfile" : L"NRXMovePath";
    NRXRequest r(fn, host, port);
    if (!NRXHasSession(c) || !host || !host[0] || !src || !src[0] || !dst || !dst[0] || !pOut ||
        (profile && profile->seconds == 0)) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER", fn, r.m_host, port);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    if (!r.FromContext(c))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    *pOut = -1;

    PreparedPaths p;
    const Refusal refusal = Prepare(c, src, dst, true, true, profile != nullptr, p);
    if (refusal != Refusal::None) {
        const int code = refusal == Refusal::Share     ? ERROR_ACCESS_DENIED
                         : refusal == Refusal::Folders ? ERROR_INVALID_PARAMETER
                                                       : ERROR_WRONG_DISK;
        if (!profile) {
            if (refusal == Refusal::Share)
                NRX_LOG(NRX_LOG_ERROR, L"NRXMovePath: ERROR_ACCESS_DENIED");
            return code;
        }
        const wchar_t* name = refusal == Refusal::Share     ? L"ERROR_ACCESS_DENIED"
                              : refusal == Refusal::Folders ? L"ERROR_INVALID_PARAMETER"
                                                            : L"ERROR_WRONG_DISK";
        NRX_LOG(NRX_LOG_ERROR, L"%s(%s:%d): %s(%s)(%s)", fn, r.m_host, port, name, src, dst);
        *pOut = code;
        return NRX_PARSE_XML_FAIL;
    }
    const bool renameDue = p.srcName != p.dstName;
    const std::wstring movedPath = NRXJoinPath(p.dstFolder, p.srcName);
    const std::wstring finalPath = NRXJoinPath(p.dstFolder, p.dstName);

    // A file moved through the sync CGI is moved at once, without a background job.
    const bool noFork = profile && !profile->folder;
    std::string prefix, srcName, srcFolder, dstFolder;
    if (!NRXRequest::PrefixForUrl(NRXSlavePrefix(c, profile ? p.dstNode : p.srcNode, slave), prefix) ||
        !NRXFormValue(p.srcName, srcName) || !NRXFormValue(p.srcFolder, srcFolder) ||
        !NRXFormValue(p.dstFolder, dstFolder))
        return r.InvalidParameter();
    NRXSetUpChangePost(r, c, prefix,
                       c->bSyncCGI == 1 ? NRXFormatA("?func=move&sid=%s&no_fork=%d", r.m_sid, noFork ? 1 : 0)
                                        : NRXFormatA("?func=move&sid=%s", r.m_sid));
    r.m_form.Add({"source_file", srcName});
    r.m_form.Add({"source_total", "1"});
    r.m_form.Add({"source_path", srcFolder});
    r.m_form.Add({"dest_path", dstFolder});
    r.m_form.Add({"mode", "0"});
    if (profile && !AddProfileFields(r.m_form, NRXJoinPath(p.srcFolder, p.srcName), *profile))
        return r.InvalidParameter();
    r.m_logDetail = std::wstring(L"(") + src + L")(" + dst + L")";

    if (const int rc = NRXSendChange(r, c, pbCancel))
        return rc;
    CDorviManFileProcessJson reply;
    reply.m_nPid = 0;
    const int parsed = reply.Parser(r.Body());
    if (parsed != 1 || (!reply.m_bSuccess && reply.m_nPid == 0)) {
        if (profile)
            NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRX_PARSE_XML_FAIL nParseResult(%d) Result(%d) Pid(%d)", fn,
                    r.m_host, port, parsed, reply.m_bSuccess, reply.m_nPid);
        else
            NRX_LOG(NRX_LOG_DETAIL, L"NRXMovePath: NRX_PARSE_XML_FAIL nParseResult(%d), Result(%d), Pid(%d)",
                    parsed, reply.m_bSuccess, reply.m_nPid);
        return r.Finish(NRX_PARSE_XML_FAIL);
    }
    const int status = reply.m_nStatus;
    const int pid = reply.m_nPid;
    if (status == 0 && (pid > 0 || (profile && c->bSyncCGI == 1))) {
        *pOut = 0;
    } else if (status == NRX_PERMISSION_DENY) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): ERROR_ACCESS_DENIED(%s)(%s)", fn, r.m_host, port, src, dst);
        *pOut = ERROR_ACCESS_DENIED;
    } else if (profile && NRXIsProfileFailure(status)) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): ERROR_INVALID_DATA(%s)(%s)(%d)", fn, r.m_host, port, src, dst,
                status);
        *pOut = ERROR_INVALID_DATA;
    } else if (profile) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): ERROR_UNKNOWN(%s)(%s)(%d)", fn, r.m_host, port, src, dst,
                status);
    } else {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): ERROR_UNKNOWN(%s)(%s) dwResult(%d) nPid(%d)", fn, r.m_host, port,
                src, dst, status, pid);
    }

    // The item's name is taken in the folder it goes to (a folder moved up into a parent that
    // bears its name, or another item there) while it is to end under another name: it takes
    // the new name where it is first, then goes. Put back if it cannot go.
    if (status == kNameTaken && renameDue && !p.srcName.empty() && !p.dstName.empty())
        return RenameThenMove(c, host, port, slave, src, dst, p.dstName, profile, pbCancel, pOut);

    int result = 0;
    if (*pOut == 0 && !(noFork && c->bSyncCGI == 1)) {
        Sleep(kFirstPollWaitMs);
        for (int tries = 3;;) {
            result = NRXGetProgress(c, host, port, slave, p.srcName.c_str(), pid, pbCancel, pOut);
            const bool worthAnother = (result == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL ||
                                       result == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL) &&
                                      !Cancelled(pbCancel) && IsConnectionAlive();
            if (!worthAnother || --tries == 0)
                break;
            NRX_LOG(NRX_LOG_DETAIL,
                    L"%s(%s:%d) NRXGetProgress NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL retry)", fn,
                    r.m_host, port);
        }
        if (result != 0 && profile)
            NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRXGetProgress failed(%d)", fn, r.m_host, port, result);
        // The sync server drops its finished jobs itself.
        if (c->bSyncCGI != 1 && result == 0 && *pOut == 0)
            NRXDeleteProgress(c, host, port, slave, pid, pbCancel);
    }

    if (!renameDue || result != 0 || *pOut != 0 || p.srcName.empty() || p.dstName.empty() ||
        p.dstFolder.empty())
        return result;
    NRX_LOG(NRX_LOG_ERROR, L"%s(%s:%d): NRXRenamePath strOldPath(%s) strNewpath(%s)", fn, r.m_host, port,
            movedPath, finalPath);
    result =
        Rename(c, host, port, slave, movedPath.c_str(), finalPath.c_str(), nullptr, false, pbCancel, pOut);
    if (result == 0 && *pOut == 0)
        return 0;
    NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRXRenamePath failed(%d)(%d)", fn, r.m_host, port, result, *pOut);
    if (*pOut == 0)
        *pOut = -1;
    if (*pOut != ERROR_DEPENDENCY_ALREADY_EXISTS)
        return result;
    // Only a file in the way is replaced: a folder there is a tree of its own, and an item
    // that could not be examined is left alone too. The move is then not done: the item goes
    // back where it came from, so that nothing stands under a name no record has and the move
    // can be asked again from where its records say the item is.
    if (!FileInTheWay(c, host, port, slave, p.dstFolder, p.dstName, pbCancel)) {
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): (%s) in the way is no file, kept", fn, r.m_host, port,
                finalPath);
        PutBackAfterMove(c, host, port, slave, src, dst, p.srcName);
        *pOut = -1;
        return result;
    }
    int deleted = -1;
    const int rc = NRXDeleteTranslatedPath(c, host, port, slave, finalPath.c_str(), pbCancel, &deleted);
    if (profile)
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRXDeletePath strNewpath(%s)(%d)(%d)", fn, r.m_host, port,
                finalPath, rc, deleted);
    else
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRXDeletePath strNewpath(%s)(%d)", fn, r.m_host, port, finalPath,
                rc);
    result =
        Rename(c, host, port, slave, movedPath.c_str(), finalPath.c_str(), nullptr, false, pbCancel, pOut);
    if (result != 0 || *pOut != 0)
        NRX_LOG(NRX_LOG_DETAIL, L"%s(%s:%d): NRXRenamePath(2) failed(%d)(%d)", fn, r.m_host, port, result,
                *pOut);
    return result;
}

Profile MakeProfile(DWORD timeLow, DWORD timeHigh, DWORD sizeLow, DWORD sizeHigh, int bFolder) {
    Profile profile;
    profile.seconds = FileTimeToUnixTime(Join64(timeLow, timeHigh));
    profile.size = Join64(sizeLow, sizeHigh);
    profile.folder = bFolder != 0;
    return profile;
}

} // namespace

int CGetMoveStatusJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nPercent = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    if (!NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXReadMappedStatus(root, L"CGetMoveStatusJson", -1);
    if (m_nStatus != 0)
        return 1;
    const Json::Value* name = NRXJsonMember(root, "filename");
    if (!name)
        NRX_LOG(NRX_LOG_DETAIL, L"CGetMoveStatusJson::Parser filename is null (%s)", m_strFileName);
    else if (name->isString() && name->asString().empty())
        NRX_LOG(NRX_LOG_DETAIL, L"CGetMoveStatusJson::Parser filename is empty (%s)", m_strFileName);
    if (!NRXJsonMember(root, "percent"))
        return -1;
    m_nPercent = NRXGetJsonInt(root, "percent");
    return 1;
}

int CDorviManFileProcessJson::Parser(const char* body) {
    m_nStatus = -1;
    m_bSuccess = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    m_nStatus = NRXReadMappedStatus(root, L"CDorviManFileProcessJson", -1);
    if (NRXJsonMember(root, "success"))
        m_bSuccess = NRXJsonString(root, "success") == "true" ? 1 : 0;
    if (NRXJsonMember(root, "pid"))
        m_nPid = NRXGetJsonInt(root, "pid");
    return 1;
}

int NRXRenamePath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpOldPath,
                  LPCWSTR lpNewPath, int* pbCancel, int* pOut) {
    return Rename(pContext, lpHost, nPort, lpSlaveID, lpOldPath, lpNewPath, nullptr, true, pbCancel, pOut);
}

int NRXRenamePathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                  LPCWSTR lpOldPath, LPCWSTR lpNewPath, DWORD dwTimeLow, DWORD dwTimeHigh,
                                  DWORD dwSizeLow, DWORD dwSizeHigh, int bFolder, int* pbCancel, int* pOut) {
    const Profile profile = MakeProfile(dwTimeLow, dwTimeHigh, dwSizeLow, dwSizeHigh, bFolder);
    return Rename(pContext, lpHost, nPort, lpSlaveID, lpOldPath, lpNewPath, &profile, true, pbCancel, pOut);
}

int NRXMovePath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpSourcePath,
                LPCWSTR lpDestPath, int* pbCancel, int* pOut) {
    return Move(pContext, lpHost, nPort, lpSlaveID, lpSourcePath, lpDestPath, nullptr, pbCancel, pOut);
}

int NRXMovePathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                LPCWSTR lpSourcePath, LPCWSTR lpDestPath, DWORD dwTimeLow, DWORD dwTimeHigh,
                                DWORD dwSizeLow, DWORD dwSizeHigh, int bFolder, int* pbCancel, int* pOut) {
    const Profile profile = MakeProfile(dwTimeLow, dwTimeHigh, dwSizeLow, dwSizeHigh, bFolder);
    return Move(pContext, lpHost, nPort, lpSlaveID, lpSourcePath, lpDestPath, &profile, pbCancel, pOut);
}

int NRXGetProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpName,
                   int nPid, int* pbCancel, int* pOut) {
    NRXRequest check(L"NRXGetProgress", lpHost, nPort);
    std::string prefix;
    if (!NRXHasSession(pContext) || !lpHost || !lpHost[0] || nPort == 0 || !lpName || !lpName[0] || !pOut ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", lpSlaveID), prefix)) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXGetProgress(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER", check.m_host,
                nPort);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    *pOut = -1;
    int result = NRX_PARSE_XML_FAIL;
    int tolerance = 3;
    const DWORD stallMs = NRXGetTransferSettings().dwJobStuckMs;
    int lastPercent = 0;
    ULONGLONG unchangedSince = 0;
    bool running = false;
    while (!Cancelled(pbCancel)) {
        NRXRequest r(L"NRXGetProgress", lpHost, nPort);
        if (!r.FromContext(pContext))
            return NRX_PARSE_XML_INVALID_PARAMETER;
        r.m_url =
            r.CgiRoot(pContext, prefix) + NRXFormatA("?func=get_move_status&sid=%s&pid=%d", r.m_sid, nPid);
        r.m_logDetail = std::wstring(L"(") + lpName + L")";
        r.m_pCancel = pbCancel;
        r.Perform();
        r.CacheFoundProxy(pContext);
        if (!r.Ok())
            return r.Failure(0);
        CGetMoveStatusJson reply;
        reply.m_strFileName = lpName;
        if (reply.Parser(r.Body()) != 1) {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXGetProgress(%s:%d) %s", r.m_host, nPort,
                    r.Response().text.empty() ? L"NRX_PARSE_XML_EMPTY_RESPONSE" : L"NRX_PARSE_XML_FAIL");
            return r.Finish(NRX_PARSE_XML_FAIL);
        }
        result = 0;
        if (reply.m_nStatus != 0) {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXGetProgress(%s:%d): GetStatus failed(%s)(%d)", r.m_host, nPort,
                    lpName, reply.m_nStatus);
            *pOut = reply.m_nStatus == NRX_FILE_NO_EXIST ? ERROR_PATH_NOT_FOUND : -1;
            break;
        }
        if (reply.m_nPercent == 100) {
            *pOut = 0;
            break;
        }
        if (reply.m_nPercent == -1) {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXGetProgress(%s:%d): ERROR_PATH_NOT_FOUND(%s)(%d)", r.m_host, nPort,
                    lpName, tolerance);
            *pOut = ERROR_PATH_NOT_FOUND;
            if (tolerance <= 0)
                break;
            --tolerance;
        } else {
            // A job that stops moving is given up rather than polled for ever.
            const ULONGLONG now = GetTickCount64();
            if (!running || reply.m_nPercent != lastPercent) {
                running = true;
                lastPercent = reply.m_nPercent;
                unchangedSince = now;
            } else if (now - unchangedSince >= stallMs) {
                NRX_LOG(NRX_LOG_DETAIL, L"NRXGetProgress(%s:%d): (%s) still at %d%% after %u ms", r.m_host,
                        nPort, lpName, lastPercent, static_cast<unsigned>(stallMs));
                *pOut = -1;
                return NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL;
            }
        }
        Sleep(kPollIntervalMs);
    }
    return result;
}

int NRXDeleteProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nPid,
                      int* pbCancel) {
    NRXRequest r(L"NRXDeleteProgress", lpHost, nPort);
    std::string prefix;
    if (!NRXHasSession(pContext) || !lpHost || !lpHost[0] || nPid <= 0 || !r.FromContext(pContext) ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(pContext, L"", lpSlaveID), prefix))
        return r.InvalidParameter();
    r.m_url = r.CgiRoot(pContext, prefix) +
              NRXFormatA("?func=daemon_list&sid=%s&subfunc=delete&pid=%d", r.m_sid, nPid);
    CDorviManGetResultJson reply(1);
    if (const int rc = r.Exchange(pContext, pbCancel, reply, 0, L"%s(%s:%d) %s"))
        return rc;
    if (reply.m_nStatus != 0)
        NRX_LOG(NRX_LOG_DETAIL, L"NRXDeleteProgress(%s:%d): failed status(%d)", r.m_host, nPort,
                reply.m_nStatus);
    return 0;
}
