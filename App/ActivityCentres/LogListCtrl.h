// The report list of the log centre's file-update page. The history fills its rows and
// registers its link cells; the list owns every link record it is given.
#pragma once

#include "LinkItem.h"

#include "Afx.h"

#include <map>

class CLogListCtrl : public CListCtrl {
public:
    CLogListCtrl() = default;
    ~CLogListCtrl() override;
    CLogListCtrl(const CLogListCtrl&) = delete;
    CLogListCtrl& operator=(const CLogListCtrl&) = delete;

    // Makes the cell a link cell with this record (owned from now on); a record the cell
    // had is deleted first. A null record only removes the cell's link.
    void SetCellLink(int row, int column, CLinkItem* pLinkItem);
    // The cell's record, or null.
    CLinkItem* FindCellLink(int row, int column) const;
    // Deletes every link record.
    void DeleteAllCellLinks();
    int GetCellLinkCount() const { return static_cast<int>(m_CellLinks.size()); }

    // The look of link cells (underlined, with the hand cursor) and of plain ones.
    CLinkProperties m_LinkLook;
    CLinkProperties m_PlainLook;

private:
    // The key of a cell, as "<row> x <column>".
    static CString CellKey(int row, int column);

    std::map<CString, CLinkItem*> m_CellLinks;
};
