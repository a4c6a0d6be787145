// What the lower subsystems call of a sync session and of the connection that owns it. The
// session and connection classes implement these interfaces; the queue tables of a folder
// pair are handed the session they serve.
#pragma once

#include "CString.h"
#include "Norb.h"
#include "WinTypes.h"

// One of a session's path records, named by its slot: 1 to SYNC_PATH_SLOT_COUNT, 0 for
// none. Queue rows keep the slot rather than the record's address, so a damaged or altered
// row can never lead the program to memory that is not one of the session's records; only
// the owning session turns a slot back into its record.
typedef int32_t SyncPathSlot;
#define SYNC_PATH_SLOT_NONE 0
#define SYNC_PATH_SLOT_COUNT 5

class IConnectionService {
public:
    virtual ~IConnectionService() = default;

    // True when the connection is both enabled and connected; changes nothing.
    virtual BOOL IsReady() const = 0;
};

class ISessionService {
public:
    virtual ~ISessionService() = default;

    // The connection that owns the session; null for a session without one.
    virtual IConnectionService* GetConnection() const = 0;

    // The session's own record whose root path begins the path (ignoring case), or null.
    // The record lives as long as the session.
    virtual SyncPathInfo* GetRootPathInfo(const CString& path) = 0;
    // The slot of one of the session's own records; SYNC_PATH_SLOT_NONE for any other.
    virtual SyncPathSlot GetPathInfoSlot(const SyncPathInfo* pathInfo) const = 0;
    // The record of a slot; null for SYNC_PATH_SLOT_NONE and for a slot the session does
    // not have.
    virtual SyncPathInfo* GetPathInfoBySlot(SyncPathSlot slot) = 0;

    // The session mutex, held without time-out; Lock does not wait while the session closes.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // The folder sub-path of the pair below its share (may be empty).
    virtual CString GetPathString() const = 0;

    // The path of the same item under the target root: the part of `path` after the first
    // sourceRootLength characters carried over into the target tree, with that tree's names;
    // empty when none can be formed.
    virtual void TranslateBackDir(CString& out, const CString& path, int sourceRootLength,
                                  const CString& targetRoot, HANDLE hTargetConnection, int flag) = 0;
};
