// A file-update history record as the main window queues it for the history writer.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct FileUpdateRecord {
    int32_t nConnectionID = 0;
    int32_t nSessionID = 0;
    CString strSrcDir;      // the pair's local folder
    CString strShareFolder; // the pair's NAS share folder
    CString strFolderPath;
    CString strFileName;
    CString strOldFilePath;  // empty when the operation is no rename or move
    CString strDateTime;     // "%d-%d-%d %02d:%02d:%02d", empty for the time of writing
    int32_t nResult = 0;     // 0 success, 1-7 the kind of failure
    int32_t nOperation = 0;  // 1-13
    int32_t nUpdateFrom = 0; // 1 local, 2 NAS, 3 client
    int32_t nMaxFileListCount = 0;
    CString strDestSpecialCharFileName;
    CString strDestSpecialCharFilePath;
};
