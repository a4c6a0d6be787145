// One folder pair as the setup wizard's folder-pair page and the paired-folder manager show
// and edit it, before it becomes (or after it was loaded from) a stored folder pair. The
// rows of their tables carry it as item data: the tables read the first and fourth
// integers and the status and mode texts, and keep their two tooltips' windows in it.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <cstdint>
#include <vector>

struct FolderPairItem {
    FolderPairItem() = default;
    FolderPairItem(const FolderPairItem&) = default;
    FolderPairItem& operator=(const FolderPairItem&) = default;
    ~FolderPairItem() = default;

    // Every integer and both windows 0, except space saving 1, list row and folder size -1;
    // the vector and every text emptied but the sub-folder path, which keeps its value.
    void Reset() {
        const CString subFolder = m_strShareSubFolderPath;
        *this = FolderPairItem{};
        m_strShareSubFolderPath = subFolder;
    }

    int m_nSelected = 0; // in use: created at the wizard's end; in the manager the pair's "Enable"
    int m_bHomeFolder = 0;
    int m_bSyncEnabled = 0;   // the existing pair's sync runs (1) or is paused (0)
    int m_bReadDeletable = 0; // non-zero: the tables grey the row and give it no actions
    int m_bLocked = 0;
    int m_bFolderReachable = 0;
    int m_bUseSpaceSaving = 1;
    int m_nSpaceSavingSetting = 0;
    int m_nPrivilege = 0; // 1 read only, 2 read and write; 0 or -1 no access
    int m_nListRow = -1;
    int m_nSessionID = 0; // the manager's existing pair; 0 otherwise
    CString m_strShareFolderPath;
    CString m_strShareSubFolderPath;
    CString m_strShareFolderFullPath;
    CString m_strShareFolderAlias;
    CString m_strMonitoredPath;
    CString m_strStatusText; // the manager's first column, and its tooltip
    CString m_strModeText;   // "Download only" or "Two-way synchronization", and its tooltip
    CString m_strSlaveID;
    std::vector<CString> m_vecNotSyncFolders;
    HWND m_hStatusTip = nullptr; // made and destroyed by the tables
    HWND m_hModeTip = nullptr;
    int64_t m_llFolderSize = -1;
};
