// The exported functions of the file-access library. Callers get a CVConnection* from a
// factory export and CVFile* objects from OstraOpenFile and pass them back as opaque
// handles; a path export given a null connection works on absolute local paths.
#pragma once

#include "OstraApi.h"
#include "OstraRecords.h"

#include <memory>

// Both handle types are incomplete here, so an includer can pass the pointers along but cannot
// look into, copy or delete the objects. A connection is given back through OstraCloseConnection
// and a file object through OstraCloseFile.
class CVConnection;
class CVFile;
// Named here for the pointer that OstraCloudFileCopy takes; a caller that fills one in needs the
// full definition.
struct CloudFileCopyContext;
namespace cpr {
// A shared_ptr to an incomplete type can be held, copied and released, so this declaration is
// enough for OstraGetConnectionPinStore's callers unless they look into the store.
class PinStore;
}

// Set-up and logging.
OSTRA_API int OstraInitialize(int nLevel, LPCWSTR lpLogFolder, int nMaxRecordNum, int bEnableLog, int bAppend,
                              LPCSTR lpTrustFile, LPCSTR lpClientName, int bLANSyncLog);
OSTRA_API int OstraUninitialize();
OSTRA_API int OstraClearLog();
OSTRA_API int OstraReOpenLogFile();
// Takes three of OstraInitialize's values again. The log folder, the append choice, the trust file
// and the client name are not among them.
OSTRA_API int OstraUpdateDebugLevel(int nLevel, int nMaxRecordNum, int bLANSyncLog);
OSTRA_API int OstraSetAutoTestLog(int nLogId);

// The connection factory and a connection's life.
OSTRA_API int
OstraOpenConnection(int nType, DWORD dwFlags, LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword,
                    int nProxyMode, LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword,
                    LPCWSTR lpComputerName, LPCWSTR lpUserUID, LPCWSTR lpClientId, int nDeviceType,
                    int nOption, LPCWSTR lpUID, LPCWSTR lpSUID, LPCWSTR lpCUID, LPCWSTR lpUserCUID,
                    int* pNasMatch, LONG* pbCancel, LPCWSTR lpUtilityVersion, LPCWSTR lpClientVersion,
                    LPCWSTR lpUserAgent, LPCWSTR lpForwardedFor, LPCWSTR lpSessionId, LPCWSTR lpSlaveId,
                    DWORD* pTimeoutMs, BOOL bRegion, OstraTwoStepInfo* pTwoStep, BOOL bWaitWhileBusy,
                    OstraLoginNotifyProc lpLoginNotify, LPVOID lpLoginNotifyData, CVConnection** ppConnection,
                    OstraProxyInfo* pProxyInfo, OstraNASAddressInfo* pAddressInfo);
// The file's time and size arrive as 32-bit halves, low half first: a size of 5368709120 bytes is
// low 1073741824 and high 1. The halves share one type, so a swapped pair still compiles. The
// share folder's UID and key are narrow texts among wide ones.
OSTRA_API int OstraOpenConnection2(int nType, LPCWSTR lpUrl, LPCWSTR lpFilePath, DWORD dwFileTimeLow,
                                   DWORD dwFileTimeHigh, DWORD dwFileSizeLow, DWORD dwFileSizeHigh,
                                   LPCWSTR lpText1, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
                                   LPCWSTR lpNASUserUID, LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCWSTR lpText7,
                                   LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits, int nTag,
                                   LONG* pbCancel, LPCWSTR lpText8, LPCWSTR lpText9, LPCWSTR lpText10,
                                   DWORD* pTimeoutMs, CVConnection** ppConnection);
// Takes the pointer by value, so the caller's variable still holds the old address afterwards;
// clear it, and do not use the handle again.
OSTRA_API int OstraCloseConnection(CVConnection* pConnection, int nWord);
// The cancel flag is passed by address, here and in the other calls that have one, so that another
// thread can set it while the call runs. The LONG must stay alive at least until the call returns.
OSTRA_API int OstraValidateConnection(CVConnection* pConnection, BOOL bRefresh, BOOL bReconnect,
                                      LPCWSTR lpSessionId, LONG* pbCancel, int* pCode, int* pReconnected);
