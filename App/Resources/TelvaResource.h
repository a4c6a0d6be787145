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

// The tray pop-up beside the notification-area icon.
#define IDD_TRAY_POPUP 552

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
