// The engine's handle tables: the values it hands out for trees and open files are ids,
// never addresses, so a stale or foreign value finds nothing instead of memory. Ids come
// from one counter per library, so a file handle given where a tree is expected finds no
// tree.
#pragma once

#include "WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norb {

inline std::atomic<uintptr_t> g_nextHandleId{0x10000};

template <class T> class HandleTable {
public:
    HANDLE Add(std::shared_ptr<T> item) {
        const uintptr_t id = g_nextHandleId.fetch_add(4);
        std::lock_guard guard(m_lock);
        m_items.emplace(id, std::move(item));
        return reinterpret_cast<HANDLE>(id);
    }

    std::shared_ptr<T> Find(HANDLE handle) const {
        std::lock_guard guard(m_lock);
        const auto it = m_items.find(reinterpret_cast<uintptr_t>(handle));
        return it == m_items.end() ? nullptr : it->second;
    }

    std::shared_ptr<T> Remove(HANDLE handle) {
        std::lock_guard guard(m_lock);
        const auto it = m_items.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_items.end())
            return nullptr;
        std::shared_ptr<T> item = std::move(it->second);
        m_items.erase(it);
        return item;
    }

    template <class Predicate> std::vector<std::shared_ptr<T>> RemoveIf(Predicate predicate) {
        std::vector<std::shared_ptr<T>> removed;
        std::lock_guard guard(m_lock);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (predicate(*it->second)) {
                removed.push_back(std::move(it->second));
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
        return removed;
    }

    template <class Visit> void ForEach(Visit visit) const {
        std::lock_guard guard(m_lock);
        for (const auto& [id, item] : m_items)
            visit(*item);
    }

private:
    mutable std::mutex m_lock;
    std::unordered_map<uintptr_t, std::shared_ptr<T>> m_items;
};

} // namespace norb
