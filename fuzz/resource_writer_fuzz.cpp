/*
 * Writes the fuzz input to a file in a temporary folder and adds two resources to that file. Both
 * must then read back byte for byte. Every resource listed in the original bytes must also read
 * back as before, unless a new resource has the same id and a type that matches ignoring case. A
 * refused write ends the run without a finding.
 */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_folder.h"
#include "platform/byte_source.h"
#include "platform/resources.h"

namespace {

namespace fs = std::filesystem;

// Compares types without regard to case through std::tolower; the length test comes first so
// std::equal never reads past the end of b.
bool sameType(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The input is a file that already carries a trailer (or something like one); new resources
// are written into it, and must then read back whole beside the ones it kept.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so one folder serves every run in the process; an empty path means the folder could
    // not be made, and each run then returns at once.
    static const fuzz::TempFolder folder;
    if (folder.path().empty()) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string program = folder.path() + "/program";
    {
        std::ofstream out(program, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The original resources are read from the input held in memory, so they stay readable after
    // the file on disk is rewritten.
    const platform::MemoryByteSource old(bytes);
    const std::vector<platform::ResourceEntry> kept = platform::listResources(old);
    // The id cycles through 0 to 2 with the input length; for example, 10 bytes gives id 1 and the
    // text "new resource 10".
    const std::vector<platform::NewResource> added = {
        {"ZIPRES", static_cast<uint32_t>(size % 3), "new resource " + std::to_string(size)},
        {std::string(platform::kVersionResourceType), platform::kVersionResourceId,
         std::string(52, '\x01')},
    };
    std::string error;
    if (!platform::writeResources(program, added, &error)) {
        return 0;
    }
    const platform::FileByteSource written(program);
    for (const platform::NewResource& resource : added) {
        if (platform::readResource(written, resource.type, resource.id) != resource.bytes) {
            __builtin_trap();
        }
    }
    // A kept entry that a new resource replaced is skipped, since its bytes are meant to change.
    for (const platform::ResourceEntry& entry : kept) {
        bool replaced = false;
        for (const platform::NewResource& resource : added) {
            replaced |= resource.id == entry.id && sameType(resource.type, entry.type);
        }
        if (!replaced && platform::readResource(written, entry.type, entry.id) !=
                             platform::readResource(old, entry.type, entry.id)) {
            __builtin_trap();
        }
    }
    return 0;
}
