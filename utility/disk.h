#pragma once

#include <string>
#include <vector>

// The installer's questions about drives, and desktop shortcuts. Failures are results (false,
// 0, an empty string); createShortcut only logs.
namespace helper::disk {

// Roots ("C:\") of the fixed drives, in letter order.
std::vector<std::wstring> listFixedDrives();

// `drive` is a letter and a colon ("C:").
bool isSolidState(const std::wstring& drive);

// Free MiB of the root's volume, times 1000 for a solid-state drive with more than 17 GiB free;
// 0 for a volume whose file system is known and is neither FAT32 nor NTFS, or whose space is
// unknown. `isSsd` is left alone when the space cannot be read.
double driveScore(const std::wstring& root, bool& isSsd);

// The fixed drive with the highest score (the earlier one on a tie); empty without fixed drives.
std::wstring getMaxFreeSpaceDrive(bool& isSsd);

// Free MiB of the volume named by the path's first three characters; 0 if unknown.
double getFreeSpaceMB(const std::wstring& path);
// The same, but 0 when `path` is a drive root ("D:\") whose file system is neither FAT32 nor
// NTFS.
double getFreeSpaceMBChecked(const std::wstring& path);

// Whether a typed install folder is well formed and lies on a volume with free space.
bool isValidInstallPath(const std::wstring& path);

// Writes `name`.lnk on the user's desktop, pointing at `target` with `arguments` (left out when
// empty), started in `workingFolder`, with the icon at index 0 of `icon`. An existing link of
// that name is replaced.
void createShortcut(const std::wstring& name, const std::wstring& icon,
                    const std::wstring& workingFolder, const std::wstring& target,
                    const std::wstring& arguments);

}  // namespace helper::disk