// Works on the existing handle: the pointer is passed by value, so the caller's copies of it keep
// their address. Besides the returned status there are two separate results, *pNotMatched and
// *pCode.
OSTRA_API int OstraReopenConnection(CVConnection* pConnection, LPCWSTR lpForwardedFor, LPCWSTR lpSessionId,
                                    LPCWSTR lpHost, DWORD* pTimeoutMs, LONG* pbCancel, int nUserValue1,
                                    int nUserValue2, int* pNotMatched, int* pCode, OstraTunnelProc lpTunnel);

// Connection information and settings.
OSTRA_API int OstraGetConnectionInformation(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                            LONG* pbCancel, OstraConnectionInformation* pInfo);
// Uses the same record type as OstraGetConnectionInformation, so a record that was read can be
// changed and passed back. It is not const, so do not count on it being unchanged after the call.
OSTRA_API int OstraSetConnectionInformation(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                            LONG* pbCancel, OstraConnectionInformation* pInfo);
// "\" for the local and UNC schemes, "/" for WebDAV, FTP and the NAS, null otherwise.
OSTRA_API LPCWSTR OstraGetConnectionPathSymbol(CVConnection* pConnection);
// Returns the text itself instead of a status, as a bare pointer with no matching release call.
// Copy it if it has to outlast a change to the connection or its closing.
OSTRA_API LPCWSTR OstraGetConnectionPathName(CVConnection* pConnection);
// This setter and the next four take neither a cancel flag nor a timeout, so the caller has no
// means to interrupt them.
OSTRA_API int OstraUpdateUserPassword(CVConnection* pConnection, LPCWSTR lpPassword);
OSTRA_API int OstraUpdateSecureConnection(CVConnection* pConnection, BOOL bSecure);
OSTRA_API int OstraComputerName(CVConnection* pConnection, LPCWSTR lpComputerName);
OSTRA_API int OstraUpdateIsAdmin(CVConnection* pConnection, BOOL bIsAdmin);
// The port is 16 bits wide, so a larger integer loses its high bits without an error: 65979 would
// arrive as 443. Check the range before the call.
OSTRA_API int OstraUpdatePort(CVConnection* pConnection, WORD wPort);
// One export serves both directions, chosen by bRead, and the record is therefore an output in one
// case and an input in the other.
OSTRA_API int OstraAccessNASInfo(CVConnection* pConnection, DWORD dwFlags, int bRead,
                                 OstraNASAccessInfo* pInfo);
OSTRA_API int OstraUpdateIPConnectType(CVConnection* pConnection, int nAddressKind, UINT uPageSize);
// The buffer's size comes before the buffer and counts characters, not bytes: for WCHAR text[256]
// pass 256, not sizeof(text), which is 512.
OSTRA_API int OstraSendTwoStepAccessCodeMail(CVConnection* pConnection, int* pPhoneFlags, LONG* pbCancel,
                                             LPCWSTR lpLanguage, DWORD dwBufferChars, LPWSTR lpQuestion);
// The context is allocated on the library's side and belongs to the caller until it goes to
// OstraDestroyConnectionInstance. Do not release it with delete or free.
OSTRA_API int OstraCloneConnectionInstance(CVConnection* pConnection, NRXAuthContext** ppContext);
// Needs the connection as well as the context, so destroy the contexts before closing the
// connection they came from.
OSTRA_API int OstraDestroyConnectionInstance(CVConnection* pConnection, NRXAuthContext* pContext);
// The certificate pins a NAS connection holds its NAS to, shared with the caller, so that
// requests made with a copy of the connection's session are held to them too, also after
// the connection is gone: 0 and the store in *pPins (null for a connection without pins),
// 87 for a missing argument.
OSTRA_API int OstraGetConnectionPinStore(CVConnection* pConnection, std::shared_ptr<cpr::PinStore>* pPins);
OSTRA_API int OstraGetProxyInfo(CVConnection* pConnection, OstraProxyInfo* pInfo);
// Takes the mode and the three texts one by one, not the OstraProxyInfo record that
// OstraGetProxyInfo fills. Server, user and password share one type, so their order matters.
OSTRA_API int OstraSetProxyInfo(CVConnection* pConnection, int nProxyMode, LPCWSTR lpServer, LPCWSTR lpUser,
                                LPCWSTR lpPassword);
OSTRA_API int OstraSetLoginInfo(CVConnection* pConnection, BOOL bTokenLogin, LPCWSTR lpToken);
OSTRA_API int OstraSetRegion(CVConnection* pConnection, BOOL bRegion);
// The three arrays run in parallel: entry i of each describes the same folder, so each needs
// nCount entries. With nCount 2 the indices are 0 and 1.
OSTRA_API int OstraSetTeamFolderInfo(CVConnection* pConnection, int nCount, LPCWSTR* lppListedPaths,
                                     LPCWSTR* lppTeamFolderPaths, LPCWSTR* lppSlaveIds);

