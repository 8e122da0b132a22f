/*
 * Serves files under the root directory for every path no other route claims, answering 404 when
 * openRootFile returns nothing.
 */
#include "devserver/body_response.h"
#include "devserver/routes.h"

namespace devserver {

void handleStaticFile(Exchange& exchange, std::string_view rest) {
    std::unique_ptr<BodySource> body = openRootFile(exchange.context().rootDir, rest);
    if (!body) {
        exchange.respondPage(SOUP_STATUS_NOT_FOUND);
        return;
    }
    respondWithBody(exchange, std::move(body), {});
}

}  // namespace devserver
