/*
 * Runs the maker-site script on the output folder, the base URL and any extra options, with
 * TARVIK_BUILD_DIR set to the build directory (builtProgram throws if it is unset), and turns a
 * nonzero exit into an exception carrying the script's stderr.
 */
#include "tests/support/maker_site.h"

#include <stdexcept>

#include "tests/support/process.h"

namespace tarvik::test {

void writeMakerSite(const std::string& dir, const std::string& baseUrl,
                    const std::vector<std::string>& options) {
    std::vector<std::string> argv{TARVIK_SOURCE_DIR "/scripts/maker-site", dir, baseUrl};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult result = runProcess(argv, {{"TARVIK_BUILD_DIR", builtProgram("")}});
    if (result.exitCode != 0) {
        throw std::runtime_error("maker-site failed: " + result.err);
    }
}

}  // namespace tarvik::test
