// One NAS found for the add-NAS list or the controller's background search: made on the
// heap by the finder, posted to its receiver window (WM_TELVA_NAS_FINDER_ENTRY, the entry in
// lParam), and deleted by that receiver.
#pragma once

#include "CString.h"
#include "UserTypes.h"
#include "WinTypes.h"

#define WM_TELVA_NAS_FINDER_ENTRY (WM_USER + 2120)

struct NasFinderEntry {
    CString strAddress;         // the address it answered from
    CString strItem9Text;       // carried to the list as the NAS sends it
    CString strReportedAddress; // the address the NAS reports for itself
    CString strDdnsName;
    CString strShortName;
    CString strDisplayName;
    CString strCloudName;
    CString strName;
    CString strMac; // six bytes with '-' between them
    CString strModel;
    CString strFirmware;
    CString strOrganization;
    CString strStatusText;
    int nFileManagerPort = 0;
    int nFileManagerSslPort = 0;
    int nItem32Value = 0;
    int nRelation = 1; // 1 my device, 2 a friend's, 3 an organisation's

    void Reset() { *this = NasFinderEntry(); }
};
