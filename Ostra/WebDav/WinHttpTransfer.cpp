// File content between a WebDAV server and another file object: uploads by PUT written
// in blocks of at most 64 KiB (each block with up to three write attempts of falling
// size), downloads by GET read in pieces of at most 1 MiB. One buffer per transfer; no
// file is ever held whole.
#include "WinHttpRequestHandle.h"

#include "OstraLog.h"

#include <algorithm>
#include <memory>
#include <new>

using webdav::Cancelled;
using webdav::PlatformError;

namespace {

constexpr DWORD kUploadBlock = 65536;
constexpr LONGLONG kDownloadBuffer = 1048576;

void Report(LPPROGRESS_ROUTINE progress, LPVOID data, LONGLONG total, LONGLONG done, DWORD reason) {
    if (!progress)
        return;
    LARGE_INTEGER t, d;
    t.QuadPart = total;
    d.QuadPart = done;
    progress(t, d, t, d, 1, reason, nullptr, nullptr, data);
}

DWORD BlockSizeFor(LONGLONG length) {
    return length > 65535 ? kUploadBlock : static_cast<DWORD>(length);
}

} // namespace

int CVWinHttpConnection::WriteBlocks(HINTERNET hRequest, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress,
                                     LPVOID lpData, DWORD dwBlockSize, LONG* pbCancel, BOOL* pbCancelled,
                                     LONGLONG llTotalSize, LONGLONG llLength, LONGLONG llStart,
                                     LPCWSTR lpLogName) {
    LONGLONG remaining = pSource ? llLength : 0;
    LONGLONG transferred = llStart;
    Report(lpProgress, lpData, llTotalSize, llStart, CALLBACK_STREAM_SWITCH);
    int result = 0;
    if (remaining > 0) {
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[dwBlockSize ? dwBlockSize : 1]);
        if (!buffer) {
            result = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            LONGLONG start = llStart;
            pSource->SetPointer(&start, FILE_BEGIN);
            while (remaining > 0 && !Cancelled(pbCancel)) {
                const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(remaining, dwBlockSize));
                DWORD read = 0;
                if ((result = pSource->Read(buffer.get(), want, &read)) != 0)
                    break;
                if (read == 0) {
                    // A source that ends before the announced length can never complete
                    // the body.
                    result = ERROR_HANDLE_EOF;
                    break;
                }
                DWORD offset = 0;
                DWORD unwritten = read;
                int attempt = 0;
                while (unwritten > 0) {
                    DWORD piece = unwritten;
                    if (attempt == 1 && unwritten / 4)
                        piece = unwritten / 4;
                    else if (attempt == 2 && unwritten / 8)
                        piece = unwritten / 8;
                    DWORD written = 0;
                    if (WinHttpWriteData(hRequest, buffer.get() + offset, piece, &written) && written > 0) {
                        offset += written;
                        unwritten -= written;
                        transferred += written;
                        remaining -= written;
                        attempt = 0;
                        if (remaining > 0)
                            Report(lpProgress, lpData, llTotalSize, transferred, CALLBACK_CHUNK_FINISHED);
                        continue;
                    }
                    result = PlatformError();
                    OSTRA_LOG(OSTRA_LOG_TRACE, L"CVWinHttpConnection: %s WinHttpWriteData() - %d retries",
                              lpLogName, attempt);
                    if (++attempt == 3)
                        break;
                    result = 0;
                }
                if (unwritten > 0)
                    break;
            }
        }
    }
    if (remaining > 0) {
        if (Cancelled(pbCancel) && pbCancelled)
            *pbCancelled = TRUE;
        return result;
    }
    Report(lpProgress, lpData, llTotalSize, transferred, CALLBACK_CHUNK_FINISHED);
    return 0;
}

int CVWinHttpConnection::WriteDataWithBufferSize(HINTERNET hRequest, LONGLONG llSize, CVFile* pSource,
                                                 LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                                                 DWORD dwBlockSize, LONG* pbCancel, BOOL* pbCancelled) {
    return WriteBlocks(hRequest, pSource, lpProgress, lpData, dwBlockSize, pbCancel, pbCancelled, llSize,
                       llSize, 0, L"WriteDataWithBufferSize");
}

int CVWinHttpConnection::WriteDataWithBufferSizeToChunk(HINTERNET hRequest, CVFile* pSource,
                                                        LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                                                        DWORD dwBlockSize, LONG* pbCancel, BOOL* pbCancelled,
                                                        LONGLONG llTotalSize, LONGLONG llLength,
                                                        LONGLONG llStart) {
    return WriteBlocks(hRequest, pSource, lpProgress, lpData, dwBlockSize, pbCancel, pbCancelled, llTotalSize,
                       llLength, llStart, L"WriteDataWithBufferSizeToChunk");
}

