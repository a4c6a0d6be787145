// Copies and moves between connections: whole files between two file objects, into and out
// of numbered chunks, to a path, and the multi-part and delta uploads. Where both sides can
// be positioned (local and FTP files) the library copies the blocks itself; otherwise the
// side that cannot be positioned (a NAS, WebDAV or LAN-peer file) moves the data.
#include "Ostra.h"
#include "OstraCopy.h"
#include "OstraLog.h"
#include "OstraState.h"
#include "VConnection.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

CVConnection* OrDefault(CVConnection* connection) {
    return connection ? connection : VDefaultLocalConnection();
}

bool Empty(LPCWSTR text) {
    return !text || !text[0];
}

bool IsNas(CVConnection* connection) {
    const int scheme = connection->GetConnectionScheme();
    return scheme == OSTRA_SCHEME_NAS_HTTP || scheme == OSTRA_SCHEME_NAS_HTTPS;
}

bool IsWebDav(CVConnection* connection) {
    const int scheme = connection->GetConnectionScheme();
    return scheme == OSTRA_SCHEME_WEBDAV_HTTP || scheme == OSTRA_SCHEME_WEBDAV_HTTPS;
}

void Report(const VBlockCopy& copy, LONGLONG done, DWORD reason) {
    if (!copy.progress)
        return;
    LARGE_INTEGER total, transferred;
    total.QuadPart = copy.reportedTotal;
    transferred.QuadPart = copy.reportedBase + done;
    copy.progress(total, transferred, total, transferred, 1, reason, reinterpret_cast<HANDLE>(copy.source),
                  reinterpret_cast<HANDLE>(copy.destination), copy.data);
}

int SizeOf(CVFile* file, LONG* cancel, LONGLONG& size) {
    return file->GetConnection()->GetFileSize(file, cancel, &size);
}

int PositionAt(CVFile* file, LONGLONG offset, DWORD method) {
    return file->GetConnection()->SetFilePointer(file, &offset, method);
}

} // namespace

bool VIsPositionable(CVFile* file) {
    CVConnection* connection = file ? file->GetConnection() : nullptr;
    LONGLONG start = 0;
    return connection && connection->SetFilePointer(file, &start, FILE_BEGIN) == 0;
}

int VCopyBlocks(const VBlockCopy& copy, LONGLONG length) {
    const LONGLONG bufferSize = std::min<LONGLONG>(length, VBlockCopy::kBlock);
    std::unique_ptr<BYTE[]> buffer;
    if (bufferSize > 0) {
        buffer.reset(new (std::nothrow) BYTE[static_cast<size_t>(bufferSize)]);
        if (!buffer)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    CVConnection* in = copy.source->GetConnection();
    CVConnection* out = copy.destination->GetConnection();
    Report(copy, 0, CALLBACK_STREAM_SWITCH);
    LONGLONG remaining = length;
    int code = 0;
    while (remaining > 0) {
        if (copy.cancel && __atomic_load_n(copy.cancel, __ATOMIC_RELAXED))
            return ERROR_REQUEST_ABORTED;
        const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(remaining, bufferSize));
        DWORD read = 0;
        if ((code = in->ReadFile(copy.source, buffer.get(), want, &read)) != 0)
            return code;
        // A file that ends early or a volume that takes less must not pass for a copy.
        if (read < want)
            return ERROR_HANDLE_EOF;
        DWORD written = 0;
        if ((code = out->WriteFile(copy.destination, buffer.get(), read, &written)) != 0)
            return code;
        if (written < read)
            return ERROR_WRITE_FAULT;
        remaining -= read;
        if (remaining > 0)
            Report(copy, length - remaining, CALLBACK_CHUNK_FINISHED);
    }
    Report(copy, length, CALLBACK_CHUNK_FINISHED);
    return 0;
}

