// The rows of the tray pop-up's two lists: the recently changed files and the transfers in
// progress, their texts, the icon of each file's kind and when the lists are rebuilt or a
// row is updated in place.
#include "TrayPopupDialog.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "WinApp.h"

#include <algorithm>
#include <string>

namespace {

// The name patterns of each kind, tab-separated.
const wchar_t* const kPatterns[kFileKinds] = {
    L"",
    L"*.gif\t*.jpe\t*.jpg\t*.jpeg\t*.png\t*.tif\t*.tiff\t*.bmp",
    L"*.avi\t*.mnv\t*.mnb\t*.3gp\t*.mp4\t*.m4v\t*.odf\t*.o4v\t*.mov\t*.qt\t*.wmv\t*.flv",
    L"*.ogg\t*.aiff\t*.au\t*.raw\t*.wav\t*.flac\t*.la\t*.pac\t*.m4a\t*.tta\t*.wma\t*.mp2\t*.mp3\t*.aac\t*."
    L"mp4\t*.m4p\t*.ra\t*.rm\t*.mid\t*.mp1\t*.msv\t*.dvf\t*.amr\t*.awb",
    L"*.doc\t*.docm\t*.docx",
    L"*.ppt\t*.pptx\t*.pptm\t*.potx\t*.potm\t*.pot\t*.ppsx\t*.ppsm\t*.pps\t*.ppam\t*.ppa",
    L"*.xls\t*.xlk\t*.xlsb\t*.xlsm\t*.xlsx\t*.xlr\t*.xlw\t*.xltm\t*.xlt\t*.xlam\t*.xla",
};
// The icons, in the order they join the image list.
constexpr UINT kKindIcons[kFileKinds] = {IDI_FILE_KIND_OTHER, IDI_FILE_KIND_IMAGE, IDI_FILE_KIND_VIDEO,
                                         IDI_FILE_KIND_AUDIO, IDI_FILE_KIND_WORD,  IDI_FILE_KIND_POWERPOINT,
                                         IDI_FILE_KIND_EXCEL};
// The order names are tested in: audio before video, so "*.mp4" is audio.
constexpr TrayFileKind kTestOrder[] = {kFileImage, kFileAudio,      kFileVideo,
                                       kFileWord,  kFilePowerPoint, kFileExcel};

constexpr ULONGLONG kSecond = 10000000ull;
constexpr ULONGLONG kMinute = 60 * kSecond;
constexpr ULONGLONG kHour = 60 * kMinute;
constexpr ULONGLONG kDay = 24 * kHour;
constexpr ULONGLONG kWeek = 7 * kDay;
constexpr ULONGLONG kMonth = 30 * kDay;
constexpr ULONGLONG kYear = 365 * kDay;
// Below this many seconds a change is "Just now".
constexpr int kJustNowSeconds = 15;
// A display text of this many scaled ANSI bytes or more is cut.
constexpr double kCutBytes = 35;

ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Inserts a tile at the end whose lines are the given columns.
int InsertTile(CListCtrl& list, const CString& text, int image, UINT* columns, int count) {
    int formats[3] = {0, 0, 0};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_COLUMNS | LVIF_COLFMT;
    item.iItem = list.GetItemCount();
    item.pszText = const_cast<LPWSTR>(text.GetString());
    item.iImage = image;
    item.iIndent = 0;
    item.cColumns = static_cast<UINT>(count);
    item.puColumns = columns;
    item.piColFmt = formats;
    return list.InsertItem(&item);
}

} // namespace

void CTrayPopupDialog::PrepareLists(double scale) {
    const int size = TelvaScaled(32, scale);
    if (m_imageList.Create(size, size, ILC_COLOR32 | ILC_MASK, kFileKinds, 1)) {
        for (int kind = 0; kind < kFileKinds; ++kind) {
            // Shared: the image list keeps a copy of each icon.
            auto icon =
                static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kKindIcons[kind]),
                                                IMAGE_ICON, size, size, LR_SHARED));
            m_nFileKindIcons[kind] = icon ? m_imageList.Add(icon) : -1;
        }
    }
    for (CListCtrl* list :
         {static_cast<CListCtrl*>(&m_syncingList), static_cast<CListCtrl*>(&m_recentList)}) {
        list->ModifyStyle(LVS_TYPEMASK, 0);
        list->SetBkColor(RGB(255, 255, 255));
        list->SetTextBkColor(RGB(255, 255, 255));
        list->SetImageList(&m_imageList, LVSIL_NORMAL);
    }
    // The strip where the recent list's horizontal scroll bar would appear is grown below
    // its old bottom and clipped away.
    CRect place, client;
    m_recentList.GetWindowRect(&place);
    ScreenToClient(&place);
    m_recentList.GetClientRect(&client);
    m_recentList.SetWindowPos(nullptr, 0, 0, place.Width(), place.Height() + ::GetSystemMetrics(SM_CYVSCROLL),
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (HRGN region = ::CreateRectRgn(0, 0, client.Width(), client.Height() - 2))
        ::SetWindowRgn(m_recentList.m_hWnd, region, TRUE);
}

