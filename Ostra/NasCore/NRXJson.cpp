#include "NRXJson.h"

#include "NRXText.h"
#include "Text.h"

#include <json/reader.h>

#include <cstring>
#include <exception>
#include <memory>

bool NRXParseJson(const char* body, Json::Value& root) {
    root = Json::Value();
    if (!body)
        return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(body, body + strlen(body), &root, &errors);
    } catch (const std::exception&) {
        // The reader gives up on pathologically deep nesting by throwing.
        root = Json::Value();
        return false;
    }
}

const Json::Value* NRXJsonMember(const Json::Value& object, const char* name) {
    if (!name || !object.isObject())
        return nullptr;
    const Json::Value* member = object.find(name, name + strlen(name));
    return member && !member->isNull() ? member : nullptr;
}

std::string NRXJsonString(const Json::Value& object, const char* name) {
    const Json::Value* m = NRXJsonMember(object, name);
    if (!m)
        return {};
    switch (m->type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return m->asString();
    default:
        return {};
    }
}

std::wstring NRXJsonText(const Json::Value& object, const char* name, size_t capacity) {
    const std::string text = NRXJsonString(object, name);
    if (capacity == 0)
        return win32::Utf8ToWide(text);
    return NRXUtf8ToWideBounded(text, capacity);
}

bool NRXJsonBool(const Json::Value& object, const char* name) {
    const Json::Value* m = NRXJsonMember(object, name);
    if (!m)
        return false;
    switch (m->type()) {
    case Json::booleanValue:
        return m->asBool();
    case Json::stringValue:
        return m->asString() == "true";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return NRXJsonValueToInt64(*m) != 0;
    default:
        return false;
    }
}
