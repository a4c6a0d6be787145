// The program's own version, read from the version record of its file.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// The version "major.minor.third" of the program file and, when the record has one, the
// "SpecialBuild" text of its first translation (the build). False, with both left as they
// were, when the version cannot be read; a record without the build text leaves `build`
// as it was.
bool TelvaReadProgramVersion(CString& version, CString* build);

// The program's version text: "%d.%d.%d.%s" with the build text when `withBuild` is set
// (an empty build when the record has none), else "%d.%d.%d". FALSE, with the text
// emptied, when the version cannot be read.
BOOL GetFileVersionText(CString& text, BOOL withBuild);
