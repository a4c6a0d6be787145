// The WebDAV transport's readers of multistatus replies: the PROPFIND listing (first byte
// 0), the PROPPATCH check (first byte 1), the verdict of a DELETE, COPY or MOVE answered
// 207 (first byte 2), and the listing read as a folder's members (first byte 3: each
// item's href placed against the listed collection /dav/docs/); the rest of the input is
// the reply's body, handed over as the transport reads it.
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
    } else if (reader == 2) {
        // 0, -1, or a status outside 2xx: never a 2xx that would pass for done.
        const int result = DavMultiStatusFailure(body);
        if (result != 0 && result != -1 && (result < 100 || result > 999 || (result >= 200 && result <= 299)))
            abort();
    } else if (reader == 3) {
        if (auto list = ParseMultiStatus(body)) {
            std::wstring name;
            for (size_t i = 0; i < list->Count(); ++i) {
                const DavMember member = DavMemberOf(L"/dav/docs/", list->Item(i)->strHref, name);
                // A member's name is one name of this folder, never a way out of it.
                if (member == DavMember::Child && (name.empty() || name == L"." || name == L".." ||
                                                   name.find_first_of(L"/\\") != std::wstring::npos))
                    abort();
                if (member != DavMember::Child && !name.empty())
                    abort();
            }
        }
    }
    return 0;
}
