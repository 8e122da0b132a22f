/*
 * Splits one connection's raw bytes into RecordedRequest values without depending on how the bytes
 * are split across reads. feed() alternates between takeLine, for request, header, chunk-size and
 * trailer lines, and takeBody, for fixed-length and chunk data. A partial line is kept in m_line
 * and a partial body in m_request between calls. Once State::Broken is reached it sticks: no later
 * byte is read, and no request is emitted again.
 */
#include "devserver/request_framer.h"

#include "devserver/http_text.h"

#include <algorithm>
#include <charconv>

namespace devserver {
namespace {

// The HTTP token characters; both methods and header names must consist only of these.
bool isTokenChar(char c) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, isTokenChar);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // ASCII-only folding by setting bit 0x20 on capitals. ranges::equal also requires equal
        // lengths.
        return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
    });
}

// The last coding decides the framing; chunked anywhere else is not a valid request.
bool endsWithChunked(std::string_view codings) {
    // Example: "gzip, chunked" gives " chunked", which matches after trimming; "chunked, gzip"
    // gives " gzip" and does not.
    size_t comma = codings.rfind(',');
    std::string_view last = comma == std::string_view::npos ? codings : codings.substr(comma + 1);
    return equalsIgnoringCase(trimBlanks(last), "chunked");
}

}  // namespace

bool RequestFramer::feed(std::string_view bytes) {
    // Each pass consumes a line or a body slice and returns the rest, so several pipelined
    // requests can come from one call.
    while (!bytes.empty() && m_state != State::Broken) {
        if (m_state == State::FixedBody || m_state == State::ChunkData) {
            bytes = takeBody(bytes);
        } else {
            bytes = takeLine(bytes);
        }
    }
    return m_state != State::Broken;
}

size_t RequestFramer::lineLimit() const {
    switch (m_state) {
        case State::ChunkSize:
        case State::ChunkDataEnd:
            return kChunkLineLimit;
        default:
            // The head limit is shared by the request line and all header lines together. Example:
            // after 60000 head bytes, the next line must stay under 5536 bytes.
            return kHeadLimit - std::min(m_headBytes, kHeadLimit);
    }
}

std::string_view RequestFramer::takeLine(std::string_view bytes) {
    size_t newline = bytes.find('\n');
    size_t taken = newline == std::string_view::npos ? bytes.size() : newline;
    // The limit is counted against the partial line too, so a line with no newline cannot grow
    // without bound across feeds.
    if (m_line.size() + taken >= lineLimit()) {
        m_state = State::Broken;
        return {};
    }
    m_line.append(bytes.substr(0, taken));
    if (newline == std::string_view::npos) {
        return {};
    }
    // The newline counts toward the head total; the stored line never contains it.
    m_headBytes += m_line.size() + 1;
    std::string_view line = m_line;
    // Only one trailing CR is stripped, so both CRLF and bare LF end a line.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    onLine(line);
    m_line.clear();
    return bytes.substr(newline + 1);
}

std::string_view RequestFramer::takeBody(std::string_view bytes) {
    size_t taken = static_cast<size_t>(std::min<uint64_t>(m_remaining, bytes.size()));
    // Only the first m_bodyLimit bytes are kept, while bodySize counts all of them. For chunked
    // bodies the limit covers all chunks together.
    uint64_t room = m_bodyLimit - std::min<uint64_t>(m_request.body.size(), m_bodyLimit);
    m_request.body.append(bytes.substr(0, static_cast<size_t>(std::min<uint64_t>(taken, room))));
    m_request.bodySize += taken;
    m_remaining -= taken;
    if (m_remaining == 0) {
        if (m_state == State::FixedBody) {
            emit();
        } else {
            m_state = State::ChunkDataEnd;
        }
    }
    return bytes.substr(taken);
}

void RequestFramer::onLine(std::string_view line) {
    switch (m_state) {
        case State::RequestLine:
            onRequestLine(line);
            break;
        case State::HeaderLine:
            onHeaderLine(line);
            break;
        case State::ChunkSize:
            onChunkSize(line);
            break;
        case State::ChunkDataEnd:
            // Chunk data must be followed by an empty line; anything else breaks the stream.
            m_state = line.empty() ? State::ChunkSize : State::Broken;
            break;
        case State::Trailer:
            // Trailer fields are read but not recorded; only the blank line that ends them
            // matters.
            if (line.empty()) {
                emit();
            }
            break;
        default:
            break;
    }
}

void RequestFramer::onRequestLine(std::string_view line) {
    if (line.empty()) {
        // Reset so that stray blank lines do not use up the next request's head limit.
        m_headBytes = 0;  // blank lines before a request are allowed and ignored
        return;
    }
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    // Splitting at the first and last space leaves the target in between. With only one space
    // there is no version, so the line is refused.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
        m_state = State::Broken;
        return;
    }
    m_request.method = line.substr(0, firstSpace);
    m_request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    m_request.version = line.substr(lastSpace + 1);
    bool valid = isToken(m_request.method) && !m_request.target.empty() &&
                 m_request.target.find(' ') == std::string::npos &&
                 m_request.version.starts_with("HTTP/");
    m_state = valid ? State::HeaderLine : State::Broken;
}

void RequestFramer::onHeaderLine(std::string_view line) {
    if (line.empty()) {
        startBody();
        return;
    }
    // A line that starts with a blank continues the previous header and is joined to it with one
    // space. Example: "first" and "  second" give "first second".
    if (line.front() == ' ' || line.front() == '\t') {
        if (m_request.headers.empty()) {
            m_state = State::Broken;
            return;
        }
        std::string& value = m_request.headers.back().second;
        value.append(value.empty() ? "" : " ").append(trimBlanks(line));
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
        m_state = State::Broken;
        return;
    }
    m_request.headers.emplace_back(line.substr(0, colon), trimBlanks(line.substr(colon + 1)));
}

void RequestFramer::startBody() {
    bool chunked = false;
    bool hasLength = false;
    uint64_t length = 0;
    for (const auto& [name, value] : m_request.headers) {
        if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding whose last coding is not chunked is refused. A chunked body
            // takes priority over Content-Length.
            chunked = endsWithChunked(value);
            if (!chunked) {
                m_state = State::Broken;
                return;
            }
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            uint64_t parsed = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            // The whole value must be digits that fit in 64 bits. Repeated Content-Length headers
            // must all agree.
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                (hasLength && parsed != length)) {
                m_state = State::Broken;
                return;
            }
            hasLength = true;
            length = parsed;
        }
    }
    if (chunked) {
        m_state = State::ChunkSize;
    } else if (hasLength && length > 0) {
        m_remaining = length;
        m_state = State::FixedBody;
    } else {
        // With no body, or Content-Length 0, the request is complete at the blank line.
        emit();
    }
}

void RequestFramer::onChunkSize(std::string_view line) {
    // Chunk extensions after ';' are dropped before the size is parsed as hex.
    std::string_view sizeText = trimBlanks(line.substr(0, line.find(';')));
    uint64_t size = 0;
    auto [end, error] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
    if (sizeText.empty() || error != std::errc() || end != sizeText.data() + sizeText.size()) {
        m_state = State::Broken;
        return;
    }
    m_remaining = size;
    m_state = size == 0 ? State::Trailer : State::ChunkData;
}

void RequestFramer::emit() {
    m_state = State::RequestLine;
    m_headBytes = 0;
    // The request is moved out and replaced with an empty one, so the sink owns it and the next
    // request starts clean.
    m_sink(std::exchange(m_request, {}));
}

}  // namespace devserver
