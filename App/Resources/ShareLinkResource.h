// Resource ids of the share-link dialog, its two pages and its file check: templates,
// controls and pictures.
#pragma once

// The dialog.
#define IDD_SHARE_LINK 367
#define IDC_SHARE_CAPTION 1139
#define IDC_SHARE_CLOSE_BOX 1049
#define IDC_SHARE_HEADING 1599
#define IDC_SHARE_MAIL_TAB 368
#define IDC_SHARE_SETTINGS_TAB 369
#define IDC_SHARE_TAB_BAR 1511
#define IDC_SHARE_TAB_LINE 1316
#define IDC_SHARE_PAGE_PLACE 1074
#define IDC_SHARE_ADVANCED 372
#define IDC_SHARE_MAIN_BUTTON 370

// The mail page.
#define IDD_SHARE_LINK_MAIL 371
#define IDC_SHARE_TO 1338
#define IDC_SHARE_SUBJECT 1153
#define IDC_SHARE_MESSAGE 1156
#define IDC_SHARE_LINK_NAME_EDIT 1143
#define IDC_SHARE_LINK_NAME_TEXT 1364
#define IDC_SHARE_LINK 1366
#define IDC_SHARE_COPY 1267
#define IDC_SHARE_NOTE 1265
#define IDC_SHARE_DETAILS 1266
#define IDC_SHARE_TO_LINK 1151
#define IDC_SHARE_SELECTED_LABEL 1602
#define IDC_SHARE_COUNTS 1365
#define IDC_SHARE_SUBJECT_LABEL 1152
#define IDC_SHARE_MESSAGE_LABEL 1154
#define IDC_SHARE_LINK_NAME_LABEL 1603
#define IDC_SHARE_LINK_LABEL 1362

// The settings page (it shares the link-name controls' ids with the mail page).
#define IDD_SHARE_LINK_SETTINGS 424
#define IDC_SHARE_HOST 1173
#define IDC_SHARE_HOST_LABEL 1604
#define IDC_SHARE_SSL 1149
#define IDC_SHARE_UPLOAD 1150
#define IDC_SHARE_MORE 1608
#define IDC_SHARE_MORE_LINE 1118
#define IDC_SHARE_EXPIRY_LABEL 1605
#define IDC_SHARE_VALID_UNTIL 1607
#define IDC_SHARE_ALWAYS_VALID 1606
#define IDC_SHARE_EXPIRY_DATE 1278
#define IDC_SHARE_PASSWORD_LABEL 1348
#define IDC_SHARE_PASSWORD 1054
#define IDC_SHARE_RANDOM 1330

// The file check.
#define IDD_SHARE_FILE_CHECK 423
#define IDC_CHECK_TITLE 1139
#define IDC_CHECK_PICTURE 1322
#define IDC_CHECK_TOTAL_LABEL 1361
#define IDC_CHECK_TOTAL 1359
#define IDC_CHECK_FILTERED_LABEL 1362
#define IDC_CHECK_FILTERED 1360
#define IDC_CHECK_FAILED_LABEL 1364
#define IDC_CHECK_FAILED 1363
#define IDC_CHECK_DETAILS 1048
#define IDC_CHECK_CLOSE_BOX 1049
#define IDC_CHECK_FRAME 1358
#define IDC_CHECK_LIST_LABEL 1613
#define IDC_CHECK_LIST 1081

// Pictures: the details mark, the copy button (normal, under the mouse), the check's
// large picture, "More settings" (normal, under the mouse), and the check's details
// button expanded and collapsed. The address note uses the main page's details marks.
#define IDI_SHARE_DETAILS 454
#define IDI_SHARE_COPY 701
#define IDI_SHARE_COPY_HOT 702
#define IDB_SHARE_CHECK_PICTURE 708
#define IDI_SHARE_MORE 715
#define IDI_SHARE_MORE_HOT 716
#define IDI_SHARE_EXPANDED 723
#define IDI_SHARE_COLLAPSED 724
