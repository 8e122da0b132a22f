#pragma once

#include <string>
#include <vector>

namespace platform {

// The command line a Windows program would have been handed for these arguments: each one
// quoted where needed so that the Windows splitting rules give it back unchanged.
std::wstring joinCommandLine(const std::vector<std::wstring>& arguments);

// The text after the program's own path, as the entry point receives it: $TARVIK_CMDLINE when
// our layer started the process (minus its first argument), else the arguments joined.
std::wstring entryCommandLine(int argc, char** argv);

}  // namespace platform