// Path operations (a null connection is the default local connection).
OSTRA_API int OstraIsPhyPathPresentEx(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                      BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                                      BOOL* pbPresent);
// Takes the same arguments as OstraIsPhyPathPresentEx. Both report through *pbPresent and keep the
// return value for the status, so a failed check can be told from an absent path;
// OstraIsPathPresent has just its return value for both.
OSTRA_API int OstraIsPathPresentEx(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory,
                                   BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent);
// 1 present, 0 absent (also for an empty path).
OSTRA_API int OstraIsPathPresent(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                                 LPCWSTR lpSlaveId, LONG* pbCancel);
// -1 for an empty path.
OSTRA_API int OstraIsPathDirectoryEx(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                     BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbDirectory);
// dwFlags and dwInfoFlags are separate sets of bits that stand side by side with one type, so a
// swap compiles without a warning.
OSTRA_API int OstraGetPathInformation(CVConnection* pConnection, DWORD dwFlags, DWORD dwInfoFlags,
                                      LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                                      OstraFileInformation* pInfo);
// Asked of the connection, not of a file, so a caller can find out before a transfer whether
// setting times is worth trying. Reading times has its own query below, and one answer does not
// stand for the other.
OSTRA_API int OstraIsConnectionSupportSetFileTime(CVConnection* pConnection);
OSTRA_API int OstraIsConnectionSupportGetFileTime(CVConnection* pConnection);
// Access, share mode, disposition and attributes come in CreateFileW's order, without its security
// attributes and template handle. Unlike CreateFileW it returns a status and puts the object into
// *ppFile, which the caller later passes to OstraCloseFile.
OSTRA_API int OstraOpenFile(CVConnection* pConnection, DWORD dwOpenFlags, LPCWSTR lpPath,
                            DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                            DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                            LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                            LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                            OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile);
// The attributes come back through the pointer and the return value is a status, so the Win32
// habit of comparing the result with INVALID_FILE_ATTRIBUTES does not apply.
OSTRA_API int OstraGetFileAttributesByPath(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                           DWORD* pAttributes);
// The attributes stand before bCaseCheck here, while the reading call has bCaseCheck first.
// Integers convert silently, so swapped arguments would compile.
OSTRA_API int OstraSetFileAttributesByPath(CVConnection* pConnection, LPCWSTR lpPath, DWORD dwAttributes,
                                           BOOL bCaseCheck);
OSTRA_API int OstraDeleteFileByPath(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                    LPCWSTR lpSlaveId, BOOL bUseRecycleBin, LONG* pbCancel);
// Adds a time, a size and a directory flag to the path, each 64-bit value as a low half and then a
// high half. Unlike OstraDeleteFileByPath it has no bCaseCheck and no recycle-bin switch.
OSTRA_API int OstraDeleteFileByPathWithCheckProfile(CVConnection* pConnection, LPCWSTR lpPath,
                                                    DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                                    DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                                    LONG* pbCancel);

// File-object operations (a null object 87, an object without connection -1).
OSTRA_API int OstraCloseFile(CVFile* pFile);
// There is no separate search handle as in Win32: the listing hangs on the file object. Use first,
// next and close on the same object, and do not run two listings over one object at a time.
OSTRA_API int OstraFindFirstFile(CVFile* pFile, DWORD dwInfoFlags, LPCWSTR lpPattern, int nPageSize,
                                 int nSortMode, LONG* pbCancel, OstraFileInformation* pEntry);
// The page size and sort mode are passed again on each step, but the pattern is not; keep both
// values the same as in OstraFindFirstFile, so that the pages fit together.
OSTRA_API int OstraFindNextFile(CVFile* pFile, DWORD dwInfoFlags, int nPageSize, int nSortMode,
                                LONG* pbCancel, OstraFileInformation* pEntry);
// Ends the listing, not the object, which still has to go to OstraCloseFile.
OSTRA_API int OstraFindClose(CVFile* pFile);
OSTRA_API int OstraGetFileInformation(CVFile* pFile, DWORD dwInfoFlags, LONG* pbCancel,
                                      OstraFileInformation* pInfo);
