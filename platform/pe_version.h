#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_source.h"

// File versions as Windows reports them: the fixed block (VS_FIXEDFILEINFO) of a version
// resource, read from a Windows PE file or from the version resource of our own executables.
namespace platform {

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr size_t kFixedFileInfoSize = 52;

struct FixedFileInfo {
    uint32_t structVersion = 0x00010000;
    uint32_t fileVersionMs = 0;  // high word: first part, low word: second part
    uint32_t fileVersionLs = 0;
    uint32_t productVersionMs = 0;
    uint32_t productVersionLs = 0;
    uint32_t fileFlagsMask = 0x3F;
    uint32_t fileFlags = 0;
    uint32_t fileOs = 0x00040004;  // VOS_NT_WINDOWS32
    uint32_t fileType = 1;         // VFT_APP
    uint32_t fileSubtype = 0;
    uint32_t fileDateMs = 0;
    uint32_t fileDateLs = 0;
};

// The 52 bytes of the block, little-endian, and back (nullopt without the signature).
std::string encodeFixedFileInfo(const FixedFileInfo& info);
std::optional<FixedFileInfo> decodeFixedFileInfo(std::string_view bytes);

// "a.b.c.d" of the file version.
std::string fileVersionText(const FixedFileInfo& info);

// The fixed block of the PE version resource (type 16; id 1 when there, else the first; its
// first language). nullopt for anything that is not a well-formed PE file with one.
std::optional<FixedFileInfo> readPeFixedFileInfo(const ByteSource& source);

// Our own version resource when the file carries one, otherwise the PE version resource.
std::optional<FixedFileInfo> readFixedFileInfo(const ByteSource& source);
std::optional<FixedFileInfo> readFixedFileInfo(const std::string& hostPath);

}  // namespace platform
