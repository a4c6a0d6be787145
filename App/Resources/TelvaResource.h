// The ids of the program's resources (Telva.rc) that its code names.
#pragma once

// The program's message box.
#define IDD_TELVA_MESSAGE_BOX 356

// The drop-down arrow of the menu button, 6 x 5 pixels.
#define IDB_MENU_ARROW 766

// Animations ("GIF" resources), one per size class of the screen's scale: below 1.25,
// below 1.5, below 2, and 2 or more.
#define IDR_GIF_SPINNER_100 186
#define IDR_GIF_SPINNER_125 283
#define IDR_GIF_SPINNER_150 284
#define IDR_GIF_SPINNER_200 281
#define IDR_GIF_LOADING_100 284
#define IDR_GIF_LOADING_125 187
#define IDR_GIF_LOADING_150 188
#define IDR_GIF_LOADING_200 189
#define IDR_GIF_BUSY_100 622
#define IDR_GIF_BUSY_125 289
#define IDR_GIF_BUSY_150 290
#define IDR_GIF_BUSY_200 291

// The program's pop-up menu: a borderless pop-up without controls, sized when shown.
#define IDD_TELVA_MENU 666
// The update mark of the menu's "Check for Updates" row, 16 x 16 at scale 1.
#define IDI_MENU_UPDATE_MARK 711

// The please-wait dialog: the busy animation, the message and a Cancel button.
#define IDD_WAIT 230
#define IDC_WAIT_PICTURE 1105
#define IDC_WAIT_TEXT 1147
#define IDC_WAIT_HIDDEN_TEXT 1148
// Its background, stretched over the whole dialog.
#define IDB_WAIT_BACKGROUND 704

// The message box's icons by kind (error, question, warning, information), 32 x 32 at
// scale 1, and its close box, normal and under the mouse, 8 x 8.
#define IDI_MESSAGE_BOX_ERROR 671
#define IDI_MESSAGE_BOX_QUESTION 673
#define IDI_MESSAGE_BOX_WARNING 670
#define IDI_MESSAGE_BOX_INFORMATION 672
#define IDI_MESSAGE_BOX_CLOSE 569
#define IDI_MESSAGE_BOX_CLOSE_HOT 570

// The main window: the page container's template with its hidden title strip (pages are
// placed below it) and its button row.
#define IDD_TELVA_DIALOG 102
#define IDC_TITLE_STRIP 1073
#define IDC_CONTAINER_CANCEL 1469
#define IDC_CONTAINER_APPLY 12324
#define IDC_CONTAINER_BACK 12323
#define IDC_CONTAINER_OK 12326
#define IDC_CONTAINER_FINISH 12325
// Its title while the main page shows.
#define IDS_TITLE_MAIN_PAGE 739
// The program's icon, the main window's big and small icon: 32 x 32 below a scale of 1.25,
// else 48 x 48.
#define IDI_TELVA_PROGRAM 128
// The main window's background picture.
#define IDB_TELVA_BACKGROUND 748

