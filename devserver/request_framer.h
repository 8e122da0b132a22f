#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request exactly as it came over the wire: header names keep their spelling and order.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as in the request line
    std::string version;
    HeaderList headers;
    std::string body;       // at most the framer's body limit
    uint64_t bodySize = 0;  // every body byte received, kept or not
};

// Cuts the byte stream of one client connection into requests. It sees the bytes before the
// HTTP server parses them, so a request is complete here by the time its handler runs.
class RequestFramer {
  public:
    using Sink = std::function<void(RecordedRequest&&)>;

    static constexpr size_t kHeadLimit = 64 * 1024;
    static constexpr size_t kChunkLineLimit = 4096;

    explicit RequestFramer(Sink sink, uint64_t bodyLimit = 16 * 1024 * 1024)
        : m_sink(std::move(sink)), m_bodyLimit(bodyLimit) {}

    // Takes the connection's next bytes. False once they stopped being HTTP requests; nothing
    // after that point is recorded.
    bool feed(std::string_view bytes);

  private:
    enum class State {
        RequestLine,
        HeaderLine,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailer,
        Broken,
    };

    std::string_view takeLine(std::string_view bytes);
    std::string_view takeBody(std::string_view bytes);
    size_t lineLimit() const;
    void onLine(std::string_view line);
    void onRequestLine(std::string_view line);
    void onHeaderLine(std::string_view line);
    void onChunkSize(std::string_view line);
    void startBody();
    void emit();

    Sink m_sink;
    uint64_t m_bodyLimit;
    State m_state = State::RequestLine;
    std::string m_line;
    size_t m_headBytes = 0;
    uint64_t m_remaining = 0;
    RecordedRequest m_request;
};

}  // namespace devserver
