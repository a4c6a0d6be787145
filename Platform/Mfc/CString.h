// CString: the MFC string class the windows and most of the program use, with MFC's
// semantics kept for the corners callers depend on (out-of-range arguments clamp,
// Find past the end answers -1, Tokenize's end state, ReleaseBuffer(-1)). CStringW
// (= CString) holds wide text; CStringA holds text of the ANSI code page, and the two
// convert through CP_ACP. Format and AppendFormat use the Windows-style formatter.
#pragma once

#include "CodePages.h"
#include "Crt.h"
#include "Format.h"
#include "Text.h"
#include "WinTypes.h"

#include <algorithm>
#include <climits>
#include <compare>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace afx {
// The text of a string-table entry, from the resource module and then the program.
bool LoadResourceString(UINT nID, std::wstring& text);
} // namespace afx

template <class Ch> class CStringT {
    static_assert(std::is_same_v<Ch, wchar_t> || std::is_same_v<Ch, char>);
    static constexpr bool kWide = std::is_same_v<Ch, wchar_t>;

public:
    using XCHAR = Ch;
    using YCHAR = std::conditional_t<kWide, char, wchar_t>;
    using PXSTR = Ch*;
    using PCXSTR = const Ch*;
    using PCYSTR = const YCHAR*;
    using StringType = std::basic_string<Ch>;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    CStringT(PCXSTR text) {
        if (text)
            m_s.assign(text);
    }
    CStringT(PCYSTR text) { AssignOther(text, text ? Length(text) : 0); }
    CStringT(PCXSTR text, int length) {
        if (text && length > 0)
            m_s.assign(text, static_cast<size_t>(length));
    }
    explicit CStringT(Ch ch, int repeat = 1) {
        if (repeat > 0)
            m_s.assign(static_cast<size_t>(repeat), ch);
    }
    CStringT(const StringType& text) : m_s(text) {}
    CStringT(const CStringT<YCHAR>& other) {
        AssignOther(other.GetString(), static_cast<size_t>(other.GetLength()));
    }

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR text) {
        // The standard string copes with a text that lies inside itself.
        if (text)
            m_s.assign(text);
        else
            m_s.clear();
        return *this;
    }
    CStringT& operator=(PCYSTR text) {
        AssignOther(text, text ? Length(text) : 0);
        return *this;
    }
    CStringT& operator=(Ch ch) {
        m_s.assign(1, ch);
        return *this;
    }
    CStringT& operator=(const StringType& text) {
        m_s = text;
        return *this;
    }
    CStringT& operator=(const CStringT<YCHAR>& other) {
        AssignOther(other.GetString(), static_cast<size_t>(other.GetLength()));
        return *this;
    }

    CStringT& operator+=(const CStringT& text) {
        m_s.append(text.m_s);
        return *this;
    }
    CStringT& operator+=(PCXSTR text) {
        if (text)
            m_s.append(text);
        return *this;
    }
    CStringT& operator+=(PCYSTR text) { return *this += CStringT(text); }
    CStringT& operator+=(Ch ch) {
        m_s.push_back(ch);
        return *this;
    }
    CStringT& operator+=(const StringType& text) {
        m_s.append(text);
        return *this;
    }

    friend CStringT operator+(const CStringT& a, const CStringT& b) { return Concat(a.m_s, b.m_s); }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { return Concat(a.m_s, View(b)); }
    friend CStringT operator+(PCXSTR a, const CStringT& b) { return Concat(View(a), b.m_s); }
    friend CStringT operator+(const CStringT& a, Ch b) {
        return Concat(a.m_s, std::basic_string_view<Ch>(&b, 1));
    }
    friend CStringT operator+(Ch a, const CStringT& b) {
        return Concat(std::basic_string_view<Ch>(&a, 1), b.m_s);
    }

    // Ordinal, as the C comparison of the two texts.
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) == 0; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) {
        return a.Compare(b.GetString()) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CStringT& a, PCXSTR b) { return a.Compare(b) <=> 0; }

    // Out of range reads answer 0 and writes are ignored (MFC would stop the program).
    Ch operator[](int index) const { return GetAt(index); }
    Ch GetAt(int index) const {
        return index >= 0 && index < GetLength() ? m_s[static_cast<size_t>(index)] : Ch(0);
    }
    void SetAt(int index, Ch ch) {
        if (index >= 0 && index < GetLength())
            m_s[static_cast<size_t>(index)] = ch;
    }

    operator PCXSTR() const { return m_s.c_str(); }
    PCXSTR GetString() const { return m_s.c_str(); }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }

    // Negative counts count as 0, counts past the end stop at the end.
    CStringT Left(int count) const { return Mid(0, count); }
    CStringT Right(int count) const {
        const int n = std::clamp(count, 0, GetLength());
        return Mid(GetLength() - n, n);
    }
    CStringT Mid(int first) const { return Mid(first, INT_MAX); }
    CStringT Mid(int first, int count) const {
        const long long len = GetLength();
        const long long f = std::clamp<long long>(first, 0, len);
        const long long n = std::clamp<long long>(count, 0, len - f);
        return CStringT(m_s.substr(static_cast<size_t>(f), static_cast<size_t>(n)));
    }

    // -1 when absent, and when the start lies outside the text (for a character) or
    // past its end (for a text, which may be found at the very end only when empty).
    int Find(Ch ch, int start = 0) const {
        if (start < 0 || start >= GetLength())
            return -1;
        return Index(m_s.find(ch, static_cast<size_t>(start)));
    }
    int Find(PCXSTR text, int start = 0) const {
        if (!text || start < 0 || start > GetLength())
            return -1;
        return Index(m_s.find(text, static_cast<size_t>(start)));
    }
    int ReverseFind(Ch ch) const { return Index(m_s.rfind(ch)); }
    int FindOneOf(PCXSTR set) const { return set ? Index(m_s.find_first_of(set)) : -1; }

    int Replace(Ch oldChar, Ch newChar) {
        if (oldChar == newChar)
            return 0;
        int count = 0;
        for (auto& c : m_s) {
            if (c == oldChar) {
                c = newChar;
                ++count;
            }
        }
        return count;
    }
    int Replace(PCXSTR oldText, PCXSTR newText) {
        const auto from = View(oldText);
        if (from.empty())
            return 0;
        const StringType to(View(newText));
        StringType out;
        int count = 0;
        size_t pos = 0;
        for (size_t hit; (hit = m_s.find(from, pos)) != StringType::npos; pos = hit + from.size()) {
            out.append(m_s, pos, hit - pos);
            out.append(to);
            ++count;
        }
        if (count) {
            out.append(m_s, pos, StringType::npos);
            m_s.swap(out);
        }
        return count;
    }
    int Remove(Ch ch) {
        const auto before = m_s.size();
        m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
        return static_cast<int>(before - m_s.size());
    }
    // The index clamps to the text; the result is the new length.
    int Insert(int index, Ch ch) { return InsertView(index, std::basic_string_view<Ch>(&ch, 1)); }
    int Insert(int index, PCXSTR text) { return InsertView(index, View(text)); }
    int Delete(int index, int count = 1) {
        const int len = GetLength();
        const int i = std::max(index, 0);
        if (i < len && count > 0)
            m_s.erase(static_cast<size_t>(i), static_cast<size_t>(std::min<long long>(count, len - i)));
        return GetLength();
    }

    // White space as the runtime classifies it, one character, or any of a set.
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& Trim(Ch target) { return TrimRight(target).TrimLeft(target); }
    CStringT& Trim(PCXSTR targets) { return TrimRight(targets).TrimLeft(targets); }
    CStringT& TrimLeft() {
        return TrimLeftIf([](Ch c) { return IsSpace(c); });
    }
    CStringT& TrimLeft(Ch target) {
        return TrimLeftIf([target](Ch c) { return c == target; });
    }
    CStringT& TrimLeft(PCXSTR targets) {
        const auto set = View(targets);
        return TrimLeftIf([set](Ch c) { return set.find(c) != std::basic_string_view<Ch>::npos; });
    }
    CStringT& TrimRight() {
        return TrimRightIf([](Ch c) { return IsSpace(c); });
    }
    CStringT& TrimRight(Ch target) {
        return TrimRightIf([target](Ch c) { return c == target; });
    }
    CStringT& TrimRight(PCXSTR targets) {
        const auto set = View(targets);
        return TrimRightIf([set](Ch c) { return set.find(c) != std::basic_string_view<Ch>::npos; });
    }

    // The one case table for wide text; ASCII letters only for narrow text.
    CStringT& MakeUpper() {
        for (auto& c : m_s)
            c = Upper(c);
        return *this;
    }
    CStringT& MakeLower() {
        for (auto& c : m_s)
            c = Lower(c);
        return *this;
    }
    CStringT& MakeReverse() {
        std::reverse(m_s.begin(), m_s.end());
        return *this;
    }

    // <0, 0, >0 as the C runtime compares (a null text counts as empty).
    int Compare(PCXSTR text) const {
        if constexpr (kWide)
            return wcscmp(m_s.c_str(), text ? text : L"");
        else
            return strcmp(m_s.c_str(), text ? text : "");
    }
    int CompareNoCase(PCXSTR text) const {
        if constexpr (kWide)
            return _wcsicmp(m_s.c_str(), text ? text : L"");
        else
            return _stricmp(m_s.c_str(), text ? text : "");
    }

    // The next token after `start`, skipping any run of delimiters before it; `start`
    // moves past the delimiter that ends it. At the end: an empty string and start -1.
    // With no delimiters the rest of the text comes back and `start` stays (as in MFC).
    CStringT Tokenize(PCXSTR delimiters, int& start) const {
        const int len = GetLength();
        if (start >= 0 && start < len) {
            const auto set = View(delimiters);
            if (set.empty())
                return Mid(start);
            const size_t from = m_s.find_first_not_of(set.data(), static_cast<size_t>(start), set.size());
            if (from != StringType::npos) {
                size_t until = m_s.find_first_of(set.data(), from, set.size());
                if (until == StringType::npos)
                    until = m_s.size();
                start = static_cast<int>(until) + 1;
                return CStringT(m_s.substr(from, until - from));
            }
        }
        start = -1;
        return CStringT();
    }
    CStringT SpanIncluding(PCXSTR set) const {
        const auto s = View(set);
        return Left(Index(m_s.find_first_not_of(s.data(), 0, s.size()), GetLength()));
    }
    CStringT SpanExcluding(PCXSTR set) const {
        const auto s = View(set);
        return Left(Index(m_s.find_first_of(s.data(), 0, s.size()), GetLength()));
    }

    // The buffer holds at least `minLength` characters and a terminator; the text is
    // kept. ReleaseBuffer(-1) takes the length up to the first NUL.
    PXSTR GetBuffer() { return m_s.data(); }
    PXSTR GetBuffer(int minLength) {
        if (minLength > GetLength())
            m_s.resize(static_cast<size_t>(minLength));
        return m_s.data();
    }
    PXSTR GetBufferSetLength(int length) {
        m_s.resize(static_cast<size_t>(std::max(length, 0)));
        return m_s.data();
    }
    void ReleaseBuffer(int newLength = -1) {
        size_t n = newLength < 0 ? Length(m_s.c_str(), m_s.size()) : static_cast<size_t>(newLength);
        m_s.resize(std::min(n, m_s.size()));
    }
    void Preallocate(int length) {
        if (length > 0)
            m_s.reserve(static_cast<size_t>(length));
    }

    // The string-table entry nID of the resource module (the language file) or the program.
    BOOL LoadString(UINT nID) {
        std::wstring text;
        if (!afx::LoadResourceString(nID, text)) {
            m_s.clear();
            return FALSE;
        }
        *this = text.c_str();
        return TRUE;
    }

    template <class... Args> void Format(PCXSTR format, const Args&... args) {
        if constexpr (kWide)
            m_s = win32::FormatW(format, args...);
        else
            m_s = win32::FormatA(format, args...);
    }
    template <class... Args> void AppendFormat(PCXSTR format, const Args&... args) {
        if constexpr (kWide)
            win32::AppendFormatW(m_s, format, args...);
        else
            win32::AppendFormatA(m_s, format, args...);
    }

