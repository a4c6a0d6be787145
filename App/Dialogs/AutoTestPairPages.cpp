/*
 * Collects the values of a bulk folder-pair test on one page and runs it on the next, with the
 * host dialog carrying the values between them. Next on the values page makes the local root,
 * fills the host's list of NAS folder names and its test count, and leads to the run page. That
 * page starts a run each time it is shown: a timer tick takes one name off the list, registers a
 * pair for it and arms the timer again. Waiting for a pair pumps messages, so Cancel, low-memory
 * and log-out handling can come in the middle of an addition; the busy and stop flags leave the
 * ending to the addition itself.
 */
#include "AutoTestPages.h"

#include "AutoTestDlg.h"
#include "AutoTestResource.h"
#include "CloudFileMan.h"
#include "VCloudFileBinder.h"
#include "FolderPairStore.h"
#include "ImportResource.h"
#include "MainWindowService.h"
#include "ManageDialogsResource.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"

#include "Environment.h"
#include "Files.h"
#include "WinApp.h"

#include <algorithm>
#include <memory>

namespace {

using autotest::CountText;
using autotest::LeadingNumber;
using autotest::LocalTimeText;
using autotest::TimerPeriod;

// OnTimer kills each timer as it fires, so these are one-shot: whoever wants another tick has to
// set the timer again.
constexpr UINT_PTR kTimerAdd = 1;
constexpr UINT_PTR kTimerMemory = 2;
constexpr UINT_PTR kTimerHealth = 3;
constexpr UINT_PTR kTimerButtons = 4;
// A new pair is waited for during at most 10 rounds of 500 ms, about 5 seconds plus the time its
// messages take.
constexpr int kStateWaitRounds = 10;
constexpr DWORD kStateWaitMs = 500;
#define WM_TELVA_REFRESH_CONNECTIONS (WM_USER + 1516)
#define WM_TELVA_OPEN_FOLDER_PAIRS (WM_USER + 2148)

// Serves twice: as the default prefix of the NAS folders and as the base name of the local root
// under the user's profile.
const wchar_t kPrefix[] = L"TelvaAutoTest";

CString Number(int value) {
    CString text;
    text.Format(L"%d", value);
    return text;
}

// The failure value has all bits set, the directory bit among them, so it must be ruled out before
// that bit is tested.
bool FolderExists(const CString& path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file counts as well as a folder: either one takes the name, so no new folder can be made
// there.
bool PathExists(const CString& path) {
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// An existing folder the engine opens and finds nothing in.
bool IsEmptyFolder(const CString& path) {
    // A folder that cannot be opened counts as not empty, so the search for a root passes over it.
    HANDLE folder = nullptr;
    if (NorbOpenFile(path, 2, 0, 7, OPEN_EXISTING, 0, nullptr, TRUE, TRUE, L"", nullptr, &folder) != 0)
        return false;
    auto entry = std::make_unique<NorbFileInfo>();
    *entry = NorbFileInfo{};
    // Only "no more files" on the first find means empty. An entry found or another error gives
    // false, so a folder that cannot be listed is not taken for an empty one.
    const int found = NorbFindFirstFile(folder, 65, L"*", 5, 0, nullptr, entry.get());
    if (found != ERROR_NO_MORE_FILES)
        NorbFindClose(folder);
    NorbCloseFile(&folder);
    return found == ERROR_NO_MORE_FILES;
}

// A syncing state of the tray: synchronising or up to date.
bool IsNormalState(int state) {
    return state == 1 || state == 3;
}

// Works on its own copy of the path. An empty path would become a lone backslash, the root of the
// current drive, so both callers rule out an empty one first.
CString WithBackslash(CString path) {
    if (path.IsEmpty() || path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    return path;
}

} // namespace

// ---- page 858: the adding-paired-folder test's values

BEGIN_MESSAGE_MAP(CAutoTestAddSyncPairPage2, CAutoTestPageBase)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_EN_CHANGE(IDC_AUTOTEST_ROOT, &CAutoTestAddSyncPairPage2::OnValueChanged)
ON_EN_CHANGE(IDC_AUTOTEST_PREFIX, &CAutoTestAddSyncPairPage2::OnValueChanged)
ON_EN_CHANGE(IDC_AUTOTEST_TOTAL, &CAutoTestAddSyncPairPage2::OnValueChanged)
ON_EN_CHANGE(IDC_AUTOTEST_INTERVAL, &CAutoTestAddSyncPairPage2::OnValueChanged)
ON_EN_CHANGE(IDC_AUTOTEST_MEMORY_INTERVAL, &CAutoTestAddSyncPairPage2::OnValueChanged)
END_MESSAGE_MAP()

CAutoTestAddSyncPairPage2::CAutoTestAddSyncPairPage2(CAutoTestDlg* host)
    : CAutoTestPageBase(IDD_AUTOTEST_PAIR_VALUES, host) {}

// The fields are subclassed before they are filled. Setting a text can raise EN_CHANGE and so run
// Validate while other fields are still empty; OnShowWindow validates again once all are set.
BOOL CAutoTestAddSyncPairPage2::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    SetUpFonts();
    m_edRoot.SubclassDlgItem(IDC_AUTOTEST_ROOT, this);
    m_edPrefix.SubclassDlgItem(IDC_AUTOTEST_PREFIX, this);
    m_edTotal.SubclassDlgItem(IDC_AUTOTEST_TOTAL, this);
    m_edInterval.SubclassDlgItem(IDC_AUTOTEST_INTERVAL, this);
    m_edMemoryInterval.SubclassDlgItem(IDC_AUTOTEST_MEMORY_INTERVAL, this);
    // Subclassing attaches to controls the template has already created, so a frame rectangle may
    // still be empty; only such edits have their frame worked out again.
    for (CKestEditVC* edit : {&m_edRoot, &m_edPrefix, &m_edTotal, &m_edInterval, &m_edMemoryInterval})
        if (::IsRectEmpty(&edit->m_rcNcUpper))
            edit->RecalcFrame();
    SetDlgItemText(IDC_AUTOTEST_PREFIX, kPrefix);
    // The total includes the pairs the connection already has: with 5 present, 32 means 27 more.
    // The intervals are in seconds.
    SetDlgItemText(IDC_AUTOTEST_TOTAL, L"32");
    SetDlgItemText(IDC_AUTOTEST_INTERVAL, L"30");
    SetDlgItemText(IDC_AUTOTEST_MEMORY_INTERVAL, L"60");
    // The folder is made at this point and not at Start. If it is left empty, a later search finds
    // it empty and takes it again.
    SetDlgItemText(IDC_AUTOTEST_ROOT, ChooseRootFolder());
    // Space saving needs the cloud-files library.
    const BOOL cloudFiles = VGetCloudFileBinder() != nullptr;
    // Without the library the box is cleared as well as disabled, so OnWizardNext reads 0 from it.
    CheckDlgButton(IDC_AUTOTEST_SPACE_SAVING, cloudFiles ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* box = GetDlgItem(IDC_AUTOTEST_SPACE_SAVING))
        box->EnableWindow(cloudFiles);
    ApplyFonts({IDC_AUTOTEST_VALUES_TITLE});
    return TRUE;
}

// Each name is tried first and the next one is built afterwards, so the numbers lag by one: round
// 1 tries "TelvaAutoTest", round 2 "TelvaAutoTest(1)" and round 1000, the last,
// "TelvaAutoTest(999)". A file of that name, a folder with content and a failed creation all lead
// on to the next name.
CString CAutoTestAddSyncPairPage2::ChooseRootFolder() {
    WCHAR expanded[MAX_PATH + 1] = {};
    // The result counts the terminating null. It is 0 on failure and above MAX_PATH when the
    // profile path did not fit; either way no root is proposed.
    const DWORD length = ::ExpandEnvironmentStringsW(L"%userprofile%", expanded, MAX_PATH);
    if (length == 0 || length > MAX_PATH || !expanded[0])
        return CString();
    const CString profile = WithBackslash(expanded);
    CString candidate = profile + kPrefix;
    // Bounded: a profile where no folder can be made or every one is in use leaves the
    // field empty, and Start then says the folder cannot be made.
    for (int counter = 1; counter <= kMaxRootCandidates; ++counter) {
        if (PathExists(candidate)) {
            if (FolderExists(candidate) && IsEmptyFolder(candidate))
                return candidate;
        } else if (TelvaUtils::CreateFolder(candidate, FALSE, nullptr)) {
            return candidate;
        }
        candidate.Format(L"%s%s(%d)", profile, kPrefix, counter);
    }
    return CString();
}

// The Next button belongs to the host and is shared by the pages, so its state is worked out again
// each time this page comes into view.
void CAutoTestAddSyncPairPage2::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    ShowValuesPage(m_edRoot);
    Validate();
}

void CAutoTestAddSyncPairPage2::OnValueChanged() {
    Validate();
}

// Looks only at the texts: whether the root can be made is found out in OnWizardNext. A number
// counts by its leading digits, so "30x" passes as 30, while "x30" and "0" give 0 and disable
// Start.
void CAutoTestAddSyncPairPage2::Validate() {
    BOOL valid = TRUE;
    for (UINT id : {IDC_AUTOTEST_ROOT, IDC_AUTOTEST_PREFIX, IDC_AUTOTEST_TOTAL, IDC_AUTOTEST_INTERVAL,
                    IDC_AUTOTEST_MEMORY_INTERVAL}) {
        CString text;
        GetDlgItemText(id, text);
        const bool number =
            id == IDC_AUTOTEST_TOTAL || id == IDC_AUTOTEST_INTERVAL || id == IDC_AUTOTEST_MEMORY_INTERVAL;
        if (text.IsEmpty() || (number && LeadingNumber(text) <= 0))
            valid = FALSE;
    }
    EnableHostButton(IDC_WIZARD_NEXT, valid);
}

// Returns -1 to stay on this page, or the dialog id of the page to go to. The host's folder list
// and most of its values are cleared first, so a start that is refused does not leave the folders
// of an earlier run in them.
int CAutoTestAddSyncPairPage2::OnWizardNext() {
    CAutoTestDlg* host = m_pAutoTest;
    if (!host)
        return -1;
    IConnectionService* connection = host->GetConnection();
    std::vector<UINT32> ids;
    if (connection)
        connection->GetSessionIDList(ids);
    const int currentPairs = static_cast<int>(ids.size());
    host->m_strLocalRootPath.Empty();
    host->m_strNasFolderPrefix.Empty();
    host->m_vecNasFolders.clear();
    host->m_nTotalPairs = 0;
    host->m_nAddIntervalSeconds = 0;
    host->m_bSpaceSaving = 1;

    CString root, prefix, total, interval, memoryInterval;
    GetDlgItemText(IDC_AUTOTEST_ROOT, root);
    GetDlgItemText(IDC_AUTOTEST_PREFIX, prefix);
    GetDlgItemText(IDC_AUTOTEST_TOTAL, total);
    GetDlgItemText(IDC_AUTOTEST_INTERVAL, interval);
    GetDlgItemText(IDC_AUTOTEST_MEMORY_INTERVAL, memoryInterval);
    if (!root.IsEmpty())
        TelvaUtils::CreateFolder(root, FALSE, nullptr);
    // The result of the creation is not used: a folder that was there before is as good as a new
    // one, so what counts is that a folder exists now.
    if (root.IsEmpty() || !FolderExists(root)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CAutoTestAddSyncPairPage2::OnWizardNext CreateFolder(%s) failed", root);
        TelvaUtils::ShowMessageBoxEx(IDS_AUTOTEST_INVALID, IDS_STATUS_ERROR, MB_ICONERROR, 0);
        return -1;
    }
    host->m_strLocalRootPath = root;
    host->m_strNasFolderPrefix = prefix;
    host->m_nTotalPairs = LeadingNumber(total);
    host->m_nAddIntervalSeconds = LeadingNumber(interval);
    host->m_nMemoryIntervalSeconds = LeadingNumber(memoryInterval);
    host->m_bSpaceSaving = IsDlgButtonChecked(IDC_AUTOTEST_SPACE_SAVING) == BST_CHECKED ? 1 : 0;
    // Nothing to add: the run page says so at once.
    if (!connection || host->m_nTotalPairs == 0 || host->m_nTotalPairs <= currentPairs) {
        // The folder list is still empty here, so the run page finds nothing to add and ends
        // without arming its timer. This is the way taken when, say, 32 pairs are asked for and 32
        // exist.
        host->m_nTestCount = 0;
        return IDD_AUTOTEST_PAIR_RUN;
    }

    std::vector<CString> pairPaths;
    for (UINT32 id : ids)
        if (ISessionService* session = connection->GetSessionByID(id))
            pairPaths.push_back(session->GetCombinedName());
    // Counts the pairs whose sessions were found, not the ids: for a total of 32 with 5 ids, one
    // of them without a session, it is 32 - 4 = 28. As there are never more paths than ids, and
    // fewer ids than the total, it is at least 1 here.
    const int needed = host->m_nTotalPairs - static_cast<int>(pairPaths.size());
    int collected = 0;
    if (needed != 0) {
        for (const SyncingFolderEntry& entry : connection->GetSyncingFolderEntries()) {
            if (entry.nPrivilege == 0 || entry.nVolumeLock || entry.nShareFolderLock)
                continue;
            // The name must be longer than the prefix and match its case. With "TelvaAutoTest",
            // the folder "TelvaAutoTest1" is taken, but "TelvaAutoTest" itself and
            // "telvaautotest1" are not.
            const CString name = TelvaUtils::GetLeafName(entry.strFolderPath, L'/');
            if (name.GetLength() <= prefix.GetLength() || name.Left(prefix.GetLength()) != prefix)
                continue;
            // A folder that holds a pair's folder, is one, or lies inside one is left out.
            const CString probe = name.Left(1) == L"/" ? name + L"/" : L"/" + name + L"/";
            // Both paths end in a slash and are compared over the shorter length, ignoring case,
            // so a match stops at a folder boundary. "/Test1/" matches a pair at "/Test1/Sub/" but
            // not one at "/Test10/", which it would without the closing slashes.
            const bool covered = std::any_of(pairPaths.begin(), pairPaths.end(), [&](const CString& path) {
                const CString pairPath = path + L"/";
                const int shorter = std::min(pairPath.GetLength(), probe.GetLength());
                return pairPath.Left(shorter).CompareNoCase(probe.Left(shorter)) == 0;
            });
            // A folder listed twice (once per cluster node) is one candidate: taken twice,
            // the run would pair it with two local folders.
            const bool picked =
                std::any_of(host->m_vecNasFolders.begin(), host->m_vecNasFolders.end(),
                            [&](const CString& other) { return other.CompareNoCase(name) == 0; });
            if (covered || picked)
                continue;
            // Only the last part of the path is kept. AddFolderPair puts a slash before it to find
            // the entry again, so the two places must agree on this form.
            host->m_vecNasFolders.push_back(name);
            ++collected;
        }
    }
    // Tells how many folders are missing: 27 needed and 20 found gives 7. Nothing is started with
    // a partial list.
    if (collected < needed) {
        CString text;
        text.Format(TelvaLoadString(IDS_AUTOTEST_TOO_FEW_FOLDERS), needed - collected);
        TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_ICONERROR, this);
        return -1;
    }
    host->m_nTestCount = std::max(needed, 0);
    // The search does not stop at the needed number, so the list can be longer than the test
    // count. The run takes names from the front until the count is reached, so this order decides
    // which folders are used: "Test2" comes before "Test10".
    std::sort(host->m_vecNasFolders.begin(), host->m_vecNasFolders.end(),
              [](const CString& a, const CString& b) { return TelvaUtils::NaturalCompare(a, b) < 0; });
    return IDD_AUTOTEST_PAIR_RUN;
}

