// The pager of the activity centres' lists (the smart-delete and sync-error centres, the log
// centre and the special-character list): which page a typed page number means, the page
// count and the rows a page shows for a total, the texts of the counter and of the page
// count, which paging buttons can be used, and the rows-per-page choice the centres share
// (`SelFileNumber` under the registry root's "\SmartDeleteCenter").
#pragma once

#include "CString.h"
#include "WinTypes.h"

class CComboBox;
class CWnd;

// The control ids a page's pager is made of.
struct CentrePagerIds {
    UINT first, previous, next, last; // the paging buttons
    UINT pageBox, pageCount, counter; // the page number, "/ n" and the row counter
    UINT counterRightOf;              // the counter's right edge is 10 pixels left of it (0: not moved)
};

class CActivityPager {
public:
    // The current page (1-based), the page count and the rows of the last redisplay.
    int m_nCurrentPage = 1;
    int m_nPageCount = 1;
    int m_nTotal = 0;
    int m_nRowsPerPage = 100;

    // The page that Enter in the page box goes to: an empty box keeps the page (FALSE);
    // otherwise the text read as a decimal number, 0 or no number being page 1 and a number
    // past the page count (a negative one too) the last page.
    static BOOL PageFromBox(const CString& text, int pageCount, int& page);
    // Refresh reads the box by the same rule, but an empty box is page 1.
    static int RefreshPageFromBox(const CString& text, int pageCount);

    // Counts the pages for `total` rows, keeping the current page within them.
    void Count(int total);
    // The rows of the current page: positions [FirstRow, EndRow) of the shown sequence.
    int FirstRow() const;
    int EndRow() const;
    // After a redisplay: no rows is page 1 of 1. The current page at or past the last
    // becomes the last.
    void Settle();

    CString PageCountText() const; // "/ %d"
    CString CounterText() const;   // "Display item: %d-%d, Total: %d" or "No data to display"
    // The paging buttons: TRUE when the current page changed (the page is to be loaded).
    BOOL GoFirst() { return Go(1); }
    BOOL GoPrevious() { return m_nCurrentPage >= 2 && Go(m_nCurrentPage - 1); }
    BOOL GoNext() { return m_nCurrentPage < m_nPageCount && Go(m_nCurrentPage + 1); }
    BOOL GoLast() { return Go(m_nPageCount); }
    // Enter in the page box: the box shows the current page again, and the page it names
    // becomes current (TRUE when that changed the page).
    BOOL EnterPageBox(CWnd& box);
    BOOL CanGoBack() const { return m_nTotal > 0 && m_nCurrentPage > 1; }
    BOOL CanGoOn() const { return m_nTotal > 0 && m_nCurrentPage < m_nPageCount; }

    // Shows the state on the page's controls: the buttons enabled, the page number, the page
    // count and the counter, sized to its text on one line.
    void ShowOn(CWnd& page, const CentrePagerIds& ids) const;

    // The rows-per-page choices ("10" ... "1000", each with its number as item data), the
    // entry of `rows` selected (else "100"); the number of the selected entry.
    static int FillRowsPerPage(CComboBox& box, int rows);
    // The selected entry's number; 0 when none is selected.
    static int SelectedRowsPerPage(CComboBox& box);
    // `SelFileNumber`: 100 when the key or the value cannot be read; a failed write is ignored.
    static int ReadSelFileNumber();
    static void WriteSelFileNumber(int rows);

private:
    BOOL Go(int page) {
        if (page == m_nCurrentPage)
            return FALSE;
        m_nCurrentPage = page;
        return TRUE;
    }
};
