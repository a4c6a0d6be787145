/*
 * Runs an import on a worker thread with its own message loop. InitInstance checks the session,
 * opens the drive where one is given and posts the run message; the handler shows the wizard and
 * starts a camera import or a device import. Each copy gets a modeless window that is posted to
 * the main window, and the engine then calls the static progress functions, which filter, rename
 * and skip files. m_lock guards the current dialog and the list of copy windows, while m_nCancel
 * is handed to the engine calls. The thread ends at once when no copy started, otherwise after the
 * last copy has reported back.
 */
#include "CameraImportThread.h"

#include "ApplicationService.h"
#include "BackManager.h"
#include "CameraImportConfigDlg.h"
#include "CameraImportPages.h"
#include "CopyDlg.h"
#include "ImportResource.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Files.h"
#include "Sync.h"
#include "Time.h"
#include "User.h"

#include <cwctype>

namespace {

// These ids go through TelvaLoadString. 461 and 469 serve twice in a device import: as the title
// of the copy window and, with "..." added, as its status text.
constexpr UINT kStringImportDone = 199;
constexpr UINT kStringImportTitle = 195;
constexpr UINT kStringNothingNew = 200;
constexpr UINT kStringSynchronizing = 190;
constexpr UINT kStringAccessDenied = 169;
constexpr UINT kStringNoMibbleShare = 470;
constexpr UINT kStringConnectionFailed = 473;
constexpr UINT kStringCannotConnect = 474;
constexpr UINT kStringNoNewFiles = 459;
constexpr UINT kStringInternalImported = 460;
constexpr UINT kStringImporting = 461;
constexpr UINT kStringInternalUploaded = 466;
constexpr UINT kStringSDUploaded = 467;
constexpr UINT kStringSDImported = 468;
constexpr UINT kStringUploading = 469;

// Conflicted names tried for one device file before it is left out.
constexpr int kMostConflictNames = 10000;

// An empty path becomes the separator alone; "E:" becomes "E:\" and "E:\" stays as it is, so
// callers can append a name without checking.
CString WithSeparator(CString path, WCHAR separator) {
    if (path.IsEmpty() || path[path.GetLength() - 1] != separator)
        path += separator;
    return path;
}

// The array is taken by reference, so a field of another size does not compile. FALSE means that
// the text was not accepted, and most callers then give up that copy.
BOOL PutPath(WCHAR (&field)[SYNC_PATH_INFO_PATH_CHARS], const CString& text) {
    return SetSyncPathText(field, text) == 0;
}

// An EXIF date the way cameras write it ("YYYY:MM:DD hh:mm:ss"): only such a text names a
// file. The block is the card's, and anything else in it (a separator, "..") would put the
// copy somewhere else.
BOOL IsExifDateText(const CString& text) {
    // A 9 in the form stands for any digit and the other characters must match exactly.
    // "2023:07:14 09:05:30" passes, "2023-07-14 09:05:30" fails at index 4.
    static const wchar_t kForm[] = L"9999:99:99 99:99:99";
    if (text.GetLength() != 19)
        return FALSE;
    for (int i = 0; i < 19; ++i) {
        const wchar_t c = text[i];
        if (kForm[i] == L'9' ? !(c >= L'0' && c <= L'9') : c != kForm[i])
            return FALSE;
    }
    return TRUE;
}

// The null zone means the one the computer is set to. When either conversion fails the result is
// FALSE and local must not be used.
BOOL LocalTimeOf(const FILETIME& time, SYSTEMTIME& local) {
    SYSTEMTIME utc{};
    return ::FileTimeToSystemTime(&time, &utc) && ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

CBackManager* JobManager() {
    IApplicationService* app = TelvaGetApp();
    return app ? app->GetBackManager() : nullptr;
}

} // namespace

IMPLEMENT_DYNCREATE(CCameraImportThread, CWinThread)

BEGIN_MESSAGE_MAP(CCameraImportThread, CWinThread)
ON_THREAD_MESSAGE(WM_IMPORT_RUN, &CCameraImportThread::OnStartImport)
ON_THREAD_MESSAGE(WM_IMPORT_CANCEL, &CCameraImportThread::OnCancelImport)
ON_THREAD_MESSAGE(WM_IMPORT_COPY_CLOSED, &CCameraImportThread::OnCopyFinished)
END_MESSAGE_MAP()

CCameraImportThread::CCameraImportThread() : m_DriveRecord{}, m_TargetRecord{} {
    ::InitializeCriticalSection(&m_lock);
}

CCameraImportThread::~CCameraImportThread() {
    ::DeleteCriticalSection(&m_lock);
}

void CCameraImportThread::SetCurrentDialog(CWnd* dialog) {
    ::EnterCriticalSection(&m_lock);
    m_pCurrentDialog = dialog;
    ::LeaveCriticalSection(&m_lock);
}

CWnd* CCameraImportThread::GetCurrentDialog() {
    ::EnterCriticalSection(&m_lock);
    CWnd* dialog = m_pCurrentDialog;
    ::LeaveCriticalSection(&m_lock);
    return dialog;
}

// ---------------------------------------------------------------------------------------
// Start and end

int CCameraImportThread::OpenLocalTree(SyncPathInfo& record, const CString& root) {
    // The folder check comes before the record is touched, so a root that is missing or is a file
    // leaves the caller's record unchanged. A path that exists but is no folder gives
    // ERROR_DIRECTORY.
    BOOL folder = FALSE;
    int code = NorbIsPathDirectory(nullptr, 2, root, FALSE, L"", &m_nCancel, &folder);
    if (code != 0 || !folder)
        return code != 0 ? code : ERROR_DIRECTORY;
    // From here on an early return leaves a freshly reset record, so no handle of an earlier
    // connection stays in it.
    record = SyncPathInfo{};
    if (!PutPath(record.szPath, root) || !PutPath(record.szConnectPath, root))
        return ERROR_FILENAME_EXCED_RANGE;
    record.nConnectionType = 0;
    record.nPathType = 2;
    record.nScheme = 0;
    record.nReserved = 2;
    record.wPathSymbol = L'\\';
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword, userAgent, clientVersion;
    // Without a main window the proxy mode stays 0 and the texts stay empty; the connection is
    // still tried.
    if (m_pMainWindow) {
        m_pMainWindow->GetProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
        userAgent = m_pMainWindow->GetUserAgent();
        clientVersion = m_pMainWindow->GetClientVersion();
    }
    IConnectionService* connection = m_pImportSession ? m_pImportSession->GetConnection() : nullptr;
    const CString engineText = connection ? connection->GetSlaveID() : CString();
    code = NorbOpenConnection(0, record.nReserved, root, L"", L"", proxyMode, proxyServer, proxyUser,
                              proxyPassword, L"", L"", L"", 1, 4, L"", L"", L"", L"", nullptr, &m_nCancel,
                              L"5.0.0", clientVersion, userAgent, engineText, L"", L"", nullptr, FALSE,
                              nullptr, TRUE, nullptr, 0, &record.hConnection, nullptr, nullptr);
    // Callers decide by the handle whether there is something to close, so a failed open must
    // leave it null.
    if (code != 0)
        record.hConnection = nullptr;
    return code;
}

BOOL CCameraImportThread::InitInstance() {
    // When InitInstance returns FALSE, MFC skips the message loop and goes straight to
    // ExitInstance, which still tells the main window if its handle is set.
    if (!m_hMainWnd || !m_pMainWindow || !m_pImportSession ||
        !m_pMainWindow->IsSessionValid(m_pImportSession)) {
        ::PostQuitMessage(2);
        return FALSE;
    }
    // A device request has no drive to open yet: its source folders are known only after the
    // wizard, and StartDeviceImport opens them. The run message is posted, not called, so that the
    // wizard runs from the message loop after this method has returned.
    if (m_bDeviceImportRequest) {
        ::PostThreadMessageW(m_nThreadID, WM_IMPORT_RUN, 0, 0);
        return TRUE;
    }
    if (m_strDrive.IsEmpty()) {
        ::PostQuitMessage(2);
        return FALSE;
    }
    // The separator matters for a bare drive: to Windows "E:" means the current folder of that
    // drive, "E:\" its root.
    m_strDrive = WithSeparator(m_strDrive, L'\\');
    if (OpenLocalTree(m_DriveRecord, m_strDrive) != 0) {
        ::PostQuitMessage(2);
        return FALSE;
    }
    ::PostThreadMessageW(m_nThreadID, WM_IMPORT_RUN, 0, 0);
    return TRUE;
}

int CCameraImportThread::ExitInstance() {
    m_Patterns.clear();
    if (m_DriveRecord.hConnection)
        NorbCloseConnection(&m_DriveRecord.hConnection, 1);
    // Only connections that a copy opened itself are closed here. The camera copy shares the
    // handle of m_DriveRecord, closed just above, and the targets use handles that belong to the
    // session, so closing those as well would release them twice or under their owner.
    for (auto& copy : m_Copies)
        if (copy->bOwnConnection && copy->source.hConnection)
            NorbCloseConnection(&copy->source.hConnection, 1);
    // Posted, not sent: the thread does not wait for the main window while it is ending.
    if (m_hMainWnd)
        ::PostMessageW(m_hMainWnd, WM_USER + 1503, static_cast<WPARAM>(m_nResultCode), 0);
    CWinThread::ExitInstance();
    return m_nResultCode;
}

INT_PTR CCameraImportThread::RunWizard(CCameraImportConfigDlg& wizard, CameraImportChoices& choices) {
    // DoModal returns when the wizard closes. The choices are read only after that, so they hold
    // what the user settled on last.
    const INT_PTR result = wizard.DoModal();
    choices.bDeviceFound = wizard.m_bDeviceFound;
    choices.strDeviceId = wizard.m_strDeviceId;
    // Looks up the chosen device by its id to get its two storage paths. Without a match
    // bDeviceRecord is not set here, and StartDeviceImport starts nothing without it.
    for (int i = 0; i < wizard.m_usb.GetDeviceCount(); ++i) {
        const MibbleDeviceInfo* device = wizard.m_usb.GetDeviceAt(i);
        if (device && device->m_strDeviceId == wizard.m_strDeviceId) {
            choices.bDeviceRecord = TRUE;
            choices.strInternalPath = device->m_strInternalPath;
            choices.strSDPath = device->m_strSDPath;
            break;
        }
    }
    // With no settings page the choices keep the values they were created with.
    if (const CMibbleImportSettings3* settings = wizard.GetSettingsPage()) {
        choices.bDirectToNAS = settings->m_bDirectToNAS;
        choices.bInternalStorage = settings->m_bInternalStorage;
        choices.bSDCard = settings->m_bSDCard;
        choices.nConflictPolicy = settings->m_nConflictPolicy;
    }
    return result;
}

void CCameraImportThread::ShowImportMessage(UINT titleId, UINT textId) {
    TelvaUtils::ShowMessageBox(TelvaLoadString(textId), titleId, MB_ICONERROR, nullptr);
}

void CCameraImportThread::OnStartImport(WPARAM, LPARAM) {
    if (!m_pMainWindow) {
        ::PostQuitMessage(m_nResultCode);
        return;
    }
    {
        CCameraImportConfigDlg wizard(nullptr);
        auto intro = std::make_unique<CCameraImportDlg>(&wizard);
        // This check stands before the intro page enters the list, so returning here leaves no
        // page in the wizard that has to be removed.
        if (!m_pMainWindow->IsSessionValid(m_pImportSession)) {
            ::PostQuitMessage(2);
            return;
        }
        wizard.m_pageList.push_back(intro.get());
        wizard.m_bDeviceImportRequest = m_bDeviceImportRequest;
        wizard.m_strDrive = m_strDrive;
        wizard.m_pMainWindow = m_pMainWindow;
        wizard.m_pImportSession = m_pImportSession;
        // Published before the wizard opens, so that a cancel can find it and post IDCANCEL to it.
        // MFC's modal loop dispatches thread messages too, so OnCancelImport runs while DoModal is
        // still waiting.
        SetCurrentDialog(&wizard);
        CameraImportChoices choices;
        if (m_pMainWindow->IsSessionValid(m_pImportSession) && !m_nCancel) {
            m_nResultCode = static_cast<int>(RunWizard(wizard, choices));
            SetCurrentDialog(nullptr);
            // The cancel flag is read again because a cancel may have come while the wizard was
            // open.
            if (m_nResultCode == IMPORT_WIZARD_IMPORT && !m_nCancel) {
                // Must be set before either import starts: BuildSourcePrefix and
                // ImportFileEnterCheck choose their rules by it.
                m_bDeviceMode = choices.bDeviceFound || m_bDeviceImportRequest;
                if (!m_bDeviceMode)
                    StartCameraImport();
                else
                    StartDeviceImport(choices);
            }
        }
        // The wizard frees its device pages; the intro page is the worker's.
        wizard.RemovePage(IDD_CAMERA_IMPORT);
    }
    // With no copy started nothing will report WM_IMPORT_COPY_CLOSED, so the loop has to be ended
    // here. Otherwise OnCopyFinished ends it.
    if (m_nStartedCopies == 0)
        ::PostQuitMessage(m_nResultCode);
}

void CCameraImportThread::OnCancelImport(WPARAM, LPARAM) {
    ::InterlockedExchange(&m_nCancel, 1);
    ::EnterCriticalSection(&m_lock);
    // The wizard, or every copy window still there (a device import may run two): a window
    // that has gone has left the list and is not reached.
    if (m_pCurrentDialog && m_pCurrentDialog->GetSafeHwnd())
        m_pCurrentDialog->PostMessage(WM_COMMAND, IDCANCEL, 0);
    // The current dialog is usually in this list too and already has its IDCANCEL, so it is passed
    // over. The lock stays held for the whole walk, so CopyWindowGone cannot take a window out
    // halfway.
    for (CWnd* window : m_CopyWindows)
        if (window != m_pCurrentDialog && window->GetSafeHwnd())
            window->PostMessage(WM_COMMAND, IDCANCEL, 0);
    ::LeaveCriticalSection(&m_lock);
}

void CCameraImportThread::CopyWindowGone(CCopyModelessDlg* window) {
    ::EnterCriticalSection(&m_lock);
    // Both references go under one lock, so OnCancelImport sees the window either in full or not
    // at all.
    std::erase(m_CopyWindows, static_cast<CWnd*>(window));
    if (m_pCurrentDialog == window)
        m_pCurrentDialog = nullptr;
    ::LeaveCriticalSection(&m_lock);
}

BOOL CCameraImportThread::CopyCancelled() {
    // Comparing with 0 and storing 0 never changes the flag; it is an atomic read.
    return ::InterlockedCompareExchange(&m_nCancel, 0, 0) != 0;
}

void CCameraImportThread::OnCopyFinished(WPARAM, LPARAM lParam) {
    // With two copies the first report lowers the count to 1 and the thread goes on; the second
    // brings it to 0 and ends the loop. The code of the last window to report replaces the
    // wizard's result.
    if (--m_nRunningCopies <= 0) {
        m_nResultCode = static_cast<int>(lParam);
        ::PostQuitMessage(static_cast<int>(lParam));
    }
}

// ---------------------------------------------------------------------------------------
// The imports

BOOL CCameraImportThread::StartCopy(ImportCopy& copy, BOOL camera, UINT doneId, UINT titleId, UINT nothingId,
                                    const CString& status, NorbProgressProc callback) {
    // Fills in a copy window and hands it to the main window, which is to show it. The window
    // keeps pointers into copy, so the ImportCopy must already be held by m_Copies: its unique_ptr
    // keeps the address fixed even if the vector moves.
    auto* window = new CCopyModelessDlg;
    window->m_pSession = m_pImportSession;
    window->m_pJobContext = this;
    window->m_pWindowOwner = this;
    window->m_bCameraFlag = camera;
    window->m_bNotify = TRUE;
    window->m_bShowPreview = TRUE;
    window->m_pSource = &copy.source;
    window->m_pTarget = &copy.target;
    window->m_strCompletionTitle = TelvaLoadString(doneId);
    window->m_strProgressTitle = TelvaLoadString(titleId);
    window->m_strNothingNewTitle = TelvaLoadString(nothingId);
    window->m_strStatusText = status;
    window->m_pfnProgress = callback;
    ::EnterCriticalSection(&m_lock);
    // The window is listed and counted before it is posted, all under the lock, so a cancel or an
    // early close finds the books in order. If the post fails, the three steps are undone;
    // pop_back removes the right entry because nobody else could add one meanwhile.
    m_pCurrentDialog = window;
    m_CopyWindows.push_back(window);
    ++m_nRunningCopies;
    const BOOL posted =
        ::PostMessageW(m_hMainWnd, WM_IMPORT_SHOW_COPY_WINDOW, 0, reinterpret_cast<LPARAM>(window));
    if (!posted) {
        --m_nRunningCopies;
        m_pCurrentDialog = nullptr;
        m_CopyWindows.pop_back();
    }
    ::LeaveCriticalSection(&m_lock);
    if (!posted) {
        // Nobody received the pointer, so it is freed here. After a successful post this thread
        // must not delete the window.
        delete window;
        return FALSE;
    }
    // This counts starts and is never lowered, unlike m_nRunningCopies. OnStartImport uses it to
    // tell whether there is a copy to wait for.
    ++m_nStartedCopies;
    return TRUE;
}

void CCameraImportThread::StartCameraImport() {
    // Copies the DCIM folder of the drive into "Camera Uploads" under the monitored folder: with
    // "D:\Sync" as that folder the target is "D:\Sync\Camera Uploads". Each early return starts
    // nothing, and OnStartImport then ends the thread.
    const SyncPathInfo* local = m_pImportSession->GetMonitoredPathInfo();
    if (!local)
        return;
    auto copy = std::make_unique<ImportCopy>();
    copy->target = *local;
    const WCHAR separator = local->wPathSymbol ? local->wPathSymbol : L'\\';
    const CString target = WithSeparator(local->szConnectPath, separator) + L"Camera Uploads";
    if (!PutPath(copy->target.szPath, target))
        return;
    CString patterns;
    // The tab between the two lists is the mark at which SetFilePatterns splits, so photo and
    // video patterns end up in one list.
    patterns.Format(L"%s%c%s", BACKMANAGER_PHOTO_PATTERNS, L'\t', BACKMANAGER_VIDEO_PATTERNS);
    m_strFilePatterns = patterns;
    SetFilePatterns(patterns);
    copy->strPrefix = BuildSourcePrefix(m_DriveRecord);
    // The connection handle is copied along, not opened anew; m_DriveRecord remains the one that
    // closes it.
    copy->source = m_DriveRecord;
    // CopyOf finds the copy of a job by this path, so it has to be final before the window is
    // posted.
    if (!PutPath(copy->source.szPath, copy->strPrefix))
        return;
    m_Copies.push_back(std::move(copy));
    StartCopy(*m_Copies.back(), TRUE, kStringImportDone, kStringImportTitle, kStringNothingNew,
              TelvaLoadString(kStringSynchronizing), &CCameraImportThread::CameraImportProgressCallback);
}

void CCameraImportThread::StartDeviceImport(const CameraImportChoices& choices) {
    // Plans up to two copies, internal storage and SD card, to the NAS or to the local folder,
    // then opens the sources and starts what could be opened.
    if (!choices.bDeviceRecord)
        return;
    m_nConflictPolicy = choices.nConflictPolicy;
    m_strFilePatterns = L"*.*";
    SetFilePatterns(m_strFilePatterns);
    struct Planned {
        CString source, target;
        UINT done, title, nothing;
    };
    std::vector<Planned> planned;
    SyncPathInfo targetRecord{};
    IConnectionService* connection = m_pImportSession->GetConnection();
    if (choices.bDirectToNAS) {
        const SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
        if (!nas)
            return;
        const WCHAR separator = nas->wPathSymbol ? nas->wPathSymbol : L'/';
        const CString base = WithSeparator(nas->szConnectPath, separator) + L"Mibble";
        const CString engineText = connection->GetSlaveID();
        int32_t status = 0;
        // The connection is tested before the folder, so that a lost connection gets its own
        // message and is not taken for a missing share.
        if (!NorbValidateConnection(nas->hConnection, 0, 0, engineText, &m_nCancel, &status, nullptr)) {
            ShowImportMessage(kStringConnectionFailed, kStringCannotConnect);
            return;
        }
        HANDLE folder = nullptr;
        // Opened for reading and writing only to learn whether the share exists and lets this user
        // in; the handle is closed at once and the code alone counts.
        const int opened = NorbOpenFile(base, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                                        nas->hConnection, TRUE, FALSE, engineText, &m_nCancel, &folder);
        if (folder)
            NorbCloseFile(&folder);
        // A share that is missing and one that refuses access get the same message. Other errors
        // end the import without one.
        if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND ||
            opened == ERROR_ACCESS_DENIED) {
            ShowImportMessage(kStringAccessDenied, kStringNoMibbleShare);
            return;
        }
        if (opened != 0)
            return;
        // With "/" as separator and "/Mibble" as base, the device "A1" gets "/Mibble/A1/", and the
        // copies go to "Telva" and "SD" below it, so devices do not mix.
        const CString targetBase = base + separator + choices.strDeviceId + separator;
        targetRecord = *nas;
        PutPath(targetRecord.szPath, base);
        PutPath(targetRecord.szConnectPath, base);
        PutPath(targetRecord.szMarkerPath, base + L"/.telva");
        // A storage that was chosen but has no path on this device is left out of the plan.
        if (choices.bInternalStorage && !choices.strInternalPath.IsEmpty())
            planned.push_back({choices.strInternalPath, targetBase + L"Telva", kStringInternalUploaded,
                               kStringUploading, kStringNoNewFiles});
        if (choices.bSDCard && !choices.strSDPath.IsEmpty())
            planned.push_back({choices.strSDPath, targetBase + L"SD", kStringSDUploaded, kStringUploading,
                               kStringNoNewFiles});
    } else {
        const SyncPathInfo* local = m_pImportSession->GetMonitoredPathInfo();
        if (!local)
            return;
        // The local import takes over the monitored record and changes only szPath for each copy
        // further down.
        targetRecord = *local;
        const WCHAR separator = local->wPathSymbol ? local->wPathSymbol : L'\\';
        const CString targetBase = WithSeparator(local->szConnectPath, separator) + L"Mibble" + separator +
                                   choices.strDeviceId + separator;
        if (choices.bInternalStorage && !choices.strInternalPath.IsEmpty())
            planned.push_back({choices.strInternalPath, targetBase + L"Telva", kStringInternalImported,
                               kStringImporting, kStringNoNewFiles});
        if (choices.bSDCard && !choices.strSDPath.IsEmpty())
            planned.push_back({choices.strSDPath, targetBase + L"SD", kStringSDImported, kStringImporting,
                               kStringNoNewFiles});
    }
    struct Ready {
        std::unique_ptr<ImportCopy> copy;
        // Points into planned, which must not grow or shrink once the first Ready is built.
        const Planned* plan;
    };
    std::vector<Ready> ready;
    for (const Planned& p : planned) {
        auto copy = std::make_unique<ImportCopy>();
        copy->target = targetRecord;
        if (!PutPath(copy->target.szPath, p.target))
            continue;
        // A source that is no folder, or cannot be opened, is left out without a word.
        if (OpenLocalTree(copy->source, WithSeparator(p.source, L'\\')) != 0) {
            if (copy->source.hConnection)
                NorbCloseConnection(&copy->source.hConnection, 1);
            continue;
        }
        // Tells ExitInstance that this source handle belongs to the copy and has to be closed.
        copy->bOwnConnection = TRUE;
        copy->strPrefix = BuildSourcePrefix(copy->source);
        ready.push_back({std::move(copy), &p});
    }
    // Both copies are listed before the first window is posted.
    for (Ready& r : ready)
        m_Copies.push_back(std::move(r.copy));
    // The copies just added are the last ones: with 2 in the list and 2 ready, first is 0. The
    // progress callbacks walk m_Copies in CopyOf without a lock, so the list must not change once
    // a window is out.
    const size_t first = m_Copies.size() - ready.size();
    for (size_t i = 0; i < ready.size(); ++i) {
        const Planned& p = *ready[i].plan;
        StartCopy(*m_Copies[first + i], FALSE, p.done, p.title, p.nothing, TelvaLoadString(p.title) + L"...",
                  &CCameraImportThread::DeviceImportProgressCallback);
    }
}

