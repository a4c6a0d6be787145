// Records of the sync session that the tables read and write.
#pragma once

#include "WinTypes.h"

#define LOG_EVENT_PATH_CHARS 32767
#define LOG_EVENT_DEVICE_CHARS 260

// One NAS log event as the session fetched it from the NAS sync log. A caller reading the
// queue passes a zero-filled record.
struct LogEventRecord {
    WCHAR szPathName[LOG_EVENT_PATH_CHARS];
    WCHAR szOldPathName[LOG_EVENT_PATH_CHARS];  // empty when the event is no rename or move
    WCHAR szDeviceName[LOG_EVENT_DEVICE_CHARS]; // empty when the event names no device
    int32_t Action;
    int64_t Log_ID;
    int32_t IsFolder;
};
