/*
 * Table-driven checks of resolveRange and ifRangeHolds. Each row pairs an input with the expected
 * answer, and SCOPED_TRACE labels any failure with the header or If-Range text of its row.
 */
#include "devserver/byte_range.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

// first and length are compared only for Partial rows, so every other row carries zeros there.
struct RangeCase {
    const char* header;
    uint64_t size;
    RangeKind kind;
    uint64_t first;
    uint64_t length;
};

TEST(ResolveRangeTest, AnswersSingleRangesAndIgnoresTheRest) {
    // The rows run from open, closed, clipped, suffix and blank-padded forms, through starts at or
    // past the size (unsatisfiable), to malformed headers that must give Whole. The two
    // twenty-digit numbers overflow uint64_t, and such a header must be ignored rather than
    // wrapped.
    const RangeCase cases[] = {
        {"", 10, RangeKind::Whole, 0, 0},
        {"bytes=0-", 10, RangeKind::Partial, 0, 10},
        {"bytes=3-", 10, RangeKind::Partial, 3, 7},
        {"bytes=3-5", 10, RangeKind::Partial, 3, 3},
        {"bytes=9-9", 10, RangeKind::Partial, 9, 1},
        {"bytes=3-500", 10, RangeKind::Partial, 3, 7},  // the end is clipped to the body
        {"Bytes = 2 - 4", 10, RangeKind::Partial, 2, 3},
        {"bytes=-4", 10, RangeKind::Partial, 6, 4},
        {"bytes=-40", 10, RangeKind::Partial, 0, 10},
        {"bytes=3145728-", 4194304, RangeKind::Partial, 3145728, 1048576},
        {"bytes=10-", 10, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=11-20", 10, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=-0", 10, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=5-3", 10, RangeKind::Whole, 0, 0},  // invalid ranges are ignored, not refused
        {"bytes=0-1,4-5", 10, RangeKind::Whole, 0, 0},
        {"items=0-1", 10, RangeKind::Whole, 0, 0},
        {"bytes=a-", 10, RangeKind::Whole, 0, 0},
        {"bytes=-", 10, RangeKind::Whole, 0, 0},
        {"bytes=+1-2", 10, RangeKind::Whole, 0, 0},
        {"bytes=99999999999999999999-", 10, RangeKind::Whole, 0, 0},
        {"bytes=0-99999999999999999999", 10, RangeKind::Whole, 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.header);
        RangeAnswer answer = resolveRange(c.header, c.size);
        EXPECT_EQ(answer.kind, c.kind);
        if (c.kind == RangeKind::Partial) {
            EXPECT_EQ(answer.first, c.first);
            EXPECT_EQ(answer.length, c.length);
        }
    }
}

// Every row passes the same date as lastModified, so a row naming that exact date text holds even
// though its tag column is unrelated.
TEST(IfRangeTest, HoldsOnlyForTheSameStrongTagOrTheSameDate) {
    const char* etag = "\"5f1c-a\"";
    const char* date = "Sat, 12 Dec 2026 23:07:04 GMT";
    struct Case {
        const char* ifRange;
        const char* etag;
        bool holds;
    };
    // The row with an empty etag shows that even the matching quoted text fails when the body has
    // no tag.
    const Case cases[] = {
        {"\"5f1c-a\"", etag, true},
        {" \"5f1c-a\" ", etag, true},
        {"\"5f1c-b\"", etag, false},
        {"W/\"5f1c-a\"", etag, false},  // a weak tag never allows a part
        {"\"5f1c-a\"", "", false},
        {"Sat, 12 Dec 2026 23:07:04 GMT", etag, true},
        {"Sat, 12 Dec 2026 23:07:05 GMT", etag, false},
        {"garbage", etag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifRange);
        EXPECT_EQ(ifRangeHolds(c.ifRange, c.etag, date), c.holds);
    }
    // A correct date still fails when the body has no Last-Modified.
    EXPECT_FALSE(ifRangeHolds("Sat, 12 Dec 2026 23:07:04 GMT", etag, ""));
}

}  // namespace
}  // namespace devserver
