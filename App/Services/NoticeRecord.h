// A balloon the main window shows (posted to it as WM_USER+1505, lParam the heap record,
// which the handler frees): its title and text, the path a click opens, its icon flags (1
// information, 2 warning) and what a click does (1 open the path, 3 the balloon command; 0
// counts as 1).
#pragma once

#include "WinTypes.h"

struct NoticeRecord {
    WCHAR szTitle[260] = {};
    WCHAR szText[260] = {};
    WCHAR szPath[2048] = {};
    int nIconFlags = 0;
    int nClickAction = 0;
};
