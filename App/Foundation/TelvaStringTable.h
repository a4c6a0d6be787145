// The program's strings by string-table id, in the user-interface language.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class CWnd;

// The unit words of sizes.
#define IDS_UNIT_KB 121
#define IDS_UNIT_MB 122
#define IDS_UNIT_BYTES 123
#define IDS_UNIT_BYTE 124
#define IDS_UNIT_GB 125

// The file-update history: where a change came from, its result and its restore link.
#define IDS_HISTORY_NAS 175
#define IDS_HISTORY_LOCAL 176
#define IDS_HISTORY_SUCCESS 221
#define IDS_HISTORY_CLICK 311
#define IDS_HISTORY_FAILED 432
#define IDS_HISTORY_CLIENT 668
// Its operations.
#define IDS_HISTORY_FILE_ADDED 274
#define IDS_HISTORY_FILE_DELETED 275
#define IDS_HISTORY_FILE_RENAMED 276
#define IDS_HISTORY_FOLDER_ADDED 277
#define IDS_HISTORY_FOLDER_DELETED 278
#define IDS_HISTORY_FOLDER_RENAMED 279
#define IDS_HISTORY_FILE_EDITED 283
#define IDS_HISTORY_FOLDER_MOVED 385
#define IDS_HISTORY_FILE_MOVED 386
#define IDS_HISTORY_FREED_SPACE 781
#define IDS_HISTORY_MADE_AVAILABLE 782
// Its column headers.
#define IDS_HISTORY_COLUMN_RESULT 215
#define IDS_HISTORY_COLUMN_DATE 268
#define IDS_HISTORY_COLUMN_TIME 270
#define IDS_HISTORY_COLUMN_PATH 271
#define IDS_HISTORY_COLUMN_FILE_NAME 272
#define IDS_HISTORY_COLUMN_OPERATION 273
#define IDS_HISTORY_COLUMN_RESTORE 384
#define IDS_HISTORY_COLUMN_UPDATE_FROM 387

// The info tip of the program's folders and shortcuts.
#define IDS_FOLDER_INFO_TIP 127
// The title of the folder browser.
#define IDS_SELECT_FOLDER 140

// Why LAN sync cannot be used with a connection.
#define IDS_LAN_SYNC_NAS_TOO_OLD 664
#define IDS_LAN_SYNC_NO_SSL 665
#define IDS_LAN_SYNC_MODEL_UNSUPPORTED 666
#define IDS_LAN_SYNC_NAS_OFFLINE 667

// The texts of sync errors shown to users.
#define IDS_SYNC_ERROR_ACCESS_DENIED 671
#define IDS_SYNC_ERROR_NAME_TOO_LONG 672
#define IDS_SYNC_ERROR_RESTORE_MISSING 694
#define IDS_SYNC_ERROR_DELETE_MISSING 695
#define IDS_SYNC_ERROR_TOO_MANY_FILES 745 // two "%d": the maximum file count

// The names of a NAS connection's address types.
#define IDS_ADDRESS_TYPE_RELAY_UNKNOWN 815
#define IDS_ADDRESS_TYPE_RELAY_P2P 816
#define IDS_ADDRESS_TYPE_RELAY_LAN 817
#define IDS_ADDRESS_TYPE_RELAY 833
#define IDS_ADDRESS_TYPE_LAN 1324
#define IDS_ADDRESS_TYPE_WAN 1325
#define IDS_ADDRESS_TYPE_CLOUD 1326
#define IDS_ADDRESS_TYPE_DDNS 1348

// The main window's titles: its main page, the setup wizard ("Telva - " and this), the
// preferences and the NAS settings.
#define IDS_TITLE_MAIN_PAGE 739
#define IDS_TITLE_ADD_NAS 584
#define IDS_TITLE_SETTINGS 621
#define IDS_TITLE_NAS_SETTINGS 631
// The about box's version line; %s is the version text with its build.
#define IDS_ABOUT_VERSION 601
// A folder pair's status texts and the notices of its local changes.
#define IDS_STATUS_CONNECTING 104
#define IDS_STATUS_SYNCHRONIZING 107
#define IDS_STATUS_UP_TO_DATE 108
#define IDS_STATUS_PAUSED 109
#define IDS_STATUS_STOP 115
#define IDS_STATUS_DISCONNECTED 151
#define IDS_STATUS_SYNCHRONIZE 158
#define IDS_STATUS_ACCESS_DENIED 169
#define IDS_STATUS_WARNING 213
#define IDS_STATUS_ERROR 216
#define IDS_STATUS_SPACE_BOTH 349
#define IDS_STATUS_SPACE_LOCAL 350
#define IDS_STATUS_SPACE_NAS 351
#define IDS_STATUS_PRIVILEGE_SUSPENDED 357
#define IDS_STATUS_SCANNING 368
#define IDS_NOTICE_RECYCLE_BIN_DISABLED 505
#define IDS_STATUS_NO_PERMISSION 673
#define IDS_STATUS_LOCAL_INACCESSIBLE 689
#define IDS_STATUS_LOCKED 803
#define IDS_STATUS_LOCKED_DETAIL 804
#define IDS_STATUS_VOLUME_MOVED 808
// Connection notices.
#define IDS_QUOTA_ALMOST_USED_UP 457 // "%s": the NAS, "%.2f": the percentage used

// The panel titles of the connection test's picture.
#define IDS_TEST_DOWNLOAD 602
#define IDS_TEST_UPLOAD 603

// The text of a string-table id: from the language file in use, else the built-in English
// text; empty for an id neither holds.
CString TelvaLoadString(UINT nID);

// The text of a string-table id made the window's text (nothing for a window that does not
// exist).
void SetWindowTextFromStringId(CWnd* pWnd, UINT nID);
// The text made the window's text, unless it is empty.
void SetWindowTextIfNotEmpty(CWnd* pWnd, const CString& text);
