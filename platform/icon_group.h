#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_source.h"

// A program's icon as Windows keeps it: a group directory that names one image resource per
// size. Directory: u16 0, u16 1 (icons), u16 count, then per image 14 bytes: u8 width, u8 height
// (0 for 256), u8 colours, u8 0, u16 planes, u16 bits per pixel, u32 bytes, u16 image id.
namespace platform {

inline constexpr std::string_view kGroupIconResourceType = "#14";
inline constexpr std::string_view kIconResourceType = "#3";

// The PNG images of icon group `id`, in the group's order. Entries whose image is missing, too
// large or not PNG are left out; a damaged directory gives none.
std::vector<std::string> readIconGroup(const ByteSource& source, uint32_t id);
// From the running executable.
std::vector<std::string> readModuleIconGroup(uint32_t id);

}  // namespace platform
