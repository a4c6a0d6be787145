/*
 * Turns the NAS's reply to a job-starting request into a success flag, a mapped status and, on
 * success, the job id that the progress request needs.
 */
#include "NRXShareToJson.h"

#include "NRXResult.h"
#include "NRXText.h"

namespace {

constexpr size_t kPidCapacity = 260;

} // namespace

int CShareToJson::Parser(const char* body) {
    // Reset before parsing, so a reused parser keeps nothing from an earlier reply when this body
    // turns out not to be JSON.
    m_bSuccess = 0;
    m_nStatus = -1;
    m_strPid.clear();
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    // JSON without a status still counts as parsed: the answer is 1, with m_nStatus left at -1 and
    // m_bSuccess at 0.
    if (!root.isObject() || !NRXJsonMember(root, "status"))
        return 1;
    const int raw = NRXGetJsonInt(root, "status");
    if (raw != 0 && m_log && (m_log->mask() & NRX_LOG_DETAIL)) {
        const win32::FormatArg args[] = {win32::MakeFormatArg(raw)};
        m_log->write(NRX_LOG_DETAIL, L"CShareToJson::Parser status(%d)", args, 1);
    }
    m_nStatus = raw == 0 ? 0 : NRXMapNASStatus(raw);
    m_bSuccess = m_nStatus == 0 ? 1 : 0;
    if (m_bSuccess)
        m_strPid = NRXJsonText(root, "pid", kPidCapacity);
    return 1;
}
