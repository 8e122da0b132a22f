#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shell link object: the fields a program sets, saved as a Shell Link Binary File (.lnk).
namespace platform {

struct ShellLink {
    std::wstring target;  // a Windows path
    std::wstring arguments;
    std::wstring workingFolder;
    std::wstring iconPath;
    int32_t iconIndex = 0;
};

// What the link records about its target when it is saved.
struct LinkTargetFacts {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;  // FILETIME
    uint64_t accessTime = 0;
    uint64_t writeTime = 0;
    uint32_t fileSize = 0;  // the low 32 bits
    uint32_t driveType = 0;
};

// The facts of the target as it is now; zero for a target that does not exist.
LinkTargetFacts linkTargetFacts(const std::wstring& target);

// IPersistFile::Save: writes the link at the Windows path `path`, replacing any file there.
// False with the last error set (87 for a field too long for the format).
bool saveShellLink(const ShellLink& link, std::wstring_view path);

// The bytes saveShellLink writes; empty when a field is too long for the format.
std::string encodeShellLink(const ShellLink& link, const LinkTargetFacts& facts);

}  // namespace platform
