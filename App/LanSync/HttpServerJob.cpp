#include "HttpServerJob.h"

#include "VHttpServerLog.h"

#include "CodePages.h"
#include "Text.h"

#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

std::array<std::vector<std::wstring>, 9>& Lists() {
    static std::array<std::vector<std::wstring>, 9> lists;
    return lists;
}

void FillLists() {
    auto& l = Lists();
    for (auto& list : l)
        list.clear();
    l[VHTTP_REQUEST_SEARCH_ENGINE] = {L"nas_uid=",   L"nas_cuid=",  L"share_folder_uid=", L"file_path=",
                                      L"file_time=", L"file_size=", L"local_user_uid="};
    l[VHTTP_REQUEST_AUTH_1] = {L"file_path=",        L"nas_uid=",   L"nas_cuid=",  L"local_user_uid=",
                               L"share_folder_uid=", L"file_time=", L"file_size=", L"auth_data=",
                               L"digest=",           L"iv="};
    l[VHTTP_REQUEST_AUTH_2] = {L"auth_data=", L"iv="};
    l[VHTTP_REQUEST_SHAREFOLDER_AUTH_1] = {L"file_path=", L"nas_uid=",   L"nas_cuid=",  L"share_folder_uid=",
                                           L"file_time=", L"file_size=", L"auth_data=", L"digest=",
                                           L"iv=",        L"sid="};
    l[VHTTP_REQUEST_SHAREFOLDER_AUTH_2] = {L"auth_data=", L"iv="};
    l[VHTTP_REQUEST_DOWNLOAD_FILE] = {L"sid=",      L"share_folder_sid=", L"nas_uid=",
                                      L"nas_cuid=", L"share_folder_uid=", L"file_path=",
                                      L"offset=",   L"file_time=",        L"file_size="};
    l[VHTTP_REQUEST_CHECK_PERMISSION] = {L"sid=", L"share_folder_sid=", L"nas_uid=", L"nas_cuid=",
                                         L"share_folder_uid="};
    l[VHTTP_REQUEST_CHECK_FILE_PRESENT] = {L"sid=",       L"share_folder_sid=", L"nas_uid=",
                                           L"nas_cuid=",  L"share_folder_uid=", L"file_path=",
                                           L"file_time=", L"file_size="};
}

// The parameters behind the func name: "name=" in lower case and the value, the first of
// each name only. A part without '=' names nothing.
Pairs SplitParameters(const std::wstring& text) {
    Pairs pairs;
    size_t start = text.find_first_of(L"?&");
    if (start == std::wstring::npos)
        return pairs;
    ++start;
    while (start <= text.size()) {
        size_t end = text.find(L'&', start);
        if (end == std::wstring::npos)
            end = text.size();
        const size_t eq = text.find(L'=', start);
        if (eq != std::wstring::npos && eq < end) {
            std::wstring name = win32::ToLower(std::wstring_view(text).substr(start, eq + 1 - start));
            bool seen = false;
            for (const auto& [known, value] : pairs)
                if (known == name) {
                    seen = true;
                    break;
                }
            if (!seen)
                pairs.emplace_back(std::move(name), text.substr(eq + 1, end - eq - 1));
        }
        start = end + 1;
    }
    return pairs;
}

void Refused(int number) {
    g_VHttpServerLog.Write(8, L"AddData failed(%d)", number);
}

// A fixed field takes 1 to 259 characters.
bool Fixed(WCHAR (&field)[VHTTP_FIELD_CHARS], const std::wstring& value, int number) {
    if (value.empty() || value.size() >= VHTTP_FIELD_CHARS) {
        Refused(number);
        return false;
    }
    wmemcpy(field, value.c_str(), value.size() + 1);
    return true;
}

// An 8-bit text in the ANSI code page; an empty value is refused with `empty`.
bool Narrow(LPSTR& field, const std::wstring& value, int empty, int noMemory) {
    if (value.empty()) {
        Refused(empty);
        return false;
    }
    const std::string text = win32::WideToAnsi(value);
    char* copy = new (std::nothrow) char[text.size() + 1];
    if (!copy) {
        Refused(noMemory);
        return false;
    }
    memcpy(copy, text.c_str(), text.size() + 1);
    delete[] field;
    field = copy;
    return true;
}

