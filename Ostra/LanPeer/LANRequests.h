// The six LAN-peer requests, each over the transport's request frame: the authentication
// of a connection (Auth1: auth_1 and auth_2, which also makes the transport connection),
// the authentication of a further shared folder on it (Auth2: sharefolder_auth_1 and
// sharefolder_auth_2), the liveness, permission and file-presence checks and the
// download. The LAN-peer connection object is their only caller.
//
// Each returns a request result: 0 when a reply arrived and was read (the peer's own
// verdict is the status output), or 1 the context could not be made, 2 no connection (or
// it died), 3 the body could not be written in time, 5 (Auth1 only) the peer's answer did
// not decrypt to the challenge, 7 no memory for the body, 8 a bad argument (also a key
// length other than 128, 192 or 256 bits, a key text shorter than the key, and a text too long for its field), 9 a reply body missing
// or too big to hold, 14 a reply that does not read, a time-out or a cancel.
#pragma once

#include "LANTransport.h"

#include <string>

// The connection's authentication. With *ppClient and *ppContext live, phase 1 goes out on
// them; else a new context (the time-out, 20 s without one) and connection are made. On
// success the connection and context are handed back through them; on any failure the
// context used is destroyed and both are cleared. The session ids come back in `sid` and
// `shareFolderSid` (both empty unless the result is 0 and the phase-2 status 1), the
// peer's computer name (259 characters at most) in `computerName`.
int Auth1(LANClient** ppClient, LANContextHandle* ppContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
          LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
          LPCSTR lpShareFolderUID, LPCWSTR lpFilePath, LPCSTR lpShareFolderKey, int nKeyBits,
          LONGLONG llFileSize, FILETIME ftFileTime, const DWORD* pTimeoutSecs, LONG* pbCancel, int* pStatus,
          std::string* pSid, std::string* pShareFolderSid, std::wstring* pComputerName);

// A further shared folder's authentication on a live connection; the share-folder session
// id comes back in `shareFolderSid` whatever the result.
int Auth2(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS, LPCSTR lpSid,
          LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID, LPCWSTR lpFilePath,
          LPCSTR lpShareFolderKey, int nKeyBits, LONGLONG llFileSize, FILETIME ftFileTime, LONG* pbCancel,
          int* pStatus, std::string* pShareFolderSid);

// Any non-empty reply body means the peer is alive (10 s).
int LANCheckAlive(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
                  LPCSTR lpSid, LONG* pbCancel);

// The status output is 0 before the request.
int LANCheckPermission(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
                       LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID, LPCSTR lpSid,
                       LPCSTR lpShareFolderSid, LONG* pbCancel, int* pStatus);

// The busy flag (optional) is the reply's "server_busy", 0 or 1; the status output is 0
// before the request.
int LANCheckFilePresent(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
                        LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID, LPCSTR lpSid,
                        LPCSTR lpShareFolderSid, LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize,
                        LONG* pbCancel, int* pServerBusy, int* pStatus);

// The file's bytes from the offset to its end, appended at the destination's current
// position. `pError` gets a Win32 error or 0 (1237: stopped part-way, resumable from what
// was written), `pPermissionStatus` the peer's status when it refused and said why;
// outputs a path does not reach keep the caller's values.
int LANDownloadFile(LANClient* pClient, LANContext* pContext, HANDLE hFile, LPCWSTR lpHost, WORD wPort,
                    BOOL bTLS, LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID,
                    LPCWSTR lpFilePath, LONGLONG llOffset, LPCSTR lpSid, LPCSTR lpShareFolderSid,
                    LPVOID lpProgressData, LPPROGRESS_ROUTINE lpProgress, LONG* pbCancel, LONGLONG llFileSize,
                    FILETIME ftFileTime, int* pError, int* pPermissionStatus);