OSTRA_API int OstraGetFileIcon(CVFile* pFile, UINT uFlags, HICON* phIcon);
OSTRA_API int OstraGetFileIconIndex(CVFile* pFile, UINT uFlags, int* pIndex);
OSTRA_API int OstraGetFileAttributes(CVFile* pFile, DWORD* pAttributes);
OSTRA_API int OstraSetFileAttributes(CVFile* pFile, DWORD dwAttributes);
OSTRA_API int OstraGetFileTime(CVFile* pFile, FILETIME* pCreation, FILETIME* pLastAccess,
                               FILETIME* pLastWrite, LONG* pbCancel);
// The three times have one type and stand in the order creation, last access, last write, as in
// Win32 SetFileTime. A swapped pair compiles and would set the wrong times.
OSTRA_API int OstraSetFileTime(CVFile* pFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                               const FILETIME* pLastWrite, LONG* pbCancel);
OSTRA_API int OstraGetEXIFInfo(CVFile* pFile, DWORD dwFlags, OstraEXIFInfo* pInfo);
// The size is one signed 64-bit value, so it has to be split into halves before it goes to a call
// that takes dwSizeLow and dwSizeHigh.
OSTRA_API int OstraGetFileSize(CVFile* pFile, LONG* pbCancel, LONGLONG* pSize);
// The length is 32 bits, so a file of 5 GiB takes at least two calls. The buffer must hold
// dwLength bytes, and *pRead, not dwLength, says how many of them are valid.
OSTRA_API int OstraReadFile(CVFile* pFile, LPVOID lpBuffer, DWORD dwLength, DWORD* pRead);
// Compare *pWritten with dwLength before moving on, since the count is reported apart from the
// status.
OSTRA_API int OstraWriteFile(CVFile* pFile, LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten);
// The position is passed through a pointer that is not const, so the call may change it; load it
// again before using the same variable for another move.
OSTRA_API int OstraSetFilePointer(CVFile* pFile, LONGLONG* pPosition, DWORD dwMoveMethod);
// Takes no length, so, as with Win32 SetEndOfFile, set the position with OstraSetFilePointer
// first.
OSTRA_API int OstraSetEndofFile(CVFile* pFile);
OSTRA_API int OstraDeleteFile(CVFile* pFile);

// Calls made on the file object itself.
OSTRA_API int OstraUpdateFindFileIndex(CVFile* pFile, UINT uRemoved);
OSTRA_API int OstraGetFileAccessRight(CVFile* pFile, LONG* pbCancel, int* pRight);
// Returns a text instead of a status, as do OstraGetFilePathName and OstraGetFileDisplayName, so
// there is no error code to read. Test for null, and copy the text if it is needed after the
// object is closed.
OSTRA_API LPCWSTR OstraGetFilePermission(CVFile* pFile);
// Takes the permission in SDDL, the string form of a Windows security descriptor.
OSTRA_API int OstraSetFilePermission(CVFile* pFile, LPCWSTR lpSddl);
OSTRA_API int OstraGetFileSFAttributes(CVFile* pFile, DWORD* pAttributes);
OSTRA_API LPCWSTR OstraGetFilePathName(CVFile* pFile, BOOL bFull);
OSTRA_API LPCWSTR OstraGetFileDisplayName(CVFile* pFile, DWORD dwFlags);
OSTRA_API int OstraIsDirectory(CVFile* pFile);
// The bare handle carries no ownership, so leave its closing to OstraCloseFile and do not use it
// after that.
OSTRA_API HANDLE OstraGetFileHandle(CVFile* pFile);

// NAS chunk, versioning and delta operations (a connection is required).
OSTRA_API int OstraDeleteChunkFile(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpUploadId,
                                   LPCWSTR lpSlaveId, LONG* pbCancel);
// Path, upload id and slave id come in the same order as in OstraDeleteChunkFile. They are three
// texts of one type, so the compiler does not notice a swap.
OSTRA_API int OstraGetChunkFileSize(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpUploadId,
                                    LPCWSTR lpSlaveId, LONG* pbCancel, LONGLONG* pSize);
