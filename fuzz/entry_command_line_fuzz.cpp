#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/launch_parameters.h"
#include "platform/codepage.h"
#include "platform/command_line.h"

namespace {

void checkApp(const std::wstring& line) {
    if (const auto app = launch::parseCommandLine(line)) {
        for (const std::wstring* value : {&app->name, &app->package, &app->url}) {
            if (value->find_first_of(L"|\"") != std::wstring::npos) {
                __builtin_trap();
            }
        }
    }
}

// The line our layer hands a program it starts: the program's own path is cut off, and the
// variable is gone afterwards so that nothing the program starts inherits it.
void handedLine(const std::string& line) {
    setenv("TARVIK_CMDLINE", line.c_str(), 1);
    char program[] = "setup.exe";
    char* argv[] = {program, nullptr};
    const std::wstring tail = platform::entryCommandLine(1, argv);
    if (std::getenv("TARVIK_CMDLINE") != nullptr ||
        tail != platform::commandLineTail(platform::decodeHostText(line))) {
        __builtin_trap();
    }
    checkApp(tail);
}

// Arguments from a host shell: joined as Windows would hand them over, they split back into
// the very bytes they were.
void hostArguments(const std::string& bytes) {
    unsetenv("TARVIK_CMDLINE");
    std::vector<std::string> arguments{"setup.exe"};
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t end = std::min(bytes.find('\0', start), bytes.size());
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::wstring line =
        platform::entryCommandLine(static_cast<int>(arguments.size()), argv.data());
    const std::vector<std::wstring> split = platform::splitCommandLine(L"setup.exe " + line);
    if (split.size() != arguments.size()) {
        __builtin_trap();
    }
    for (size_t i = 1; i < split.size(); ++i) {
        if (platform::encodeHostText(split[i]) != arguments[i]) {
            __builtin_trap();
        }
    }
    checkApp(line);
}

}  // namespace

// The command line as the program receives it: the first byte chooses $TARVIK_CMDLINE or argv.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        hostArguments(rest);
    } else {
        handedLine(rest.substr(0, rest.find('\0')));
    }
    return 0;
}
