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
#define IDS_LAN_SYNC_ERROR_TITLE 663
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
#define IDS_SYNC_ERROR_INVALID_NAME 1349
#define IDS_SYNC_ERROR_FILE_TOO_LARGE 1350 // "%d": the limit in GB

// The names of a NAS connection's address types.
#define IDS_ADDRESS_TYPE_RELAY_UNKNOWN 815
#define IDS_ADDRESS_TYPE_RELAY_P2P 816
#define IDS_ADDRESS_TYPE_RELAY_LAN 817
#define IDS_ADDRESS_TYPE_RELAY 833
#define IDS_ADDRESS_TYPE_LAN 1324
#define IDS_ADDRESS_TYPE_WAN 1325
#define IDS_ADDRESS_TYPE_CLOUD 1326
#define IDS_ADDRESS_TYPE_DDNS 1348

// The main window's titles: the setup wizard ("Telva - " and this), the preferences and
// the NAS settings (the main page's title is the program's resource, TelvaResource.h).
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

// The engine prompt thread's texts: the side of a synchronised folder that lost its files,
// a removal that failed ("%s" the pair, "0x%x" the error), and the update check's notices.
#define IDS_PROMPT_NAS_FILES_MISSING 428
#define IDS_PROMPT_LOCAL_FILES_MISSING 313
#define IDS_PROMPT_DELETE_PAIR_FAILED 721
#define IDS_PROMPT_REMOVE_NAS_FAILED 725
#define IDS_PROMPT_SPACE_SAVING_OFF_FAILED 831
#define IDS_PROMPT_CLIENT_TITLE 156
#define IDS_PROMPT_NEWER_VERSION 421
#define IDS_PROMPT_NO_UPDATE 171
#define IDS_PROMPT_UPDATE_CHECK_FAILED 652
#define IDS_PROMPT_UPDATE_TITLE 607
#define IDS_PROMPT_INSTALL_NOW 612
#define IDS_PROMPT_DOWNLOAD_FAILED 599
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
// A pair's share folder stops or resumes synchronising ("%s": its NAS folder).
#define IDS_SHARE_FOLDER_STOP 557
#define IDS_SHARE_FOLDER_RESUME_TITLE 558
#define IDS_SHARE_FOLDER_RESUME 559
// Team folders of the home sync folder joined, left or offered ("%s": its name; the
// invitation's first "%s" is who invited).
#define IDS_TEAM_FOLDER_INVITATION_TITLE 113
#define IDS_TEAM_FOLDER_INVITATION 310
#define IDS_TEAM_FOLDER_JOINED_TITLE 240
#define IDS_TEAM_FOLDER_JOINED 241
#define IDS_TEAM_FOLDER_LEFT_TITLE 246
#define IDS_TEAM_FOLDER_LEFT 239
// Connection notices.
#define IDS_QUOTA_ALMOST_USED_UP 457 // "%s": the NAS, "%.2f": the percentage used
// A connection's tray texts: the NAS's states and the login errors.
#define IDS_CONN_RECOVERING_DB 647
#define IDS_CONN_MIGRATING_DB 646
#define IDS_CONN_BACKUP_STOP 740
#define IDS_CONN_NOT_ENABLED 295
#define IDS_CONN_NOT_USER 302
#define IDS_CONN_INIT_FAILED 303
#define IDS_CONN_AUTH_FAILED 402
#define IDS_CONN_FORCE_SSL 315
#define IDS_CONN_BAD_CREDENTIALS 314
#define IDS_CONN_HOME_DISABLED 360
#define IDS_CONN_DEVICE_BLOCKED 330
#define IDS_CONN_FILEHALL_DISABLED 348
#define IDS_CONN_FW_INCOMPATIBLE 376
#define IDS_CONN_FW_UPGRADE_LINK 377
#define IDS_CONN_PROXY_REQUIRED 456
#define IDS_CONN_DB_CRASHED 358
#define IDS_CONN_CLUSTER_FAILED 138
#define IDS_CONN_JOINED_CLUSTER 774
#define IDS_CONN_LEFT_CLUSTER 770
#define IDS_CONN_HOME_INACCESSIBLE 656
#define IDS_CONN_NEED_TWO_STEP 751
#define IDS_CONN_SETUP_TWO_STEP 752
#define IDS_CONN_DEVICE_DB_CRASHED 361
#define IDS_CONN_SHARE_DB_CRASHED 363
#define IDS_STATUS_SYSTEM_BUSY 507
#define IDS_STATUS_LISTING 422
// The main window's tray tip and tray states.
#define IDS_TRAY_TIP_UPLOADING 308    // the tip, uploads, done, queued, percentage
#define IDS_TRAY_TIP_DOWNLOADING 354  // the tip, downloads, done, queued, percentage
#define IDS_TRAY_TIP_TRANSFERRING 415 // the tip, uploads, downloads, done, queued, percentage
#define IDS_TRAY_TIP_EVENTS 369       // done, queued, percentage
#define IDS_TRAY_TIP_NEW_SHARING 380  // the waiting share items
#define IDS_TRAY_TIP_OVERSIZE 383
#define IDS_TRAY_SYNC_PAUSED_ALL 398
#define IDS_TRAY_ABNORMAL 563
// The balloons of a finished sync pass and of single files.
#define IDS_NOTICE_FILE_ADDED 128
#define IDS_NOTICE_FILE_REMOVED 129
#define IDS_NOTICE_FILE_UPDATED 197
#define IDS_NOTICE_ADDED_DETAIL 131
#define IDS_NOTICE_REMOVED_DETAIL 132
#define IDS_NOTICE_UPDATED_DETAIL 133
#define IDS_NOTICE_SYNC_COMPLETE 134
#define IDS_NOTICE_CHANGED_DETAIL 135 // the name, the other files
#define IDS_NOTICE_FILES_CHANGED 167
#define IDS_NOTICE_FILES_ADDED 399   // the count
#define IDS_NOTICE_FILES_REMOVED 400 // the count