// A file path, decoded; an empty value is refused with `empty` when that is not 0, and
// stores nothing otherwise.
bool Path(LPWSTR& field, const std::wstring& value, int empty, int noMemory) {
    if (value.empty()) {
        if (empty) {
            Refused(empty);
            return false;
        }
        return true;
    }
    std::wstring decoded = value;
    CHttpServerJob::DecodeURL(decoded);
    WCHAR* copy = new (std::nothrow) WCHAR[decoded.size() + 1];
    if (!copy) {
        Refused(noMemory);
        return false;
    }
    wmemcpy(copy, decoded.c_str(), decoded.size() + 1);
    delete[] field;
    field = copy;
    return true;
}

// A decimal number by the C rules (blanks, a sign, digits up to the first other
// character; none gives 0), held at the limits instead of overflowing.
LONGLONG Number(const std::wstring& value, LONGLONG low, LONGLONG high) {
    size_t i = 0;
    while (i < value.size() && (value[i] == L' ' || value[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == L'+' || value[i] == L'-'))
        negative = value[i++] == L'-';
    LONGLONG n = 0;
    for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
        const int digit = value[i] - L'0';
        if (negative) {
            n = n < (low + digit) / 10 ? low : n * 10 - digit;
        } else {
            n = n > (high - digit) / 10 ? high : n * 10 + digit;
        }
    }
    return n;
}

bool Time(FILETIME& field, const std::wstring& value, int empty) {
    if (value.empty()) {
        if (empty) {
            Refused(empty);
            return false;
        }
        return true;
    }
    field = UnixTimeToFileTime(static_cast<int32_t>(Number(value, INT_MIN, INT_MAX)));
    return true;
}

bool Size(LONGLONG& field, const std::wstring& value, int empty) {
    if (value.empty()) {
        if (empty) {
            Refused(empty);
            return false;
        }
        return true;
    }
    field = Number(value, LLONG_MIN, LLONG_MAX);
    return true;
}

bool AddSearchEngine(VHttpSearchEngineData& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"nas_uid=")
        return Fixed(r.szNasUid, v, 1);
    if (n == L"nas_cuid=")
        return Fixed(r.szNasCuid, v, 64);
    if (n == L"local_user_uid=")
        return Fixed(r.szLocalUserUid, v, 63);
    if (n == L"share_folder_uid=")
        return Fixed(r.szShareFolderUid, v, 2);
    if (n == L"file_path=")
        return Path(r.lpFilePath, v, 4, 3);
    if (n == L"file_time=")
        return Time(r.ftFileTime, v, 5);
    if (n == L"file_size=")
        return Size(r.llFileSize, v, 6);
    return true;
}

bool AddAuth1(VHttpAuth1Data& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"nas_uid=")
        return Fixed(r.szNasUid, v, 7);
    if (n == L"nas_cuid=")
        return Fixed(r.szNasCuid, v, 65);
    if (n == L"local_user_uid=")
        return Fixed(r.szPeerUserUid, v, 10);
    if (n == L"share_folder_uid=")
        return Fixed(r.szShareFolderUid, v, 11);
    if (n == L"iv=")
        return Narrow(r.lpIv, v, 9, 8);
    if (n == L"auth_data=")
        return Narrow(r.lpAuthData, v, 14, 13);
    if (n == L"digest=")
        return Narrow(r.lpDigest, v, 16, 15);
    if (n == L"file_path=")
        return Path(r.lpFilePath, v, 0, 12);
    if (n == L"file_time=")
        return Time(r.ftFileTime, v, 0);
    if (n == L"file_size=")
        return Size(r.llFileSize, v, 0);
    return true;
}

bool AddAuth2(VHttpAuth2Data& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"auth_data=")
        return Narrow(r.lpAuthData, v, 18, 17);
    if (n == L"iv=")
        return Narrow(r.lpIv, v, 20, 19);
    return true;
}

