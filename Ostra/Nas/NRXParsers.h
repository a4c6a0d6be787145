// Reply parsers: the contract every one keeps, the JSON and XML readers they share, the
// generic status replies, the LAN-peer authentication replies and the authLogin reply.
//
// Parser(body) takes the reply body as NUL-terminated UTF-8 and gives 1 when it was read,
// -1 when nothing of it may be used; it resets the results first, so one object can read
// several bodies.
#pragma once

#include "NRXJson.h"
#include "NRXXmlParserBase.h"
#include "WinTypes.h"

#include <json/value.h>

#include <cstdint>
#include <string>

// "status" as sent, with "<parser>::Parser status(%d)" logged when it is not `success`.
int NRXReadStatus(const Json::Value& object, const wchar_t* parser, int success);
// "status" through the NAS status map, with the sent value logged as above when the
// mapped one is not 0; `absent` when the member is missing.
int NRXReadMappedStatus(const Json::Value& object, const wchar_t* parser, int absent,
                        bool debuggerOnly = false);
// An XML tag's CDATA value converted from UTF-8 when it fits `capacity` characters with
// its terminator, else empty.
std::wstring NRXXmlTagText(const char* body, const char* tag, size_t capacity = 2048);

// "status" only.
class CNRXStatusResultJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_nStatus = 0;
};

// "status" (through the NAS status map when the map flag is 1) and "success".
class CDorviManGetResultJson : public CNRXJsonParser {
public:
    explicit CDorviManGetResultJson(int bMapStatus = 1) : m_bMapStatus(bMapStatus) {}
    int Parser(const char* body) override;
    int m_nStatus = -1;
    int m_bSuccess = 0;
    int m_bMapStatus;
};

// A LAN peer's answer to its authentication, permission and file-presence requests.
class CAuth1Json : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_nStatus = 0;
    std::wstring m_strLocalUserUID;
    std::string m_strAuthData; // the peer's encrypted authentication data
    std::string m_strIV;
    int m_bServerBusy = 0;
    std::wstring m_strComputerName;
};

// A LAN peer's answer to a shared-folder authentication.
class CAuth2Json : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_nStatus = 0;
    std::string m_strSid;
    std::string m_strShareFolderSid;
};

// Two-step flags of an authLogin reply.
#define NRX_2SV_LOST_PHONE_QUESTION 0x02
#define NRX_2SV_SECURITY_CODE 0x04
#define NRX_2SV_LOST_PHONE 0x08
#define NRX_2SV_QRCODE 0x10
#define NRX_2SV_APPROVE 0x20
#define NRX_2SV_PASSWORDLESS 0x40
#define NRX_2SV_VCODE 0x80

// The authLogin reply: CDATA tags, or JSON for the QR-code, approval and
// verification-code logins (the JSON flag). The login kind and the JSON flag are set by
// the caller before parsing.
class CAuthLoginXml : public NRXXml::VXmlParserBase {
public:
    int Parser(const char* body) override;

    int m_nResult = -1;
    std::wstring m_strToken;
    std::wstring m_strSid;
    int m_nEmergencyTryLimit = 0;
    int m_nEmergencyTryCount = 0;
    int m_nLoginKind = 0;
    int m_bEmergencyLimitReached = 0;
    int m_nTwoStepFlags = 0;
    std::wstring m_strCUID;
    std::wstring m_strSUID;
    std::wstring m_strHostName;
    int m_bPasswordless = 0;
    int m_bJson = 0;

private:
    int ParseJson(const char* body);
    int ParseXml(const char* body);
};
