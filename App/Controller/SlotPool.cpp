#include "SlotPool.h"

void CSlotPool::Fill(size_t count, const std::function<CObject*()>& makeContext) {
    for (size_t i = 0; i < count; ++i) {
        CObject* context = makeContext ? makeContext() : nullptr;
        if (!context)
            continue;
        auto record = std::make_unique<CFileAction>();
        record->pContext = context;
        m_Records.push_back(std::move(record));
        m_Busy.push_back(0);
    }
}

void CSlotPool::Clear() {
    for (const std::unique_ptr<CFileAction>& record : m_Records) {
        delete record->pContext;
        record->pContext = nullptr;
    }
    m_Records.clear();
    m_Busy.clear();
}

CFileAction* CSlotPool::TakeFree() {
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Busy[i] == 0) {
            m_Busy[i] = 1;
            return m_Records[i].get();
        }
    return nullptr;
}

bool CSlotPool::Release(const CFileAction* record) {
    if (!record)
        return false;
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].get() == record) {
            m_Busy[i] = 0;
            return true;
        }
    return false;
}
