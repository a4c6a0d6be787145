// A pool of the slots the controller hands out to the sessions (dispatch slots, scan
// slots): each slot an action record with its context, and a busy flag (0 free). The pool
// owns the records and their contexts from its filling to its end; the caller keeps the
// lock that guards the flags.
#pragma once

#include "FileAction.h"

#include <functional>
#include <memory>
#include <vector>

class CSlotPool {
public:
    CSlotPool() = default;
    ~CSlotPool() { Clear(); }
    CSlotPool(const CSlotPool&) = delete;
    CSlotPool& operator=(const CSlotPool&) = delete;

    // Appends `count` free slots, each with a context from `makeContext`; a slot whose
    // context cannot be made is not added.
    void Fill(size_t count, const std::function<CObject*()>& makeContext);
    // Frees every slot with its context.
    void Clear();
    // The first free slot, now busy; null when every slot is busy.
    CFileAction* TakeFree();
    // Clears the busy flag of the first slot that is this record: false for a record that
    // is not one of the pool's (null included).
    bool Release(const CFileAction* record);
    size_t GetCount() const { return m_Records.size(); }
    bool IsBusy(size_t index) const { return index < m_Busy.size() && m_Busy[index] != 0; }

private:
    std::vector<std::unique_ptr<CFileAction>> m_Records;
    std::vector<UINT32> m_Busy; // parallel to m_Records
};
