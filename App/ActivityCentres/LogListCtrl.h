// The report list of the log centre's file-update page. The history fills its rows and
// registers its link cells; the list owns every link record it is given. It draws every cell
// itself (grid lines, link colour, the selected row), shows the hand over link cells, and
// turns clicks on them into the page's actions: open the item, tell that it is gone, restore
// a deleted item, explain a failed row in the help pop-up. A header click sorts the history
// by that column and has the page load the current page again.
#pragma once

#include "HeaderCtrls.h"
#include "LinkItem.h"
#include "PromptDialogs.h"

#include "Afx.h"

class CLogBase;

// Sent (synchronously) to the list's parent after a header click: reload the current page.
#define WM_TELVA_LOG_RELOAD (WM_USER + 2116)
// Posted to the parent with an owned copy (new[]) of a text in lParam, wParam the folder
// flag: the item to restore ("<local path>[\t<NAS-side path>]"), the item that is gone.
#define WM_TELVA_LOG_RESTORE (WM_USER + 3450)
#define WM_TELVA_LOG_ITEM_GONE (WM_USER + 3451)
// The help pop-up's "here": synchronise the hovered path again.
#define WM_TELVA_LOG_SYNC_AGAIN (WM_USER + 2142)

// What the mouse is over: the link cell's record, copied at each move.
struct LogHoverState {
    BOOL bValid = FALSE;
    CString strLinkPath, strLocalPath, strOldPath;
    BOOL bIsFolder = FALSE;
    int nConnectionID = -1, nSessionID = -1;
    int nUpdateFrom = 0, nOperation = 0, nErrorKind = 0, nMaxFileCount = 0;
    CString strNasName, strNasPath;
};

class CLogListCtrl : public CListCtrl {
public:
    CLogListCtrl() = default;
    ~CLogListCtrl() override;
    CLogListCtrl(const CLogListCtrl&) = delete;
    CLogListCtrl& operator=(const CLogListCtrl&) = delete;

    // The history the list shows and sorts, and the page that owns it (told of clicks and
    // gives the help pop-up its place).
    void Initialise(CLogBase* source, CWnd* owner);

    // Makes the cell a link cell with this record (owned from now on); a record the cell
    // had is deleted first. A null record only removes the cell's link.
    void SetCellLink(int row, int column, CLinkItem* pLinkItem);
    // The cell's record, or null.
    CLinkItem* FindCellLink(int row, int column) const;
    // Deletes every link record.
    void DeleteAllCellLinks();
    int GetCellLinkCount() const { return m_CellLinks.Count(); }

    // The cell's rectangle in the list's client area: column 0 ends where column 1 begins.
    BOOL GetCellRect(int row, int column, CRect& rect) const;
    const LogHoverState& Hover() const { return m_hover; }
    // The help pop-up's prompt (its text, link kind and place as last shown).
    const DetailsBalloonPrompt& HelpPrompt() const { return m_help; }
    void HideHelp();
    // The dialog service that shows the help pop-up (null: none is shown).
    IPromptDialogService* m_pDialogs = nullptr;

    // The look of link cells (underlined, with the hand cursor) and of plain ones.
    CLinkProperties m_LinkLook;
    CLinkProperties m_PlainLook;
    CListHeaderCtrl m_header;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // The row and column under the point; FALSE when none.
    BOOL HitCell(CPoint point, int& row, int& column) const;
    void DrawCell(CDC& dc, int row, int column, const CRect& cell);
    void OpenItem(int column);
    void ShowHelp(const CLinkItem& link);
    void PostText(UINT message, WPARAM wParam, const CString& text);

    CCellLinks m_CellLinks;
    CLogBase* m_pSource = nullptr;
    CWnd* m_pOwner = nullptr;
    LogHoverState m_hover;
    DetailsBalloonPrompt m_help;
    CFont m_fontCell;
};
