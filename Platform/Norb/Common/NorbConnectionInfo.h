// Copies of the NAS endpoint record. The engine and its scripted fake hand them out alike:
// one copy per request, owning copies of every text, so a request that writes into its copy
// or a connection that changes meanwhile never reaches the other.
#pragma once

#include "Norb.h"

#include <memory>

namespace norb {

// A deep copy of the record, or null when memory ran out (nothing is left allocated).
// Given a pin store, the copy points to it and keeps it alive until it is released, so a
// request still running when the connection is closed is held to the same pins; without
// one, it points where the source does.
NRXConnectionInfo* CopyConnectionInfo(const NRXConnectionInfo& source,
                                      std::shared_ptr<cpr::PinStore> pins = nullptr);

// Releases a copy made above, with its texts. Null is accepted.
void FreeConnectionInfo(NRXConnectionInfo* info);

// Replaces one owned text of a record with a copy of `text` (null or empty: no text);
// false when memory ran out (the field is then null).
bool SetConnectionText(LPWSTR& field, LPCWSTR text);

// The answers of NorbCloneConnectionInstance, given the record of the tree the handle named
// (null: no NAS tree), and of NorbDestroyConnectionInstance.
int CloneAnswer(const NRXConnectionInfo* source, NRXConnectionInfo** out,
                std::shared_ptr<cpr::PinStore> pins = nullptr);
int DestroyAnswer(NRXConnectionInfo* clone);

} // namespace norb
