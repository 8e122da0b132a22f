#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <string_view>

#include "devserver/request_log.h"

namespace devserver {

// What every route may reach besides its request.
struct ServerContext {
    std::string rootDir;
    std::shared_ptr<RequestLog> log;
};

// One request being answered.
class Exchange {
  public:
    Exchange(SoupServerMessage* message, ServerContext& context);

    SoupServerMessage* message() const { return m_message; }
    ServerContext& context() const { return m_context; }
    std::string_view method() const { return m_method; }
    bool isGetOrHead() const;
    // The path as sent, still percent-encoded, and the query without its "?".
    std::string_view path() const { return m_path; }
    std::string_view query() const { return m_query; }
    // Empty when the request has no such header.
    std::string_view requestHeader(const char* name) const;
    void setResponseHeader(const char* name, const std::string& value);

    void respond(int status, const char* contentType, std::string_view body);
    // A small HTML page naming the status, as web servers send with errors.
    void respondPage(int status);
    // 405 with the allowed methods.
    void refuseMethod(const char* allowed);

  private:
    SoupServerMessage* m_message;
    ServerContext& m_context;
    std::string m_method;
    std::string m_path;
    std::string m_query;
};

}  // namespace devserver
