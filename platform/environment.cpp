#include "platform/environment.h"

#include <unistd.h>

#include <string>

#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/registry.h"

namespace platform {
namespace {

// Windows keeps its build number in the registry, where version checks read it; the prefix's
// setting provides it unless the registry already says otherwise.
void seedCurrentBuild(const Prefix& prefix) {
    RegKeyHandle key;
    if (regCreateKey(kHkeyLocalMachine,
                     std::wstring_view(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                     kKeyAllAccess, key.receive()) != kErrorSuccess) {
        return;
    }
    if (regQueryValue(key.get(), std::wstring_view(L"CurrentBuild"), nullptr, nullptr, nullptr) ==
        kErrorFileNotFound) {
        const std::string build = std::to_string(prefix.build);
        regSetString(key.get(), L"CurrentBuild", std::wstring(build.begin(), build.end()));
    }
}

}  // namespace

bool initializeLayer() {
    const Prefix& prefix = currentPrefix();
    const DriveMapping* c = prefix.drive(L'C');
    if (!c || access(c->hostRoot.c_str(), W_OK) != 0 ||
        access((prefix.root + "/prefix.json").c_str(), R_OK) != 0) {
        return false;
    }
    seedCurrentBuild(prefix);
    return true;
}

}  // namespace platform
