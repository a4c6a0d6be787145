// The link cells of the program's list controls: the record a list keeps for a cell that
// acts as a link, and the look the list draws its links with.
#pragma once

#include "Afx.h"

#include <map>

// How a list draws and points at its links; the lists that use it hold it as a member and
// give each link cell a reference to it.
class CLinkProperties {
public:
    CLinkProperties() = default;
    ~CLinkProperties() = default;

    BOOL m_bUnderline = FALSE;
    COLORREF m_clrLink = RGB(0, 0, 255);
    COLORREF m_clrVisited = RGB(255, 0, 255);
    HCURSOR m_hCursor = nullptr; // null: the arrow
};

// One link cell. A list owns the records stored with it and deletes one when the cell gets
// another record or when the list's links are cleared.
class CLinkItem : public CObject {
public:
    CLinkItem() = default;

    int32_t m_nReserved = 0;
    CString m_strLinkPath;                        // the target: "file:\\" and a local path
    CLinkProperties* m_pLinkProperties = nullptr; // the owning list's look, not owned
    int32_t m_nOperation = 0;                     // the history row's operation code
    int32_t m_nUpdateFrom = 0;                    // 1 local, 2 NAS, 3 client
    int32_t m_nResult = 0;                        // 0 success, 1-7 the kind of failure
    CString m_strLocalPath;                       // the target without "file:\\"
    CString m_strOldFilePath;
    int32_t m_nConnectionID = -1;
    int32_t m_nSessionID = -1;
    int32_t m_nMaxFileListCount = 0;
    CString m_strDestSpecialCharFileName;
    CString m_strDestSpecialCharFilePath;
};

// The link target with its "file:\\" (in any case) taken off: the local path the shell
// opens. A target without it is already that path.
CString LinkTargetPath(const CString& target);

// The link cells of one list: each cell's record, owned by the list through this map and
// keyed by "<row> x <column>". A cell's record is deleted when the cell gets another one,
// and every record when the links are cleared or the list goes.
class CCellLinks {
public:
    CCellLinks() = default;
    ~CCellLinks();
    CCellLinks(const CCellLinks&) = delete;
    CCellLinks& operator=(const CCellLinks&) = delete;

    // The record becomes the cell's (owned from now on); a record the cell had is deleted
    // first. A null record only removes the cell's link.
    void Set(int row, int column, CLinkItem* link);
    // The cell's record, or null.
    CLinkItem* Find(int row, int column) const;
    // Deletes every record.
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }

private:
    static CString CellKey(int row, int column);

    std::map<CString, CLinkItem*> m_items;
};
