// What the requests that share folders have in common beyond the request frame: how
// their texts go into a URL or a form, how the id of the job the NAS starts reaches the
// caller, and the test for a folder that another user shared with this one.
#pragma once

#include "NRXFrame.h"
#include "Norb.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nrxshare {

// The longest UTF-8 forms the requests take: a single text parameter, and a path, a
// filter or a form value.
constexpr size_t kShortBytes = 259;
constexpr size_t kLongBytes = 2047;

// The roots of the two CGIs (scheme, host and port of the request), and that of the CGI
// the record has: the sync CGI when its flag is set, else the web file manager's.
std::string SyncCgiRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo);
std::string UtilityCgiRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo);
std::string CgiRoot(const NRXTelvaRequest& r, const NRXConnectionInfo* pInfo);

// A value that goes in as its own text (a share id, a NAS id, a domain, an ssid, a download
// link): UTF-8, percent-encoded only so that it stays one value of the query whatever it
// holds, as the NAS decodes every value it reads. False when it takes more than `maxBytes`.
bool PlainValue(LPCWSTR text, std::string& out, size_t maxBytes = kShortBytes);
// A text the NAS takes escaped (NRXUrlEncode, then UTF-8); empty for a null text. False
// when it takes more than `limit` bytes.
bool EscapedValue(LPCWSTR text, size_t limit, std::string& out);
// A form value in UTF-8 (the client escapes it); empty for a null text. False when it
// takes more than kLongBytes.
bool FormValue(LPCWSTR text, std::string& out);

// A text into a caller's buffer that the caller made large enough, with its terminator.
void CopyOut(LPWSTR buffer, const std::wstring& text);

// Makes the request a POST of the form (the session id travels in it); its
// proxy-authentication line is written without the colon.
void PostForm(NRXTelvaRequest& r, cpr::Payload form);

// Sends a request that starts a job on the NAS and hands the job's id to the caller: the
// status becomes 0 when the NAS took it and -1 when not; an id that does not fit the
// buffer's `capacity` characters logs ERROR_INSUFFICIENT_BUFFER and makes it 122, no id
// logs "Invalid ProcessID". *pNasStatus, when given, gets the NAS's status. The frame's
// result.
int RunJob(NRXTelvaRequest& r, NRXConnectionInfo* pInfo, int* pCancel, LPWSTR lpProcessID, uint32_t capacity,
           int* pStatus, int* pNasStatus = nullptr);

// Whether a folder lies in (or is) a team folder that another user shared with this
// user, by the home paths the record lists; only when the record is on the sync CGI and
// lists both paths of its team folders. Whole path components are compared.
bool InReceivedTeamFolder(const NRXConnectionInfo* pInfo, const std::wstring& folder);

// Whether a path (ending in a slash) lies in one of the record's non-empty home paths,
// compared by whole components.
bool InListedHomePath(const NRXConnectionInfo* pInfo, const std::wstring& path);

} // namespace nrxshare
