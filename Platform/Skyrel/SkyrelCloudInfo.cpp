#include "SkyrelCloudInfo.h"

#include <json/json.h>

#include <memory>

namespace skyrel {

std::string FirstDeviceId(const std::string& body) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors) || !root.isObject())
        return {};
    const Json::Value& result = root["result"];
    if (!root["code"].isIntegral() || root["code"].asLargestInt() != 0 || !result.isArray() || result.empty())
        return {};
    const Json::Value& first = result[0];
    if (!first.isObject() || !first["device_id"].isString())
        return {};
    return first["device_id"].asString();
}

std::string ComposeCloudInfo(const CloudPart& device, const CloudPart* network, const CloudPart* geo) {
    auto part = [](const CloudPart& p) {
        Json::Value v;
        v["data"] = p.data;
        v["status_code"] = p.status;
        v["error"] = p.error;
        return v;
    };
    Json::Value root(Json::objectValue);
    root["device"] = part(device);
    if (network)
        root["network"] = part(*network);
    if (geo)
        root["geo_info"] = part(*geo);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

} // namespace skyrel
