// Downloads: the content of one NAS file into the caller's handle (optionally from an
// offset), or a range of it into a cloud-files transfer. A form POST of "download" whose
// outcome is judged by the bytes written, not by a reply.
#include "NRXText.h"
#include "NRXTransferFrame.h"

#include "CloudBinding/CloudFileApi.h"
#include "Files.h"
#include "LastError.h"
#include "Text.h"
#include "WinError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kDefaultPiece = 8192;

const NRXTransferLines kNoLines{};

// What one download keeps while its reply arrives.
struct Download {
    bool bCloud = false;
    int64_t llTotal = 0;       // TotalFileSize and StreamSize
    int64_t llTransferred = 0; // TotalBytesTransferred
    int64_t llStream = 0;      // StreamBytesTransferred
    int64_t llStart = 0;       // the offset the transfer starts at
    int64_t llResponseSize = 0;
    int64_t llPiece = kDefaultPiece;
    DWORD dwProgress = 0;
    int bHeader = 0;
    bool bData = false;
    bool bFirstData = false;
    int result = NRX_PARSE_XML_FAIL;
    int* pStatus = nullptr;
    const int* pbCancel = nullptr;
    HANDLE hFile = nullptr;
    LPPROGRESS_ROUTINE routine = nullptr;
    LPVOID lpData = nullptr;
    CloudFileCopyContext* request = nullptr;
    std::vector<char> buffer; // the cloud variant's bytes not yet delivered

    bool Cancelled() const { return NRXCancelSet(pbCancel); }

    DWORD Call() {
        if (!routine)
            return PROGRESS_CONTINUE;
        LARGE_INTEGER total{};
        LARGE_INTEGER transferred{};
        LARGE_INTEGER streamSize{};
        LARGE_INTEGER streamBytes{};
        total.QuadPart = streamSize.QuadPart = llTotal;
        transferred.QuadPart = llTransferred;
        streamBytes.QuadPart = llStream;
        return routine(total, transferred, streamSize, streamBytes, 1, CALLBACK_CHUNK_FINISHED, nullptr,
                       nullptr, lpData);
    }

    void Complete() {
        result = 0;
        *pStatus = 0;
    }

    // The reply's length fits when it is the whole file's (or range end's) or that of the
    // bytes from the offset, which a well-formed resumed reply announces.
    bool LengthFits() const {
        if (llResponseSize <= 0)
            return false;
        if (llResponseSize == llTotal)
            return true;
        return bCloud ? llResponseSize >= llTotal - llStart : llResponseSize == llTotal - llStart;
    }

    bool Continue() const { return dwProgress == PROGRESS_CONTINUE && !Cancelled(); }

    bool HandlePiece(std::string_view piece) {
        if (!bFirstData) {
            bFirstData = true;
            if (!LengthFits()) {
                *pStatus = ERROR_INVALID_DATA;
                return false;
            }
            if (routine) {
                LARGE_INTEGER total{};
                LARGE_INTEGER transferred{};
                LARGE_INTEGER streamBytes{};
                total.QuadPart = llTotal;
                transferred.QuadPart = llTransferred;
                streamBytes.QuadPart = llStream;
                dwProgress = routine(total, transferred, total, streamBytes, 1, CALLBACK_STREAM_SWITCH,
                                     nullptr, nullptr, lpData);
                if (dwProgress != PROGRESS_CONTINUE)
                    return false;
            }
        }
        if (Cancelled())
            return false;
        if (llTransferred == llTotal) {
            Complete();
            Call();
            return true;
        }
        if (piece.empty())
            return false;
        bData = true;
        // Only the bytes still wanted are kept; a reply that runs on past them is cut.
        const DWORD keep = static_cast<DWORD>(
            std::min<int64_t>(static_cast<int64_t>(piece.size()), llTotal - llTransferred));
        DWORD written = 0;
        if (!WriteFile(hFile, piece.data(), keep, &written, nullptr)) {
            *pStatus = static_cast<int>(GetLastError());
            return false;
        }
        llTransferred += written;
        llStream += written;
        if (llTransferred == llTotal)
            Complete();
        dwProgress = Call();
        return Continue();
    }

