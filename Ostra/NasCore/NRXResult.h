// Result codes of the NAS requests. 0: the exchange completed and its reply was read.
// Positive values tell how the exchange went; negative values are the NAS's own verdict,
// reached through NRXMapNASStatus.
#pragma once

#define NRX_PARSE_XML_HTTPTRAN_CREATE_FAIL 1
#define NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL 2
#define NRX_PARSE_XML_HTTPTRAN_SEND_FAIL 3
#define NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL 4
#define NRX_PARSE_XML_HTTPTRAN_RECEIVE_FAIL 6
#define NRX_PARSE_XML_BUFFER_NOT_ENOUGH 7
#define NRX_PARSE_XML_INVALID_PARAMETER 8
#define NRX_PARSE_XML_INSUFFICIENT_BUFFER 9
#define NRX_PARSE_XML_CGI_NOT_FOUND 10
#define NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ 11
#define NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL 12
// An upload whose exchange failed while the system's last error said the connection was
// reset (12019): the NAS's verdict is unknown.
#define NRX_UPLOAD_EXCHANGE_FAILED 13
#define NRX_PARSE_XML_FAIL 14
#define NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT 15
#define NRX_PARSE_XML_CERTIFICATE_FAIL 16
#define NRX_PARSE_XML_HTTP_REDIRECT 17
// The identity request with a session: the NAS answered 200 with nothing in it.
#define NRX_PARSE_XML_EMPTY_BODY 18

#define NRX_STATUS_FAILED (-2)
#define NRX_PERMISSION_DENY (-3)
#define NRX_FILE_NO_EXIST (-4)
#define NRX_OPEN_FILE_FAILED (-5)
#define NRX_QUOTA_ERROR (-6)
#define NRX_ILLEGAL_NAME (-7)
#define NRX_FORCE_HTTPS_REDIRECT (-8)
#define NRX_TELVA_DISABLED (-9)
#define NRX_TELVA_DB_OPEN (-17)
#define NRX_AUTH_FAIL (-29)
#define NRX_ERR_PROFILE_FILE_EXISTENCE (-32)
#define NRX_FILE_NAME_TOO_LONG (-42)
#define NRX_CHUNK_UPLOAD_CONTINUE (-43)
#define NRX_HOME_FOLDER_NOT_AVAIL (-44)
#define NRX_OUT_OF_RANGE (-46)
#define NRX_NEED_USER_NAME (-50)

// The NAS's "status" number as an NRX code; a value the table does not know gives -1.
int NRXMapNASStatus(int nNASStatus);
// A transport error number (cpr's numbering) as an NRX code.
int NRXMapTransportError(int nErrorCode);