OSTRA_API int OstraCopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress,
                            LPVOID lpData, LONG* pbCancel, DWORD dwOption, LPCWSTR lpSlaveId) {
    if (!pSource || !pDestination || !pSource->GetConnection() || !pDestination->GetConnection())
        return ERROR_INVALID_PARAMETER;
    const bool sourcePositionable = VIsPositionable(pSource);
    const bool destinationPositionable = VIsPositionable(pDestination);
    if (sourcePositionable && destinationPositionable) {
        LONGLONG size = 0;
        if (int code = SizeOf(pSource, pbCancel, size))
            return code;
        return VCopyBlocks({pSource, pDestination, lpProgress, lpData, pbCancel, size, 0}, size);
    }
    if (sourcePositionable)
        return pDestination->CopyFrom(pSource, lpProgress, lpData, pbCancel, dwOption);
    if (destinationPositionable)
        return pSource->CopyTo(pDestination, lpProgress, lpData, pbCancel, dwOption, lpSlaveId);
    return ERROR_NOT_SUPPORTED;
}

OSTRA_API int OstraCopyFileToChunk(CVFile* pSource, CVFile* pChunk, LPPROGRESS_ROUTINE lpProgress,
                                   LPVOID lpData, LONG* pbCancel, DWORD dwOption, DWORD, LONGLONG llChunkSize,
                                   DWORD dwIndex) {
    if (!pSource || !pChunk || !pSource->GetConnection() || !pChunk->GetConnection())
        return ERROR_INVALID_PARAMETER;
    PositionAt(pSource, 0, FILE_BEGIN);
    PositionAt(pChunk, 0, FILE_BEGIN);
    const bool sourcePositionable = VIsPositionable(pSource);
    if (IsWebDav(pChunk->GetConnection()))
        return sourcePositionable
                   ? pChunk->CopyFromEx(pSource, lpProgress, lpData, pbCancel, dwOption, llChunkSize, dwIndex)
                   : ERROR_NOT_SUPPORTED;
    if (!sourcePositionable)
        return ERROR_NOT_SUPPORTED;
    LONGLONG size = 0;
    if (int code = SizeOf(pSource, pbCancel, size))
        return code;
    const LONGLONG offset = static_cast<LONGLONG>(dwIndex) * llChunkSize;
    if (llChunkSize <= 0 || offset >= size)
        return ERROR_INVALID_PARAMETER;
    const LONGLONG length = std::min(llChunkSize, size - offset);
    if (int code = PositionAt(pSource, offset, FILE_BEGIN))
        return code;
    return VCopyBlocks({pSource, pChunk, lpProgress, lpData, pbCancel, size, offset}, length);
}

OSTRA_API int OstraCopyFileFromChunk(CVFile* pChunk, CVFile* pTarget, LPPROGRESS_ROUTINE lpProgress,
                                     LPVOID lpData, LONG* pbCancel, DWORD dwOption, DWORD,
                                     LONGLONG llTotalSize, LONGLONG llChunkSize, DWORD dwIndex) {
    if (!pChunk || !pTarget || !pChunk->GetConnection() || !pTarget->GetConnection())
        return ERROR_INVALID_PARAMETER;
    const bool targetPositionable = VIsPositionable(pTarget);
    if (IsWebDav(pChunk->GetConnection()) && targetPositionable) {
        PositionAt(pTarget, 0, FILE_END);
        return pChunk->CopyToEx(pTarget, lpProgress, lpData, pbCancel, dwOption, llTotalSize, llChunkSize,
                                dwIndex);
    }
    if (!targetPositionable)
        return ERROR_NOT_SUPPORTED;
    LONGLONG size = 0;
    if (int code = SizeOf(pChunk, pbCancel, size))
        return code;
    const LONGLONG offset = static_cast<LONGLONG>(dwIndex) * llChunkSize;
    if (int code = PositionAt(pTarget, offset, FILE_BEGIN))
        return code;
    PositionAt(pChunk, 0, FILE_BEGIN);
    return VCopyBlocks({pChunk, pTarget, lpProgress, lpData, pbCancel, llTotalSize, offset}, size);
}

