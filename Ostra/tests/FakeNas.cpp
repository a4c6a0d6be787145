/*
 * Plays a NAS connection in memory: remote files are byte strings in the map files, keyed by path,
 * while local files are read and written through the connection their CVFile belongs to. OpenFile
 * creates a FakeNasFile and hands it to the base class to open, and CloseFile deletes it again.
 * Downloads go from the map through WriteLocal, uploads come through ReadLocal into the map, and
 * counters on the FakeNas record both. The multipart, delta-sync, versioning and checked-move
 * calls move no data: they note their arguments in passed and return passResult.
 */
#include "FakeNas.h"

#include "OstraApi.h"

#include <algorithm>

namespace ostratest {

FakeNas::FakeNas() {
    // The type, scheme and root path are fixed at construction, not by opening a connection.
    m_nConnectionType = OSTRA_CONNECTION_NAS;
    m_nConnectionScheme = OSTRA_SCHEME_NAS_HTTP;
    m_strPathName = L"/Public/Sync";
}

int FakeNas::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                      DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                      BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                      LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                      OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    if (!ppFile)
        return ERROR_INVALID_PARAMETER;
    CVFile* file = new FakeNasFile(this);
    // The base class works on this local cell, so the caller's *ppFile is written on success
    // alone. Until then the object belongs to this method, which deletes it if the open fails.
    CVFile* cell = file;
    const int code = CVConnectionBase::OpenFile(dwOpenFlags | 0x1, lpPath, dwDesiredAccess, dwShareMode,
                                                dwCreationDisposition, dwFlagsAndAttributes, dwInfoFlags,
                                                bCaseCheck, lpOpenWord, nOpenSwitch, pbCancel, lpProgress,
                                                lpContext, nCloudKind, pInfo, pExisted, &cell);
    if (code != 0) {
        delete file;
        return code;
    }
    *ppFile = file;
    return 0;
}

int FakeNas::CloseFile(CVFile* pFile) {
    const int code = CVConnectionBase::CloseFile(pFile);
    // Deleted just when the base class closed it. After a failure the caller still owns a live
    // object; after 0 the pointer must not be used again.
    if (code == 0)
        delete pFile;
    return code;
}

bool FakeNas::ReadLocal(CVFile* file, std::string& out) {
    CVConnection* c = file->GetConnection();
    LONGLONG start = 0;
    // Starts from the beginning wherever the file pointer was, so an upload takes the whole file.
    // The pointer is left where reading stopped.
    if (c->SetFilePointer(file, &start, FILE_BEGIN) != 0)
        return false;
    out.clear();
    char buffer[65536];
    // The bound ends a read that never reports its end: 100000 rounds of 65536 bytes are about 6.5
    // GB, after which the result is false. A successful read of 0 bytes is the normal end.
    for (int i = 0; i < 100000; ++i) {
        DWORD n = 0;
        if (c->ReadFile(file, buffer, sizeof(buffer), &n) != 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, n);
    }
    return false;
}

int FakeNas::WriteLocal(CVFile* file, const std::string& bytes, LONGLONG from, LONGLONG count) {
    CVConnection* c = file->GetConnection();
    LONGLONG done = 0;
    // from is an offset into bytes, not into the file: writing starts at the destination's current
    // position, and from + count must not pass the end of bytes. 150000 bytes go out as 65536,
    // 65536 and 18928; a short write is continued from where it stopped. A count of 0 or less
    // writes nothing and returns 0.
    while (done < count) {
        const DWORD piece = static_cast<DWORD>(std::min<LONGLONG>(count - done, 65536));
        DWORD written = 0;
        if (int code = c->WriteFile(file, bytes.data() + from + done, piece, &written))
            return code;
        done += written;
    }
    return 0;
}

