/*
 * Provides two maintenance subcommands that print what the installer's drive helpers see. drives
 * prints one line per logical drive root: its type, file system, free MiB, SSD flag and score. It
 * ends with the drive that getMaxFreeSpaceDrive picks. shortcut resolves a shortcut file to its
 * target, or prints the resolver's status in hex and exits 1.
 */
#include <cinttypes>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/disks.h"
#include "tools/tarvik_diag/commands.h"
#include "utility/disk.h"
#include "utility/shortcut_resolver.h"

namespace diag {
namespace {

// The numeric drive type indexes the table directly, and any value past its end reads "unknown".
const char* typeName(uint32_t type) {
    static constexpr const char* kNames[] = {"unknown", "no-root", "removable", "fixed",
                                             "network", "cdrom",   "ramdisk"};
    return type < std::size(kNames) ? kNames[type] : "unknown";
}

}  // namespace

int drivesCommand(const Args& args) {
    if (!args.empty()) {
        return usage("drives");
    }
    for (const std::wstring& root : platform::logicalDriveRoots()) {
        std::wstring fileSystem;
        // The result of this call is ignored; when the lookup fails the name stays empty and the
        // line shows "fs=".
        platform::volumeFileSystemName(root, fileSystem);
        bool isSsd = false;
        // driveScore also sets isSsd, which the same line prints next to the score.
        const double score = helper::disk::driveScore(root, isSsd);
        std::printf("%s type=%s fs=%s free_mib=%.0f ssd=%d score=%.0f\n",
                    platform::encodeUtf8(root).c_str(), typeName(platform::driveType(root)),
                    platform::encodeUtf8(fileSystem).c_str(), helper::disk::getFreeSpaceMB(root),
                    isSsd ? 1 : 0, score);
    }
    bool isSsd = false;
    // isSsd is reused here and now describes the chosen drive.
    const std::wstring best = helper::disk::getMaxFreeSpaceDrive(isSsd);
    std::printf("default %s ssd=%d\n", platform::encodeUtf8(best).c_str(), isSsd ? 1 : 0);
    return 0;
}

int shortcutCommand(const Args& args) {
    // An argument count other than one and a path that is not valid UTF-8 both end in the usage
    // message.
    const auto path = args.size() == 1 ? platform::decodeUtf8(args[0]) : std::nullopt;
    if (!path) {
        return usage("shortcut WINPATH");
    }
    std::wstring target;
    const uint32_t status = utility::usystem::resolveShortcutFromFile(*path, target);
    if (status != 0) {
        std::fprintf(stderr, "tarvik-diag: status 0x%" PRIX32 "\n", status);
        return 1;
    }
    std::printf("%s\n", platform::encodeUtf8(target).c_str());
    return 0;
}

}  // namespace diag
