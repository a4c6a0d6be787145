// A picture's property items: the entries of a JPEG's EXIF block, as the file-access
// library's EXIF reader walks them.
#include "GdiPlusInternal.h"

#include "ExifInfo.h"

namespace gdiplus {

std::vector<Property> ReadProperties(const uint8_t* data, size_t size) {
    std::vector<Property> properties;
    std::vector<VExifItem> items;
    if (!data || size > 0xFFFFFFFFu || VGetExifItems(data, static_cast<DWORD>(size), items) != 0)
        return properties;
    properties.reserve(items.size());
    for (VExifItem& item : items) {
        Property p;
        p.id = item.wTag;
        p.type = item.wType;
        p.value = std::move(item.value);
        properties.push_back(std::move(p));
    }
    return properties;
}

} // namespace gdiplus