// ---------------------------------------------------------------------------------------
// The rules

int CCameraImportThread::SetFilePatterns(const CString& text) {
    // Splits the text at tabs into lower-case patterns and drops empty pieces: "*.JPG", two tabs
    // and "*.png" give 2 patterns. An empty text gives none, and IsFileExcluded then leaves out
    // every file.
    m_Patterns.clear();
    CString lower = text;
    lower.MakeLower();
    int start = 0;
    // The start may equal the length, when the text is empty or ends in a tab; that piece is empty
    // and dropped. After the last piece start is the length plus 1, which ends the loop.
    while (start <= lower.GetLength()) {
        int tab = lower.Find(L'\t', start);
        if (tab < 0)
            tab = lower.GetLength();
        const CString piece = lower.Mid(start, tab - start);
        if (!piece.IsEmpty())
            m_Patterns.push_back(piece);
        start = tab + 1;
    }
    return static_cast<int>(m_Patterns.size());
}

BOOL CCameraImportThread::IsFileExcluded(const CString& path) const {
    // TRUE means leave the file out. A single backslash anywhere in the path makes the backslash
    // the separator, otherwise it is the slash.
    const WCHAR separator = path.Find(L'\\') >= 0 ? L'\\' : L'/';
    CString trimmed = path;
    if (!trimmed.IsEmpty() && trimmed[trimmed.GetLength() - 1] == separator)
        trimmed.Delete(trimmed.GetLength() - 1);
    const int cut = trimmed.ReverseFind(separator);
    const CString name = cut >= 0 ? trimmed.Mid(cut + 1) : trimmed;
    if (name.IsEmpty() || name == L".ostra_last_access")
        return TRUE;
    // The patterns are stored in lower case, so the name must be too: "IMG_1.JPG" is matched as
    // "img_1.jpg" and fits "*.jpg".
    CString lower = name;
    lower.MakeLower();
    for (const CString& pattern : m_Patterns)
        if (TelvaUtils::WildcardMatch(pattern, lower))
            return FALSE;
    return TRUE;
}

