// The certificate pins of one NAS connection. A certificate that no authority vouches for
// is trusted on first use; its fingerprint is pinned per NAS (its CUID) and host:port in
// the user's registry, but only once a login has confirmed that the NAS is the one
// expected. Until then a first-use pin is held in memory for the login that made it.
// A pinned host that shows another certificate fails its handshake (request result 16).
#pragma once

#include "Cpr.h"

#include <map>
#include <mutex>
#include <string>

class CWebManPinStore : public cpr::PinStore {
public:
    bool Lookup(const std::string& hostPort, std::string& fingerprint) override;
    bool Save(const std::string& hostPort, const std::string& fingerprint) override;

    // A login begins: the NAS it expects (may be empty: no stored pin applies), and no
    // first-use pin of an earlier attempt.
    void BeginLogin(const std::wstring& cuid);
    // The login confirmed the NAS: its first-use pins are stored under its CUID.
    void Commit(const std::wstring& cuid);

private:
    std::mutex m_lock;
    std::wstring m_cuid;
    std::map<std::string, std::string> m_pending;
};
