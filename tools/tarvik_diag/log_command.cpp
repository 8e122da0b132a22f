/*
 * Provides the log subcommand, which initializes the installer's utility layer and opens FILE
 * through its logger. It writes each MESSAGE as a separate entry and flushes before exiting 0.
 */
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tools/tarvik_diag/commands.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace diag {

int logCommand(const Args& args) {
    if (args.size() < 2) {
        return usage("log FILE MESSAGE...");
    }
    // A relative FILE is resolved against the working directory before it is mapped to a Windows
    // path.
    const std::string file = std::filesystem::absolute(args[0]).string();
    utility::utilityInit();
    utility::openLogFile(platform::toWindowsPath(file));
    for (size_t i = 1; i < args.size(); ++i) {
        utility::writeLog("diag::logCommand", __LINE__, L"%s", utility::utf8ToWide(args[i]));
    }
    // The buffered entries are flushed before the process exits.
    utility::flushLogFile();
    return 0;
}

}  // namespace diag
