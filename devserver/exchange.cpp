/*
 * Wraps one libsoup server message. The constructor copies the method, path and query out of it,
 * and the respond helpers set the status and a copied body on the same message.
 */
#include "devserver/exchange.h"

#include <fmt/format.h>

namespace devserver {

Exchange::Exchange(SoupServerMessage* message, ServerContext& context)
    : m_message(message), m_context(context), m_method(soup_server_message_get_method(message)) {
    GUri* uri = soup_server_message_get_uri(message);
    m_path = g_uri_get_path(uri);
    // The query stays empty when the URI has none, since g_uri_get_query returns null then.
    if (const char* query = g_uri_get_query(uri)) {
        m_query = query;
    }
}

bool Exchange::isGetOrHead() const {
    return m_method == "GET" || m_method == "HEAD";
}

std::string_view Exchange::requestHeader(const char* name) const {
    const char* value =
        soup_message_headers_get_one(soup_server_message_get_request_headers(m_message), name);
    // A header sent with an empty value reads the same as an absent one.
    return value ? value : "";
}

void Exchange::setResponseHeader(const char* name, const std::string& value) {
    soup_message_headers_replace(soup_server_message_get_response_headers(m_message), name,
                                 value.c_str());
}

void Exchange::respond(int status, const char* contentType, std::string_view body) {
    soup_server_message_set_status(m_message, static_cast<guint>(status), nullptr);
    // SOUP_MEMORY_COPY has libsoup copy the bytes, so body may point at a temporary such as the
    // page string built by respondPage.
    soup_server_message_set_response(m_message, contentType, SOUP_MEMORY_COPY, body.data(),
                                     body.size());
}

void Exchange::respondPage(int status) {
    // For 404 the title is "404 Not Found", with the phrase taken from libsoup. It fills both the
    // title and the heading.
    std::string title = fmt::format("{} {}", status, soup_status_get_phrase(status));
    respond(status, "text/html; charset=utf-8",
            fmt::format("<!DOCTYPE html>\n<html><head><title>{0}</title></head>"
                        "<body><h1>{0}</h1></body></html>\n",
                        title));
}

void Exchange::refuseMethod(const char* allowed) {
    // soup_message_headers_replace drops any earlier Allow value instead of adding a second one.
    setResponseHeader("Allow", allowed);
    respondPage(SOUP_STATUS_METHOD_NOT_ALLOWED);
}

}  // namespace devserver
