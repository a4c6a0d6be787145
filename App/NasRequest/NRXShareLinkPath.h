// The paths and nodes of the share-link requests. A share link names its items by their
// NAS paths and is made on one node of a cluster:
//
// - The node prefix ("<slave id>/" before "cgi-bin", or empty) names the node a request is
//   for when it is another one than the node the record is logged in to; with the sync CGI
//   alone, since only a NAS with it routes requests between nodes.
// - A path inside a team folder that another user shared (shown in the home sync folder
//   "/home/.Telva" under its name) becomes the team folder's own NAS path: in the path
//   form the whole path, in the item form a folder and a name.
// - NRXMakeShareLinkPath does the same for names lying directly in the home sync folder.
//
// The team-folder match is the one the NAS layer uses for every request (NRXMapTeamFolder);
// these forms only keep a path that names no team folder exactly as it was given.
#pragma once

#include "NRXRequestCore.h"
#include "Norb.h"
#include "WinTypes.h"

#include <string>
#include <vector>

// The node prefix for the target slave id: "<target>/" when the record has a slave id
// and the target is another one (compared without case), else empty. Whether it goes into
// a URL is the caller's choice (the sync CGI alone).
std::wstring NRXShareLinkNodePrefix(const NRXConnectionInfo* pInfo, LPCWSTR lpTargetSlaveID);

// The node prefix for an item that may lie in a team folder: the team folder's own node
// when the item does (empty when that is the record's node), else the target's.
std::wstring NRXShareLinkItemNodePrefix(const NRXConnectionInfo* pInfo, const std::wstring& teamSlaveID,
                                        LPCWSTR lpTargetSlaveID);

// The path form: a path inside a team folder of the home sync folder as the team folder's
// NAS path and the rest ("/home/.Telva/TeamA/sub" -> "/Share/TeamA/sub", the folder itself
// without its final "/"). Any other path is kept as given. The team folder's slave id comes
// back too (empty when none is listed).
NRXTeamFolderMapping NRXShareLinkTranslatePath(const NRXConnectionInfo* pInfo, const std::wstring& path);

// The item form of an item path already split at its last "/": the folder becomes the NAS
// folder of the item, the name stays, or is emptied when the item is the team folder
// itself.
NRXTeamFolderMapping NRXShareLinkTranslateItem(const NRXConnectionInfo* pInfo, const std::wstring& folder,
                                               const std::wstring& name);

// Names lying directly in `base`, which must be the home sync folder: when one of them is
// a team folder, every name becomes a full path (the team folder's NAS path for team
// folders, "/home/.Telva/<name>" for the others) and *pTranslated 1; else the names stay.
// Either way the list comes back in reverse order. All team folders translated lie on one
// node, whose slave id comes back in teamSlaveID; a team folder on another node keeps its
// home path.
void NRXMakeShareLinkPath(const NRXConnectionInfo* pInfo, std::vector<std::wstring>& names, int* pTranslated,
                          std::wstring& teamSlaveID, std::wstring base);
