// The secrets the configuration store keeps (passwords and tokens as REG_BINARY values),
// each sealed under the text of another value of the same object (its user or account
// name).
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <vector>

// Seals a secret under the key text (both as UTF-8) in the store's protected form; false
// when it cannot be sealed.
bool TelvaSealSecret(const CString& text, const CString& keyText, std::vector<BYTE>& sealed);
// Opens a stored secret (the protected form, or the earlier form still found in old
// stores); false when it does not open under the key text.
bool TelvaOpenSecret(const std::vector<BYTE>& sealed, const CString& keyText, CString& text);
