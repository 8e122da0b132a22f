#include <memory>
#include <string>

#include "devserver/body_response.h"
#include "utility/c_handles.h"

namespace devserver {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

// Keeps one piece queued for the connection; the body forgets pieces once written, so a large
// file costs one piece of memory.
class StreamedBody {
  public:
    StreamedBody(SoupServerMessage* message, BodyCursor cursor)
        : m_message(message), m_cursor(std::move(cursor)) {}

    void appendNext() {
        SoupMessageBody* body = soup_server_message_get_response_body(m_message);
        if (m_cursor.remaining() == 0) {
            soup_message_body_complete(body);
            return;
        }
        if (!m_cursor.next(kPieceBytes, m_piece)) {
            abandon();
            return;
        }
        // The piece is written before wrote-chunk asks for the next one, so the buffer can be
        // lent instead of copied: no fresh allocation per piece.
        soup_message_body_append(body, SOUP_MEMORY_STATIC, m_piece.data(), m_piece.size());
    }

    static void onWroteChunk(SoupServerMessage*, gpointer self) {
        static_cast<StreamedBody*>(self)->appendNext();
    }

    static void destroy(gpointer self) {
        std::unique_ptr<StreamedBody>(static_cast<StreamedBody*>(self));
    }

  private:
    // The length is promised already: closing is the only way left to say the bytes are gone.
    void abandon() {
        utility::GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(m_message));
        if (stream) {
            g_io_stream_close(stream.get(), nullptr, nullptr);
        }
    }

    SoupServerMessage* m_message;
    BodyCursor m_cursor;
    std::string m_piece;
};

}  // namespace

void streamResponse(SoupServerMessage* message, const ResponseHead& head, BodyCursor cursor,
                    bool headOnly) {
    soup_server_message_set_status(message, static_cast<guint>(head.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : head.headers) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    soup_message_headers_set_content_length(headers, static_cast<goffset>(cursor.remaining()));
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (headOnly || cursor.remaining() == 0) {
        soup_message_body_complete(body);
        return;
    }
    soup_message_body_set_accumulate(body, FALSE);
    auto streamed = std::make_unique<StreamedBody>(message, std::move(cursor));
    StreamedBody* raw = streamed.get();
    // The message owns the streamer: it lives exactly as long as the signal can fire.
    g_object_set_data_full(G_OBJECT(message), "devserver-streamed-body", streamed.release(),
                           StreamedBody::destroy);
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(StreamedBody::onWroteChunk), raw);
    raw->appendNext();
}

}  // namespace devserver
