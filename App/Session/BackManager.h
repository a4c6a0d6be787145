// The job manager of one owner (a session, the watchdog, the application): the owner's
// engine jobs and the helpers that build the paths the engine is given. The session lends
// it its mutex, so that job bookkeeping and session state share one lock.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class ISessionService;

class CBackManager {
public:
    CBackManager();
    ~CBackManager();
    CBackManager(const CBackManager&) = delete;
    CBackManager& operator=(const CBackManager&) = delete;

    // The owning session and the mutex it lends (null: the manager's own).
    void SetOwner(ISessionService* owner, HANDLE hSyncMutex);
    ISessionService* GetOwner() const { return m_pOwner; }

    // The path below the base path of a tree: the part of `sourcePath` from `startIndex` on,
    // its separators turned into the one the engine reports for `hConnection`, after the
    // base path without its trailing separator. The base alone when that part is empty;
    // empty for an empty base.
    static CString BuildEnginePath(int startIndex, const CString& sourcePath, const CString& basePath,
                                   HANDLE hConnection);

private:
    ISessionService* m_pOwner = nullptr;
    HANDLE m_hSyncMutex = nullptr;
    HANDLE m_hMutex = nullptr;
};
