#include "VHelpers.h"

#include "InternetUrl.h"
#include "NtObject.h"
#include "VPathTrueCase.h"
#include "OstraLog.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The illegal-name list never changes its content; a rebuild only makes it present.
constexpr wchar_t kIllegalNameChars[] = {L'*', L'/', L'\\', L'?', L'>', L'<', L':', L'|', L'"'};
std::atomic<bool> g_bIllegalNameList{false};

// The URL splitter's scheme, host and path parts in buffers of their fixed sizes.
struct UrlParts {
    WCHAR scheme[32];
    WCHAR host[256];
    WCHAR path[2048];
    URL_COMPONENTSW c{};
    UrlParts() {
        c.dwStructSize = sizeof(c);
        c.lpszScheme = scheme;
        c.dwSchemeLength = 32;
        c.lpszHostName = host;
        c.dwHostNameLength = 256;
        c.lpszUrlPath = path;
        c.dwUrlPathLength = 2048;
    }
    bool Crack(LPCWSTR url) { return InternetCrackUrlW(url, 0, 0, &c) != FALSE; }
};

} // namespace

void VRebuildIllegalNameList() {
    g_bIllegalNameList.store(true, std::memory_order_release);
}

int GetPathDisplayName(LPCWSTR path, LPWSTR out, DWORD size) {
    if (!path || !path[0] || !out || size == 0)
        return 0;
    out[0] = 0;
    std::wstring work = path;
    if (work.size() > 1 && work.back() == L'\\')
        work.pop_back();
    int result = 0;
    if (VNtQueryObjectProc query = VNtQueryObjectEntry()) {
        HANDLE handle = CreateFileW(work.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                return 0;
        } else {
            const std::wstring name = VDisplayNameFromObject(handle, work, query);
            CloseHandle(handle);
            if (!name.empty() && name.size() < size) {
                wmemcpy(out, name.c_str(), name.size() + 1);
                result = static_cast<int>(name.size());
            }
        }
    }
    if (!out[0]) {
        std::vector<WCHAR> shortName(32767);
        const DWORD n =
            GetShortPathNameW(work.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
        if (n > 0 && n < size) {
            const DWORD got = GetLongPathNameW(shortName.data(), out, size);
            if (got == 0 || got >= size)
                out[0] = 0;
            else
                result = static_cast<int>(got);
        }
    }
    if (out[0] && path[wcslen(path) - 1] == L' ') {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"GetPathDisplayName GetLongPathName dismatch(%s)(%s)", out, path);
        out[0] = 0;
        return 0;
    }
    return out[0] ? (result > 0 ? result : 1) : 0;
}

bool CheckCaseDisMatch(LPCWSTR path) {
    if (!path || !path[0])
        return false;
    std::wstring work = path;
    if (work.find(L":\\") == std::wstring::npos)
        return false;
    if (work.back() == L'\\')
        work.pop_back();
    // Room for the longest path, not cleared: the look writes its answer's end (or an empty
    // answer) itself, and clearing this much for every file carried cost more than the look.
    constexpr DWORD room = 32767;
    const std::unique_ptr<WCHAR[]> name(new WCHAR[room]);
    if (GetPathDisplayName(work.c_str(), name.get(), room) && name[0]) {
        if (work != name.get()) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CheckCaseDisMatch (CaseDisMatch)(lpPath=%s)(tszLongPathName=%s)",
                      path, name.get());
            return true;
        }
        return false;
    }
    // The item is missing: the nearest folder that exists decides.
    const size_t drive = work.find(L':') + 1;
    for (;;) {
        const size_t sep = work.find_last_of(L'\\');
        if (sep == std::wstring::npos)
            return false;
        work.resize(sep);
        if (!work.empty() && work.back() == L'\\')
            work.pop_back();
        if (work.size() <= drive)
            return false;
        if (GetPathDisplayName(work.c_str(), name.get(), room) && name[0]) {
            if (work.size() != wcslen(name.get()) || work != name.get()) {
                OSTRA_LOG(OSTRA_LOG_DETAIL,
                          L"CheckCaseDisMatch (CaseDisMatch)(lpPath=%s)(tszLongPathName=%s)", work,
                          name.get());
                return true;
            }
            return false;
        }
    }
}

