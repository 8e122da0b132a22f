#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto line = platform::decodeUtf8(bytes)) {
        const std::wstring tail = platform::commandLineTail(*line);
        if (tail.size() > line->size()) {
            __builtin_trap();
        }
        // Whatever an argument holds, the entry point gets back exactly its quoted form.
        const std::wstring joined = platform::joinCommandLine({L"program.exe", *line});
        if (platform::commandLineTail(joined) != platform::joinCommandLine({*line})) {
            __builtin_trap();
        }
        // A child started with that line splits it back into the same arguments.
        const std::vector<std::wstring> arguments{L"C:\\p.exe", *line, L"x"};
        if (platform::splitCommandLine(platform::joinCommandLine(arguments)) != arguments) {
            __builtin_trap();
        }
        // Any line splits without fault, into no more arguments than it has characters.
        if (platform::splitCommandLine(*line).size() > line->size()) {
            __builtin_trap();
        }
    }
    return 0;
}
