// The recently changed files that the tray pop-up lists: added as the sessions finish
// transfers and make placeholders, dropped when their file or pair is gone. The list is
// kept under the controller lock, as everywhere it is read or stored.
#include "TelvaDlg.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>

namespace {

// Tells the tray pop-up to show its list of recent files again.
constexpr UINT kRecentFilesChanged = WM_USER + 2900;

bool Valid(const PathEventRecord& entry) {
    return entry.unSessionID != 0 && !entry.strPath.IsEmpty();
}

} // namespace

void CTelvaDlg::AddRecentChange(const PathEventRecord* pEntry, BOOL bMore) {
    if (!pEntry || !Valid(*pEntry) || m_bExiting)
        return;
    Lock();
    std::erase_if(m_ChangedFileHistory,
                  [&](const PathEventRecord& e) { return e.strPath == pEntry->strPath; });
    const size_t limit = m_dwHistoryMaxCount;
    while (!m_ChangedFileHistory.empty() && m_ChangedFileHistory.size() >= limit)
        m_ChangedFileHistory.erase(m_ChangedFileHistory.begin());
    m_ChangedFileHistory.push_back(*pEntry);
    Unlock();
    // The pop-up draws the list only on its tab of recent files and ignores the message on
    // the others.
    if (!bMore && m_hTrayPopupWnd && ::IsWindow(m_hTrayPopupWnd) && ::IsWindowVisible(m_hTrayPopupWnd))
        ::PostMessageW(m_hTrayPopupWnd, kRecentFilesChanged, 0, 0);
}

void CTelvaDlg::AddRecentChanges(std::vector<PathEventRecord> entries) {
    std::erase_if(entries, [](const PathEventRecord& e) { return !Valid(e); });
    if (entries.empty() || m_bExiting)
        return;
    const size_t limit = m_dwHistoryMaxCount;
    if (entries.size() > limit)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(limit));
    Lock();
    if (entries.size() == limit) {
        m_ChangedFileHistory.clear();
    } else {
        while (!m_ChangedFileHistory.empty() && m_ChangedFileHistory.size() > limit - entries.size())
            m_ChangedFileHistory.erase(m_ChangedFileHistory.begin());
    }
    // A path listed already keeps its older entry too: the batch comes from one pass that
    // names each file once.
    m_ChangedFileHistory.insert(m_ChangedFileHistory.end(), entries.begin(), entries.end());
    Unlock();
    if (m_hTrayPopupWnd && ::IsWindow(m_hTrayPopupWnd))
        m_bPopupListDirty = TRUE;
}

void CTelvaDlg::RemoveRecentPath(const CString& strPath) {
    if (strPath.IsEmpty() || m_bExiting)
        return;
    Lock();
    const size_t before = m_ChangedFileHistory.size();
    auto listed = std::find_if(m_ChangedFileHistory.begin(), m_ChangedFileHistory.end(),
                               [&](const PathEventRecord& e) { return e.strPath == strPath; });
    if (listed != m_ChangedFileHistory.end())
        m_ChangedFileHistory.erase(listed);
    const bool removed = m_ChangedFileHistory.size() != before;
    Unlock();
    if (removed)
        UpdateChangedFileHistory();
}

void CTelvaDlg::GetRecentChangedFiles(std::vector<PathEventRecord>& out) {
    out.clear();
    Lock();
    bool removed = false;
    for (size_t i = m_ChangedFileHistory.size(); i-- > 0;) {
        const PathEventRecord& entry = m_ChangedFileHistory[i];
        BOOL present = FALSE;
        if (FindSessionById(entry.unSessionID, nullptr) &&
            NorbIsPathPresent(nullptr, 2, entry.strPath, FALSE, FALSE, L"", nullptr, &present) == 0 &&
            present) {
            out.push_back(entry);
        } else {
            m_ChangedFileHistory.erase(m_ChangedFileHistory.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    Unlock();
    if (removed)
        UpdateChangedFileHistory();
}