bool AddShareFolderAuth1(VHttpShareFolderAuth1Data& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"nas_uid=")
        return Fixed(r.szNasUid, v, 21);
    if (n == L"nas_cuid=")
        return Fixed(r.szNasCuid, v, 66);
    if (n == L"share_folder_uid=")
        return Fixed(r.szShareFolderUid, v, 27);
    if (n == L"local_user_uid=")
        return Fixed(r.szReserved, v, 26);
    if (n == L"iv=")
        return Narrow(r.lpIv, v, 23, 22);
    if (n == L"sid=")
        return Narrow(r.lpSid, v, 25, 24);
    if (n == L"auth_data=")
        return Narrow(r.lpAuthData, v, 30, 29);
    if (n == L"digest=")
        return Narrow(r.lpDigest, v, 32, 31);
    if (n == L"file_path=")
        return Path(r.lpFilePath, v, 0, 28);
    if (n == L"file_time=")
        return Time(r.ftFileTime, v, 0);
    if (n == L"file_size=")
        return Size(r.llFileSize, v, 0);
    return true;
}

bool AddShareFolderAuth2(VHttpShareFolderAuth2Data& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"auth_data=")
        return Narrow(r.lpAuthData, v, 34, 33);
    if (n == L"iv=")
        return Narrow(r.lpIv, v, 36, 35);
    return true;
}

bool AddDownload(VHttpDownloadData& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"sid=")
        return Narrow(r.lpSid, v, 54, 53);
    if (n == L"share_folder_sid=")
        return Narrow(r.lpShareFolderSid, v, 56, 55);
    if (n == L"file_time=")
        return Time(r.ftFileTime, v, 57);
    if (n == L"file_size=")
        return Size(r.llFileSize, v, 58);
    if (n == L"nas_uid=")
        return Fixed(r.szNasUid, v, 59);
    if (n == L"nas_cuid=")
        return Fixed(r.szNasCuid, v, 69);
    if (n == L"share_folder_uid=")
        return Fixed(r.szShareFolderUid, v, 60);
    if (n == L"offset=")
        return Size(r.llOffset, v, 0);
    if (n == L"file_path=")
        return Path(r.lpFilePath, v, 62, 61);
    return true;
}

bool AddCheckPermission(VHttpCheckPermissionData& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"sid=")
        return Narrow(r.lpSid, v, 38, 37);
    if (n == L"share_folder_sid=")
        return Narrow(r.lpShareFolderSid, v, 40, 39);
    if (n == L"nas_uid=")
        return Fixed(r.szNasUid, v, 41);
    if (n == L"nas_cuid=")
        return Fixed(r.szNasCuid, v, 67);
    if (n == L"share_folder_uid=")
        return Fixed(r.szShareFolderUid, v, 42);
    return true;
}

bool AddCheckFilePresent(VHttpCheckFilePresentData& r, const std::wstring& n, const std::wstring& v) {
    if (n == L"sid=")
        return Narrow(r.lpSid, v, 44, 43);
    if (n == L"share_folder_sid=")
        return Narrow(r.lpShareFolderSid, v, 46, 45);
    if (n == L"file_time=")
        return Time(r.ftFileTime, v, 47);
    if (n == L"file_size=")
        return Size(r.llFileSize, v, 48);
    if (n == L"nas_uid=")
        return Fixed(r.szNasUid, v, 49);
    if (n == L"nas_cuid=")
        return Fixed(r.szNasCuid, v, 68);
    if (n == L"share_folder_uid=")
        return Fixed(r.szShareFolderUid, v, 50);
    if (n == L"file_path=")
        return Path(r.lpFilePath, v, 52, 51);
    return true;
}

template <class T> void* NewRecord() {
    return new (std::nothrow) T();
}