// The panel titles of the connection test's picture.
#define IDS_TEST_DOWNLOAD 602
#define IDS_TEST_UPLOAD 603

// The tray pop-up: its status line, its menus and buttons, the state of a transfer and the
// age of a changed file.
#define IDS_TRAY_INITIALIZING 535
#define IDS_TRAY_WAITING_FOR_LINK 139
// The product's name (the tray tip's first word) and the start-up balloon.
#define IDS_TELVA_PRODUCT 103
#define IDS_TELVA_STARTED_TITLE 130
#define IDS_TELVA_STARTED_TEXT 179
// The title-bar menus' commands (the ids are the commands).
#define IDS_MENU_VERSION 738
#define IDS_MENU_NOTICES 726
#define IDS_MENU_QUICK_START 616
#define IDS_MENU_HELPDESK 636
#define IDS_MENU_WHATS_NEW 720
#define IDS_TRAY_PAUSE_SYNCING 160
#define IDS_TRAY_RESUME_SYNCING 161
#define IDS_TRAY_ERROR_OCCURRED 582
#define IDS_TRAY_SYNCING_FILES 583 // "%d": the number of transfers
#define IDS_TRAY_IMPORT_PROGRESS 193
#define IDS_TRAY_PAUSE_ALL 572
#define IDS_TRAY_RESUME_ALL 610
#define IDS_TRAY_HELP 617
#define IDS_TRAY_CHECK_UPDATES 567
#define IDS_TRAY_EXIT 117
#define IDS_TRAY_EXIT_QUESTION 141
#define IDS_TRAY_TIP_MAIN_PAGE 618
#define IDS_TRAY_TIP_OPEN_FOLDER 162
#define IDS_TRAY_TIP_WEB_FILES 192
#define IDS_TRAY_TIP_IMPORT 480
#define IDS_TRAY_TIP_SETTINGS 619
#define IDS_TRAY_TIP_SYNC_ERRORS 796
#define IDS_TRAY_UPLOADING 434
#define IDS_TRAY_DOWNLOADING 438
#define IDS_TRAY_HOURS_MINUTES_LEFT 413
#define IDS_TRAY_HOURS_LEFT 411
#define IDS_TRAY_MINUTES_LEFT 412 // its trailing blank is part of it
#define IDS_TRAY_SECONDS_AGO 585
#define IDS_TRAY_HOUR_AGO 586
#define IDS_TRAY_HOURS_AGO 587
#define IDS_TRAY_MINUTE_AGO 588
#define IDS_TRAY_MINUTES_AGO 589
#define IDS_TRAY_DAY_AGO 590
#define IDS_TRAY_DAYS_AGO 591
#define IDS_TRAY_MONTH_AGO 592
#define IDS_TRAY_MONTHS_AGO 593
#define IDS_TRAY_YEAR_AGO 594
#define IDS_TRAY_YEARS_AGO 595
#define IDS_TRAY_WEEKS_AGO 596
#define IDS_TRAY_WEEK_AGO 597
#define IDS_TRAY_JUST_NOW 598
// The column headings of the syncing list (never shown: its tiles show the rows' texts).
#define IDS_COLUMN_IP_ADDRESS 1242
#define IDS_COLUMN_USER_NAME 209
#define IDS_NAS_LIST_NEW_SHARING 380 // "%d": the share invitations waiting

