/*
 * Starts a tarvik-devserver child process and wraps its state file and control endpoints for
 * tests. The constructor lays out folders in a TempDir, launches the server with root, data and
 * state paths, and polls until the state file holds a JSON object. That object names a port for
 * each listener plus the CA, certificate and key files. URLs are built from those ports on
 * 127.0.0.1. The request, collection and analytics logs are read as JSON arrays from the plain
 * HTTP listener, and a DELETE on the same path clears each log. Transport errors, error statuses
 * and malformed logs throw std::runtime_error.
 */
#include "tests/support/devserver_fixture.h"

#include <curl/curl.h>
#include <glib.h>
#include <rapidjson/document.h>
#include <strings.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"

namespace tarvik::test {
namespace {

// Bounds how long waitForState waits for the state file.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// libcurl write callback. It returns the full byte count because returning less would make libcurl
// abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Throws on a transport error or on any status of 300 or above, so a redirect is reported rather
// than followed. Status stays 0 when no response arrived.
std::string fetch(const std::string& url, const char* method) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Sends the method verbatim, which is how clear calls issue DELETE.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    // Stops libcurl from using signals for its timeout.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    long status = 0;
    CURLcode result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status >= 300) {
        throw std::runtime_error(std::string(method) + " " + url + " failed: " +
                                 curl_easy_strerror(result) + ", status " + std::to_string(status));
    }
    return body;
}

// Builds the string with an explicit length because decoded bodies may contain NUL bytes.
std::string decodeBase64(const char* text) {
    gsize size = 0;
    std::unique_ptr<guchar, void (*)(gpointer)> bytes(g_base64_decode(text, &size), g_free);
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// Headers arrive as [name, value] pairs and keep their order. The body arrives base64-encoded, so
// binary bodies survive the JSON.
ServerRequest parseRequest(const rapidjson::Value& entry) {
    ServerRequest request;
    request.method = entry["method"].GetString();
    request.path = entry["path"].GetString();
    request.listener = entry["listener"].GetString();
    for (const rapidjson::Value& header : entry["headers"].GetArray()) {
        request.headers.emplace_back(header[0].GetString(), header[1].GetString());
    }
    request.body = decodeBase64(entry["body_base64"].GetString());
    return request;
}

}  // namespace

