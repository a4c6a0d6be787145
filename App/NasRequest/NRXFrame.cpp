#include "NRXFrame.h"

#include "Text.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cwctype>
#include <limits>
#include <memory>

namespace {

constexpr int kBaseTimeoutMs = 60000;
std::atomic<int> g_baseTimeoutMs{kBaseTimeoutMs};
std::atomic<int> g_connectTimeoutMs{0};

} // namespace

namespace nasrequesttest {

void SetTimeouts(int baseTimeoutMs, int connectTimeoutMs) {
    g_baseTimeoutMs = baseTimeoutMs;
    g_connectTimeoutMs = connectTimeoutMs;
}

void ResetTimeouts() {
    SetTimeouts(kBaseTimeoutMs, 0);
}

} // namespace nasrequesttest

void NRXUseProgramTimeouts(NRXRequestCore& request) {
    request.m_baseTimeoutMs = g_baseTimeoutMs.load(std::memory_order_relaxed);
    if (const int connectMs = g_connectTimeoutMs.load(std::memory_order_relaxed))
        request.m_configure = [connectMs](cpr::Session& session) {
            session.SetConnectTimeout(cpr::ConnectTimeout(std::chrono::milliseconds(connectMs)));
        };
}

void NRXParseSizeText(const std::wstring& text, int64_t& out) {
    out = 0;
    const size_t blank = text.find(L' ');
    if (blank == std::wstring::npos)
        return;
    std::wstring number = text.substr(0, blank);
    const std::wstring unit = text.substr(blank + 1);
    if (number.empty() || unit.empty())
        return;

    double value;
    const size_t point = number.find(L'.');
    if (point != std::wstring::npos && point + 1 < number.size()) {
        size_t decimals = 0;
        while (point + 1 + decimals < number.size() && std::iswdigit(number[point + 1 + decimals]))
            ++decimals;
        number.erase(point, 1);
        value = static_cast<double>(NRXReadDecimal(number)) / std::pow(10.0, static_cast<double>(decimals));
    } else {
        value = static_cast<double>(NRXReadDecimal(number));
    }

    static const struct {
        const wchar_t* unit;
        double bytes;
    } kUnits[] = {{L"TB", 1099511627776.0},
                  {L"GB", 1073741824.0},
                  {L"MB", 1048576.0},
                  {L"KB", 1024.0},
                  {L"bytes", 1.0}};
    for (const auto& u : kUnits) {
        if (!win32::EqualsNoCase(unit, u.unit))
            continue;
        const double bytes = std::trunc(value * u.bytes);
        // A size no 64-bit count holds is kept at the largest one rather than wrapped.
        if (bytes >= 9223372036854775807.0)
            out = std::numeric_limits<int64_t>::max();
        else if (bytes <= -9223372036854775808.0)
            out = std::numeric_limits<int64_t>::min();
        else
            out = static_cast<int64_t>(bytes);
        return;
    }
}

bool NRXSlavePrefixForUrl(const NRXConnectionInfo* pInfo, LPCWSTR lpSlaveID, std::string& out) {
    return NRXRequestCore::PrefixForUrl(NRXSlavePrefix(pInfo, std::wstring(), lpSlaveID), out);
}

NRXTelvaRequest::NRXTelvaRequest(const wchar_t* function, LPCWSTR host, int port, bool bDebugLog)
    : NRXRequestCore(bDebugLog ? NRXDebugLogSink() : NRXShareLogSink(), function, host, port),
      m_invalidFormat(bDebugLog ? L"%s(%s:%d) : NRX_PARSE_XML_INVALID_PARAMETER"
                                : L"%s(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER") {
    NRXUseProgramTimeouts(*this);
}

bool NRXTelvaRequest::Open(NRXConnectionInfo* pInfo, bool bAllowPortZero) {
    if (!pInfo || !pInfo->lpSid || !pInfo->lpSid[0] || !UseHost(bAllowPortZero)) {
        InvalidParameter(m_invalidFormat);
        return false;
    }
    // The record's connection owns its pins and outlives the request.
    if (pInfo->pPinStore)
        m_pins = std::shared_ptr<cpr::PinStore>(std::shared_ptr<void>(), pInfo->pPinStore);
    return UseContext(pInfo);
}

bool NRXTelvaRequest::UseHost(bool bAllowPortZero) {
    if (!NRXHostIsNameOrAddress(m_host) || (m_port == 0 && !bAllowPortZero) || m_port < 0 || m_port > 65535)
        return false;
    return ShortUtf8(NRXHostForUrl(m_host).c_str(), m_hostUtf8);
}
