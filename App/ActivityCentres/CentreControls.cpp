/*
 * Gives the activity centres' pages common helpers that dress their controls, and a way to run a
 * long job while the page waits. The helpers keep no state of their own: they act on the controls,
 * fonts and brushes the caller passes in. RunWorker hands a copy of the job to a new thread, shows
 * a please-wait dialog if the job is not done in time, and returns after the thread has ended. The
 * thread's closing message goes to the page, which reaches the open dialog through the wait slot.
 */
#include "CentreControls.h"

#include "CentreResource.h"
#include "DpiScale.h"
#include "KestComboBox.h"
#include "MainWindowService.h"
#include "SearchEdit.h"
#include "SessionService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "WaitDlg.h"

#include "MFCButton.h"
#include "WinApp.h"

#include <memory>
#include <vector>

namespace {

// The worker's thread routine: the job runs, the page hears that it is done.
struct WorkerJob {
    std::function<void()> work;
    HWND page = nullptr;
};

// The thread owns the job and frees it on return. The message is posted after the work, so a page
// that receives it can count on the work being complete.
DWORD WINAPI CentreWorker(LPVOID parameter) {
    std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(parameter));
    job->work();
    ::PostMessageW(job->page, WM_TELVA_CENTRE_WORKER_DONE, 0, 0);
    return 0;
}

} // namespace

namespace centreui {

// LR_SHARED is not given, so each call makes a new icon that whoever takes it has to destroy.
HICON LoadIconAt(UINT id, int width, int height) {
    return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, width,
                                           height, LR_DEFAULTCOLOR));
}

void MakeFont(CFont& font, int pixels, int weight) {
    LOGFONTW lf{};
    // A negative height asks for the character height without the internal leading: 12 pixels at a
    // display scale of 1.5 become -18.
    lf.lfHeight = -TelvaScaled(pixels);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, L"Tahoma");
    font.CreateFontIndirect(&lf);
}

CRect ChildRectOf(CWnd& parent, CWnd* child) {
    CRect rect;
    if (!child)
        return rect;
    child->GetWindowRect(&rect);
    parent.ScreenToClient(&rect);
    return rect;
}

void FillNasBox(CComboBox& box, IConnectionService* preselected, bool withAll) {
    box.ResetContent();
    if (withAll) {
        const int all = box.AddString(TelvaLoadString(IDS_LOG_ACTION_ALL));
        if (all >= 0)
            box.SetItemData(all, 0);
    }
    std::vector<IConnectionService*> connections;
    if (IMainWindowService* window = TelvaGetMainWindow())
        connections = window->GetConnections();
    // This stays -1 when the preselected connection is null, has no name or is no longer in the
    // list; the first entry is selected then.
    int chosen = -1;
    for (IConnectionService* connection : connections) {
        const CString name = connection ? connection->GetDisplayName() : CString();
        if (name.IsEmpty())
            continue;
        // The entry keeps the connection's number, which the reload and the actions look
        // up again: a connection removed meanwhile is then not found.
        const int item = box.AddString(name);
        if (item < 0)
            continue;
        box.SetItemData(item, connection->GetConnectionID());
        if (connection == preselected)
            chosen = item;
    }
    box.SetCurSel(chosen >= 0 ? chosen : 0);
    AdjustComboDropWidth(&box);
}

void SetSearchButton(CSearchEdit& edit, int kind) {
    if (kind == CBtnCtrl::KindClear) {
        const int side = TelvaScaled(8);
        edit.SetButtonImage(kind, LoadIconAt(IDI_MESSAGE_BOX_CLOSE, side, side),
                            LoadIconAt(IDI_MESSAGE_BOX_CLOSE_HOT, side, side), nullptr);
    } else {
        const int side = TelvaScaled(15);
        edit.SetButtonImage(kind, LoadIconAt(IDI_CENTRE_SEARCH, side, side),
                            LoadIconAt(IDI_CENTRE_SEARCH_HOT, side, side), nullptr);
    }
}

