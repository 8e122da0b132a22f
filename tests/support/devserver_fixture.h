#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace tarvik::test {

// One request as the devserver received it.
struct ServerRequest {
    std::string method;
    std::string path;      // with the query, as in the request line
    std::string listener;  // "http", "https", "https_wrong_host", ...
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;

    // The first value of a header, names compared without case; empty when absent.
    std::string header(const std::string& name) const;
};

// One batch the collection endpoint received; `verdict` is "ok" or why it was refused.
struct CollectionBatch {
    std::string timestamp;  // the request's headers
    std::string signature;
    std::string verdict;
    std::string body;
};

// One event the analytics endpoint received.
struct AnalyticsEvent {
    std::string query;  // "measurement_id=...&api_secret=..."
    std::string body;
};

// A tarvik-devserver process of its own for the life of the object, with a temporary root folder
// for static files and (unless given) a temporary data folder for its CA and certificates.
// Throws std::runtime_error when the server does not come up.
class DevServer {
  public:
    explicit DevServer(std::string dataDir = {});
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // URLs on 127.0.0.1; `path` starts with "/".
    std::string httpUrl(const std::string& path) const;
    std::string httpsUrl(const std::string& path) const;
    std::string wrongHostUrl(const std::string& path) const;
    std::string expiredUrl(const std::string& path) const;
    std::string selfSignedUrl(const std::string& path) const;

    uint16_t port(const std::string& name) const;  // a port key of the state file
    const std::string& caFile() const { return m_caFile; }
    const std::string& serverCertFile() const { return m_serverCert; }
    const std::string& serverKeyFile() const { return m_serverKey; }
    const std::string& rootDir() const { return m_rootDir; }
    const std::string& dataDir() const { return m_dataDir; }
    pid_t pid() const { return m_process.pid(); }

    // Writes a file under the root, creating its folders; `relative` has no leading "/".
    void writeFile(const std::string& relative, const std::string& bytes) const;

    // Every request received since the start or the last clearRequests.
    std::vector<ServerRequest> requests() const;
    void clearRequests() const;

    // Telemetry received since the start or the last clearTelemetry.
    std::vector<CollectionBatch> collectionBatches() const;
    std::vector<AnalyticsEvent> analyticsEvents() const;
    void clearTelemetry() const;

  private:
    void waitForState();
    std::string url(const char* scheme, const std::string& portName, const std::string& path) const;

    TempDir m_temp;
    std::string m_rootDir;
    std::string m_dataDir;
    std::string m_stateFile;
    std::string m_stateJson;
    std::string m_caFile;
    std::string m_serverCert;
    std::string m_serverKey;
    ChildProcess m_process;
};

}  // namespace tarvik::test