OSTRA_API int OstraCopyFileToPath(CVFile* pSource, CVConnection* pDestConnection, LPCWSTR lpDestination,
                                  LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel, DWORD dwFlags,
                                  BOOL bCaseCheck, LPCWSTR lpOpenWord, CVFile** ppFile) {
    if (!pSource || !pSource->GetConnection() || Empty(lpDestination))
        return ERROR_INVALID_PARAMETER;
    CVConnection* source = pSource->GetConnection();
    CVConnection* target = OrDefault(pDestConnection);
    auto handOut = [&](CVFile* file, CVConnection* owner) {
        if (!file)
            return;
        if (ppFile && !*ppFile)
            *ppFile = file;
        else
            owner->CloseFile(file);
    };
    if (source == target) {
        CVFile* made = nullptr;
        const int code = source->CopyFileToPath(pSource, lpDestination, lpProgress, lpData, pbCancel, dwFlags,
                                                bCaseCheck, lpOpenWord, &made);
        if (code == 0)
            handOut(made, source);
        return code;
    }
    // Refused before anything is opened: a creating open of the destination would empty a
    // folder of that name.
    if (pSource->IsDirectory())
        return ERROR_NOT_SUPPORTED;
    CVFile* destination = nullptr;
    if (!IsNas(target)) {
        const int code = target->OpenFile(0x2, lpDestination, GENERIC_READ | GENERIC_WRITE, 7,
                                          (dwFlags & 0x1) ? CREATE_NEW : CREATE_ALWAYS,
                                          FILE_FLAG_BACKUP_SEMANTICS, 0, bCaseCheck, lpOpenWord, 1, pbCancel,
                                          nullptr, nullptr, 0, nullptr, nullptr, &destination);
        if (code != 0)
            return code;
    }
    const bool sourcePositionable = VIsPositionable(pSource);
    const bool destinationPositionable = destination && VIsPositionable(destination);
    int code;
    CVFile* made = nullptr;
    if (!sourcePositionable) {
        code = destinationPositionable
                   ? pSource->CopyTo(destination, lpProgress, lpData, pbCancel, dwFlags, lpOpenWord)
                   : ERROR_NOT_SUPPORTED;
    } else if (destinationPositionable) {
        LONGLONG size = 0;
        code = SizeOf(pSource, pbCancel, size);
        if (code == 0)
            code = VCopyBlocks({pSource, destination, lpProgress, lpData, pbCancel, size, 0}, size);
    } else if (destination) {
        code = destination->CopyFrom(pSource, lpProgress, lpData, pbCancel, dwFlags);
    } else {
        code = target->CopyFileToPath(pSource, lpDestination, lpProgress, lpData, pbCancel, dwFlags,
                                      bCaseCheck, lpOpenWord, &made);
    }
    if (code != 0) {
        if (destination)
            target->CloseFile(destination);
        return code;
    }
    handOut(destination ? destination : made, target);
    return 0;
}

OSTRA_API int OstraMoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwFlags, LPCWSTR lpSlaveId,
                            LONG* pbCancel) {
    if (!pSource || !pDestination || !pSource->GetConnection() || !pDestination->GetConnection())
        return ERROR_INVALID_PARAMETER;
    CVConnection* source = pSource->GetConnection();
    if (source == pDestination->GetConnection())
        return source->MoveFile(pSource, pDestination, dwFlags, lpSlaveId, pbCancel);
    if (pSource->IsDirectory())
        return ERROR_NOT_SUPPORTED;
    const bool sourcePositionable = VIsPositionable(pSource);
    const bool destinationPositionable = VIsPositionable(pDestination);
    int code;
    if (sourcePositionable && destinationPositionable) {
        LONGLONG size = 0;
        if ((code = SizeOf(pSource, pbCancel, size)) != 0)
            return code;
        code = VCopyBlocks({pSource, pDestination, nullptr, nullptr, nullptr, size, 0}, size);
    } else if (sourcePositionable) {
        code = pDestination->CopyFrom(pSource, nullptr, nullptr, nullptr, 0);
    } else if (destinationPositionable) {
        code = pSource->CopyTo(pDestination, nullptr, nullptr, nullptr, 0, lpSlaveId);
    } else {
        return ERROR_NOT_SUPPORTED;
    }
    // The source goes only once all of it is on the other side.
    return code == 0 ? source->DeleteFile(pSource) : code;
}

