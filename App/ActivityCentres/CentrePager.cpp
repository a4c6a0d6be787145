/*
 * Works out which page of a list is current and puts that on the page's controls. Count takes the
 * row total and keeps the current page in range, FirstRow and EndRow then give the rows to show,
 * Settle fixes the final numbers and ShowOn writes them out. The paging buttons and the page box
 * change the current page number but load nothing: the caller reloads when they return TRUE. The
 * rows-per-page choice is kept in the current user's registry, apart from the pager's members.
 */
#include "CentrePager.h"

#include "ApplicationService.h"
#include "TelvaStringTable.h"

#include "Afx.h"
#include "Win32.h"

#include <climits>
#include <cwchar>
#include <cwctype>

namespace {

constexpr int kRowsPerPageChoices[] = {10, 20, 50, 75, 100, 500, 1000};
constexpr int kDefaultRowsPerPage = 100;
constexpr int kCounterGap = 10;

// ReadSmartDeleteWidths takes its column widths from this same key.
CString CentreKeyPath() {
    return TelvaGetRegistryRoot() + L"\\SmartDeleteCenter";
}

// The number at the start of the text as the C library reads one (blanks, a sign, digits);
// 0 when there is none. Too large a number stays past every page count.
long long LeadingNumber(const CString& text) {
    const wchar_t* p = text.GetString();
    while (*p && std::iswspace(*p))
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-')
        negative = *p++ == L'-';
    long long value = 0;
    // Digits past the limit are dropped, so the value cannot overflow; by then it is above 4 *
    // 10^17 and still past any int page count. "12abc" gives 12 and "-3" gives -3.
    for (; *p >= L'0' && *p <= L'9'; ++p)
        if (value < LLONG_MAX / 20)
            value = value * 10 + (*p - L'0');
    return negative ? -value : value;
}

} // namespace

BOOL CActivityPager::PageFromBox(const CString& text, int pageCount, int& page) {
    if (text.IsEmpty())
        return FALSE;
    page = RefreshPageFromBox(text, pageCount);
    return TRUE;
}

BOOL CActivityPager::EnterPageBox(CWnd& box) {
    CString text;
    box.GetWindowText(text);
    int page = m_nCurrentPage;
    const BOOL typed = PageFromBox(text, m_nPageCount, page);
    CString shown;
    shown.Format(L"%d", m_nCurrentPage);
    // The box gets the old page number even when the page is about to change; ShowOn writes the
    // new one. On page 3 of 8, typing 20 makes page 8 current while the box reads 3 until then.
    box.SetWindowText(shown);
    return typed && Go(page);
}

int CActivityPager::RefreshPageFromBox(const CString& text, int pageCount) {
    const long long n = LeadingNumber(text);
    // With 7 pages, "0" and "abc" give 1, "5" gives 5, and both "9" and "-2" give 7.
    if (n == 0)
        return 1;
    // Compared as unsigned: a negative number is past the last page.
    if (n < 0 || n > pageCount)
        return pageCount < 1 ? 1 : pageCount;
    return static_cast<int>(n);
}

void CActivityPager::Count(int total) {
    m_nTotal = total < 0 ? 0 : total;
    // Rounds up: 200 rows at 100 a page make 2 pages, 201 make 3. Without rows per page there are
    // 0 pages and no division by zero.
    m_nPageCount = m_nRowsPerPage > 0 ? (m_nTotal + m_nRowsPerPage - 1) / m_nRowsPerPage : 0;
    // The upper limit has to come first: with 0 pages the current page drops to 0 and the next
    // test lifts it back to 1.
    if (m_nPageCount < m_nCurrentPage)
        m_nCurrentPage = m_nPageCount;
    if (m_nCurrentPage < 1)
        m_nCurrentPage = 1;
}

int CActivityPager::FirstRow() const {
    return m_nRowsPerPage > 0 ? m_nRowsPerPage * (m_nCurrentPage - 1) : 0;
}

int CActivityPager::EndRow() const {
    if (m_nRowsPerPage <= 0)
        return 0;
    // The product is taken in 64 bits and then cut to the total: 250 rows at 100 a page give 300
    // for page 3, which becomes 250.
    const long long end = static_cast<long long>(m_nRowsPerPage) * m_nCurrentPage;
    return static_cast<int>(end < m_nTotal ? end : m_nTotal);
}

