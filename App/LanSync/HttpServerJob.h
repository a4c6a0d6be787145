// How the local LAN-sync server turns a peer's request text into the request record of its
// kind, and frees the record again: the parameter lists of the kinds, the reading of each
// value, the file-path decoding and the event codes of a kind.
//
// A request's parameters follow its func name and the '?' or '&' behind it: they are split
// at each '&' and each part at its first '='. Names are whole names without regard to case;
// the first of a repeated name counts and unknown names are ignored. (A name found as bare
// text anywhere would let a peer's value or a longer name, such as "share_folder_sid=", pass
// for another parameter.)
#pragma once

#include "VHttpServerRecords.h"

#include <string>
#include <vector>

// The parameter names each kind needs (each with its '='), in the order they are read.
// Built once before the server serves anyone, then only read.
class VHttpServerParamTable {
public:
    static void Init();
    // The list of a kind 1 to 8; empty for any other.
    static const std::vector<std::wstring>& List(int kind);
};

class CHttpServerJob {
public:
    // A new record of the kind filled from the request text (as CWebSocketServerJob::ParseURL
    // gives it: from "func=" on, without blanks) into *ppRecord: false, and no record, for
    // kind 0, an empty text, no out pointer, a kind outside 1 to 8, or a value refused.
    static bool GetData(int kind, void** ppRecord, const std::wstring& text);
    // Stores the values of the list's names into the record: false when one is missing or
    // refused.
    static bool ExtractData(int kind, void* record, const std::vector<std::wstring>& list,
                            const std::wstring& text);
    // Stores one value (`name` with its '=', in lower case): false when the kind refuses it;
    // a name the kind does not take is accepted and ignored.
    static bool AddData(int kind, const std::wstring& name, const std::wstring& value, void* record);
    // Decodes a file path in place: each "%25" becomes "%", then the escapes of the blank and
    // of the punctuation that paths carry ("%20", "%2F", ... in capitals) their characters.
    // Lower-case escapes, escapes of letters, digits and non-ASCII bytes, and '+' stay.
    static void DecodeURL(std::wstring& text);
    // Frees the record of that kind with every text in it; nothing for another kind or null.
    static void FreeData(int kind, void* record);
    // The event the server raises to the controller at a request's begin or end; -1 for a
    // kind that raises none.
    static int GetEventCode(int kind, bool begin);
};

// Unix seconds as a FILETIME (100-nanosecond units since 1601).
FILETIME UnixTimeToFileTime(int32_t seconds);

// A request text as the logs may show it, as received or as the job reads it: the values of
// auth_data, digest, iv, sid and share_folder_sid become "***", whatever the case of their
// names and the blanks in them.
std::wstring VHttpServerShownRequest(const std::wstring& text);
