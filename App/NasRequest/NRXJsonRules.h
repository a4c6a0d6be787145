// The reading rules of the program's reply parsers, each named as the parsers use it:
//   present  the member exists in its object and is not null (NRXJsonMember)
//   int      NRXGetJsonInt with the parser's default; int64 NRXGetJsonInt64
//   num      the member's own integer: an integer or real in the 32-bit range (a real cut
//            toward zero), a boolean 0 or 1, null 0
//   num64    the same in 64 bits
//   bool     a non-zero number or true 1; zero, false or null 0 (NRXJsonBool)
//   flag     num compared with 1
//   text     a string as it is, a number in its decimal form, a boolean "true"/"false",
//            a missing or null member empty
//   text(N)  text converted to wide text for a field of N characters with its
//            terminator; empty when it does not fit
//   atoi64   a text read as a signed 64-bit decimal number (NRXReadDecimal)
// A member of a type its rule cannot read (a string or array where num is read, an array
// or object where text is read) ends the parse: the readers throw
// CNRXMemberTypeError, and each Parser answers -1 for it.
#pragma once

#include "NRXJson.h"
#include "NRXText.h"
#include "WinTypes.h"

#include <json/value.h>

#include <cstdint>
#include <string>

struct CNRXMemberTypeError {
    const char* member;
};

bool NRXJsonPresent(const Json::Value& object, const char* name);
int NRXJsonNum(const Json::Value& object, const char* name);
int64_t NRXJsonNum64(const Json::Value& object, const char* name);
int NRXJsonFlag(const Json::Value& object, const char* name);
std::string NRXJsonTextRule(const Json::Value& object, const char* name);
std::wstring NRXJsonTextN(const Json::Value& object, const char* name, size_t capacity);

// A member that is an array, or an object; else null.
const Json::Value* NRXJsonArray(const Json::Value& object, const char* name);
const Json::Value* NRXJsonObject(const Json::Value& object, const char* name);
// The list replies' text rule: the text converted when it needs 1 to 2048 characters with
// its terminator, and only when it fits a field of `capacity` (at most 2048); else empty.
std::wstring NRXJsonConv(const Json::Value& object, const char* name, size_t capacity = 2048);

// The frame of every Parser: the body parsed, its root object read by `read` (which
// answers the parser's result). -1 when the body is not JSON or a member has a type its
// rule cannot read; `nonObject` when the root is no object.
template <class Read> int NRXReadReply(const char* body, int nonObject, Read read) {
    Json::Value root;
    if (!NRXParseJson(body, root))
        return -1;
    if (!root.isObject())
        return nonObject;
    try {
        return read(root);
    } catch (const CNRXMemberTypeError&) {
        return -1;
    }
}

// The account-service replies' string reader: the member's text as wide text into a buffer
// of at least 2048 characters when the member is present and its text needs between 1 and
// 2048 characters with its terminator; else the empty text. A null buffer is left alone.
void JsonGetWideString(const Json::Value& object, const char* name, LPWSTR out);
#define JSON_WIDE_STRING_MAX 2048
