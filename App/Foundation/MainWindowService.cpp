#include "MainWindowService.h"

#include "SessionService.h"

#include <atomic>

namespace {
std::atomic<IMainWindowService*> g_mainWindow{nullptr};
}

IMainWindowService* TelvaGetMainWindow() {
    return g_mainWindow.load(std::memory_order_acquire);
}

void TelvaSetMainWindow(IMainWindowService* window) {
    g_mainWindow.store(window, std::memory_order_release);
}

std::vector<std::pair<int, CString>> IMainWindowService::GetLanSyncConnectionNames() {
    std::vector<std::pair<int, CString>> names;
    for (IConnectionService* connection : GetConnections())
        if (connection)
            names.emplace_back(static_cast<int>(connection->GetConnectionID()), connection->GetDisplayName());
    return names;
}
