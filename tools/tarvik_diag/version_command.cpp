/*
 * Prints a file's version text, or an empty line when it has none; only a wrong argument count
 * fails.
 */
#include <cstdio>

#include "platform/pe_version.h"
#include "tools/tarvik_diag/commands.h"

namespace diag {

int versionCommand(const Args& args) {
    if (args.size() != 1) {
        return usage("version FILE");
    }
    const auto info = platform::readFixedFileInfo(args[0]);
    std::printf("%s\n", info ? platform::fileVersionText(*info).c_str() : "");
    return 0;
}

}  // namespace diag
