// The WebDAV transport's readers of multistatus replies: the PROPFIND listing (first byte
// 0) and the PROPPATCH check (first byte 1); the rest of the input is the reply's body,
// handed over as the transport reads it.
#include "FuzzSupport.h"

#include "DavXml.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t reader = in.Byte();
    const std::string body = in.Rest();
    if (reader == 0) {
        if (auto list = ParseMultiStatus(body)) {
            // Every text of an item is cut at 511 characters.
            for (size_t i = 0; i < list->Count(); ++i) {
                const DavResourceItem* item = list->Item(i);
                if (!item || item->strHref.size() > 511 || item->strCreationDate.size() > 511 ||
                    item->strLastModified.size() > 511 || item->strServerLastModified.size() > 511)
                    abort();
            }
        }
    } else if (reader == 1) {
        const int result = CheckPropPatchReply(body);
        if (result != 0 && result != -1)
            abort();
    }
    return 0;
}
