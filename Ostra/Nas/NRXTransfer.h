// The requests that move file content to and from the NAS: whole-file uploads, downloads
// into a handle or into a cloud-files transfer, upload-and-move and the multi-file
// upload, the resumable chunked upload, the delta transfers with NAS versions, and the
// NAS task progress query with its poll.
//
// Each function sends one HTTP request and blocks its caller's thread until the reply
// has been handled. Arguments come in the layer's order: the caller's private copy of
// its context, host and port of the address in use, the target slave id, then the
// request's own. The result is the request result (0: a reply was received and
// evaluated; 8 an invalid argument, nothing sent, every output untouched; else how the
// exchange failed), the NAS outcome goes to the status output. The only field of the
// context a request writes is the cached system-proxy result.
//
// pbCancel may be set from another thread at any time; it is read at every progress
// notification, body request and piece of data.
#pragma once

#include "FileTypes.h"
#include "NRXLayer.h"
#include "WinTypes.h"

#include <cstdint>

struct CloudFileCopyContext;

// (FILETIME ticks - 1601 to 1970) / 10^7, truncated toward zero: the seconds every
// "mtime" and check time is sent as.
int64_t FileTimeToUnixTime(int64_t llFileTime);

// Whole-file uploads ("upload", overwrite 1). Status 0 stored, 5 refused, 112 no space,
// -1 another NAS verdict; 13 (with the handle) the file did not deliver its bytes or the
// routine answered PROGRESS_STOP; else the Win32 error of opening or sizing the file.
int NRXCreateFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpNasPath,
                  int* pbCancel, int* pStatus);
int NRXUploadFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpLocalPath,
                  LPCWSTR lpNasPath, int* pbCancel, int* pStatus);
int NRXUploadFilewithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            HANDLE hFile, LPCWSTR lpNasPath, LPVOID lpData,
                            LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pStatus);

// Downloads ("download"). Status 0 when every wanted byte was written or delivered; 2 no
// folder or name; 5 refused; 13 the reply's length does not fit or the routine stopped;
// 1237 cancelled or cut short; else a write error (handle) or the low 16 bits of a
// delivery's HRESULT (cloud). Result 3: nothing came back; 4: headers but no data.
//
// The handle variant writes at the handle's current position (placing it at the resume
// offset is the caller's task); without a total size it asks the NAS for the size.
int NRXDownloadFileToHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpNasPath, HANDLE hFile, const int64_t* pllResumeOffset,
                            const int64_t* pllTotalSize, LPVOID lpData, LPPROGRESS_ROUTINE lpProgressRoutine,
                            int* pbCancel, int* pStatus);
// The range llOffset .. llOffset + llRemaining of the request record, delivered through
// the record's binding in pieces of llLength bytes (8192 when not positive); llLength is
// overwritten with the length of each delivery. The routine receives the record as its
// lpData.
int NRXDownloadFileToCloudFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                               LPCWSTR lpNasPath, CloudFileCopyContext* pRequest,
                               LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pStatus);

// One file of a multi-file upload. The caller sets nResult to -1 and fills the handle
// (may be null only for an empty file), name, size and time; the request writes the two
// part texts and the file's outcome (its mapped status, 13 when the NAS reports another
// size; -1 when the reply does not mention it).
struct NRXMultiPartUploadItem {
    int nResult;
    HANDLE hFile;
    WCHAR szName[2048];
    int64_t llSize;
    int64_t ftLastWrite;
    char szPartHeader[4096];
    char szTimePart[260];
};

// Upload-and-move ("upload_and_move", settime 1, overwrite 1) and the multi-file upload
// ("upload.php"). Status: the NAS status mapped, -31 when the upload was stopped, -44 when
// the home folder is not available. The check-profile flag (optional) is set when the
// failure may be the destination profile's refusal. Result 87 (multi-file): a record is
// missing, has content but no handle, or has no name; nothing is sent.
int NRXTelvaUploadandMovewithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                    HANDLE hFile, LPCWSTR lpDestPath, LPCWSTR lpUploadRootDir,
                                    LPCWSTR lpRename, int64_t llFileSize, int64_t ftLastWrite, LPVOID lpData,
                                    LPPROGRESS_ROUTINE lpProgressRoutine, int* pCheckProfile, int* pbCancel,
                                    int* pStatus);
int NRXTelvaUploadandMovewithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                          LPCWSTR lpSlaveID, HANDLE hFile, LPCWSTR lpDestPath,
                                          LPCWSTR lpUploadRootDir, LPCWSTR lpRename, int64_t llFileSize,
                                          int64_t ftLastWrite, int nCheckExist, int64_t ftExpected,
                                          int64_t llExpectedSize, LPVOID lpData,
                                          LPPROGRESS_ROUTINE lpProgressRoutine, int* pCheckProfile,
                                          int* pbCancel, int* pStatus);