private:
    static std::basic_string_view<Ch> View(PCXSTR text) {
        return text ? std::basic_string_view<Ch>(text) : std::basic_string_view<Ch>();
    }
    static size_t Length(const wchar_t* s) { return wcslen(s); }
    static size_t Length(const char* s) { return strlen(s); }
    static size_t Length(const wchar_t* s, size_t max) { return wcsnlen(s, max); }
    static size_t Length(const char* s, size_t max) { return strnlen(s, max); }
    static int Index(size_t pos, int absent = -1) {
        return pos == StringType::npos ? absent : static_cast<int>(pos);
    }
    static bool IsSpace(Ch c) {
        if constexpr (kWide)
            return win32::IsSpaceW(c);
        else
            return c == ' ' || (c >= '\t' && c <= '\r');
    }
    static Ch Upper(Ch c) {
        if constexpr (kWide)
            return win32::ToUpper(c);
        else
            return c >= 'a' && c <= 'z' ? static_cast<Ch>(c - 32) : c;
    }
    static Ch Lower(Ch c) {
        if constexpr (kWide)
            return win32::ToLower(c);
        else
            return c >= 'A' && c <= 'Z' ? static_cast<Ch>(c + 32) : c;
    }
    static CStringT Concat(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b) {
        CStringT out;
        out.m_s.reserve(a.size() + b.size());
        out.m_s.append(a);
        out.m_s.append(b);
        return out;
    }
    void AssignOther(PCYSTR text, size_t length) {
        if constexpr (kWide)
            m_s = win32::AnsiToWide(std::string_view(text ? text : "", length));
        else
            m_s = win32::WideToAnsi(std::wstring_view(text ? text : L"", length));
    }
    int InsertView(int index, std::basic_string_view<Ch> text) {
        const int i = std::clamp(index, 0, GetLength());
        m_s.insert(static_cast<size_t>(i), text);
        return GetLength();
    }
    template <class Pred> CStringT& TrimLeftIf(Pred pred) {
        size_t i = 0;
        while (i < m_s.size() && pred(m_s[i]))
            ++i;
        m_s.erase(0, i);
        return *this;
    }
    template <class Pred> CStringT& TrimRightIf(Pred pred) {
        size_t n = m_s.size();
        while (n > 0 && pred(m_s[n - 1]))
            --n;
        m_s.resize(n);
        return *this;
    }

    StringType m_s;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
