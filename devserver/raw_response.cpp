/*
 * Writes an HTTP/1.1 response by hand on a connection taken over from libsoup, so it can break the
 * rules on purpose. Depending on Delivery it cuts the body to half, pauses once midway, drips
 * small pieces, announces a wrong length, or appends junk bytes. RawResponse is a state machine
 * driven by advance(): each step starts one async write, timer or close. It releases its
 * unique_ptr into that callback, and the callback adopts it again and calls advance(). The object
 * is deleted only when the final close completes, or when a write's owner is dropped.
 */
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "devserver/body_response.h"
#include "utility/c_handles.h"

namespace devserver {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

bool isChunked(const Delivery& delivery) {
    return delivery.mode == Delivery::Mode::Chunked ||
           delivery.mode == Delivery::Mode::ChunkedDrop ||
           delivery.mode == Delivery::Mode::ChunkedCut;
}

// Picks the framing header by mode. Misframed announces delivery.contentLength instead of the real
// length. Every response asks to close, because RawResponse always closes the connection
// afterwards.
std::string rawHead(const ResponseHead& head, uint64_t length, const Delivery& delivery) {
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", head.status,
                                   soup_status_get_phrase(static_cast<guint>(head.status)));
    for (const auto& [name, value] : head.headers) {
        text += fmt::format("{}: {}\r\n", name, value);
    }
    if (isChunked(delivery)) {
        text += "Transfer-Encoding: chunked\r\n";
    } else if (delivery.mode == Delivery::Mode::Misframed) {
        text += fmt::format("Content-Length: {}\r\n", delivery.contentLength);
    } else {
        text += fmt::format("Content-Length: {}\r\n", length);
    }
    return text + "Connection: close\r\n\r\n";
}

// Writes one response over a stolen connection, then closes it. Whoever waits on the next step
// (a write, a timer, the close) owns the object, so it lives exactly as long as work is pending.
class RawResponse {
  public:
    using Owner = std::unique_ptr<RawResponse>;

    // For a head-only response, a zero send limit, no extra bytes and a final chunk counted as
    // already sent leave only the head to write.
    RawResponse(utility::GObjectPtr<GIOStream> stream, std::string head, BodyCursor cursor,
                const Delivery& delivery, bool headOnly)
        : m_stream(std::move(stream)),
          m_cursor(std::move(cursor)),
          m_delivery(delivery),
          m_head(std::move(head)),
          m_sendLimit(headOnly ? 0 : m_cursor.remaining()),
          m_extraLeft(headOnly ? 0 : delivery.extraBytes),
          m_finalChunkSent(headOnly) {
        // Example: with 1000 body bytes in Drop mode the limit becomes 500, so only half the body
        // goes out before the close.
        if (delivery.mode == Delivery::Mode::Drop || delivery.mode == Delivery::Mode::ChunkedDrop ||
            delivery.mode == Delivery::Mode::ChunkedCut) {
            m_sendLimit /= 2;
        }
        // Example: Stall mode with 1000 bytes keeps the limit at 1000 and pauses once after byte
        // 500.
        m_stallAt = m_sendLimit / 2;
    }

    static void advance(Owner self) {
        RawResponse& response = *self;
        if (!response.m_headSent) {
            response.m_headSent = true;
            // The head is moved out, so its buffer is not kept alive after it has been handed to
            // the write.
            write(std::move(self), std::exchange(response.m_head, {}));
        } else if (response.isMode(Delivery::Mode::Stall) && !response.m_stalled &&
                   response.m_sent == response.m_stallAt) {
            response.m_stalled = true;
            wait(std::move(self), response.m_delivery.delayMs);
        } else if (response.m_sent < response.m_sendLimit) {
            // Drip sets this after each piece, so the first piece goes out at once and every later
            // piece waits delayMs first.
            if (std::exchange(response.m_waitBeforePiece, false)) {
                wait(std::move(self), response.m_delivery.delayMs);
            } else {
                sendPiece(std::move(self));
            }
        } else if (response.isMode(Delivery::Mode::Chunked) && !response.m_finalChunkSent) {
            response.m_finalChunkSent = true;
            write(std::move(self), "0\r\n\r\n");
        } else if (response.m_extraLeft > 0) {
            size_t count =
                static_cast<size_t>(std::min<uint64_t>(response.m_extraLeft, kPieceBytes));
            response.m_extraLeft -= count;
            write(std::move(self), std::string(count, 'x'));
        } else {
            finish(std::move(self));
        }
    }

  private:
    bool isMode(Delivery::Mode mode) const { return m_delivery.mode == mode; }