    bool CloudPiece(std::string_view piece) {
        if (Cancelled())
            return false;
        if (!bFirstData) {
            bFirstData = true;
            if (!LengthFits()) {
                *pStatus = ERROR_INVALID_DATA;
                return false;
            }
        }
        if (llTransferred == llTotal) {
            Complete();
            dwProgress = Call();
            return true;
        }
        if (piece.empty())
            return false;
        bData = true;
        const int64_t wanted = llTotal - llTransferred - static_cast<int64_t>(buffer.size());
        buffer.insert(buffer.end(), piece.data(), piece.data() + std::min<int64_t>(wanted, piece.size()));
        for (;;) {
            const int64_t left = llTotal - llTransferred;
            const int64_t length = std::min(llPiece, left);
            if (static_cast<int64_t>(buffer.size()) < length || length <= 0)
                return true;
            request->llLength = length;
            const HRESULT hr = NRXExecuteCloudAction(
                request->pCloudFileHelper, request->pCallbackInfo->llConnectionKey,
                request->pCallbackInfo->llTransferKey, 0, buffer.data(), llTransferred, length);
            if (hr != S_OK) {
                *pStatus = static_cast<int>(static_cast<DWORD>(hr) & 0xFFFF);
                return false;
            }
            buffer.erase(buffer.begin(), buffer.begin() + length);
            llTransferred += length;
            llStream += length;
            dwProgress = Call();
            if (llTransferred == llTotal) {
                Complete();
                dwProgress = Call();
            }
            if (!Continue())
                return false;
        }
    }
};

struct DownloadMember {
    const wchar_t* name;
    const wchar_t* invalid;
    const wchar_t* atEnd;       // transferred, total
    const wchar_t* invalidData; // name
    const wchar_t* denied;
};

const DownloadMember kToHandle{
    L"NRXDownloadFileToHandle", L"NRXDownloadFileToHandle(%s)%.0s : NRX_PARSE_XML_INVALID_PARAMETER",
    L"NRXDownloadFileToHandle: NRXDownloadFileToHandle%.0s(%s) "
    L"!(TotalBytesTransferred.QuadPart(%lld) < TotalFileSize.QuadPart(%lld))",
    L"NRXDownloadFileToHandle:%.0s%.0s ERROR_INVALID_DATA(%s) llResponseFileSize=0",
    L"NRXDownloadFileToHandle:%.0s NRXTelvaCheckPermission(%s) NRX_PERMISSION_DENY"};
const DownloadMember kToCloud{
    L"NRXDownloadFileToCloudFile", L"NRXDownloadFileToCloudFile(%s)%.0s : NRX_PARSE_XML_INVALID_PARAMETER",
    L"NRXDownloadFileToCloudFile%.0s(%s): "
    L"!(TotalBytesTransferred.QuadPart(%lld) < TotalFileSize.QuadPart(%lld))",
    L"NRXDownloadFileToCloudFile:%.0s%.0s ERROR_INVALID_DATA(%s) llResponseFileSize=0",
    L"NRXDownloadFileToCloudFile:%.0s NRXTelvaCheckPermission(%s) NRX_PERMISSION_DENY"};

