#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_source.h"

// Resources carried inside our own executables: a trailer appended to the file (an ELF program
// runs unchanged with data after it). Any file can be asked; one without a valid trailer has
// no resources.
//
//   [the file's own bytes][resource data ...][directory][footer]
//
// All numbers little-endian. Directory entry: u32 id, u64 offset, u64 size, u16 type length,
// type bytes. Footer, the last 32 bytes: u64 trailer start (where the file's own bytes end),
// u64 directory offset, u32 directory size, u32 entry count, 8 bytes "TVKRSRC1". Resource data
// lies between the trailer start and the directory, and the directory ends at the footer.
namespace platform {

// Numeric Windows resource types are written "#<number>", as FindResource accepts them. Type
// names match without regard to ASCII case, as Windows matches them.
inline constexpr std::string_view kVersionResourceType = "#16";
inline constexpr uint32_t kVersionResourceId = 1;

inline constexpr size_t kMaxResourceTypeLength = 64;
inline constexpr uint64_t kMaxResourceBytes = 512ull << 20;

struct ResourceEntry {
    std::string type;
    uint32_t id = 0;
    uint64_t offset = 0;  // of the data in the file
    uint64_t size = 0;
};

// The resources of the file behind `source`, in the order they were written; empty when the
// trailer is missing or damaged in any part.
std::vector<ResourceEntry> listResources(const ByteSource& source);

// The bytes of the first resource of that type and id.
std::optional<std::string> readResource(const ByteSource& source, std::string_view type,
                                        uint32_t id);
std::optional<std::string> readResource(const std::string& hostPath, std::string_view type,
                                        uint32_t id);
// From the running executable.
std::optional<std::string> readModuleResource(std::string_view type, uint32_t id);

struct NewResource {
    std::string type;  // 1 to kMaxResourceTypeLength printable ASCII characters
    uint32_t id = 0;
    std::string bytes;
};

// Writes `resources` into the file at `hostPath`: each replaces one of the same type and id, the
// file's other resources and its own bytes stay. The file is replaced whole (a new file renamed
// over it, with the old one's permissions), so a failed write leaves it as it was. False with a
// reason in `error` on failure.
bool writeResources(const std::string& hostPath, const std::vector<NewResource>& resources,
                    std::string* error);

}  // namespace platform