OSTRA_API int OstraMoveFileToPath(CVFile** ppFile, CVConnection* pDestConnection, LPCWSTR lpDestination,
                                  DWORD dwFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord, LONG* pbCancel) {
    if (!ppFile || !*ppFile || Empty(lpDestination) || !(*ppFile)->GetConnection())
        return ERROR_INVALID_PARAMETER;
    CVFile* file = *ppFile;
    CVConnection* source = file->GetConnection();
    CVConnection* target = OrDefault(pDestConnection);
    if (source == target) {
        CVFile* object = file;
        const int code = source->MoveFileToPath(&object, lpDestination, dwFlags, lpOpenWord, pbCancel);
        if (code == 0) {
            *ppFile = object;
            return 0;
        }
        *ppFile = nullptr;
        if (object)
            source->CloseFile(object);
        return code;
    }
    // Refused before the destination is opened, which would empty a folder of that name.
    if (file->IsDirectory())
        return ERROR_NOT_SUPPORTED;
    CVFile* destination = nullptr;
    if (int code = target->OpenFile(0x2, lpDestination, GENERIC_READ | GENERIC_WRITE, 7,
                                    (dwFlags & 0x1) ? OPEN_EXISTING : CREATE_ALWAYS,
                                    FILE_FLAG_BACKUP_SEMANTICS, 0, bCaseCheck, lpOpenWord, 1, pbCancel,
                                    nullptr, nullptr, 0, nullptr, nullptr, &destination))
        return code;
    const bool sourcePositionable = VIsPositionable(file);
    const bool destinationPositionable = VIsPositionable(destination);
    int code;
    if (!sourcePositionable) {
        code = destinationPositionable ? file->CopyTo(destination, nullptr, nullptr, nullptr, 0, lpOpenWord)
                                       : ERROR_NOT_SUPPORTED;
    } else if (destinationPositionable) {
        LONGLONG size = 0;
        code = SizeOf(file, pbCancel, size);
        if (code == 0)
            code = VCopyBlocks({file, destination, nullptr, nullptr, nullptr, size, 0}, size);
        if (code == 0)
            code = source->DeleteFile(file);
    } else {
        code = destination->CopyFrom(file, nullptr, nullptr, nullptr, 0);
    }
    if (code != 0) {
        target->CloseFile(destination);
        return code;
    }
    if (source->CloseFile(file) == 0)
        *ppFile = destination;
    else
        target->CloseFile(destination);
    return 0;
}

OSTRA_API int OstraMoveFileToPathWithCheckProfile(CVFile** ppFile, CVConnection* pDestConnection,
                                                  LPCWSTR lpDestination, DWORD dwMoveFlags, DWORD dwTimeLow,
                                                  DWORD dwTimeHigh, DWORD dwSizeLow, DWORD dwSizeHigh,
                                                  BOOL bDirectory, LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (!ppFile || !*ppFile || !pDestConnection || Empty(lpDestination))
        return ERROR_INVALID_PARAMETER;
    CVFile* object = *ppFile;
    CVConnection* connection = object->GetConnection();
    if (connection != pDestConnection)
        return ERROR_NOT_SUPPORTED;
    const int code =
        connection->MoveFileToPathWithCheckProfile(&object, lpDestination, dwMoveFlags, dwTimeLow, dwTimeHigh,
                                                   dwSizeLow, dwSizeHigh, bDirectory, lpSlaveId, pbCancel);
    if (code == 0) {
        *ppFile = object;
        return 0;
    }
    *ppFile = nullptr;
    if (object)
        connection->CloseFile(object);
    return code;
}

