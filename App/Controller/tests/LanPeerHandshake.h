// A peer's side of the local server's handshake, as the LAN tests and benchmarks play it:
// the two steps on one of the tests' HTTPS connections, sealed with the folder's key.
#pragma once

#include "LanPeerCrypto.h"
#include "LanServerRig.h"

#include <string>
#include <utility>

namespace lanservertest {

// The handshake's two steps on the client's connection with the folder's key, as `user`: the
// sid and share-folder id the server gave, or empty ones.
inline std::pair<std::string, std::string> PeerHandshake(lanserver::LanHttpsClient& client,
                                                         const std::string& key, const std::string& folder,
                                                         const std::string& user = "peer-user") {
    const std::string iv = RandomBytes(16);
    const lanserver::HttpReply first =
        client.Post("/func=auth_1", lanserver::Form({{"auth_data", Hex(Seal(key, iv, "4711"))},
                                                     {"file_path", ""},
                                                     {"local_user_uid", user},
                                                     {"nas_uid", "nas-uid"},
                                                     {"share_folder_uid", folder},
                                                     {"file_time", ""},
                                                     {"file_size", ""},
                                                     {"digest", Sha1Hex("4711")},
                                                     {"iv", Hex(iv)},
                                                     {"nas_cuid", "nas-cuid"}}));
    if (lanserver::StatusOf(first.body) != 1)
        return {};
    const std::string reply = Open(key, Unhex(lanserver::StringOf(first.body, "iv")),
                                   Unhex(lanserver::StringOf(first.body, "auth_data")));
    const std::string digits = reply.substr(0, reply.find('\0'));
    if (digits.size() <= 4)
        return {};
    const std::string iv2 = RandomBytes(16);
    const lanserver::HttpReply second = client.Post(
        "/func=auth_2", lanserver::Form({{"auth_data", Hex(Seal(key, iv2, digits.substr(4)))}, {"iv", Hex(iv2)}}));
    return {lanserver::StringOf(second.body, "sid"), lanserver::StringOf(second.body, "share_folder_sid")};
}

} // namespace lanservertest
