/*
 * Builds and splits command lines by the Windows rules. joinCommandLine quotes each argument
 * through quoteArgument so that splitArguments, which follows the C runtime's rules, returns the
 * same list. splitCommandLine cuts off the program path with commandLineTail, which follows the
 * loader's simpler rule, and splits the rest. entryCommandLine takes the line from an environment
 * variable when it is set, and otherwise from argv.
 */
#include "platform/command_line.h"

#include <algorithm>
#include <cstdlib>

#include "platform/codepage.h"

namespace platform {
namespace {

std::wstring quoteArgument(const std::wstring& argument) {
    // An empty argument still gets quotes, so it comes back as an empty argument instead of
    // vanishing between blanks.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Back slashes double only where a quote follows them.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

}  // namespace

std::wstring commandLineTail(std::wstring_view line) {
    size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        // An unclosed quote makes the whole line the path and leaves an empty tail.
        at = line.find(L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    } else {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t') {
            ++at;
        }
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) {
        ++at;
    }
    return std::wstring(line.substr(at));
}

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
    line.remove_prefix(std::min(line.find_first_not_of(L" \t"), line.size()));
    if (line.empty()) {
        return {};
    }
    const std::wstring tail = commandLineTail(line);
    std::wstring_view program = line.substr(0, line.size() - tail.size());
    // Drops the blanks that commandLineTail skipped between the path and the arguments.
    program.remove_suffix(program.size() - (program.find_last_not_of(L" \t") + 1));
    // Quotes are removed only at the two ends; a path with no closing quote keeps everything after
    // its opening quote.
    if (program.starts_with(L'"')) {
        program.remove_prefix(1);
        if (program.ends_with(L'"')) {
            program.remove_suffix(1);
        }
    }
    std::vector<std::wstring> arguments{std::wstring(program)};
    for (std::wstring& argument : splitArguments(tail)) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::vector<std::wstring> splitArguments(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    size_t at = 0;
    while (true) {
        while (at < line.size() && blank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            return arguments;
        }
        std::wstring argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !blank(line[at]))) {
            size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == L'"') {
                // Example: four back slashes before a quote give two back slashes and toggle
                // quoting; three give one back slash and a literal quote.
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    argument.push_back(L'"');
                } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument.push_back(L'"');
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                // Back slashes that are not followed by a quote are kept as they are.
                argument.append(backslashes, L'\\');
                // When the run of back slashes ends at a blank outside quotes, the blank is not
                // consumed, and the outer loop ends the argument.
                if (at < line.size() && (quoted || !blank(line[at]))) {
                    argument.push_back(line[at++]);
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
}

std::wstring joinCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) {
            line.push_back(L' ');
        }
        line += quoteArgument(argument);
    }
    return line;
}

std::wstring entryCommandLine(int argc, char** argv) {
    // The variable holds the full line including the program path, so only its tail is returned.
    if (const char* handed = std::getenv("TARVIK_CMDLINE")) {
        const std::wstring line = decodeHostText(handed);
        // The line was this process's alone: programs it starts must not inherit it.
        unsetenv("TARVIK_CMDLINE");
        return commandLineTail(line);
    }
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(decodeHostText(argv[i]));
    }
    // Without the variable, the line is rebuilt from argv without argv[0], so it reads as the tail
    // the Windows entry point receives.
    return joinCommandLine(arguments);
}

}  // namespace platform
