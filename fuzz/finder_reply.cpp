// The reply a NAS sends to the finder probe, as it arrives from any host of the LAN: the
// whole input is the datagram, handed over with its exact length.
#include "FuzzSupport.h"

#include "FinderReply.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<BYTE> reply(data, data + size);
    NasFinderEntry entry;
    if (ParseFinderReply(0x0A000001, reply.data(), static_cast<int>(reply.size()), &entry)) {
        // A parsed reply always names the address it came from and a MAC address.
        if (entry.strAddress != L"10.0.0.1" || entry.strMac.GetLength() != 17)
            abort();
    }
    // The item readers on their own, with a short buffer, the tag from the first byte.
    WCHAR text[8];
    const DWORD tag = size > 0 ? data[0] : 1;
    const int chars = GetFinderItemText(reply.data(), static_cast<int>(reply.size()), tag, text, 8);
    if (chars < 0 || chars > 7 || (chars < 8 && text[chars] != 0))
        abort();
    BYTE bytes[4];
    if (GetFinderItem(reply.data(), static_cast<int>(reply.size()), 553, bytes, sizeof(bytes)) > 4)
        abort();
    return 0;
}