int FakeNas::CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID,
                        LONG* pbCancel, DWORD, LPCWSTR, LONGLONG, FILETIME) {
    ++copyMoveTo;
    // A source that is null or not a FakeNasFile gives null here and ends as file not found, like
    // a path missing from the map. The call has been counted by then.
    auto* source = dynamic_cast<FakeNasFile*>(pSource);
    auto it = source ? files.find(source->Path()) : files.end();
    if (it == files.end())
        return ERROR_FILE_NOT_FOUND;
    if (int code = WriteLocal(pDestination, it->second, 0, static_cast<LONGLONG>(it->second.size())))
        return code;
    // The flag is raised once the data is written, and the result is still 0, so a test can see
    // whether the caller looks at the flag after a successful download. The hook runs at the same
    // point.
    if (cancelAfterDownload && pbCancel)
        *pbCancel = 1;
    if (afterDownload)
        afterDownload();
    return 0;
}

int FakeNas::ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR, LONGLONG llOffset,
                              LPPROGRESS_ROUTINE, LPVOID, LONG* pbCancel, DWORD, LPCWSTR, LONGLONG,
                              FILETIME) {
    ++resumeCopyMoveTo;
    // Noted before any check, so offsets of failing calls are listed too.
    resumeOffsets.push_back(llOffset);
    auto* source = dynamic_cast<FakeNasFile*>(pSource);
    auto it = source ? files.find(source->Path()) : files.end();
    if (it == files.end())
        return ERROR_FILE_NOT_FOUND;
    const LONGLONG size = static_cast<LONGLONG>(it->second.size());
    LONGLONG count = size - llOffset;
    // A negative resumeStopsAfter switches this off. With 10 bytes, offset 4 and a stop after 3, 6
    // bytes remain, bytes 4 to 6 are written and ERROR_RETRY comes back; a stop after 6 is no
    // stop, as nothing would be left out.
    const bool stop = resumeStopsAfter >= 0 && resumeStopsAfter < count;
    if (stop)
        count = resumeStopsAfter;
    // llOffset selects the source bytes alone. The destination is not moved, so the caller must
    // already have placed its file pointer where the rest belongs.
    if (int code = WriteLocal(pDestination, it->second, llOffset, count))
        return code;
    // An interrupted transfer returns before the cancel flag and the hook, which belong to a
    // finished download.
    if (stop)
        return ERROR_RETRY;
    if (cancelAfterDownload && pbCancel)
        *pbCancel = 1;
    if (afterDownload)
        afterDownload();
    return 0;
}

int FakeNas::CopyMoveFrom(CVFile* pSource, LPCWSTR, LPWSTR, LPCWSTR lpDestination, LPCWSTR,
                          LPPROGRESS_ROUTINE, LPVOID, int*, LONG*, DWORD, LONGLONG, FILETIME, int*, LONGLONG*,
                          FILETIME*, LPCWSTR) {
    ++copyMoveFrom;
    std::string bytes;
    // Read fully into a local string first, so a failed read leaves the remote file as it was. A
    // good one replaces the whole content or adds the path.
    if (!ReadLocal(pSource, bytes))
        return ERROR_READ_FAULT;
    files[lpDestination] = bytes;
    return 0;
}

int FakeNas::CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD,
                            BOOL, LPCWSTR, CVFile** ppDestination) {
    ++copyFileToPath;
    std::string bytes;
    if (!ReadLocal(pSource, bytes))
        return ERROR_READ_FAULT;
    files[lpDestination] = bytes;
    // No file object for the new remote file is handed back, so the caller has nothing to close.
    if (ppDestination)
        *ppDestination = nullptr;
    return 0;
}

int FakeNas::MoveFileToPathWithCheckProfile(CVFile** ppFile, LPCWSTR lpDestination, DWORD, DWORD, DWORD,
                                            DWORD, DWORD, BOOL bDirectory, LPCWSTR, LONG* pbCancel) {
    // The remote files stay untouched; the test compares what arrived here. ppFile itself must be
    // valid, as the pointer it holds is what gets noted.
    passed.push_back({.op = "MoveFileToPathWithCheckProfile",
                      .pFile = *ppFile,
                      .path = lpDestination,
                      .bFlag = bDirectory,
                      .pbCancel = pbCancel});
    return passResult;
}

int FakeNas::PassMultiPart(const char* op, OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                           CVConnection* pDestination, LONG* pbCancel) {
    // Shared by the two multipart calls; op tells them apart in passed. The item array is kept as
    // a pointer, not copied, so it can be inspected just as long as the caller keeps it.
    passed.push_back({.op = op,
                      .path = lpFolder,
                      .ppItems = ppItems,
                      .nCount = nCount,
                      .pConnection = pDestination,
                      .pbCancel = pbCancel});
    return passResult;
}

