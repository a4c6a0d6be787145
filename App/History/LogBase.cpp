/*
 * Keeps a capped list of history items in memory, sorts it, and shows the history in a list
 * control. InsertListColumns binds the control and takes the view mode from its style: a virtual
 * list is only told the item count, while another list is filled from database rows by
 * FillListView, link cells included. m_ItemIndex points into m_Items, so the two change together
 * under the mutex. A derived class empties its own storage through ClearStoredRows, which ClearAll
 * calls.
 */
#include "LogBase.h"

#include "ProgramVersion.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Modules.h"
#include "Sync.h"
#include "UserResources.h"

#include <algorithm>
#include <cwchar>

namespace {

struct ColumnSpec {
    UINT headerId;
    int width;
};
const ColumnSpec kColumns[TELVA_HISTORY_COLUMNS] = {
    {IDS_HISTORY_COLUMN_DATE, 80},        {IDS_HISTORY_COLUMN_TIME, 80},
    {IDS_HISTORY_COLUMN_PATH, 100},       {IDS_HISTORY_COLUMN_FILE_NAME, 120},
    {IDS_HISTORY_COLUMN_UPDATE_FROM, 80}, {IDS_HISTORY_COLUMN_OPERATION, 120},
    {IDS_HISTORY_COLUMN_RESULT, 80},      {IDS_HISTORY_COLUMN_RESTORE, 80},
};

// The texts of operations 1 to 11 of the table's order; 12 and 13 follow.
const UINT kOperationTextIds[11] = {
    IDS_HISTORY_FILE_ADDED,   IDS_HISTORY_FILE_DELETED,   IDS_HISTORY_FILE_RENAMED,   IDS_HISTORY_FILE_EDITED,
    IDS_HISTORY_FOLDER_ADDED, IDS_HISTORY_FOLDER_DELETED, IDS_HISTORY_FOLDER_RENAMED, IDS_HISTORY_FILE_MOVED,
    IDS_HISTORY_FOLDER_MOVED, IDS_HISTORY_FREED_SPACE,    IDS_HISTORY_MADE_AVAILABLE,
};

bool IsRestorable(int operation) {
    return operation == 2 || operation == 6;
}

// Wider than IsRestorable: 10 and 11 share the texts of 2 and 6 and get no file link, but no
// restore cell either.
bool IsDeletion(int operation) {
    return operation == 2 || operation == 6 || operation == 10 || operation == 11;
}

// Text drawn with prefix processing, the default of DrawText, loses a single & and underlines the
// next character; && comes out as one &.
CString DoubleAmpersands(const CString& text) {
    CString shown = text;
    shown.Replace(L"&", L"&&");
    return shown;
}

} // namespace

// An abandoned mutex still passes to the waiting thread, so it counts as held and must be
// released. Otherwise m_hMutex stays null and the destructor releases nothing.
CLogBase::Lock::Lock(HANDLE hMutex) : m_hMutex(nullptr) {
    const DWORD wait = hMutex ? WaitForSingleObject(hMutex, INFINITE) : WAIT_FAILED;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0)
        m_hMutex = hMutex;
}

CLogBase::Lock::~Lock() {
    if (m_hMutex)
        ReleaseMutex(m_hMutex);
}

// SortItems flips a column's flag before it sorts, so from these start values the first sort by
// column 1 is ascending and the first by any other column descending.
CLogBase::CLogBase()
    : m_bVirtualMode(true), m_bFirstRun(true), m_nOldItemCount(0), m_nMaxItemCount(100),
      m_pListCtrl(nullptr), m_nOperationTextIds{}, m_bSortDescending{false, true,  false, false,
                                                                     false, false, false, false},
      m_nSortColumn(-1), m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)) {
    m_strLocal = TelvaLoadString(IDS_HISTORY_LOCAL);
    m_strNAS = TelvaLoadString(IDS_HISTORY_NAS);
    m_strClient = TelvaLoadString(IDS_HISTORY_CLIENT);
    m_strClick = TelvaLoadString(IDS_HISTORY_CLICK);
    m_strSuccess = TelvaLoadString(IDS_HISTORY_SUCCESS);
    m_strFailed = TelvaLoadString(IDS_HISTORY_FAILED);
}

