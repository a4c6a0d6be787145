// The JSON replies of the local LAN-sync server, as the peers read them.
#pragma once

#include "VHttpServerRecords.h"

#include <string>

// The reply of a request of the kind (formatted JSON, shorter than VHTTP_REPLY_TEXT_BYTES)
// from the status and the record the controller filled: {"status": 9} when the controller
// refused the request (its result 1), {"status": 0} for kind 0. A first step answers 5 for
// any refusal of the controller's; a search sends only 1, 3 or 4 (else 0), with 4 the list
// of peers the controller gave, cut at whole entries where it would not fit. False, with
// no text, for a download (its reply is the file) and for a reply that would not fit.
bool MakeResponse(int kind, int controllerResult, const void* record, int status, std::string& out);
