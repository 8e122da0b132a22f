/*
 * Points the process-wide log sink at a mutex-guarded global list for as long as a LogCapture
 * lives, and puts the earlier sink back when it is destroyed. Readers copy the list under the lock
 * and then filter the copy, so they never hold the lock while searching. The list is global, so
 * two captures alive at once share it, and constructing a capture clears whatever an earlier one
 * collected.
 */
#include "tests/support/log_capture.h"

#include <mutex>

namespace tarvik::test {
namespace {

std::mutex g_mutex;
std::vector<CapturedLine> g_lines;

void capture(std::string_view function, int line, const std::wstring& message) {
    std::lock_guard lock(g_mutex);
    g_lines.push_back({std::string(function), line, message});
}

}  // namespace

LogCapture::LogCapture() : m_previous(utility::logSink()) {
    clear();
    utility::setLogSink(capture);
}

LogCapture::~LogCapture() {
    utility::setLogSink(m_previous);
}

std::vector<CapturedLine> LogCapture::lines() const {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

std::vector<std::wstring> LogCapture::messages(const std::string& function) const {
    std::vector<std::wstring> out;
    for (const CapturedLine& line : lines()) {
        if (line.function == function) {
            out.push_back(line.message);
        }
    }
    return out;
}

bool LogCapture::contains(const std::wstring& text) const {
    for (const CapturedLine& line : lines()) {
        if (line.message.find(text) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

}  // namespace tarvik::test