void CTrayPopupDialog::LoadFilePatterns() {
    for (int kind = 0; kind < kFileKinds; ++kind) {
        m_FilePatterns[kind].clear();
        std::wstring text = kPatterns[kind];
        size_t start = 0;
        while (start <= text.size()) {
            const size_t tab = text.find(L'\t', start);
            const std::wstring piece =
                text.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start);
            if (!piece.empty())
                m_FilePatterns[kind].push_back(piece.c_str());
            if (tab == std::wstring::npos)
                break;
            start = tab + 1;
        }
    }
}

int CTrayPopupDialog::GetFileKindIcon(const CString& path) const {
    const int other = m_nFileKindIcons[kFileOther];
    if (path.IsEmpty())
        return other;
    for (TrayFileKind kind : kTestOrder)
        for (const CString& pattern : m_FilePatterns[kind])
            if (TelvaUtils::WildcardMatch(pattern, path))
                return m_nFileKindIcons[kind] >= 0 ? m_nFileKindIcons[kind] : other;
    return other;
}

CString CTrayPopupDialog::CutDisplayText(const CString& text) {
    const double limit = kCutBytes * TelvaGetDpiScale();
    const int length = text.GetLength();
    const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes < limit)
        return text;
    std::string ansi(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, ansi.data(), bytes, nullptr, nullptr);
    const int keep = static_cast<int>(limit - 4);
    const int wide = keep > 0 ? ::MultiByteToWideChar(CP_THREAD_ACP, 0, ansi.data(), keep, nullptr, 0) : 0;
    std::wstring back(static_cast<size_t>(wide), L'\0');
    if (wide > 0)
        ::MultiByteToWideChar(CP_THREAD_ACP, 0, ansi.data(), keep, back.data(), wide);
    // A character cut in two at the end comes back as something else: it is left out.
    int count = std::min(wide, length);
    while (count > 0 && back[static_cast<size_t>(count - 1)] != text[count - 1])
        --count;
    return text.Left(count) + L"...";
}

CString CTrayPopupDialog::FormatElapsedTime(const FILETIME& time) {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const bool past = ::CompareFileTime(&time, &now) == -1;
    const double age = past ? static_cast<double>(Ticks(now) - Ticks(time)) : 0.0;
    const struct {
        ULONGLONG unit;
        UINT one, many;
    } steps[] = {
        {kYear, IDS_TRAY_YEAR_AGO, IDS_TRAY_YEARS_AGO}, {kMonth, IDS_TRAY_MONTH_AGO, IDS_TRAY_MONTHS_AGO},
        {kWeek, IDS_TRAY_WEEK_AGO, IDS_TRAY_WEEKS_AGO}, {kDay, IDS_TRAY_DAY_AGO, IDS_TRAY_DAYS_AGO},
        {kHour, IDS_TRAY_HOUR_AGO, IDS_TRAY_HOURS_AGO}, {kMinute, IDS_TRAY_MINUTE_AGO, IDS_TRAY_MINUTES_AGO}};
    CString text;
    for (const auto& step : steps) {
        const int n = static_cast<int>(age / static_cast<double>(step.unit));
        if (n >= 1) {
            text.Format(TelvaLoadString(n == 1 ? step.one : step.many), n);
            return text;
        }
    }
    const int seconds = static_cast<int>(age / static_cast<double>(kSecond));
    if (seconds < kJustNowSeconds)
        return TelvaLoadString(IDS_TRAY_JUST_NOW);
    text.Format(TelvaLoadString(IDS_TRAY_SECONDS_AGO), seconds);
    return text;
}

CString CTrayPopupDialog::FormatTransferStatus(const TransferItem* item) const {
    if (!item || item->strPath.IsEmpty())
        return CString();
    const CString& direction = item->nKind == TRANSFER_ITEM_UPLOAD ? m_strUploading : m_strDownloading;
    if (item->strTimeText == L"00:00:00")
        return direction;
    int hours = 0, minutes = 0, seconds = 0;
    const CString& left = item->strTimeText;
    const int first = left.Find(L':');
    const int second = first >= 0 ? left.Find(L':', first + 1) : -1;
    if (first >= 0 && second >= 0) {
        hours = _wtoi(left.Left(first));
        minutes = _wtoi(left.Mid(first + 1, second - first - 1));
        seconds = _wtoi(left.Mid(second + 1));
    }
    // Minutes are rounded up; sixty of them are not carried into an hour.
    if (seconds > 0)
        ++minutes;
    CString time;
    if (hours > 0 && minutes > 0)
        time.Format(m_strHoursMinutesLeft, hours, minutes);
    else if (hours > 0)
        time.Format(m_strHoursLeft, hours);
    else
        time.Format(m_strMinutesLeft, minutes);
    CString status;
    status.Format(L"%s, %s, %s", direction, item->strSpeedText, time);
    return status;
}

