// The JSON readers of the NAS replies, shared by the parsers of the file-access library
// and of the main program. The root of a reply may be any JSON value; these readers never
// throw, whatever type a member has.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>

// The base of the polymorphic JSON parsers.
class CNRXJsonParser {
public:
    virtual ~CNRXJsonParser() = default;
    virtual int Parser(const char* body) = 0;
};

// The body parsed into root; false when it is not JSON (an empty body included).
bool NRXParseJson(const char* body, Json::Value& root);
// The member when the value is an object holding it and it is not null, else null.
const Json::Value* NRXJsonMember(const Json::Value& object, const char* name);
// A member's text: a string as it is, a number or boolean as its decimal or "true" /
// "false", anything else empty.
std::string NRXJsonString(const Json::Value& object, const char* name);
// A member's text converted from UTF-8 when it fits `capacity` characters with its
// terminator, else empty (0: no limit).
std::wstring NRXJsonText(const Json::Value& object, const char* name, size_t capacity = 0);
// A boolean member, a string "true", or a non-zero number.
bool NRXJsonBool(const Json::Value& object, const char* name);
