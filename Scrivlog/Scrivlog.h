// Scrivlog, the asynchronous logger every module of the process writes its log files
// through. A logger owns one file and one worker thread; callers hand it wide text, which
// is turned into UTF-8 on the caller's thread and queued, and the call returns at once.
//
// Loggers are named by ids that are valid throughout the process, so an id made by one
// module may be handed to another. Callers keep -1 for "no logger" and use an id only
// while it is 0 or greater. A call with an id that is not registered (never created, or
// already destroyed) does nothing.
//
// A record is the text of one vAsyncLog call, written verbatim (no time stamp, no line
// end added: callers end their texts with "\n"). The file is UTF-8 without a byte-order
// mark, and every line feed reaches it as CR LF, as the log readers expect.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SCRIVLOG_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Creates a logger for the file at a Windows path, opens the file (appending, or
// truncating it when append is 0) and starts its worker. With maxRecordNum > 0 the file
// holds at most that many records: the record past the limit empties the file and starts
// it over; in append mode the lines already in the file count against the limit.
// Returns the new id, or -1 for a null or empty path or a worker that cannot be started
// (no id is used up then). A file that cannot be opened (a path on an unmapped drive
// included) is not an error: the logger drops its records until a start-over or a clear
// manages to open the file.
SCRIVLOG_API int32_t vCreateAsyncLogger(const wchar_t* path, int32_t maxRecordNum, int32_t append);

// Queues the text as one record (a null or empty text queues nothing, but still makes the
// logger end its file with the finish banner).
SCRIVLOG_API void vAsyncLog(int32_t id, const wchar_t* text);

// Asks the worker to push what it has written to the file; the file stays open. Returns 0.
SCRIVLOG_API int32_t vReopen(int32_t id);

// Asks the worker to empty the file and restart the record count; the records queued
// after this call are written into the emptied file. Returns 0.
SCRIVLOG_API int32_t vClearLogs(int32_t id);

// Replaces the record limit from the next record written; 0 or less lifts it.
SCRIVLOG_API void vUpdateMaxRecordNum(int32_t id, int32_t maxRecordNum);

// Unregisters the logger, writes everything queued before (then the finish banner when
// anything was logged), closes the file and frees the logger.
SCRIVLOG_API void vDestroyAsyncLogger(int32_t id);

#ifdef __cplusplus
}
#endif
