#include "VWin32Connection.h"

#include "OstraApi.h"

CVWin32Connection::CVWin32Connection() {
    m_nConnectionType = OSTRA_CONNECTION_LOCAL;
    m_nConnectionScheme = OSTRA_SCHEME_LOCAL;
}

int CVWin32Connection::Open(LPCWSTR, LPCWSTR, LPCWSTR, int, DWORD, LPCWSTR, LPCWSTR, int*, LONG*, DWORD*,
                            OstraNASAddressInfo*, int*, OstraTwoStepInfo*, BOOL) {
    return ERROR_NOT_SUPPORTED;
}

int CVWin32Connection::Close(int) {
    return 0;
}