int RunDownload(const DownloadMember& m, NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR slaveId,
                LPCWSTR nasPath, HANDLE hFile, const int64_t* pOffset, const int64_t* pTotal,
                CloudFileCopyContext* request, LPVOID lpData, LPPROGRESS_ROUTINE routine, int* pbCancel,
                int* pStatus) {
    const bool cloud = request != nullptr;
    NRXTransfer t(m.name, host, port, kNoLines);
    t.m_path = nasPath ? nasPath : L"";
    auto invalid = [&] {
        t.Line(kNRXFailLine, m.invalid);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    };
    if (!c || !c->lpSid || !c->lpSid[0] || !host || !host[0] || !nasPath || !nasPath[0] || port == 0 ||
        !pStatus)
        return invalid();
    if (!cloud && (!hFile || (pOffset && pTotal && *pTotal < *pOffset)))
        return invalid();
    if (cloud && (!routine || !request->pCallbackInfo ||
                  (request->llRemaining <= 0 && request->pszPath && request->pszPath[0])))
        return invalid();

    std::wstring path = t.m_path;
    if (path[0] != L'/')
        path.insert(path.begin(), L'/');
    // The names before the team-folder lookup serve the size and permission questions.
    const NRXTransferPath asGiven = NRXSplitTransferPath(nullptr, path);
    const NRXTransferPath mapped = NRXSplitTransferPath(c, path);
    std::string prefix;
    std::string sid = win32::WideToUtf8(c->lpSid);
    const std::string folder = win32::WideToUtf8(mapped.strFolder);
    const std::string name = win32::WideToUtf8(mapped.strName);
    if (folder.size() > 2047 || name.size() > 2047 || sid.size() > 259 ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(c, mapped.strTeamSlaveID, slaveId), prefix) || !t.Open(c))
        return invalid();
    t.r.m_sid = sid;
    *pStatus = -1;

    Download d;
    d.bCloud = cloud;
    d.pStatus = pStatus;
    d.pbCancel = pbCancel;
    d.hFile = hFile;
    d.routine = routine;
    d.lpData = cloud ? request : lpData;
    d.request = request;
    if (!cloud) {
        if (mapped.strFolder.empty() || mapped.strName.empty()) {
            NRX_LOG(kNRXFailLine, L"NRXDownloadFileToHandle: ERROR_FILE_NOT_FOUND(%s)(%s)", mapped.strName,
                    mapped.strFolder);
            *pStatus = ERROR_FILE_NOT_FOUND;
            return d.result;
        }
        int64_t size = 0;
        if (pTotal) {
            *pStatus = 0;
            size = *pTotal;
        } else {
            const NRXPathQueries queries = NRXGetPathQueries();
            if (!queries.GetFileSize) {
                NRX_LOG(kNRXFailLine, L"NRXDownloadFileToHandle: no size query for (%s)", t.m_path);
                return d.result;
            }
            d.result = queries.GetFileSize(c, host, port, slaveId, asGiven.strName.c_str(),
                                           asGiven.strFolder.c_str(), pbCancel, pStatus, &size);
            if (d.result != 0 || *pStatus != 0)
                return d.result;
        }
        if (size == 0) {
            *pStatus = 0;
            return 0;
        }
        // A size below zero names no file that can be written.
        if (size < 0) {
            *pStatus = ERROR_INVALID_DATA;
            return d.result;
        }
        *pStatus = -1;
        d.llTotal = size;
        d.llStart = pOffset && *pOffset > 0 ? *pOffset : 0;
    } else {
        d.llTotal = request->llOffset + request->llRemaining;
        d.llStart = request->llOffset > 0 ? request->llOffset : 0;
        d.llPiece = request->llLength > 0 ? request->llLength : kDefaultPiece;
    }
    d.llTransferred = d.llStream = d.llStart;

    t.r.m_url = t.r.CgiRoot(c, prefix) + "?func=download";
    t.r.m_post = true;
    t.r.m_headers = NRX_HEADERS_FORM;
    t.r.m_hasForm = true;
    t.r.m_form = cpr::Payload{{"isfolder", "0"},
                              {"sid", sid},
                              {"source_total", "1"},
                              {"source_path", folder},
                              {"source_file", name}};
    if (cloud ? request->llOffset > 0 : pOffset != nullptr)
        t.r.m_form.Add({"offset", NRXDecimal(cloud ? request->llOffset : *pOffset)});

    bool finished = false;
    if (d.llTransferred >= d.llTotal) {
        t.Line(kNRXFailLine, m.atEnd, static_cast<long long>(d.llTransferred),
               static_cast<long long>(d.llTotal));
        if (d.llTransferred == d.llTotal)
            d.Complete();
        else
            *pStatus = ERROR_INVALID_DATA;
        if (!cloud)
            return d.result;
        finished = true;
    }
    if (!finished) {
        t.Receive(&d.bHeader, d.pStatus, &d.llResponseSize, [&d](std::string_view piece) {
            return d.bCloud ? d.CloudPiece(piece) : d.HandlePiece(piece);
        });
        // The caller's cancel ends the transfer while the NAS sends nothing too (a held answer
        // waited for the stall watch's minute); each piece reads it as well.
        t.m_watchCancel = pbCancel;
        // Once a byte is written a repeat would write it again.
        t.rewind = [&d] {
            if (d.bData)
                return false;
            d.bHeader = 0;
            d.bFirstData = false;
            d.llResponseSize = 0;
            *d.pStatus = -1;
            return true;
        };
        t.Run();
        if (d.dwProgress == PROGRESS_STOP)
            *pStatus = ERROR_INVALID_DATA;
        else if (d.dwProgress == PROGRESS_CANCEL || d.Cancelled())
            *pStatus = ERROR_RETRY;
        else if ((*pStatus == 0 || (*pStatus == -1 && d.bData)) && d.llTransferred != d.llTotal)
            // Data came but not all of it: the transfer ended early and may be resumed.
            *pStatus = ERROR_RETRY;
    }
    if (cloud && (*pStatus == ERROR_INVALID_DATA || *pStatus == ERROR_ACCESS_DENIED))
        NRXExecuteCloudAction(request->pCloudFileHelper, request->pCallbackInfo->llConnectionKey,
                              request->pCallbackInfo->llTransferKey, *pStatus, nullptr, 0, request->llLength);
    if (finished)
        return d.result;
    if (!d.bHeader)
        d.result = NRX_PARSE_XML_HTTPTRAN_SEND_FAIL;
    else if (!d.bData)
        d.result = NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL;

    if (d.llTransferred != d.llTotal) {
        const int lastError = static_cast<int>(t.LastError());
        if (!cloud)
            NRX_LOG(kNRXFailLine,
                    L"NRXDownloadFileToHandle: failed(%s)(%s)(%d)(%d)(%d)(errorCode=%d)(statusCode=%d)",
                    mapped.strName, mapped.strFolder, *pStatus, d.result, lastError, t.Code(),
                    static_cast<int>(t.Status()));
        if (t.ConnectFailure()) {
            d.result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        } else if (*pStatus == ERROR_INVALID_DATA && d.llResponseSize == 0) {
            t.Line(kNRXFailLine, m.invalidData, mapped.strName);
            const NRXPathQueries queries = NRXGetPathQueries();
            if (!asGiven.strFolder.empty() && !asGiven.strName.empty() && queries.CheckPermission) {
                int permission = -1;
                queries.CheckPermission(c, host, port, slaveId, asGiven.strFolder.c_str(),
                                        asGiven.strName.c_str(), pbCancel, &permission, nullptr);
                if (permission == NRX_PERMISSION_DENY) {
                    t.Line(kNRXFailLine, m.denied);
                    *pStatus = ERROR_ACCESS_DENIED;
                }
            }
        }
        if (cloud)
            NRX_LOG(kNRXFailLine, L"NRXDownloadFileToCloudFile: failed(%s)(%s)(%d)(%d)(%d)(%d)",
                    mapped.strName, mapped.strFolder, *pStatus, d.result, lastError, t.Code());
        SetLastError(static_cast<DWORD>(lastError));
    }
    return d.result;
}

} // namespace

