// The link cells of the program's list controls: the record a list keeps for a cell that
// acts as a link, and the look the list draws its links with.
#pragma once

#include "Afx.h"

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
