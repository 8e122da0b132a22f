/*
 * Tests for RequestFramer. They feed the same bytes in pieces of different sizes, to show that
 * where a read boundary falls never changes the requests produced. They also check the body limit
 * and that malformed input stops recording for good.
 */
#include "devserver/request_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devserver {
namespace {

using namespace std::string_literals;

struct FeedResult {
    std::vector<RecordedRequest> requests;
    bool healthy = true;
};

// `healthy` keeps only the last feed() result. Since a broken framer returns false on every later
// call, this still reports whether it ever broke.
FeedResult feedInPieces(const std::string& bytes, size_t pieceSize, uint64_t bodyLimit = 1 << 20) {
    FeedResult result;
    RequestFramer framer(
        [&](RecordedRequest&& request) { result.requests.push_back(std::move(request)); },
        bodyLimit);
    for (size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        result.healthy = framer.feed(std::string_view(bytes).substr(offset, pieceSize));
    }
    return result;
}

// The s suffix keeps the embedded NUL, and the 5-byte body includes a CRLF, so the framer must
// count body bytes instead of scanning for lines.
const std::string kPipelined =
    "GET /a/b?x=1&y=%20 HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\n"
    "x-lower: one\r\n"
    "Content-Type:application/json;charset=UTF-8\r\n"
    "X-Twice: 1\r\n"
    "X-Twice:   2  \r\n"
    "\r\n"
    "POST /upload HTTP/1.1\r\n"
    "Content-Length: 5\r\n"
    "\r\n"
    "\0\x01\xff\r\n"s
    "POST /chunks HTTP/1.1\r\n"
    "Transfer-Encoding: chunked\r\n"
    "\r\n"
    "4;name=value\r\nabcd\r\n"
    "A\r\n0123456789\r\n"
    "0\r\n"
    "X-Trailer: t\r\n"
    "\r\n"
    "\r\n"  // a stray blank line between requests is allowed
    "HEAD /last HTTP/1.0\r\n\r\n";

TEST(RequestFramerTest, SplitsPipelinedRequestsWhereverTheBytesBreak) {
    // One piece, single bytes, and 7-byte pieces that split lines, CRLFs and chunk data in awkward
    // places.
    for (size_t pieceSize : {kPipelined.size(), size_t{1}, size_t{7}}) {
        SCOPED_TRACE(pieceSize);
        FeedResult result = feedInPieces(kPipelined, pieceSize);
        EXPECT_TRUE(result.healthy);
        ASSERT_EQ(result.requests.size(), 4u);

        const RecordedRequest& get = result.requests[0];
        EXPECT_EQ(get.method, "GET");
        EXPECT_EQ(get.target, "/a/b?x=1&y=%20");
        EXPECT_EQ(get.version, "HTTP/1.1");
        HeaderList expected{{"Host", "127.0.0.1"},
                            {"x-lower", "one"},
                            {"Content-Type", "application/json;charset=UTF-8"},
                            {"X-Twice", "1"},
                            {"X-Twice", "2"}};
        EXPECT_EQ(get.headers, expected);
        EXPECT_EQ(get.bodySize, 0u);

        EXPECT_EQ(result.requests[1].body, "\0\x01\xff\r\n"s);
        EXPECT_EQ(result.requests[1].bodySize, 5u);
        // Chunk data is joined without its size lines; the chunk extension and the trailer leave
        // no trace.
        EXPECT_EQ(result.requests[2].body, "abcd0123456789");
        EXPECT_EQ(result.requests[3].method, "HEAD");
        EXPECT_EQ(result.requests[3].target, "/last");
    }
}

TEST(RequestFramerTest, AcceptsBareLineFeedsAndFoldedHeaders) {
    FeedResult result =
        feedInPieces("POST /x HTTP/1.1\nX-Folded: first\n  second\nContent-Length: 2\n\nok", 3);
    ASSERT_EQ(result.requests.size(), 1u);
    EXPECT_EQ(result.requests[0].headers,
              (HeaderList{{"X-Folded", "first second"}, {"Content-Length", "2"}}));
    EXPECT_EQ(result.requests[0].body, "ok");
}

TEST(RequestFramerTest, KeepsCountingBodyBytesPastTheLimit) {
    FeedResult result = feedInPieces(
        "PUT /big HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789GET /next HTTP/1.1\r\n\r\n", 4,
        6);
    ASSERT_EQ(result.requests.size(), 2u);
    EXPECT_EQ(result.requests[0].body, "012345");
    EXPECT_EQ(result.requests[0].bodySize, 10u);
    EXPECT_EQ(result.requests[1].target, "/next");
}

TEST(RequestFramerTest, StopsAtBytesThatAreNotARequest) {
    const std::string good = "GET /ok HTTP/1.1\r\n\r\n";
    const std::string broken[] = {
        "NOSPACES\r\n\r\n",
        "GET /only-two-parts\r\n\r\n",
        "GET / FTP/1.0\r\n\r\n",
        "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
        "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
        "GET / HTTP/1.1\r\n folded-first: x\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY\r\n",
        "GET / HTTP/1.1\r\nX-Long: " + std::string(RequestFramer::kHeadLimit, 'a'),
    };
    for (const std::string& bad : broken) {
        SCOPED_TRACE(bad.substr(0, 60));
        // The good request after the bad bytes must not be recorded, which shows that a broken
        // state is never left.
        FeedResult result = feedInPieces(good + bad + good, 5);
        EXPECT_FALSE(result.healthy);
        ASSERT_EQ(result.requests.size(), 1u);
        EXPECT_EQ(result.requests[0].target, "/ok");
    }
}

}  // namespace
}  // namespace devserver
