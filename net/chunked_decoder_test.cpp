/*
 * Checks ChunkedDecoder on whole, cut and broken bodies, feeding each one whole and in small
 * pieces so every state is crossed at a read boundary. A cut body must decode without error but
 * not report done; broken framing must fail and never report done.
 */
#include "net/chunked_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using utility::ChunkedDecoder;

struct Decoded {
    bool ok = true;
    bool done = false;
    std::string body;
};

// Feeds `raw` in pieces of `piece` bytes, as reads from a socket would bring it.
Decoded decode(const std::string& raw, size_t piece) {
    ChunkedDecoder decoder;
    Decoded decoded;
    // Feeding stops at the first failure, as a reader would.
    for (size_t at = 0; at < raw.size() && decoded.ok; at += piece) {
        std::string bytes = raw.substr(at, piece);
        size_t length = bytes.size();
        decoded.ok = decoder.decode(bytes.data(), length);
        // Only the first length bytes are body; the rest of the piece is framing left behind.
        decoded.body += bytes.substr(0, length);
    }
    decoded.done = decoder.done();
    return decoded;
}

TEST(ChunkedDecoderTest, DecodesWholeAndCutBodiesInPiecesOfAnySize) {
    const struct {
        const char* name;
        std::string raw;
        bool done;
        std::string body;
    } cases[] = {
        {"whole", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true, "hello world"},
        {"empty", "0\r\n\r\n", true, ""},
        {"bare LF, upper-case hex", "A\nabcdefghij\n0\n\n", true, "abcdefghij"},
        {"extension and blanks", "3 ;name=\"v\"\r\nabc\r\n0;x\r\n\r\n", true, "abc"},
        {"trailers", "3\r\nabc\r\n0\r\nDigest: x\r\nMore: y\r\n\r\n", true, "abc"},
        {"leading zeros", "0003\r\nabc\r\n00\r\n\r\n", true, "abc"},
        {"what follows the end is not body", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200", true, "a"},
        {"cut between chunks", "5\r\nhello\r\n", false, "hello"},
        {"cut inside a chunk", "5\r\nhel", false, "hel"},
        {"cut in a size line", "5\r\nhello\r\n6", false, "hello"},
        {"cut before the final empty line", "5\r\nhello\r\n0\r\n", false, "hello"},
        {"cut inside a trailer", "0\r\nDigest: x", false, ""},
    };
    // In "what follows the end", the bytes after the final empty line are dropped rather than
    // passed on as body.
    for (const auto& c : cases) {
        // Pieces of 1, 2 and 7 bytes split size lines, CRLFs and trailers at every position.
        for (size_t piece : {c.raw.size(), size_t{1}, size_t{2}, size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            const Decoded decoded = decode(c.raw, piece);
            EXPECT_TRUE(decoded.ok);
            EXPECT_EQ(decoded.done, c.done);
            EXPECT_EQ(decoded.body, c.body);
        }
    }
}

TEST(ChunkedDecoderTest, BrokenFramingIsRefused) {
    // The "5" plus these 4096 blanks make 4097 line bytes, one past the limit.
    const std::string longLine(ChunkedDecoder::kMaxSizeLine, ' ');
    // These 65536 bytes exactly fill the trailer limit; the CR after them goes past it.
    const std::string longTrailer(ChunkedDecoder::kMaxTrailerBytes, 'x');
    const struct {
        const char* name;
        std::string raw;
    } cases[] = {
        {"no size", "\r\nabc\r\n"},
        {"not hex", "g\r\n"},
        {"sign", "-5\r\nhello\r\n"},
        {"size past 2^60", "10000000000000000\r\n"},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n"},
        {"CR without LF after data", "3\r\nabc\rx"},
        {"CR without LF at the end", "0\r\n\rx"},
        {"endless size line", "5" + longLine + "\r\n"},
        {"endless trailers", "0\r\n" + longTrailer + "\r\n\r\n"},
    };
    // In "size past 2^60", m_size is 2^60 after sixteen digits, its shift by 56 is nonzero, and so
    // the seventeenth digit breaks the body. In "data longer than its size", the 'd' comes where a
    // CR or LF was due.
    for (const auto& c : cases) {
        // Only whole and byte by byte: a broken case must fail however it is split.
        for (size_t piece : {c.raw.size(), size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            const Decoded decoded = decode(c.raw, piece);
            EXPECT_FALSE(decoded.ok);
            EXPECT_FALSE(decoded.done);
        }
    }
}

}  // namespace
