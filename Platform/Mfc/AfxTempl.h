// The collection templates the windows keep their items in (what afxtempl.h gives a
// program): CArray, an ordered array of values with MFC's index-based operations. An index
// out of range is a programming error, as in MFC; GetAt and the operator assert on it.
#pragma once

#include "AfxTypes.h"

#include <cassert>
#include <vector>

template <class TYPE, class ARG_TYPE = const TYPE&> class CArray {
public:
    CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_items.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // The index of the new element.
    INT_PTR Add(ARG_TYPE newElement) {
        m_items.push_back(newElement);
        return GetSize() - 1;
    }
    TYPE& GetAt(INT_PTR nIndex) {
        assert(nIndex >= 0 && nIndex < GetSize());
        return m_items[static_cast<size_t>(nIndex)];
    }
    const TYPE& GetAt(INT_PTR nIndex) const {
        assert(nIndex >= 0 && nIndex < GetSize());
        return m_items[static_cast<size_t>(nIndex)];
    }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { GetAt(nIndex) = newElement; }
    TYPE& operator[](INT_PTR nIndex) { return GetAt(nIndex); }
    const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement) {
        assert(nIndex >= 0 && nIndex <= GetSize());
        m_items.insert(m_items.begin() + nIndex, newElement);
    }
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
        assert(nIndex >= 0 && nCount >= 0 && nIndex + nCount <= GetSize());
        m_items.erase(m_items.begin() + nIndex, m_items.begin() + nIndex + nCount);
    }
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<TYPE> m_items;
};
