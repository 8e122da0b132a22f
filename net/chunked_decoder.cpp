/*
 * Runs the chunked framing as a byte-by-byte state machine that keeps its place between calls, so
 * a size line, CRLF or trailer may be split over any number of reads. decode moves data bytes down
 * over the framing in place and hands every other byte to step. Once kDone or kBroken is reached,
 * decode consumes no further byte.
 */
#include "net/chunked_decoder.h"

#include <algorithm>
#include <cstring>

namespace utility {
namespace {

int hexValue(char byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool ChunkedDecoder::decode(char* bytes, size_t& length) {
    size_t in = 0;
    size_t out = 0;
    while (in < length && m_state != State::kDone && m_state != State::kBroken) {
        if (m_state == State::kData) {
            // Takes as many data bytes as both the chunk and this buffer hold; memmove is used
            // because out never passes in, and the ranges may overlap.
            const auto run = static_cast<size_t>(std::min<uint64_t>(m_remaining, length - in));
            std::memmove(bytes + out, bytes + in, run);
            out += run;
            in += run;
            m_remaining -= run;
            if (m_remaining == 0) {
                m_state = State::kDataEnd;
            }
        } else {
            m_state = step(bytes[in++]);
        }
    }
    length = out;
    return m_state != State::kBroken;
}

ChunkedDecoder::State ChunkedDecoder::step(char byte) {
    switch (m_state) {
        case State::kSize: {
            const int digit = hexValue(byte);
            // Counted before the digit test, so a line of digits alone also hits the limit.
            if (++m_lineBytes > kMaxSizeLine) {
                return State::kBroken;
            }
            if (digit >= 0) {
                // Past 2^60 no transfer is real, and the next digit could overflow.
                if (m_size >> 56) {
                    return State::kBroken;
                }
                m_size = m_size * 16 + static_cast<uint64_t>(digit);
                ++m_sizeDigits;
                return State::kSize;
            }
            // A size line must begin with a digit: an empty line or a leading sign breaks the
            // body.
            if (m_sizeDigits == 0) {
                return State::kBroken;
            }
            if (byte == '\n') {
                return endOfSizeLine();
            }
            const bool lineGoesOn = byte == '\r' || byte == ';' || byte == ' ' || byte == '\t';
            return lineGoesOn ? State::kSizeRest : State::kBroken;
        }
        case State::kSizeRest:
            if (byte == '\n') {
                return endOfSizeLine();
            }
            // The count goes on from kSize, so the limit covers the whole size line with its
            // extension.
            return ++m_lineBytes > kMaxSizeLine ? State::kBroken : State::kSizeRest;
        case State::kDataEnd:
            if (byte == '\r') {
                return State::kDataEndLf;
            }
            // A bare LF also ends the data, to match bare-LF size lines.
            return byte == '\n' ? State::kSize : State::kBroken;
        case State::kDataEndLf:
            return byte == '\n' ? State::kSize : State::kBroken;
        case State::kTrailerLine:
            if (byte == '\r') {
                return State::kTrailerEndLf;
            }
            if (byte == '\n') {
                return State::kDone;
            }
            // Any other first byte starts a trailer line, which is counted toward the limit and
            // read up to its LF.
            [[fallthrough]];
        case State::kTrailerRest:
            if (++m_trailerBytes > kMaxTrailerBytes) {
                return State::kBroken;
            }
            return byte == '\n' ? State::kTrailerLine : State::kTrailerRest;
        case State::kTrailerEndLf:
            return byte == '\n' ? State::kDone : State::kBroken;
        default:
            return m_state;
    }
}

// Resets the size-line counters for the next line. A zero size is the last chunk, after which only
// trailer lines and the final empty line may follow.
ChunkedDecoder::State ChunkedDecoder::endOfSizeLine() {
    const uint64_t size = m_size;
    m_size = 0;
    m_sizeDigits = 0;
    m_lineBytes = 0;
    if (size == 0) {
        return State::kTrailerLine;
    }
    m_remaining = size;
    return State::kData;
}

}  // namespace utility