CString CCameraImportThread::BuildSourcePrefix(const SyncPathInfo& record) const {
    const WCHAR separator = record.wPathSymbol ? record.wPathSymbol : L'\\';
    const CString root = WithSeparator(record.szConnectPath, separator);
    // A device is taken from its root, for instance "F:\"; a camera card only below DCIM, so "E:\"
    // gives "E:\DCIM\".
    if (m_bDeviceMode)
        return root;
    CString prefix;
    prefix.Format(L"%s%s%c", root, L"DCIM", separator);
    return prefix;
}

CCameraImportThread::ImportCopy* CCameraImportThread::CopyOf(CBackJob* job) {
    if (!job)
        return nullptr;
    // Jobs are matched to copies by source path, ignoring case. Null means that no listed copy has
    // this source, and callers have to allow for it.
    for (auto& copy : m_Copies)
        if (_wcsicmp(copy->source.szPath, job->m_PathInfo1.szPath) == 0)
            return copy.get();
    return nullptr;
}

int CCameraImportThread::ImportDirEnterCheck(CBackJob* job, LPCWSTR sourcePath, LPWSTR targetPath) {
    // Decides whether the engine goes into a folder, and may rewrite the target folder in the
    // engine's buffer.
    if (!job || !sourcePath || !sourcePath[0] || sourcePath[0] == L'.')
        return NORB_PROGRESS_SKIP;
    const CString path = sourcePath;
    ImportCopy* copy = CopyOf(job);
    const CString prefix = copy ? copy->strPrefix : CString();
    const WCHAR separator = job->m_PathInfo1.wPathSymbol ? job->m_PathInfo1.wPathSymbol : L'\\';
    // Below the prefix everything passes except names that begin with a dot: with the prefix
    // "F:\", "F:\Photos" passes and "F:\.cache" does not.
    if (!prefix.IsEmpty() && path.GetLength() >= prefix.GetLength() &&
        path.Left(prefix.GetLength()).CompareNoCase(prefix) == 0) {
        CString trimmed = path;
        if (!trimmed.IsEmpty() && trimmed[trimmed.GetLength() - 1] == separator)
            trimmed.Delete(trimmed.GetLength() - 1);
        const int cut = trimmed.ReverseFind(separator);
        const CString name = cut >= 0 ? trimmed.Mid(cut + 1) : trimmed;
        if (!name.IsEmpty() && name[0] == L'.')
            return NORB_PROGRESS_SKIP;
    } else {
        // Outside the prefix only "E:" or "E:\" passes, so the walk can begin at the drive;
        // another folder such as "E:\Private" is skipped when the prefix is "E:\DCIM\".
        const BOOL drive = path.GetLength() == 2 && path[1] == L':';
        const BOOL driveRoot = path.GetLength() == 3 && path[1] == L':' && path[2] == separator;
        if (!drive && !driveRoot)
            return NORB_PROGRESS_SKIP;
    }
    if (targetPath && m_pImportSession) {
        CString translated;
        m_pImportSession->TranslateBackDir(translated, path,
                                           static_cast<int>(wcslen(job->DestBlock()->szPath)), targetPath,
                                           job->m_PathInfo1.hConnection, 0);
        // Written back only if the text and its closing null fit into the buffer; otherwise the
        // engine's own target stays.
        if (!translated.IsEmpty() && translated.GetLength() < NORB_MAX_PATH_TEXT)
            wcscpy(targetPath, translated);
    }
    return NORB_PROGRESS_CONTINUE;
}

