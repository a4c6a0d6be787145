// The state of one ProcessLogEvent call, which its intake and reconciliation steps share.
#pragma once

#include "CString.h"
#include "WinTypes.h"

struct SessionLogCall {
    BOOL bDuringInit = 0;
    LONG* pStop = nullptr;
    ULONGLONG* pMaxLog = nullptr; // the target index
    LONGLONG* pProcessed = nullptr;
    // A team folder's call: its path ("vtf://..."), link path and slave id; the marker of
    // its log paths and its local part.
    BOOL bTeam = 0;
    CString strTeamFolderPath, strLinkPath, strTeamSlaveID;
    CString strTeamMarker, strTeamLocalPart;
    // The sub folder the requests name.
    CString strSubFolder;
    // The highest log index met in this call.
    ULONGLONG ullGotMax = 0;
    BOOL bUseSpaceSavingAtEntry = 0;
    // The pair's processed index moved in memory and waits for its registry write, made
    // once a page (or a wait-list pass) is through and when the call ends.
    BOOL bProcessedUnwritten = 0;
    // The rows of the wait list as this call knows them, -1 before it asked: while it
    // fetches, only its own deferrals add rows, so the count is asked once, not per entry.
    LONGLONG llWaitingRows = -1;
};
