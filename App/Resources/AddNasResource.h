// Resource ids of the add-NAS dialog: its template, its controls and its texts.
#pragma once

#define IDD_ADD_NAS 285

#define IDC_ADDNAS_CAPTION 1139
#define IDC_ADDNAS_HEADING 1138
#define IDC_ADDNAS_PROMPT 1237
#define IDC_ADDNAS_LIST 1230
#define IDC_ADDNAS_MODEL_LABEL 1247
#define IDC_ADDNAS_SERVER_LABEL 1248
#define IDC_ADDNAS_ADDRESS_LABEL 1249
#define IDC_ADDNAS_FIRMWARE_LABEL 1250
#define IDC_ADDNAS_MODEL 1231
#define IDC_ADDNAS_SERVER 1232
#define IDC_ADDNAS_ADDRESS 1233
#define IDC_ADDNAS_FIRMWARE 1234
#define IDC_ADDNAS_REFRESH 1195
#define IDC_ADDNAS_CLOSE 1048
#define IDC_ADDNAS_LINE 1118

// The column titles (the address column's title in LAN mode is IDS_COLUMN_IP_ADDRESS).
#define IDS_ADDNAS_COLUMN_SERVER 1241
#define IDS_ADDNAS_COLUMN_CLOUD 566
#define IDS_ADDNAS_COLUMN_TYPE 811
#define IDS_ADDNAS_COLUMN_MODEL 1243
#define IDS_ADDNAS_COLUMN_FIRMWARE 1292
#define IDS_ADDNAS_COLUMN_MAC 1244
// The device types of the account's devices.
#define IDS_ADDNAS_MY_DEVICE 813
#define IDS_ADDNAS_FRIEND_DEVICE 814
#define IDS_ADDNAS_ORG_DEVICE 846
// The LAN search cannot start; the NAS's firmware is too old.
#define IDS_ADDNAS_NO_SEARCH 1197
#define IDS_ADDNAS_OLD_FIRMWARE 312

// The page that ends a browser sign-in to the account service: the signed-in text (the
// account after the blank that fills its "%s") and the sign-out link (the sign-in page).
#define IDS_OZID_SIGNED_IN 791
#define IDS_OZID_SWITCH_ACCOUNT 784