HBRUSH ControlColours(CDC* pDC, UINT nCtlColor, COLORREF text, const CBrush& background, HBRUSH base) {
    const HBRUSH brush = static_cast<HBRUSH>(background.GetSafeHandle());
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
    case CTLCOLOR_STATIC:
        pDC->SetTextColor(text);
        // The returned brush paints the background, and the transparent mode keeps the text from
        // covering it with a colour of its own.
        pDC->SetBkMode(TRANSPARENT);
        return brush;
    default:
        return brush ? brush : base;
    }
}

void SetPagerButtons(CMFCButton& refresh, CMFCButton& first, CMFCButton& previous, CMFCButton& next,
                     CMFCButton& last) {
    struct ImageButton {
        CMFCButton* button;
        UINT normal, hot, tip;
        int width;
    } const buttons[] = {
        {&refresh, IDI_CENTRE_REFRESH, IDI_CENTRE_REFRESH_HOT, IDS_CENTRE_REFRESH, 17},
        {&first, IDI_CENTRE_FIRST, IDI_CENTRE_FIRST_HOT, IDS_CENTRE_FIRST_PAGE, 9},
        {&previous, IDI_CENTRE_PREVIOUS, IDI_CENTRE_PREVIOUS_HOT, IDS_CENTRE_PREVIOUS_PAGE, 7},
        {&next, IDI_CENTRE_NEXT, IDI_CENTRE_NEXT_HOT, IDS_CENTRE_NEXT_PAGE, 8},
        {&last, IDI_CENTRE_LAST, IDI_CENTRE_LAST_HOT, IDS_CENTRE_LAST_PAGE, 10},
    };
    for (const ImageButton& b : buttons) {
        const int w = TelvaScaled(b.width), h = TelvaScaled(14);
        // The TRUE is the auto-destroy argument, which leaves freeing the loaded icons to the
        // button.
        b.button->SetImage(LoadIconAt(b.normal, w, h), TRUE, LoadIconAt(b.hot, w, h));
        b.button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        b.button->m_bTransparent = TRUE;
        b.button->SetTooltip(TelvaLoadString(b.tip));
    }
}

void DrawCellText(CDC& dc, const CString& text, const CRect& cell, int h, COLORREF colour) {
    dc.SetTextColor(colour);
    dc.SetBkMode(TRANSPARENT);
    // The height is negative, so the subtraction moves the text down: h = -12 gives -13 / 2 = -6
    // and a top of cell.top + 8.
    CRect r(cell.left + 10, cell.top + 2 - (h - 1) / 2, cell.right - 3, cell.bottom);
    dc.DrawText(text, &r, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
}

BOOL RunWorker(CWnd& page, const std::function<void()>& work, DWORD firstWaitMs, const CString& message,
               CDialog*& waitSlot) {
    // The job holds its own copy of the function, but anything the function captured by reference
    // still belongs to the caller; it stays valid because this call outlasts the thread. Once the
    // thread has started it owns the job, so only a failed start deletes it here.
    auto* job = new WorkerJob{work, page.GetSafeHwnd()};
    HANDLE thread = ::CreateThread(nullptr, 0, CentreWorker, job, 0, nullptr);
    if (!thread) {
        delete job;
        return FALSE;
    }
    // A job that ends within firstWaitMs shows no dialog. This wait handles no messages, so the
    // page stands still meanwhile, and the done message then reaches the page with no dialog to
    // end.
    if (firstWaitMs == 0 || ::WaitForSingleObject(thread, firstWaitMs) == WAIT_TIMEOUT) {
        CWaitDlg wait(&page, nullptr, FALSE);
        wait.SetMessage(message);
        // The slot points to a local object, so it has to be cleared before that object goes out
        // of scope.
        waitSlot = &wait;
        // The worker may have ended just now: its message is waiting and ends the dialog.
        wait.DoModal();
        waitSlot = nullptr;
    }
    // The results are taken only once the worker has ended.
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return TRUE;
}

} // namespace centreui