int CVWinHttpConnection::PutFileWithHeader(const std::wstring& path, CVFile* pSource,
                                           LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                                           bool chunk, LONGLONG llChunkSize, DWORD dwIndex) {
    LONGLONG size = 0;
    if (pSource)
        if (int code = pSource->GetSize(pbCancel, &size))
            return code;
    LONGLONG offset = 0;
    LONGLONG length = size;
    if (chunk) {
        // A chunk that begins at or past the source's end holds nothing: its empty PUT
        // would replace the chunk resource and pass for a part uploaded. (The first chunk
        // of an empty file is the whole file.)
        if (dwIndex != 0 && llChunkSize > (size - 1) / static_cast<LONGLONG>(dwIndex))
            return ERROR_INVALID_PARAMETER;
        offset = static_cast<LONGLONG>(dwIndex) * llChunkSize;
        length = std::min(llChunkSize, size - offset);
    }
    Request request;
    if (int code = OpenRequest(L"PUT", path, request))
        return code;
    const std::wstring header = L"Content-Length: " + std::to_wstring(length);
    if (!WinHttpSendRequest(request.hRequest, header.c_str(), static_cast<DWORD>(-1L),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return PlatformError();
    BOOL cancelled = FALSE;
    const DWORD block = BlockSizeFor(length);
    const int written =
        chunk ? WriteDataWithBufferSizeToChunk(request.hRequest, pSource, lpProgress, lpData, block, pbCancel,
                                               &cancelled, size, length, offset)
              : WriteDataWithBufferSize(request.hRequest, length, pSource, lpProgress, lpData, block,
                                        pbCancel, &cancelled);
    if (cancelled)
        return ERROR_REQUEST_ABORTED;
    if (written)
        return written;
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (!WinHttpReceiveResponse(request.hRequest, nullptr) ||
        !WinHttpQueryHeaders(request.hRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                             &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return PlatformError();
    return MapHttpStatus(status);
}

int CVWinHttpConnection::PutFile(const std::wstring& path, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress,
                                 LPVOID lpData, LONG* pbCancel) {
    return PutFileWithHeader(path, pSource, lpProgress, lpData, pbCancel, false, 0, 0);
}

int CVWinHttpConnection::PutFileRange(const std::wstring& path, CVFile* pSource,
                                      LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                                      LONGLONG llChunkSize, DWORD dwIndex) {
    if (!pSource || llChunkSize <= 0)
        return ERROR_INVALID_PARAMETER;
    return PutFileWithHeader(path, pSource, lpProgress, lpData, pbCancel, true, llChunkSize, dwIndex);
}

int CVWinHttpConnection::DownloadResource(const std::wstring& path, CVFile* pDestination,
                                          LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                                          bool range, LONGLONG llTotalSize, LONGLONG llOffset) {
    if (!pDestination)
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<DavResourceList> list;
    if (int code = PropFindSelection(path, 0, list, DAV_PROP_RESOURCETYPE | DAV_PROP_GETCONTENTLENGTH))
        return code;
    const DavResourceItem* item = list->First();
    if (!item || IsDavDirectory(*item))
        return ERROR_FILE_NOT_FOUND;
    const LONGLONG size = item->llContentLength;
    const LONGLONG total = range ? llTotalSize : size;
    const size_t bufferSize = static_cast<size_t>(std::min(size, kDownloadBuffer));
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[bufferSize ? bufferSize : 1]);
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    Request request;
    if (int code = OpenRequest(L"GET", path, request))
        return code;
    DWORD status = 0;
    if (int code = SendRequest(request, L"", "", status))
        return code;
    // Only the whole resource will do: a part of it (206) written as the file would lose
    // the rest.
    if (status != 200)
        return status >= 200 && status <= 299 ? -1 : MapHttpStatus(status);
    Report(lpProgress, lpData, total, llOffset, CALLBACK_STREAM_SWITCH);
    LONGLONG read = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.hRequest, &available))
            return PlatformError();
        if (available == 0) {
            if (read != size)
                return -1;
            Report(lpProgress, lpData, total, llOffset + size, CALLBACK_CHUNK_FINISHED);
            return 0;
        }
        const DWORD want = static_cast<DWORD>(std::min<size_t>(available, std::max<size_t>(bufferSize, 1)));
        DWORD got = 0;
        if (!WinHttpReadData(request.hRequest, buffer.get(), want, &got))
            return PlatformError();
        // More than the resource's length is not the resource: nothing past it is written (a
        // body without end would fill the disk).
        if (static_cast<LONGLONG>(got) > size - read)
            return -1;
        DWORD written = 0;
        if (int code = pDestination->Write(buffer.get(), got, &written))
            return code;
        if (written < got)
            return ERROR_WRITE_FAULT;
        read += got;
        if (read != size)
            Report(lpProgress, lpData, total, llOffset + read, CALLBACK_CHUNK_FINISHED);
        if (Cancelled(pbCancel))
            return read == size ? 0 : ERROR_REQUEST_ABORTED;
    }
}

int CVWinHttpConnection::GetFile(const std::wstring& path, CVFile* pDestination,
                                 LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel) {
    return DownloadResource(path, pDestination, lpProgress, lpData, pbCancel, false, 0, 0);
}

int CVWinHttpConnection::GetFileRange(const std::wstring& path, CVFile* pDestination,
                                      LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                                      LONGLONG llTotalSize, LONGLONG llChunkSize, DWORD dwIndex) {
    return DownloadResource(path, pDestination, lpProgress, lpData, pbCancel, true, llTotalSize,
                            static_cast<LONGLONG>(dwIndex) * llChunkSize);
}