// The shell's context-menu texts, asked for by the extension through the pipe.
#define IDS_SHELL_SHARE_TEAM_FOLDER_MENU 321
#define IDS_SHELL_SHARE_LINK 322
#define IDS_SHELL_REMOVE_DELETED 323
#define IDS_SHELL_RESTORE_DELETED 324
#define IDS_SHELL_DELETE_WITH_NAS 325
#define IDS_SHELL_DELETE_KEEP_NAS 326
#define IDS_SHELL_SHARE_TEAM_FOLDER 327
#define IDS_SHELL_SYNC_ALL 370
#define IDS_SHELL_PREVIOUS_VERSIONS 420
#define IDS_SHELL_COPY_TO_MENU 564
#define IDS_SHELL_MOVE_TO_MENU 565
#define IDS_SHELL_COPY_TO 642
#define IDS_SHELL_MOVE_TO 643
#define IDS_SHELL_KEEP_ON_DEVICE 701
#define IDS_SHELL_FREE_UP_SPACE 702
#define IDS_SHELL_SPACE_SAVING_MODE 707
#define IDS_SHELL_LEARN_MORE 722
#define IDS_SHELL_LOCALLY_AVAILABLE 724
// The share-link selection limit and the smart-delete warning.
#define IDS_SHARE_LINK_TOO_MANY 447
#define IDS_SMART_DELETE_WARNING 684

// The smart-delete and sync-error centres: their help texts, list columns, the pager, the
// search box's placeholder and the questions before an action.
// "Type", "File" and "Folder" are the sharing lists' own strings.
#define IDS_CENTRE_TYPE IDS_SHARE_COLUMN_TYPE
#define IDS_CENTRE_FILE IDS_SHARE_FILE
#define IDS_CENTRE_FOLDER IDS_SHARE_FOLDER
#define IDS_CENTRE_PAGE_COUNT 335 // "/ %d"
#define IDS_CENTRE_REFRESH 337
#define IDS_CENTRE_FIRST_PAGE 338
#define IDS_CENTRE_NEXT_PAGE 339
#define IDS_CENTRE_PREVIOUS_PAGE 341
#define IDS_CENTRE_LAST_PAGE 342
#define IDS_CENTRE_SEARCH 477
#define IDS_CENTRE_COUNTER 560 // "%d-%d" of "%d"
#define IDS_CENTRE_NO_DATA 561
#define IDS_SMART_DELETE_RESTORE_QUESTION 690
#define IDS_SMART_DELETE_DELETE_QUESTION 691
#define IDS_SMART_DELETE_CAPTION 692
#define IDS_CENTRE_MODIFIED_DATE 696
#define IDS_CENTRE_DELETED_DATE 697
#define IDS_SMART_DELETE_HELP 733
#define IDS_SYNC_ERROR_HELP 792
#define IDS_SYNC_ERROR_ORIGIN 793
#define IDS_SYNC_ERROR_DESCRIPTION 794

