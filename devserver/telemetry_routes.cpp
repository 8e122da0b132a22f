// The maker's telemetry receivers: the collection endpoint, which checks each batch's timestamp
// and signature, and the analytics collector. Both keep what they received for tests to read.
#include <glib.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "devserver/routes.h"
#include "utility/c_handles.h"

namespace devserver {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The signed text is this prefix, then the timestamp header exactly as sent, then the unit count.
constexpr char kSignatureSalt[] = "quorbine*timestamp=";
// A batch stamped further than this from the server's clock is refused as a replay.
constexpr int64_t kTimestampToleranceMs = 10 * 60 * 1000;

// One record per POST to the upload route, kept whether the batch was accepted or refused.
struct CollectionBatch {
    std::string timestamp;
    std::string signature;
    std::string body;
    std::string verdict;  // "ok" or why the batch was refused
};

// `query` is the raw query string; `body` is the request body as bytes.
struct AnalyticsEvent {
    std::string query;
    std::string body;
};

// The server runs its routes on one thread; these live as long as the process.
std::vector<CollectionBatch> g_batches;
std::vector<AnalyticsEvent> g_events;

// A body with no bytes may give null data, so an empty string is used instead.
std::string requestBody(Exchange& exchange) {
    SoupMessageBody* body = soup_server_message_get_request_body(exchange.message());
    const utility::GBytesPtr bytes(soup_message_body_flatten(body));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

// Each digest byte becomes two lowercase hex digits, so MD5's 16 bytes give 32 characters.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    return hex;
}

// Only unsigned digit strings up to 18 long are accepted, which keeps stoll below the int64 limit
// of 19 digits. An empty header is refused.
bool parseTimestamp(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    value = std::stoll(text);
    return true;
}

// Checks run in this order: body, timestamp format, time window, signature. The first failure's
// reason becomes the verdict.
std::string judgeBatch(const CollectionBatch& batch) {
    rapidjson::Document document;
    // Iterative: a deeply nested body must not exhaust the server's stack.
    if (document.Parse<rapidjson::kParseIterativeFlag>(batch.body.data(), batch.body.size())
            .HasParseError() ||
        !document.IsArray() || document.Empty()) {
        return "body is not a non-empty JSON array";
    }
    int64_t timestamp = 0;
    if (!parseTimestamp(batch.timestamp, timestamp)) {
        return "bad timestamp header";
    }
    // Seconds are scaled to milliseconds so they compare with the header value.
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
    // The window is inclusive. With now at 5,000,000 ms, stamps from 4,400,000 through 5,600,000
    // pass.
    if (timestamp < now - kTimestampToleranceMs || timestamp > now + kTimestampToleranceMs) {
        return "timestamp out of range";
    }
    // The unit count is the element count times 1024, so a body of 3 elements gives 3072.
    const auto units = static_cast<int32_t>(document.Size() * 1024u);
    // The header text is used as sent, not the parsed number, so leading zeros change the
    // signature.
    const std::string source = fmt::format("{}{}{}", kSignatureSalt, batch.timestamp, units);
    // The signature has to equal the last 8 of the 32 hex digits.
    if (batch.signature != md5Hex(source).substr(24)) {
        return "signature mismatch";
    }
    return "ok";
}

// Text that is not valid UTF-8 is written as JSON null instead of a string.
void writeString(JsonWriter& writer, const char* key, const std::string& text) {
    writer.Key(key);
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    } else {
        writer.Null();
    }
}

// Lists every batch in arrival order with its headers, verdict and body.
std::string batchesJson() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const CollectionBatch& batch : g_batches) {
        writer.StartObject();
        writeString(writer, "timestamp", batch.timestamp);
        writeString(writer, "signature", batch.signature);
        writeString(writer, "verdict", batch.verdict);
        writeString(writer, "body", batch.body);
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

std::string eventsJson() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const AnalyticsEvent& event : g_events) {
        writer.StartObject();
        writeString(writer, "query", event.query);
        writeString(writer, "body", event.body);
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

// GET lists, DELETE or GET of /clear forgets, as the request log does.
template <typename Records>
void serveRecords(Exchange& exchange, std::string_view rest, Records& records,
                  std::string (*toJson)()) {
    // GET on the bare path lists the records. DELETE there, or GET on /clear, empties them and
    // answers 204. Any other method on those two paths gets 405 with the allowed methods, and
    // every other path gets 404.
    if (rest.empty() && exchange.method() == "GET") {
        exchange.respond(SOUP_STATUS_OK, "application/json", toJson());
    } else if ((rest.empty() && exchange.method() == "DELETE") ||
               (rest == "/clear" && exchange.method() == "GET")) {
        records.clear();
        soup_server_message_set_status(exchange.message(), SOUP_STATUS_NO_CONTENT, nullptr);
    } else if (rest.empty() || rest == "/clear") {
        exchange.refuseMethod(rest.empty() ? "GET, DELETE" : "GET");
    } else {
        exchange.respondPage(SOUP_STATUS_NOT_FOUND);
    }
}

}  // namespace

// Only POST on the exact path is accepted. The reply's code is 0 with "success" for an accepted
// batch, or 1 with the verdict otherwise.
void handleCollectionUpload(Exchange& exchange, std::string_view rest) {
    if (!rest.empty()) {
        exchange.respondPage(SOUP_STATUS_NOT_FOUND);
        return;
    }
    if (exchange.method() != "POST") {
        exchange.refuseMethod("POST");
        return;
    }
    CollectionBatch batch{std::string(exchange.requestHeader("timestamp")),
                          std::string(exchange.requestHeader("signature")),
                          requestBody(exchange),
                          {}};
    batch.verdict = judgeBatch(batch);
    const bool accepted = batch.verdict == "ok";
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("code");
    writer.Int(accepted ? 0 : 1);
    writeString(writer, "msg", accepted ? std::string("success") : batch.verdict);
    writer.EndObject();
    // The batch is stored with its verdict after the reply body is built, since that body reads
    // the verdict before the move.
    g_batches.push_back(std::move(batch));
    // An accepted batch gets 200 and a refused one 403, each with the same JSON shape.
    exchange.respond(accepted ? SOUP_STATUS_OK : SOUP_STATUS_FORBIDDEN, "application/json",
                     buffer.GetString());
}

void handleAnalyticsCollect(Exchange& exchange, std::string_view rest) {
    if (!rest.empty()) {
        exchange.respondPage(SOUP_STATUS_NOT_FOUND);
        return;
    }
    if (exchange.method() != "POST") {
        exchange.refuseMethod("POST");
        return;
    }
    // Each POST is stored with its query string and body unchanged, and the reply is an empty 204.
    g_events.push_back({std::string(exchange.query()), requestBody(exchange)});
    soup_server_message_set_status(exchange.message(), SOUP_STATUS_NO_CONTENT, nullptr);
}

void handleCollectionLog(Exchange& exchange, std::string_view rest) {
    serveRecords(exchange, rest, g_batches, batchesJson);
}

void handleAnalyticsLog(Exchange& exchange, std::string_view rest) {
    serveRecords(exchange, rest, g_events, eventsJson);
}

}  // namespace devserver
