// The two-step verification requests at authLogin.cgi: the mail of a security code and
// the user's security question (asked when the code mail says the phone is lost). Both
// send user name and password; neither needs a session.
#pragma once

#include "NRXParsers.h"
#include "WinTypes.h"

#include <string>

class CSendSecurityCodeXml : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;

    int m_nResult = -1; // 0 when the NAS mailed the code
    int m_nEmergencyTryLimit = 0;
    int m_nEmergencyTryCount = 0;
    int m_bEmergencyLimitReached = 0;
    int m_nPhoneFlags = 0; // two-step flags 0x08 (lost_phone "1") and 0x02 (lost_phone "2")
};

class CSecurityQuestionXml : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;
    std::wstring GetQuestion() const { return m_strQuestion; }

private:
    std::wstring m_strQuestion;
};

int NRXSendSecurityCode(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS,
                        LPCWSTR userAgent, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                        LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pCancel, int* pResult,
                        int* pPhoneFlags, int* pEmergencyLimitReached);
// 7 with *pSize set to the length + 1 when the question does not fit the buffer.
int NRXGetSecurityQuestion(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS,
                           LPCWSTR userAgent, LPCWSTR language, int proxyMode, LPCWSTR proxyHost,
                           LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor, int* pCancel,
                           LPWSTR lpQuestion, int* pSize);
