/*
 * Turns a numeric string id into the text the user sees, and puts such texts on windows. A lookup
 * asks the current resource module first, then the table compiled in here, and ends with an empty
 * string when neither knows the id. The texts come back raw, with their placeholders and link tags
 * still in them, so filling them in is left to the caller. The two window helpers both ignore a
 * missing window but treat an empty text differently: one writes it, the other leaves the window
 * as it is.
 */
#include "TelvaStringTable.h"

#include "UserResources.h"
#include "WinApp.h"

namespace {

// One row of the fallback table. Rows are filled by position, so the id has to stay first and the
// text second. The text points at a string literal, which lives as long as the program, so nothing
// here is owned or released.
struct BuiltInString {
    // The key of the lookup. The table is searched from the top and need not be sorted, so a new
    // row can go anywhere. An id should appear once: with two rows of the same id the first would
    // be returned and the second never reached.
    UINT id;
    // The text as the caller gets it, with format placeholders, link tags and line breaks
    // included. The number, order and types of the placeholders are a contract with the code that
    // fills them in, and a resource text for the same id has to keep to it:
    // IDS_MAIN_TOO_MANY_FILES needs two integers and then a string, in that order. A doubled
    // percent sign stands for one after formatting. Spaces at the end, as in IDS_SHELL_COPY_TO,
    // are part of the text and would be missed where something is appended to it.
    const wchar_t* text;
};

// The built-in language's texts, until the program's resource file carries them.
const BuiltInString kBuiltIn[] = {
    {IDS_MAIN_CONNECTED, L"Connected"},
    {IDS_MAIN_ACTIONS, L"Actions"},
    {IDS_MAIN_FILE_UPDATE_CENTER, L"File Update Center"},
    {IDS_MAIN_EDIT_CONNECTION, L"Edit connection"},
    {IDS_MAIN_TEST_CONNECTION, L"Test connection"},
    {IDS_MAIN_MORE, L"More"},
    {IDS_MAIN_NAS_SETTINGS, L"NAS settings"},
    {IDS_MAIN_CHECK_DETAILS, L"Click to check details"},
    {IDS_MAIN_MORE_DETAILS, L"<a>more details</a>"},
    {IDS_MAIN_TIP_SHARING, L"Visit the Sharing Center and view your shared team folders or files."},
    {IDS_MAIN_TIP_FILE_UPDATE,
     L"Visit the File Update Center to view the logs of updated files and folders."},
    {IDS_MAIN_TIP_SMART_DELETE,
     L"Restore files and folders to your device or delete files and folders from the NAS."},
    {IDS_MAIN_QUOTA_USED, L"%s Used"},
    {IDS_MAIN_QUOTA_FREE, L"%s Free"},
    {IDS_MAIN_SYNC_NOW, L"Sync with NAS now"},
    {IDS_MAIN_REMOVE_NAS, L"Remove NAS"},
    {IDS_PLEASE_WAIT, L"Please wait..."},
    {IDS_LEAVE_SETUP_QUESTION, L"Are you sure you want to leave without adding a NAS?"},
    {IDS_ADD_MORE_NAS_QUESTION, L"Add more NAS from Ozid?"},
    {IDS_MAIN_RETRY_LOGIN, L"\n\nAfter resolving this issue, <a>click here</a> to attempt another log in."},
    {IDS_MAIN_FORCE_SSL,
     L"Force SSL redirect.\n\nPlease configure the settings in \"<a>Edit connection</a>\"."},
    {IDS_MAIN_OZID_EXPIRED, L"Ozid expired\n\nThe Ozid connection for %s has expired.\nSign in again at "
                            L"\"<a>Edit connection</a>\" ."},
    {IDS_MAIN_TOO_MANY_FILES,
     L"One or more pairs of folders cannot be synced because one of the folders contains too many files. "
     L"Telva can sync folders containing a maximum of %d files. Ensure that all paired folders contain less "
     L"than %d files each and then click: <a>%s</a>."},
    {IDS_MAIN_ADMIN_TWO_STEP,
     L"This connection has been interrupted. To reconnect, an administrator has required that you "
     L"authenticate using 2-step verification. Go to the web login page of your NAS to configure 2-step "
     L"verification for your account then go to \"<a>Edit connection</a>\" to configure Telva to connect "
     L"with 2-step verification."},
    {IDS_MAIN_BAD_CREDENTIALS,
     L"Your login credentials are incorrect or your account is no longer valid.\n\nConfigure your login "
     L"credentials in \"<a ID=\"1\">Edit Connection</a>\". If this error persists, contact your system "
     L"administrator. <a ID=\"2\">Click here</a> to attempt another log in."},
    {IDS_MAIN_LOCKED_HINT,
     L"Unlock the shared folder or volume, and then click <a>here</a> to resynch the paired folder."},
    {IDS_MAIN_VOLUME_MOVED_HINT,
     L"For more information on how to re-pair your paired folders after moving your NAS home folder to "
     L"another disk volume, see this <a>tutorial</a>."},
    {IDS_MAIN_OTHER_NAS,
     L"Telva Client is attempting to connect to a different NAS. Go to \"<a>Edit connection</a>\" and either "
     L"specify the connection details of your original NAS and click \"Reconnect\" or keep the current "
     L"connection details and click \"Reconnect\" to transfer to this new NAS."},
    {IDS_UNIT_KB, L"KB"},
    {IDS_UNIT_MB, L"MB"},
    {IDS_UNIT_BYTES, L"Bytes"},
    {IDS_UNIT_BYTE, L"Byte"},
    {IDS_UNIT_GB, L"GB"},
    {IDS_HISTORY_NAS, L"NAS"},
    {IDS_HISTORY_LOCAL, L"Local"},
    {IDS_HISTORY_SUCCESS, L"Success"},
    {IDS_HISTORY_CLICK, L"Click"},
    {IDS_HISTORY_FAILED, L"Failed"},
    {IDS_HISTORY_CLIENT, L"Client"},
    {IDS_HISTORY_FILE_ADDED, L"File added"},
    {IDS_HISTORY_FILE_DELETED, L"File deleted"},
    {IDS_HISTORY_FILE_RENAMED, L"File renamed"},
    {IDS_HISTORY_FOLDER_ADDED, L"Folder added"},
    {IDS_HISTORY_FOLDER_DELETED, L"Folder deleted"},
    {IDS_HISTORY_FOLDER_RENAMED, L"Folder renamed"},
    {IDS_HISTORY_FILE_EDITED, L"File edited"},
    {IDS_HISTORY_FOLDER_MOVED, L"Folder moved"},
    {IDS_HISTORY_FILE_MOVED, L"File moved"},
    {IDS_HISTORY_FREED_SPACE, L"Freed up local space"},
    {IDS_HISTORY_MADE_AVAILABLE, L"Converted to locally available"},
    {IDS_HISTORY_COLUMN_RESULT, L"Result"},
    {IDS_HISTORY_COLUMN_DATE, L"Date"},
    {IDS_HISTORY_COLUMN_TIME, L"Time"},
    {IDS_HISTORY_COLUMN_PATH, L"Path"},
    {IDS_HISTORY_COLUMN_FILE_NAME, L"File Name"},
    {IDS_HISTORY_COLUMN_OPERATION, L"Operation"},
    {IDS_HISTORY_COLUMN_RESTORE, L"Restore"},
    {IDS_HISTORY_COLUMN_UPDATE_FROM, L"Update From"},
    {IDS_FOLDER_INFO_TIP, L"A secure place to store your important files."},
    {IDS_SELECT_FOLDER, L"Please select a folder"},
    {IDS_LAN_SYNC_ERROR_TITLE, L"LAN Sync Configuration Error"},
    {IDS_LAN_SYNC_NAS_TOO_OLD, L"The NAS must be running Telva Central 3.0.3 or later."},
    {IDS_LAN_SYNC_NO_SSL,
     L"SSL connections are not enabled. Ensure \"Secure login (https)\" is selected in the NAS "
     L"connection settings."},
    {IDS_LAN_SYNC_MODEL_UNSUPPORTED, L"This NAS model is not supported."},
    {IDS_LAN_SYNC_NAS_OFFLINE, L"The NAS has no network connection."},
    {IDS_SYNC_ERROR_ACCESS_DENIED,
     L"Access denied.\n\nClick <a>here</a> to sync again after resolving the issue."},
    {IDS_SYNC_ERROR_NAME_TOO_LONG, L"The filename or file extension is too long."},
    {IDS_SYNC_ERROR_RESTORE_MISSING,
     L"Failed to restore this file or folder because it does not exist on the NAS."},
    {IDS_SYNC_ERROR_DELETE_MISSING,
     L"Failed to delete this file or folder because it does not exist on the NAS."},
    {IDS_SYNC_ERROR_TOO_MANY_FILES,
     L"This folder cannot be synced because it contains too many files. Telva can sync folders containing a "
     L"maximum of %d files. Limit each folder to less than %d files to allow syncing."},
    {IDS_SYNC_ERROR_INVALID_NAME, L"Telva was unable to sync this file or folder because its name contains "
                                  L"invalid characters. Try renaming "
                                  L"this file or folder."},
    {IDS_SYNC_ERROR_FILE_TOO_LARGE, L"Telva is unable to sync this file because it is larger than %d GB."},
    {IDS_ADDRESS_TYPE_RELAY_UNKNOWN, L"Halvane Link v2"},
    {IDS_ADDRESS_TYPE_RELAY_P2P, L"Halvane Link v2 - P2P"},
    {IDS_ADDRESS_TYPE_RELAY_LAN, L"Halvane Link v2 - Lan"},
    {IDS_ADDRESS_TYPE_RELAY, L"Halvane Link v2 - Relay"},
    {IDS_ADDRESS_TYPE_LAN, L"LAN"},
    {IDS_ADDRESS_TYPE_WAN, L"WAN"},
    {IDS_ADDRESS_TYPE_CLOUD, L"Halvane"},
    {IDS_ADDRESS_TYPE_DDNS, L"DDNS"},
    {IDS_TITLE_ADD_NAS, L"Add NAS"},
    {IDS_TITLE_SETTINGS, L"Telva - Settings"},
    {IDS_TITLE_NAS_SETTINGS, L"Telva - NAS Settings"},
    {IDS_ABOUT_VERSION, L"Version %s"},
    {IDS_STATUS_CONNECTING, L"Connecting..."},
    {IDS_STATUS_SYNCHRONIZING, L"Synchronizing..."},
    {IDS_STATUS_UP_TO_DATE, L"All files are up to date"},
    {IDS_TRAY_TIP_UPLOADING, L"%s\nUploading %d file(s)\nProcessed %d/%d events (%d %%)"},
    {IDS_TRAY_TIP_DOWNLOADING, L"%s\nDownloading %d file(s)\nProcessed %d/%d events (%d %%)"},
    {IDS_TRAY_TIP_TRANSFERRING,
     L"%s\nUploading %d file(s)/Downloading %d file(s)\nProcessed %d/%d events (%d %%)"},
    {IDS_TRAY_TIP_EVENTS, L"Processed %d/%d events (%d %%)"},
    {IDS_TRAY_TIP_NEW_SHARING, L"New sharing (%d)"},
    {IDS_TRAY_TIP_OVERSIZE,
     L"The file size has exceeded the maximum allowable size of a single file that can be synchronized."},
    {IDS_TRAY_SYNC_PAUSED_ALL, L"Synchronization paused"},
    {IDS_TRAY_ABNORMAL, L"Abnormal status"},
    {IDS_NOTICE_FILE_ADDED, L"file added"},
    {IDS_NOTICE_FILE_REMOVED, L"file removed"},
    {IDS_NOTICE_FILE_UPDATED, L"file updated"},
    {IDS_NOTICE_ADDED_DETAIL, L"The file has been added to your Telva folder. (click to view)"},
    {IDS_NOTICE_REMOVED_DETAIL, L"The file has been deleted."},
    {IDS_NOTICE_UPDATED_DETAIL, L"The file in your Telva folder has been updated. (click to view)"},
    {IDS_NOTICE_SYNC_COMPLETE, L"Telva folder synchronization is complete"},
    {IDS_NOTICE_CHANGED_DETAIL, L"\"%s\" and other %d file(s) have been changed in your Telva folder."},
    {IDS_NOTICE_FILES_CHANGED, L"The files have been changed in your Telva folder."},
    {IDS_NOTICE_FILES_ADDED, L"%d files has been added to your Telva folder."},
    {IDS_NOTICE_FILES_REMOVED, L"%d files has been deleted from your Telva folder."},
    {IDS_STATUS_PAUSED, L"Sync paused"},
    {IDS_STATUS_STOP, L"Stop"},
    {IDS_STATUS_DISCONNECTED, L"Disconnected"},
    {IDS_STATUS_SYNCHRONIZE, L"Synchronize"},
    {IDS_STATUS_ACCESS_DENIED, L"Access denied"},
    {IDS_STATUS_WARNING, L"Warning"},
    {IDS_STATUS_ERROR, L"Error"},
    {IDS_PROMPT_NAS_FILES_MISSING,
     L"Files missing in the NAS Telva folder!\nPlease choose one of the actions below to proceed."},
    {IDS_PROMPT_LOCAL_FILES_MISSING,
     L"Files missing in the local Telva folder!\nPlease choose one of the actions below to proceed."},
    {IDS_PROMPT_DELETE_PAIR_FAILED, L"An error occurred while deleting the folder pair: %s.\nDo you want to "
                                    L"try again? If the problem persists, "
                                    L"please contact customer service.\nError code: 0x%x."},
    {IDS_PROMPT_REMOVE_NAS_FAILED, L"An error occurred while removing the NAS: %s.\nDo you want to try "
                                   L"again? If the problem persists, please "
                                   L"contact customer service.\nError code: 0x%x."},
    {IDS_PROMPT_SPACE_SAVING_OFF_FAILED,
     L"An error occurred while disabling Space-Saving Mode for the folder pair: %s.\nDo you want to try "
     L"again? If "
     L"the problem persists, please contact customer service.\nError code: 0x%x."},
    {IDS_PROMPT_CLIENT_TITLE, L"Vorn Telva Client "},
    {IDS_PROMPT_NEWER_VERSION, L"A newer version (%s) of Telva is available."},
    {IDS_PROMPT_NO_UPDATE, L"No update available."},
    {IDS_PROMPT_UPDATE_CHECK_FAILED, L"Unable to check for update. <a>Contact Vorn support</a>."},
    {IDS_PROMPT_UPDATE_TITLE, L"Telva Update"},
    {IDS_PROMPT_INSTALL_NOW, L"Telva will now close and install the new version."},
    {IDS_PROMPT_DOWNLOAD_FAILED, L"Failed to download file."},
    {IDS_STATUS_SPACE_BOTH, L"The NAS or Local disk space is not enough for syncing some files."},
    {IDS_STATUS_SPACE_LOCAL, L"The local disk space is not enough for syncing some files."},
    {IDS_STATUS_SPACE_NAS,
     L"Unable to sync files. The NAS has insufficient storage space, or your user storage quota has been "
     L"reached."},
    {IDS_STATUS_PRIVILEGE_SUSPENDED,
     L"Your access permissions have been suspended. Please check with the administrator to reactivate them."},
    {IDS_STATUS_SCANNING, L"Scanning..."},
    {IDS_NOTICE_RECYCLE_BIN_DISABLED,
     L"The recycle bin on the NAS is disabled. We recommend that you ask your system admin to enable it to "
     L"prevent accidental deletions."},
    {IDS_STATUS_NO_PERMISSION,
     L"You do not have the correct permissions, the storage space is full, or the storage space is currently "
     L"in read-only or read/delete mode."},
    {IDS_STATUS_LOCAL_INACCESSIBLE,
     L"The paired local folder is inaccessible. You may no longer have sufficient permissions to access this "
     L"folder, or the folder may no longer exist on this file system."},
    {IDS_SHARE_FOLDER_STOP,
     L"The shared folder (%s) has stopped synchronization. For more information, please "
     L"contact the administrator."},
    {IDS_SHARE_FOLDER_RESUME_TITLE, L"Resynchronizing shared folder"},
    {IDS_SHARE_FOLDER_RESUME, L"The shared folder (%s) is currently being synchronized."},
    {IDS_TEAM_FOLDER_INVITATION_TITLE, L"Team folder invitation"},
    {IDS_TEAM_FOLDER_INVITATION, L"%s has invited you to use the team folder (%s)."},
    {IDS_TEAM_FOLDER_JOINED_TITLE, L"Joined team folder"},
    {IDS_TEAM_FOLDER_JOINED, L"The team folder (%s) has been added to your Telva now.(click to view)"},
    {IDS_TEAM_FOLDER_LEFT_TITLE, L"Left the team folder"},
    {IDS_TEAM_FOLDER_LEFT, L"You have left the team folder (%s)."},
    {IDS_STATUS_LOCKED, L"Locked"},
    {IDS_STATUS_LOCKED_DETAIL,
     L"Unable to sync the paired folder because either the shared folder is locked, or the parent volume of "
     L"the shared folder is locked."},
    {IDS_STATUS_VOLUME_MOVED,
     L"Unable to access the paired folder on the NAS because your home folder has been moved to another disk "
     L"volume. To fix this issue, first unpair this folder, move the contents of the previous .Telva folder "
     L"to the .Telva folder on the other disk volume, then pair the folder again."},
    {IDS_TEST_DOWNLOAD, L"Download"},
    {IDS_TEST_UPLOAD, L"Upload"},
    {IDS_QUOTA_ALMOST_USED_UP,
     L"Your NAS (%s) quota is almost used up (%.2f%%). Please check with your system "
     L"administrator to increase your quota."},
    {IDS_TRAY_INITIALIZING, L"Initializing"},
    {IDS_TRAY_WAITING_FOR_LINK, L"Waiting to be linked to an account..."},
    {IDS_TELVA_PRODUCT, L"Telva"},
    {IDS_MENU_VERSION, L"Version"},
    {IDS_MENU_NOTICES, L"Open Source && Third Party Software"},
    {IDS_MENU_QUICK_START, L"Quick Start"},
    {IDS_MENU_HELPDESK, L"Vorn Helpdesk"},
    {IDS_MENU_WHATS_NEW, L"What's New"},
    {IDS_TELVA_STARTED_TITLE, L"Telva has started!"},
    {IDS_TELVA_STARTED_TEXT, L"Telva has started! Drag and drop your files to Telva folder, and Telva will "
                             L"synchronize them with all of "
                             L"your Telva folders automatically."},
    {IDS_TRAY_PAUSE_SYNCING, L"Pause syncing"},
    {IDS_TRAY_RESUME_SYNCING, L"Resume syncing"},
    {IDS_TRAY_ERROR_OCCURRED, L"An error has occurred"},
    {IDS_TRAY_SYNCING_FILES, L"Syncing %d file(s)..."},
    {IDS_TRAY_IMPORT_PROGRESS, L"View the import progress..."},
    {IDS_TRAY_PAUSE_ALL, L"Pause all tasks"},
    {IDS_TRAY_RESUME_ALL, L"Resume all tasks"},
    {IDS_TRAY_HELP, L"Telva Help"},
    {IDS_TRAY_CHECK_UPDATES, L"Check for Updates"},
    {IDS_TRAY_EXIT, L"Exit"},
    {IDS_TRAY_EXIT_QUESTION, L"Are you sure you want to exit Telva?"},
    {IDS_TRAY_TIP_MAIN_PAGE, L"Telva main page"},
    {IDS_TRAY_TIP_OPEN_FOLDER, L"Open folder"},
    {IDS_TRAY_TIP_WEB_FILES, L"View files by the web browser"},
    {IDS_TRAY_TIP_IMPORT, L"Upload to NAS from Mibble"},
    {IDS_TRAY_TIP_SETTINGS, L"Settings"},
    {IDS_TRAY_TIP_SYNC_ERRORS,
     L"Here you can view all sync errors that have occurred and try to resync the files or folders."},
    {IDS_TRAY_UPLOADING, L"Uploading"},
    {IDS_TRAY_DOWNLOADING, L"Downloading"},
    {IDS_TRAY_HOURS_MINUTES_LEFT, L"%d hr %d min left"},
    {IDS_TRAY_HOURS_LEFT, L"%d hr left"},
    {IDS_TRAY_MINUTES_LEFT, L"%d min left "},
    {IDS_TRAY_SECONDS_AGO, L"%d seconds ago"},
    {IDS_TRAY_HOUR_AGO, L"%d hour ago"},
    {IDS_TRAY_HOURS_AGO, L"%d hours ago"},
    {IDS_TRAY_MINUTE_AGO, L"%d minute ago"},
    {IDS_TRAY_MINUTES_AGO, L"%d minutes ago"},
    {IDS_TRAY_DAY_AGO, L"%d day ago"},
    {IDS_TRAY_DAYS_AGO, L"%d days ago"},
    {IDS_TRAY_MONTH_AGO, L"%d month ago"},
    {IDS_TRAY_MONTHS_AGO, L"%d months ago"},
    {IDS_TRAY_YEAR_AGO, L"%d year ago"},
    {IDS_TRAY_YEARS_AGO, L"%d years ago"},
    {IDS_TRAY_WEEKS_AGO, L"%d weeks ago"},
    {IDS_TRAY_WEEK_AGO, L"%d week ago"},
    {IDS_TRAY_JUST_NOW, L"Just now"},
    {IDS_COLUMN_IP_ADDRESS, L"IP Address"},
    {IDS_COLUMN_USER_NAME, L"Username"},
    {IDS_NAS_LIST_NEW_SHARING, L"New sharing (%d)"},
    {IDS_CONN_RECOVERING_DB, L"Recovering database..."},
    {IDS_CONN_MIGRATING_DB, L"Migrating database..."},
    {IDS_CONN_BACKUP_STOP, L"File synchronization stopped. Ruvo is backing up or restoring Telva Central."},
    {IDS_CONN_NOT_ENABLED, L"Telva is not enabled."},
    {IDS_CONN_NOT_USER, L"You are not a Telva user, please ask administrator to add you as Telva user."},
    {IDS_CONN_INIT_FAILED, L"Failed to initialize"},
    {IDS_CONN_AUTH_FAILED,
     L"Your NAS account authentication failed. Please check with your administrator for details."},
    {IDS_CONN_FORCE_SSL, L"Force SSL redirect"},
    {IDS_CONN_BAD_CREDENTIALS, L"Your login credentials are incorrect or your account is no longer valid. "
                               L"Contact your system administrator for assistance."},
    {IDS_CONN_HOME_DISABLED, L"Unable to read your home folder. Home folders have been disabled on this NAS. "
                             L"Contact your NAS administrator for assistance."},
    {IDS_CONN_DEVICE_BLOCKED,
     L"This device is blocked by the NAS administrator. Please check with the administrator for details."},
    {IDS_CONN_FILEHALL_DISABLED,
     L"Filehall has been disabled. Please check with the NAS administrator to enable it."},
    {IDS_CONN_FW_INCOMPATIBLE, L"Telva is not compatible with the firmware."},
    {IDS_CONN_FW_UPGRADE_LINK, L"<a id=\"3\">Check here to upgrade the Telva</a>"},
    {IDS_CONN_PROXY_REQUIRED,
     L"Proxy server requires authentication.\n\nPlease configure the settings in \"Settings\" > \"Proxy\"."},
    {IDS_CONN_DB_CRASHED, L"The device database has crashed. Please reboot the NAS to rebuild it."},
    {IDS_CONN_CLUSTER_FAILED,
     L"Login failed. A NAS device at this IP address or Halvane URL could not be reached.\n\n\u2022 If the "
     L"NAS system port number has been changed, go to \"Additional Connection Options\" to configure the "
     L"port number.\n\u2022 If connecting to the NAS via Halvane Link, make sure that the Halvane Link app "
     L"on your Vorn device is up to date."},
    {IDS_CONN_JOINED_CLUSTER, L"The NAS had been joined the cluster."},
    {IDS_CONN_LEFT_CLUSTER, L"The NAS had been left the cluster."},
    {IDS_CONN_HOME_INACCESSIBLE,
     L"The home folder cannot be accessed. Please contact your system administrator."},
    {IDS_CONN_NEED_TWO_STEP,
     L"This connection has been interrupted. To reconnect, you must authenticate using 2-step verification. "
     L"2-step verification can be configured in the <a>Edit connection</a> settings."},
    {IDS_CONN_SETUP_TWO_STEP,
     L"An administrator has required this account to authenticate with 2-step verification. Go to the web "
     L"login page of your NAS to configure 2-step verification for your account."},
    {IDS_CONN_DEVICE_DB_CRASHED, L"Device database crashed"},
    {IDS_CONN_SHARE_DB_CRASHED, L"The log &&& sharing configuration database has crashed."},
    {IDS_STATUS_SYSTEM_BUSY, L"The system is busy. Sync paused..."},
    {IDS_STATUS_LISTING, L"Downloading file change list..."},
    {IDS_SHELL_SHARE_TEAM_FOLDER_MENU, L"&Share this folder as team folder"},
    {IDS_SHELL_SHARE_LINK, L"Share the link"},
    {IDS_SHELL_REMOVE_DELETED, L"Remove deleted files and folders from the NAS"},
    {IDS_SHELL_RESTORE_DELETED, L"Restore deleted files and folders from the NAS"},
    {IDS_SHELL_DELETE_WITH_NAS, L"Delete this folder/file and its copy on the NAS"},
    {IDS_SHELL_DELETE_KEEP_NAS, L"Delete this folder/file but keep its copy on the NAS"},
    {IDS_SHELL_SHARE_TEAM_FOLDER, L"Share this folder as a team folder"},
    {IDS_SHELL_SYNC_ALL, L"Sync all files with the NAS"},
    {IDS_SHELL_PREVIOUS_VERSIONS, L"View previous versions"},
    {IDS_SHELL_COPY_TO_MENU, L"Copy to..."},
    {IDS_SHELL_MOVE_TO_MENU, L"Move to..."},
    {IDS_SHELL_COPY_TO, L"Copy to "},
    {IDS_SHELL_MOVE_TO, L"Move to "},
    {IDS_SHELL_FREE_UP_SPACE, L"Free up space"},
    {IDS_SHELL_KEEP_ON_DEVICE, L"Always keep on this device"},
    {IDS_SHELL_LOCALLY_AVAILABLE, L"Locally available on this device"},
    {IDS_SHELL_LEARN_MORE, L"Learn more"},
    {IDS_SHELL_SPACE_SAVING_MODE, L"Space-Saving Mode"},
    {IDS_SHARE_LINK_TOO_MANY, L"You can only select 999 items in a share link."},
    {IDS_SHARE_LINK_CREATED_TITLE, L"Create link"},
    {IDS_SHARE_LINK_CREATED, L"Shared link (%s) created successfully."},
    {IDS_SHARE_COLUMN_TYPE, L"Type"},
    {IDS_SHARE_FILE, L"File"},
    {IDS_SHARE_FOLDER, L"Folder"},
    {IDS_SHARE_LINK_FAILED_ONE, L"Failed to create the shared link (%s)."},
    {IDS_SHARE_STILL_SYNCING, L"The file (%s) is still synchronizing. Please wait until synchronization is "
                              L"complete and share again."},
    {IDS_SHARE_APPLY, L"Apply"},
    {IDS_SHARE_COPY_TO_CLIPBOARD, L"Copy to clipboard"},
    {IDS_SHARE_FAILED_ITEMS, L"Failed item(s):"},
    {IDS_SHARE_FILTERED, L"Filtered"},
    {IDS_SHARE_LINK_FAILED_MANY, L"Failed to create the shared link for %d items."},
    {IDS_SHARE_FILES, L"file(s)"},
    {IDS_SHARE_FOLDERS, L"folder(s)"},
    {IDS_SHARE_TOTAL_ITEMS, L"Total selected item(s): "},
    {IDS_SHARE_FILTERED_ITEMS, L"Filtered item(s): "},
    {IDS_SHARE_FILES_AND_FOLDERS, L"%d file(s), %d folder(s)"},
    {IDS_SHARE_LINK_NAME_2, L"Link name:"},
    {IDS_SHARE_CAPTION_FILES, L"Telva - Share the File(s)"},
    {IDS_SHARE_CAPTION_FOLDERS, L"Telva - Share the Folder(s)"},
    {IDS_SHARE_CAPTION_BOTH, L"Telva - Share the File(s) and Folder(s)"},
    {IDS_SHARE_UPDATE_FAILED, L"Failed to update the shared link (%s)."},
    {IDS_SHARE_UPDATED, L"The shared link (%s) was updated successfully."},
    {IDS_SHARE_LEAVE_UNSAVED, L"Are you sure you want to leave without saving changed settings?"},
    {IDS_SHARE_MAIL_MESSAGE,
     L"Dear Friend(s),%sI've shared the following file(s) with you using the Vorn NAS:%s"},
    {IDS_SHARE_MAIL_SUBJECT, L"To Share With You!"},
    {IDS_SHARE_VALIDITY, L"Period of validity:"},
    {IDS_SHARE_ALWAYS_VALID, L"Always valid"},
    {IDS_SHARE_LINK_NAME, L"Link name:"},
    {IDS_SHARE_PASSWORD, L"Password:"},
    {IDS_SHARE_SHARED_LINK, L"Shared link:"},
    {IDS_SHARE_SENT_FROM, L"Sent from my NAS"},
    {IDS_SHARE_BAD_ADDRESS, L"The e-mail address format is incorrect. Please try again!"},
    {IDS_SHARE_MAIL_SUBJECT_2, L"To Share With You!"},
    {IDS_SHARE_MAIL_MESSAGE_2, L"Dear Friend(s),%sI've shared the following file(s) with you using the Vorn "
                               L"NAS:%s"},
    {IDS_SHARE_SHARED_LINK_2, L"Shared link:"},
    {IDS_SHARE_VALIDITY_2, L"Period of validity:"},
    {IDS_SHARE_TIME_ZONE, L"UTC/GMT"},
    {IDS_SHARE_ADDRESS_NOTE,
     L"*Note: Separate the email addresses by comma (,) or semi-colon (;). Up to 5 email "
     L"addresses can be sent."},
    {IDS_SHARE_ADDRESS_SAMPLE, L"name@example.com"},
    {IDS_SHARE_PASSWORD_2, L"Password:"},
    {IDS_SHARE_SENT_FROM_2, L"Sent from my NAS"},
    {IDS_SHARE_ALWAYS_VALID_2, L"Always valid"},
    {IDS_SHARE_LINK_FAILED, L"Failed to create Sharing Link(s)."},
    {IDS_SHARE_SEND, L"Send"},
    {IDS_CENTRE_PAGE_COUNT, L"/ %d"},
    {IDS_CENTRE_REFRESH, L"Refresh"},
    {IDS_CENTRE_FIRST_PAGE, L"First Page"},
    {IDS_CENTRE_NEXT_PAGE, L"Next Page"},
    {IDS_CENTRE_PREVIOUS_PAGE, L"Previous Page"},
    {IDS_CENTRE_LAST_PAGE, L"Last Page"},
    {IDS_CENTRE_SEARCH, L"Search"},
    {IDS_CENTRE_COUNTER, L"Display item: %d-%d, Total: %d"},
    {IDS_CENTRE_NO_DATA, L"No data to display"},
    {IDS_SMART_DELETE_RESTORE_QUESTION, L"Are you sure you want to restore these files to your computer?"},
    {IDS_SMART_DELETE_DELETE_QUESTION, L"Are you sure you want to delete these files from the NAS?"},
    {IDS_SMART_DELETE_CAPTION, L"Smart Delete File Management"},
    {IDS_CENTRE_MODIFIED_DATE, L"Modified Date"},
    {IDS_CENTRE_DELETED_DATE, L"Deleted Date"},
    {IDS_SMART_DELETE_HELP,
     L"Restore files and folders to your device or delete files and folders from the NAS. To enable smart "
     L"delete, go to the NAS settings.\n\nNote: You cannot enable Space-Saving Mode and Smart Delete at the "
     L"same time. If you enable Space-Saving Mode, Smart Delete cannot be used. For more details on "
     L"Space-Saving Mode, click <a>Learn more</a>."},
    {IDS_SYNC_ERROR_HELP,
     L"Below is a list of all sync errors that have occurred. For details on resolving sync "
     L"errors, see this tutorial <a>here</a>."},
    {IDS_SYNC_ERROR_ORIGIN, L"Sync Error Origin"},
    {IDS_SYNC_ERROR_DESCRIPTION, L"Sync Error Description"},
    {IDS_SMART_DELETE_WARNING, L"If you want to restore files and folders to your device or delete files and "
                               L"folders from the NAS, go to Smart Delete File Management."},
};

} // namespace

