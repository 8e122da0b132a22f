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

// IPersistFile::Save: writes the link at the Windows path `path`, replacing any file there.
// False with the last error set (87 for a field too long for the format).
bool saveShellLink(const ShellLink& link, std::wstring_view path);

// The bytes saveShellLink writes; empty when a field is too long for the format.
std::string encodeShellLink(const ShellLink& link);

}  // namespace platform
