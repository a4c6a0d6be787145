// The file copy within a tree and the comparison of two files, served once for every
// library that answers the Norb* calls, through that library's own calls.
#include "Norb.h"

#include "NorbCalls.h"
#include "NorbJobs.h"

#include "FileTypes.h"
#include "Files.h"
#include "LastError.h"
#include "Threads.h"
#include "WinError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kChunk = 1 << 16;

// An open file of the library, closed when it goes.
struct OpenFile {
    HANDLE h = nullptr;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { NorbCloseFile(&h); }
};

int OpenForReading(LPCWSTR path, int32_t pathType, HANDLE tree, LPCWSTR slave, LONG* cancel, OpenFile& file,
                   DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
    return NorbOpenFile(path, pathType, GENERIC_READ, share, OPEN_EXISTING, 0, tree, FALSE, FALSE,
                        slave ? slave : L"", cancel, &file.h);
}

// Reads as much as the buffer holds, or up to the end: 0 and the count.
int ReadFull(HANDLE file, std::vector<char>& buffer, DWORD& got) {
    got = 0;
    while (got < buffer.size()) {
        DWORD part = 0;
        if (int code =
                NorbReadFile(file, buffer.data() + got, static_cast<DWORD>(buffer.size()) - got, &part))
            return code;
        if (part == 0)
            break;
        got += part;
    }
    return 0;
}

// One side of a comparison, read from its start. A file that serves no reads in place (a
// NAS's: it is only carried whole) is fetched into the temporary folder and read there; the
// copy goes with the object. A side may be a caller's open file, which stays the caller's.
class ComparedFile {
public:
    ComparedFile() = default;
    ComparedFile(const ComparedFile&) = delete;
    ComparedFile& operator=(const ComparedFile&) = delete;
    ~ComparedFile() {
        if (m_copy.empty())
            return;
        NorbCloseFile(&m_file.h);
        NorbDeleteFileByPath(nullptr, m_copy.c_str(), FALSE, L"", nullptr);
    }

    int Open(LPCWSTR path, int32_t pathType, HANDLE tree, LPCWSTR slave, LONG* cancel) {
        m_slave = slave ? slave : L"";
        return OpenForReading(path, pathType, tree, slave, cancel, m_file);
    }
    // The caller's file, read from its start and left there again when done.
    void Borrow(HANDLE file) {
        m_borrowed = file;
        NorbSetFilePointer(file, 0, FILE_BEGIN);
    }
    void GiveBack() {
        if (m_borrowed)
            NorbSetFilePointer(m_borrowed, 0, FILE_BEGIN);
    }
    HANDLE Handle() const { return m_file.h ? m_file.h : m_borrowed; }

    int Read(std::vector<char>& buffer, DWORD& got, LONG* cancel) {
        const int code = ReadFull(Handle(), buffer, got);
        if (code != ERROR_NOT_SUPPORTED || m_started || !m_copy.empty() || got != 0) {
            m_started = true;
            return code;
        }
        if (int fetched = Fetch(cancel))
            return fetched;
        m_started = true;
        return ReadFull(m_file.h, buffer, got);
    }

private:
    int Fetch(LONG* cancel) {
        static std::atomic<unsigned> serial{0};
        WCHAR folder[MAX_PATH] = {};
        const DWORD length = GetTempPathW(MAX_PATH, folder);
        if (length == 0 || length >= MAX_PATH)
            return ERROR_PATH_NOT_FOUND;
        std::wstring copy = folder;
        if (copy.back() != L'\\')
            copy += L'\\';
        copy += L"~norb-compare-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial) + L".tmp";
        HANDLE fetched = nullptr;
        const int code = NorbFileCopyToPath(Handle(), nullptr, copy.c_str(), nullptr, nullptr, cancel, 0,
                                            FALSE, m_slave.c_str(), &fetched);
        if (code != 0)
            return code;
        NorbCloseFile(&fetched);
        m_copy = copy;
        NorbCloseFile(&m_file.h);
        return OpenForReading(m_copy.c_str(), 2, nullptr, nullptr, cancel, m_file);
    }

