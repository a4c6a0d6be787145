// The animated picture control's load of a block of picture data, as a caller hands it
// over: the block and a count of its bytes. Input: a byte giving how many bytes more than
// the block holds the count claims (0: exactly the block), then the block's data. A count
// past the block must be refused before a byte is read; with the exact count the data is
// read as the control reads a GIF or still picture.
#include "FuzzSupport.h"

#include "PictureEx.h"

#include "Memory.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t beyond = in.Byte();
    const std::string bytes = in.Rest();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block)
        return 0;
    if (!bytes.empty())
        memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    {
        CPictureEx picture;
        const BOOL loaded = picture.LoadFromMemory(block, static_cast<DWORD>(bytes.size() + beyond));
        if (loaded && (beyond != 0 || bytes.empty()))
            abort(); // a count past the block, or of no bytes, was believed
        picture.UnLoad();
    }
    GlobalFree(block);
    return 0;
}
