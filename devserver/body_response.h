#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devserver/body_source.h"
#include "devserver/exchange.h"

namespace devserver {

// How the bytes of a body reach the client.
struct Delivery {
    enum class Mode {
        Normal,       // Content-Length, streamed, connection kept
        Chunked,      // no Content-Length, chunked transfer encoding
        Drop,         // full length announced, half of it sent, then the connection closed
        Longer,       // `extraBytes` more sent than announced
        Stall,        // half sent, `delayMs` of silence, then the rest
        Drip,         // `pieceBytes` at a time, `delayMs` apart
        ChunkedDrop,  // chunked, whole chunks up to half of it, then the connection closed
        ChunkedCut,   // chunked, closed halfway through a chunk that announced the rest
        Misframed,    // `contentLength` announced as it is, whatever the body; the body sent whole
    };

    Mode mode = Mode::Normal;
    uint64_t extraBytes = 0;
    uint32_t pieceBytes = 0;
    uint32_t delayMs = 0;
    std::string contentLength = {};
};

// Status line and headers of a body response, before any framing header.
struct ResponseHead {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers GET and HEAD with `body`, honouring a single Range, delivered as asked.
void respondWithBody(Exchange& exchange, std::unique_ptr<BodySource> body,
                     const Delivery& delivery);

// A Content-Length response through the HTTP server, read from `cursor` piece by piece as the
// client takes it.
void streamResponse(SoupServerMessage* message, const ResponseHead& head, BodyCursor cursor,
                    bool headOnly);

// Takes the connection from the HTTP server and writes the response byte by byte as `delivery`
// says, then closes it: the only way to send what HTTP framing would not allow.
void sendRawResponse(SoupServerMessage* message, const ResponseHead& head, BodyCursor cursor,
                     bool headOnly, const Delivery& delivery);

}  // namespace devserver
