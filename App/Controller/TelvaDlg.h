// The main window: the hidden controller dialog of the program.
#pragma once

#include "WinTypes.h"

class CTelvaDlg {
public:
    // Compares the major numbers (the digits before the first dot) of the program's and
    // the NAS's version: *result 0 when equal, 1 when the program's is higher, -1 when the
    // NAS's is. False, with *result untouched, when either text has no dot with text on
    // both sides of it, or the result is missing.
    static BOOL CheckVersion(LPCWSTR programVersion, LPCWSTR nasVersion, int* result);
};
