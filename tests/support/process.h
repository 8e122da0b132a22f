#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarvik::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to its end with extra environment variables, capturing both outputs.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {});

// The path of a program built in this build tree, e.g. "tools/tarvik-diag".
std::string builtProgram(const std::string& relative);

}  // namespace tarvik::test
