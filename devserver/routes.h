#pragma once

#include <string_view>
#include <utility>

#include "devserver/exchange.h"

namespace devserver {

// A route answers every path under its prefix; `rest` is the path after the prefix ("" or
// starting with "/"), still percent-encoded.
using RouteHandler = void (*)(Exchange& exchange, std::string_view rest);

// The route groups, one file each.
void handleStaticFile(Exchange& exchange, std::string_view rest);
void handleFault(Exchange& exchange, std::string_view rest);
void handleRequestLog(Exchange& exchange, std::string_view rest);
// Telemetry receivers and their records (telemetry_routes.cpp).
void handleCollectionUpload(Exchange& exchange, std::string_view rest);
void handleCollectionLog(Exchange& exchange, std::string_view rest);
void handleAnalyticsCollect(Exchange& exchange, std::string_view rest);
void handleAnalyticsLog(Exchange& exchange, std::string_view rest);

// The route of the longest prefix that covers `path` in whole segments, and the rest of it.
std::pair<RouteHandler, std::string_view> findRoute(std::string_view path);

}  // namespace devserver
