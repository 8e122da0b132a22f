#pragma once

#include <map>
#include <string>

// What every stand-in program shares: its command line and the record of each call.
namespace standin {

// The full command line the program was started with: the one our layer handed over, else the
// arguments joined as Windows would have received them.
std::wstring commandLine(int argc, char** argv);

// The file name of the running program ("inst_X.exe", "Tarvik.exe" ...).
std::string programName();

// Appends {"program", "cmdline", "user"} as one line to C:\standins.jsonl; a single write
// under an exclusive lock, so concurrent stand-ins never interleave.
void recordCall(const std::wstring& commandLine);

// The "|"-joined key=value text after the program's path: keys in lower case, values trimmed.
std::map<std::wstring, std::wstring> parameterText(const std::wstring& commandLine);

}  // namespace standin
