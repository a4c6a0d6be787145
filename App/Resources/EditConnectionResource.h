// Resource ids of the edit-connection wizard: its host, its first page and the reminder
// shown before a connected connection is edited, with the texts they show.
#pragma once

#define IDD_EDIT_CONNECTION 516
#define IDD_EDIT_CONNECTION_1 518
#define IDD_EDIT_CONNECTION_REMIND 532

// The host's controls: its title, its close button and the placeholder the pages sit on.
#define IDC_EDITHOST_TITLE 1564
#define IDC_EDITHOST_CLOSE 1048
#define IDC_EDITHOST_PLACEHOLDER 1139

// The first page's controls.
#define IDC_EDIT1_TITLE 1138
#define IDC_EDIT1_LINE 1118
#define IDC_EDIT1_ADDRESS_ICON 1425
#define IDC_EDIT1_USER_ICON 1113
#define IDC_EDIT1_PC_ICON 1117
#define IDC_EDIT1_ADDRESS 1051
#define IDC_EDIT1_SEARCH_ARROW 1353
#define IDC_EDIT1_SEARCH 1198
#define IDC_EDIT1_HELP 1306
#define IDC_EDIT1_USER 1143
#define IDC_EDIT1_SECURE 1193
#define IDC_EDIT1_OPTIONS 1752
#define IDC_EDIT1_PC_LABEL 1055
#define IDC_EDIT1_PC_NAME 1056
#define IDC_EDIT1_BUSY 1105
#define IDC_EDIT1_STATUS 1052

// The reminder's controls.
#define IDC_REMIND_TITLE 1140
#define IDC_REMIND_TEXT 1138
#define IDC_REMIND_CHECK 1436
#define IDC_REMIND_CLOSE 1048

// The texts.
#define IDS_EDIT1_CHECKING 299
#define IDS_EDIT1_NEXT 418
#define IDS_EDIT1_OK 184
#define IDS_EDIT1_ATTENTION 523
#define IDS_EDIT1_RECONNECT_QUESTION 529
#define IDS_EDIT1_OZID_EXPIRED 651
#define IDS_EDIT1_NEW_NAS_QUESTION 681
#define IDS_EDIT1_TWO_STEP_OFF 765
#define IDS_EDIT1_TWO_STEP_NEEDED 766
#define IDS_EDIT1_CONTINUE_EDITING 864
#define IDS_EDIT1_RECONNECT 879
#define IDS_EDIT1_DEVICE_CHANGE 880
// Where a worker of the main window still serves the connection, and where a switch to
// another NAS failed after the old NAS's data had gone.
#define IDS_EDIT1_CONNECTION_BUSY 5310
#define IDS_EDIT1_SWITCH_FAILED 5311

// The messages of the first page: posted to itself once it is laid out, by its login
// thread, by its switch thread.
#define WM_TELVA_EDIT1_FETCH_MAC (WM_USER + 900)
#define WM_TELVA_EDIT1_LOGIN_DONE (WM_USER + 901)
#define WM_TELVA_EDIT1_SWITCH_DONE (WM_USER + 902)
