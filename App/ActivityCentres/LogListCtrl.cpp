#include "LogListCtrl.h"

CLogListCtrl::~CLogListCtrl() {
    DeleteAllCellLinks();
}

CString CLogListCtrl::CellKey(int row, int column) {
    CString key;
    key.Format(L"%d x %d", row, column);
    return key;
}

void CLogListCtrl::SetCellLink(int row, int column, CLinkItem* pLinkItem) {
    const CString key = CellKey(row, column);
    const auto it = m_CellLinks.find(key);
    if (it != m_CellLinks.end()) {
        delete it->second;
        m_CellLinks.erase(it);
    }
    if (pLinkItem)
        m_CellLinks[key] = pLinkItem;
}

CLinkItem* CLogListCtrl::FindCellLink(int row, int column) const {
    const auto it = m_CellLinks.find(CellKey(row, column));
    return it == m_CellLinks.end() ? nullptr : it->second;
}

void CLogListCtrl::DeleteAllCellLinks() {
    for (auto& cell : m_CellLinks)
        delete cell.second;
    m_CellLinks.clear();
}