void* NewRecordOf(int kind) {
    switch (kind) {
    case VHTTP_REQUEST_SEARCH_ENGINE:
        return NewRecord<VHttpSearchEngineData>();
    case VHTTP_REQUEST_AUTH_1:
        return NewRecord<VHttpAuth1Data>();
    case VHTTP_REQUEST_AUTH_2:
        return NewRecord<VHttpAuth2Data>();
    case VHTTP_REQUEST_SHAREFOLDER_AUTH_1:
        return NewRecord<VHttpShareFolderAuth1Data>();
    case VHTTP_REQUEST_SHAREFOLDER_AUTH_2:
        return NewRecord<VHttpShareFolderAuth2Data>();
    case VHTTP_REQUEST_DOWNLOAD_FILE:
        return NewRecord<VHttpDownloadData>();
    case VHTTP_REQUEST_CHECK_PERMISSION:
        return NewRecord<VHttpCheckPermissionData>();
    case VHTTP_REQUEST_CHECK_FILE_PRESENT:
        return NewRecord<VHttpCheckFilePresentData>();
    default:
        return nullptr;
    }
}

// The request text of a log line: shown (without its secrets) only with the detail bit.
std::wstring Logged(const std::wstring& text) {
    return (g_VHttpServerLog.mask.load(std::memory_order_relaxed) & 0x20) ? VHttpServerShownRequest(text)
                                                                          : std::wstring();
}

bool IsSecretName(const std::wstring& loweredName) {
    return loweredName == L"auth_data=" || loweredName == L"digest=" || loweredName == L"iv=" ||
           loweredName == L"sid=" || loweredName == L"share_folder_sid=";
}

// A parameter's name with its '=', in lower case and without the blanks the job drops
// before it reads the name: the request as received may still hold them.
std::wstring NameWithoutBlanks(const std::wstring& text, size_t start, size_t eq) {
    std::wstring name;
    for (size_t i = start; i <= eq; ++i)
        if (text[i] != L' ')
            name += text[i];
    return win32::ToLower(name);
}

} // namespace

void VHttpServerParamTable::Init() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    FillLists();
}

const std::vector<std::wstring>& VHttpServerParamTable::List(int kind) {
    static const std::vector<std::wstring> none;
    // Built before the first request whether or not the server was set up.
    static const bool built = [] {
        if (Lists()[VHTTP_REQUEST_AUTH_2].empty())
            FillLists();
        return true;
    }();
    (void)built;
    if (kind < VHTTP_REQUEST_SEARCH_ENGINE || kind > VHTTP_REQUEST_CHECK_FILE_PRESENT)
        return none;
    return Lists()[static_cast<size_t>(kind)];
}

bool CHttpServerJob::GetData(int kind, void** ppRecord, const std::wstring& text) {
    if (kind == VHTTP_REQUEST_NONE || text.empty() || !ppRecord)
        return false;
    *ppRecord = nullptr;
    void* record = NewRecordOf(kind);
    if (!record) {
        g_VHttpServerLog.Write(8, L"CHttpServerJob::GetData(%s)(%d) new data failed", Logged(text), kind);
        return false;
    }
    if (!ExtractData(kind, record, VHttpServerParamTable::List(kind), text)) {
        g_VHttpServerLog.Write(8, L"CHttpServerJob::GetData(%s)(%d) ExtractData failed", Logged(text), kind);
        FreeData(kind, record);
        return false;
    }
    *ppRecord = record;
    return true;
}

bool CHttpServerJob::ExtractData(int kind, void* record, const std::vector<std::wstring>& list,
                                 const std::wstring& text) {
    const Pairs pairs = SplitParameters(text);
    for (const std::wstring& name : list) {
        const std::wstring* value = nullptr;
        for (const auto& [known, v] : pairs)
            if (known == name) {
                value = &v;
                break;
            }
        if (!value || !AddData(kind, name, *value, record)) {
            g_VHttpServerLog.Write(8, L"ExtractData failed(%s)(%d)", Logged(text), kind);
            return false;
        }
    }
    return true;
}