    OpenFile m_file;
    HANDLE m_borrowed = nullptr;
    std::wstring m_slave;
    std::wstring m_copy;
    bool m_started = false;
};

} // namespace

NORB_API int NorbCopyFile(LPCWSTR lpSourcePath, LPCWSTR lpTargetPath, HANDLE hConnection, int32_t nPathType,
                          DWORD, LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (!lpSourcePath || !lpSourcePath[0] || !lpTargetPath || !lpTargetPath[0])
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = norb::Cancelled(pbCancel))
        return static_cast<int>(e);
    OpenFile source;
    if (int code = OpenForReading(lpSourcePath, nPathType, hConnection, lpSlaveId, pbCancel, source))
        return code;
    int code = 0;
    {
        OpenFile target;
        code = NorbOpenFile4(lpTargetPath, nPathType, GENERIC_WRITE, 0, CREATE_ALWAYS, 0, hConnection, FALSE,
                             FALSE, lpSlaveId ? lpSlaveId : L"", pbCancel, &target.h);
        if (code != 0)
            return code;
        std::vector<char> buffer(kChunk);
        for (;;) {
            if ((code = static_cast<int>(norb::Cancelled(pbCancel))) != 0)
                break;
            DWORD got = 0;
            if ((code = ReadFull(source.h, buffer, got)) != 0 || got == 0)
                break;
            DWORD put = 0;
            if ((code = NorbWriteFile(target.h, buffer.data(), got, &put)) != 0)
                break;
            if (put != got) {
                code = ERROR_WRITE_FAULT;
                break;
            }
        }
        if (code == 0) {
            auto record = std::make_unique<NorbViewFileInfo>();
            DWORD held = 0;
            if (NorbGetViewFileInfo(source.h, NORB_VIEW_ALL, &held, record.get()) && held != 0)
                code = NorbSetViewFileInfo(record.get(), target.h, held);
        }
    }
    // A target that is not whole would pass for a copy of the source.
    if (code != 0)
        NorbDeleteFileByPath(hConnection, lpTargetPath, FALSE, lpSlaveId ? lpSlaveId : L"", nullptr);
    return code;
}

namespace {

// Whether the two open sides hold the same bytes, each read whole from its start: 0 with
// `same`, else the code of the read that failed.
int CompareOpened(ComparedFile& first, ComparedFile& second, LONG* cancel, bool& same) {
    same = false;
    LONGLONG size1 = 0, size2 = 0;
    if (int code = NorbGetFileSize(first.Handle(), cancel, &size1))
        return code;
    if (int code = NorbGetFileSize(second.Handle(), cancel, &size2))
        return code;
    if (size1 != size2)
        return 0;
    std::vector<char> a(kChunk), b(kChunk);
    for (;;) {
        if (DWORD e = norb::Cancelled(cancel))
            return static_cast<int>(e);
        DWORD gotA = 0, gotB = 0;
        if (int code = first.Read(a, gotA, cancel))
            return code;
        if (int code = second.Read(b, gotB, cancel))
            return code;
        if (gotA != gotB || std::memcmp(a.data(), b.data(), gotA) != 0)
            return 0;
        if (gotA == 0) {
            same = true;
            return 0;
        }
    }
}

} // namespace

int norb::CompareFileBytes(HANDLE treeA, const std::wstring& pathA, HANDLE treeB, const std::wstring& pathB,
                           LPCWSTR slave, LONG* cancel, bool& same) {
    same = false;
    if (pathA.empty() || pathB.empty())
        return ERROR_INVALID_PARAMETER;
    ComparedFile first, second;
    if (int code = first.Open(pathA.c_str(), 2, treeA, slave, cancel))
        return code;
    if (int code = second.Open(pathB.c_str(), 2, treeB, slave, cancel))
        return code;
    return CompareOpened(first, second, cancel, same);
}

namespace {

std::string HexOf(EVP_MD_CTX* sha) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(sha, bytes, &size) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
    }
    return hex;
}

using Sha = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
Sha NewSha() {
    Sha sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (sha && EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
        sha.reset();
    return sha;
}

} // namespace