// The log centre: its subtitles, the Action box, the restore's and the opening's messages,
// the help pop-up of a renamed name, and the problem report's results.
#define IDS_SYNC_ERROR_SPECIAL_CHAR_NAME 802 // "%s": the name on the NAS
#define IDS_LOG_CENTER_SUBTITLE 1312
#define IDS_LOG_CENTER_NO_UPDATES 347
#define IDS_LOG_ACTION_ALL 576
#define IDS_LOG_ACTION_UPLOADED 622
#define IDS_LOG_ACTION_DOWNLOADED 623
#define IDS_LOG_ACTION_DELETED 624
#define IDS_LOG_ACTION_RENAMED 625
#define IDS_LOG_ACTION_MOVED 626
#define IDS_LOG_ACTION_CREATED_FOLDER 627
#define IDS_LOG_ACTION_FREED_SPACE IDS_HISTORY_FREED_SPACE
#define IDS_LOG_ACTION_MADE_AVAILABLE IDS_HISTORY_MADE_AVAILABLE
#define IDS_LOG_RECOVER_FILE_FAILED 388 // "%s": the leaf name, for each of these
#define IDS_LOG_FILE_RESTORED 389
#define IDS_LOG_FILE_MISSING 390
#define IDS_LOG_FOLDER_MISSING 391
#define IDS_LOG_RECOVER_FOLDER_FAILED 392
#define IDS_LOG_FOLDER_RESTORED 393
#define IDS_LOG_FILE_DELETED 394
#define IDS_LOG_FOLDER_DELETED 395
#define IDS_WAITING 114
#define IDS_SEND_LOGS_SAVED 506
#define IDS_SEND_LOGS_FAILED 492

// The main page: its tooltips, the connection status, the quota strip and the details
// balloon's texts (with their <a> links).
#define IDS_MAIN_CONNECTED 150
#define IDS_MAIN_ACTIONS 1314
#define IDS_MAIN_FILE_UPDATE_CENTER 262
#define IDS_MAIN_EDIT_CONNECTION 521
#define IDS_MAIN_TEST_CONNECTION 620
#define IDS_MAIN_MORE 734
#define IDS_MAIN_NAS_SETTINGS 735
#define IDS_MAIN_CHECK_DETAILS 266
#define IDS_MAIN_MORE_DETAILS 655
#define IDS_MAIN_TIP_SHARING 574
#define IDS_MAIN_TIP_FILE_UPDATE 575
#define IDS_MAIN_TIP_SMART_DELETE 693
#define IDS_MAIN_QUOTA_USED 568 // "%s Used"
#define IDS_MAIN_QUOTA_FREE 569 // "%s Free"
#define IDS_MAIN_SYNC_NOW 580
#define IDS_MAIN_RETRY_LOGIN 644
#define IDS_MAIN_FORCE_SSL 645
#define IDS_MAIN_OZID_EXPIRED 650   // "%s": the account
#define IDS_MAIN_TOO_MANY_FILES 746 // "%d", "%d", "%s"
#define IDS_MAIN_ADMIN_TWO_STEP 764
#define IDS_MAIN_BAD_CREDENTIALS 775
#define IDS_MAIN_LOCKED_HINT 805
#define IDS_MAIN_VOLUME_MOVED_HINT 809
#define IDS_MAIN_OTHER_NAS 878
#define IDS_MAIN_REMOVE_NAS 578
#define IDS_PLEASE_WAIT 1174
#define IDS_LEAVE_SETUP_QUESTION 571
#define IDS_ADD_MORE_NAS_QUESTION 633