void CTrayPopupDialog::ClearRecentRows() {
    if (!m_recentList.GetSafeHwnd())
        return;
    std::vector<ChangedFileItem*> records;
    for (int i = 0; i < m_recentList.GetItemCount(); ++i)
        records.push_back(reinterpret_cast<ChangedFileItem*>(m_recentList.GetItemData(i)));
    // The rows go first, so no drawing can reach a record that is being freed.
    m_recentList.DeleteAllItems();
    for (ChangedFileItem* record : records) {
        if (!record)
            continue;
        for (CChangedFileBtnCtrl* button : {record->pShareBtn, record->pOpenBtn}) {
            if (button && button->GetSafeHwnd())
                button->DestroyWindow();
            delete button;
        }
        delete record;
    }
}

void CTrayPopupDialog::ClearSyncingRows() {
    if (!m_syncingList.GetSafeHwnd())
        return;
    std::vector<SyncingFileItem*> records;
    for (int i = 0; i < m_syncingList.GetItemCount(); ++i)
        records.push_back(reinterpret_cast<SyncingFileItem*>(m_syncingList.GetItemData(i)));
    m_syncingList.DeleteAllItems();
    for (SyncingFileItem* record : records) {
        if (!record)
            continue;
        if (record->pProgress && record->pProgress->GetSafeHwnd())
            record->pProgress->DestroyWindow();
        delete record->pProgress;
        delete record;
    }
}

LRESULT CTrayPopupDialog::OnRefreshRecentFiles(WPARAM, LPARAM lParam) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (lParam > 0 && window) {
        int canRun = 0;
        const BOOL found = window->FindSessionById(static_cast<UINT32>(lParam), &canRun);
        for (int i = 0; i < m_recentList.GetItemCount(); ++i) {
            auto* record = reinterpret_cast<ChangedFileItem*>(m_recentList.GetItemData(i));
            if (!record || !record->pShareBtn || record->nSessionKey != static_cast<int>(lParam))
                continue;
            const BOOL enabled = record->pShareBtn->IsWindowEnabled();
            if (found && !enabled)
                record->pShareBtn->EnableWindow(TRUE);
            else if (!found && enabled)
                record->pShareBtn->EnableWindow(FALSE);
        }
        return 0;
    }
    ClearRecentRows();
    if (!window)
        return 0;
    std::vector<PathEventRecord> records;
    window->GetRecentChangedFiles(records);
    for (const PathEventRecord& recent : records) {
        if (recent.strPath.IsEmpty())
            continue;
        const CString leaf = TelvaUtils::GetLeafName(recent.strPath, L'\\');
        UINT columns[] = {1, 2};
        const int row = InsertTile(m_recentList, leaf, GetFileKindIcon(recent.strPath), columns, 2);
        if (row < 0)
            continue;
        m_recentList.SetItemText(row, 0, CutDisplayText(leaf));
        m_recentList.SetItemText(row, 1, CutDisplayText(FormatElapsedTime(recent.ftTime)));
        auto* record = new ChangedFileItem;
        record->strPath = recent.strPath;
        record->nSessionKey = static_cast<int>(recent.unSessionID);
        record->ftTime = recent.ftTime;
        m_recentList.SetItemData(row, reinterpret_cast<DWORD_PTR>(record));
    }
    return 0;
}

LRESULT CTrayPopupDialog::OnRefreshSyncingFiles(WPARAM, LPARAM lParam) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (lParam != 0 && window) {
        for (int i = 0; i < m_syncingList.GetItemCount(); ++i) {
            auto* record = reinterpret_cast<SyncingFileItem*>(m_syncingList.GetItemData(i));
            if (!record || record->nKey != lParam)
                continue;
            record->transfer = TransferItem();
            if (window->CopyTransfer(lParam, record->transfer)) {
                m_syncingList.SetItemText(i, 2, FormatTransferStatus(&record->transfer));
                return 0;
            }
            break;
        }
    }
    const int before = m_syncingList.GetItemCount();
    ClearSyncingRows();
    if (window) {
        for (const auto& [key, item] : window->CopyTransferTable()) {
            if (key == 0)
                continue;
            UINT columns[] = {1, 2, 3};
            const int row = InsertTile(m_syncingList, TelvaUtils::GetLeafName(item.strPath, L'\\'),
                                       GetFileKindIcon(item.strPath), columns, 3);
            if (row < 0)
                continue;
            m_syncingList.SetItemText(row, 1, L" ");
            m_syncingList.SetItemText(row, 2, FormatTransferStatus(&item));
            auto* record = new SyncingFileItem;
            record->nKey = key;
            record->transfer = item;
            m_syncingList.SetItemData(row, reinterpret_cast<DWORD_PTR>(record));
        }
    }
    if (m_syncingList.GetItemCount() < before) {
        m_syncingList.Invalidate(TRUE);
        m_syncingList.UpdateWindow();
    }
    if (CWnd* separator = GetDlgItem(IDC_TRAY_SEPARATOR)) {
        CRect line;
        separator->GetWindowRect(&line);
        ScreenToClient(&line);
        InvalidateRect(&line, TRUE);
        UpdateWindow();
    }
    UpdateStatusLine();
    return 0;
}
