#include "ShellDialogService.h"

#include <atomic>

namespace {
std::atomic<IShellDialogService*> g_shellDialogs{nullptr};
}

IShellDialogService* TelvaGetShellDialogs() {
    return g_shellDialogs.load(std::memory_order_acquire);
}

void TelvaSetShellDialogs(IShellDialogService* dialogs) {
    g_shellDialogs.store(dialogs, std::memory_order_release);
}
