#include "TelvaStringTable.h"

// Until the program's resource files carry the string table, its English texts live here.
CString TelvaLoadString(UINT nID) {
    switch (nID) {
    case IDS_UNIT_KB:
        return L"KB";
    case IDS_UNIT_MB:
        return L"MB";
    case IDS_UNIT_BYTES:
        return L"Bytes";
    case IDS_UNIT_BYTE:
        return L"Byte";
    case IDS_UNIT_GB:
        return L"GB";
    default:
        return CString();
    }
}
