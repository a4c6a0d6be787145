#include "LinkItem.h"

namespace {

constexpr wchar_t kFilePrefix[] = L"file:\\\\";
constexpr int kFilePrefixLength = 7;

} // namespace

CString LinkTargetPath(const CString& target) {
    return target.Left(kFilePrefixLength).CompareNoCase(kFilePrefix) == 0 ? target.Mid(kFilePrefixLength)
                                                                          : target;
}

CCellLinks::~CCellLinks() {
    Clear();
}

CString CCellLinks::CellKey(int row, int column) {
    CString key;
    key.Format(L"%d x %d", row, column);
    return key;
}

void CCellLinks::Set(int row, int column, CLinkItem* link) {
    const CString key = CellKey(row, column);
    if (const auto found = m_items.find(key); found != m_items.end()) {
        delete found->second;
        m_items.erase(found);
    }
    if (link)
        m_items[key] = link;
}

CLinkItem* CCellLinks::Find(int row, int column) const {
    const auto found = m_items.find(CellKey(row, column));
    return found == m_items.end() ? nullptr : found->second;
}

void CCellLinks::Clear() {
    for (auto& [key, link] : m_items)
        delete link;
    m_items.clear();
}
