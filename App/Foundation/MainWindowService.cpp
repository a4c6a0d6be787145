#include "MainWindowService.h"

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