// The same kind of OstraVersioningInfo record runs through the versioning calls and is not const.
// Keep one record from the lock to OstraVersioningUnLock, and unlock on the error paths too.
OSTRA_API int OstraVersioningLock(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                  OstraVersioningInfo* pVersioning, LONG* pbCancel);
OSTRA_API int OstraVersioningUnLock(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                    OstraVersioningInfo* pVersioning, LONG* pbCancel);
// Has no local path: it asks for the signature to be made, and OstraGetFileSignature, which takes
// a local connection and path, brings it over. Generate first, then fetch.
OSTRA_API int OstraGenFileSignature(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                    OstraVersioningInfo* pVersioning, LONG* pbCancel);
// Pairs with OstraGetFileDelta in the same way as the signature calls do: this one makes the
// delta, the other fetches it.
OSTRA_API int OstraGenFileDelta(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                OstraVersioningInfo* pVersioning, LONG* pbCancel);
OSTRA_API int OstraVersioningCleanVersion(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                          OstraVersioningInfo* pVersioning, LONG* pbCancel);
// Fills a separate record with the delta's state. OstraGetFileDelta takes the delta's size by
// value, so that size has to be known before the download starts.
OSTRA_API int OstraStatFileDelta(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                 OstraVersioningInfo* pVersioning, OstraDeltaStat* pStat, LONG* pbCancel);
// Here lpSlaveId comes after the local path, while in the lock and generate calls it directly
// follows lpPath. Both are wide texts, so check the position when turning one call into another.
OSTRA_API int OstraGetFileSignature(CVConnection* pConnection, LPCWSTR lpPath,
                                    OstraVersioningInfo* pVersioning, CVConnection* pLocalConnection,
                                    LPCWSTR lpLocalPath, LPCWSTR lpSlaveId, LONG* pbCancel);
// The callback has the type that CopyFileEx uses, with lpContext handed over as its data pointer,
// so the context must stay valid for the whole call. llOffset and llDeltaSize are both 64-bit
// numbers but stand far apart in the list.
OSTRA_API int OstraGetFileDelta(CVConnection* pConnection, LPCWSTR lpPath, OstraVersioningInfo* pVersioning,
                                CVConnection* pLocalConnection, LPCWSTR lpLocalPath, LONGLONG llOffset,
                                LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                LONGLONG llDeltaSize, LPCWSTR lpSlaveId);

// LAN-peer operations.
OSTRA_API int OstraIsLANSyncPathPresent(CVConnection* pConnection, DWORD dwFlags, LPCSTR lpShareFolderUID,
                                        LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                                        FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
                                        int* pServerBusy, int* pStatus);
OSTRA_API int OstraUpdateInUse(CVConnection* pConnection, BOOL bInUse);
OSTRA_API int OstraGetInUse(CVConnection* pConnection, int* pInUse);
OSTRA_API LPCWSTR OstraGetServerUserUID(CVConnection* pConnection);
OSTRA_API int OstraCheckAuth(CVConnection* pConnection);
OSTRA_API int OstraGetShareFolderAuthNum(CVConnection* pConnection, int* pCount);
OSTRA_API int OstraGetServerLastAccessTime(CVConnection* pConnection, FILETIME* pTime);
OSTRA_API int OstraGetServerBusyCount(CVConnection* pConnection, int* pCount);
// The NAS ids are wide texts and the share folder's UID is a narrow one, so that last argument
// cannot be mixed up with the others without a compile error.
OSTRA_API int OstraRemoveShareFolderAuth(CVConnection* pConnection, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                         LPCSTR lpShareFolderUID);
// nKeyBits counts bits, not bytes: a 16-byte key is 128. The file's time and size are passed whole
// here, not in halves as in OstraOpenConnection2.
OSTRA_API int OstraGetAuthentication(CVConnection* pConnection, LPCSTR lpShareFolderUID,
                                     LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                                     FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel);

// Change notification: not supported (50).
OSTRA_API int OstraAddChangeNotify(CVFile* pFile, HWND hWnd);
// The code 50 is ERROR_NOT_SUPPORTED. A caller that needs to notice changes has to find them
// another way, such as listing the folder again.
OSTRA_API int OstraRemoveChangeNotify();

// Copies and moves between connections.
OSTRA_API int OstraCopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress,
                            LPVOID lpData, LONG* pbCancel, DWORD dwOption, LPCWSTR lpSlaveId);
// The whole file is the source here and the chunk the destination; OstraCopyFileFromChunk turns
// the roles round. Both are CVFile pointers, so exchanged arguments compile and would copy the
// wrong way.
OSTRA_API int OstraCopyFileToChunk(CVFile* pSource, CVFile* pChunk, LPPROGRESS_ROUTINE lpProgress,
                                   LPVOID lpData, LONG* pbCancel, DWORD dwOption, DWORD dwIgnored,
                                   LONGLONG llChunkSize, DWORD dwIndex);