HBRUSH CAutoTestAddSyncPairPage2::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return ValuesPageColour(pDC, pWnd, nCtlColor);
}

// ---- page 859: the adding-paired-folder test's run

BEGIN_MESSAGE_MAP(CAutoTestAddSyncPairPage3, CAutoTestPageBase)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CAutoTestAddSyncPairPage3::OnLinkClicked)
ON_MESSAGE(WM_AUTOTEST_STATUS_CHANGED, &CAutoTestAddSyncPairPage3::OnStatusChanged)
ON_MESSAGE(WM_AUTOTEST_LOW_MEMORY, &CAutoTestAddSyncPairPage3::OnLowMemory)
END_MESSAGE_MAP()

CAutoTestAddSyncPairPage3::CAutoTestAddSyncPairPage3(CAutoTestDlg* host)
    : CAutoTestPageBase(IDD_AUTOTEST_PAIR_RUN, host) {}

// Timers belong to the window and end with it, so they need killing only while the window still
// exists.
CAutoTestAddSyncPairPage3::~CAutoTestAddSyncPairPage3() {
    if (GetSafeHwnd())
        for (UINT_PTR timer : {kTimerAdd, kTimerMemory, kTimerHealth, kTimerButtons})
            KillTimer(timer);
}

BOOL CAutoTestAddSyncPairPage3::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    SetUpFonts();
    m_chkSpaceSaving.SubclassDlgItem(IDC_AUTOTEST_SPACE_SAVING, this);
    m_linkPairs.SubclassDlgItem(IDC_AUTOTEST_PAIR_HEALTH, this);
    // The tool is added with an empty text now because ShowFailures only updates the text of a
    // tool that is already there.
    if (m_tipFailures.Create(this)) {
        if (CWnd* button = GetDlgItem(IDC_AUTOTEST_FAILURES))
            m_tipFailures.AddTool(button, L"");
    }
    ApplyFonts({IDC_AUTOTEST_RUN_TITLE, IDC_AUTOTEST_CASE, IDC_AUTOTEST_STATUS_HEADING,
                IDC_AUTOTEST_RESULT_HEADING});
    return TRUE;
}

