/*
 * Serves the request-log endpoint: reading the log, clearing it, and refusing other methods or
 * unknown subpaths.
 */
#include "devserver/routes.h"

namespace devserver {

// GET lists the recorded requests; DELETE, or GET of /clear, forgets them.
void handleRequestLog(Exchange& exchange, std::string_view rest) {
    RequestLog& log = *exchange.context().log;
    if (rest.empty() && exchange.method() == "GET") {
        exchange.respond(SOUP_STATUS_OK, "application/json", log.toJson());
    } else if ((rest.empty() && exchange.method() == "DELETE") ||
               (rest == "/clear" && exchange.method() == "GET")) {
        log.clear();
        // Status 204 is set with no body to report the clear.
        soup_server_message_set_status(exchange.message(), SOUP_STATUS_NO_CONTENT, nullptr);
    } else if (rest.empty() || rest == "/clear") {
        // A known path with the wrong method is refused with the methods that path accepts.
        exchange.refuseMethod(rest.empty() ? "GET, DELETE" : "GET");
    } else {
        exchange.respondPage(SOUP_STATUS_NOT_FOUND);
    }
}

}  // namespace devserver