// Takes the total size ahead of the chunk size, which OstraCopyFileToChunk does not have. Both are
// 64-bit numbers, so keep that order.
OSTRA_API int OstraCopyFileFromChunk(CVFile* pChunk, CVFile* pTarget, LPPROGRESS_ROUTINE lpProgress,
                                     LPVOID lpData, LONG* pbCancel, DWORD dwOption, DWORD dwIgnored,
                                     LONGLONG llTotalSize, LONGLONG llChunkSize, DWORD dwIndex);
// Bit 0x1 of the flags: fail when the destination exists. The new object goes to *ppFile
// when it is given and null, else it is closed.
OSTRA_API int OstraCopyFileToPath(CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpDestination,
                                  LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel, DWORD dwFlags,
                                  BOOL bCaseCheck, LPCWSTR lpOpenWord, CVFile** ppFile);
// Both objects are passed by value, so the caller's pointers stay as they are and both still have
// to be closed.
OSTRA_API int OstraMoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwFlags, LPCWSTR lpSlaveId,
                            LONG* pbCancel);
// Takes the address of the caller's pointer, so the call can replace or clear it. Read *ppFile
// again afterwards and drop other copies of the old pointer.
OSTRA_API int OstraMoveFileToPath(CVFile** ppFile, CVConnection* pDestConnection, LPCWSTR lpDestination,
                                  DWORD dwFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord, LONG* pbCancel);
// Also takes the address of the file pointer, with the same care needed afterwards. Time and size
// are split into halves, low half first.
OSTRA_API int OstraMoveFileToPathWithCheckProfile(CVFile** ppFile, CVConnection* pDestConnection,
                                                  LPCWSTR lpDestination, DWORD dwMoveFlags, DWORD dwTimeLow,
                                                  DWORD dwTimeHigh, DWORD dwSizeLow, DWORD dwSizeHigh,
                                                  BOOL bDirectory, LPCWSTR lpSlaveId, LONG* pbCancel);
// ppItems is an array of nCount pointers to items, not an array of items, so a plain array of
// records needs a second array with their addresses.
OSTRA_API int OstraCopyandMoveMultiPartFileToPath(OstraMultiPartItem** ppItems, int nCount,
                                                  LPCWSTR lpDestination, CVConnection* pDestConnection,
                                                  LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                                  LPCWSTR lpSlaveId, int* pCheckDestination, LONG* pbCancel);
// Takes the item pointers and count in the same form as the copy call, so keep the items alive
// until this call is done too. It needs both connections, source before destination.
OSTRA_API int OstraDeleteMultiPartFileToPath(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpDestination,
                                             CVConnection* pSrcConnection, CVConnection* pDestConnection,
                                             LPCWSTR lpSlaveId, LONG* pbCancel);
// The six dwIgnored arguments still take up places in the list and have to be passed. The
// last-write time is passed by value, so it cannot be left out with a null pointer.
OSTRA_API int
OstraCopyDeltaSignatureToPath(CVFile* pSource, CVFile* pSignature, CVConnection* pDestConnection,
                              LPCWSTR lpDestination, LONGLONG llOffset, DWORD dwIgnored6, DWORD dwIgnored7,
                              LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                              LONGLONG llTotalSize, LONGLONG llSizeBound, DWORD dwIgnored16,
                              DWORD dwIgnored17, DWORD dwIgnored18, DWORD dwIgnored19, FILETIME ftLastWrite,
                              OstraVersioningInfo* pVersioning, BOOL bCommit, LPCWSTR lpSlaveId);

// One file between a local folder and a NAS: an upload is the NAS connection's; a download
// goes through a temporary file in the temporary folder and moves into place last (an
// existing destination kept under the conflict name first). The placeholder mode: 0 a
// plain file, 1 a placeholder with content, 2 only a placeholder, 3 a pinned placeholder,
// 4 an excluded file. Bit 0x1 of the flags: fail (0, nothing moved) when the destination
// exists. The resumable forms go on from the offset in the temporary file named in the
// buffer (which receives the name of a new one) and answer 1237 when the transfer is to be
// resumed later.
OSTRA_API int OstraCopyandMoveFileToPath(CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder,
                                         LPWSTR lpTempName, LPCWSTR lpDestination, LPCWSTR lpConflictName,
                                         LONGLONG llReserve, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                         int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
                                         LONGLONG llFileSize, FILETIME ftCreation, FILETIME ftLastAccess,
                                         FILETIME ftLastWrite, LPCWSTR lpOpenWord,
                                         CVConnection* pAltConnection, CVFile* pAltFile,
                                         int nPlaceholderMode);
