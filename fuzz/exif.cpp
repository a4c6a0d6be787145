// The EXIF reader of imported pictures and of the picture stand-in's property items: the
// whole input is the file's first bytes, handed over with their exact length.
#include "FuzzSupport.h"

#include "ExifInfo.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VExifInfo info{};
    if (VGetExifInfo(data, static_cast<DWORD>(size), &info) == 0) {
        // Every text handed out ends with its terminator (a read past it is a report).
        for (const char* text : {info.pszMake, info.pszModel, info.pszDateTime, info.pszDateTimeOriginal,
                                 info.pszImageDescription})
            if (text)
                (void)strlen(text);
    }
    VFreeExifInfo(&info);
    std::vector<VExifItem> items;
    VGetExifItems(data, static_cast<DWORD>(size), items);
    return 0;
}