OSTRA_API int OstraCopyandMoveMultiPartFileToPath(OstraMultiPartItem** ppItems, int nCount,
                                                  LPCWSTR lpDestination, CVConnection* pDestConnection,
                                                  LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                                  LPCWSTR lpSlaveId, int* pCheckDestination, LONG* pbCancel) {
    if (nCount <= 0 || !ppItems || !ppItems[0] || !ppItems[0]->pFile || !ppItems[0]->pFile->GetConnection() ||
        !pDestConnection || Empty(lpDestination))
        return ERROR_INVALID_PARAMETER;
    CVFile* first = ppItems[0]->pFile;
    if (first->IsDirectory() || first->GetConnection()->GetConnectionScheme() != OSTRA_SCHEME_LOCAL ||
        !IsNas(pDestConnection))
        return ERROR_NOT_SUPPORTED;
    const int code =
        pDestConnection->CopyMoveMultiPartFrom(ppItems, nCount, lpDestination, pDestConnection, lpProgress,
                                               lpContext, lpSlaveId, pCheckDestination, pbCancel);
    if (code != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraCopyandMoveMultiPartFileToPath(CopyMoveMultiPartFrom)(%d)(DestPathName=%s)", code,
                  lpDestination);
    return code;
}

OSTRA_API int OstraDeleteMultiPartFileToPath(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpDestination,
                                             CVConnection* pSrcConnection, CVConnection* pDestConnection,
                                             LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (nCount <= 0 || !ppItems || !pSrcConnection || !pDestConnection || Empty(lpDestination))
        return ERROR_INVALID_PARAMETER;
    if (pSrcConnection->GetConnectionScheme() != OSTRA_SCHEME_LOCAL || !IsNas(pDestConnection))
        return ERROR_NOT_SUPPORTED;
    const int code = pDestConnection->DeleteMultiPartFrom(ppItems, nCount, lpDestination, pDestConnection,
                                                          lpSlaveId, pbCancel);
    if (code != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraDeleteMultiPartFileToPath(DeleteMultiPartFrom)(%d)(DestPathName=%s)", code,
                  lpDestination);
    return code;
}

OSTRA_API int OstraCopyDeltaSignatureToPath(CVFile* pSource, CVFile* pSignature,
                                            CVConnection* pDestConnection, LPCWSTR lpDestination,
                                            LONGLONG llOffset, DWORD, DWORD, LPPROGRESS_ROUTINE lpProgress,
                                            LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                                            LONGLONG llTotalSize, LONGLONG llSizeBound, DWORD, DWORD, DWORD,
                                            DWORD, FILETIME ftLastWrite, OstraVersioningInfo* pVersioning,
                                            BOOL bCommit, LPCWSTR lpSlaveId) {
    if (!pSignature || !pSignature->GetConnection() || !pSource || Empty(lpDestination))
        return -1;
    CVConnection* target = OrDefault(pDestConnection);
    if (target == pSignature->GetConnection()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraCopyDeltaSignatureToPath(pSrcConnection==pDestConnection)(ERROR_NOT_SUPPORTED)");
        return ERROR_NOT_SUPPORTED;
    }
    if (pSource->IsDirectory())
        return ERROR_NOT_SUPPORTED;
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"OstraCopyDeltaSignatureToPath(DestPath=%s)", lpDestination);
    if (!IsNas(target))
        return ERROR_NOT_SUPPORTED;
    int code = target->DeltaSyncCopyMoveFrom(pSource, pSignature, lpDestination, llOffset, lpProgress,
                                             lpContext, pbCancel, dwFlags, llTotalSize, llSizeBound,
                                             ftLastWrite, pVersioning, bCommit, lpSlaveId);
    if (code != 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraCopyDeltaSignatureToPath(DeltaSyncCopyMoveFrom)(%d)(DestPathName=%s)", code,
                  lpDestination);
        return code;
    }
    if (bCommit) {
        code = target->VersioningCommitVersion(lpDestination, lpSlaveId, pVersioning, ftLastWrite, pbCancel);
        if (code != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"OstraCopyDeltaSignatureToPath(VersioningCommitVersion)(%d)(DestPathName=%s)", code,
                      lpDestination);
    }
    return code;
}
