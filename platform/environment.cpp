#include "platform/environment.h"

#include <unistd.h>

#include "platform/prefix.h"

namespace platform {

bool initializeLayer() {
    const Prefix& prefix = currentPrefix();
    const DriveMapping* c = prefix.drive(L'C');
    return c && access(c->hostRoot.c_str(), W_OK) == 0 &&
           access((prefix.root + "/prefix.json").c_str(), R_OK) == 0;
}

}  // namespace platform
