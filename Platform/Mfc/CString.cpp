#include "CString.h"

#include "Debug.h"

template class CStringT<wchar_t>;
template class CStringT<char>;

namespace {

// MFC stops the program on a bad index; here the fault is reported and the call made
// harmless, so a test sees it and the product keeps running.
void BadIndex(const wchar_t* function, INT_PTR index, INT_PTR size) {
    OutputDebugStringW(
        win32::FormatW(L"CStringArray::%s: index %Id outside 0..%Id\n", function, index, size - 1).c_str());
}

// What an out-of-range read gets: a fresh empty string each time, so a caller that
// writes through it changes nothing that matters.
CString& Scratch() {
    thread_local CString scratch;
    scratch.Empty();
    return scratch;
}

} // namespace

void CStringArray::SetSize(INT_PTR newSize, INT_PTR growBy) {
    if (newSize < 0) {
        BadIndex(L"SetSize", newSize, GetSize());
        return;
    }
    m_items.resize(static_cast<size_t>(newSize));
}

const CString& CStringArray::GetAt(INT_PTR index) const {
    if (index < 0 || index >= GetSize()) {
        BadIndex(L"GetAt", index, GetSize());
        return Scratch();
    }
    return m_items[static_cast<size_t>(index)];
}

CString& CStringArray::ElementAt(INT_PTR index) {
    if (index < 0 || index >= GetSize()) {
        BadIndex(L"ElementAt", index, GetSize());
        return Scratch();
    }
    return m_items[static_cast<size_t>(index)];
}

void CStringArray::SetAt(INT_PTR index, const CString& text) {
    if (index < 0 || index >= GetSize()) {
        BadIndex(L"SetAt", index, GetSize());
        return;
    }
    m_items[static_cast<size_t>(index)] = text;
}

INT_PTR CStringArray::Append(const CStringArray& other) {
    const INT_PTR first = GetSize();
    if (&other == this) {
        const std::vector<CString> copy = m_items;
        m_items.insert(m_items.end(), copy.begin(), copy.end());
    } else {
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    }
    return first;
}

void CStringArray::Copy(const CStringArray& other) {
    if (&other != this)
        m_items = other.m_items;
}

void CStringArray::InsertAt(INT_PTR index, const CString& text, INT_PTR count) {
    if (index < 0 || count < 0) {
        BadIndex(L"InsertAt", index, GetSize());
        return;
    }
    const CString value = text; // the text may be an element of this array
    if (index >= GetSize())
        m_items.resize(static_cast<size_t>(index));
    m_items.insert(m_items.begin() + index, static_cast<size_t>(count), value);
}

void CStringArray::InsertAt(INT_PTR startIndex, const CStringArray* other) {
    if (!other || startIndex < 0) {
        BadIndex(L"InsertAt", startIndex, GetSize());
        return;
    }
    const std::vector<CString> items = other->m_items;
    if (startIndex >= GetSize())
        m_items.resize(static_cast<size_t>(startIndex));
    m_items.insert(m_items.begin() + startIndex, items.begin(), items.end());
}

void CStringArray::RemoveAt(INT_PTR index, INT_PTR count) {
    if (index < 0 || count < 0 || index + count > GetSize()) {
        BadIndex(L"RemoveAt", index, GetSize());
        return;
    }
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
}
