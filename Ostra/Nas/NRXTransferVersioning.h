// What the versioning requests share: their lines (each the request's name with host and
// port first), the texts of a request on one NAS file (folder and name after the
// team-folder lookup, the slave-id prefix, the session id), the ids that came from the NAS
// as they go into a URL, and the one GET with its closing steps.
#pragma once

#include "NRXTransferFrame.h"

#include <functional>
#include <string>

// "<name>(host:port)" followed by a tail, as a format of NRXTransfer::Line.
class NRXVersioningLines {
public:
    explicit NRXVersioningLines(const wchar_t* name);
    std::wstring Text(const wchar_t* tail) const;
    const NRXTransferLines& Lines() const { return m_lines; }
    const wchar_t* Name() const { return m_name.c_str(); }

private:
    std::wstring m_name;
    std::wstring m_proxyAuth, m_unavailable, m_timeout, m_failed, m_empty, m_parseFail;
    NRXTransferLines m_lines;
};

// A lock id, version id or task id for a URL: escaped, so that a "&" or "#" the NAS put in
// it cannot change the query; false when it is empty or does not fit the caller's field.
bool NRXVersioningId(LPCWSTR id, std::string& out);

// Copies an id the NAS sent into a caller's field; false (nothing copied) when it does not
// fit.
bool NRXCopyVersioningId(const std::wstring& id, LPWSTR field);

// The NAS task that makes a signature or a delta: status 0 with its pid, else -1.
struct NRXGeneration {
    const wchar_t* name;
    const char* func;
    bool bTargetFirst; // the caller's target node decides the prefix (see Target)
    bool bLogEmptyPid;
};
int NRXVersioningGenerate(const NRXGeneration& g, NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                          LPCWSTR lpSlaveID, LPCWSTR lpNasPath, LPCWSTR lpLockID, LPCWSTR lpVersionID,
                          int* pbCancel, int* pStatus, LPWSTR lpPid);

// One versioning request on a NAS file.
class NRXVersioningRequest {
public:
    // connectMs: the connect limit of a short GET; 0 for a request that may take long and
    // is ended only when it stops moving.
    NRXVersioningRequest(const wchar_t* name, LPCWSTR host, int port, int connectMs);

    NRXVersioningLines lines;
    NRXTransfer t;
    std::string folder, name, prefix, sid;

    // The invalid-parameter line; 8.
    int Invalid() const;
    // The texts of the request on lpNasPath; false when an argument cannot be sent. With
    // bTargetFirst a target slave id that names another node than the session's decides
    // the prefix even inside a team folder; otherwise a team folder's own node does.
    bool Target(NRXAuthContext* pContext, LPCWSTR lpNasPath, LPCWSTR lpSlaveID, bool bTargetFirst);
    // "<root>?func=" + query.
    std::string Url(const NRXAuthContext* pContext, const std::string& query) const;

    // Sends the GET; a 200 reply goes to `evaluate`, which returns the result. Then the
    // closing steps: the proxy a lookup found, and for a failure the connect fix-up and
    // its lines.
    int Get(NRXAuthContext* pContext, int* pbCancel, const std::string& query,
            const std::function<int()>& evaluate);
    // The closing steps alone (after a transfer the member ran itself).
    int Close(NRXAuthContext* pContext, int result, bool bWriteBackProxy);
};