int CCameraImportThread::ImportFileEnterCheck(CBackJob* job, LPCWSTR sourcePath) {
    if (!job || !sourcePath || !sourcePath[0])
        return NORB_PROGRESS_SKIP;
    // A device import takes every file; the patterns and the rule about the root are for camera
    // cards.
    if (m_bDeviceMode)
        return NORB_PROGRESS_CONTINUE;
    const CString path = sourcePath;
    if (IsFileExcluded(path))
        return NORB_PROGRESS_SKIP;
    const WCHAR separator = job->m_PathInfo1.wPathSymbol ? job->m_PathInfo1.wPathSymbol : L'\\';
    const CString parent = TelvaUtils::GetParentPath(path, separator);
    // A file lying directly in the root of the drive, whose parent is just "E:", is no picture
    // folder's and is skipped.
    if (parent.GetLength() == 2 && parent[1] == L':')
        return NORB_PROGRESS_SKIP;
    return NORB_PROGRESS_CONTINUE;
}

int CCameraImportThread::ImportFileCompleteCheck(CBackJob* job, DWORD status, LONG* cancel) {
    // One failed file does not stop the import. Only a missing file or path leads to a test of the
    // source connection, and only if that test fails is the whole job aborted.
    if (status == 0 || status == NORB_STATUS_IDENTICAL_FILE)
        return NORB_PROGRESS_CONTINUE;
    if ((status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) && job) {
        int32_t valid = 0;
        // The source gone with its tree: the card or the device was taken out.
        if (!NorbValidateConnection(job->m_PathInfo1.hConnection, 0, 0, L"", cancel, &valid, nullptr))
            return NORB_PROGRESS_ABORT;
    }
    return NORB_PROGRESS_CONTINUE;
}

