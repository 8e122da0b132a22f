#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Drives as Windows reports them, over the prefix's drive map. Facts set for a drive in
// prefix.json (type, file system, free bytes, solid state) win over measured ones. Every
// function takes Windows paths and sets the thread's last error on failure.
namespace platform {

enum DriveType : uint32_t {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdrom = 5,
    kDriveRamdisk = 6,
};

// GetLogicalDriveStringsW: "X:\" for every mapped letter, in letter order.
std::vector<std::wstring> logicalDriveRoots();

// GetDriveTypeW of a root such as "C:\"; kDriveNoRootDir when the letter has no mapping or its
// folder is missing.
uint32_t driveType(std::wstring_view root);

// GetDiskFreeSpaceExW: the bytes available to this user on the volume holding `folder`, which
// must be an existing folder.
bool diskFreeBytesAvailable(std::wstring_view folder, uint64_t& bytes);

// GetVolumeInformationW's file-system name ("NTFS", "FAT32", "exFAT", else the host's own name).
// Only a drive root with its trailing separator is answered.
bool volumeFileSystemName(std::wstring_view root, std::wstring& name);

// The storage TRIM question asked of a volume's device path "\\.\X:": true only when the
// backing device is known not to rotate.
bool volumeTrimEnabled(std::wstring_view devicePath);

// The name Windows would show for a host file-system type name ("ext4" gives "NTFS").
std::wstring windowsFileSystemName(std::string_view hostType);

// Host facts of the file system holding `hostPath`; exposed for tests.
std::string hostFileSystemType(const std::string& hostPath);
// 1 rotating, 0 solid state, -1 unknown.
int hostRotational(const std::string& hostPath);

}  // namespace platform
