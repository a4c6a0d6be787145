// Two parallel arrays: a key and an item pointer per entry, in the order they were added.
// The controller keeps its connections in one (connection number and connection). The
// container does not own the items.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <vector>

template <class Item> class CDualPtrArray {
public:
    void Add(UINT_PTR key, Item* item) {
        m_keys.push_back(key);
        m_items.push_back(item);
    }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    UINT_PTR GetKeyAt(int index) const { return m_keys.at(static_cast<size_t>(index)); }
    Item* GetAt(int index) const { return m_items.at(static_cast<size_t>(index)); }
    // The first entry of the key, or null.
    Item* Lookup(UINT_PTR key) const {
        for (size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] == key)
                return m_items[i];
        return nullptr;
    }
    void RemoveAt(int index) {
        m_keys.erase(m_keys.begin() + index);
        m_items.erase(m_items.begin() + index);
    }
    void RemoveAll() {
        m_keys.clear();
        m_items.clear();
    }

private:
    std::vector<UINT_PTR> m_keys;
    std::vector<Item*> m_items;
};
