// The text of a pin request the shell extension queues: one path, or its list form (a
// count line, which is not used, the parent folder's line, then a line of names, each
// followed by a tab; further lines are not used).
#pragma once

#include "CString.h"

#include <vector>

// The paths the text names: none for an empty text, or a list without folder, names or tab.
std::vector<CString> ParsePinStateText(const CString& text);
