/*
 * Checks the property fillers of the report events by rendering each into an empty JSON object and
 * comparing the text, so the duration's wraparound and sign and each installer wait reason are
 * pinned down.
 */
#include "telemetry/report_events.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace telemetry::events {
namespace {

std::string propertiesJson(const QVReporter::FillProperties& fill) {
    rapidjson::Document document(rapidjson::kObjectType);
    fill(document, document.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetString();
}

TEST(ReportEventsTest, DurationIsTheWrappedTickDifferenceAsASignedInt) {
    struct Case {
        uint32_t start;
        uint32_t end;
        const char* expected;
    };
    // Wrapped case: 0x100 - 0xFFFFFF00 modulo 2^32 is 0x200, so 512. In the third case, 0x80000001
    // read as a signed 32-bit number is -2147483647.
    const Case cases[] = {
        {1000, 4500, R"({"duration":3500})"},
        {0xFFFFFF00u, 0x100, R"({"duration":512})"},  // the tick counter wrapped
        {0, 0x80000001u, R"({"duration":-2147483647})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(propertiesJson(durationProperties(c.start, c.end)), c.expected) << c.start;
    }
}

TEST(ReportEventsTest, InstallerWaitResultsNameTheirReason) {
    EXPECT_STREQ(installWaitFailureReason(258), "timeout");
    EXPECT_STREQ(installWaitFailureReason(0xFFFFFFFFu), "failed");
    // 0x80 is neither the timeout nor the failure result, so it falls to "other".
    EXPECT_STREQ(installWaitFailureReason(0x80), "other");
    EXPECT_EQ(propertiesJson(failureReasonProperties(installWaitFailureReason(258))),
              R"({"failure_reason":"timeout"})");
}

}  // namespace
}  // namespace telemetry::events