void CActivityPager::Settle() {
    if (m_nTotal == 0) {
        // Count leaves 0 pages for an empty list, so this has to run after it for the page count
        // to show 1.
        m_nCurrentPage = m_nPageCount = 1;
        return;
    }
    if (m_nCurrentPage >= m_nPageCount)
        m_nCurrentPage = m_nPageCount;
}

CString CActivityPager::PageCountText() const {
    CString text;
    text.Format(TelvaLoadString(IDS_CENTRE_PAGE_COUNT), m_nPageCount);
    return text;
}

CString CActivityPager::CounterText() const {
    if (m_nTotal == 0)
        return TelvaLoadString(IDS_CENTRE_NO_DATA);
    CString text;
    // FirstRow counts from 0 and needs the 1 added; EndRow is one past the last row and so already
    // is its 1-based number. Page 3 of 250 rows at 100 a page reads 201 to 250.
    text.Format(TelvaLoadString(IDS_CENTRE_COUNTER), FirstRow() + 1, EndRow(), m_nTotal);
    return text;
}

void CActivityPager::ShowOn(CWnd& page, const CentrePagerIds& ids) const {
    const auto enable = [&page](UINT id, BOOL on) {
        if (CWnd* button = page.GetDlgItem(id))
            button->EnableWindow(on);
    };
    enable(ids.first, CanGoBack());
    enable(ids.previous, CanGoBack());
    enable(ids.next, CanGoOn());
    enable(ids.last, CanGoOn());
    CString number;
    number.Format(L"%d", m_nCurrentPage);
    page.SetDlgItemText(ids.pageBox, number);
    page.SetDlgItemText(ids.pageCount, PageCountText());
    CWnd* counter = page.GetDlgItem(ids.counter);
    if (!counter)
        return;
    const CString text = CounterText();
    counter->SetWindowText(text);
    CWnd* line = ids.counterRightOf ? page.GetDlgItem(ids.counterRightOf) : nullptr;
    if (line) {
        // A new DC holds the system font, so the control's own font is selected for measuring, and
        // the old one is put back before the DC goes.
        CClientDC dc(counter);
        CFont* old = dc.SelectObject(counter->GetFont());
        const int width = dc.GetTextExtent(text).cx;
        dc.SelectObject(old);
        CRect place, edge;
        counter->GetWindowRect(&place);
        line->GetWindowRect(&edge);
        page.ScreenToClient(&place);
        page.ScreenToClient(&edge);
        // The right edge is fixed and the text grows to the left: with the line at 700 and a text
        // 180 wide, the counter runs from 510 to 690.
        place.right = edge.left - kCounterGap;
        place.left = place.right - width;
        counter->MoveWindow(&place);
    }
    if (CWnd* count = page.GetDlgItem(ids.pageCount))
        count->Invalidate();
    counter->Invalidate();
}

int CActivityPager::FillRowsPerPage(CComboBox& box, int rows) {
    box.ResetContent();
    int chosen = -1, fallback = -1;
    for (int choice : kRowsPerPageChoices) {
        CString text;
        text.Format(L"%d", choice);
        const int item = box.AddString(text);
        if (item < 0)
            continue;
        box.SetItemData(item, static_cast<DWORD_PTR>(choice));
        if (choice == rows)
            chosen = item;
        if (choice == kDefaultRowsPerPage)
            fallback = item;
    }
    // A number outside the choices, such as 30, selects 100. The caller should go on with the
    // returned number, not with the one it passed.
    box.SetCurSel(chosen >= 0 ? chosen : fallback);
    return SelectedRowsPerPage(box);
}

int CActivityPager::SelectedRowsPerPage(CComboBox& box) {
    const int item = box.GetSafeHwnd() ? box.GetCurSel() : CB_ERR;
    // With 0 rows per page Count finds no pages, and FirstRow and EndRow give an empty range.
    return item == CB_ERR ? 0 : static_cast<int>(box.GetItemData(item));
}

int CActivityPager::ReadSelFileNumber() {
    DWORD value = 0, size = sizeof(value);
    // A value of any type but REG_DWORD fails here and gives the default too. A DWORD is returned
    // as stored, and FillRowsPerPage matches it to the choices.
    if (RegGetValueW(HKEY_CURRENT_USER, CentreKeyPath(), L"SelFileNumber", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return kDefaultRowsPerPage;
    return static_cast<int>(value);
}

void CActivityPager::WriteSelFileNumber(int rows) {
    HKEY key = nullptr;
    // This creates the key if it does not exist yet, so a first choice is kept as well.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CentreKeyPath(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = static_cast<DWORD>(rows);
    RegSetValueExW(key, L"SelFileNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}