// The tray pop-up beside the notification-area icon, and its controls.
#define IDD_TRAY_POPUP 552
#define IDC_TRAY_LOGO 1049
#define IDC_TRAY_TITLE 1050
#define IDC_TRAY_MENU 1048
#define IDC_TRAY_RECENT_TAB 1559
#define IDC_TRAY_SYNCING_TAB 1557
#define IDC_TRAY_STATUS_ICON 1556
#define IDC_TRAY_ANIMATION 1563
#define IDC_TRAY_STATUS_TEXT 1555
#define IDC_TRAY_SEPARATOR 1118
#define IDC_TRAY_SYNCING_LIST 1561
#define IDC_TRAY_RECENT_LIST 1553
#define IDC_TRAY_OPEN_MAIN 1461
#define IDC_TRAY_OPEN_FOLDER 1460
#define IDC_TRAY_SETTINGS 1447
#define IDC_TRAY_WEB_FILES 1446
#define IDC_TRAY_SYNC_ERRORS 1494
#define IDC_TRAY_IMPORT 1078
// Its pictures: the background; the logo, the title and the menu button (normal and under
// the mouse) by the size class of the screen's scale.
#define IDB_TRAY_BACKGROUND 608
#define IDB_TRAY_LOGO_100 742
#define IDB_TRAY_LOGO_125 743
#define IDB_TRAY_LOGO_150 744
#define IDB_TRAY_LOGO_200 500
#define IDB_TRAY_TITLE_100 745
#define IDB_TRAY_TITLE_125 746
#define IDB_TRAY_TITLE_150 747
#define IDB_TRAY_TITLE_200 749
#define IDB_TRAY_MENU_100 609
#define IDB_TRAY_MENU_HOT_100 610
#define IDB_TRAY_MENU_125 387
#define IDB_TRAY_MENU_HOT_125 206
#define IDB_TRAY_MENU_150 388
#define IDB_TRAY_MENU_HOT_150 207
#define IDB_TRAY_MENU_200 389
#define IDB_TRAY_MENU_HOT_200 200
// The bottom buttons' icons, normal and under the mouse, 32 x 32 at scale 1.
#define IDI_TRAY_OPEN_MAIN 663
#define IDI_TRAY_OPEN_MAIN_HOT 664
#define IDI_TRAY_OPEN_FOLDER 613
#define IDI_TRAY_OPEN_FOLDER_HOT 614
#define IDI_TRAY_WEB_FILES 615
#define IDI_TRAY_WEB_FILES_HOT 616
#define IDI_TRAY_IMPORT 611
#define IDI_TRAY_IMPORT_HOT 612
#define IDI_TRAY_SETTINGS 617
#define IDI_TRAY_SETTINGS_HOT 618
#define IDI_TRAY_SYNC_ERRORS 836
#define IDI_TRAY_SYNC_ERRORS_HOT 837
// The status line's icons: up to date, pause (the paused state, and the action that
// pauses), resume, idle (disconnected, starting, waiting) and error.
#define IDI_TRAY_STATUS_UP_TO_DATE 647
#define IDI_TRAY_STATUS_PAUSE 648
#define IDI_TRAY_STATUS_RESUME 649
#define IDI_TRAY_STATUS_IDLE 650
#define IDI_TRAY_STATUS_ERROR 651
// The status line's animation by the size class of the screen's scale.
#define IDR_GIF_TRAY_STATUS_100 665
#define IDR_GIF_TRAY_STATUS_125 292
#define IDR_GIF_TRAY_STATUS_150 293
#define IDR_GIF_TRAY_STATUS_200 294
// The icons of the file kinds in the pop-up's lists.
#define IDI_FILE_KIND_OTHER 652
#define IDI_FILE_KIND_AUDIO 653
#define IDI_FILE_KIND_VIDEO 654
#define IDI_FILE_KIND_WORD 655
#define IDI_FILE_KIND_POWERPOINT 656
#define IDI_FILE_KIND_EXCEL 657
#define IDI_FILE_KIND_IMAGE 658
// The recent list's row buttons (open the location, share), normal and under the mouse,
// 18 x 16 at scale 1.
#define IDI_CHANGED_FILE_OPEN 659
#define IDI_CHANGED_FILE_OPEN_HOT 660
#define IDI_CHANGED_FILE_SHARE 661
#define IDI_CHANGED_FILE_SHARE_HOT 662
// The main page's NAS list: the connection state icons and the share-invitation badge.
#define IDI_NAS_STATE_IDLE 583
#define IDI_NAS_STATE_BUSY 584
#define IDI_NAS_STATE_ERROR 585
#define IDI_NAS_STATE_MAX_FILES 587
#define IDI_NAS_STATE_PAUSED 586
#define IDI_NAS_STATE_NOT_ENABLED 759
#define IDI_NAS_STATE_DISCONNECTED 734
#define IDI_NAS_STATE_MAINTENANCE 769
#define IDI_NAS_SHARE_BADGE 731

// The list headers' check boxes: three 16 x 16 images (1 unchecked, 2 checked), magenta
// transparent; and the sort chevrons, down and up.
#define IDB_HEADER_CHECK_BOXES 348
#define IDI_HEADER_CHEVRON_DOWN 809
#define IDI_HEADER_CHEVRON_UP 810

