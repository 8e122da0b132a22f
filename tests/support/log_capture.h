#pragma once

#include <string>
#include <vector>

#include "utility/log.h"

namespace tarvik::test {

struct CapturedLine {
    std::string function;
    int line = 0;
    std::wstring message;
};

// Collects every log line of the process while it lives, in place of the installed sink.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // Messages logged under `function`, in order.
    std::vector<std::wstring> messages(const std::string& function) const;
    // True when some message contains `text`.
    bool contains(const std::wstring& text) const;
    void clear();

  private:
    utility::LogSinkFunction m_previous;
};

}  // namespace tarvik::test
