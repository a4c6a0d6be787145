// The program's windows for tools/snapshot, made on fakes (two linked NAS devices, files in
// transfer) and handed over one at a time while shown and fully drawn.
#pragma once

#include "User.h"

#include <functional>
#include <string>

namespace snapshot {

// Calls `shoot` with each window's file name ("main-page", "tray-popup", "message-box", the
// prompts "logout", "conflict-policy", "empty-folder", "help-popup", and "region",
// "quick-start", "whats-new", the add-NAS list "add-nas", the
// centres "smart-delete-centre", "sync-error-centre", the reminder "smart-delete-warning", the
// file update center "log-center", the problem report "send-logs", the folder-pair windows
// "setup-page-two", "add-sync-pair", "nas-folder-picker", the team folder's members
// "share-settings" and the paired-folder manager "manage-pairs") and handle;
// false when a window could not be made or `shoot` answered false. The caller has set the resolution and the
// text metrics first.
bool ShootWindows(const std::function<bool(const std::string& name, HWND window)>& shoot);

} // namespace snapshot
