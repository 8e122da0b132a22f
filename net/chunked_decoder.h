#pragma once

#include <cstddef>
#include <cstdint>

namespace utility {

// Follows the framing of a chunked response body as its bytes arrive, so that a body whose
// connection closed before its last chunk is told from a whole one. Chunk extensions and
// trailers are skipped within bounds; line ends may be CRLF or a bare LF.
class ChunkedDecoder {
  public:
    static constexpr size_t kMaxSizeLine = 4096;
    static constexpr size_t kMaxTrailerBytes = 65536;

    // Strips the framing from `length` raw bytes in place: on return the first `length` bytes
    // are the body bytes they carried. False once the framing is broken; bytes after the end of
    // the body are dropped.
    bool decode(char* bytes, size_t& length);
    // The last chunk and the trailers have arrived.
    bool done() const { return m_state == State::kDone; }

  private:
    enum class State {
        kSize,          // the hex digits of a chunk size
        kSizeRest,      // blanks, an extension, up to the LF
        kData,          // `m_remaining` body bytes
        kDataEnd,       // the CR or LF after the data
        kDataEndLf,     // the LF after that CR
        kTrailerLine,   // at the start of a trailer line or of the final empty one
        kTrailerRest,   // inside a trailer line
        kTrailerEndLf,  // the LF of the final empty line
        kDone,
        kBroken,
    };

    State step(char byte);
    State endOfSizeLine();

    State m_state = State::kSize;
    uint64_t m_size = 0;
    size_t m_sizeDigits = 0;
    size_t m_lineBytes = 0;
    size_t m_trailerBytes = 0;
    uint64_t m_remaining = 0;
};

}  // namespace utility
