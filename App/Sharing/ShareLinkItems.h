// The items of a share-link request as the dialog keeps them: names relative to the base
// folder in the order picked, each with its kind (1 a folder, 0 a file), looked up by the
// exact name.
#pragma once

#include "CString.h"

#include <utility>
#include <vector>

#define SHARE_ITEM_FILE 0
#define SHARE_ITEM_FOLDER 1

class ShareItemList {
public:
    void Add(const CString& name, int kind) { m_items.emplace_back(name, kind); }
    // The kind of the name, or -1 when it is not listed.
    int Find(const CString& name) const {
        for (const auto& [item, kind] : m_items)
            if (item == name)
                return kind;
        return -1;
    }
    BOOL Remove(const CString& name) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->first == name) {
                m_items.erase(it);
                return TRUE;
            }
        return FALSE;
    }
    void Clear() { m_items.clear(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const std::pair<CString, int>& operator[](size_t i) const { return m_items[i]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::pair<CString, int>> m_items;
};
