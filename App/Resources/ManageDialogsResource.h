// Resource ids of the paired-folder manager and of the team folder's member settings
// ("Modify the Team Folder"), with their texts. The member settings share the paged user
// list's controls (ShareUsersResource.h).
#pragma once

#define IDD_MAN_FOLDER_PAIR 551
#define IDD_MODIFY_SHARE_SETTINGS 222

// The paired-folder manager.
#define IDC_MANPAIR_CAPTION 1140
#define IDC_MANPAIR_HEADING 1138
#define IDC_MANPAIR_DESCRIPTION 1139
#define IDC_MANPAIR_TITLE_LIST 1110
#define IDC_MANPAIR_LIST 538
#define IDC_MANPAIR_ADD 1048
#define IDC_MANPAIR_CLOSE_BOX 1049
#define IDC_MANPAIR_LINE 1118

// The member settings.
#define IDC_MODSHARE_UNSHARE 1078
#define IDC_MODSHARE_NOTE 1303

// Texts.
#define IDS_MANPAIR_HEADING 544
#define IDS_MANPAIR_NAS_ABNORMAL 615
#define IDS_MANPAIR_READ_DELETE_STATUS 674
#define IDS_MANPAIR_READ_DELETE 675
#define IDS_MODSHARE_UPDATED 228
#define IDS_MODSHARE_UPDATE_FAILED 229
#define IDS_MODSHARE_UPDATED_TITLE 242
