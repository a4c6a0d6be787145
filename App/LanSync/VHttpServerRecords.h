// What the local LAN-sync server and the controller hand each other for one peer request:
// the request kinds, the event codes, the callback through which the server asks the
// controller, and one request record per kind.
//
// The server fills a record's "in" fields from the peer's request (CHttpServerJob::GetData)
// and the controller fills its "out" fields; the server frees the record with everything
// in it (CHttpServerJob::FreeData) after the end event. Text fields are zero-terminated
// allocations of the array allocator (new[]), whoever made them: 8-bit texts (LPSTR) and
// wide texts (LPWSTR). Fixed fields hold 259 characters and a terminator.
#pragma once

#include "WinTypes.h"

#include <cstdint>

// Request kinds, as the request's func name selects them.
#define VHTTP_REQUEST_NONE 0
#define VHTTP_REQUEST_SEARCH_ENGINE 1
#define VHTTP_REQUEST_AUTH_1 2
#define VHTTP_REQUEST_AUTH_2 3
#define VHTTP_REQUEST_SHAREFOLDER_AUTH_1 4
#define VHTTP_REQUEST_SHAREFOLDER_AUTH_2 5
#define VHTTP_REQUEST_DOWNLOAD_FILE 6
#define VHTTP_REQUEST_CHECK_PERMISSION 7
#define VHTTP_REQUEST_CHECK_FILE_PRESENT 8
#define VHTTP_REQUEST_CHECK_ALIVE 9

// Events (CHttpServerJob::GetEventCode gives the begin and end event of a kind).
#define VHTTP_EVENT_SEARCH_ENGINE 0
#define VHTTP_EVENT_AUTH_1 2
#define VHTTP_EVENT_AUTH_2 4
#define VHTTP_EVENT_SHAREFOLDER_AUTH_1 6
#define VHTTP_EVENT_SHAREFOLDER_AUTH_2 8
#define VHTTP_EVENT_DOWNLOAD_BEGIN 17
#define VHTTP_EVENT_DOWNLOAD_END 18
#define VHTTP_EVENT_CHECK_FILE_PRESENT 20
// The number of authenticated peers reached its limit (status 4) or there is room again (1).
#define VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS 22

// Status values of the replies (and of the controller's answers).
#define VHTTP_STATUS_FAILED 0
#define VHTTP_STATUS_OK 1
#define VHTTP_STATUS_NOT_HELD 3
#define VHTTP_STATUS_BUSY 4
#define VHTTP_STATUS_INVALID 5
#define VHTTP_STATUS_NO_SESSION 6
#define VHTTP_STATUS_NO_GRANT 7
#define VHTTP_STATUS_TOO_SMALL 8
#define VHTTP_STATUS_REFUSED 9

#define VHTTP_FIELD_CHARS 260
// A request as the server keeps it ("func=", the name, "?" and the body), with its
// terminator; and the longest JSON reply it sends.
#define VHTTP_REQUEST_TEXT_BYTES 8192
#define VHTTP_REPLY_TEXT_BYTES 2048

// The controller's answer to an event: 0 when it answered (the server then uses *pStatus),
// 1 when it refuses every request (it is going away; the peer gets status 9). pRequestText
// is the request as received at a begin event (secrets in it: not for the log), empty at an
// end event; pStatus is null at end events.
typedef int (*VHttpServerCallback)(int nEvent, void* pContext, LPCWSTR lpRequestText, int nKind,
                                   void* pRecord, int* pStatus);

// The two numbers of a handshake: the peer's (from its first step) and this client's. The
// controller sets them at a first step; the server keeps them for the connection and
// hands them back with the second step.
struct VHttpAuthNumbers {
    int32_t nPeer;
    int32_t nLocal;
};

// 1 search_engine
struct VHttpSearchEngineData {
    WCHAR szNasUid[VHTTP_FIELD_CHARS];
    WCHAR szNasCuid[VHTTP_FIELD_CHARS];
    WCHAR szLocalUserUid[VHTTP_FIELD_CHARS]; // the asking peer's
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS];
    LPWSTR lpFilePath;
    LONGLONG llFileSize;
    FILETIME ftFileTime;
    LPWSTR lpUserUidList; // out: with status 4, the peers that took the file from here
};

