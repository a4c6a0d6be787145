// The EXIF reader of imported pictures: the whole input is the file's first bytes, handed
// over with their exact length, as the picture import reads them.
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
    return 0;
}