void CCameraImportThread::ImportJobFinished(CBackJob* job) {
    if (!job || !job->m_pOwner)
        return;
    CBackManager* manager = JobManager();
    if (!manager)
        return;
    BOOL found = FALSE;
    {
        CBackManager::MapLock lock(*manager);
        // The number erased decides who frees the job: only the caller that took it out of the map
        // deletes it, so a job already removed elsewhere is not freed again. The delete itself
        // happens after the lock is released.
        found = manager->m_FileJobMap.erase(job) > 0;
    }
    if (found)
        delete job;
}

// ---------------------------------------------------------------------------------------
// Names

CString CCameraImportThread::CameraTargetName(CBackJob* job, const CString& sourcePath,
                                              const CString& targetPath, LONG* cancel) {
    // Builds a target name from the date of the picture or video. An empty result tells Progress
    // to keep the engine's name. A dot before the last backslash belongs to a folder, so
    // "E:\a.b\file" has no extension and keeps its name.
    const int dot = sourcePath.ReverseFind(L'.');
    const int slash = sourcePath.ReverseFind(L'\\');
    if (dot < 0 || dot < slash || dot == sourcePath.GetLength() - 1)
        return CString();
    const CString extension = sourcePath.Mid(dot);
    CBackManager* manager = JobManager();
    if (!manager)
        return CString();
    const BOOL photo = manager->IsPhotoFile(extension);
    if (!photo && !manager->IsVideoFile(extension))
        return CString();
    const WCHAR separator = job->DestBlock()->wPathSymbol ? job->DestBlock()->wPathSymbol : L'\\';
    const int keepEnd = targetPath.ReverseFind(separator);
    if (keepEnd < 0)
        return CString();
    // Only the file name is replaced; the target folder, with its separator, stays as the engine
    // gave it.
    const CString keep = targetPath.Left(keepEnd + 1);
    HANDLE file = nullptr;
    if (NorbOpenFile(sourcePath, job->m_PathInfo1.nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0,
                     job->m_PathInfo1.hConnection, FALSE, FALSE, L"", cancel, &file) != 0) {
        if (file)
            NorbCloseFile(&file);
        return CString();
    }
    CString named;
    if (photo) {
        NorbEXIFInfo exif{};
        if (NorbGetFileEXIFInfo(file, NORB_EXIF_DATE_TAKEN | NORB_EXIF_DATE_WRITTEN, &exif) == 0) {
            // The date taken is preferred; the date written stands in only when the first is
            // empty.
            CString date = exif.szDateTaken[0] ? exif.szDateTaken : exif.szDateWritten;
            if (IsExifDateText(date)) {
                // Windows allows no colon in a file name. Those at index 4 and 7 part the date and
                // become dashes, the others dots: "2023:07:14 09:05:30" with ".JPG" gives
                // "2023-07-14 09.05.30.JPG".
                for (int i = 0; i < date.GetLength(); ++i)
                    if (date[i] == L':')
                        date.SetAt(i, i == 4 || i == 7 ? L'-' : L'.');
                named.Format(L"%s%s", keep, date + extension);
            } else if (!date.IsEmpty()) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CCameraImportThread: a date of %d characters that is no EXIF date",
                          date.GetLength());
            }
        }
    }
    // Videos, and photos without a usable EXIF date, are named by the creation time of the file in
    // local time, in the same form as the EXIF names.
    if (named.IsEmpty()) {
        FILETIME creation{}, access{}, write{};
        SYSTEMTIME local{};
        if (NorbGetFileTime(file, &creation, &access, &write, cancel) == 0 && LocalTimeOf(creation, local))
            named.Format(L"%s%04d-%02d-%02d %02d.%02d.%02d%s", keep, local.wYear, local.wMonth, local.wDay,
                         local.wHour, local.wMinute, local.wSecond, extension);
    }
    NorbCloseFile(&file);
    return named;
}

