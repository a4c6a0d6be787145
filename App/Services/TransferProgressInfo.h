// One progress report of one transfer: the kind its producer gives it, the file, the time
// left, the speed text, the share done and the bytes still to go. Every producer resets it
// before it fills a report.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct TransferProgressInfo {
    int nType = 0;
    CString strPath;
    CString strTimeLeft;       // "%02d:%02d:%02d"
    CString strSpeed;          // "%0.2f MB/s" from 1024 KB/s on, else "%0.2f KB/s"
    double dPercent = 0;       // 0 to 100
    LONGLONG llBytesLeft = -1; // -1: not known

    void Reset() {
        nType = 0;
        strPath.Empty();
        strTimeLeft.Empty();
        strSpeed.Empty();
        dPercent = 0;
        llBytesLeft = -1;
    }

    // The speed text of a speed in KB/s.
    static CString SpeedText(double kilobytesPerSecond) {
        CString text;
        if (kilobytesPerSecond >= 1024)
            text.Format(L"%0.2f MB/s", kilobytesPerSecond / 1024);
        else
            text.Format(L"%0.2f KB/s", kilobytesPerSecond);
        return text;
    }
};
