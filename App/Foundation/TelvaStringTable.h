// The program's strings by string-table id, in the user-interface language.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// The unit words of sizes.
#define IDS_UNIT_KB 121
#define IDS_UNIT_MB 122
#define IDS_UNIT_BYTES 123
#define IDS_UNIT_BYTE 124
#define IDS_UNIT_GB 125

// The text of a string-table id; empty for an id the table does not hold.
CString TelvaLoadString(UINT nID);
