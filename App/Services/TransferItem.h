// One transfer in progress as the tray pop-up lists it: what the engine's progress reports
// of a running upload or download. The producer fills every field when it lists a
// transfer; later reports change only the time, the speed and the progress.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#define TRANSFER_ITEM_UPLOAD 0
#define TRANSFER_ITEM_DOWNLOAD 1

struct TransferItem {
    int32_t nKind = TRANSFER_ITEM_UPLOAD;
    CString strPath;      // the file being transferred
    CString strTimeText;  // the time left, "%02d:%02d:%02d"
    CString strSpeedText; // "%0.2f MB/s" or "%0.2f KB/s"
    double dProgress = 0;
    LONGLONG llSize = 0;      // the file's size in bytes
    LONGLONG llRemaining = 0; // the bytes still to come
};
