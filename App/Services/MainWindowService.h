// What the lower subsystems read of the program's main window (the controller dialog).
// The main window implements it and registers itself while it exists; the lower
// subsystems find it through TelvaGetMainWindow(), which answers null before the window
// is built and after it is gone.
#pragma once

#include "WinTypes.h"

#include <vector>

// The eight characters a NAS name cannot hold and, position by position, what stands for
// them in NAS names: tab-separated, as the main window splits them into its two tables.
#define TELVA_SPECIAL_CHARS L"|\t\\\t:\t?\t<\t>\t*\t\""
#define TELVA_SPECIAL_CHAR_SUBSTITUTES L"\uFF5C\t\uFF3C\t\uFF1A\t\uFF1F\t\uFF1C\t\uFF1E\t\uFF0A\t\u201D"

class IMainWindowService {
public:
    virtual ~IMainWindowService() = default;

    // The special-character table and the substitute table, filled once when the window
    // is built and read-only afterwards.
    virtual const std::vector<wchar_t>& GetSpecialCharTable() const = 0;
    virtual const std::vector<wchar_t>& GetSubstituteTable() const = 0;
    // The region read from the registry value "Region" at start: 1 or 2, else 0.
    virtual int GetRegion() const = 0;
};

IMainWindowService* TelvaGetMainWindow();
// The main window registers itself once built and clears the registration (null) before
// it is destroyed.
void TelvaSetMainWindow(IMainWindowService* window);
