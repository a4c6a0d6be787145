// The TLS trust of the requests one thread makes while a trust scope is open. A NAS
// connection opens one around its requests, so that they are held to the certificates
// pinned for its own NAS rather than to the process's default pin store.
#pragma once

#include "Cpr.h"

#include <memory>

class NRXTrustScope {
public:
    // Nested scopes restore the outer one when they end.
    explicit NRXTrustScope(std::shared_ptr<cpr::PinStore> pins);
    ~NRXTrustScope();
    NRXTrustScope(const NRXTrustScope&) = delete;
    NRXTrustScope& operator=(const NRXTrustScope&) = delete;

private:
    std::shared_ptr<cpr::PinStore> m_previous;
    bool m_hadPrevious;
};

// The trust a request of this thread uses inside a scope: the default CA file with the
// scope's pins. False outside any scope (the request then uses the default).
bool NRXScopedTrust(cpr::VerifySsl& trust);
