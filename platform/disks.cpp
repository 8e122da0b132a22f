/*
 * Answers drive queries for the current prefix's drive letters: which drives exist, their type,
 * free space, file-system name and whether they are solid state. Each query maps a Windows root or
 * path to a drive mapping and requires that mapping's host folder to exist. It prefers a value set
 * on the mapping, and otherwise asks the host through statvfs, /proc/self/mountinfo or sysfs.
 * Failures report a Windows error code through setLastError.
 */
#include "platform/disks.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <optional>
#include <sstream>

#include "platform/codepage.h"
#include "platform/host_file.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace platform {
namespace {

constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorDirNotRoot = 144;
// Caps on the bytes read from the mount table and from one sysfs value.
constexpr uint64_t kMountTableLimit = 4u << 20;
constexpr uint64_t kSysfsValueLimit = 64;

std::optional<wchar_t> driveLetter(std::wstring_view path) {
    if (path.size() < 2 || path[1] != L':') {
        return std::nullopt;
    }
    const wchar_t c = path[0];
    if (c >= L'a' && c <= L'z') {
        // Folds lower case to upper case, so c: and C: look up the same letter.
        return static_cast<wchar_t>(c - L'a' + L'A');
    }
    return c >= L'A' && c <= L'Z' ? std::optional<wchar_t>(c) : std::nullopt;
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// "X:\" or "X:/" exactly.
const DriveMapping* rootDrive(std::wstring_view root) {
    const auto letter = driveLetter(root);
    if (!letter || root.size() != 3 || !isSeparator(root[2])) {
        return nullptr;
    }
    return currentPrefix().drive(*letter);
}

bool isHostFolder(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

uint32_t typeFromName(const std::string& name) {
    if (name == "fixed") {
        return kDriveFixed;
    }
    if (name == "removable") {
        return kDriveRemovable;
    }
    if (name == "network") {
        return kDriveRemote;
    }
    if (name == "cdrom") {
        return kDriveCdrom;
    }
    return name == "ramdisk" ? kDriveRamdisk : kDriveUnknown;
}

struct MountEntry {
    std::string type;
    std::string source;
};

// The mount whose device is `device`; the last one listed is the one on top.
std::optional<MountEntry> mountOfDevice(dev_t device) {
    std::istringstream in(readHostFile("/proc/self/mountinfo", kMountTableLimit).bytes);
    // mountinfo names each mount's device as major:minor in its third field, for example 8:1.
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::optional<MountEntry> found;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        // The fields after " - " are the file-system type and the mount source; the number of
        // optional fields before the separator varies, so the code finds them from the separator
        // instead of by position.
        const size_t dash = line.find(" - ");
        if (numbers != wanted || dash == std::string::npos) {
            continue;
        }
        std::istringstream tail(line.substr(dash + 3));
        MountEntry entry;
        tail >> entry.type >> entry.source;
        // Later matches overwrite earlier ones, so the last one listed is kept.
        found = entry;
    }
    return found;
}

std::optional<dev_t> deviceOf(const std::string& hostPath) {
    struct stat info = {};
    if (stat(hostPath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_dev;
}

// The block device behind a folder; file systems on an anonymous device (btrfs, overlays) name
// their block device as the mount's source.
std::optional<dev_t> blockDeviceOf(const std::string& hostPath) {
    const auto device = deviceOf(hostPath);
    // A device with a nonzero major number is already a block device and is returned as is.
    if (!device || major(*device) != 0) {
        return device;
    }
    const auto mount = mountOfDevice(*device);
    struct stat info = {};
    if (!mount || !mount->source.starts_with("/dev/") || stat(mount->source.c_str(), &info) != 0 ||
        !S_ISBLK(info.st_mode)) {
        return std::nullopt;
    }
    // st_rdev is the device that the node stands for, not the device the node lives on.
    return info.st_rdev;
}

int readRotational(const std::string& path) {
    const HostFile file = readHostFile(path, kSysfsValueLimit);
    std::istringstream in(file.bytes);
    int value = -1;
    // Any value other than 0 or 1, including an empty or unreadable file, gives -1.
    return in >> value && (value == 0 || value == 1) ? value : -1;
}

}  // namespace

std::vector<std::wstring> logicalDriveRoots() {
    std::vector<std::wstring> roots;
    for (const DriveMapping& drive : currentPrefix().drives) {
        roots.push_back(std::wstring(1, drive.letter) + L":\\");
    }
    return roots;
}

uint32_t driveType(std::wstring_view root) {
    const auto letter = driveLetter(root);
    if (!letter || root.size() > 3 || (root.size() == 3 && !isSeparator(root[2]))) {
        return kDriveNoRootDir;
    }
    const DriveMapping* drive = currentPrefix().drive(*letter);
    if (!drive || !isHostFolder(drive->hostRoot)) {
        return kDriveNoRootDir;
    }
    return typeFromName(drive->type);
}

bool diskFreeBytesAvailable(std::wstring_view folder, uint64_t& bytes) {
    const auto letter = driveLetter(folder);
    const DriveMapping* drive = letter ? currentPrefix().drive(*letter) : nullptr;
    const std::string host = toHostPath(folder);
    // A path with a letter must name a mapped drive; a path without a letter is still accepted
    // when it converts to an existing host folder.
    if ((letter && !drive) || host.empty() || !isHostFolder(host)) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    // A free-byte count set on the mapping overrides the host's figure.
    if (drive && drive->freeBytes) {
        bytes = *drive->freeBytes;
        return true;
    }
    struct statvfs info = {};
    if (statvfs(host.c_str(), &info) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000 bytes.
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool volumeFileSystemName(std::wstring_view root, std::wstring& name) {
    // A path that is not a root fails with a different error from a root whose drive is missing.
    if (!driveLetter(root) || root.size() != 3 || !isSeparator(root[2])) {
        setLastError(kErrorDirNotRoot);
        return false;
    }
    const DriveMapping* drive = rootDrive(root);
    if (!drive || !isHostFolder(drive->hostRoot)) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    if (drive->fileSystem) {
        // A name set on the mapping that is not valid UTF-8 gives an empty name, and the call
        // still succeeds.
        name = decodeUtf8(*drive->fileSystem).value_or(L"");
        return true;
    }
    const std::string type = hostFileSystemType(drive->hostRoot);
    if (type.empty()) {
        setLastError(kErrorNotSupported);
        return false;
    }
    name = windowsFileSystemName(type);
    return true;
}

bool volumeTrimEnabled(std::wstring_view devicePath) {
    constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
    if (!devicePath.starts_with(kDevicePrefix)) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    const std::wstring_view volume = devicePath.substr(kDevicePrefix.size());
    const auto letter = driveLetter(volume);
    const DriveMapping* drive =
        letter && volume.size() == 2 ? currentPrefix().drive(*letter) : nullptr;
    if (!drive || !isHostFolder(drive->hostRoot)) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    // A value set on the mapping wins; otherwise the drive counts as solid state only when sysfs
    // reports it as non-rotational, so an unknown result (-1) counts as not solid state.
    if (drive->solidState) {
        return *drive->solidState;
    }
    return hostRotational(drive->hostRoot) == 0;
}

std::wstring windowsFileSystemName(std::string_view hostType) {
    // These host types are reported as NTFS; types not listed here pass through under their host
    // name, or as empty text when the name is not UTF-8.
    for (std::string_view ntfs : {"ext2", "ext3", "ext4", "xfs", "btrfs", "ntfs", "ntfs3"}) {
        if (hostType == ntfs) {
            return L"NTFS";
        }
    }
    if (hostType == "vfat" || hostType == "msdos") {
        return L"FAT32";
    }
    if (hostType == "exfat") {
        return L"exFAT";
    }
    return decodeUtf8(hostType).value_or(L"");
}

std::string hostFileSystemType(const std::string& hostPath) {
    const auto device = deviceOf(hostPath);
    // Empty when the path cannot be stat-ed or no mount matches its device.
    const auto mount = device ? mountOfDevice(*device) : std::nullopt;
    return mount ? mount->type : std::string();
}

int hostRotational(const std::string& hostPath) {
    const auto device = blockDeviceOf(hostPath);
    if (!device) {
        return -1;
    }
    const std::string sysfs =
        "/sys/dev/block/" + std::to_string(major(*device)) + ":" + std::to_string(minor(*device));
    const int whole = readRotational(sysfs + "/queue/rotational");
    // A partition has no queue of its own: its disk's answers for it.
    return whole >= 0 ? whole : readRotational(sysfs + "/../queue/rotational");
}

}  // namespace platform
