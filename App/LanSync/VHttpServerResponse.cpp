#include "VHttpServerResponse.h"

#include "CodePages.h"

#include <cjson/cJSON.h>

#include <memory>
#include <vector>

namespace {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

bool Present(LPCSTR text) {
    return text && text[0];
}
bool Present(LPCWSTR text) {
    return text && text[0];
}

// Adds a wide text in the ANSI code page; nothing for an empty one.
void AddWide(cJSON* json, const char* name, LPCWSTR text) {
    if (Present(text))
        cJSON_AddStringToObject(json, name, win32::WideToAnsi(text).c_str());
}
void AddNarrow(cJSON* json, const char* name, LPCSTR text) {
    if (Present(text))
        cJSON_AddStringToObject(json, name, text);
}

bool Print(const cJSON* json, std::string& out) {
    char* text = cJSON_Print(json);
    if (!text)
        return false;
    out = text;
    cJSON_free(text);
    return true;
}

// A first step's refusals all read as "not accepted" to the peer; the server's own 0 and
// 4 stay.
int FirstStepStatus(int status) {
    return status == VHTTP_STATUS_OK || status == VHTTP_STATUS_FAILED || status == VHTTP_STATUS_BUSY
               ? status
               : VHTTP_STATUS_INVALID;
}

// A search's reply: with status 4 the list of peers, as many whole entries as fit.
bool SearchReply(const VHttpSearchEngineData* r, int status, std::string& out) {
    if (status != VHTTP_STATUS_OK && status != VHTTP_STATUS_NOT_HELD && status != VHTTP_STATUS_BUSY)
        status = VHTTP_STATUS_FAILED;
    std::vector<std::string> entries;
    if (status == VHTTP_STATUS_BUSY && r && Present(r->lpUserUidList)) {
        const std::string list = win32::WideToAnsi(r->lpUserUidList);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                entries.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    for (;;) {
        Json json(cJSON_CreateObject());
        if (!json)
            return false;
        cJSON_AddNumberToObject(json.get(), "status", status);
        if (!entries.empty()) {
            std::string joined;
            for (size_t i = 0; i < entries.size(); ++i)
                joined += (i ? ";" : "") + entries[i];
            cJSON_AddStringToObject(json.get(), "user_uid_list", joined.c_str());
        }
        if (!Print(json.get(), out))
            return false;
        if (out.size() < VHTTP_REPLY_TEXT_BYTES)
            return true;
        if (entries.empty())
            break;
        entries.pop_back();
    }
    out.clear();
    return false;
}

} // namespace

bool MakeResponse(int kind, int controllerResult, const void* record, int status, std::string& out) {
    out.clear();
    if (kind == VHTTP_REQUEST_DOWNLOAD_FILE)
        return false;
    if (kind == VHTTP_REQUEST_SEARCH_ENGINE && controllerResult != 1)
        return SearchReply(static_cast<const VHttpSearchEngineData*>(record), status, out);
    Json json(cJSON_CreateObject());
    if (!json)
        return false;
    cJSON* j = json.get();
    if (controllerResult == 1) {
        cJSON_AddNumberToObject(j, "status", VHTTP_STATUS_REFUSED);
    } else if (kind < VHTTP_REQUEST_SEARCH_ENGINE || kind > VHTTP_REQUEST_CHECK_ALIVE) {
        cJSON_AddNumberToObject(j, "status", VHTTP_STATUS_FAILED);
    } else if (kind == VHTTP_REQUEST_AUTH_1) {
        status = FirstStepStatus(status);
        cJSON_AddNumberToObject(j, "status", status);
        const auto* r = static_cast<const VHttpAuth1Data*>(record);
        if (status == VHTTP_STATUS_OK && r) {
            AddWide(j, "local_user_uid", r->szLocalUserUid);
            if (Present(r->lpOutAuthData) && Present(r->lpOutIv)) {
                AddNarrow(j, "auth_data", r->lpOutAuthData);
                AddNarrow(j, "iv", r->lpOutIv);
            }
            AddWide(j, "computer_name", r->szComputerName);
        }
    } else if (kind == VHTTP_REQUEST_SHAREFOLDER_AUTH_1) {
        status = FirstStepStatus(status);
        cJSON_AddNumberToObject(j, "status", status);
        const auto* r = static_cast<const VHttpShareFolderAuth1Data*>(record);
        if (status == VHTTP_STATUS_OK && r && Present(r->lpOutAuthData) && Present(r->lpOutIv)) {
            AddNarrow(j, "auth_data", r->lpOutAuthData);
            AddNarrow(j, "iv", r->lpOutIv);
        }
    } else if (kind == VHTTP_REQUEST_AUTH_2) {
        cJSON_AddNumberToObject(j, "status", status);
        const auto* r = static_cast<const VHttpAuth2Data*>(record);
        if (status == VHTTP_STATUS_OK && r) {
            AddNarrow(j, "sid", r->lpSid);
            AddNarrow(j, "share_folder_sid", r->lpShareFolderSid);
        }
    } else if (kind == VHTTP_REQUEST_SHAREFOLDER_AUTH_2) {
        cJSON_AddNumberToObject(j, "status", status);
        const auto* r = static_cast<const VHttpShareFolderAuth2Data*>(record);
        if (status == VHTTP_STATUS_OK && r)
            AddNarrow(j, "share_folder_sid", r->lpShareFolderSid);
    } else {
        cJSON_AddNumberToObject(j, "status", status);
    }
    if (!Print(j, out) || out.size() >= VHTTP_REPLY_TEXT_BYTES) {
        out.clear();
        return false;
    }
    return true;
}
