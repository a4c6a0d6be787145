#include "WebSocketServerJob.h"

#include "Text.h"

namespace {

struct FuncName {
    int kind;
    LPCWSTR name;
};

// In the order the job tries them.
constexpr FuncName kFuncNames[] = {
    {VHTTP_REQUEST_SEARCH_ENGINE, L"search_engine"},
    {VHTTP_REQUEST_AUTH_1, L"auth_1"},
    {VHTTP_REQUEST_AUTH_2, L"auth_2"},
    {VHTTP_REQUEST_SHAREFOLDER_AUTH_1, L"sharefolder_auth_1"},
    {VHTTP_REQUEST_SHAREFOLDER_AUTH_2, L"sharefolder_auth_2"},
    {VHTTP_REQUEST_DOWNLOAD_FILE, L"download_file"},
    {VHTTP_REQUEST_CHECK_PERMISSION, L"check_permission"},
    {VHTTP_REQUEST_CHECK_FILE_PRESENT, L"check_file_present"},
};

} // namespace

LPCWSTR VHttpServerFuncName(int kind) {
    if (kind == VHTTP_REQUEST_CHECK_ALIVE)
        return L"check_alive";
    for (const FuncName& f : kFuncNames)
        if (f.kind == kind)
            return f.name;
    return nullptr;
}

bool CWebSocketServerJob::ParseURL(const std::wstring& request, int& kind, std::wstring& text) {
    kind = VHTTP_REQUEST_NONE;
    text.clear();
    std::wstring compact;
    compact.reserve(request.size());
    // The request is a C text where the server keeps it: a zero ends it, so no value holds
    // one that would cut it short where the controller reads it.
    for (wchar_t c : request) {
        if (c == L'\0')
            break;
        if (c != L' ')
            compact += c;
    }
    const std::wstring lowered = win32::ToLower(compact);
    for (const FuncName& f : kFuncNames) {
        const std::wstring head = std::wstring(L"func=") + f.name;
        if (lowered.compare(0, head.size(), head) != 0)
            continue;
        if (lowered.size() > head.size() && lowered[head.size()] != L'?' && lowered[head.size()] != L'&')
            continue;
        kind = f.kind;
        text = std::move(compact);
        return true;
    }
    return false;
}