bool CHttpServerJob::AddData(int kind, const std::wstring& name, const std::wstring& value, void* record) {
    if (!record)
        return false;
    switch (kind) {
    case VHTTP_REQUEST_SEARCH_ENGINE:
        return AddSearchEngine(*static_cast<VHttpSearchEngineData*>(record), name, value);
    case VHTTP_REQUEST_AUTH_1:
        return AddAuth1(*static_cast<VHttpAuth1Data*>(record), name, value);
    case VHTTP_REQUEST_AUTH_2:
        return AddAuth2(*static_cast<VHttpAuth2Data*>(record), name, value);
    case VHTTP_REQUEST_SHAREFOLDER_AUTH_1:
        return AddShareFolderAuth1(*static_cast<VHttpShareFolderAuth1Data*>(record), name, value);
    case VHTTP_REQUEST_SHAREFOLDER_AUTH_2:
        return AddShareFolderAuth2(*static_cast<VHttpShareFolderAuth2Data*>(record), name, value);
    case VHTTP_REQUEST_DOWNLOAD_FILE:
        return AddDownload(*static_cast<VHttpDownloadData*>(record), name, value);
    case VHTTP_REQUEST_CHECK_PERMISSION:
        return AddCheckPermission(*static_cast<VHttpCheckPermissionData*>(record), name, value);
    case VHTTP_REQUEST_CHECK_FILE_PRESENT:
        return AddCheckFilePresent(*static_cast<VHttpCheckFilePresentData*>(record), name, value);
    default:
        return false;
    }
}

void CHttpServerJob::DecodeURL(std::wstring& text) {
    // An encoded percent sign first, each once: "%2525" is "%25" afterwards, not "%".
    std::wstring once;
    once.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, L"%25") == 0) {
            once += L'%';
            i += 3;
        } else {
            once += text[i++];
        }
    }
    // Then the escapes of the table. None of their characters is '%' or a hexadecimal
    // digit, so a decoded character never makes a new escape with its neighbours, and one
    // pass decodes what repeated passes would.
    static const struct {
        wchar_t hex[2];
        wchar_t c;
    } kEscapes[] = {{{L'2', L'0'}, L' '}, {{L'2', L'1'}, L'!'},  {{L'2', L'2'}, L'"'},  {{L'2', L'3'}, L'#'},
                    {{L'2', L'4'}, L'$'}, {{L'2', L'6'}, L'&'},  {{L'2', L'7'}, L'\''}, {{L'2', L'8'}, L'('},
                    {{L'2', L'9'}, L')'}, {{L'2', L'A'}, L'*'},  {{L'2', L'B'}, L'+'},  {{L'2', L'C'}, L','},
                    {{L'2', L'F'}, L'/'}, {{L'3', L'A'}, L':'},  {{L'3', L'B'}, L';'},  {{L'3', L'C'}, L'<'},
                    {{L'3', L'E'}, L'>'}, {{L'3', L'D'}, L'='},  {{L'3', L'F'}, L'?'},  {{L'4', L'0'}, L'@'},
                    {{L'5', L'B'}, L'['}, {{L'5', L'C'}, L'\\'}, {{L'5', L'D'}, L']'},  {{L'5', L'E'}, L'^'},
                    {{L'6', L'0'}, L'`'}, {{L'7', L'B'}, L'{'},  {{L'7', L'C'}, L'|'},  {{L'7', L'D'}, L'}'},
                    {{L'7', L'E'}, L'~'}};
    std::wstring out;
    out.reserve(once.size());
    for (size_t i = 0; i < once.size();) {
        wchar_t decoded = 0;
        if (once[i] == L'%' && i + 2 < once.size())
            for (const auto& e : kEscapes)
                if (once[i + 1] == e.hex[0] && once[i + 2] == e.hex[1]) {
                    decoded = e.c;
                    break;
                }
        if (decoded) {
            out += decoded;
            i += 3;
        } else {
            out += once[i++];
        }
    }
    text.swap(out);
}