// Being shown is what starts a run, the first one and each repeat, so everything a run counts or
// displays is set back here before the first timer tick.
void CAutoTestAddSyncPairPage3::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    CAutoTestDlg* host = m_pAutoTest;
    if (!bShow || !host)
        return;
    ShowHostButton(IDC_WIZARD_NEXT, FALSE);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
    SetHostButtonText(IDCANCEL, IDS_STATUS_STOP);

    // The number of the next local folder is not set back: a second run on this page goes on
    // counting where the last one ended.
    m_bRunning = m_bStopRequested = m_bLowMemory = FALSE;
    m_nSucceeded = m_nFailed = m_nAttempted = 0;
    m_strConnectionName.Empty();
    // A new run lists its own failures.
    m_failedFolders.clear();
    if (CWnd* failures = GetDlgItem(IDC_AUTOTEST_FAILURES))
        failures->ShowWindow(SW_HIDE);

    ShowText(IDC_AUTOTEST_ROOT_SHOWN, host->m_strLocalRootPath);
    ShowText(IDC_AUTOTEST_PREFIX_SHOWN, host->m_strNasFolderPrefix);
    ShowText(IDC_AUTOTEST_TOTAL_SHOWN, Number(host->m_nTotalPairs));
    ShowText(IDC_AUTOTEST_INTERVAL_SHOWN, Number(host->m_nAddIntervalSeconds));
    ShowText(IDC_AUTOTEST_MEMORY_INTERVAL_SHOWN, Number(host->m_nMemoryIntervalSeconds));
    CheckDlgButton(IDC_AUTOTEST_SPACE_SAVING, host->m_bSpaceSaving ? BST_CHECKED : BST_UNCHECKED);
    ShowText(IDC_AUTOTEST_STATUS, L"{" + m_strConnectionName + L"}");
    for (UINT id : {IDC_AUTOTEST_COUNT, IDC_AUTOTEST_SUCCESS, IDC_AUTOTEST_FAILED})
        ShowText(id, CountText(0, host->m_nTestCount));
    ShowText(IDC_AUTOTEST_END, L"--");
    EnableHostButton(IDCANCEL, TRUE);

    if (IConnectionService* connection = host->GetConnection()) {
        int low = 0;
        if (host->m_pMainDlg)
            host->m_pMainDlg->CheckMemory(&low);
        m_bLowMemory = m_bLowMemory || low;
        m_strConnectionName = connection->GetServerName();
        if (m_bLowMemory || host->m_vecNasFolders.empty()) {
            CString text;
            text.Format(TelvaLoadString(IDS_AUTOTEST_ALL_ADDED), m_strConnectionName);
            ShowText(IDC_AUTOTEST_STATUS, text);
            for (UINT id :
                 {IDC_AUTOTEST_START, IDC_AUTOTEST_COUNT, IDC_AUTOTEST_SUCCESS, IDC_AUTOTEST_FAILED})
                ShowText(id, L"--");
            // The run was never marked as running, so Stop writes no end time and the "--" set
            // above stays.
            Stop();
        } else {
            m_bRunning = TRUE;
            ShowText(IDC_AUTOTEST_START, LocalTimeText());
            // The first addition comes from the timer and not from a direct call: it can take
            // seconds, and this handler has to return for the page to appear first.
            SetTimer(kTimerAdd, 0, nullptr);
        }
    }
    ShowMemory();
    ShowConnectionStatus();
    ShowPairHealth();
    // Sets the buttons once more after this handler has returned, in case the host changes them
    // while it finishes the page change.
    SetTimer(kTimerButtons, 0, nullptr);
    SetFocus();
}

