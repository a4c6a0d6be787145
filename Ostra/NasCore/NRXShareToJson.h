// The reply of the requests that start a job on the NAS (sharing a folder, changing its
// members, unsharing, committing a version): whether the NAS took it and the id of the
// job, which the progress request follows. Both programs read it, each logging through
// its own request log.
#pragma once

#include "NRXJson.h"
#include "NRXLogSink.h"

#include <string>

class CShareToJson : public CNRXJsonParser {
public:
    // Without a sink the parser writes no line.
    explicit CShareToJson(const NRXLogSink* log = nullptr) : m_log(log) {}

    // 1 when the body is JSON (the results are then set), -1 otherwise. A "status" other
    // than 0 is logged as "CShareToJson::Parser status(%d)".
    int Parser(const char* body) override;

    int m_bSuccess = 0;
    int m_nStatus = -1;    // 0 on success (the NAS sent 0 or 1), else mapped; -1 without one
    std::wstring m_strPid; // read only on success, at most 259 characters

private:
    const NRXLogSink* m_log;
};