typedef CStringW CString;

extern template class CStringT<wchar_t>;
extern template class CStringT<char>;

// MFC's array of CString. Indices out of range are the caller's fault: reads answer an
// empty string and writes are dropped, each with a note to the debugger.
class CStringArray {
public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_items.empty() ? TRUE : FALSE; }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // Growing fills with empty strings; the growth step is only a hint here.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1);
    void RemoveAll() { m_items.clear(); }

    const CString& GetAt(INT_PTR index) const;
    CString& ElementAt(INT_PTR index);
    const CString& ElementAt(INT_PTR index) const { return GetAt(index); }
    void SetAt(INT_PTR index, const CString& text);
    CString& operator[](INT_PTR index) { return ElementAt(index); }
    const CString& operator[](INT_PTR index) const { return GetAt(index); }

    INT_PTR Add(const CString& text) {
        m_items.push_back(text);
        return GetSize() - 1;
    }
    // Returns the index of the first appended element.
    INT_PTR Append(const CStringArray& other);
    void Copy(const CStringArray& other);
    // An index past the end grows the array first, as MFC does.
    void InsertAt(INT_PTR index, const CString& text, INT_PTR count = 1);
    void InsertAt(INT_PTR startIndex, const CStringArray* other);
    void RemoveAt(INT_PTR index, INT_PTR count = 1);

private:
    std::vector<CString> m_items;
};
