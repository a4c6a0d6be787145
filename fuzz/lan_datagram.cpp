// The reader of LAN announcement datagrams: what any host on the LAN can send to the
// broadcast port.
//
// Input: a byte choosing the row. Row 0: the rest is a whole datagram, read with a fixed
// receiver key (so the decryption mostly fails, as for a stranger's datagram). Row 1: the
// rest is the body a key holder could send, sealed here with the receiver's key, so the
// reader's field and count checks are reached.
#include "FuzzSupport.h"

#include "LanDatagram.h"
#include "TelvaUtils.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

LanAnnouncerIdentity Receiver() {
    LanAnnouncerIdentity receiver;
    receiver.strNASUID = L"nas-uid";
    receiver.strNASUserUID = L"user-uid";
    receiver.strKey = CStringA("0123456789abcdef");
    return receiver;
}

void Check(const std::string& datagram) {
    UdpPeerInfo peer;
    const LanDatagramVerdict verdict =
        ParseLanDatagram(reinterpret_cast<const BYTE*>(datagram.data()), static_cast<int>(datagram.size()),
                         L"10.0.0.9", Receiver(), peer);
    if (verdict != LanDatagramVerdict::Accepted)
        return;
    // An accepted announcement names its own NAS and user, and only whole UIDs that were in
    // the datagram.
    if (peer.strNASUID != L"nas-uid" || peer.strNASUserUID != L"user-uid" || peer.wPort == 0)
        abort();
    if (peer.ShareFolderUIDs.size() * TELVA_LAN_UID_CHARS > datagram.size())
        abort();
    for (const CString& uid : peer.ShareFolderUIDs)
        if (uid.GetLength() != TELVA_LAN_UID_CHARS)
            abort();
}

void Datagram(fuzz::Input& in) {
    Check(in.Rest());
}

void SealedBody(fuzz::Input& in) {
    const std::string body = in.Rest();
    if (body.empty() || body.size() > 4000)
        return;
    BYTE vector[16];
    memcpy(vector, "0123456789abcdef", sizeof(vector));
    const LanAnnouncerIdentity receiver = Receiver();
    std::string cipher;
    if (TelvaUtils::AesEncrypt(128, reinterpret_cast<const BYTE*>(receiver.strKey.GetString()),
                               reinterpret_cast<const BYTE*>(body.data()), static_cast<int>(body.size()),
                               vector, cipher) <= 0)
        return;
    std::string datagram(36, '\0');
    datagram[6] = 'V';
    datagram[7] = 'T';
    datagram[10] = 1;
    datagram[16] = '1';
    memcpy(datagram.data() + 19, "0123456789abcdef", 16);
    datagram += cipher;
    datagram.push_back('\0');
    Check(datagram);
}

const fuzz::Row kRows[] = {Datagram, SealedBody};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