// The resource text takes precedence, so a row of the table shows up only for an id that the
// loaded resources lack. If IDS_UNIT_KB is not in the resources, LoadStringW gives 0, the scan
// finds its row and the result is KB. An unknown id is not reported as an error: the caller gets
// an empty string and has to test for it if that matters. The resource module is asked for on each
// call, so a change of language affects later lookups but not the texts already put on windows.
CString TelvaLoadString(UINT nID) {
    // The resource source is the language file the language selection loaded, or the
    // program itself.
    LPCWSTR text = nullptr;
    // With a buffer size of 0, LoadStringW copies nothing: it stores a pointer to the resource's
    // own read-only characters in the variable whose address it gets, and returns their number.
    // That is why the address of text is cast to LPWSTR. No buffer means no length limit, so long
    // messages are not cut. Any other size here would make the function write characters over the
    // pointer variable itself.
    const int length = LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&text), 0);
    // The length must go along with the pointer, because strings in a resource string table are
    // stored with a count and need not end with a zero; reading up to a zero could run on into the
    // next string. A result of 0 means the id is missing or its text is empty. Both cases go on to
    // the built-in table, so an empty resource entry does not blank out a text that has a row
    // there.
    if (length > 0 && text)
        return CString(text, length);
    // A plain scan from the first row, whose cost grows with the table: an id near the end or an
    // unknown one walks through nearly all rows or all of them. Ids found in the resources do not
    // get this far.
    for (const BuiltInString& s : kBuiltIn) {
        // The first row with the id ends the search, and its literal is converted to the CString
        // that is returned.
        if (s.id == nID)
            return s.text;
    }
    // Neither source has the id. An empty string keeps the callers that only display the text
    // working, and SetWindowTextIfNotEmpty can be used where the old caption should stay instead.
    return CString();
}

// Looks the text up at the moment of the call and keeps no link between the window and the id.
// After a change of language the caller has to call this again for the window to show the new
// text. The text is set raw, so an id whose text has placeholders would show them as they are;
// such a text has to be formatted first and set in another way.
void SetWindowTextFromStringId(CWnd* pWnd, UINT nID) {
    // The pointer is tested before the handle, and the lookup runs only if both are there. A CWnd
    // object can exist before its window is created and after it is destroyed, and GetSafeHwnd
    // gives null at those times, so the call then does nothing. There is no test for an empty
    // text: an id that is found nowhere clears the window's caption.
    if (pWnd && pWnd->GetSafeHwnd())
        pWnd->SetWindowText(TelvaLoadString(nID));
}

// For texts that may be missing, such as the result of a lookup with an unknown id or a value not
// yet filled in. An empty text means leave the window alone, so this function cannot be used to
// clear a caption.
void SetWindowTextIfNotEmpty(CWnd* pWnd, const CString& text) {
    // The three tests run from left to right, so the handle is asked for only through a pointer
    // that is not null. The window keeps its present text if any of them fails, and the caller is
    // not told.
    if (pWnd && pWnd->GetSafeHwnd() && !text.IsEmpty())
        pWnd->SetWindowText(text);
}
