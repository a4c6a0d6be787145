// Resource ids of the selective-sync window: which folders of a pair's NAS folder come to
// this PC.
#pragma once

#define IDD_SELECTIVE_SYNC 353

#define IDC_SELSYNC_CAPTION 1139
#define IDC_SELSYNC_CLOSE 1049
#define IDC_SELSYNC_HEADING 1251
#define IDC_SELSYNC_TEXT 1584
#define IDC_SELSYNC_LINE 1118
#define IDC_SELSYNC_TREE 1635