// Adds the profile's type, value and size between the last-write time and lpOpenWord; the other
// arguments match OstraCopyandMoveFileToPath. lpTempName must be a writable buffer and not a
// literal, since a new temporary file's name is written into it.
OSTRA_API int OstraCopyandMoveFileToPathWithCheckProfile(
    CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder, LPWSTR lpTempName,
    LPCWSTR lpDestination, LPCWSTR lpConflictName, LONGLONG llReserve, LPPROGRESS_ROUTINE lpProgress,
    LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags, LONGLONG llFileSize,
    FILETIME ftCreation, FILETIME ftLastAccess, FILETIME ftLastWrite, int nProfileType,
    LONGLONG llProfileValue, LONGLONG llProfileSize, LPCWSTR lpOpenWord, CVConnection* pAltConnection,
    CVFile* pAltFile, int nPlaceholderMode);
// llOffset stands directly before llReserve and has the same type. To go on after 1048576 bytes,
// pass 1048576 with the temporary file's name in lpTempName. The answer 1237 is ERROR_RETRY: keep
// both the file and its name for the next call.
OSTRA_API int OstraResumeCopyandMoveFileToPath(
    CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder, LPWSTR lpTempName,
    LPCWSTR lpDestination, LPCWSTR lpConflictName, LONGLONG llOffset, LONGLONG llReserve,
    LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
    LONGLONG llFileSize, FILETIME ftCreation, FILETIME ftLastAccess, FILETIME ftLastWrite, LPCWSTR lpOpenWord,
    CVConnection* pAltConnection, CVFile* pAltFile, int nPlaceholderMode);
// Joins the two variants above: llOffset stands before llReserve, and the three profile values
// stand between the last-write time and lpOpenWord.
OSTRA_API int OstraResumeCopyandMoveFileToPathWithCheckProfile(
    CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpTempFolder, LPWSTR lpTempName,
    LPCWSTR lpDestination, LPCWSTR lpConflictName, LONGLONG llOffset, LONGLONG llReserve,
    LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
    LONGLONG llFileSize, FILETIME ftCreation, FILETIME ftLastAccess, FILETIME ftLastWrite, int nProfileType,
    LONGLONG llProfileValue, LONGLONG llProfileSize, LPCWSTR lpOpenWord, CVConnection* pAltConnection,
    CVFile* pAltFile, int nPlaceholderMode);

// Cloud-files placeholders.
OSTRA_API int OstraCreatePlaceholder(LPCWSTR lpPath, FILETIME ftCreation, FILETIME ftLastAccess,
                                     FILETIME ftLastWrite, LONGLONG llSize, BOOL bDirectory,
                                     LONGLONG llRequired, LPCWSTR lpScratchFolder);
// Takes just the last-write time and the size; OstraCreatePlaceholder is the call that has the
// creation and access times as well.
OSTRA_API int OstraUpdatePlaceholderInfo(LPCWSTR lpPath, FILETIME ftLastWrite, LONGLONG llSize);
OSTRA_API int OstraConvertFileByType(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                     int nPinState);
// Needs both the connection and the open object. The by-path form below does without the object,
// and both report through *pPinState, apart from the returned status.
OSTRA_API int OstraGetFilePinState(CVConnection* pConnection, CVFile* pFile, BOOL bCaseCheck, int* pPinState);
OSTRA_API int OstraGetFilePinStateByPath(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                         int* pPinState);
// The NAS side comes first and the local side second. Both are connection and text pairs of the
// same types, so swapped pairs compile. The scratch folder stands before llRequired here, the
// reverse of OstraCreatePlaceholder.
OSTRA_API int OstraCloudFileCopy(CVConnection* pNasConnection, LPCWSTR lpNasPath,
                                 CVConnection* pLocalConnection, LPCWSTR lpDestination, int nWord,
                                 CloudFileCopyContext* pRequest, LONG* pbCancel, LPCWSTR lpOpenWord,
                                 LPCWSTR lpScratchFolder, LONGLONG llRequired);