CString CCameraImportThread::DeviceTargetPath(CBackJob* job, const CString& sourcePath,
                                              const CString& targetPath, LONG* cancel, BOOL& skip) {
    // Works out where a device file goes and whether the conflict policy leaves it out. An empty
    // result with skip FALSE keeps the engine's path.
    skip = FALSE;
    const SyncPathInfo* source = &job->m_PathInfo1;
    const SyncPathInfo* target = job->DestBlock();
    const WCHAR targetSeparator = target->wPathSymbol ? target->wPathSymbol : L'\\';
    const WCHAR sourceSeparator = source->wPathSymbol ? source->wPathSymbol : L'\\';
    const int drive = sourcePath.Find(L":\\");
    const int keepEnd = targetPath.ReverseFind(targetSeparator);
    if (sourcePath.IsEmpty() || targetPath.IsEmpty() || drive < 0 || keepEnd < 0)
        return CString();
    // Appends the source path without its drive to the target folder. For "F:\DCIM\a.jpg" drive is
    // 1, so Mid(3) gives "DCIM\a.jpg", and Replace turns it into "DCIM/a.jpg" for a target with
    // slashes.
    CString path = targetPath.Left(keepEnd + 1) + sourcePath.Mid(drive + 2);
    path.Replace(sourceSeparator, targetSeparator);
    IConnectionService* connection = m_pImportSession ? m_pImportSession->GetConnection() : nullptr;
    const CString engineText = connection ? connection->GetSlaveID() : CString();
    // 1 there, 0 not there, -1 the look failed: what is there is not known, and the file is
    // left out rather than copied over what may be the user's.
    const auto look = [&](const CString& candidate) {
        BOOL present = FALSE;
        if (NorbIsPathPresent(target->hConnection, target->nPathType, candidate, FALSE, FALSE, engineText,
                              cancel, &present) != 0)
            return -1;
        return present ? 1 : 0;
    };
    const auto same = [&](const CString& candidate) {
        return NorbCompareTwoFileEqual(source->hConnection, target->hConnection, source->nPathType,
                                       target->nPathType, sourcePath, candidate, 0, 0, 0, 0, 0, engineText,
                                       cancel) != FALSE;
    };
    const int there = look(path);
    // 0 means the name is free and the file is copied there under any policy; -1 sets skip.
    if (there <= 0) {
        skip = there < 0;
        return path;
    }
    // Policy 2 keeps what is there, whatever its content.
    if (m_nConflictPolicy == 2) {
        skip = TRUE;
        return path;
    }
    // Policy 1 returns the same path, so the file there is replaced unless the two are equal, in
    // which case the copy is spared. The remaining values rename.
    if (m_nConflictPolicy == 1) {
        skip = same(path);
        return path;
    }
    // Renamed beside what is there: "<stem>(Conflicted copy DATE)<ext>", then "... (1)" on.
    CString date;
    // The date in the new name is the source's last write, in local time. If it cannot be read the
    // text stays empty and the renaming goes on without it.
    HANDLE file = nullptr;
    if (NorbOpenFile(sourcePath, source->nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0, source->hConnection,
                     FALSE, FALSE, L"", cancel, &file) == 0) {
        FILETIME creation{}, access{}, write{};
        SYSTEMTIME local{};
        if (NorbGetFileTime(file, &creation, &access, &write, cancel) == 0 && LocalTimeOf(write, local))
            date.Format(L"%04d-%02d-%02d", local.wYear, local.wMonth, local.wDay);
    }
    if (file)
        NorbCloseFile(&file);
    const CString base = path;
    const int lastSeparator = base.ReverseFind(targetSeparator);
    const int dot = base.ReverseFind(L'.');
    // A dot counts only behind the last separator: "v1.2/readme" has no extension, so the addition
    // goes at its end.
    const BOOL hasExtension = dot > lastSeparator;
    const CString stem = hasExtension ? base.Left(dot) : base;
    const CString extension = hasExtension ? base.Mid(dot) : CString();
    CString candidate = path;
    for (int i = 0; i < kMostConflictNames; ++i) {
        // Each taken name is compared before the next is tried: first "a.jpg", then "a(Conflicted
        // copy 2023-07-14).jpg", then the same with " (1)" inside the brackets. A file that an
        // earlier import already stored under such a name is therefore found and not copied again.
        if (same(candidate) || lastSeparator < 0) {
            skip = TRUE;
            return candidate;
        }
        if (i == 0)
            candidate.Format(L"%s(%s %s)%s", stem, L"Conflicted copy", date, extension);
        else
            candidate.Format(L"%s(%s %s (%d))%s", stem, L"Conflicted copy", date, i, extension);
        const int taken = look(candidate);
        if (taken < 0) {
            skip = TRUE;
            return path;
        }
        if (taken == 0)
            return candidate;
    }
    // All the names were taken by different files, so this one is left out.
    skip = TRUE;
    return candidate;
}

