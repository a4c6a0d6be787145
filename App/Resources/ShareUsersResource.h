// Resource ids of the share-to-users dialog and of the sharing-status dialog: templates and
// controls. Both dialogs have the same paged list.
#pragma once

#define IDD_SHARE_TO_USERS 191
#define IDD_SHARE_STATUS 777

#define IDC_USERS_CAPTION 1139
#define IDC_USERS_HEADING 1599
#define IDC_USERS_CLOSE_BOX 1049
#define IDC_USERS_FOLDER_LABEL 1389
#define IDC_USERS_FOLDER 1390
#define IDC_USERS_FILTER_LABEL 1301
#define IDC_USERS_FILTER 1142
#define IDC_USERS_SEARCH 1143
#define IDC_USERS_LIST 1081
#define IDC_USERS_FIRST 1294
#define IDC_USERS_PREVIOUS 1295
#define IDC_USERS_NEXT 1296
#define IDC_USERS_LAST 1297
#define IDC_USERS_PAGE_LABEL 1298
#define IDC_USERS_PAGE 1299
#define IDC_USERS_PAGE_COUNT 1300
#define IDC_USERS_REFRESH 1048
#define IDC_USERS_SHOW_LABEL 1302
#define IDC_USERS_PER_PAGE 1146
#define IDC_USERS_LINE_TOP 1118
#define IDC_USERS_LINE_BOTTOM 1119
