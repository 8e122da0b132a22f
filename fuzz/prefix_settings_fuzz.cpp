#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Prefix prefix;
    prefix.root = "/nonexistent/prefix";
    platform::applyPrefixSettings(std::string_view(reinterpret_cast<const char*>(data), size),
                                  prefix);
    for (const platform::DriveMapping& drive : prefix.drives) {
        if (drive.letter < L'A' || drive.letter > L'Z' || drive.hostRoot.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