// ---------------------------------------------------------------------------------------
// The callbacks

int CCameraImportThread::Progress(BOOL camera, CBackJob* job, UINT code, DWORD status, LPCWSTR src,
                                  LPWSTR view, LPCWSTR dest, LPCWSTR srcCache, LPCWSTR destCache,
                                  NorbProgressInfo* progress, LONG* cancel) {
    if (!job)
        return NORB_PROGRESS_CONTINUE;
    // The owner of the job is the worker. Without one the checks are passed over, and the event is
    // only recorded and shown.
    auto* worker = static_cast<CCameraImportThread*>(job->m_pOwner);
    ImportCopy* copy = worker ? worker->CopyOf(job) : nullptr;
    // A file that the entry check skipped still gets a completion call. It is swallowed here,
    // before UpdateProgress, and the flag is cleared for the next file.
    if (copy && copy->bSkippedFile && code == NORB_COPY_FILE_COMPLETE) {
        copy->bSkippedFile = FALSE;
        return NORB_PROGRESS_CONTINUE;
    }
    job->UpdateProgress(0, code, src, view, dest, srcCache, destCache, progress);
    int result = NORB_PROGRESS_CONTINUE;
    // An import job hands its destination in a buffer of the longest path for the program
    // to rewrite (Norb.h).
    auto* target = const_cast<LPWSTR>(dest);
    if (worker) {
        switch (code) {
        case NORB_COPY_DIR_ENTER:
        // Counting and copying share the same folder and file checks, so the totals leave out what
        // the copy will leave out.
        case NORB_COUNT_DIR_ENTER:
            result = worker->ImportDirEnterCheck(job, src, target);
            break;
        case NORB_COPY_FILE_ENTER:
        case NORB_COUNT_FILE_ENTER:
            result = worker->ImportFileEnterCheck(job, src);
            // Names and conflicts are worked out only for the real copy; while counting, the entry
            // check is enough.
            if (code != NORB_COPY_FILE_ENTER)
                break;
            if (result == NORB_PROGRESS_SKIP) {
                if (copy)
                    copy->bSkippedFile = TRUE;
            } else if (src && target) {
                BOOL skip = FALSE;
                const CString named = camera ? worker->CameraTargetName(job, src, target, cancel)
                                             : worker->DeviceTargetPath(job, src, target, cancel, skip);
                if (!named.IsEmpty() && named.GetLength() < NORB_MAX_PATH_TEXT)
                    wcscpy(target, named);
                // A skip by the conflict policy does not set bSkippedFile, so the completion of
                // that file still goes through the normal path.
                if (skip)
                    result = NORB_PROGRESS_SKIP;
            }
            break;
        case NORB_COPY_FILE_COMPLETE:
            if (copy)
                copy->bSkippedFile = FALSE;
            result = worker->ImportFileCompleteCheck(job, status, cancel);
            break;
        case NORB_COUNT_TOTALS:
            result = worker->ImportFileCompleteCheck(job, status, cancel);
            break;
        default:
            break;
        }
    }
    job->m_Record.nResult = result;
    job->m_Record.dwStatus = status;
    job->m_bPending = FALSE;
    // SendMessage returns only after the window has handled the event, so the record, which lies
    // inside the job, stays valid while it is read. It has to be filled before this call.
    if (job->m_hMainWnd)
        ::SendMessageW(job->m_hMainWnd, WM_JOB_PROGRESS, code, reinterpret_cast<LPARAM>(&job->m_Record));
    // Has to come last: the job may be deleted here and must not be touched afterwards, so only
    // the local result is returned.
    if (code == NORB_JOB_END && worker)
        ImportJobFinished(job);
    return result;
}