// The share-link dialog, its mail and settings pages and its file check. The texts of a
// link's mail come in pairs of the same English text (the first with the connection's mail
// mode 2).
#define IDS_SHARE_LINK_CREATED_TITLE 264
#define IDS_SHARE_LINK_CREATED 265 // "%s": the link name
#define IDS_SHARE_COLUMN_TYPE 269
#define IDS_SHARE_FILE 296
#define IDS_SHARE_FOLDER 297
#define IDS_SHARE_LINK_FAILED_ONE 340 // "%s": the item
#define IDS_SHARE_STILL_SYNCING 382   // "%s": the item's name
#define IDS_SHARE_APPLY 419
#define IDS_SHARE_COPY_TO_CLIPBOARD 430
#define IDS_SHARE_FAILED_ITEMS 431
#define IDS_SHARE_FILTERED 433
#define IDS_SHARE_LINK_FAILED_MANY 435 // "%d": the items
#define IDS_SHARE_FILES 439
#define IDS_SHARE_FOLDERS 440
#define IDS_SHARE_TOTAL_ITEMS 441
#define IDS_SHARE_FILTERED_ITEMS 442
#define IDS_SHARE_FILES_AND_FOLDERS 444 // "%d", "%d"
#define IDS_SHARE_LINK_NAME_2 445
#define IDS_SHARE_CAPTION_FILES 448
#define IDS_SHARE_CAPTION_FOLDERS 449
#define IDS_SHARE_CAPTION_BOTH 450
#define IDS_SHARE_UPDATE_FAILED 451 // "%s": the link name
#define IDS_SHARE_UPDATED 452       // "%s": the link name
#define IDS_SHARE_LEAVE_UNSAVED 534
#define IDS_SHARE_MAIL_MESSAGE 547 // "%s", "%s": the line breaks
#define IDS_SHARE_MAIL_SUBJECT 548
#define IDS_SHARE_VALIDITY 549
#define IDS_SHARE_ALWAYS_VALID 550
#define IDS_SHARE_LINK_NAME 551
#define IDS_SHARE_PASSWORD 552
#define IDS_SHARE_SHARED_LINK 553
#define IDS_SHARE_SENT_FROM 554
#define IDS_SHARE_BAD_ADDRESS 1164
#define IDS_SHARE_MAIL_SUBJECT_2 1166
#define IDS_SHARE_MAIL_MESSAGE_2 1167
#define IDS_SHARE_SHARED_LINK_2 1171
#define IDS_SHARE_VALIDITY_2 1194
#define IDS_SHARE_TIME_ZONE 1199
#define IDS_SHARE_ADDRESS_NOTE 1264
#define IDS_SHARE_ADDRESS_SAMPLE 1280
#define IDS_SHARE_PASSWORD_2 1281
#define IDS_SHARE_SENT_FROM_2 1282
#define IDS_SHARE_ALWAYS_VALID_2 1286
#define IDS_SHARE_LINK_FAILED 1291
#define IDS_SHARE_SEND 1333

// Sharing a folder with NAS users and the members of a shared folder.
#define IDS_SHARE_WAITING 114
#define IDS_SHARE_NO_USER 210
#define IDS_SHARE_LOCAL_USERS 211
#define IDS_SHARE_DOMAIN_USERS 212
#define IDS_SHARE_TEAM_FOLDER_FAILED 219 // "%s": the folder's full local path
#define IDS_SHARE_FOLDER_SYNCING 222     // "%s": the folder's name
#define IDS_SHARE_COLUMN_STATUS 223
#define IDS_SHARE_STILL_WAITING 224
#define IDS_SHARE_JOINED 225
#define IDS_SHARE_DECLINED 258
#define IDS_SHARE_LEFT 259
#define IDS_SHARE_USERS 285
#define IDS_SHARE_SHARED_WITH_ME 331 // "%s": the folder's full local path
#define IDS_SHARE_SUB_FOLDER_SHARED 332
#define IDS_SHARE_PARENT_SHARED 333
#define IDS_SHARE_NO_PRIVILEGE 334
#define IDS_SHARE_OWNER 336
#define IDS_SHARE_TEAM_FOLDER_TITLE 396
#define IDS_SHARE_TEAM_FOLDER_SHARED 397 // "%s": the folder's name
#define IDS_SHARE_TOO_MANY_USERS 416
#define IDS_SHARE_COLUMN_DESCRIPTION 779
#define IDS_SHARE_FOLDER_NAME 1321

