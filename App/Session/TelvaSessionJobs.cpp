// What the controller reads and raises of a pair for the shared transfer budget, and the
// callbacks its change monitor is started with.
#include "TelvaSession.h"

SessionJobCounters CTelvaSession::GetJobCounters() const {
    SessionJobCounters counters;
    counters.unChecked = m_unCheckedJobs.load();
    counters.unCheckedUpload = m_unCheckedUploadJobs.load();
    counters.unCheckedDownload = m_unCheckedDownloadJobs.load();
    counters.unCheckedDownloadFolderFirst = m_unCheckedDownloadFolderFirstJobs.load();
    counters.unRunning = m_unRunningJobs.load();
    counters.unRunningUpload = m_unRunningUploadJobs.load();
    counters.unRunningDownload = m_unRunningDownloadJobs.load();
    return counters;
}

void CTelvaSession::AddCheckedJob(int direction, BOOL folderFirst) {
    ++m_unCheckedJobs;
    if (direction == 1)
        ++m_unCheckedUploadJobs;
    else if (folderFirst)
        ++m_unCheckedDownloadFolderFirstJobs;
    else
        ++m_unCheckedDownloadJobs;
}

SessionMonitorCallbacks CTelvaSession::GetMonitorCallbacks() {
    // The pre-start callback (what dispatches the queued actions) stays unset: the monitor
    // runs without it.
    SessionMonitorCallbacks callbacks;
    callbacks.pfnResolveAction = OnMonitorResolveAction;
    callbacks.pfnStartAction = CTelvaSession::MonitorStartAction;
    return callbacks;
}
