/*
 * Keeps every request the framer produced, tagged with the listener it came in on, and serializes
 * them as a JSON array in arrival order. Requests to the log endpoint itself are not stored, so
 * reading or clearing the log leaves no entries behind. Strings become valid UTF-8 before they are
 * written, and the stored body is always given as base64. It is also given as text when it is
 * UTF-8.
 */
#include "devserver/request_log.h"

#include <glib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

#include "utility/c_handles.h"

namespace devserver {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

bool isLogPath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view logPath = kRequestLogPath;
    // The query is ignored, and the prefix must end at a '/' or at the end of the path. A path
    // that merely continues the endpoint's name with more letters is still logged.
    return path.starts_with(logPath) &&
           (path.size() == logPath.size() || path[logPath.size()] == '/');
}

bool isText(const std::string& bytes) {
    // GLib treats a NUL byte as invalid here, so a body containing one is reported only in base64.
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

// JSON strings must be UTF-8; a header in another encoding keeps what can be shown.
void writeText(JsonWriter& writer, const std::string& text) {
    if (isText(text)) {
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        return;
    }
    // Invalid sequences are replaced instead of dropping the whole string.
    utility::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    writer.String(valid.get());
}

void writeEntry(JsonWriter& writer, const std::string& listener, const RecordedRequest& request) {
    writer.StartObject();
    writer.Key("method");
    writeText(writer, request.method);
    writer.Key("path");
    writeText(writer, request.target);
    writer.Key("version");
    writeText(writer, request.version);
    writer.Key("listener");
    writeText(writer, listener);
    writer.Key("headers");
    writer.StartArray();
    // Pairs in an array instead of an object, so duplicate names and their order survive.
    for (const auto& [name, value] : request.headers) {
        writer.StartArray();
        writeText(writer, name);
        writeText(writer, value);
        writer.EndArray();
    }
    writer.EndArray();
    writer.Key("body_size");
    // The full received size, which can be larger than the stored body after the framer's limit.
    writer.Uint64(request.bodySize);
    writer.Key("body_base64");
    utility::GCharPtr encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(request.body.data()), request.body.size()));
    writer.String(encoded.get());
    if (isText(request.body)) {
        writer.Key("body");
        writeText(writer, request.body);
    }
    writer.EndObject();
}

}  // namespace

void RequestLog::add(const std::string& listener, RecordedRequest request) {
    if (!isLogPath(request.target)) {
        m_entries.push_back({listener, std::move(request)});
    }
}

std::string RequestLog::toJson() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const Entry& entry : m_entries) {
        writeEntry(writer, entry.listener, entry.request);
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace devserver
