/*
 * Builds the event-specific property fillers passed to QVReporter::report, and maps install
 * outcomes to reason strings and labels. Each filler captures its value when it is built and adds
 * its member only later, when the queue is drained.
 */
#include "telemetry/report_events.h"

namespace telemetry::events {

QVReporter::FillProperties durationProperties(uint32_t startTick, uint32_t endTick) {
    // The unsigned subtraction wraps before the cast, so a tick counter that wrapped between start
    // and end still gives the right difference. For example, start 0xFFFFFF00 and end 0x100 give
    // 512.
    const auto elapsed = static_cast<int32_t>(endTick - startTick);
    return [elapsed](rapidjson::Value& properties, rapidjson::Document::AllocatorType& allocator) {
        properties.AddMember(rapidjson::StringRef(kDurationProperty), elapsed, allocator);
    };
}

QVReporter::FillProperties failureReasonProperties(const char* reason) {
    // Only the pointer is captured; the text is copied into the document when the filler runs at
    // drain time. The pointed-to string must therefore outlive the queued event.
    return [reason](rapidjson::Value& properties, rapidjson::Document::AllocatorType& allocator) {
        properties.AddMember(rapidjson::StringRef(kFailureReasonProperty),
                             rapidjson::Value(reason, allocator), allocator);
    };
}

// Wait results other than timeout and failure all map to the same "other" reason.
const char* installWaitFailureReason(uint32_t waitResult) {
    switch (waitResult) {
        case kWaitTimeout:
            return kReasonTimeout;
        case kWaitFailed:
            return kReasonFailed;
        default:
            return kReasonOther;
    }
}

std::wstring installPlayerNotExitLabel(const std::wstring& openid) {
    // The label is the openid with "_1" appended. For example, "1234" gives "1234_1".
    return openid + L"_1";
}

}  // namespace telemetry::events
