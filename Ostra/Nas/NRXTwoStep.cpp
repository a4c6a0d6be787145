#include "NRXTwoStep.h"

#include "NRXLogin.h"
#include "NRXRequest.h"
#include "NRXResult.h"
#include "NRXText.h"
#include "Text.h"

#include <cwchar>

namespace {

constexpr wchar_t kParseFailureFormat[] = L"%s(%s:%d) %s";
constexpr unsigned kChecks = NRX_CHECK_404 | NRX_CHECK_408 | NRX_CHECK_302;

bool NonEmpty(LPCWSTR text) {
    return text && text[0];
}

bool TagIs(const char* body, const char* tag, const wchar_t* value) {
    return win32::EqualsNoCase(NRXXmlTagText(body, tag), value);
}

} // namespace

int CSendSecurityCodeXml::Parser(const char* body) {
    m_nResult = -1;
    m_nEmergencyTryLimit = m_nEmergencyTryCount = m_bEmergencyLimitReached = m_nPhoneFlags = 0;
    if (!body)
        return -1;
    if (TagIs(body, "send_result", L"1"))
        m_nResult = 0;
    m_nEmergencyTryCount = NRXTextToInt(NRXXmlTagText(body, "emergency_try_count").c_str());
    m_nEmergencyTryLimit = NRXTextToInt(NRXXmlTagText(body, "emergency_try_limit").c_str());
    m_bEmergencyLimitReached =
        m_nEmergencyTryLimit != 0 && m_nEmergencyTryCount >= m_nEmergencyTryLimit ? 1 : 0;
    if (TagIs(body, "lost_phone", L"1"))
        m_nPhoneFlags |= NRX_2SV_LOST_PHONE;
    else if (TagIs(body, "lost_phone", L"2"))
        m_nPhoneFlags |= NRX_2SV_LOST_PHONE_QUESTION;
    return 1;
}

int CSecurityQuestionXml::Parser(const char* body) {
    m_strQuestion.clear();
    if (!body)
        return -1;
    const std::wstring number = NRXXmlTagText(body, "security_question_no");
    if (number.empty())
        return 1;
    // Question 4 is the one the user wrote; the others come from the NAS's list.
    if (NRXTextToInt(number.c_str()) == 4) {
        m_strQuestion = NRXXmlTagText(body, "security_question_text");
        if (!m_strQuestion.empty())
            return 1;
    }
    m_strQuestion = NRXXmlTagText(body, "system_question_text");
    return 1;
}

int NRXSendSecurityCode(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS,
                        LPCWSTR userAgent, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                        LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pCancel, int* pResult,
                        int* pPhoneFlags, int* pEmergencyLimitReached) {
    NRXRequest r(L"NRXSendSecurityCode", host, port);
    if (!NonEmpty(host) || !NonEmpty(userName) || port == 0 || !pResult)
        return r.InvalidParameter();
    *pResult = -1;
    if (pPhoneFlags)
        *pPhoneFlags = 0;
    if (pEmergencyLimitReached)
        *pEmergencyLimitReached = 0;
    if (!NRXPrepareLoginPost(r, "/cgi-bin/authLogin.cgi", bUseTLS, userAgent, forwardedFor, proxyMode,
                             proxyHost, proxyUser, proxyPassword, pCancel, 120000))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_form.Add({"send_mail", "1"});
    r.m_form.Add({"user", win32::WideToUtf8(userName)});
    if (NonEmpty(password))
        r.m_form.Add({"pwd", NRXPasswordField(password)});
    r.m_form.Add({"serviceKey", "1"});
    CSendSecurityCodeXml parser;
    if (const int rc = r.Exchange(nullptr, pCancel, parser, kChecks, kParseFailureFormat))
        return rc;
    *pResult = parser.m_nResult;
    if (pPhoneFlags)
        *pPhoneFlags = parser.m_nPhoneFlags;
    if (pEmergencyLimitReached)
        *pEmergencyLimitReached = parser.m_bEmergencyLimitReached;
    return 0;
}

int NRXGetSecurityQuestion(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS,
                           LPCWSTR userAgent, LPCWSTR language, int proxyMode, LPCWSTR proxyHost,
                           LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pCancel,
                           LPWSTR lpQuestion, int* pSize) {
    NRXRequest r(L"NRXGetSecurityQuestion", host, port);
    if (!NonEmpty(host) || !NonEmpty(userName) || !NonEmpty(language) || !password || port == 0 ||
        !lpQuestion || !pSize || *pSize <= 0)
        return r.InvalidParameter();
    wmemset(lpQuestion, 0, static_cast<size_t>(*pSize));
    if (!NRXPrepareLoginPost(r, "/cgi-bin/authLogin.cgi", bUseTLS, userAgent, forwardedFor, proxyMode,
                             proxyHost, proxyUser, proxyPassword, pCancel, 60000))
        return NRX_PARSE_XML_INVALID_PARAMETER;
    r.m_form.Add({"get_question", "1"});
    r.m_form.Add({"user", win32::WideToUtf8(userName)});
    r.m_form.Add({"pwd", NRXPasswordField(password)});
    r.m_form.Add({"q_lang", win32::WideToUtf8(language)});
    r.m_form.Add({"serviceKey", "1"});
    r.m_form.Add({"force_to_check_2sv", "1"});
    CSecurityQuestionXml parser;
    if (const int rc = r.Exchange(nullptr, pCancel, parser, kChecks, kParseFailureFormat))
        return rc;
    const std::wstring question = parser.GetQuestion();
    if (question.empty())
        return 0;
    if (question.size() < static_cast<size_t>(*pSize)) {
        wmemcpy(lpQuestion, question.c_str(), question.size() + 1);
        return 0;
    }
    *pSize = static_cast<int>(question.size() + 1);
    return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
}