// The counter moves on with each try, whether the name was taken, failed or was used, so no number
// is tried twice. With the counter at 1 and folders 1 and 2 present, this makes and returns folder
// 3 and leaves the counter at 4. A caller must treat an empty result as a failed addition.
CString CAutoTestAddSyncPairPage3::GetLocalPath() {
    CAutoTestDlg* host = m_pAutoTest;
    if (!host || host->m_strLocalRootPath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CAutoTestAddSyncPairPage3::GetLocalPath local root path");
        return CString();
    }
    const CString root = WithBackslash(host->m_strLocalRootPath);
    // Bounded: a root where nothing can be made ends the search as a failed addition.
    for (int tries = 0; tries < kMaxLocalCandidates && !m_bStopRequested; ++tries) {
        CString candidate;
        candidate.Format(L"%s%d", root, m_nLocalFolderCounter++);
        if (PathExists(candidate))
            continue;
        if (TelvaUtils::CreateFolder(candidate, FALSE, nullptr))
            return candidate;
        TELVA_LOG(TELVA_LOG_ERROR, L"CAutoTestAddSyncPairPage3::GetLocalPath local root path");
    }
    return CString();
}

// The caller has checked the host and the connection, which are used here without a test. TRUE
// does not promise that the pair is in step: once the record and session exist, running out of
// rounds, a stop or a vanished session still counts as an addition.
BOOL CAutoTestAddSyncPairPage3::AddOnePair(const SyncingFolderEntry& entry, const CString& localFolder) {
    CAutoTestDlg* host = m_pAutoTest;
    IConnectionService* connection = host->GetConnection();
    IMainWindowService* window = host->m_pMainDlg;
    FolderPairInfo pair;
    pair.unConnectionID = connection->GetConnectionID();
    pair.nEnable = 1;
    pair.nUseSpaceSaving = host->m_bSpaceSaving;
    pair.nSpaceSavingSetting = 0;
    pair.nPrivilege = entry.nPrivilege;
    pair.strMonitoredPath = localFolder;
    pair.strShareFolderPath = entry.strFolderPath;
    pair.strShareFolderFullPath = entry.strRealPath;
    pair.strShareFolderAlias = entry.strFolderName;
    pair.strSlaveID = entry.strSlaveID;
    const CString loggedPath = pair.strShareFolderFullPath + pair.strShareSubFolderPath;
    const FolderPairStoreOutcome stored = TelvaStoreFolderPair(window, connection, pair, &loggedPath);
    // A folder monitor that did not start is only logged; the pair still counts as added.
    if (stored.result == FolderPairStoreResult::Stored && !stored.monitorStarted)
        TELVA_LOG(TELVA_LOG_ERROR, L"CAutoTestAddSyncPairPage3::AddFolderPair CreateDirMonitor(%s) failed",
                  m_strCurrentNasFolder);
    if (stored.result != FolderPairStoreResult::Stored)
        return FALSE;
    // The pair comes in step while the page goes on serving its messages. The connection and
    // the pair are asked for by their numbers each round: a log-out handled meanwhile deletes
    // the connection, a removal the pair, and neither is read any more.
    const UINT32 sessionId = pair.unSessionID;
    for (int round = 0; round < kStateWaitRounds && !m_bStopRequested; ++round) {
        connection = host->GetConnection();
        ISessionService* session = connection ? connection->GetSessionByID(sessionId) : nullptr;
        // A session that can no longer be found ends the wait in the same way as one that has come
        // in step.
        if (!session || IsNormalState(static_cast<int>(session->GetStateValues().dwStateCode)))
            break;
        MSG msg{};
        // The queue is emptied and then the thread sleeps, so a click may wait about half a
        // second. The stop flag is tested between messages because one of the handlers dispatched
        // here may set it.
        while (!m_bStopRequested && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(kStateWaitMs);
    }
    return TRUE;
}

// Does the work of one tick: one folder is tried, the counts are shown, and then the run either
// ends or the timer is armed for the next one. With memory low or no connection nothing is tried
// and the counts stay as they are.
void CAutoTestAddSyncPairPage3::AddFolderPair() {
    CAutoTestDlg* host = m_pAutoTest;
    if (!host)
        return;
    // Stays set until the counts have been shown. While it is set, OnQueryCancel and OnLowMemory,
    // which the pumping in AddOnePair can reach, only raise the stop flag, so that the run is not
    // ended underneath this method.
    m_bBusy = TRUE;
    int low = 0;
    if (host->m_pMainDlg)
        host->m_pMainDlg->CheckMemory(&low);
    // Added to the old value, so a shortage reported earlier by the low-memory message is not
    // wiped out by a better reading now.
    m_bLowMemory = m_bLowMemory || low;
    IConnectionService* connection = host->GetConnection();
    if (!m_bLowMemory && connection) {
        const CString localFolder = GetLocalPath();
        CString name;
        // The name leaves the list before the outcome is known, so a failed folder is not tried
        // again and the next tick moves on. Empty names are dropped without being counted.
        while (name.IsEmpty() && !host->m_vecNasFolders.empty()) {
            name = host->m_vecNasFolders.front();
            host->m_vecNasFolders.erase(host->m_vecNasFolders.begin());
        }
        BOOL added = FALSE;
        if (!name.IsEmpty() && !localFolder.IsEmpty()) {
            m_strCurrentNasFolder = name;
            m_strCurrentLocalFolder = localFolder;
            CString text;
            text.Format(TelvaLoadString(IDS_AUTOTEST_ADDING), m_strConnectionName, name);
            ShowText(IDC_AUTOTEST_STATUS, text);
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CAutoTestAddSyncPairPage3::AddFolderPair Add Sync "
                      L"Pair(%s)[IN][%d]----------------------------------",
                      name, m_nAttempted + 1);
            // The entries are read afresh for each addition because the list was collected on the
            // earlier page. A folder that has gone since then is not found and counts as failed.
            const std::vector<SyncingFolderEntry> entries = connection->GetSyncingFolderEntries();
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const SyncingFolderEntry& e) {
                return e.strFolderPath == L"/" + name;
            });
            // A pair whose record or session could not be made is a failure, not an addition.
            if (entry != entries.end())
                added = AddOnePair(*entry, localFolder);
        }
        // Counted even if there was no name or no local folder, so a run of failures still reaches
        // its end.
        ++m_nAttempted;
        if (added) {
            ++m_nSucceeded;
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CAutoTestAddSyncPairPage3::AddFolderPair Add Folder "
                      L"Pair(Success)(%d/%d)----------------------------------",
                      m_nSucceeded, m_nAttempted);
        } else {
            ++m_nFailed;
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CAutoTestAddSyncPairPage3::AddFolderPair Add Folder "
                      L"Pair(Failed)(%d/%d)----------------------------------",
                      m_nFailed, m_nAttempted);
            m_failedFolders.push_back(TelvaUtils::GetLeafName(name, L'/'));
        }
        ShowText(IDC_AUTOTEST_COUNT, CountText(m_nAttempted, host->m_nTestCount));
        ShowText(IDC_AUTOTEST_SUCCESS, CountText(m_nSucceeded, host->m_nTestCount));
        ShowText(IDC_AUTOTEST_FAILED, CountText(m_nFailed, host->m_nTestCount));
        ShowFailures();
    }
    // A connection logged out meanwhile takes no more pairs: the run stops.
    if (!host->GetConnection())
        m_bStopRequested = TRUE;
    m_bBusy = FALSE;
    // Tested after the wait for the pair, so a stop or a shortage that came up during it takes
    // effect here, before another tick is armed.
    if (m_bStopRequested || m_bLowMemory || m_nAttempted >= host->m_nTestCount) {
        Stop();
        return;
    }
    if (host->GetConnection()) {
        CString text;
        text.Format(TelvaLoadString(IDS_AUTOTEST_ADDED_WAIT), m_strConnectionName, m_strCurrentNasFolder);
        ShowText(IDC_AUTOTEST_STATUS, text);
        // The interval starts when the addition has ended. With 30 seconds set and a pair that
        // took 5 to settle, the next addition begins about 35 seconds after this one did.
        SetTimer(kTimerAdd, TimerPeriod(host->m_nAddIntervalSeconds), nullptr);
    }
}

