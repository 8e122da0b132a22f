/*
 * Maps a request path to one handler by picking the longest route prefix that covers the path at a
 * segment boundary, with "/" catching everything else. It also returns the part of the path after
 * that prefix.
 */
#include "devserver/routes.h"

#include <array>

namespace devserver {
namespace {

struct Route {
    std::string_view prefix;
    RouteHandler handler;
};

// Every route of the server.
constexpr std::array kRoutes{
    Route{"/", handleStaticFile},
    Route{"/fault", handleFault},
    Route{kRequestLogPath, handleRequestLog},
    Route{"/collection/biz/upload", handleCollectionUpload},
    Route{"/_collection", handleCollectionLog},
    Route{"/mp/collect", handleAnalyticsCollect},
    Route{"/_analytics", handleAnalyticsLog},
};

// Except for "/", a prefix must end at a segment boundary: "/fault" covers "/fault" and "/fault/x"
// but not "/faulty".
bool covers(std::string_view prefix, std::string_view path) {
    if (prefix == "/") {
        return true;
    }
    return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

}  // namespace

std::pair<RouteHandler, std::string_view> findRoute(std::string_view path) {
    // Starting at the "/" route, which covers any path, means some handler is always found. The
    // strict ">" keeps the earlier entry on a tie.
    const Route* best = &kRoutes.front();
    for (const Route& route : kRoutes) {
        if (covers(route.prefix, path) && route.prefix.size() > best->prefix.size()) {
            best = &route;
        }
    }
    // Static files keep the whole path, such as "/a.txt". For "/_collection/clear" the rest is
    // "/clear".
    size_t skipped = best->prefix == "/" ? 0 : best->prefix.size();
    return {best->handler, path.substr(skipped)};
}

}  // namespace devserver
