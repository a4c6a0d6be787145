// The old NAS cache tree of a full polling, taken out of the cache root in a few renames so
// that the new build can start at once, and removed after the build is queued.
#pragma once

#include "CString.h"

namespace sessioncache {

// Moves every entry of the cache root into a folder beside it (the root's name with ".old"
// after it) and answers that folder, to be removed by RemoveSetAside; empty when nothing was
// moved. An entry that cannot be moved stays in the root, for the removal in place that
// follows. A folder of that name left by an earlier run (ended before its removal) is
// removed first; if it cannot be, nothing is moved.
CString SetEntriesAside(const CString& cacheRoot);

// Removes a folder SetEntriesAside answered, with everything in it.
void RemoveSetAside(const CString& folder);

} // namespace sessioncache
