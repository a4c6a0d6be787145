// The settings upgrade's step for the history: the history file of earlier versions moves
// into the database, and the stored rows are linked to the current folder pairs.
#pragma once

#include "DBLog.h"
#include "FolderPairInfo.h"

#include <vector>

// Whether "TelvaSystem.log" is still in the data folder (with its final backslash).
bool TelvaLegacyHistoryLeft(const CString& dataFolder);

// When "TelvaSystem.log" exists in the data folder and the history is open: writes every
// complete item into the history as a success of the pair, then deletes the file. An item
// the history already holds from an earlier run (the same time, path, name, operation and
// origin) is not written again. When a write fails the file stays, with a line of how many
// items were written and how many failed, so that a later start moves the rest. The number
// of items written.
int TelvaImportLegacyHistory(CDBLog& history, const CString& dataFolder, int maxItems,
                             const FolderPairInfo& pair);

// The upgrade's step: the import as a success of the first folder pair, then the
// history's rows take the ids of their folder pairs. The number of items written.
int TelvaUpgradeLegacyHistory(CDBLog& history, const CString& dataFolder, int maxItems,
                              const std::vector<FolderPairInfo>& pairs);
