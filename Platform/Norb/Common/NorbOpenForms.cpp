/*
 * Turns the differing argument lists of the exported open calls into one OpenRequest and sends
 * them all down the same path. Each call builds its request with Request, sets the few fields its
 * form adds, and passes it to Open, which makes the shared checks before OpenEntry does the
 * opening. Nothing is kept between calls: the result is the returned code plus what is written
 * through the caller's pointers.
 */
#include "NorbOpenForms.h"

#include "NorbCalls.h"

using namespace norb;

namespace {

// Fields without a parameter here keep the defaults of OpenRequest: openSwitch 1, cloudKind 0, no
// info, no found flag, viewEntry false. A form that takes more must set them before Open.
OpenRequest Request(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                    HANDLE connection, BOOL directory, BOOL caseCheck, LPCWSTR slave, LONG* cancel,
                    HANDLE* out) {
    OpenRequest r;
    r.path = path;
    r.access = access;
    r.share = share;
    r.disposition = disposition;
    r.flags = flags;
    r.connection = connection;
    r.directory = directory;
    r.caseCheck = caseCheck;
    r.slave = slave;
    r.cancel = cancel;
    r.out = out;
    return r;
}

int Open(const OpenRequest& r) {
    // Cleared ahead of the checks, so that a refused or cancelled call also leaves FALSE and not
    // the caller's old value.
    if (r.found)
        *r.found = FALSE;
    // The caller's handle must be null on entry: a variable still holding a handle gets 87 and
    // keeps it, where opening would overwrite it.
    if (!r.out || *r.out)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(r.cancel))
        return static_cast<int>(e);
    const int code = OpenEntry(r);
    // FALSE stands for every failure, not just a missing item; the returned code tells them apart.
    if (code == 0 && r.found)
        *r.found = TRUE;
    return code;
}

} // namespace

NORB_API int NorbOpenFile(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                          DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                          BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, HANDLE* phFile) {
    return Open(Request(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlags, hConnection,
                        bDirectory, bCaseCheck, lpSlaveId, pbCancel, phFile));
}

NORB_API int NorbOpenFile3(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId, int32_t nOpenSwitch,
                           int32_t nCloudKind, LONG* pbCancel, NorbFileInfo* pInfo, HANDLE* phFile) {
    OpenRequest r = Request(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlags, hConnection,
                            bDirectory, bCaseCheck, lpSlaveId, pbCancel, phFile);
    r.infoFlags = dwInfoFlags;
    // With 0 the item is only looked up; the other forms leave this at 1.
    r.openSwitch = nOpenSwitch;
    r.cloudKind = nCloudKind;
    r.info = pInfo;
    return Open(r);
}

NORB_API int NorbOpenFile4(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, HANDLE* phFile) {
    OpenRequest r = Request(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlags, hConnection,
                            bDirectory, bCaseCheck, lpSlaveId, pbCancel, phFile);
    // Makes RenewsViewEntry depend on the disposition: true for CREATE_ALWAYS, false for
    // OPEN_EXISTING, whose records still describe the entry.
    r.viewEntry = true;
    return Open(r);
}

NORB_API int NorbOpenFile5(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                           NorbFileInfo* pInfo, BOOL* pbFound, HANDLE* phFile) {
    OpenRequest r = Request(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlags, hConnection,
                            bDirectory, bCaseCheck, lpSlaveId, pbCancel, phFile);
    r.infoFlags = dwInfoFlags;
    r.info = pInfo;
    // May be null, as Open tests it before each write.
    r.found = pbFound;
    return Open(r);
}

NORB_API int NorbOpenFile6(LPCWSTR lpPath, int32_t nPathType, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hConnection, BOOL bDirectory,
                           BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, int32_t nCloudMode,
                           HANDLE* phFile) {
    OpenRequest r = Request(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlags, hConnection,
                            bDirectory, bCaseCheck, lpSlaveId, pbCancel, phFile);
    // Travels in the same field as nCloudKind of NorbOpenFile3.
    r.cloudKind = nCloudMode;
    return Open(r);
}
