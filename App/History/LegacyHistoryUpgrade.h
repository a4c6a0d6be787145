// The settings upgrade's step for the history: the history file of earlier versions moves
// into the database, and the stored rows are linked to the current folder pairs.
#pragma once

#include "DBLog.h"
#include "FolderPairInfo.h"

#include <vector>

// When "TelvaSystem.log" exists in the data folder (with its final backslash) and the
// history is open: writes every complete item into the history, as a success of the first
// folder pair, then deletes the file. Afterwards the history's rows take the ids of their
// folder pairs. The number of items written.
int TelvaUpgradeLegacyHistory(CDBLog& history, const CString& dataFolder, int maxItems,
                              const std::vector<FolderPairInfo>& pairs);
