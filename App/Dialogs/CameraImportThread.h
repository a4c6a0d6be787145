// CCameraImportThread: the worker that imports photos and videos from a camera or memory
// card into "Camera Uploads" of the default folder's pair, or every file of the maker's
// portable storage device into its "Mibble" folder (on the NAS, or in the pair's folder).
// A user-interface thread of its own: it runs the import wizard modally, works out the
// source and target folders from the user's choices, and hands each copy to a copy window
// (CCopyModelessDlg) that the main window makes; the worker's engine callbacks decide, file
// by file, what is copied and under which name. It ends once its last copy window has gone
// (or at once when none started), telling the main window its result (WM_USER+1503).
#pragma once

#include "BackJob.h"
#include "CopyDlg.h"

#include "Afx.h"
#include "CString.h"
#include "Norb.h"
#include "WinTypes.h"

#include <atomic>
#include <memory>
#include <vector>

class CCameraImportConfigDlg;
class CCopyModelessDlg;
class IMainWindowService;
class ISessionService;

// The worker's thread messages: run the import; cancel (the main window); a copy window
// has gone (lParam its result).
#define WM_IMPORT_RUN (WM_USER + 550)
#define WM_IMPORT_CANCEL (WM_USER + 500)
#define WM_IMPORT_COPY_CLOSED (WM_USER + 501)
// To the main window: make and show this copy window (lParam), on the main thread.
#define WM_IMPORT_SHOW_COPY_WINDOW (WM_USER + 1535)

// The wizard's result that starts an import ("Import").
#define IMPORT_WIZARD_IMPORT 1387

// What the user chose in the wizard, as the worker reads it after "Import".
struct CameraImportChoices {
    BOOL bDeviceFound = FALSE;
    CString strDeviceId;
    // The chosen device's drives ("E:\"); no record: the device was not found again.
    BOOL bDeviceRecord = FALSE;
    CString strInternalPath, strSDPath;
    BOOL bDirectToNAS = TRUE;
    BOOL bInternalStorage = TRUE;
    BOOL bSDCard = FALSE;
    int nConflictPolicy = 0; // 0 rename, 1 overwrite, 2 skip
};

class CCameraImportThread : public CWinThread, public ICopyWindowOwner {
    DECLARE_DYNCREATE(CCameraImportThread)
public:
    CCameraImportThread();
    ~CCameraImportThread() override;

    // Set by the main window before the thread runs.
    HWND m_hMainWnd = nullptr;
    IMainWindowService* m_pMainWindow = nullptr;
    CString m_strDrive;
    BOOL m_bDeviceImportRequest = FALSE;
    ISessionService* m_pImportSession = nullptr;

    // Polled by every engine call the worker makes.
    LONG m_nCancel = 0;
    int m_nResultCode = 2;
    SyncPathInfo m_DriveRecord;
    SyncPathInfo m_TargetRecord;
    CString m_strFilePatterns;
    std::vector<CString> m_Patterns;
    BOOL m_bDeviceMode = FALSE;
    int m_nConflictPolicy = 0;

    // One copy the worker started: its records (kept for the worker's life: the job copies
    // them only when the copy window starts it), its source prefix, and whether the last
    // file that came up was skipped.
    struct ImportCopy {
        SyncPathInfo source{};
        SyncPathInfo target{};
        BOOL bOwnConnection = FALSE;
        CString strPrefix;
        std::atomic<BOOL> bSkippedFile{FALSE};
    };
    std::vector<std::unique_ptr<ImportCopy>> m_Copies;

    BOOL InitInstance() override;
    int ExitInstance() override;

    int SetFilePatterns(const CString& text);
    BOOL IsFileExcluded(const CString& path) const;
    CString BuildSourcePrefix(const SyncPathInfo& record) const;

    // The checks of both callbacks (the job's source and target records are its own).
    int ImportDirEnterCheck(CBackJob* job, LPCWSTR sourcePath, LPWSTR targetPath);
    int ImportFileEnterCheck(CBackJob* job, LPCWSTR sourcePath);
    int ImportFileCompleteCheck(CBackJob* job, DWORD status, LONG* cancel);
    // Takes an ended job out of the job list and frees it. Static: it runs on the engine's thread
    // after the job's last report, when the worker that owned the job may already be gone.
    static void ImportJobFinished(CBackJob* job);
    // The dated name of a camera picture or video ("" keeps the engine's name).
    CString CameraTargetName(CBackJob* job, const CString& sourcePath, const CString& targetPath,
                             LONG* cancel);
    // The path a device file goes to by the conflict policy; skip set when it is not copied.
    CString DeviceTargetPath(CBackJob* job, const CString& sourcePath, const CString& targetPath,
                             LONG* cancel, BOOL& skip);

    static int CameraImportProgressCallback(int32_t, void*, UINT, DWORD, int32_t, int32_t, int32_t, LPCWSTR,
                                            LPWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*,
                                            int32_t*, int32_t, NorbResumeInfo*, NorbResumeInfo*, int32_t,
                                            LONG*, int32_t, int32_t, int32_t, int32_t, int32_t*, DWORD*,
                                            NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*,
                                            int32_t*, int32_t, LPWSTR);
    static int DeviceImportProgressCallback(int32_t, void*, UINT, DWORD, int32_t, int32_t, int32_t, LPCWSTR,
                                            LPWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*,
                                            int32_t*, int32_t, NorbResumeInfo*, NorbResumeInfo*, int32_t,
                                            LONG*, int32_t, int32_t, int32_t, int32_t, int32_t*, DWORD*,
                                            NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*,
                                            int32_t*, int32_t, LPWSTR);

    // The current dialog (the wizard, then the last copy window), under the worker's lock.
    CWnd* GetCurrentDialog();
    int GetRunningCopies() const { return m_nRunningCopies.load(); }
    // A copy window of this worker has gone (on the main thread, before it is deleted).
    void CopyWindowGone(CCopyModelessDlg* window) override;
    // The main window's cancel has come (read on the copy window's thread).
    BOOL CopyCancelled() override;

protected:
    // Runs the wizard modally: its result, and the user's choices after "Import".
    virtual INT_PTR RunWizard(CCameraImportConfigDlg& wizard, CameraImportChoices& choices);
    // Shows an error box on the worker's thread (title and text string numbers).
    virtual void ShowImportMessage(UINT titleId, UINT textId);

    afx_msg void OnStartImport(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCancelImport(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCopyFinished(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void SetCurrentDialog(CWnd* dialog);
    int OpenLocalTree(SyncPathInfo& record, const CString& root);
    ImportCopy* CopyOf(CBackJob* job);
    BOOL StartCopy(ImportCopy& copy, BOOL camera, UINT doneId, UINT titleId, UINT nothingId,
                   const CString& status, NorbProgressProc callback);
    void StartCameraImport();
    void StartDeviceImport(const CameraImportChoices& choices);
    static int Progress(BOOL camera, CBackJob* job, UINT code, DWORD status, LPCWSTR src, LPWSTR view,
                        LPCWSTR dest, LPCWSTR srcCache, LPCWSTR destCache, NorbProgressInfo* progress,
                        LONG* cancel);

    CRITICAL_SECTION m_lock;
    CWnd* m_pCurrentDialog = nullptr;
    // The copy windows handed to the main window that have not gone yet, under the lock.
    std::vector<CWnd*> m_CopyWindows;
    std::atomic<int> m_nRunningCopies{0};
    int m_nStartedCopies = 0;
};
