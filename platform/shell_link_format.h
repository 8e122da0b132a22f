#pragma once

#include <cstddef>
#include <cstdint>

// The layout of a Shell Link Binary File (.lnk), shared by the link writer and the shortcut
// resolver so both keep to the same format.
namespace platform::shell_link_format {

inline constexpr uint32_t kHeaderSize = 0x4C;
inline constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// Where the link flags sit in the header: after its size and the class id.
inline constexpr uint64_t kFlagsOffset = 4 + sizeof kLinkClsid;

// Link flags.
inline constexpr uint32_t kHasTargetIdList = 0x1;
inline constexpr uint32_t kHasLinkInfo = 0x2;
inline constexpr uint32_t kHasWorkingDir = 0x10;
inline constexpr uint32_t kHasArguments = 0x20;
inline constexpr uint32_t kHasIconLocation = 0x40;
inline constexpr uint32_t kIsUnicode = 0x80;

inline constexpr uint32_t kShowNormal = 1;

// LinkInfo: its flags and the offset of the local base path, from the start of the structure.
inline constexpr uint64_t kLinkInfoFlagsOffset = 8;
inline constexpr uint64_t kLocalBasePathOffsetOffset = 16;
inline constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
inline constexpr uint32_t kLinkInfoHeaderSize = 0x1C;
inline constexpr uint32_t kLinkInfoUnicodeHeaderSize = 0x24;  // with the Unicode path offsets

// A string data field counts its UTF-16 units in 16 bits.
inline constexpr size_t kMaxStringUnits = 0xFFFF;

}  // namespace platform::shell_link_format
