/*
 * Provides two subcommands about the prefix. prefix prints the current prefix root and each drive
 * letter's host root and type. path maps one Windows path to its host path, or exits 1 when no
 * drive maps it.
 */
#include <cstdio>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "tools/tarvik_diag/commands.h"

namespace diag {

int prefixCommand(const Args& args) {
    if (!args.empty()) {
        return usage("prefix");
    }
    const platform::Prefix& prefix = platform::currentPrefix();
    std::printf("prefix %s\n", prefix.root.c_str());
    for (const platform::DriveMapping& drive : prefix.drives) {
        // The drive letter is a wide character, so it is printed through the UTF-8 encoder.
        std::printf("%s: %s (%s)\n", platform::encodeUtf8(std::wstring(1, drive.letter)).c_str(),
                    drive.hostRoot.c_str(), drive.type.c_str());
    }
    return 0;
}

int pathCommand(const Args& args) {
    if (args.size() != 1) {
        return usage("path WINPATH");
    }
    const auto windowsPath = platform::decodeUtf8(args[0]);
    // A path that is not valid UTF-8 and a path no drive maps both end as an empty string and give
    // the same error.
    const std::string host = windowsPath ? platform::toHostPath(*windowsPath) : std::string();
    if (host.empty()) {
        std::fprintf(stderr, "tarvik-diag: no drive maps '%s'\n", args[0].c_str());
        return 1;
    }
    std::printf("%s\n", host.c_str());
    return 0;
}

}  // namespace diag