std::string ServerRequest::header(const std::string& name) const {
    for (const auto& [headerName, value] : headers) {
        // Compares names case-insensitively and returns the first match. A header sent with an
        // empty value looks the same as an absent one.
        if (strcasecmp(headerName.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

// Members are initialised in declaration order, so m_temp exists before its file() paths are
// taken, and m_process, declared last, is assigned in the body. An empty dataDir selects a
// temporary data folder.
DevServer::DevServer(std::string dataDir)
    : m_rootDir(m_temp.file("root")),
      m_dataDir(dataDir.empty() ? m_temp.file("data") : std::move(dataDir)),
      m_stateFile(m_temp.file("state.json")) {
    // The root folder must exist before the server is started with it.
    std::filesystem::create_directories(m_rootDir);
    m_process = ChildProcess({builtProgram("devserver/tarvik-devserver"), "--root", m_rootDir,
                              "--data", m_dataDir, "--state", m_stateFile},
                             true);
    waitForState();
}

// A half-written state file fails to parse and is retried every 10 ms. The loop throws early if
// the process exits and throws at the deadline otherwise.
void DevServer::waitForState() {
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    rapidjson::Document state;
    while (true) {
        std::string text = readHostFile(m_stateFile);
        if (!text.empty() && !state.Parse(text.c_str()).HasParseError() && state.IsObject()) {
            break;
        }
        std::string exit = m_process.exitDescription();
        if (!exit.empty()) {
            throw std::runtime_error("tarvik-devserver " + exit + " before it was listening");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("tarvik-devserver wrote no state file in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Keeps the raw JSON so port() can look up any listener name later.
    m_stateJson = readHostFile(m_stateFile);
    m_caFile = state["ca"].GetString();
    m_serverCert = state["server_cert"].GetString();
    m_serverKey = state["server_key"].GetString();
}

// Parses the stored JSON on every call and throws when the name is unknown. The value is narrowed
// to 16 bits.
uint16_t DevServer::port(const std::string& name) const {
    rapidjson::Document state;
    state.Parse(m_stateJson.c_str());
    if (!state.HasMember(name.c_str())) {
        throw std::runtime_error("the devserver has no port named " + name);
    }
    return static_cast<uint16_t>(state[name.c_str()].GetUint());
}

std::string DevServer::url(const char* scheme, const std::string& portName,
                           const std::string& path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port(portName)) + path;
}

std::string DevServer::httpUrl(const std::string& path) const {
    return url("http", "http", path);
}

std::string DevServer::httpsUrl(const std::string& path) const {
    return url("https", "https", path);
}

// Each of these helpers differs only in the state-file key of the listener it targets.
std::string DevServer::wrongHostUrl(const std::string& path) const {
    return url("https", "https_wrong_host", path);
}

std::string DevServer::expiredUrl(const std::string& path) const {
    return url("https", "https_expired", path);
}

std::string DevServer::selfSignedUrl(const std::string& path) const {
    return url("https", "https_self_signed", path);
}

// Creates any missing parent folders, so a relative path such as "a/b/c.txt" works on an empty
// root.
void DevServer::writeFile(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path path = std::filesystem::path(m_rootDir) / relative;
    std::filesystem::create_directories(path.parent_path());
    writeHostFile(path.string(), bytes);
}

// Each log entry becomes a ServerRequest. A response that is not a JSON array throws, quoting the
// response text.
std::vector<ServerRequest> DevServer::requests() const {
    std::string json = fetch(httpUrl("/_requests"), "GET");
    rapidjson::Document document;
    if (document.Parse(json.c_str()).HasParseError() || !document.IsArray()) {
        throw std::runtime_error("the devserver's request log is not a JSON array: " + json);
    }
    std::vector<ServerRequest> requests;
    for (const rapidjson::Value& entry : document.GetArray()) {
        requests.push_back(parseRequest(entry));
    }
    return requests;
}

void DevServer::clearRequests() const {
    fetch(httpUrl("/_requests"), "DELETE");
}

namespace {

rapidjson::Document fetchRecords(const std::string& url) {
    const std::string json = fetch(url, "GET");
    rapidjson::Document document;
    if (document.Parse(json.c_str()).HasParseError() || !document.IsArray()) {
        throw std::runtime_error(url + " is not a JSON array: " + json);
    }
    return document;
}

// Yields an empty string when the field is not a string, such as null.
std::string text(const rapidjson::Value& entry, const char* name) {
    return entry[name].IsString() ? entry[name].GetString() : "";
}

}  // namespace

// The brace list fills timestamp, signature, verdict and body in the struct's field order.
std::vector<CollectionBatch> DevServer::collectionBatches() const {
    const rapidjson::Document records = fetchRecords(httpUrl("/_collection"));
    std::vector<CollectionBatch> batches;
    for (const rapidjson::Value& entry : records.GetArray()) {
        batches.push_back({text(entry, "timestamp"), text(entry, "signature"),
                           text(entry, "verdict"), text(entry, "body")});
    }
    return batches;
}

std::vector<AnalyticsEvent> DevServer::analyticsEvents() const {
    const rapidjson::Document records = fetchRecords(httpUrl("/_analytics"));
    std::vector<AnalyticsEvent> events;
    for (const rapidjson::Value& entry : records.GetArray()) {
        events.push_back({text(entry, "query"), text(entry, "body")});
    }
    return events;
}

// Clears both telemetry logs with two separate requests, either of which may throw.
void DevServer::clearTelemetry() const {
    fetch(httpUrl("/_collection"), "DELETE");
    fetch(httpUrl("/_analytics"), "DELETE");
}

}  // namespace tarvik::test
