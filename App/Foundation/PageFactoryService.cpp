#include "PageFactoryService.h"

#include <atomic>

namespace {
std::atomic<ITelvaPageFactory*> g_pageFactory{nullptr};
}

ITelvaPageFactory* TelvaGetPageFactory() {
    return g_pageFactory.load(std::memory_order_acquire);
}

void TelvaSetPageFactory(ITelvaPageFactory* factory) {
    g_pageFactory.store(factory, std::memory_order_release);
}
