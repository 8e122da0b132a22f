#pragma once

#include <string>
#include <vector>

#include "devserver/request_framer.h"

namespace devserver {

// Every request the server received, in the order they were complete, for tests to read.
class RequestLog {
  public:
    // `listener` names the port the request came in on ("http", "https", ...). Requests for the
    // log itself are left out.
    void add(const std::string& listener, RecordedRequest request);
    void clear() { m_entries.clear(); }
    // A JSON array: method, path, version, listener, headers as [name, value] pairs, body_size,
    // body_base64, and body when the body is text.
    std::string toJson() const;

  private:
    struct Entry {
        std::string listener;
        RecordedRequest request;
    };

    std::vector<Entry> m_entries;
};

// The log's own path; everything under it belongs to the log.
inline constexpr const char* kRequestLogPath = "/_requests";

}  // namespace devserver
