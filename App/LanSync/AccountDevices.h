// The devices of the signed-in account as the add-NAS list shows them: the order they are
// posted in and the entry each becomes. The records come from the account service and are
// read as outside input: every text is one the reply parser already cut to its field, and
// a missing record is skipped.
#pragma once

#include "AccountJson.h"
#include "NasFinderEntry.h"

#include "WinTypes.h"

#include <vector>

// The records in posting order: the account's own devices (and any of another relation),
// then those shared with it (2), then its organisations' (3), each group by host name in
// ascending order of UTF-16 code units. Null records are left out.
std::vector<const OzidDeviceRecord*> OrderAccountDevices(const OzidDeviceRecord* const* devices, DWORD count);

// Fills the entry for one device (the entry is reset first). `controllerRegion` is the
// controller's region setting (2 China, anything else global), which names the region of a
// device that names none itself.
void FillAccountDeviceEntry(const OzidDeviceRecord& device, int controllerRegion, NasFinderEntry& entry);
