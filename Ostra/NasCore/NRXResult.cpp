#include "NRXResult.h"

#include "Cpr.h"

int NRXMapNASStatus(int nNASStatus) {
    switch (nNASStatus) {
    case 1:
        return 0;
    case 0:
        return -2;
    case 2:
        return -15;
    case 3:
        return -29;
    case 4:
        return -3;
    case 5:
        return -4;
    case 7:
        return -5;
    case 8:
        return -24;
    case 9:
        return -6;
    case 12:
        return -7;
    case 15:
        return -50;
    case 26:
        return -42;
    case 33:
        return -15;
    case 46:
        return -45;
    case 50:
        return -46;
    case -1:
        return -9;
    case -2:
        return -10;
    case -3:
        return -4;
    case -4:
        return -11;
    case -6:
        return -41;
    case -8:
        return -25;
    case -10:
        return -12;
    case -12:
        return -26;
    case -13:
        return -27;
    case -14:
        return -28;
    case -15:
        return -13;
    case -16:
        return -14;
    case -18:
        return -30;
    case -19:
        return -36;
    case -20:
        return -17;
    case -40:
        return -32;
    case -41:
        return -33;
    case -42:
        return -34;
    case -43:
        return -35;
    case -46:
        return -45;
    case -50:
        return -49;
    case -90:
        return -37;
    case -101:
        return -8;
    default:
        return -1;
    }
}

int NRXMapTransportError(int nErrorCode) {
    switch (static_cast<cpr::ErrorCode>(nErrorCode)) {
    case cpr::ErrorCode::OK:
        return 0;
    case cpr::ErrorCode::CONNECTION_FAILURE:
    case cpr::ErrorCode::SSL_CONNECT_ERROR:
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    case cpr::ErrorCode::EMPTY_RESPONSE:
    case cpr::ErrorCode::OPERATION_TIMEDOUT:
        return NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL;
    case cpr::ErrorCode::NETWORK_RECEIVE_ERROR:
        return NRX_PARSE_XML_HTTPTRAN_RECEIVE_FAIL;
    case cpr::ErrorCode::NETWORK_SEND_FAILURE:
        return NRX_PARSE_XML_HTTPTRAN_SEND_FAIL;
    case cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR:
        return NRX_PARSE_XML_CERTIFICATE_FAIL;
    default:
        return NRX_PARSE_XML_FAIL;
    }
}
