/*
 * Keeps a Win32-style last error per thread and turns POSIX errno values into the codes stored
 * there. SetLastErrorFromErrno reads errno, translates it and stores the result, while code that
 * already holds a Win32 code stores it through SetLastError. The translation itself touches
 * neither errno nor the stored value.
 */
#include "LastError.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

namespace win32 {

DWORD ErrorFromErrno(int err, bool pathMissing) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return pathMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    // A quota or file-size limit is reported like a full disk, so callers see one "no room to
    // write" code for all three.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EAGAIN:
        return ERROR_BUSY;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case ECONNABORTED:
        return ERROR_CONNECTION_ABORTED;
    case ECONNRESET:
        return ERROR_NETNAME_DELETED;
    case ENETUNREACH:
        return ERROR_NETWORK_UNREACHABLE;
    case EHOSTUNREACH:
        return ERROR_HOST_UNREACHABLE;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case EIO:
        return ERROR_GEN_FAILURE;
    // On Linux EOPNOTSUPP has the same value as ENOTSUP, so it lands here too; a label of its own
    // would be a duplicate case.
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case ENODATA:
        return ERROR_NOT_FOUND;
    case ESPIPE:
        return ERROR_SEEK_ON_DEVICE;
    case EINTR:
        return ERROR_OPERATION_ABORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD SetLastErrorFromErrno(bool pathMissing) {
    // errno is read here, so call this right after the failing call, before anything else can
    // overwrite errno.
    DWORD code = ErrorFromErrno(errno, pathMissing);
    SetLastError(code);
    return code;
}

} // namespace win32
