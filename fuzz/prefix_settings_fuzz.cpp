/*
 * Applies arbitrary settings text to a prefix whose root does not exist, then checks the drives
 * and user name it produced.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Prefix prefix;
    prefix.root = "/nonexistent/prefix";
    platform::applyPrefixSettings(std::string_view(reinterpret_cast<const char*>(data), size),
                                  prefix);
    wchar_t previous = 0;
    for (const platform::DriveMapping& drive : prefix.drives) {
        // Each letter lies in A to Z and above the one before, so drives come sorted without
        // duplicates, and each has a host root.
        if (drive.letter < L'A' || drive.letter > L'Z' || drive.letter <= previous ||
            drive.hostRoot.empty()) {
            __builtin_trap();
        }
        previous = drive.letter;
    }
    // The user name becomes a folder under C:\users: it must not climb out of it.
    if (prefix.userName.find('/') != std::string::npos || prefix.userName == "..") {
        __builtin_trap();
    }
    return 0;
}