int CCameraImportThread::CameraImportProgressCallback(
    int32_t, void* context, UINT code, DWORD status, int32_t, int32_t, int32_t, LPCWSTR src, LPWSTR view,
    LPCWSTR dest, LPCWSTR srcCache, LPCWSTR destCache, LPWSTR, NorbProgressInfo* progress, int32_t*, int32_t,
    NorbResumeInfo*, NorbResumeInfo*, int32_t, LONG* cancel, int32_t, int32_t, int32_t, int32_t, int32_t*,
    DWORD*, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*, int32_t, LPWSTR) {
    // The context is the CBackJob of the copy. TRUE selects naming by date; the device callback
    // passes FALSE to get DeviceTargetPath with its conflict policy.
    return Progress(TRUE, static_cast<CBackJob*>(context), code, status, src, view, dest, srcCache, destCache,
                    progress, cancel);
}

int CCameraImportThread::DeviceImportProgressCallback(
    int32_t, void* context, UINT code, DWORD status, int32_t, int32_t, int32_t, LPCWSTR src, LPWSTR view,
    LPCWSTR dest, LPCWSTR srcCache, LPCWSTR destCache, LPWSTR, NorbProgressInfo* progress, int32_t*, int32_t,
    NorbResumeInfo*, NorbResumeInfo*, int32_t, LONG* cancel, int32_t, int32_t, int32_t, int32_t, int32_t*,
    DWORD*, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*, int32_t, LPWSTR) {
    return Progress(FALSE, static_cast<CBackJob*>(context), code, status, src, view, dest, srcCache,
                    destCache, progress, cancel);
}
