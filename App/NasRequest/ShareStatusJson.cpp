/*
 * Reads the NAS's short answers: a plain status reply, the start and progress of a restore job,
 * and the recycle-bin switch. The two job parsers belong together: the first yields the id of the
 * job, the second tells how far a job has come. Both accept an error status as a read reply, but
 * refuse a success that lacks the one member the caller depends on.
 */
#include "ShareStatusJson.h"

#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "NRXResult.h"

int CShareJson::Parser(const char* body) {
    m_nStatus = -1;
    m_bSuccess = 0;
    m_strFile.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        // A reply without a status keeps -1, unlike parsers that take its absence for success.
        if (NRXJsonPresent(root, "status"))
            m_nStatus = NRXGetJsonInt(root, "status", -1);
        // The match is exact, so True or 1 gives 0.
        m_bSuccess = NRXJsonTextRule(root, "success") == "true" ? 1 : 0;
        m_strFile = NRXJsonTextN(root, "file", 2048);
        return 1;
    });
}

int CGetTrashRecoveryJson::Parser(const char* body) {
    m_nStatus = -1;
    m_strProcessID.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "status"))
            return -1;
        const int raw = NRXJsonNum(root, "status");
        m_nStatus = NRXMapNASStatus(raw);
        if (m_nStatus != 0) {
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CGetTrashRecoveryJson::Parser status(%d)", raw);
            // An error is still a reply that was read: the caller gets 1 with an empty process id
            // and must check m_nStatus first.
            return 1;
        }
        // Without the job's id there is nothing to follow.
        if (!NRXJsonPresent(root, "pid") || NRXJsonTextRule(root, "pid").empty())
            return -1;
        m_strProcessID = NRXJsonTextN(root, "pid", 2048);
        return 1;
    });
}

int CMoveJobStatusJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nPercent = 0;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "status"))
            return -1;
        const int raw = NRXJsonNum(root, "status");
        m_nStatus = NRXMapNASStatus(raw);
        if (m_nStatus != 0) {
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CMoveJobStatusJson::Parser status(%d)", raw);
            return 1;
        }
        // A missing name is only logged, and the percent is read all the same.
        if (!NRXJsonPresent(root, "filename"))
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CMoveJobStatusJson::Parser filename is null (%s)",
                                  m_strFileName);
        // Without this exit a success lacking "percent" would look like a job standing at 0.
        if (!NRXJsonPresent(root, "percent"))
            return -1;
        m_nPercent = NRXJsonNum(root, "percent");
        return 1;
    });
}

// Valid JSON without the member, or with a root that is no object, returns 1 and leaves -1, so a
// caller can tell an unknown state from a reported 0.
int CGetRecycleBinJson::Parser(const char* body) {
    m_bRecycleBinEnabled = -1;
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (root.isObject() && NRXJsonPresent(root, "recycle_bin_enable"))
        m_bRecycleBinEnabled = NRXGetJsonInt(root, "recycle_bin_enable", 0);
    return 1;
}
