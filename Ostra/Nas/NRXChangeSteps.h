// Steps the change requests share between their files: the checks of their texts, the
// POST of a change form and its exchange, joining a folder and a name, and the delete of
// a path the caller has already translated (the rename step of a move clears the way
// with it).
#pragma once

#include "NRXLayer.h"
#include "NRXRequest.h"
#include "WinTypes.h"

#include <string>

bool NRXHasSession(const NRXAuthContext* pContext);
// A form value as UTF-8; false when it does not fit the 2048-byte field with its
// terminator.
bool NRXFormValue(const std::wstring& text, std::string& out);
// The request posts a form (file-operation headers) to the context's CGI with this query.
void NRXSetUpChangePost(NRXRequest& r, const NRXAuthContext* pContext, const std::string& slavePrefix,
                        const std::string& query);
// Sends it: 0 for a 200 answer (its body then to be read), else the failure's result
// (408 told apart), logged.
int NRXSendChange(NRXRequest& r, NRXAuthContext* pContext, int* pbCancel);

// The four verdicts of a failed profile check (existence, type, size, time).
bool NRXIsProfileFailure(int status);

// folder + "/" + name, the slash only when the folder does not end in one.
std::wstring NRXJoinPath(const std::wstring& folder, const std::wstring& name);

// NRXDeletePath of a real NAS path: no team-folder mapping and no slash put in front, so
// a team folder's own path form (vtf://...) stays as it is.
int NRXDeleteTranslatedPath(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                            LPCWSTR lpPath, int* pbCancel, int* pOut);