namespace {

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x >= 'A' && x <= 'Z' && x + 32 == y) && !(y >= 'A' && y <= 'Z' && y + 32 == x))
            return false;
    }
    return true;
}

size_t Digits(std::string_view text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9')
        ++n;
    return n;
}

// The first place in the line where `before` (any case) stands right ahead of a run of
// digits, and that run; `match` may require more of the text after `before` (it returns
// where the digits start, or npos). The reader is called for every header line of every
// download, so it looks at the bytes as they came rather than building a pattern each time.
template <class Tail>
std::string_view FirstNumberAfter(std::string_view line, std::string_view before, Tail match) {
    for (size_t at = 0; at + before.size() <= line.size(); ++at) {
        if (!AsciiEqualNoCase(line.substr(at, before.size()), before))
            continue;
        const size_t start = match(line, at + before.size());
        if (start == std::string_view::npos)
            continue;
        if (const size_t n = Digits(line, start))
            return line.substr(start, n);
    }
    return {};
}

} // namespace

bool NRXReadStatusAndLength(std::string_view line, int* pHeaderSeen, int* pStatus, int64_t* pResponseSize) {
    *pHeaderSeen = 1;
    // The line was read as a C text: nothing after a NUL counts.
    line = line.substr(0, line.find('\0'));
    // Any protocol version ("HTTP/" digits, maybe a dot and digits, one space): an error page
    // of another version must never pass for data.
    const std::string_view code = FirstNumberAfter(line, "HTTP/", [](std::string_view text, size_t at) {
        size_t n = Digits(text, at);
        if (n == 0)
            return std::string_view::npos;
        at += n;
        if (at < text.size() && text[at] == '.' && (n = Digits(text, at + 1)) > 0)
            at += 1 + n;
        return at < text.size() && text[at] == ' ' ? at + 1 : std::string_view::npos;
    });
    if (!code.empty()) {
        const int64_t value = NRXReadDecimal(code);
        if (value == 200)
            return true;
        if (value == 403)
            *pStatus = ERROR_ACCESS_DENIED;
        return false;
    }
    const std::string_view length =
        FirstNumberAfter(line, "Content-Length: ", [](std::string_view, size_t at) { return at; });
    if (!length.empty())
        *pResponseSize = NRXReadDecimal(length);
    return true;
}

int NRXDownloadFileToHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpNasPath, HANDLE hFile, const int64_t* pllResumeOffset,
                            const int64_t* pllTotalSize, LPVOID lpData, LPPROGRESS_ROUTINE lpProgressRoutine,
                            int* pbCancel, int* pStatus) {
    return RunDownload(kToHandle, pContext, lpHost, nPort, lpSlaveID, lpNasPath, hFile, pllResumeOffset,
                       pllTotalSize, nullptr, lpData, lpProgressRoutine, pbCancel, pStatus);
}

int NRXDownloadFileToCloudFile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                               LPCWSTR lpNasPath, CloudFileCopyContext* pRequest,
                               LPPROGRESS_ROUTINE lpProgressRoutine, int* pbCancel, int* pStatus) {
    if (!pRequest) {
        NRX_LOG(kNRXFailLine, L"NRXDownloadFileToCloudFile(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER",
                lpHost ? lpHost : L"", nPort);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    return RunDownload(kToCloud, pContext, lpHost, nPort, lpSlaveID, lpNasPath, nullptr, nullptr, nullptr,
                       pRequest, pRequest, lpProgressRoutine, pbCancel, pStatus);
}
