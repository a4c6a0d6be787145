#include "NRXTransferReplies.h"

#include "NRXLayer.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "Text.h"

namespace {

constexpr size_t kTextCapacity = 2048;
constexpr size_t kIdCapacity = 260;

// A text member, unless it is "---" (no value).
std::wstring IdText(const Json::Value& root, const char* name, size_t capacity) {
    std::wstring text = NRXJsonText(root, name, capacity);
    return win32::EqualsNoCase(text, L"---") ? std::wstring() : text;
}

// The text of a member read as C's atoi reads it.
int AtoiMember(const Json::Value& object, const char* name) {
    const int64_t v = NRXReadDecimal(NRXJsonString(object, name));
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

} // namespace

int NRXParseChunkStatus(const char* body, NRXChunkStatus* pStatus) {
    NRXChunkStatus s;
    Json::Value root;
    const bool parsed = NRXParseJson(body, root);
    if (parsed && root.isObject()) {
        if (NRXJsonMember(root, "status"))
            s.nStatus = NRXGetJsonInt(root, "status");
        s.llSize = NRXGetJsonInt64(root, "size");
    }
    if (pStatus)
        *pStatus = s;
    return parsed ? 1 : -1;
}

int CGetVersioningLockResultJson::Parser(const char* body) {
    m_nStatus = -1;
    m_strLockID.clear();
    m_strVersionID.clear();
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject() || !NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXReadStatus(root, L"CGetVersioningLockResultJson", 1);
    if (m_nStatus != 1)
        return 1;
    m_strLockID = IdText(root, "lockid", kTextCapacity);
    m_strVersionID = IdText(root, "version_id", kTextCapacity);
    return 1;
}

int CVersioningUnLockResultJson::Parser(const char* body) {
    m_nStatus = -1;
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject() || !NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXGetJsonInt(root, "status");
    return 1;
}

int CGetUploadChunkResultJson::Parser(const char* body) {
    m_nStatus = -1;
    m_llSize = 0;
    m_bHomeFolderAvailable = 1;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    m_nStatus = NRXReadMappedStatus(root, L"CGetUploadChunkResultJson", -1);
    m_llSize = NRXGetJsonInt64(root, "size");
    if (NRXJsonMember(root, "home_folder_available"))
        m_bHomeFolderAvailable = NRXJsonBool(root, "home_folder_available") ? 1 : 0;
    return 1;
}

void CGetUploadMultiPartResultJson::Initialize() {
    m_nStatus = -1;
    m_vecFiles.clear();
}

void CGetUploadMultiPartResultJson::Release() {
    std::vector<NRXUploadFileEntry>().swap(m_vecFiles);
}

int CGetUploadMultiPartResultJson::Parser(const char* body) {
    Initialize();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject() || !NRXJsonMember(root, "status"))
        return 1;
    const int raw = AtoiMember(root, "status");
    m_nStatus = NRXMapNASStatus(raw);
    if (m_nStatus != 0) {
        NRX_LOG(NRX_LOG_DETAIL, L"CGetUploadMultiPartResultJson::Parser status(%d)", raw);
        return 1;
    }
    const Json::Value* files = NRXJsonMember(root, "files");
    if (!files || !files->isArray())
        return 1;
    for (const Json::Value& element : *files) {
        NRXUploadFileEntry entry;
        entry.strName = NRXJsonText(element, "name", kTextCapacity);
        if (entry.strName.empty())
            continue;
        if (NRXJsonMember(element, "status"))
            entry.nStatus = NRXMapNASStatus(AtoiMember(element, "status"));
        entry.llSize = NRXGetJsonInt64(element, "size");
        m_vecFiles.push_back(std::move(entry));
    }
    return 1;
}

const NRXUploadFileEntry* CGetUploadMultiPartResultJson::FindEntry(const std::wstring& name) const {
    if (name.empty())
        return nullptr;
    for (const auto& entry : m_vecFiles)
        if (win32::EqualsNoCase(entry.strName, name))
            return &entry;
    return nullptr;
}

int CGetUploadIDJson::Parser(const char* body) {
    m_nStatus = -1;
    m_strUploadID.clear();
    m_bHomeFolderAvailable = 1;
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject() || !NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXReadStatus(root, L"CGetUploadIDJson", 0);
    if (m_nStatus != 0) {
        if (NRXJsonMember(root, "home_folder_available"))
            m_bHomeFolderAvailable = NRXJsonBool(root, "home_folder_available") ? 1 : 0;
    } else {
        m_strUploadID = NRXJsonText(root, "upload_id", kTextCapacity);
    }
    return 1;
}

int CStatDeltaJson::Parser(const char* body) {
    m_bSuccess = 0;
    m_bExist = 0;
    m_llSize = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    m_bSuccess = 1;
    if (root.isObject() && NRXJsonMember(root, "exist") && NRXGetJsonInt64(root, "exist") != 0) {
        m_bExist = 1;
        m_llSize = NRXGetJsonInt64(root, "size");
    }
    return 1;
}

int CGenVersioningSigJson::Parser(const char* body) {
    m_bSuccess = 0;
    m_strPid.clear();
    m_strVersionID.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject() || !NRXJsonMember(root, "status"))
        return 1;
    const int status = NRXGetJsonInt(root, "status");
    // 33 and 34 say the job was already there or already done: the pid still names it.
    if (status == 1 || status == 33 || status == 34) {
        m_bSuccess = 1;
        m_strPid = NRXJsonText(root, "pid", kIdCapacity);
        m_strVersionID = NRXJsonText(root, "version_id", kIdCapacity);
    } else {
        NRX_LOG(NRX_LOG_DETAIL, L"CGenVersioningSigJson::Parser status(%d)", status);
    }
    return 1;
}

int CShareGetProgressJson::Parser(const char* body) {
    m_bSuccess = 0;
    m_nStatus = 0;
    m_nCopying = 1;
    m_nPercent = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject() || !NRXJsonMember(root, "status"))
        return 1;
    m_nStatus = NRXGetJsonInt(root, "status");
    if (m_nStatus == 1)
        m_bSuccess = 1;
    else
        NRX_LOG_SHARE(NRX_LOG_DETAIL, L"CShareGetProgressJson::Parser status(%d)", m_nStatus);
    if (m_bSuccess && NRXJsonMember(root, "copying")) {
        m_nCopying = NRXGetJsonInt(root, "copying");
        if (m_nCopying != 0)
            m_nCopying = NRXMapNASStatus(m_nCopying);
        else
            m_nPercent = NRXGetJsonInt(root, "percent");
    }
    return 1;
}
