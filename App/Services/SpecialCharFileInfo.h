// One file of a folder pair whose name on the NAS holds characters Windows does not allow,
// as the special-character list shows it: where it lies (the pair's local folder's name, a
// backslash and the file's folder below it), its name on the NAS, its name on Windows (the
// characters replaced), and the full path of the local file.
#pragma once

#include "CString.h"

struct SpecialCharFileInfo {
    CString strShownPath;
    CString strNasName;
    CString strWindowsName;
    CString strLocalPath;
};