// The sharing centre: its views and empty list, its rows, their buttons, the questions and
// outcomes of their actions; the accept-team-folder dialog.
#define IDS_SHARING_SHARED_TEAM_FOLDERS 1313
#define IDS_SHARING_ACTIONS 1314
#define IDS_SHARING_SHARED_LINKS 573
#define IDS_SHARING_FOLDER_NAME 343 // "%s"
#define IDS_SHARING_DESCRIPTION 247
#define IDS_SHARING_STATUS 248
#define IDS_SHARING_SHARING 254
#define IDS_SHARING_SHARED_WITH_MANY 255 // "%s", "%d"
#define IDS_SHARING_SHARED_WITH_ONE 256  // "%s"
#define IDS_SHARING_SHARED_WITH_YOU 257  // "%s"
#define IDS_SHARING_ERROR_LINK 261
#define IDS_SHARING_LINK 429
#define IDS_SHARING_LINK_MULTIPLE 443
#define IDS_SHARING_NO_INFORMATION 629
#define IDS_SHARING_CHECK_CONNECTION 630
#define IDS_SHARING_NO_LINK 604
#define IDS_SHARING_LINK_HINT 605
#define IDS_SHARING_NO_TEAM_FOLDER 606
#define IDS_SHARING_TEAM_FOLDER_HINT 600
#define IDS_SHARING_NOT_PAIRED 806
#define IDS_SHARING_NOT_BELOW_TELVA 807
#define IDS_SHARING_DELETE 230
#define IDS_SHARING_ACCEPT 231
#define IDS_SHARING_EDIT 232
#define IDS_SHARING_CANCEL 234
#define IDS_SHARING_UNSHARE 235
#define IDS_SHARING_REJECT 236
#define IDS_SHARING_LEAVE 237
#define IDS_SHARING_COPY_LINK 260
#define IDS_SHARING_SHARED_WITH 662
#define IDS_SHARING_ASK_DELETE_LINK 637    // "%s"
#define IDS_SHARING_ASK_UNSHARE 638        // "%s"
#define IDS_SHARING_ASK_DENY 639           // "%s"
#define IDS_SHARING_ASK_LEAVE 640          // "%s"
#define IDS_SHARING_UNSHARE_FAILED 227     // "%s"
#define IDS_SHARING_ACCEPT_FAILED 243      // "%s"
#define IDS_SHARING_REJECT_FAILED 244      // "%s"
#define IDS_SHARING_LEAVE_FAILED 245       // "%s"
#define IDS_SHARING_DELETE_LINK_FAILED 251 // "%s"
#define IDS_SHARING_LINK_DELETED_TITLE 252
#define IDS_SHARING_LINK_DELETED 253 // "%s"
#define IDS_ACCEPT_NAME_EMPTY 502
#define IDS_ACCEPT_NAME_EXISTS 771
#define IDS_ACCEPT_NAME_FIRST_CHAR 772
#define IDS_ACCEPT_NAME_ILLEGAL 773

// The policy page: the conflict and sharing policies, the help of its two options and the
// question before the special-character option goes off; the special-character list's
// columns; the file-content conflict prompt; the suffix of a name that differs only in case.
#define IDS_POLICY_ASK_EACH_FILE 478
#define IDS_POLICY_RENAME_NAS 155
#define IDS_POLICY_RENAME_LOCAL 154
#define IDS_POLICY_REPLACE_NAS 153
#define IDS_POLICY_REPLACE_LOCAL 152
#define IDS_SHARING_POLICY_ACCEPT 194
#define IDS_SHARING_POLICY_REJECT 202
#define IDS_SHARING_POLICY_NOTIFY 201
#define IDS_POLICY_THUMBNAIL_HELP 562
#define IDS_POLICY_SPECIAL_CHAR_HELP 798
#define IDS_POLICY_SPECIAL_CHAR_OFF 801
#define IDS_SPECIAL_CHAR_NAS_NAME 799
#define IDS_SPECIAL_CHAR_WINDOWS_NAME 800
#define IDS_CONFLICT_FILE_UPLOADING 479 // "%s": the file's name
#define IDS_CONFLICT_FILE_PATH 741      // "%s": the file's full path
#define IDS_CONFLICT_FILE_MODIFY_TIME 546
#define IDS_CONFLICT_FILE_SIZE 293
#define IDS_CASE_CONFLICT_SUFFIX 496 // "%d": the counter

// The text of a string-table id: from the language file in use, else the built-in English
// text; empty for an id neither holds.
CString TelvaLoadString(UINT nID);

// The text of a string-table id made the window's text (nothing for a window that does not
// exist).
void SetWindowTextFromStringId(CWnd* pWnd, UINT nID);
// The text made the window's text, unless it is empty.
void SetWindowTextIfNotEmpty(CWnd* pWnd, const CString& text);
