#pragma once

#include <string>
#include <string_view>

// Windows paths are the program's paths; this is the one place that knows host paths.
namespace platform {

// The host path for a Windows path ("C:\x", "c:/x", "\\?\C:\x", "\x" on drive C:, or relative
// to the working folder). Components are matched without regard to case when the exact name
// does not exist, as the Windows file system would. Empty for a letter with no mapping and for
// what names no drive: network shares ("\\server\share"), volumes and devices ("\\?\UNC\...",
// "\\.\pipe\x").
std::string toHostPath(std::wstring_view windowsPath);

// The Windows path under which the program sees a host path: the mapped drive with the longest
// matching folder, Z: for the rest of the host.
std::wstring toWindowsPath(std::string_view hostPath);

// CSIDL values of the special folders this program asks for.
enum Csidl : int {
    kCsidlDesktop = 0x0000,
    kCsidlDesktopDirectory = 0x0010,
    kCsidlCommonDesktopDirectory = 0x0019,
    kCsidlAppData = 0x001A,
    kCsidlLocalAppData = 0x001C,
    kCsidlSystem = 0x0025,
    kCsidlProgramFiles = 0x0026,
};

// The Windows path of a special folder without a trailing separator; empty if unknown.
std::wstring specialFolderPath(int csidl);

// The running executable as a Windows path, under the name it was started by: a link to the
// program keeps the link's name.
std::wstring modulePath();

}  // namespace platform