// The folder tree's check states (1 unchecked, 2 checked, 3 partly checked, 4 fixed; image 0
// unused), five square images in a row, one bitmap per size class of the screen's scale.
#define IDB_TREE_STATES_100 772
#define IDB_TREE_STATES_125 175
#define IDB_TREE_STATES_150 176
#define IDB_TREE_STATES_200 180
// The folder tree's icons: the root of a home folder (on newer systems and older ones), a
// shared folder (the same), a NAS, and a plain folder (the same).
#define IDI_TREE_HOME_NEW 839
#define IDI_TREE_HOME_OLD 838
#define IDI_TREE_SHARED_NEW 831
#define IDI_TREE_SHARED_OLD 840
#define IDI_TREE_NAS 801
#define IDI_TREE_FOLDER_NEW 843
#define IDI_TREE_FOLDER_OLD 771

// The about box (borderless, the size of its background picture): its title, version line,
// notice line, web-site link and close button, and the background by the screen's scale
// (360 x 414 below 1.25, 450 x 518 below 1.5, 540 x 621 from 1.5 on).
#define IDD_ABOUTBOX 100
#define IDC_ABOUT_TITLE 1138
#define IDC_ABOUT_VERSION 1570
#define IDC_ABOUT_NOTICE 1571
#define IDC_ABOUT_LINK 1572
#define IDC_ABOUT_CLOSE 1048
#define IDB_ABOUT_BACK_100 667
#define IDB_ABOUT_BACK_125 751
#define IDB_ABOUT_BACK_150 752

// The picture the image preview shows for a file that is not a photo, 100 x 100.
#define IDB_PREVIEW_PLACEHOLDER 464