// Rebuilds the whole text from the list each time, one folder to a line under the heading. With no
// failures the button stays hidden.
void CAutoTestAddSyncPairPage3::ShowFailures() {
    if (m_failedFolders.empty())
        return;
    CString tip = TelvaLoadString(IDS_AUTOTEST_ADD_FAILURES);
    for (const CString& folder : m_failedFolders)
        tip += L"\n" + folder;
    CWnd* button = GetDlgItem(IDC_AUTOTEST_FAILURES);
    if (m_tipFailures.GetSafeHwnd() && button) {
        m_tipFailures.UpdateTipText(tip, button);
        // A tooltip breaks its text into lines only once a maximum width is set; without it the
        // list would run on in one line.
        m_tipFailures.SetMaxTipWidth(350);
        // The display time is in milliseconds and has to fit 16 signed bits, at most 32767, so 30
        // seconds is close to the longest possible.
        m_tipFailures.SetDelayTime(TTDT_AUTOPOP, 30000);
    }
    if (button)
        button->ShowWindow(SW_SHOW);
}

// Reads the text back from the tooltip and not from the list of failures, so it is empty as long
// as the tooltip has no window.
CString CAutoTestAddSyncPairPage3::GetFailureTip() const {
    CString tip;
    if (CWnd* button = GetDlgItem(IDC_AUTOTEST_FAILURES); button && m_tipFailures.GetSafeHwnd())
        m_tipFailures.GetText(tip, button);
    return tip;
}

