// The relay library's reading of the account service's device search: the first device's
// id it asks the network resources for, and the aggregate text it composes around the
// replies, which must stay JSON whatever the replies held.
#include "FuzzSupport.h"

#include "SkyrelCloudInfo.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::string body = in.Rest();
    const std::string id = skyrel::FirstDeviceId(body);
    skyrel::CloudPart device{body, 200, ""}, network{id, 404, body.substr(0, 64)};
    const std::string text = skyrel::ComposeCloudInfo(device, id.empty() ? nullptr : &network, nullptr);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject() ||
        !root["device"].isObject() || root.isMember("network") == id.empty())
        abort();
    return 0;
}
