#include "NRXParsers.h"

#include "NRXLayer.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "Text.h"

#include <json/reader.h>

#include <cstring>
#include <cwctype>
#include <exception>
#include <memory>

int NRXReadStatus(const Json::Value& object, const wchar_t* parser, int success) {
    const int status = NRXGetJsonInt(object, "status");
    if (status != success)
        NRX_LOG(NRX_LOG_DETAIL, L"%s::Parser status(%d)", parser, status);
    return status;
}

int NRXReadMappedStatus(const Json::Value& object, const wchar_t* parser, int absent, bool debuggerOnly) {
    if (!NRXJsonMember(object, "status"))
        return absent;
    const int raw = NRXGetJsonInt(object, "status");
    const int mapped = NRXMapNASStatus(raw);
    if (mapped != 0) {
        if (debuggerOnly)
            NRX_LOG_SHARE(NRX_LOG_DETAIL, L"%s::Parser status(%d)", parser, raw);
        else
            NRX_LOG(NRX_LOG_DETAIL, L"%s::Parser status(%d)", parser, raw);
    }
    return mapped;
}

std::wstring NRXXmlTagText(const char* body, const char* tag, size_t capacity) {
    char value[NRX_XML_TAG_VALUE_MAX];
    if (!NRXGetXmlTagValue(body, tag, value))
        return {};
    return NRXUtf8ToWideBounded(value, capacity);
}

int CNRXStatusResultJson::Parser(const char* body) {
    m_nStatus = 0;
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject() || !NRXJsonMember(root, "status"))
        return -1;
    m_nStatus = NRXReadStatus(root, L"CNRXStatusResultJson", 1);
    return 1;
}

int CDorviManGetResultJson::Parser(const char* body) {
    m_nStatus = -1;
    m_bSuccess = 0;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    if (m_bMapStatus)
        m_nStatus = NRXReadMappedStatus(root, L"CDorviManGetResultJson", -1, true);
    else if (NRXJsonMember(root, "status"))
        m_nStatus = NRXGetJsonInt(root, "status");
    if (const Json::Value* s = NRXJsonMember(root, "success"))
        m_bSuccess = (s->isBool() && s->asBool()) || (s->isString() && s->asString() == "true") ? 1 : 0;
    return 1;
}

int CAuth1Json::Parser(const char* body) {
    m_nStatus = 0;
    m_strLocalUserUID.clear();
    m_strAuthData.clear();
    m_strIV.clear();
    m_bServerBusy = 0;
    m_strComputerName.clear();
    // A peer's answer is an object; anything else is no answer.
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject())
        return -1;
    m_nStatus = NRXReadStatus(root, L"CAuth1Json", 1);
    if (m_nStatus == 1) {
        m_strLocalUserUID = NRXJsonText(root, "local_user_uid");
        m_strComputerName = NRXJsonText(root, "computer_name");
        m_strAuthData = NRXJsonString(root, "auth_data");
        m_strIV = NRXJsonString(root, "iv");
    }
    m_bServerBusy = NRXJsonBool(root, "server_busy") ? 1 : 0;
    return 1;
}

int CAuth2Json::Parser(const char* body) {
    m_nStatus = 0;
    m_strSid.clear();
    m_strShareFolderSid.clear();
    Json::Value root;
    if (!NRXParseJson(body, root) || !root.isObject())
        return -1;
    m_nStatus = NRXReadStatus(root, L"CAuth2Json", 1);
    if (m_nStatus == 1) {
        m_strSid = NRXJsonString(root, "sid");
        m_strShareFolderSid = NRXJsonString(root, "share_folder_sid");
    }
    return 1;
}

int CAuthLoginXml::Parser(const char* body) {
    m_nResult = -1;
    m_strToken.clear();
    m_strSid.clear();
    m_strCUID.clear();
    m_strSUID.clear();
    m_strHostName.clear();
    m_nEmergencyTryLimit = 0;
    m_nEmergencyTryCount = 0;
    m_bEmergencyLimitReached = 0;
    m_nTwoStepFlags = 0;
    m_bPasswordless = 0;
    return m_bJson ? ParseJson(body) : ParseXml(body);
}

