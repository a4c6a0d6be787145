#include "RelayLibraryService.h"

#include <atomic>

namespace {
std::atomic<IRelayLibraryService*> g_relayLibrary{nullptr};
}

IRelayLibraryService* TelvaGetRelayLibrary() {
    return g_relayLibrary.load(std::memory_order_acquire);
}

void TelvaSetRelayLibrary(IRelayLibraryService* library) {
    g_relayLibrary.store(library, std::memory_order_release);
}
