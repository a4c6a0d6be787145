// Resource ids of the settings pages (advanced, personal, a connection's sync page), the
// filter setting dialog with its pages, and the management-password prompt, with the texts
// they show.
#pragma once

#define IDD_PERSONAL_SETTING 162
#define IDD_ADVANCED_SETTING 175
#define IDD_FILTER_BY_NAME 172
#define IDD_MODE_SETTING 254
#define IDD_CONFIG_AUTH 533
#define IDD_FILTER_BY_TYPE 599
#define IDD_FILTER_SETTING 638

// What every settings page has: its title, the back arrow, the separator and the active
// tab's underline, and its OK, Apply and Cancel.
#define IDC_SETTINGS_TITLE 1515
#define IDC_SETTINGS_BACK 1609
#define IDC_SETTINGS_SEPARATOR 1316
#define IDC_SETTINGS_UNDERLINE 1511
#define IDC_SETTINGS_OK 12326
#define IDC_SETTINGS_APPLY 12324
#define IDC_SETTINGS_CANCEL 1469
// The preference pages' tabs.
#define IDC_TAB_PROXY 1535
#define IDC_TAB_PERSONAL 1536
#define IDC_TAB_ADVANCED 1537
#define IDC_TAB_FREE_UP_SPACE 1673
// The NAS-setting pages' tabs.
#define IDC_TAB_SYNC 1349
#define IDC_TAB_POLICY 1350

// The advanced page.
#define IDC_ADV_NOTIFY_LABEL 1290
#define IDC_ADV_NOTIFY 1457
#define IDC_ADV_CHECK_UPDATE 1459
#define IDC_ADV_DEBUG_LABEL 1289
#define IDC_ADV_DEBUG_LOG 1393
#define IDC_ADV_DEBUG_TEXT 1552
#define IDC_ADV_SEND_LOGS 1048
#define IDC_ADV_CLEAR_LOGS 1078
#define IDC_ADV_LAN_LABEL 1291
#define IDC_ADV_LAN_SYNC 1458
#define IDC_ADV_LAN_TEXT 1645
#define IDC_ADV_LAN_BOX 1646

// The personal page.
#define IDC_PERS_STARTUP_LABEL 1098
#define IDC_PERS_LAUNCH 1099
#define IDC_PERS_LANGUAGE_LABEL 1092
#define IDC_PERS_LANGUAGE 1093
#define IDC_PERS_REGION_LABEL 1094
#define IDC_PERS_REGION 1652
#define IDC_PERS_REGION_HELP 1654
#define IDC_PERS_REGION_LINK 1648
#define IDC_PERS_IMPORT_LABEL 1087
#define IDC_PERS_IMPORT 1088
#define IDC_PERS_IMPORT_HELP 1257
#define IDC_PERS_AUTOPLAY_LINK 1192
#define IDC_PERS_FOLDER_LABEL 1443
#define IDC_PERS_FOLDER_TEXT 1551
#define IDC_PERS_FOLDER 1142

// The sync page.
#define IDC_MODE_LABEL 1450
#define IDC_MODE_SMART_DELETE 1182
#define IDC_MODE_TEXT 1514

// The filter setting dialog.
#define IDC_FILTER_CAPTION 1139
#define IDC_FILTER_CLOSE 1048
#define IDC_FILTER_HEADING 1543
#define IDC_FILTER_TEXT 1544
#define IDC_FILTER_PLACEHOLDER 1073
#define IDC_FILTER_TAB_NAME 1520
#define IDC_FILTER_TAB_TYPE 1521
#define IDC_FILTER_HELP 1541
// Its type page.
#define IDC_FTYPE_SIZE_LABEL 176
#define IDC_FTYPE_TIME_LABEL 177
#define IDC_FTYPE_TYPE_LABEL 178
#define IDC_FTYPE_EXCLUDE_LABEL 1545
#define IDC_FTYPE_MAX_SIZE 1522
#define IDC_FTYPE_SIZE 1523
#define IDC_FTYPE_SIZE_UNIT 1546
#define IDC_FTYPE_MODIFY_TIME 1123
#define IDC_FTYPE_DATE 1048
#define IDC_FTYPE_MUSIC 1524
#define IDC_FTYPE_VIDEO 1525
#define IDC_FTYPE_PICTURE 1526
#define IDC_FTYPE_DOCUMENT 1527
#define IDC_FTYPE_TEMPORARY 1528
#define IDC_FTYPE_APPLICATION 1529
// The name page: its label, the pattern list and its three buttons.
#define IDC_FNAME_LABEL 176
#define IDC_FNAME_LIST 177
#define IDC_FNAME_ADD 173
#define IDC_FNAME_REMOVE 178
#define IDC_FNAME_DEFAULT 182

// The management-password prompt.
#define IDC_AUTH_TITLE 1140
#define IDC_AUTH_TEXT 1138
#define IDC_AUTH_PASSWORD 1144
#define IDC_AUTH_CLOSE 1048

// Texts.
#define IDS_SETTINGS_RESTART_QUESTION 309
#define IDS_IMPORT_HELP_TIP 372
#define IDS_INVALID_PASSWORD 533
#define IDS_SETTINGS_CONNECTION_TITLE 611
