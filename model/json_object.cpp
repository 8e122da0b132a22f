#include "model/json_object.h"

#include "utility/strings.h"

namespace json_object {

bool parse(std::string_view text, rapidjson::Document& document) {
    // The parser would take a zero byte for the end of the text; JSON never holds a raw one.
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
        text.data(), text.size());
    return !document.HasParseError() && document.IsObject();
}

bool stringMember(const rapidjson::Value& object, const char* name, std::wstring& out) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString()) {
        return false;
    }
    out = utility::utf8ToWide(
        std::string(member->value.GetString(), member->value.GetStringLength()));
    return true;
}

std::wstring anyAsString(const rapidjson::Value& object, const char* name) {
    std::wstring text;
    stringMember(object, name, text);
    return text;
}

}  // namespace json_object
