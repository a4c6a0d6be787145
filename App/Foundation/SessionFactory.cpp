#include "SessionService.h"

#include <atomic>

namespace {
std::atomic<ISessionFactory*> g_sessionFactory{nullptr};
}

ISessionFactory* TelvaGetSessionFactory() {
    return g_sessionFactory.load(std::memory_order_acquire);
}

void TelvaSetSessionFactory(ISessionFactory* factory) {
    g_sessionFactory.store(factory, std::memory_order_release);
}
