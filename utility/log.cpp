/*
 * Holds the process-wide logging state: the sink pointer that writeLog reads, and a log file
 * opened once and never freed. logToFile builds one line per call, a timestamp to the millisecond,
 * the thread id, the function and line, then the UTF-8 message and CRLF, and drops the line when
 * it would not fit in kLineBytes or no file is open. The detail helpers prepare messages:
 * toFmtFormat adapts the printf formats for fmt, loggable escapes control characters in text
 * arguments, and formatFailure turns a formatting exception into a message.
 */
#include "utility/log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "utility/log_file.h"
#include "utility/main_dispatcher.h"

namespace utility {
namespace {

// The cap for a whole line, header and CRLF included.
constexpr size_t kLineBytes = 10240;

// Atomic so any thread may read the sink or file while another sets it.
std::atomic<LogSinkFunction> g_sink{nullptr};
std::atomic<LogFile*> g_logFile{nullptr};
std::once_flag g_logFileOnce;

}  // namespace

namespace detail {

std::wstring loggable(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto code = static_cast<uint32_t>(c);
        if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\t') {
            out += L"\\t";
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            out += fmt::format(L"\\x{:02X}", code);
        } else if (code == 0x2028 || code == 0x2029) {
            out += fmt::format(L"\\u{:04X}", code);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace detail

LogSinkFunction logSink() {
    return g_sink.load(std::memory_order_acquire);
}

void setLogSink(LogSinkFunction sink) {
    g_sink.store(sink, std::memory_order_release);
}

void utilityInit() {
    setLogSink(logToFile);
    MainDispatcher::create();
}

void openLogFile(const std::wstring& path) {
    if (path.empty()) {
        return;
    }
    // The empty-path return above does not use up the once; after the first non-empty path, later
    // paths are ignored.
    std::call_once(g_logFileOnce, [&path] {
        // Never destroyed: threads may log until the process is gone.
        g_logFile.store(std::make_unique<LogFile>(platform::toHostPath(path)).release());
    });
}

void flushLogFile() {
    if (LogFile* file = g_logFile.load()) {
        file->flush();
    }
}

void logToFile(std::string_view function, int line, const std::wstring& message) {
    LogFile* file = g_logFile.load();
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char buffer[kLineBytes];
    const int header = std::snprintf(
        buffer, sizeof buffer,
        "%02d-%02d\t%02d:%02d:%02d.%03d\t%04u\t%.*s\t(%d):", local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000),
        platform::currentThreadId(), static_cast<int>(function.size()), function.data(), line);
    // The message ends at its first zero, as a C string would.
    const std::string text = platform::encodeUtf8(message.c_str());
    // The +2 is for CRLF; a line that would not fit is dropped whole rather than cut, and nothing
    // is written while no file is open.
    if (header < 0 || static_cast<size_t>(header) + text.size() + 2 > kLineBytes || !file) {
        return;
    }
    std::string lineBytes;
    lineBytes.reserve(static_cast<size_t>(header) + text.size() + 2);
    lineBytes.append(buffer, static_cast<size_t>(header)).append(text).append("\r\n");
    file->append(lineBytes);
}

namespace detail {

std::wstring toFmtFormat(std::wstring_view format) {
    std::wstring out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        out.push_back(format[i]);
        if (format[i] != L'%') {
            continue;
        }
        size_t spec = i + 1;
        // Flags, width and precision are copied unchanged, so "%-10I64u" becomes "%-10llu"; in
        // "%%" the second '%' is copied as the conversion and skipped.
        while (spec < format.size() && std::wstring_view(L"-+ #0123456789.*").find(format[spec]) !=
                                           std::wstring_view::npos) {
            ++spec;
        }
        out.append(format.substr(i + 1, spec - i - 1));
        if (format.substr(spec).starts_with(L"I64")) {
            out.append(L"ll");
            spec += 3;
        }
        if (spec < format.size()) {
            out.push_back(format[spec]);
        }
        // Moving past the conversion character keeps it from being read as the start of another
        // specifier.
        i = spec;
    }
    return out;
}

std::wstring formatFailure(std::wstring_view format, const std::exception& error) {
    // A what() text that is not valid UTF-8 is left out rather than failing the log call.
    return L"bad log format [" + std::wstring(format) + L"]: " +
           platform::decodeUtf8(error.what()).value_or(L"");
}

}  // namespace detail
}  // namespace utility
