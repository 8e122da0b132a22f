/*
 * Prints the reporter's signature for a timestamp and a non-negative count given as two arguments.
 * Malformed input prints the usage line instead.
 */
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "telemetry/qv_reporter.h"
#include "tools/tarvik_diag/commands.h"

namespace diag {

namespace {

template <typename T>
bool parseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The whole text must parse. For example, "12x" leaves ptr short of end and fails, and so does
    // empty or out-of-range text.
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

int signatureCommand(const Args& args) {
    int64_t timestamp = 0;
    int count = 0;
    if (args.size() != 2 || !parseNumber(args[0], timestamp) || !parseNumber(args[1], count) ||
        count < 0) {
        return usage("signature TIMESTAMP COUNT");
    }
    std::printf("%s\n", QVReporter::signature(timestamp, count).c_str());
    return 0;
}

}  // namespace diag