int NRXTelvaUploadandMoveMultiPartwithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                             LPCWSTR lpSlaveID, NRXMultiPartUploadItem** ppItems,
                                             unsigned nCount, LPCWSTR lpDestFolder, LPVOID lpData,
                                             LPPROGRESS_ROUTINE lpProgressRoutine, int* pCheckProfile,
                                             int* pbCancel, int* pStatus);

// The chunked upload. A chunk is at most this many bytes of the file.
#define CHUNK_UPLOAD_MAX_BYTES 1073741824LL

// A new upload id ("start_chunked_upload") into lpUploadID of *pCapacity characters.
// Result output 0 with the id; 122 when it does not fit (*pCapacity then the characters
// needed); 1383 when the check form's profile check failed; -1 otherwise.
int NRXGetUploadID(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, DWORD* pCapacity,
                   LPWSTR lpUploadID, LPCWSTR lpUploadRootDir, LPCWSTR lpDestPath, int* pbCancel,
                   int* pStatus, int* pRetVal);
int NRXGetUploadIDwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   DWORD* pCapacity, LPWSTR lpUploadID, LPCWSTR lpUploadRootDir,
                                   LPCWSTR lpDestPath, int nCheckExist, int64_t ftExpected,
                                   int64_t llExpectedSize, int* pbCancel, int* pStatus, int* pRetVal);
// One chunk from llOffset ("chunked_upload"): status 0 the file is complete, -43 the NAS
// took a non-final chunk, -31 the upload was stopped, else the NAS's mapped verdict. The
// resume flag says the NAS's partial file is worth keeping, the delete flag that it
// should be dropped, the check-profile flag that the NAS may hold the whole chunk.
int NRXTelvaChunckUploadwithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   HANDLE hFile, LPCWSTR lpUploadID, LPCWSTR lpUploadRootDir,
                                   LPCWSTR lpDestPath, LPCWSTR lpRename, int64_t llOffset, int64_t llFileSize,
                                   int64_t ftLastWrite, LPVOID lpData, LPPROGRESS_ROUTINE lpProgressRoutine,
                                   int* pCheckProfile, int* pbCancel, int* pResume, int* pDelete,
                                   int* pStatus);
// The bytes the NAS holds for an upload id ("get_chunked_upload_status").
int NRXTelvGetChunkFileSize(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpUploadID, LPCWSTR lpUploadRootDir, int* pbCancel, int64_t* pllSize,
                            int* pStatus);
// Drops the partial file of an upload id ("delete_chunked_upload_file"); not cancellable.
int NRXTelvaDeleteChunkFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpUploadID, LPCWSTR lpUploadRootDir, int* pStatus);

// Versions and deltas. A delta transfer runs in one version of one NAS file: a lock opens
// it (lock id, version id), the NAS computes a signature or a delta as a task (its pid is
// polled with the progress query), the client downloads or uploads the signature and the
// delta, a commit makes the NAS build the new file, an unlock ends it; the clean-up drops
// an unfinished version. Signatures and deltas are librsync's.
//
// The caller keeps the ids in fields of this many characters (at most 259 and the
// terminator); an id that does not fit one is refused with 8.
#define NRX_VERSIONING_ID_CHARS 260

// Opens a version ("versioning_lock", create_version) when the caller holds no lock id or
// no version id, else confirms the one it holds (check_version). lpIds is the lock-id
// field, the version-id field follows it (NRX_VERSIONING_ID_CHARS each). Status 0 when
// the NAS agreed, the reply's non-empty ids then copied into the fields; -1 otherwise.
int NRXTelvaVersioningLock(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                           LPCWSTR lpNasPath, int* pbCancel, int* pStatus, LPWSTR lpIds);
// Releases the lock ("versioning_unlock"): status 0 when released, else -1.
int NRXTelvaVersioningUnLock(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                             LPCWSTR lpNasPath, LPCWSTR lpLockID, int* pbCancel, int* pStatus);
// Has the NAS compute the signature of its copy ("versioning_gen_sig"): status 0 with the
// task's pid copied into lpPid (NRX_VERSIONING_ID_CHARS; left alone when the NAS names
// none), else -1.
int NRXTelvaGenVersioningSig(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                             LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                             int* pStatus, LPWSTR lpPid);
// The NAS's signature into hFile ("versioning_get_sig"). Result 0 with status 0 when the
// announced bytes were written; result 6 with status 13 when the bytes differ from the
// announced length (or none was announced); result 14 when the reply's status line
// stopped it (status 5 for a refusal, else 0).
int NRXTelvaGetVersioningSigToHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                     LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                                     int* pStatus, HANDLE hFile);
// Commits the uploaded delta as the file's new content with this last-write time
// ("versioning_commit_upload"), as a task: status 0 with the pid in lpPid, else the NAS's
// mapped verdict (-10 and -4 among them) or -1 without one.
int NRXTelvaVersioningCommitUpload(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                                   int64_t ftLastWrite, int* pbCancel, int* pStatus, LPWSTR lpPid);

