// The LAN-peer authorisations of a tree, as the file-access library's connection of the
// tree keeps them (only a connection to another client's LAN server holds any).
#include "NorbEngine.h"

#include "Ostra.h"
#include "WinError.h"

using namespace norb;

namespace {

CVConnection* ConnectionOf(HANDLE hConnection) {
    const std::shared_ptr<Tree> tree = hConnection ? TreeOf(hConnection) : nullptr;
    return tree ? tree->connection : nullptr;
}

} // namespace

NORB_API int NorbCheckAuth(HANDLE hConnection) {
    CVConnection* connection = ConnectionOf(hConnection);
    return connection && OstraCheckAuth(connection) > 0 ? 1 : 0;
}

NORB_API int NorbGetServerLastAccessTime(HANDLE hConnection, FILETIME* pTime) {
    if (!pTime)
        return ERROR_INVALID_PARAMETER;
    if (!hConnection || !TreeOf(hConnection))
        return ERROR_INVALID_HANDLE;
    CVConnection* connection = ConnectionOf(hConnection);
    return connection ? OstraGetServerLastAccessTime(connection, pTime) : ERROR_NOT_SUPPORTED;
}

NORB_API int NorbRemoveShareFolderAuth(HANDLE hConnection, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                       LPCSTR lpShareFolderUID) {
    CVConnection* connection = ConnectionOf(hConnection);
    if (!connection || !lpShareFolderUID || !lpShareFolderUID[0])
        return 0;
    return OstraRemoveShareFolderAuth(connection, lpNasUID, lpNasCUID, lpShareFolderUID) > 0 ? 1 : 0;
}
