#pragma once

#include <string>
#include <vector>

// One function per subcommand of tarvik-diag: given the arguments after the subcommand's name,
// it prints its result and returns the process exit code.
namespace diag {

using Args = std::vector<std::string>;

int prefixCommand(const Args& args);
int pathCommand(const Args& args);
int logCommand(const Args& args);
int fetchCommand(const Args& args);
int launchCommand(const Args& args);
int postCommand(const Args& args);
int regCommand(const Args& args);
int versionCommand(const Args& args);
int signatureCommand(const Args& args);
int pcidCommand(const Args& args);
int unpackCommand(const Args& args);
int textCommand(const Args& args);
int layoutCommand(const Args& args);
int renderCommand(const Args& args);
int drivesCommand(const Args& args);
int shortcutCommand(const Args& args);
int runPipelineCommand(const Args& args);

// Prints "usage: tarvik-diag <usage>" to standard error and returns 2.
int usage(const char* usage);

}  // namespace diag