// Whether the NAS holds the delta it generated, and its size.
struct NRXDeltaStatus {
    int nExist;
    int64_t llSize;
};
// "versioning_stat_delta": the delta status, filled only with result 0.
int NRXTelvaVersioningStatDelta(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                LPCWSTR lpNasPath, LPCWSTR lpVersionID, int* pbCancel,
                                NRXDeltaStatus* pDelta);
// Has the NAS compute the delta of its copy against the signature the client uploaded
// ("versioning_gen_delta"), as a task: status 0 with the pid in lpPid, else -1.
int NRXTelvaGenVersioningDelta(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                               LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                               int* pStatus, LPWSTR lpPid);
// The delta (llDeltaSize bytes, as the status query gave it) into hFile from llOffset on
// (a negative offset counts as 0); the caller places the handle at the offset. Status 0
// when the file holds the whole delta; 5 refused; 13 (result 6) a reply whose length is
// missing or not the delta's (or its rest from the offset); the Win32 error of a failed
// write; -1 when the transfer ended early.
int NRXTelvaGetVersioningDeltaToHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                       LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                                       int64_t llOffset, int64_t llDeltaSize, LPVOID lpData,
                                       LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pStatus,
                                       HANDLE hFile);
// Drops a version ("versioning_clean_version"): status 0, or the NAS's mapped verdict.
int NRXTelvaVersioningCleanVersion(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                   LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID, int* pbCancel,
                                   int* pStatus);
// Uploads the local file from llOffset to its end into the version ("versioning_upload_file"),
// as "delta" (bDelta) or as "signature". llFileSize bounds the offset (and, for a delta, is
// at most llTotalSize); the progress routine hears llTotalSize as the total, the file being
// its last part when bDelta is set. Status: the NAS's mapped verdict, -31 when the upload
// was stopped, -1 without a verdict. The retry flag says the whole transfer should be
// tried again (verdicts -2 and -4).
int NRXTelvaVersioningUploadFilewithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                           LPCWSTR lpSlaveID, HANDLE hFile, int64_t llFileSize,
                                           LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                                           int64_t llOffset, int bDelta, int64_t llTotalSize, LPVOID lpData,
                                           LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pRetry,
                                           int* pStatus);

// The progress of a NAS task ("orvel_get_progress"). With result 0, task status 0 and
// task error 0 the task runs without error and the percentage is valid; anything else
// means the task or the query failed.
int DorviManQueryProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                          LPCWSTR lpPid, int* pbCancel, int* pPercent, int* pTaskError, int* pTaskStatus);

// Asks about a task once a second until it reports completion. 0 when it reached exactly
// 100 percent; a failed query's result; or one of these.
#define NRX_POLL_TASK_FAILED (-1) // the task reported an error, or a percentage above 100
#define NRX_POLL_CANCELLED (-2)
#define NRX_POLL_LIMIT (-3) // the query count or the deadline ran out first
int NRXPollTaskProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpPid,
                        int* pbCancel, int* pPercent);

// Settings of the layer's transfers, process-wide. A transfer that moves no byte for the
// stall period (doubled when a forwarded-for value is sent) is ended as timed out; the
// poll gives up after its query count or its deadline. Both run on the platform clock.
//
// A chunk of a chunked upload carries at most llChunkBytes of the file (tests lower it).
// The connection's follow-up of a versioning job gives up once the job's percentage has
// not moved for dwJobStuckMs.
struct NRXTransferSettings {
    DWORD dwStallMs = 60000;
    int nPollMaxQueries = 3600;
    DWORD dwPollDeadlineMs = 3600000;
    int64_t llChunkBytes = CHUNK_UPLOAD_MAX_BYTES;
    DWORD dwJobStuckMs = 600000;
};
NRXTransferSettings NRXGetTransferSettings();
void NRXSetTransferSettings(const NRXTransferSettings& settings);

// The NAS path queries a download relies on, registered by the connection layer that
// provides them. Without them a download that must learn the file's size fails (result
// 14, status -1) and a failed download is not checked for a refused permission.
struct NRXPathQueries {
    // The size of one NAS file (the stat request): result and status as that request
    // gives them; the size is valid only with result 0 and status 0.
    int (*GetFileSize)(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpName,
                       LPCWSTR lpFolder, int* pbCancel, int* pStatus, int64_t* pllSize);
    // Whether the user may use a path; status -3 when the permission is denied.
    int (*CheckPermission)(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                           LPCWSTR lpFolder, LPCWSTR lpName, int* pbCancel, int* pStatus, int* pReadOnly);
};
void NRXSetPathQueries(const NRXPathQueries* pQueries);
