// The account's device list as the add-NAS list gets it: the service's reply read as the
// device requests read it, then ordered and made into entries. The first byte is the list
// the reply answers (1 own, 2 shared, 3 organisations), the second the controller's region.
#include "FuzzSupport.h"

#include "AccountDevices.h"
#include "AccountJson.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int kind = 1 + in.Byte() % 3;
    const int region = in.Byte() % 4;
    const std::string body = in.Rest();
    COzidGetAllDeviceInfoJson parser;
    if (parser.Parser(body.c_str(), kind) != 1)
        return 0;
    std::vector<const OzidDeviceRecord*> records;
    for (const OzidDeviceRecord& device : parser.m_Devices)
        records.push_back(&device);
    const auto ordered = OrderAccountDevices(records.data(), static_cast<DWORD>(records.size()));
    // Every device once, none made up.
    if (ordered.size() != records.size())
        abort();
    for (const OzidDeviceRecord* device : ordered) {
        NasFinderEntry entry;
        FillAccountDeviceEntry(*device, region, entry);
        if (entry.nRelation != kind || entry.nItem32Value != 1 || entry.strMac.Find(L':') >= 0 ||
            entry.strCloudName.IsEmpty() || entry.strOrganization.IsEmpty() ||
            (kind == 2 && !entry.strFirmware.IsEmpty()))
            abort();
    }
    return 0;
}
