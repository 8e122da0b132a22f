// TarvikX.exe and emuhost.exe: the emulator. It records how it was started; with
// $TARVIK_STANDIN_LINGER set it then runs until it is ended, as an open emulator would.
#include <unistd.h>

#include <cstdlib>

#include "standins/standin.h"

int main(int argc, char** argv) {
    standin::recordCall(standin::commandLine(argc, argv));
    if (std::getenv("TARVIK_STANDIN_LINGER")) {
        while (true) {
            pause();
        }
    }
    return 0;
}
