#include "NetworkState.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "TestHooks.h"

#include <mutex>

namespace {

struct Answers {
    std::mutex lock;
    std::optional<bool> sens, internet;
};

Answers& Probes() {
    static Answers* answers = new Answers;
    return *answers;
}

const bool kRegistered = win32test::RegisterResetHook([] { win32test::SetNetworkProbeAnswers({}, {}); });

bool Answer(std::optional<bool> Answers::*which) {
    auto& a = Probes();
    std::lock_guard guard(a.lock);
    const std::optional<bool> v = a.*which;
    return v ? *v : win32::Machine().networkAlive;
}

} // namespace

BOOL IsNetworkAlive(LPDWORD lpdwFlags) {
    const bool alive = Answer(&Answers::sens);
    if (lpdwFlags)
        *lpdwFlags = alive ? NETWORK_ALIVE_LAN : 0;
    SetLastError(0);
    return alive ? TRUE : FALSE;
}

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
    const bool alive = Answer(&Answers::internet);
    if (lpdwFlags)
        *lpdwFlags = alive ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    return alive ? TRUE : FALSE;
}

namespace win32test {

void SetNetworkProbeAnswers(std::optional<bool> isNetworkAlive, std::optional<bool> internetConnected) {
    auto& a = Probes();
    std::lock_guard guard(a.lock);
    a.sens = isNetworkAlive;
    a.internet = internetConnected;
}

} // namespace win32test