int norb::FileDigest(HANDLE tree, const std::wstring& path, LPCWSTR slave, LONG* cancel, std::string& digest) {
    digest.clear();
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    ComparedFile file;
    if (int code = file.Open(path.c_str(), 2, tree, slave, cancel))
        return code;
    const Sha sha = NewSha();
    if (!sha)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::vector<char> buffer(kChunk);
    for (;;) {
        if (DWORD e = norb::Cancelled(cancel))
            return static_cast<int>(e);
        DWORD got = 0;
        if (int code = file.Read(buffer, got, cancel))
            return code;
        if (got == 0)
            break;
        EVP_DigestUpdate(sha.get(), buffer.data(), got);
    }
    digest = HexOf(sha.get());
    return digest.empty() ? ERROR_NOT_ENOUGH_MEMORY : 0;
}

struct norb::RunningDigest::State {
    OpenFile file;
    Sha sha = NewSha();
    LONGLONG read = 0;
    bool failed = false;
    std::vector<char> buffer = std::vector<char>(kChunk);
};

// The file is read beside the transfer's own reads for as long as its bytes go, and shares all
// the transfer's handle shares: a rename or removal of the file meanwhile (the program carrying
// a rename on the NAS here, the user's) is not refused for it.
norb::RunningDigest::RunningDigest(const std::wstring& path) : m_state(std::make_unique<State>()) {
    m_state->failed = !m_state->sha || path.empty() ||
                      OpenForReading(path.c_str(), 2, nullptr, nullptr, nullptr, m_state->file,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) != 0;
}

norb::RunningDigest::~RunningDigest() = default;

void norb::RunningDigest::ReadTo(LONGLONG upTo) {
    State& s = *m_state;
    while (!s.failed && s.read < upTo) {
        const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(upTo - s.read, kChunk));
        DWORD got = 0;
        if (NorbReadFile(s.file.h, s.buffer.data(), want, &got) != 0 || got == 0) {
            s.failed = true;
            break;
        }
        EVP_DigestUpdate(s.sha.get(), s.buffer.data(), got);
        s.read += got;
    }
}

std::string norb::RunningDigest::Hex() {
    State& s = *m_state;
    if (s.failed)
        return {};
    // Nothing more goes into it once told.
    s.failed = true;
    return HexOf(s.sha.get());
}

int norb::CompareOpenFileBytes(HANDLE fileA, HANDLE fileB, LONG* cancel, bool& same) {
    same = false;
    // A file of the local disk is read through a handle of its own (the caller's may have
    // been opened without the right to read); any other is read through the caller's.
    const auto open = [&](HANDLE file, ComparedFile& side) {
        auto info = std::make_unique<NorbFileInfo>();
        if (OnLocalDisk(file) && NorbGetFileInformation(file, NORB_INFO_PATH, info.get()) == 0)
            return side.Open(info->szPathName, 2, nullptr, nullptr, cancel);
        side.Borrow(file);
        return 0;
    };
    ComparedFile first, second;
    int code = open(fileA, first);
    if (code == 0)
        code = open(fileB, second);
    if (code == 0)
        code = CompareOpened(first, second, cancel, same);
    first.GiveBack();
    second.GiveBack();
    return code;
}