int FakeNas::CopyMoveMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                                   CVConnection* pDestination, LPPROGRESS_ROUTINE, LPVOID, LPCWSTR, int*,
                                   LONG* pbCancel) {
    return PassMultiPart("CopyMoveMultiPartFrom", ppItems, nCount, lpFolder, pDestination, pbCancel);
}

int FakeNas::DeleteMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                                 CVConnection* pDestination, LPCWSTR, LONG* pbCancel) {
    return PassMultiPart("DeleteMultiPartFrom", ppItems, nCount, lpFolder, pDestination, pbCancel);
}

int FakeNas::DeltaSyncCopyMoveFrom(CVFile* pUnused, CVFile* pFile, LPCWSTR lpDestination, LONGLONG,
                                   LPPROGRESS_ROUTINE, LPVOID, LONG* pbCancel, DWORD, LONGLONG, LONGLONG,
                                   FILETIME, OstraVersioningInfo* pVersioning, BOOL bDelta, LPCWSTR) {
    // The first file argument goes to pFile and the second to pOther, so a test can tell if the
    // two were swapped.
    passed.push_back({.op = "DeltaSyncCopyMoveFrom",
                      .pFile = pUnused,
                      .pOther = pFile,
                      .path = lpDestination,
                      .pVersioning = pVersioning,
                      .bFlag = bDelta,
                      .pbCancel = pbCancel});
    return passResult;
}

int FakeNas::VersioningCommitVersion(LPCWSTR lpPath, LPCWSTR, OstraVersioningInfo* pVersioning, FILETIME,
                                     LONG* pbCancel) {
    passed.push_back(
        {.op = "VersioningCommitVersion", .path = lpPath, .pVersioning = pVersioning, .pbCancel = pbCancel});
    return passResult;
}

int FakeNasFile::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                      DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL, LPCWSTR, int, LONG*, LPPROGRESS_ROUTINE,
                      LPVOID, int, OstraFileInformation*, int*) {
    const std::wstring path = lpPath ? lpPath : L"";
    const bool exists = m_nas->files.count(path) != 0;
    // These two dispositions need an existing file and CREATE_NEW needs a missing one; the
    // refusals come before the map is changed.
    if (!exists && (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING))
        return ERROR_FILE_NOT_FOUND;
    if (exists && dwCreationDisposition == CREATE_NEW)
        return ERROR_FILE_EXISTS;
    // The index operator adds a missing path with empty content; for CREATE_ALWAYS, clear also
    // empties an existing file.
    if (!exists || dwCreationDisposition == CREATE_ALWAYS)
        m_nas->files[path].clear();
    return SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
}

int FakeNasFile::GetSize(LONG*, LONGLONG* pSize) {
    // Looked up anew on each call, so the size follows later uploads. find does not create the
    // path, and a file removed from the map meanwhile is reported as missing.
    auto it = m_nas->files.find(m_strName);
    if (it == m_nas->files.end())
        return ERROR_FILE_NOT_FOUND;
    *pSize = static_cast<LONGLONG>(it->second.size());
    return 0;
}

int FakeNasFile::CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD) {
    ++m_nas->copyFrom;
    std::string bytes;
    // The counter rises even if this fails, but the stored content is replaced only after a
    // complete read.
    if (!FakeNas::ReadLocal(pSource, bytes))
        return ERROR_READ_FAULT;
    m_nas->files[m_strName] = bytes;
    return 0;
}

int FakeNasFile::CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, LPCWSTR) {
    ++m_nas->copyTo;
    auto it = m_nas->files.find(m_strName);
    if (it == m_nas->files.end())
        return ERROR_FILE_NOT_FOUND;
    // Writes the whole content from its first byte, at the destination's current position; the
    // destination is neither rewound nor cut to length here.
    return FakeNas::WriteLocal(pDestination, it->second, 0, static_cast<LONGLONG>(it->second.size()));
}

} // namespace ostratest
