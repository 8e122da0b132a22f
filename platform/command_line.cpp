#include "platform/command_line.h"

#include <cstdlib>

#include "platform/codepage.h"

namespace platform {
namespace {

std::wstring quoteArgument(const std::wstring& argument) {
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
    if (const char* handed = std::getenv("TARVIK_CMDLINE")) {
        const auto line = decodeUtf8(handed);
        // The line was this process's alone: programs it starts must not inherit it.
        unsetenv("TARVIK_CMDLINE");
        if (line) {
            return commandLineTail(*line);
        }
    }
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view bytes(argv[i]);
        arguments.push_back(decodeUtf8(bytes).value_or(std::wstring(bytes.begin(), bytes.end())));
    }
    return joinCommandLine(arguments);
}

}  // namespace platform
