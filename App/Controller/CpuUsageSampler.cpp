// The processor load of the process and of the machine, averaged over the last five
// samples so that one spike does not show as the load.
#include "TelvaApp.h"

#include "Clock.h"
#include "FileTimeConv.h"
#include "Handles.h"
#include "Modules.h"
#include "ProcessInfo.h"
#include "Time.h"

namespace {

ULONGLONG U64(const FILETIME& ft) {
    return win32::FileTimeToU64(ft);
}

int Mean(const int* ring, int fill) {
    if (fill <= 0)
        return 0;
    long long sum = 0;
    for (int i = 0; i < fill; ++i)
        sum += ring[i];
    return static_cast<int>(sum / fill);
}

} // namespace

CpuUsageSampler& CpuUsageSampler::Instance() {
    static CpuUsageSampler* sampler = new CpuUsageSampler();
    return *sampler;
}

CpuUsageSampler::~CpuUsageSampler() {
    if (m_hKernel)
        FreeLibrary(m_hKernel);
}

void CpuUsageSampler::BindSystemTimes() {
    std::lock_guard guard(m_lock);
    if (m_pfnGetSystemTimes)
        return;
    m_hKernel = LoadLibraryW(L"Kernel32.dll");
    if (m_hKernel)
        m_pfnGetSystemTimes = reinterpret_cast<BOOL(WINAPI*)(FILETIME*, FILETIME*, FILETIME*)>(
            GetProcAddress(m_hKernel, "GetSystemTimes"));
}

int CpuUsageSampler::GetProcessCpuUsage(int* systemPercent, ULONGLONG* busyTime, int* systemAverage) {
    if (systemAverage)
        *systemAverage = 0;
    BOOL(WINAPI * getSystemTimes)(FILETIME*, FILETIME*, FILETIME*) = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_prevSystemTime != 0 && ((GetTickCount() - m_prevTick) & 0x7FFFFFFF) <= 200) {
            if (systemPercent)
                *systemPercent = m_systemAverage;
            if (busyTime)
                *busyTime = m_busy;
            return m_processAverage;
        }
        getSystemTimes = m_pfnGetSystemTimes;
    }
    FILETIME now{}, idle{}, kernel{}, user{}, created{}, exited{}, processKernel{}, processUser{};
    GetSystemTimeAsFileTime(&now);
    if (getSystemTimes)
        getSystemTimes(&idle, &kernel, &user);
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &processKernel, &processUser);

    std::lock_guard guard(m_lock);
    const ULONGLONG busy = U64(kernel) + U64(user);
    const ULONGLONG process = U64(processKernel) + U64(processUser);
    if (m_prevSystemTime == 0) {
        m_systemAverage = m_processAverage = 0;
    } else {
        const ULONGLONG systemDelta = busy - (m_prevKernel + m_prevUser);
        const ULONGLONG idleDelta = U64(idle) - m_prevIdle;
        const int systemPct =
            systemDelta ? static_cast<int>((systemDelta - idleDelta) * 100 / systemDelta) : 0;
        const ULONGLONG elapsed = U64(now) - m_prevSystemTime;
        const int processPct = elapsed ? static_cast<int>((process - (m_prevProcessKernel + m_prevProcessUser)) *
                                                          100 / elapsed)
                                       : 0;
        m_systemRing[m_next] = systemPct;
        m_processRing[m_next] = processPct;
        m_next = (m_next + 1) % 5;
        if (m_fill < 5)
            ++m_fill;
        m_systemAverage = Mean(m_systemRing, m_fill);
        m_processAverage = Mean(m_processRing, m_fill);
    }
    m_prevSystemTime = U64(now);
    m_prevIdle = U64(idle);
    m_prevKernel = U64(kernel);
    m_prevUser = U64(user);
    m_prevProcessKernel = U64(processKernel);
    m_prevProcessUser = U64(processUser);
    m_prevTick = GetTickCount();
    m_busy = busy;
    if (systemPercent)
        *systemPercent = m_systemAverage;
    if (systemAverage)
        *systemAverage = m_systemAverage;
    if (busyTime)
        *busyTime = m_busy;
    return m_processAverage;
}