// May be called again after the run has ended, as OnWizardNext does; the end time is written only
// by the call that finds the run still going. Only the adding timer is killed, so the memory
// display goes on refreshing after a run that ended by itself.
void CAutoTestAddSyncPairPage3::Stop() {
    KillTimer(kTimerAdd);
    if (m_bRunning) {
        ShowText(IDC_AUTOTEST_END, LocalTimeText());
        m_bRunning = FALSE;
    }
    CString text;
    if (m_bStopRequested) {
        text.Format(TelvaLoadString(IDS_AUTOTEST_ADD_STOPPED), m_strConnectionName);
        if (m_bLowMemory)
            text += L"\n" + TelvaLoadString(IDS_AUTOTEST_LOW_MEMORY);
    } else {
        text.Format(TelvaLoadString(IDS_AUTOTEST_ALL_ADDED), m_strConnectionName);
    }
    ShowText(IDC_AUTOTEST_STATUS, text);
    SetHostButtonText(IDCANCEL, IDS_AUTOTEST_CLOSE);
    // OnQueryCancel disables this button when it comes during an addition, and this is where it
    // becomes usable again.
    EnableHostButton(IDCANCEL, TRUE);
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_AUTOTEST_AGAIN);
    ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
}

LRESULT CAutoTestAddSyncPairPage3::OnLowMemory(WPARAM, LPARAM) {
    m_bLowMemory = TRUE;
    m_bStopRequested = TRUE;
    // An addition in progress stops the run at its end.
    if (!m_bBusy)
        Stop();
    if (m_pAutoTest && m_pAutoTest->m_pMainDlg)
        m_pAutoTest->m_pMainDlg->PostMainMessage(WM_TELVA_REFRESH_CONNECTIONS, 0, 0);
    return 0;
}

