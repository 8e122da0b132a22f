/*
 * Treats the input as an in-memory file: lists its resources, reads each one, decodes every
 * group-icon entry and reads the fixed version information. All results are discarded, so only
 * crashes and sanitizer reports count.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/icon_group.h"
#include "platform/pe_version.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::MemoryByteSource source(
        std::string_view(reinterpret_cast<const char*>(data), size));
    for (const platform::ResourceEntry& entry : platform::listResources(source)) {
        (void)platform::readResource(source, entry.type, entry.id);
        if (entry.type == platform::kGroupIconResourceType) {
            (void)platform::readIconGroup(source, entry.id);
        }
    }
    (void)platform::readFixedFileInfo(source);
    return 0;
}
