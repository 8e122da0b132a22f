/*
 * Answers a GET or HEAD for a BodySource: it resolves Range against If-Range, builds status and
 * headers, and wraps the chosen byte window in a BodyCursor for streamed or raw delivery.
 */
#include "devserver/body_response.h"

#include <fmt/format.h>

#include "devserver/byte_range.h"

namespace devserver {

void respondWithBody(Exchange& exchange, std::unique_ptr<BodySource> body,
                     const Delivery& delivery) {
    if (!exchange.isGetOrHead()) {
        exchange.refuseMethod("GET, HEAD");
        return;
    }
    uint64_t size = body->size();
    const std::string etag = body->etag();
    const std::string lastModified = body->lastModified();
    const std::string_view ifRange = exchange.requestHeader("If-Range");
    // A present If-Range that does not hold skips resolveRange, so the Range header is not
    // applied.
    RangeAnswer range = ifRange.empty() || ifRangeHolds(ifRange, etag, lastModified)
                            ? resolveRange(exchange.requestHeader("Range"), size)
                            : RangeAnswer{};
    if (range.kind == RangeKind::Unsatisfiable) {
        exchange.setResponseHeader("Content-Range", fmt::format("bytes */{}", size));
        exchange.respondPage(SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
        return;
    }
    ResponseHead head;
    head.headers = {{"Content-Type", body->contentType()}, {"Accept-Ranges", "bytes"}};
    if (!etag.empty()) {
        head.headers.emplace_back("ETag", etag);
    }
    if (!lastModified.empty()) {
        head.headers.emplace_back("Last-Modified", lastModified);
    }
    // A whole answer is reset to bytes 0 to size; a partial one gets 206 with inclusive bounds,
    // e.g. first 100, length 50, size 1000 give "bytes 100-149/1000".
    if (range.kind == RangeKind::Whole) {
        range = {RangeKind::Whole, 0, size};
    } else {
        head.status = SOUP_STATUS_PARTIAL_CONTENT;
        head.headers.emplace_back(
            "Content-Range",
            fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - 1, size));
    }
    BodyCursor cursor(std::move(body), range.first, range.length);
    bool headOnly = exchange.method() == "HEAD";
    if (delivery.mode == Delivery::Mode::Normal) {
        streamResponse(exchange.message(), head, std::move(cursor), headOnly);
    } else {
        sendRawResponse(exchange.message(), head, std::move(cursor), headOnly, delivery);
    }
}

}  // namespace devserver
