// The requests that change the NAS tree: deletes (one item, one item after the NAS has
// checked it against the caller's profile of it, several files of one folder), renames
// within a folder, moves into another folder with the NAS job that carries them out, and
// the two job requests (its status poll and its removal from the NAS job list).
//
// Every function sends its requests on the calling thread and blocks until they are
// done. Arguments come in the layer's order: the caller's private copy of its context,
// host and port of the address in use, the target slave id, then the request's own. The
// result is the request result (0: the NAS answered and its outcome stands in the out
// value; 8 an invalid argument, nothing sent, the out value untouched; else how the
// exchange failed). The out value of the single deletes, renames and moves is a Win32
// error number: -1 no recognised outcome, 0 done, 2 not found (delete: the NAS failed
// it), 3 path not found, 5 access denied, 13 the profile check failed, 34 source and
// destination lie on different cluster nodes, 50 a team folder itself cannot be deleted,
// 87 the folders do not fit the operation, 5003 the destination name exists already.
//
// pbCancel may be set from another thread at any time; every exchange and every round of
// a job poll reads it.
#pragma once

#include "NRXLayer.h"
#include "NRXParsers.h"
#include "NRXTransfer.h"
#include "WinError.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

// One file of a multi-part delete: the multi-part upload's record (the request reads the
// name, size and time and writes the result).
using NRXMultiPartItem = NRXMultiPartUploadItem;

// Deletes one file or folder ("delete"). Out: 0 deleted, 2, 3, 5, or -1 for any other
// verdict of the NAS. A share, the root or a team folder itself is refused with 5.
int NRXDeletePath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpPath,
                  int* pbCancel, int* pOut);
// Deletes one item the NAS first compares with its type and, for a file, with its size
// and last-write time (a FILETIME that must not fall in the first second of 1970). A
// folder's second attempt also has the NAS clean its thumbnails. Out: 0, 3 (a folder
// the NAS does not have), 5, 13 (the profile does not match), -1; a team folder itself:
// result 14 and out 50.
int NRXDeletePathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                  LPCWSTR lpPath, int64_t ftLastWrite, int64_t llSize, int bFolder,
                                  int bSecondAttempt, int* pbCancel, int* pOut);
// Deletes several files of one folder in one request, each compared with its size and
// time. Null records and records without a name take no part. pStatus: the reply's NRX
// status (-1 before); with status 0 each named record's result is 0 (deleted) or the
// NRX status the NAS gave it, -1 when the reply does not mention it.
int NRXTelvaDeleteMultiPartPathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                                LPCWSTR lpSlaveID, NRXMultiPartItem** ppItems,
                                                unsigned nCount, LPCWSTR lpFolder, int* pbCancel,
                                                int* pStatus);

// Renames an item within its folder ("rename"); the new path is the item's full new path.
// Refusals before any request: a share, a slash-less source or a destination at the
// root level gives 5 (the profile form: result 14, out 5), different folders 87 (result
// 14, out 87). Out: 0, 5, 5003, the profile form also 13; -1 for other verdicts.
int NRXRenamePath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpOldPath,
                  LPCWSTR lpNewPath, int* pbCancel, int* pOut);
int NRXRenamePathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                  LPCWSTR lpOldPath, LPCWSTR lpNewPath, DWORD dwTimeLow, DWORD dwTimeHigh,
                                  DWORD dwSizeLow, DWORD dwSizeHigh, int bFolder, int* pbCancel, int* pOut);

// Moves an item into another folder ("move"), follows the NAS job to its end (on the
// web-file-manager CGI the finished job is then removed from the NAS job list) and, when
// the destination name differs, renames the moved item. A file that already bears the
// destination name is deleted and the rename repeated; a folder there, or an item that
// cannot be examined, stays, the moved item is moved back to the source and the out value
// is -1 (not done). Refusals as for the rename, with
// equal folders giving 87, and (profile form) source and destination in team folders of
// different nodes giving result 14 with out 34.
int NRXMovePath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpSourcePath,
                LPCWSTR lpDestPath, int* pbCancel, int* pOut);
int NRXMovePathwithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                LPCWSTR lpSourcePath, LPCWSTR lpDestPath, DWORD dwTimeLow, DWORD dwTimeHigh,
                                DWORD dwSizeLow, DWORD dwSizeHigh, int bFolder, int* pbCancel, int* pOut);

// Polls a move job ("get_move_status") every 200 ms until it ends. Out: 0 finished, 3 its
// item is missing (after four reports of it), -1 another status. Result 14 when cancelled
// before the first round; 4 (out -1) when the percentage stayed the same for the job
// stall period of the transfer settings (dwJobStuckMs); else a failed round's result.
int NRXGetProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpName,
                   int nPid, int* pbCancel, int* pOut);
// Removes a job from the NAS job list ("daemon_list", subfunc "delete"); a refusal is
// only logged.
int NRXDeleteProgress(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nPid,
                      int* pbCancel);

// A move job's status: NRX status (-1 before parsing), the item's name (set by the caller,
// for the log lines) and the percentage (100 finished, -1 the item is not found).
class CGetMoveStatusJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_nStatus = -1;
    std::wstring m_strFileName;
    int m_nPercent = 0;
};

// The reply to a move: the job's pid (the caller presets 0), NRX status and success.
class CDorviManFileProcessJson {
public:
    int Parser(const char* body);
    int m_nPid = 0;
    int m_nStatus = -1;
    int m_bSuccess = 0;
};
