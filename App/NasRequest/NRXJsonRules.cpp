#include "NRXJsonRules.h"

#include "Text.h"

#include <cmath>
#include <limits>

namespace {

template <class T> T ReadNumber(const Json::Value& object, const char* name) {
    const Json::Value* m = NRXJsonMember(object, name);
    if (!m)
        return 0;
    switch (m->type()) {
    case Json::booleanValue:
        return m->asBool() ? 1 : 0;
    case Json::intValue: {
        const Json::Int64 v = m->asInt64();
        if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
            return static_cast<T>(v);
        break;
    }
    case Json::uintValue: {
        const Json::UInt64 v = m->asUInt64();
        if (v <= static_cast<Json::UInt64>(std::numeric_limits<T>::max()))
            return static_cast<T>(v);
        break;
    }
    case Json::realValue: {
        const double d = std::trunc(m->asDouble());
        // The bounds are exact powers of two, so the comparison is exact in double.
        if (!std::isnan(d) && d >= -std::ldexp(1.0, std::numeric_limits<T>::digits) &&
            d < std::ldexp(1.0, std::numeric_limits<T>::digits))
            return static_cast<T>(d);
        break;
    }
    default:
        break;
    }
    throw CNRXMemberTypeError{name};
}

} // namespace

bool NRXJsonPresent(const Json::Value& object, const char* name) {
    return NRXJsonMember(object, name) != nullptr;
}

int NRXJsonNum(const Json::Value& object, const char* name) {
    return ReadNumber<int32_t>(object, name);
}

int64_t NRXJsonNum64(const Json::Value& object, const char* name) {
    return ReadNumber<int64_t>(object, name);
}

int NRXJsonFlag(const Json::Value& object, const char* name) {
    return NRXJsonNum(object, name) == 1 ? 1 : 0;
}

std::string NRXJsonTextRule(const Json::Value& object, const char* name) {
    const Json::Value* m = NRXJsonMember(object, name);
    if (m && (m->isArray() || m->isObject()))
        throw CNRXMemberTypeError{name};
    return NRXJsonString(object, name);
}

std::wstring NRXJsonTextN(const Json::Value& object, const char* name, size_t capacity) {
    return NRXUtf8ToWideBounded(NRXJsonTextRule(object, name), capacity);
}

const Json::Value* NRXJsonArray(const Json::Value& object, const char* name) {
    const Json::Value* member = NRXJsonMember(object, name);
    return member && member->isArray() ? member : nullptr;
}

const Json::Value* NRXJsonObject(const Json::Value& object, const char* name) {
    const Json::Value* member = NRXJsonMember(object, name);
    return member && member->isObject() ? member : nullptr;
}

std::wstring NRXJsonConv(const Json::Value& object, const char* name, size_t capacity) {
    return NRXJsonTextN(object, name, capacity < 2048 ? capacity : 2048);
}

void JsonGetWideString(const Json::Value& object, const char* name, LPWSTR out) {
    if (!out)
        return;
    out[0] = 0;
    if (!name || !NRXJsonPresent(object, name))
        return;
    const std::wstring text = NRXUtf8ToWideBounded(NRXJsonString(object, name), JSON_WIDE_STRING_MAX);
    text.copy(out, text.size());
    out[text.size()] = 0;
}