void CHttpServerJob::FreeData(int kind, void* record) {
    if (!record)
        return;
    switch (kind) {
    case VHTTP_REQUEST_SEARCH_ENGINE: {
        auto* r = static_cast<VHttpSearchEngineData*>(record);
        delete[] r->lpFilePath;
        delete[] r->lpUserUidList;
        delete r;
        break;
    }
    case VHTTP_REQUEST_AUTH_1: {
        auto* r = static_cast<VHttpAuth1Data*>(record);
        for (LPSTR text : {r->lpIv, r->lpOutIv, r->lpAuthData, r->lpOutAuthData, r->lpReserved1,
                           r->lpReserved2, r->lpDigest})
            delete[] text;
        delete[] r->lpFilePath;
        delete r;
        break;
    }
    case VHTTP_REQUEST_AUTH_2: {
        auto* r = static_cast<VHttpAuth2Data*>(record);
        for (LPSTR text : {r->lpAuthData, r->lpIv, r->lpSid, r->lpShareFolderSid})
            delete[] text;
        delete r;
        break;
    }
    case VHTTP_REQUEST_SHAREFOLDER_AUTH_1: {
        auto* r = static_cast<VHttpShareFolderAuth1Data*>(record);
        for (LPSTR text :
             {r->lpIv, r->lpOutIv, r->lpAuthData, r->lpOutAuthData, r->lpSid, r->lpReserved1, r->lpDigest})
            delete[] text;
        delete[] r->lpFilePath;
        delete r;
        break;
    }
    case VHTTP_REQUEST_SHAREFOLDER_AUTH_2: {
        auto* r = static_cast<VHttpShareFolderAuth2Data*>(record);
        for (LPSTR text : {r->lpAuthData, r->lpIv, r->lpShareFolderSid})
            delete[] text;
        delete r;
        break;
    }
    case VHTTP_REQUEST_DOWNLOAD_FILE: {
        auto* r = static_cast<VHttpDownloadData*>(record);
        delete[] r->lpFilePath;
        delete[] r->lpSid;
        delete[] r->lpShareFolderSid;
        delete[] r->lpLocalPath;
        delete[] r->lpViewPath;
        delete r;
        break;
    }
    case VHTTP_REQUEST_CHECK_PERMISSION: {
        auto* r = static_cast<VHttpCheckPermissionData*>(record);
        delete[] r->lpSid;
        delete[] r->lpShareFolderSid;
        delete r;
        break;
    }
    case VHTTP_REQUEST_CHECK_FILE_PRESENT: {
        auto* r = static_cast<VHttpCheckFilePresentData*>(record);
        delete[] r->lpFilePath;
        delete[] r->lpSid;
        delete[] r->lpShareFolderSid;
        delete r;
        break;
    }
    default:
        break;
    }
}

int CHttpServerJob::GetEventCode(int kind, bool begin) {
    if (kind >= VHTTP_REQUEST_SEARCH_ENGINE && kind <= VHTTP_REQUEST_SHAREFOLDER_AUTH_2)
        return begin ? 2 * kind - 2 : 2 * kind - 1;
    if (kind == VHTTP_REQUEST_DOWNLOAD_FILE)
        return begin ? VHTTP_EVENT_DOWNLOAD_BEGIN : VHTTP_EVENT_DOWNLOAD_END;
    if (kind == VHTTP_REQUEST_CHECK_FILE_PRESENT)
        return begin ? VHTTP_EVENT_CHECK_FILE_PRESENT : VHTTP_EVENT_CHECK_FILE_PRESENT + 1;
    return -1;
}

FILETIME UnixTimeToFileTime(int32_t seconds) {
    const ULONGLONG value =
        static_cast<ULONGLONG>(static_cast<LONGLONG>(seconds) * 10000000LL + 116444736000000000LL);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

std::wstring VHttpServerShownRequest(const std::wstring& text) {
    size_t start = text.find_first_of(L"?&");
    if (start == std::wstring::npos)
        return text;
    std::wstring shown = text.substr(0, ++start);
    while (start <= text.size()) {
        size_t end = text.find(L'&', start);
        if (end == std::wstring::npos)
            end = text.size();
        const size_t eq = text.find(L'=', start);
        if (eq != std::wstring::npos && eq < end && IsSecretName(NameWithoutBlanks(text, start, eq)))
            shown += text.substr(start, eq + 1 - start) + L"***";
        else
            shown += text.substr(start, end - start);
        if (end < text.size())
            shown += L'&';
        start = end + 1;
    }
    return shown;
}
