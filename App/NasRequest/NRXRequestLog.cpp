#include "NRXRequestLog.h"

#include "NRXShareLog.h"

DWORD NRXGetRequestLogMask() {
    return g_NRXShareLog.mask.load(std::memory_order_relaxed);
}

void NRXLogV(DWORD dwFlags, LPCWSTR format, const win32::FormatArg* args, size_t count) {
    TelvaWriteLogLineV(-1, (dwFlags & NRX_LOG_AUTOTEST) ? L"[TelvaNRX][AutoTest]" : L"[TelvaNRX]", format,
                       args, count);
}

void NRXLogShareV(DWORD dwFlags, LPCWSTR format, const win32::FormatArg* args, size_t count) {
    const CTelvaLogHandle* holder = g_NRXShareLog.holder.load(std::memory_order_acquire);
    TelvaWriteLogLineV(holder ? holder->m_nLogId : -1,
                       (dwFlags & NRX_LOG_AUTOTEST) ? L"[TelvaNRXShare][AutoTest]" : L"[TelvaNRXShare]",
                       format, args, count);
}

const NRXLogSink& NRXShareLogSink() {
    static const NRXLogSink sink{&NRXGetRequestLogMask, &NRXLogShareV, &NRXLogShareV};
    return sink;
}

const NRXLogSink& NRXDebugLogSink() {
    static const NRXLogSink sink{&NRXGetRequestLogMask, &NRXLogV, &NRXLogV};
    return sink;
}