NORB_API BOOL NorbCompareTwoFileEqual(HANDLE hConnection1, HANDLE hConnection2, int32_t nPathType1,
                                      int32_t nPathType2, LPCWSTR lpPath1, LPCWSTR lpPath2, int32_t, int32_t,
                                      int32_t, int32_t, int32_t, LPCWSTR, LONG* pbCancel) {
    if (!lpPath1 || !lpPath1[0] || !lpPath2 || !lpPath2[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ComparedFile first, second;
    int code = first.Open(lpPath1, nPathType1, hConnection1, nullptr, pbCancel);
    if (code == 0)
        code = second.Open(lpPath2, nPathType2, hConnection2, nullptr, pbCancel);
    // Equal means the same bytes: a caller may delete one of the two on this answer.
    bool same = false;
    if (code == 0)
        code = CompareOpened(first, second, pbCancel, same);
    SetLastError(static_cast<DWORD>(code));
    return code == 0 && same;
}

namespace {

// What the copy's progress passes through to the caller: its routine and context, its
// cancel flag, and the copy's own stop, which the caller's answer or flag sets.
struct CopyRelay {
    LPPROGRESS_ROUTINE progress = nullptr;
    LPVOID context = nullptr;
    const LONG* callerCancel = nullptr;
    LONG stop = 0;
    bool started = false;
    LONGLONG told = 0;

    DWORD Stop() {
        __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
        return PROGRESS_CANCEL;
    }
    DWORD Tell(LONGLONG total, LONGLONG done, DWORD reason) {
        LARGE_INTEGER all{}, moved{};
        all.QuadPart = total;
        moved.QuadPart = done;
        return progress(all, moved, all, moved, 1, reason, nullptr, nullptr, context);
    }
};

// The caller hears the start once and the bytes only rising: a transfer that goes over
// its bytes again (a retried request) starts no second copy for the caller.
DWORD CALLBACK RelayCopyProgress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                 DWORD reason, HANDLE, HANDLE, LPVOID data) {
    auto& relay = *static_cast<CopyRelay*>(data);
    if (norb::Cancelled(relay.callerCancel))
        return relay.Stop();
    if (!relay.progress)
        return PROGRESS_CONTINUE;
    if (!relay.started) {
        relay.started = true;
        if (relay.Tell(total.QuadPart, 0, CALLBACK_STREAM_SWITCH) != PROGRESS_CONTINUE)
            return relay.Stop();
    }
    if (reason != CALLBACK_CHUNK_FINISHED || done.QuadPart < relay.told)
        return PROGRESS_CONTINUE;
    relay.told = done.QuadPart;
    if (relay.Tell(total.QuadPart, done.QuadPart, CALLBACK_CHUNK_FINISHED) != PROGRESS_CONTINUE)
        return relay.Stop();
    return PROGRESS_CONTINUE;
}

} // namespace

NORB_API int NorbFileCopyToPath(HANDLE hSourceFile, HANDLE hDestConnection, LPCWSTR lpDestPath,
                                LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel,
                                DWORD dwFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId, HANDLE* phDestFile) {
    if (!lpDestPath || !lpDestPath[0] || (phDestFile && *phDestFile))
        return ERROR_INVALID_PARAMETER;
    if (!hSourceFile)
        return ERROR_INVALID_HANDLE;
    if (DWORD e = norb::Cancelled(pbCancel))
        return static_cast<int>(e);
    LPCWSTR slave = lpSlaveId ? lpSlaveId : L"";
    // Only a file the copy itself began may be removed after a failure; one whose presence
    // cannot be told is taken as the user's.
    BOOL present = TRUE;
    if (NorbIsPathPresent(hDestConnection, 2, lpDestPath, FALSE, bCaseCheck, slave, pbCancel, &present) != 0)
        present = TRUE;
    CopyRelay relay;
    relay.progress = lpProgress;
    relay.context = lpContext;
    relay.callerCancel = pbCancel;
    norb::CopyRequest request;
    request.source = hSourceFile;
    request.destConnection = hDestConnection;
    request.path = lpDestPath;
    request.progress = &RelayCopyProgress;
    request.context = &relay;
    // Without a routine of the caller's the copy's stop is only the caller's cancel, seen at the
    // library's next report: the library watches the caller's word itself, which ends a transfer
    // the NAS sends nothing of too (the relay's stop waited for a byte, or the request's minute).
    request.cancel = pbCancel && !lpProgress ? pbCancel : &relay.stop;
    request.flags = dwFlags;
    request.caseCheck = bCaseCheck;
    request.slave = slave;
    request.out = phDestFile;
    int code = norb::CopyOpenFile(request);
    if (code == 0)
        return 0;
    if (__atomic_load_n(&relay.stop, __ATOMIC_ACQUIRE) || norb::Cancelled(pbCancel))
        code = ERROR_REQUEST_ABORTED;
    // The caller's stop may be set by now: the removal runs without it.
    if (!present)
        NorbDeleteFileByPath(hDestConnection, lpDestPath, TRUE, slave, nullptr);
    return code;
}