    size_t nextPieceSize() const {
        // A pieceBytes of 0 is treated as 1, so Drip always makes progress.
        uint64_t limit = isMode(Delivery::Mode::Drip) ? std::max<uint32_t>(m_delivery.pieceBytes, 1)
                                                      : kPieceBytes;
        limit = std::min(limit, m_sendLimit - m_sent);
        if (isMode(Delivery::Mode::Stall) && !m_stalled) {
            // Clamping to the stall point makes m_sent land exactly on m_stallAt, which is the
            // equality advance() tests for.
            limit = std::min(limit, m_stallAt - m_sent);
        }
        return static_cast<size_t>(limit);
    }

    static void sendPiece(Owner self) {
        std::string piece;
        // When the cursor's next() returns false, the connection is closed at once.
        if (!self->m_cursor.next(self->nextPieceSize(), piece)) {
            finish(std::move(self));
            return;
        }
        self->m_sent += piece.size();
        self->m_waitBeforePiece = self->isMode(Delivery::Mode::Drip);
        if (self->isMode(Delivery::Mode::ChunkedCut) && self->m_sent == self->m_sendLimit) {
            // The last piece sent announces the rest of the body as well.
            piece = fmt::format("{:x}\r\n", piece.size() + self->m_cursor.remaining()) + piece;
        } else if (isChunked(self->m_delivery)) {
            piece = fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
        }
        write(std::move(self), std::move(piece));
    }

    static void write(Owner self, std::string bytes) {
        // The bytes live in the object because the async write reads them after this call returns.
        self->m_pending = std::move(bytes);
        GOutputStream* output = g_io_stream_get_output_stream(self->m_stream.get());
        // Released here so the pending write owns the object; onWritten adopts it again.
        RawResponse* pending = self.release();
        g_output_stream_write_all_async(output, pending->m_pending.data(),
                                        pending->m_pending.size(), G_PRIORITY_DEFAULT, nullptr,
                                        onWritten, pending);
    }

    static void onWritten(GObject* output, GAsyncResult* result, gpointer data) {
        Owner self(static_cast<RawResponse*>(data));
        if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(output), result, nullptr, nullptr)) {
            advance(std::move(self));
        } else {
            // A failed write, for example when the client went away, ends the response by closing
            // the connection.
            finish(std::move(self));
        }
    }

    static void wait(Owner self, uint32_t delayMs) {
        // The owner is boxed so it fits through a gpointer. onTimer moves it out, and deleteBox
        // then frees the empty box, or the whole response if the timer never fired.
        auto box = std::make_unique<Owner>(std::move(self));
        g_timeout_add_full(G_PRIORITY_DEFAULT, delayMs, onTimer, box.release(), deleteBox);
    }

    static gboolean onTimer(gpointer box) {
        advance(std::move(*static_cast<Owner*>(box)));
        return G_SOURCE_REMOVE;
    }

    // The temporary unique_ptr deletes the box, and the Owner inside it, on the spot.
    static void deleteBox(gpointer box) { std::unique_ptr<Owner>(static_cast<Owner*>(box)); }

    static void finish(Owner self) {
        GIOStream* stream = self->m_stream.get();
        g_io_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, onClosed, self.release());
    }

    static void onClosed(GObject* stream, GAsyncResult* result, gpointer data) {
        // Re-adopting the object here deletes it when this callback returns; close errors are
        // ignored.
        Owner self(static_cast<RawResponse*>(data));
        g_io_stream_close_finish(G_IO_STREAM(stream), result, nullptr);
    }

    utility::GObjectPtr<GIOStream> m_stream;
    BodyCursor m_cursor;
    Delivery m_delivery;
    std::string m_head;
    std::string m_pending;
    uint64_t m_sendLimit;
    uint64_t m_stallAt = 0;
    uint64_t m_sent = 0;
    uint64_t m_extraLeft;
    bool m_headSent = false;
    bool m_stalled = false;
    bool m_waitBeforePiece = false;
    bool m_finalChunkSent;
};

}  // namespace

void sendRawResponse(SoupServerMessage* message, const ResponseHead& head, BodyCursor cursor,
                     bool headOnly, const Delivery& delivery) {
    // Once stolen, the connection no longer belongs to libsoup. A null stream means there is
    // nothing to write to, so the request goes unanswered.
    utility::GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(message));
    if (!stream) {
        return;
    }
    // Measured before the cursor is moved into the response, so Content-Length is the full body
    // length even for HEAD and cut modes.
    std::string text = rawHead(head, cursor.remaining(), delivery);
    RawResponse::advance(std::make_unique<RawResponse>(std::move(stream), std::move(text),
                                                       std::move(cursor), delivery, headOnly));
}

}  // namespace devserver