CLogBase::~CLogBase() {
    FreeItems();
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

void CLogBase::FillAppInfo() {
    if (!m_strAppName.IsEmpty() && !m_strAppVersion.IsEmpty())
        return;
    WCHAR program[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    const CString path(program, static_cast<int>(length));
    m_strAppName = TelvaUtils::GetLastPathComponent(path);

    if (!GetFileVersionText(m_strAppVersion, TRUE))
        m_strAppVersion = L"Debug Version";
}

BOOL CLogBase::InsertListColumns(CLogListCtrl* pList) {
    m_pListCtrl = pList;
    if (!pList)
        return TRUE;
    pList->SetExtendedStyle(pList->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // LVS_OWNERDATA marks a list that stores no row texts and asks its parent for them, so the
    // item count is all it needs here.
    m_bVirtualMode = (pList->GetStyle() & LVS_OWNERDATA) != 0;
    std::copy(std::begin(kOperationTextIds), std::end(kOperationTextIds), m_nOperationTextIds);
    for (int c = 0; c < TELVA_HISTORY_COLUMNS; ++c)
        pList->InsertColumn(c, TelvaLoadString(kColumns[c].headerId), LVCFMT_LEFT, kColumns[c].width);
    if (m_bVirtualMode)
        pList->SetItemCount(GetLogCount());
    return TRUE;
}

int CLogBase::GetLogCount() {
    Lock lock(m_hMutex);
    return static_cast<int>(m_ItemIndex.size());
}

void CLogBase::GetOperationText(int code, CString& text) const {
    // Operations 10 and 11 are deletions again: the texts of 2 and 6.
    static const int kTextIndex[14] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 5, 9, 10};
    // The range check keeps the -1 of code 0 out of reach. Code 12 gives index 9, the freed-space
    // text, and 13 gives index 10.
    if (code >= 1 && code <= 13)
        text = TelvaLoadString(kOperationTextIds[kTextIndex[code]]);
    else
        text = L"Unknown";
}

CString CLogBase::GetUpdateFromText(int code) const {
    switch (code) {
    case 1:
        return m_strLocal;
    case 2:
        return m_strNAS;
    case 3:
        return m_strClient;
    default:
        return L"Unknown";
    }
}

void CLogBase::SortItems(int column) {
    if (column < 0 || column >= TELVA_HISTORY_COLUMNS)
        return;
    {
        Lock lock(m_hMutex);
        // The items follow the column's new direction, as the pages the history reads do.
        const bool descending = !m_bSortDescending[column];
        m_bSortDescending[column] = descending;
        auto less = [column](const LogItem* a, const LogItem* b) {
            switch (column) {
            case 0:
            case 1:
                // Date and time share one order, by date and then by time. Comparing them as text
                // works because zero-padded fields put 09 before 10.
                return a->strDate != b->strDate ? a->strDate < b->strDate : a->strTime < b->strTime;
            case 2:
                return a->strFolderPath < b->strFolderPath;
            case 3:
            case 6:
                return a->strFileName < b->strFileName;
            case 4:
                return a->nUpdateFrom < b->nUpdateFrom;
            case 5:
                return a->nOperation < b->nOperation;
            default:
                return IsRestorable(a->nOperation) < IsRestorable(b->nOperation);
            }
        };
        // Swapping the arguments keeps a strict ordering, which negating the result would not, and
        // equal items keep their earlier order in both directions.
        if (descending)
            std::stable_sort(m_ItemIndex.begin(), m_ItemIndex.end(),
                             [&](const LogItem* a, const LogItem* b) { return less(b, a); });
        else
            std::stable_sort(m_ItemIndex.begin(), m_ItemIndex.end(), less);
        m_nSortColumn = column;
    }
    if (m_bVirtualMode && m_pListCtrl && m_pListCtrl->GetSafeHwnd())
        m_pListCtrl->SetItemCount(GetLogCount());
}

void CLogBase::ClearAll() {
    const bool bound = m_pListCtrl && m_pListCtrl->GetSafeHwnd();
    // The count goes to 0 before the items are freed, so that a virtual list does not ask for rows
    // that are gone.
    if (bound && m_bVirtualMode)
        m_pListCtrl->SetItemCount(0);
    FreeItems();
    if (bound && !m_bVirtualMode) {
        m_pListCtrl->DeleteAllItems();
        m_pListCtrl->DeleteAllCellLinks();
    }
    // The stored rows go before the message: SendMessage returns only after the parent has handled
    // it, so a reload done there would otherwise bring the old rows back.
    ClearStoredRows();
    if (bound) {
        if (CWnd* parent = m_pListCtrl->GetParent())
            parent->SendMessage(WM_TELVA_HISTORY_RELOAD);
    }
}

void CLogBase::AddItem(const LogItem& item) {
    Lock lock(m_hMutex);
    // A std::list does not move its elements, so the pointers in the index stay valid as other
    // items come and go.
    m_Items.push_back(item);
    m_ItemIndex.push_back(&m_Items.back());
    while (m_nMaxItemCount > 0 && static_cast<int>(m_Items.size()) > m_nMaxItemCount) {
        // The index may have been sorted, so the oldest item can stand anywhere in it and is
        // searched for before it is freed. With a maximum of 100 the 101st item pushes out the
        // first; 0 sets no limit.
        const LogItem* oldest = &m_Items.front();
        m_ItemIndex.erase(std::remove(m_ItemIndex.begin(), m_ItemIndex.end(), oldest), m_ItemIndex.end());
        m_Items.pop_front();
    }
}

void CLogBase::FreeItems() {
    Lock lock(m_hMutex);
    m_ItemIndex.clear();
    m_Items.clear();
}

void CLogBase::FillListView(const std::vector<FileUpdateLogRecord>& rows) {
    if (!m_pListCtrl || !m_pListCtrl->GetSafeHwnd() || m_bVirtualMode)
        return;
    CLogListCtrl& list = *m_pListCtrl;
    list.DeleteAllItems();
    list.DeleteAllCellLinks();
    int item = 0;
    for (const FileUpdateLogRecord& row : rows) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        swscanf(row.DateTime, L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
        CString date, time;
        date.Format(L"%04d-%02d-%02d", year, month, day);
        time.Format(L"%02d:%02d:%02d", hour, minute, second);
        CString srcDir = row.SrcDir;
        TelvaUtils::RemoveTrailingSeparator(srcDir);
        const bool failed = row.Result != 0;

        // The control may place the row elsewhere than asked, so the calls below use the returned
        // index. item advances only after a success and leaves no gap.
        const int index = list.InsertItem(item, date);
        if (index < 0)
            continue;
        list.SetItemText(index, 1, time);
        list.SetItemText(index, 2,
                         DoubleAmpersands(TelvaUtils::GetLastPathComponent(srcDir) + row.FolderPath));
        list.SetItemText(index, 3, DoubleAmpersands(row.FileName));
        list.SetItemText(index, 4, GetUpdateFromText(row.UpdateFrom));
        CString operation;
        if (failed)
            operation = L"--";
        else
            GetOperationText(row.Operation, operation);
        list.SetItemText(index, 5, operation);
        list.SetItemText(index, 6, failed ? m_strFailed : m_strSuccess);
        if (IsRestorable(row.Operation))
            list.SetItemText(index, 7, m_strClick);

        // With D:\Work, \Docs and a.txt the folder link ends in D:\Work\Docs and the file link in
        // D:\Work\Docs\a.txt. A leading backslash is dropped from each part because the text
        // before it already ends in one.
        CString folderLink = L"file:\\\\" + srcDir + L"\\";
        if (!row.FolderPath.IsEmpty() && row.FolderPath != L"\\")
            folderLink += row.FolderPath[0] == L'\\' ? row.FolderPath.Mid(1) : row.FolderPath;
        CString fileLink = folderLink;
        if (fileLink.Right(1) != L"\\")
            fileLink += L"\\";
        fileLink += !row.FileName.IsEmpty() && row.FileName[0] == L'\\' ? row.FileName.Mid(1) : row.FileName;

        auto link = [&](const CString& target) {
            auto* cell = new CLinkItem();
            cell->m_strLinkPath = target;
            cell->m_pLinkProperties = &list.m_LinkLook;
            cell->m_nOperation = row.Operation;
            return cell;
        };
        list.SetCellLink(index, 2, link(folderLink));
        if (!IsDeletion(row.Operation))
            list.SetCellLink(index, 3, link(fileLink));
        // A success that carries a DestSpecialCharFileName gets a result link too, with the same
        // ids and paths as a failure.
        if (failed || !row.DestSpecialCharFileName.IsEmpty()) {
            CLinkItem* cell = link(fileLink);
            cell->m_nResult = row.Result;
            cell->m_nUpdateFrom = row.UpdateFrom;
            cell->m_nConnectionID = row.Connection_ID;
            cell->m_nSessionID = row.Session_ID;
            cell->m_nMaxFileListCount = row.MaxFileListCount;
            cell->m_strLocalPath = fileLink.Mid(7);
            cell->m_strOldFilePath = row.OldFilePath;
            cell->m_strDestSpecialCharFileName = row.DestSpecialCharFileName;
            list.SetCellLink(index, 6, cell);
        }
        if (IsRestorable(row.Operation)) {
            CLinkItem* cell = link(fileLink);
            cell->m_strDestSpecialCharFilePath = row.DestSpecialCharFilePath;
            list.SetCellLink(index, 7, cell);
        }
        ++item;
    }
}