// 2 auth_1
struct VHttpAuth1Data {
    WCHAR szPeerUserUid[VHTTP_FIELD_CHARS];  // the peer's user
    WCHAR szLocalUserUid[VHTTP_FIELD_CHARS]; // out: this client's user
    WCHAR szNasUid[VHTTP_FIELD_CHARS];
    WCHAR szNasCuid[VHTTP_FIELD_CHARS];
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS];
    WCHAR szComputerName[VHTTP_FIELD_CHARS]; // out
    LPSTR lpIv;
    LPSTR lpOutIv;            // out
    VHttpAuthNumbers numbers; // out
    LPWSTR lpFilePath;        // null when the request names no file
    LONGLONG llFileSize;
    FILETIME ftFileTime;
    LPSTR lpAuthData;
    LPSTR lpOutAuthData; // out
    LPSTR lpReserved1;   // the controller's
    LPSTR lpReserved2;   // the controller's
    LPSTR lpDigest;
};

// 3 auth_2
struct VHttpAuth2Data {
    LPSTR lpAuthData;
    LPSTR lpIv;
    LPSTR lpSid;                               // out
    LPSTR lpShareFolderSid;                    // out
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS]; // kept from the first step
    VHttpAuthNumbers numbers;                  // kept from the first step
};

// 4 sharefolder_auth_1
struct VHttpShareFolderAuth1Data {
    WCHAR szReserved[VHTTP_FIELD_CHARS];
    WCHAR szLocalUserUid[VHTTP_FIELD_CHARS]; // out, left empty
    WCHAR szNasUid[VHTTP_FIELD_CHARS];
    WCHAR szNasCuid[VHTTP_FIELD_CHARS];
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS];
    LPSTR lpIv;
    LPSTR lpOutIv;            // out
    VHttpAuthNumbers numbers; // out
    LPWSTR lpFilePath;        // null when the request names no file
    LONGLONG llFileSize;
    FILETIME ftFileTime;
    LPSTR lpAuthData;
    LPSTR lpOutAuthData; // out
    LPSTR lpSid;
    LPSTR lpReserved1; // the controller's
    LPSTR lpDigest;
};

// 5 sharefolder_auth_2
struct VHttpShareFolderAuth2Data {
    LPSTR lpAuthData;
    LPSTR lpIv;
    LPSTR lpShareFolderSid;                    // out
    VHttpAuthNumbers numbers;                  // kept from the first step
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS]; // kept from the first step
};

// 6 download_file
struct VHttpDownloadData {
    // Cleared before the bytes go out; after a whole transfer the server puts the peer's
    // user here for the end event.
    WCHAR szPeerUserUid[VHTTP_FIELD_CHARS];
    LPWSTR lpFilePath;
    LPSTR lpSid;
    LPSTR lpShareFolderSid;
    LONGLONG llFileSize;
    LONGLONG llOffset;
    FILETIME ftFileTime;
    WCHAR szNasUid[VHTTP_FIELD_CHARS];
    WCHAR szNasCuid[VHTTP_FIELD_CHARS];
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS];
    HANDLE hFile;         // out: readable with ReadFile, at the offset
    HANDLE hEngineFile;   // out: the controller's open engine file
    LONGLONG llByteCount; // out: how many bytes to send
    // The controller's, from the begin event to the end event: the local file and the
    // entry of the pair's record tree that speaks for it.
    LPWSTR lpLocalPath;
    LPWSTR lpViewPath;
};

// 7 check_permission
struct VHttpCheckPermissionData {
    LPSTR lpSid;
    LPSTR lpShareFolderSid;
    WCHAR szNasUid[VHTTP_FIELD_CHARS];
    WCHAR szNasCuid[VHTTP_FIELD_CHARS];
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS];
};

// 8 check_file_present
struct VHttpCheckFilePresentData {
    LPWSTR lpFilePath;
    LPSTR lpSid;
    LPSTR lpShareFolderSid;
    WCHAR szNasUid[VHTTP_FIELD_CHARS];
    WCHAR szNasCuid[VHTTP_FIELD_CHARS];
    WCHAR szShareFolderUid[VHTTP_FIELD_CHARS];
    LONGLONG llFileSize;
    FILETIME ftFileTime;
};