int CAuthLoginXml::ParseJson(const char* body) {
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return 1;
    const bool qrOrApproval = m_nLoginKind == 16 || m_nLoginKind == 32;
    if (qrOrApproval)
        m_nResult = -51;
    if (const int errorCode = NRXGetJsonInt(root, "error_code")) {
        NRX_LOG(NRX_LOG_DETAIL, L"CAuthLoginXml::Parser error_code(%d)", errorCode);
        if (qrOrApproval)
            m_nResult = -52;
    }
    if (const Json::Value* data = NRXJsonMember(root, "data")) {
        const int pass = NRXGetJsonInt(*data, "auth_pass");
        if (pass == 1) {
            m_nResult = 0;
            m_strSid = NRXJsonText(*data, "sid");
            m_strToken = NRXJsonText(*data, "vtoken");
        } else if (pass == 2) {
            m_nResult = -53;
        } else {
            NRX_LOG(NRX_LOG_DETAIL, L"CAuthLoginXml::Parser authPassed(%d)", pass);
            if (!qrOrApproval)
                m_nResult = -2;
        }
    }
    if (m_nResult == -51 || m_nResult == -2) {
        if (qrOrApproval && NRXJsonMember(root, "remain") && NRXGetJsonInt(root, "remain") == 0) {
            NRX_LOG(NRX_LOG_DETAIL, L"CAuthLoginXml::Parser remain(0)");
            m_nResult = -52;
        }
        if (NRXGetJsonInt(root, "pw_expiry") == 1) {
            NRX_LOG(NRX_LOG_DETAIL, L"CAuthLoginXml::Parser pw_expiry(1)");
            m_nResult = qrOrApproval ? -52 : -1;
        }
        if (NRXGetJsonInt(root, "permission_deny") == 1) {
            NRX_LOG(NRX_LOG_DETAIL, L"CAuthLoginXml::Parser permission_deny(1)");
            m_nResult = qrOrApproval ? -52 : -1;
        }
    }
    return 1;
}

namespace {

bool TagIs(const char* body, const char* tag, const wchar_t* value) {
    return win32::EqualsNoCase(NRXXmlTagText(body, tag), value);
}

} // namespace

int CAuthLoginXml::ParseXml(const char* body) {
    if (!body)
        return -1;
    const std::wstring passed = NRXXmlTagText(body, "authPassed");
    if (!passed.empty()) {
        if (passed == L"1") {
            m_nResult = 0;
            m_strToken = NRXXmlTagText(body, "vtoken");
            m_strSid = NRXXmlTagText(body, "authSid");
        } else {
            NRX_LOG(NRX_LOG_DETAIL, L"CAuthLoginXml::Parser authPassed(%d)", NRXTextToInt(passed.c_str()));
            m_nResult = -2;
        }
    }
    m_strHostName = NRXXmlTagText(body, "hostname");
    m_strCUID = NRXXmlTagText(body, "CUID");
    if (m_strCUID.empty())
        m_strCUID = NRXXmlTagText(body, "cuid");
    m_strSUID = NRXXmlTagText(body, "SUID");
    if (m_strSUID.empty())
        m_strSUID = NRXXmlTagText(body, "suid");

    const std::wstring support = NRXXmlTagText(body, "function_support");
    size_t i = 0;
    while (i < support.size()) {
        while (i < support.size() && iswspace(support[i]))
            ++i;
        size_t j = i;
        while (j < support.size() && !iswspace(support[j]))
            ++j;
        if (j > i &&
            win32::EqualsNoCase(std::wstring_view(support).substr(i, j - i), L"passwordless_login")) {
            m_nTwoStepFlags |= NRX_2SV_PASSWORDLESS;
            m_bPasswordless = 1;
        }
        i = j;
    }
    if (!m_strSid.empty())
        return 1;

    if (TagIs(body, "need_2sv", L"1")) {
        m_nTwoStepFlags |= NRX_2SV_SECURITY_CODE;
        m_nResult = -47;
        if (TagIs(body, "lost_phone", L"1"))
            m_nTwoStepFlags |= NRX_2SV_LOST_PHONE;
        else if (TagIs(body, "lost_phone", L"2"))
            m_nTwoStepFlags |= NRX_2SV_LOST_PHONE_QUESTION;
    } else if (TagIs(body, "need_2_step_verification", L"1")) {
        m_nTwoStepFlags |= NRX_2SV_LOST_PHONE;
        m_nResult = -47;
    }
    if (TagIs(body, "force_2sv", L"1"))
        m_nResult = -48;
    if (m_nLoginKind == 2)
        m_nResult = -47;
    m_nEmergencyTryCount = NRXTextToInt(NRXXmlTagText(body, "emergency_try_count").c_str());
    m_nEmergencyTryLimit = NRXTextToInt(NRXXmlTagText(body, "emergency_try_limit").c_str());
    m_bEmergencyLimitReached =
        m_nEmergencyTryLimit != 0 && m_nEmergencyTryCount >= m_nEmergencyTryLimit ? 1 : 0;
    if (TagIs(body, "qrcode_en", L"1"))
        m_nTwoStepFlags |= NRX_2SV_QRCODE;
    if (TagIs(body, "security_code_en", L"1"))
        m_nTwoStepFlags |= NRX_2SV_SECURITY_CODE;
    if (TagIs(body, "approve_login_en", L"1"))
        m_nTwoStepFlags |= NRX_2SV_APPROVE;
    if (TagIs(body, "vcode_en", L"1"))
        m_nTwoStepFlags |= NRX_2SV_VCODE;
    return 1;
}
