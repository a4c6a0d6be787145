// Texts the sharing manager takes from NAS replies and passes on: a share link's URL routed
// to the cluster node that holds the link, the link of an update reply without what the
// NAS writes before it, and the name of an accepted folder that goes into a local path.
#pragma once

#include "CString.h"

namespace sharetexts {

// The URL of a link read from another cluster node, so that it reaches that node: the
// node's id goes before "/share.cgi?ssid=". A URL that already names the node between two
// slashes, or has no share page, is kept.
CString UrlForNode(const CString& url, const CString& nodeId);

// The link text of an update reply from its first "http" on; a text without one is kept.
CString LinkFromHttp(const CString& text);

// A folder name the NAS gave that may be joined to a local folder: one plain component,
// neither "." nor "..", without a separator or a drive colon.
bool IsPlainFolderName(const CString& name);

// A NAS path of a team folder whose components stay where they are joined: none is "." or
// "..", with the slash or the backslash as separator. The callers turn such a path into
// local folders that get markers and icons.
bool StaysInsideItsFolder(const CString& path);

} // namespace sharetexts
