// Resource ids of the program's prompts: the removal's confirmation, the settings-conflict
// and empty-folder questions and the help popup: their templates, controls and texts.
#pragma once

#define IDD_LOGOUT 429
#define IDD_CONFLICT_POLICY 511
#define IDD_EMPTY_SYNC_FOLDER 355
#define IDD_HELP_POPUP 687
#define IDD_CHECK_UPDATE 403
#define IDD_DOWNLOAD_TELVA 712

// The removal's confirmation.
#define IDC_LOGOUT_CAPTION 1139
#define IDC_LOGOUT_CLOSE 1049
#define IDC_LOGOUT_ICON 1137
#define IDC_LOGOUT_QUESTION 1136
#define IDC_LOGOUT_WARNING 1679
#define IDS_LOGOUT_PAIR_CAPTION 778
#define IDS_LOGOUT_PAIR_QUESTION 659

// The settings-conflict question.
#define IDC_POLICY_HEADING 1138
#define IDC_POLICY_TEXT 1420
#define IDC_POLICY_USE_NAS 1397
#define IDC_POLICY_USE_LOCAL 1396
#define IDS_POLICY_TEXT 508

// The empty-folder question.
#define IDC_EMPTY_TITLE 1139
#define IDC_EMPTY_MESSAGE 1136
#define IDC_EMPTY_ICON 1137
#define IDC_EMPTY_SHARE_LABEL 1451
#define IDC_EMPTY_SHARE_PATH 1452
#define IDC_EMPTY_DATA_LABEL 1453
#define IDC_EMPTY_DATA_PATH 1056
#define IDC_EMPTY_BOX 1591
#define IDC_EMPTY_COPY_TEXT 1350
#define IDC_EMPTY_DELETE_TEXT 1351
#define IDC_EMPTY_CHECK_TEXT 1589
#define IDC_EMPTY_PAUSE_TEXT 1590
#define IDC_EMPTY_COPY 1322
#define IDC_EMPTY_DELETE 1323
#define IDC_EMPTY_PAUSE 4
#define IDC_EMPTY_CHECK_AGAIN 5
#define IDS_EMPTY_COPY_TO_NAS 424
#define IDS_EMPTY_COPY_TO_LOCAL 425
#define IDS_EMPTY_DELETE_LOCAL 426
#define IDS_EMPTY_DELETE_NAS 427

// The help popup.
#define IDC_HELP_LINK 1136
#define IDC_HELP_CORNER 1586

// The update notice.
#define IDC_UPDATE_UPDATE 3
#define IDC_UPDATE_MESSAGE 1136
#define IDC_UPDATE_ICON 1137
#define IDC_UPDATE_HEADLINE 1139
#define IDC_UPDATE_TITLE 1140
#define IDC_UPDATE_CLOSE 1048
#define IDC_UPDATE_DONT_ASK 1398
#define IDS_UPDATE_SETTINGS_NOTE 683

// The download of a new version.
#define IDC_DOWNLOAD_PROGRESS 1600
#define IDC_DOWNLOAD_LABEL 1139
#define IDC_DOWNLOAD_TITLE 1140
#define IDC_DOWNLOAD_CLOSE 1048
