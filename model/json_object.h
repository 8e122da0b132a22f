#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

// The reading side of the two remote documents (configuration and package description).
namespace json_object {

// True when `text` is valid UTF-8 JSON with an object at its root. Parsed without recursion, so
// deep nesting cannot exhaust the stack.
bool parse(std::string_view text, rapidjson::Document& document);

// The member `name` of `object` when it is a string, in wide text; nothing otherwise.
bool stringMember(const rapidjson::Value& object, const char* name, std::wstring& out);

// The member as text whatever it is: a string's text, empty for anything else.
std::wstring anyAsString(const rapidjson::Value& object, const char* name);

}  // namespace json_object
