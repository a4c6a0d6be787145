/*
 * Keeps one thread-local trust record that NRXTrustScope replaces and its destructor restores, and
 * that NRXScopedTrust copies into a request's settings. Scopes must therefore end on their own
 * thread, in reverse order of opening.
 */
#include "NRXTrust.h"

#include <utility>

namespace {

struct ThreadTrust {
    bool active = false;
    std::shared_ptr<cpr::PinStore> pins;
};

thread_local ThreadTrust t_trust;

} // namespace

NRXTrustScope::NRXTrustScope(std::shared_ptr<cpr::PinStore> pins)
    : m_previous(std::move(t_trust.pins)), m_hadPrevious(t_trust.active) {
    t_trust.pins = std::move(pins);
    t_trust.active = true;
}

NRXTrustScope::~NRXTrustScope() {
    t_trust.pins = std::move(m_previous);
    t_trust.active = m_hadPrevious;
}

// A scope opened with a null store is still active: the answer is true and trust.pins becomes
// null.
bool NRXScopedTrust(cpr::VerifySsl& trust) {
    if (!t_trust.active)
        return false;
    trust.ca_file = cpr::DefaultVerifySsl().ca_file;
    trust.pins = t_trust.pins;
    return true;
}
