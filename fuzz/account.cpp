// The relay library's aggregate cloud information of a device, as the account requests
// read it: the device list and relay settings handed out, then released twice.
#include "FuzzSupport.h"

#include "OzidDeviceAPI.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::string text = in.Rest();
    DWORD count = 0;
    OzidDeviceRecord** devices = nullptr;
    OzidCloudInfo info{};
    DWORD deviceResult = 0, skyrelResult = 0;
    int deviceCode = 0, skyrelCode = 0;
    const int result = OzidAPIGetCloudInfo(text.c_str(), &count, &devices, &deviceResult, &deviceCode, &info,
                                           &skyrelResult, &skyrelCode);
    // A list is handed out only with the devices it counts.
    if ((count == 0) != (devices == nullptr) || (result == OZID_RESULT_BAD_REPLY && count != 0))
        abort();
    for (DWORD i = 0; i < count; ++i)
        if (!devices[i] || devices[i]->nListKind != 1)
            abort();
    for (DWORD i = 0; i < info.dwLanIPv4Count; ++i)
        if (!info.lppLanIPv4[i] || !info.lppLanIPv4[i][0])
            abort();
    FreeOzidDeviceInfoList(count, &devices);
    FreeOzidDeviceInfoList(count, &devices);
    FreeOzidCloudInfo(&info);
    FreeOzidCloudInfo(&info);
    return 0;
}
