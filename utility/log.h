#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <fmt/printf.h>
#include <fmt/xchar.h>

// The one logging call of the program. Lines go to the log file of the work folder through
// the installed sink; without a sink a call costs one pointer test.
namespace utility {

using LogSinkFunction = void (*)(std::string_view function, int line, const std::wstring& message);

// The installed sink, or null.
LogSinkFunction logSink();
// Replaces the sink; utilityInit installs the file sink, tests install their own.
void setLogSink(LogSinkFunction sink);

// Installs the file sink and creates the window thread's dispatcher. Call once, on the thread
// that runs the message loop.
void utilityInit();

// Opens the process-wide log file (a Windows path); only the first call with a non-empty path
// takes effect.
void openLogFile(const std::wstring& path);

// Waits until every line logged so far is on disk (or the file is known to be unwritable).
void flushLogFile();

// The sink that builds a line and hands it to the log file.
void logToFile(std::string_view function, int line, const std::wstring& message);

namespace detail {
// Messages keep to the wide printf conventions the call sites are written in: "%s" is a wide
// string, "%I64d" a 64-bit integer. fmt's printf knows all of them but the "I64" size.
std::wstring toFmtFormat(std::wstring_view format);
inline constexpr size_t kMessageChars = 8192;  // terminator included
std::wstring formatFailure(std::wstring_view format, const std::exception& error);

// Text arguments come from anywhere (file names, server replies): a line break in one would start
// a line that looks like the program's own, so their control characters are written as escapes.
// The format's own characters stand as written.
std::wstring loggable(std::wstring_view text);
inline std::wstring loggable(const std::wstring& text) {
    return loggable(std::wstring_view(text));
}
inline std::wstring loggable(const wchar_t* text) {
    return loggable(std::wstring_view(text ? text : L"(null)"));
}
inline std::wstring loggable(wchar_t* text) {
    return loggable(static_cast<const wchar_t*>(text));
}
template <typename T>
const T& loggable(const T& value) {
    return value;
}
}  // namespace detail

template <typename... Args>
void writeLog(std::string_view function, int line, std::wstring_view format, const Args&... args) {
    const LogSinkFunction sink = logSink();
    if (!sink) {
        return;
    }
    std::wstring message;
    try {
        message = fmt::sprintf(detail::toFmtFormat(format), detail::loggable(args)...);
    } catch (const std::exception& error) {
        message = detail::formatFailure(format, error);
    }
    if (message.size() >= detail::kMessageChars) {
        message.resize(detail::kMessageChars - 1);
    }
    sink(function, line, message);
}

// The qualified name of the function that encloses a call site, cut out of the compiler's
// pretty function name ("void ns::Class::method(int)" gives "ns::Class::method").
constexpr std::string_view functionName(std::string_view pretty) {
    // Brackets that are part of a name: template arguments, and clang's "(anonymous namespace)"
    // or "(anonymous class)", which follow a space or "::" where a parameter list never does.
    const auto opensNamePart = [pretty](size_t i) {
        return i == 0 || pretty[i - 1] == ' ' || pretty[i - 1] == ':';
    };
    int depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<' || (c == '(' && opensNamePart(i))) {
            ++depth;
        } else if ((c == '>' || c == ')') && depth > 0) {
            --depth;
        } else if (c == '(' && depth == 0) {
            if (pretty.substr(0, i).ends_with("operator")) {
                continue;
            }
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) {
        return pretty;
    }
    size_t start = 0;
    depth = 0;
    for (size_t i = open; i-- > 0;) {
        const char c = pretty[i];
        if (c == '>' || c == ')') {
            ++depth;
        } else if ((c == '<' || c == '(') && depth > 0) {
            --depth;
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    // Code inside a lambda is named after the lambda's call operator: gcc writes the enclosing
    // function's full name followed by the lambda ("f(int)::<lambda()>"), clang the same with
    // "(anonymous class)::operator()(...)" after it, which is cut.
    if (pretty.find(")::<lambda", open) != std::string_view::npos) {
        return pretty.substr(start);
    }
    const size_t clangLambda = pretty.find(")::operator()", open);
    if (clangLambda != std::string_view::npos) {
        return pretty.substr(start, clangLambda + 1 - start);
    }
    return pretty.substr(start, open - start);
}

}  // namespace utility

// Logs a wide printf message under the enclosing function's name and the call's line.
#define TLOG(...) \
    ::utility::writeLog(::utility::functionName(__PRETTY_FUNCTION__), __LINE__, __VA_ARGS__)
