// The file-update history as the user sees it: the list of files and folders that
// synchronisation added, edited, moved, deleted or renamed, shown on the log centre's
// file-update page as an eight-column list with link cells. CLogBase holds what the
// database-backed history (CDBLog) and the reader of the earlier versions' history file
// (CXMLLog) share: the bound list, the texts of the view, the sort state and an in-memory
// list of history items.
#pragma once

#include "LogListCtrl.h"
#include "TelvaFileUpdateLogTable.h"

#include "CString.h"
#include "WinTypes.h"

#include <list>
#include <vector>

// The message the history sends to its list's parent after it was emptied, so the page
// reloads.
#define WM_TELVA_HISTORY_RELOAD 3140

#define TELVA_HISTORY_COLUMNS 8

// One history item in memory.
struct LogItem {
    int32_t nSessionID = 0;
    int32_t nConnectionID = 0;
    CString strNumber;
    CString strDate; // "%04d-%02d-%02d"
    CString strTime; // "%02d:%02d:%02d"
    CString strFolderPath;
    CString strFileName;
    CString strShareFolder;
    CString strSrcDir;
    int32_t nOperation = 0;
    int32_t nUpdateFrom = 0;
};

class CLogBase {
public:
    CLogBase();
    virtual ~CLogBase();
    CLogBase(const CLogBase&) = delete;
    CLogBase& operator=(const CLogBase&) = delete;

    // Binds the list: full-row selection, the eight columns, the view mode from its style
    // (a virtual list gets the item count). TRUE.
    BOOL InsertListColumns(CLogListCtrl* pList);
    // Items in the index.
    int GetLogCount();
    // The texts of an operation code and an update-from code; "Unknown" for other codes.
    void GetOperationText(int code, CString& text) const;
    CString GetUpdateFromText(int code) const;
    // Sorts the items by column 0-7 and makes it the current sort column; the column's
    // direction flag is toggled.
    void SortItems(int column);
    // Empties the view, the items and the stored history, then asks the page to reload.
    void ClearAll();
    // Fills a bound list that is not virtual from history rows, with their link cells.
    void FillListView(const std::vector<FileUpdateLogRecord>& rows);

    bool m_bVirtualMode;
    bool m_bFirstRun;
    CString m_strAppName;
    CString m_strAppVersion;
    CString m_strFilePath;
    CString m_strTempFilePath;
    CString m_strLocal;
    CString m_strNAS;
    CString m_strClient;
    CString m_strClick;
    CString m_strSuccess;
    CString m_strFailed;
    int m_nOldItemCount;
    int m_nMaxItemCount;
    std::list<LogItem> m_Items; // oldest first
    CLogListCtrl* m_pListCtrl;
    UINT m_nOperationTextIds[11];
    bool m_bSortDescending[TELVA_HISTORY_COLUMNS];
    int m_nSortColumn; // -1 until a column is clicked
    std::vector<LogItem*> m_ItemIndex;
    HANDLE m_hMutex;

protected:
    // Fills the application name and version from the program file, when still empty.
    void FillAppInfo();
    // Appends an item, dropping the oldest beyond the maximum.
    void AddItem(const LogItem& item);
    void FreeItems();
    // What a history keeps besides its items; emptied by ClearAll.
    virtual void ClearStoredRows() {}

    // Holds the history mutex for a scope.
    class Lock {
    public:
        explicit Lock(HANDLE hMutex);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        HANDLE m_hMutex;
    };
};