// TRUE lets the wizard close. With no run going it closes at once; between two additions the first
// press only ends the run and turns the button into Close, so a second press closes.
BOOL CAutoTestAddSyncPairPage3::OnQueryCancel() {
    m_bStopRequested = TRUE;
    KillTimer(kTimerAdd);
    KillTimer(kTimerMemory);
    if (!m_bRunning)
        return TRUE;
    if (m_bBusy) {
        // The addition in progress sees the stop flag and calls Stop itself. Until then the button
        // is disabled so that it cannot be pressed again.
        EnableHostButton(IDCANCEL, FALSE);
        return FALSE;
    }
    m_bRunning = FALSE;
    SetHostButtonText(IDCANCEL, IDS_AUTOTEST_CLOSE);
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_AUTOTEST_AGAIN);
    ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
    CString text;
    text.Format(TelvaLoadString(IDS_AUTOTEST_ADD_STOPPED), m_strConnectionName);
    ShowText(IDC_AUTOTEST_STATUS, text);
    return FALSE;
}

// Goes back to the values page and not straight into a new run, because the folder list has been
// used up and must be collected again.
int CAutoTestAddSyncPairPage3::OnWizardNext() {
    Stop();
    return IDD_AUTOTEST_PAIR_VALUES;
}

void CAutoTestAddSyncPairPage3::OnTimer(UINT_PTR nIDEvent) {
    // Killed before the work and not after it: the handlers below set the same timer again, and a
    // later kill would cancel that. It also keeps a second tick from starting another addition
    // while AddFolderPair pumps messages.
    KillTimer(nIDEvent);
    switch (nIDEvent) {
    case kTimerAdd:
        if (m_bStopRequested || !m_pAutoTest || m_nAttempted >= m_pAutoTest->m_nTestCount)
            Stop();
        else
            AddFolderPair();
        break;
    case kTimerMemory:
        ShowMemory();
        break;
    case kTimerHealth:
        RedrawControl(IDC_AUTOTEST_PAIR_HEALTH);
        break;
    case kTimerButtons:
        ShowHostButton(IDC_WIZARD_BACK, FALSE);
        if (!m_bRunning)
            ShowHostButton(IDC_WIZARD_NEXT, TRUE);
        break;
    default:
        break;
    }
}

