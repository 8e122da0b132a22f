#pragma once

#include <string>
#include <vector>

namespace tarvik::test {

// Runs scripts/maker-site: everything the maker's servers hold, written into `dir` with
// addresses on `baseUrl`, packages built from this build's stand-ins. `options` are the
// script's own ("--x-mode", "hang", ...). Throws std::runtime_error when the script fails.
void writeMakerSite(const std::string& dir, const std::string& baseUrl,
                    const std::vector<std::string>& options = {});

}  // namespace tarvik::test
