// The relay library's cloud information of a device: the account service's replies it
// gathered, put into one text as the program reads it.
#pragma once

#include <string>

namespace skyrel {

// One reply as it came: its body, its HTTP status and the transport's error text.
struct CloudPart {
    std::string data;
    int status = 0;
    std::string error;
};

// The "device_id" of the first device of a device-search reply, or empty.
std::string FirstDeviceId(const std::string& body);

// {"device": part, "network": part, "geo_info": part}, each part {"data", "status_code",
// "error"}; an absent part (null) is left out.
std::string ComposeCloudInfo(const CloudPart& device, const CloudPart* network, const CloudPart* geo);

} // namespace skyrel