// The main page: the list of linked NAS devices with its tool bar on the left, and on the
// right the link status of the selected one (icon buttons, the link picture, two boxes of
// facts and the quota strip) over the information buttons.
#define IDD_TELVA_MAIN 575
#define IDC_MAIN_ADD_NAS 1048
#define IDC_MAIN_ACTIONS 1463
#define IDC_MAIN_LOG_CENTER 1050
#define IDC_MAIN_NAS_LIST 1468
#define IDC_MAIN_EDIT 1474
#define IDC_MAIN_TEST 1473
#define IDC_MAIN_MORE 1471
#define IDC_MAIN_NAS_SETTINGS 1472
#define IDC_MAIN_OPEN_FOLDER 1492
#define IDC_MAIN_SEP1 1475
#define IDC_MAIN_SEP2 1476
#define IDC_MAIN_SEP3 1477
#define IDC_MAIN_SEP4 1491
#define IDC_MAIN_DIVIDER 1316
#define IDC_MAIN_LIST_LINE 1317
#define IDC_MAIN_TOOL_LINE1 1501
#define IDC_MAIN_TOOL_LINE2 1502
#define IDC_MAIN_TOOL_LINE3 1510
#define IDC_MAIN_SMART_DELETE 1661
#define IDC_MAIN_SYNC_ERRORS 1494
#define IDC_MAIN_FILE_UPDATE 1478
#define IDC_MAIN_SHARING 1480
#define IDC_MAIN_WEB_BROWSE 1482
#define IDC_MAIN_RECYCLE_BIN 1481
#define IDC_MAIN_FOLDER_PAIRS 1601
#define IDC_MAIN_USED_LEGEND 1483
#define IDC_MAIN_FREE_LEGEND 1484
#define IDC_MAIN_FOLDER_ICON 1493
#define IDC_MAIN_USER_LABEL 1004
#define IDC_MAIN_USER 1005
#define IDC_MAIN_PC 1058
#define IDC_MAIN_PC_LABEL 1055
#define IDC_MAIN_ADDRESS_LABEL 1076
#define IDC_MAIN_ADDRESS 1077
#define IDC_MAIN_ADDRESS_LINE2 1006
#define IDC_MAIN_STATUS_LINE2 1007
#define IDC_MAIN_STATUS_LABEL 1057
#define IDC_MAIN_STATUS 1060
#define IDC_MAIN_REFRESH_QUOTA 1488
#define IDC_MAIN_DETAILS 1049
#define IDC_MAIN_MORE_DETAILS 1639
#define IDC_MAIN_FOLDER_COMBO 1641
#define IDC_MAIN_QUOTA_BAR 1487
#define IDC_MAIN_BUSY 1489
#define IDC_MAIN_STATE_ICON 1490
#define IDC_MAIN_STATE_TEXT 1497
#define IDC_MAIN_LEFT_BOX 1499
#define IDC_MAIN_RIGHT_BOX 1500
#define IDC_MAIN_QUOTA_FRAME 1498
#define IDC_MAIN_PIC_LOCAL 1505
#define IDC_MAIN_PIC_NAS 1506
#define IDC_MAIN_LINK_LEFT 1507
#define IDC_MAIN_LINK_RIGHT 1508
#define IDC_MAIN_TITLE 1075
#define IDC_MAIN_INFO_TITLE 1479
#define IDC_MAIN_QUOTA_LABEL 1504
#define IDC_MAIN_USED 1485
#define IDC_MAIN_PERCENT 1503
#define IDC_MAIN_FREE 1486
#define IDC_MAIN_RECYCLE_CAPTION 1194
#define IDC_MAIN_WEB_CAPTION 1195
// Its icons: the tool bar's, the icon buttons', the information buttons', the quota
// strip's, the link picture's and the state icons.
#define IDI_MAIN_ADD_NAS 578
#define IDI_MAIN_ADD_NAS_HOT 579
#define IDI_MAIN_ACTIONS 580
#define IDI_MAIN_ACTIONS_HOT 581
#define IDI_MAIN_ACTIONS_OPEN 582 // while the actions menu is open
#define IDI_MAIN_LOG_CENTER 736
#define IDI_MAIN_LOG_CENTER_HOT 737
#define IDI_MAIN_EDIT 591
#define IDI_MAIN_EDIT_HOT 592
#define IDI_MAIN_TEST 596
#define IDI_MAIN_TEST_HOT 597
#define IDI_MAIN_MORE 593
#define IDI_MAIN_MORE_HOT 594
#define IDI_MAIN_NAS_SETTINGS 598
#define IDI_MAIN_NAS_SETTINGS_HOT 636
#define IDI_MAIN_OPEN_FOLDER 732
#define IDI_MAIN_OPEN_FOLDER_HOT 733
#define IDI_MAIN_SEPARATOR 590
#define IDI_MAIN_DETAILS 576
#define IDI_MAIN_DETAILS_HOT 577
#define IDI_MAIN_SHARING 600
#define IDI_MAIN_FILE_UPDATE 601
#define IDI_MAIN_SMART_DELETE 808
#define IDI_MAIN_SYNC_ERRORS_FOUND 832
#define IDI_MAIN_SYNC_ERRORS 833
#define IDI_MAIN_WEB_BROWSE 604
#define IDI_MAIN_WEB_BROWSE_HOT 605
#define IDI_MAIN_RECYCLE_BIN 602
#define IDI_MAIN_RECYCLE_BIN_HOT 603
#define IDI_MAIN_FOLDER_PAIRS 713
#define IDI_MAIN_FOLDER_PAIRS_HOT 714
#define IDI_MAIN_REFRESH_QUOTA 620
#define IDI_MAIN_REFRESH_QUOTA_HOT 621
#define IDI_MAIN_QUOTA_USED 606
#define IDI_MAIN_QUOTA_USED_WARNING 685
#define IDI_MAIN_QUOTA_FREE 607
#define IDI_MAIN_FOLDER 231
#define IDI_MAIN_PIC_LOCAL 247
#define IDI_MAIN_PIC_NAS 248
#define IDI_MAIN_LINK_LEFT 249
#define IDI_MAIN_LINK_RIGHT 250
#define IDI_MAIN_STATE_DISCONNECTED 625
#define IDI_MAIN_STATE_ERROR 626
#define IDI_MAIN_STATE_IDLE 627
#define IDI_MAIN_STATE_PAUSED 628
#define IDI_MAIN_STATE_MAX_FILES 629
#define IDI_MAIN_STATE_MAINTENANCE 768
#define IDI_MAIN_STATE_BACKUP 830
#define IDI_MAIN_STATE_RESUME 193
