#include <string>

#include "app/win_main.h"
#include "platform/command_line.h"

// Joins argc and argv into one wide command line and passes it to wWinMain with null instance
// handles and a show command of 1.
int main(int argc, char** argv) {
    const std::wstring commandLine = platform::entryCommandLine(argc, argv);
    return wWinMain(nullptr, nullptr, commandLine.c_str(), 1);
}