LPCWSTR VGetLastPathPart(LPCWSTR path, WCHAR sep, std::wstring& buffer) {
    buffer = path ? path : L"";
    if (buffer.empty())
        return buffer.c_str();
    size_t last;
    if (sep == L'\\' || sep == L'/') {
        if (buffer.back() == sep)
            buffer.pop_back();
        last = buffer.rfind(sep);
    } else {
        if (buffer.back() == L'\\' || buffer.back() == L'/')
            buffer.pop_back();
        last = buffer.rfind(L'\\');
        if (last == std::wstring::npos)
            last = buffer.rfind(L'/');
    }
    return buffer.c_str() + (last == std::wstring::npos ? 0 : last + 1);
}

bool IsFilterPath(LPCWSTR path, WCHAR sep) {
    if (!g_bIllegalNameList.load(std::memory_order_acquire))
        return false;
    std::wstring buffer;
    const std::wstring_view last = VGetLastPathPart(path, sep, buffer);
    for (wchar_t c : kIllegalNameChars)
        if (last.find(c) != std::wstring_view::npos)
            return true;
    return false;
}

DWORD VUrlToUncPath(LPCWSTR url, LPWSTR out, DWORD* size) {
    if (!url || !out || !size || *size == 0 || !url[0] || wcslen(url) > INTERNET_MAX_URL_LENGTH)
        return ERROR_INVALID_PARAMETER;
    UrlParts parts;
    if (!parts.Crack(url))
        return ERROR_INVALID_PARAMETER;
    std::wstring unc = L"\\\\";
    unc += parts.host;
    unc += parts.path;
    for (auto& c : unc)
        if (c == L'/')
            c = L'\\';
    if (unc.back() == L'\\')
        unc.pop_back();
    const DWORD needed = static_cast<DWORD>((unc.size() + 1) * sizeof(WCHAR));
    if (*size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    wmemcpy(out, unc.c_str(), unc.size() + 1);
    *size = needed;
    return 0;
}

std::wstring VAccessProbeName(int attempt) {
    std::wstring name = L".ostra_last_access";
    if (attempt <= 0)
        return name;
    static std::atomic<unsigned> counter{0};
    const ULONGLONG mark = (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32) ^ (GetTickCount64() << 12) ^
                           counter.fetch_add(1, std::memory_order_relaxed);
    name += L'.';
    for (int shift = 60; shift >= 0; shift -= 4)
        name += L"0123456789abcdef"[(mark >> shift) & 0xF];
    return name;
}

DWORD VMakeLocalAccessProbe(const std::wstring& prefix, DWORD dwShare, std::wstring& probe) {
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kAccessProbeAttempts; ++attempt) {
        probe = prefix + VAccessProbeName(attempt);
        HANDLE h = CreateFileW(
            probe.c_str(), GENERIC_WRITE, dwShare, nullptr, CREATE_NEW,
            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return 0;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error;
    }
    return error;
}

bool VHasDotComponent(const std::wstring& path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring::npos)
            end = path.size();
        const size_t length = end - start;
        if ((length == 1 || length == 2) && path.compare(start, length, std::wstring(length, L'.')) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

int VCanonicalizeUrl(LPCWSTR url, std::wstring& scheme, std::wstring& host, INTERNET_PORT& port,
                     std::wstring& path) {
    if (!url)
        return ERROR_INVALID_PARAMETER;
    constexpr DWORD kFlags = ICU_NO_ENCODE | ICU_NO_META | ICU_ENCODE_SPACES_ONLY | ICU_BROWSER_MODE;
    std::vector<WCHAR> buffer;
    // Each call is tried once more with the room it asked for.
    auto withRoom = [&](auto call) -> DWORD {
        DWORD length = 2085;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                buffer.assign(length, 0);
            } catch (const std::bad_alloc&) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            if (call(buffer.data(), &length))
                return 0;
            const DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER || attempt == 1)
                return error;
        }
        return ERROR_INSUFFICIENT_BUFFER;
    };
    if (DWORD error = withRoom(
            [&](LPWSTR out, DWORD* length) { return InternetCanonicalizeUrlW(url, out, length, kFlags); }))
        return static_cast<int>(error);
    const std::wstring canonical(buffer.data());
    UrlParts parts;
    if (!parts.Crack(canonical.c_str()))
        return static_cast<int>(GetLastError());
    // The rebuilt URL only proves that the parts make one.
    if (DWORD error =
            withRoom([&](LPWSTR out, DWORD* length) { return InternetCreateUrlW(&parts.c, 0, out, length); }))
        return static_cast<int>(error);
    scheme = parts.scheme;
    host = parts.host;
    port = parts.c.nPort;
    path = parts.path;
    return 0;
}
