#include "WebManPathSteps.h"

#include "VHelpers.h"

#include "Text.h"

namespace webman {

std::wstring PathRoots::UrlPrefix() const {
    if (strRootPath.size() <= strUrlRoot.size() &&
        strUrlRoot.compare(strUrlRoot.size() - strRootPath.size(), strRootPath.size(), strRootPath) == 0)
        return strUrlRoot.substr(0, strUrlRoot.size() - strRootPath.size());
    return strUrlRoot;
}

PathRoots ReadPathRoots(CVWebManConnection& connection) {
    PathRoots roots;
    connection.ReadPathRoots(roots.strUrlRoot, roots.strRootPath);
    return roots;
}

std::wstring RemoveUrlPrefix(const std::wstring& fullPath, const std::wstring& urlPrefix) {
    if (urlPrefix.empty() || fullPath.size() < urlPrefix.size())
        return {};
    for (size_t i = 0; i < urlPrefix.size(); ++i) {
        if (win32::ToUpper(fullPath[i]) != win32::ToUpper(urlPrefix[i]))
            return {};
    }
    if (fullPath.size() > urlPrefix.size() && fullPath[urlPrefix.size()] != L'/')
        return {};
    std::wstring rest = fullPath.substr(urlPrefix.size());
    if (HasDotComponent(rest))
        return {};
    return rest;
}

bool HasDotComponent(const std::wstring& path) {
    return VHasDotComponent(path);
}

bool UnderRootPath(const std::wstring& nasPath, const std::wstring& rootPath) {
    if (HasDotComponent(nasPath))
        return false;
    if (rootPath.empty())
        return true;
    if (nasPath.compare(0, rootPath.size(), rootPath) != 0)
        return false;
    return rootPath.back() == L'/' || nasPath.size() == rootPath.size() || nasPath[rootPath.size()] == L'/';
}

void TrimOneSlash(std::wstring& path) {
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
}

bool RootedName(const std::wstring& name, std::wstring& rooted) {
    if (name.find(L'\\') != std::wstring::npos || HasDotComponent(name))
        return false;
    const size_t first = name.find_first_not_of(L'/');
    rooted =
        first == std::wstring::npos ? std::wstring(name.empty() ? L"" : L"/") : L"/" + name.substr(first);
    return true;
}

bool NameNasPath(const std::wstring& rootPath, const std::wstring& name, std::wstring& nasPath) {
    std::wstring rooted, root = rootPath;
    if (!RootedName(name, rooted) || rooted.size() < 2)
        return false;
    TrimOneSlash(root);
    nasPath = root + rooted;
    return UnderRootPath(nasPath, rootPath);
}

bool SplitAtLastSlash(const std::wstring& path, FolderAndName& out) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return false;
    out.strName = path.substr(slash + 1);
    out.strFolder = slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
    return true;
}

bool ToNasPath(const PathRoots& roots, DWORD dwPathFlags, const std::wstring& path, std::wstring& nasPath) {
    nasPath = (dwPathFlags & kFullPathFlag) ? RemoveUrlPrefix(path, roots.UrlPrefix()) : path;
    return !nasPath.empty() && UnderRootPath(nasPath, roots.strRootPath);
}

int ConnectionLossValue() {
    return IsConnectionAlive() ? ERROR_BAD_NETPATH : ERROR_NETWORK_UNREACHABLE;
}

bool RetryWorthy(int nResult, int nStatus, bool bStatus5, const LONG* pCancel) {
    const bool again =
        nResult == 4 || nResult == 12 || (bStatus5 && nResult == 0 && nStatus == ERROR_ACCESS_DENIED);
    return again && !Cancelled(pCancel) && IsConnectionAlive();
}

PathSession::PathSession(CVWebManConnection& connection) : m_connection(connection) {
    if (m_connection.CopySession(m_copy))
        m_scope = m_connection.TrustScope();
}

PathSession::~PathSession() {
    m_scope.reset();
    m_connection.SyncProxyFromClone(m_copy.pContext);
}

} // namespace webman
