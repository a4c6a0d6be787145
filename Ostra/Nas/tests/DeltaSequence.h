// The two delta transfers as the NAS connection drives them, one request after another,
// for the end-to-end tests and the benchmark: up, the local file replaces the NAS file
// (lock, the NAS's signature generated, polled and downloaded, the delta and the new
// file's signature computed here and uploaded, commit, polled, unlock); down, the NAS
// file is rebuilt from a local basis (lock, the basis's signature uploaded, the NAS's
// delta generated, polled, its size asked, downloaded and applied, the version dropped).
#pragma once

#include "NRXTransfer.h"
#include "RsyncFile.h"

#include "Files.h"
#include "PathMap.h"

#include <string>

namespace deltaseq {

// The first step that failed (none: the transfer went through) with what it answered.
struct Outcome {
    const char* step = nullptr;
    int result = 0;
    int status = 0;
    bool Ok() const { return step == nullptr; }
};

struct Record {
    WCHAR pid[NRX_VERSIONING_ID_CHARS] = {};
    WCHAR lock[NRX_VERSIONING_ID_CHARS] = {};
    WCHAR version[NRX_VERSIONING_ID_CHARS] = {};
};

class Sequence {
public:
    Sequence(NRXAuthContext* c, LPCWSTR host, int port, LPCWSTR nasPath, const std::string& scratch)
        : m_c(c), m_host(host), m_port(port), m_path(nasPath), m_scratch(scratch) {}

    Outcome Upload(const std::string& local, int64_t ftLastWrite) {
        Record r;
        int st = -1;
        const std::string nasSig = m_scratch + "/nas.sig", delta = m_scratch + "/up.delta",
                          newSig = m_scratch + "/new.sig";
        if (!Step("lock", NRXTelvaVersioningLock(m_c, m_host, m_port, L"", m_path, nullptr, &st, r.lock),
                  st) ||
            !Step("signature",
                  NRXTelvaGenVersioningSig(m_c, m_host, m_port, L"", m_path, r.lock, r.version, nullptr, &st,
                                           r.pid),
                  st) ||
            !Poll("signature task", r.pid, true) || !Fetch("signature download", r, nasSig, -1, 0))
            return m_outcome;
        if (!RsyncDeltaFile(nasSig, local, delta) || !RsyncSignatureFile(local, newSig))
            return Fail("delta", -1, -1);
        const int64_t total = Size(newSig) + Size(delta);
        Send("signature upload", r, newSig, 0, total) && Send("delta upload", r, delta, 1, total) &&
            Step("commit",
                 NRXTelvaVersioningCommitUpload(m_c, m_host, m_port, L"", m_path, r.lock, r.version,
                                                ftLastWrite, nullptr, &st, r.pid),
                 st) &&
            Poll("commit task", r.pid, false) &&
            Step("unlock", NRXTelvaVersioningUnLock(m_c, m_host, m_port, L"", m_path, r.lock, nullptr, &st),
                 st);
        return m_outcome;
    }

    Outcome Download(const std::string& basis, const std::string& out) {
        Record r;
        int st = -1;
        const std::string sig = m_scratch + "/basis.sig", delta = m_scratch + "/down.delta";
        if (!RsyncSignatureFile(basis, sig))
            return Fail("basis signature", -1, -1);
        NRXDeltaStatus stat{};
        if (!Step("lock", NRXTelvaVersioningLock(m_c, m_host, m_port, L"", m_path, nullptr, &st, r.lock),
                  st) ||
            !Send("signature upload", r, sig, 0, Size(sig)) ||
            !Step("delta",
                  NRXTelvaGenVersioningDelta(m_c, m_host, m_port, L"", m_path, r.lock, r.version, nullptr,
                                             &st, r.pid),
                  st) ||
            !Poll("delta task", r.pid, true) ||
            !Step("delta status",
                  NRXTelvaVersioningStatDelta(m_c, m_host, m_port, L"", m_path, r.version, nullptr, &stat),
                  kNoStatus) ||
            !Step("delta status", stat.nExist ? 0 : -1, stat.nExist ? 0 : -1) ||
            !Fetch("delta download", r, delta, stat.llSize, 0))
            return m_outcome;
        if (!RsyncPatchFile(basis, delta, out))
            return Fail("patch", -1, -1);
        Step(
            "clean-up",
            NRXTelvaVersioningCleanVersion(m_c, m_host, m_port, L"", m_path, r.lock, r.version, nullptr, &st),
            st);
        return m_outcome;
    }

private:
    // For a request without a status output.
    static constexpr int kNoStatus = 0;

    static int64_t Size(const std::string& posix) {
        LARGE_INTEGER size{};
        const HANDLE h = CreateFileW(win32::PosixToWindowsPath(posix).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return -1;
        GetFileSizeEx(h, &size);
        CloseHandle(h);
        return size.QuadPart;
    }
    Outcome Fail(const char* step, int result, int status) {
        m_outcome = {step, result, status};
        return m_outcome;
    }
    // The status is read once the request has run (it is the request's output).
    bool Step(const char* step, int result, const int& status) {
        if (result == 0 && status == 0)
            return true;
        Fail(step, result, status);
        return false;
    }
    // An empty task id leaves nothing to wait for, except after a commit.
    bool Poll(const char* step, LPCWSTR pid, bool emptyIsDone) {
        if (!pid[0])
            return emptyIsDone || Step(step, -1, -1);
        int percent = 0;
        return Step(step, NRXPollTaskProgress(m_c, m_host, m_port, L"", pid, nullptr, &percent), 0);
    }
    // The signature (deltaSize < 0) or the delta into a new local file.
    bool Fetch(const char* step, Record& r, const std::string& posix, int64_t deltaSize, int64_t offset) {
        const HANDLE h = CreateFileW(win32::PosixToWindowsPath(posix).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Step(step, -1, -1);
        int st = -1;
        const int rc =
            deltaSize < 0
                ? NRXTelvaGetVersioningSigToHandle(m_c, m_host, m_port, L"", m_path, r.lock, r.version,
                                                   nullptr, &st, h)
                : NRXTelvaGetVersioningDeltaToHandle(m_c, m_host, m_port, L"", m_path, r.lock, r.version,
                                                     offset, deltaSize, nullptr, nullptr, nullptr, &st, h);
        CloseHandle(h);
        return Step(step, rc, st);
    }
    bool Send(const char* step, Record& r, const std::string& posix, int bDelta, int64_t total) {
        const HANDLE h = CreateFileW(win32::PosixToWindowsPath(posix).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Step(step, -1, -1);
        int st = -1, retry = 0;
        const int rc = NRXTelvaVersioningUploadFilewithHandle(m_c, m_host, m_port, L"", h, Size(posix),
                                                              m_path, r.lock, r.version, 0, bDelta, total,
                                                              nullptr, nullptr, nullptr, &retry, &st);
        CloseHandle(h);
        return Step(step, rc, st);
    }

    NRXAuthContext* m_c;
    LPCWSTR m_host;
    int m_port;
    LPCWSTR m_path;
    std::string m_scratch;
    Outcome m_outcome;
};

} // namespace deltaseq
