#include "NRXShareLinkPath.h"

#include "Text.h"

namespace {

const std::wstring kHomeSyncFolder = L"/home/.Telva";

NRXTeamFolderLists Lists(const NRXConnectionInfo* pInfo) {
    return {pInfo->nTeamFolderCount, pInfo->lppOriPathList, pInfo->lppTeamFolderPathList,
            pInfo->lppTeamFolderSlaveIDList};
}

} // namespace

std::wstring NRXShareLinkNodePrefix(const NRXConnectionInfo* pInfo, LPCWSTR lpTargetSlaveID) {
    return NRXSlavePrefix(pInfo, std::wstring(), lpTargetSlaveID);
}

std::wstring NRXShareLinkItemNodePrefix(const NRXConnectionInfo* pInfo, const std::wstring& teamSlaveID,
                                        LPCWSTR lpTargetSlaveID) {
    return NRXSlavePrefix(pInfo, teamSlaveID, lpTargetSlaveID);
}

NRXTeamFolderMapping NRXShareLinkTranslatePath(const NRXConnectionInfo* pInfo, const std::wstring& path) {
    // The NAS layer's match reads a path without its leading "/" as if it had one; a
    // share-link path is taken only as the NAS names it.
    if (path.empty() || path[0] != L'/') {
        NRXTeamFolderMapping kept;
        kept.strFolder = path;
        return kept;
    }
    return NRXMapTeamFolder(pInfo, path, std::wstring(), false, true);
}

NRXTeamFolderMapping NRXShareLinkTranslateItem(const NRXConnectionInfo* pInfo, const std::wstring& folder,
                                               const std::wstring& name) {
    if (folder.empty() || folder[0] != L'/') {
        NRXTeamFolderMapping kept;
        kept.strFolder = folder;
        kept.strName = name;
        return kept;
    }
    return NRXMapTeamFolder(pInfo, folder, name, false, false);
}

void NRXMakeShareLinkPath(const NRXConnectionInfo* pInfo, std::vector<std::wstring>& names, int* pTranslated,
                          std::wstring& teamSlaveID, std::wstring base) {
    int translated = 0;
    teamSlaveID.clear();
    if (pTranslated)
        *pTranslated = 0;
    if (!base.empty() && base.back() == L'/')
        base.pop_back();
    // Unlike the single-path forms, a record without a list of nodes still translates:
    // the names all lie in the home sync folder of the record's own node.
    if (!pInfo || names.empty() || pInfo->bSyncCGI == 0 || base != kHomeSyncFolder ||
        pInfo->nTeamFolderCount <= 0 || !pInfo->lppTeamFolderPathList || !pInfo->lppOriPathList)
        return;

    const NRXTeamFolderLists lists = Lists(pInfo);
    std::vector<std::wstring> full, plain;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        std::wstring path = base + L"/" + *it;
        if (path.back() != L'/')
            path.push_back(L'/');
        const NRXTeamFolderMapping m = NRXMapTeamFolder(true, lists, path, std::wstring(), false, true);
        if (m.bMapped && !m.strFolder.empty()) {
            bool take = true;
            if (pInfo->lppTeamFolderSlaveIDList && !m.strTeamSlaveID.empty()) {
                // One link lives on one node: the first team folder's node decides.
                if (teamSlaveID.empty())
                    teamSlaveID = m.strTeamSlaveID;
                else
                    take = win32::EqualsNoCase(teamSlaveID, m.strTeamSlaveID);
            }
            if (take) {
                path = m.strFolder + L"/";
                translated = 1;
            }
        }
        full.push_back(path.substr(0, path.size() - 1));
        if (!it->empty())
            plain.push_back(*it);
    }
    names = translated ? std::move(full) : std::move(plain);
    if (pTranslated)
        *pTranslated = translated;
}