// Arms its own timer again, so one call keeps the display refreshing at the interval. With an
// interval of 0 the figures are shown once and then stay.
void CAutoTestAddSyncPairPage3::ShowMemory() {
    ULONGLONG available = 0, total = 0;
    if (TelvaUtils::GetAvailableVirtualMemSize(available, total))
        ShowText(IDC_AUTOTEST_MEMORY, TelvaUtils::FormatSpeed(FALSE, static_cast<LONGLONG>(available)) +
                                          L"/" +
                                          TelvaUtils::FormatSpeed(FALSE, static_cast<LONGLONG>(total)));
    else
        ShowText(IDC_AUTOTEST_MEMORY, L"-");
    if (m_pAutoTest && m_pAutoTest->m_nMemoryIntervalSeconds > 0)
        SetTimer(kTimerMemory, TimerPeriod(m_pAutoTest->m_nMemoryIntervalSeconds), nullptr);
}

void CAutoTestAddSyncPairPage3::ShowConnectionStatus() {
    IConnectionService* connection = m_pAutoTest ? m_pAutoTest->GetConnection() : nullptr;
    if (!connection) {
        ShowText(IDC_AUTOTEST_CONNECTION_STATE, L"-");
        return;
    }
    ShowText(IDC_AUTOTEST_CONNECTION_STATE,
             TelvaLoadString(IsNormalState(connection->GetTrayValues().nStateCode) ? IDS_AUTOTEST_NORMAL
                                                                                   : IDS_AUTOTEST_ABNORMAL));
}

// A pair is unhealthy when its state is neither 1 nor 3. If 2 of 5 are, the text is the abnormal
// wording followed by "(2)" and the link; a connection without pairs counts as normal.
void CAutoTestAddSyncPairPage3::ShowPairHealth() {
    IConnectionService* connection = m_pAutoTest ? m_pAutoTest->GetConnection() : nullptr;
    if (!connection) {
        ShowText(IDC_AUTOTEST_PAIR_HEALTH, L"-");
        return;
    }
    int unhealthy = 0;
    connection->ForEachSession([&](ISessionService* session) {
        if (session && !IsNormalState(static_cast<int>(session->GetStateValues().dwStateCode)))
            ++unhealthy;
    });
    CString text;
    if (unhealthy > 0)
        text.Format(L"%s(%d) (<a>%s</a>)", TelvaLoadString(IDS_AUTOTEST_ABNORMAL), unhealthy,
                    TelvaLoadString(IDS_MANPAIR_HEADING));
    else
        text.Format(L"%s (<a>%s</a>)", TelvaLoadString(IDS_AUTOTEST_NORMAL),
                    TelvaLoadString(IDS_MANPAIR_HEADING));
    ShowText(IDC_AUTOTEST_PAIR_HEALTH, text);
    // The link control is redrawn from the timer, once this handler has returned.
    SetTimer(kTimerHealth, 0, nullptr);
}

// The message's parameters are not used: both displays read the present state again, so it does
// not matter what changed or how many changes came together.
LRESULT CAutoTestAddSyncPairPage3::OnStatusChanged(WPARAM, LPARAM) {
    ShowConnectionStatus();
    ShowPairHealth();
    return 0;
}

LRESULT CAutoTestAddSyncPairPage3::OnLinkClicked(WPARAM, LPARAM lParam) {
    IMainWindowService* window = m_pAutoTest ? m_pAutoTest->m_pMainDlg : nullptr;
    // The link's address in lParam tells which control was clicked. Without a linked connection
    // the click does nothing.
    if (lParam == reinterpret_cast<LPARAM>(&m_linkPairs) && window && window->HasAnyLinkedConnection())
        window->PostToMainPage(WM_TELVA_OPEN_FOLDER_PAIRS, 0, 0);
    return 0;
}

// When the focus comes back to the page from the link, the link is redrawn on the next tick.
void CAutoTestAddSyncPairPage3::OnSetFocus(CWnd* pOldWnd) {
    CDialog::OnSetFocus(pOldWnd);
    if (pOldWnd && pOldWnd->GetSafeHwnd() == m_linkPairs.GetSafeHwnd())
        SetTimer(kTimerHealth, 0, nullptr);
}

HBRUSH CAutoTestAddSyncPairPage3::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_AUTOTEST_STATUS) {
        // A requested stop comes before the running state, so the status turns red while the last
        // addition is still finishing. Otherwise it is blue during a run and green after one that
        // ended by itself.
        pDC->SetTextColor(m_bStopRequested ? RGB(255, 0, 0) : m_bRunning ? RGB(0, 0, 255) : RGB(53, 183, 21));
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return PageColour(pDC, pWnd, nCtlColor);
}

BOOL CAutoTestAddSyncPairPage3::OnEraseBkgnd(CDC* pDC) {
    // The base class erases first, since it would otherwise paint over the lines drawn next.
    CDialog::OnEraseBkgnd(pDC);
    DrawLinesUnder(*pDC, {IDC_AUTOTEST_LINE_TOP, IDC_AUTOTEST_LINE_BOTTOM});
    return TRUE;
}
