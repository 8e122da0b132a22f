#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The command line a Windows program would have been handed for these arguments: each one
// quoted where needed so that the Windows splitting rules give it back unchanged.
std::wstring joinCommandLine(const std::vector<std::wstring>& arguments);

// The arguments of a full command line by the Windows rules: the program's path runs to the
// next quote when quoted, else to the first blank; the rest are split as the C runtime does
// (back slashes before a quote escape it, "" inside quotes is one quote).
std::vector<std::wstring> splitCommandLine(std::wstring_view line);
// The arguments of a text that follows the program's path, split as the C runtime does.
std::vector<std::wstring> splitArguments(std::wstring_view tail);

// The arguments after the program's path in a full command line, as the Windows loader finds
// them: the path runs to the next quote when quoted, else to the first blank.
std::wstring commandLineTail(std::wstring_view line);

// The text after the program's own path, as the entry point receives it: $TARVIK_CMDLINE when
// our layer started the process (minus its first argument; the variable is then removed), else
// the arguments joined. Call before other threads exist.
std::wstring entryCommandLine(int argc, char** argv);

}  // namespace platform
